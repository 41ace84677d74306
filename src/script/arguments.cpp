// Argument reading: ScanArgument and GetArgument with its number, quoted and word forms, variable
// substitution and one-operator arithmetic.
#include <climits>
#include <cstdlib>

#include "script/CommandTable.h"
#include "shell/Unit1.h"
#include "toolkit/Errors.h"
#include "toolkit/IntConv.h"

namespace orv {

namespace {
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
}  // namespace

TArgText ScanArgument(const std::string& line, int32_t& pos) {
    const int32_t len = static_cast<int32_t>(line.size());
    auto at = [&](int32_t i) {
        return (i >= 1 && i <= len) ? static_cast<unsigned char>(line[static_cast<size_t>(i - 1)]) : 0;
    };
    TArgText a;
    // Nothing is left to read on this line: the argument is empty and the position stays.
    if (pos >= len) {
        a.empty = true;
        return a;
    }
    const unsigned char first = at(pos + 1);

    if (isDigit(first)) {
        a.form = TArgForm::Number;
        a.text = "0";
        unsigned char c;
        do {
            ++pos;
            c = at(pos);
            if (isDigit(c))
                a.text += static_cast<char>(c);
            else if (c != ' ' && c != '}')
                a.dropped = true;
        } while (c != ' ' && c != '}' && pos != len);
        return a;
    }

    if (first == '\'') {
        a.form = TArgForm::Quoted;
        pos += 2;
        // An opening quote on the last or second-to-last character cannot be closed: the
        // line's last character is never taken as the closing quote.
        if (pos >= len) {
            pos = len;
            a.text = "0";
            a.closed = false;
            return a;
        }
        unsigned char c;
        do {
            c = at(pos);
            ++pos;
            if (c != '\'') a.text += static_cast<char>(c);
        } while (c != '\'' && pos != len);
        if (c != '\'') {
            a.text = "0";
            a.closed = false;
        }
        return a;
    }

    unsigned char c;
    do {
        ++pos;
        c = at(pos);
        if (c != ' ' && c != '}') a.text += static_cast<char>(c);
    } while (c != ' ' && c != '}' && pos != len);
    return a;
}

void TOrvane_Demo::GetArgument(std::string& result) {
    // The characters an argument reads are work of the run (see kRunawayWorkLimit).
    struct Charge {
        TOrvane_Demo& m;
        int32_t from;
        ~Charge() { m.chargeWork(std::llabs(int64_t{m.ReadPos} - from) + 1); }
    } charge{*this, ReadPos};
    const TArgText a = ScanArgument(CurLine, ReadPos);
    if (a.empty) {
        result.clear();
        return;
    }
    if (a.form != TArgForm::Word) {
        result = a.text;
        return;
    }
    const std::string& text = a.text;
    const size_t k = text.find_first_of(Operators);
    if (k == std::string::npos) {
        if (const TVar* v = FindVar(text)) result = IntToStr(v->Value);
        return;  // a word that names no variable leaves the result as it was
    }
    std::string left = text.substr(0, k), right = text.substr(k + 1);
    for (std::string* operand : {&left, &right})
        if (!operand->empty() && !isDigit(static_cast<unsigned char>((*operand)[0])))
            if (const TVar* v = FindVar(*operand)) *operand = IntToStr(v->Value);
    const int32_t l = StrToInt(left);
    const int32_t r = StrToInt(right);
    const uint32_t ul = static_cast<uint32_t>(l), ur = static_cast<uint32_t>(r);
    int32_t outcome = 0;
    switch (text[k]) {
        case '*': outcome = static_cast<int32_t>(ul * ur); break;
        case '+': outcome = static_cast<int32_t>(ul + ur); break;
        case '-': outcome = static_cast<int32_t>(ul - ur); break;
        default:
            if (r == 0) throw EDivByZero();
            if (l == INT32_MIN && r == -1) throw EIntOverflow();
            outcome = l / r;
            break;
    }
    result = IntToStr(outcome);
}

}  // namespace orv
