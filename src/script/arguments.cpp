// Argument reading: ScanArgument and GetArgument with its number, quoted and word forms, variable
// substitution and one-operator arithmetic; the plans of the arguments of eq, if and gt.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "script/ArgPlan.h"
#include "script/CommandTable.h"
#include "shell/Unit1.h"
#include "toolkit/Errors.h"
#include "toolkit/IntConv.h"

namespace orv {

namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool endsWord(unsigned char c) { return c == ' ' || c == '}'; }
// The constant set Operators, tested without a search through it.
bool isOperator(char c) { return c == '*' || c == '+' || c == '-' || c == '/'; }

// Where the next argument's text stands in its line, without a copy of it: the player reads
// it straight out of the working line, the authors' tools take a copy (ScanArgument).
struct TArgSpan {
    TArgForm form = TArgForm::Word;
    // The characters from..to-1 (1-based): for a number, the digits and whatever was dropped
    // between them (its text is "0" and the digits); for a quoted argument, the text between
    // the quotes; for a word, the word.
    int32_t from = 0, to = 0;
    bool closed = true;
    bool dropped = false;
    bool empty = false;
    int32_t nuls = 0;  // a word read from before the line's start: NULs in front of from..to-1
};

TArgSpan scanArgumentSpan(const std::string& line, int32_t& pos) {
    const int32_t len = static_cast<int32_t>(line.size());
    const char* const text = line.data();
    auto at = [&](int32_t i) { return static_cast<unsigned char>(text[i - 1]); };  // 1 <= i <= len
    TArgSpan a;
    // Nothing is left to read on this line: the argument is empty and the position stays.
    if (pos >= len) {
        a.empty = true;
        return a;
    }
    const unsigned char first = pos + 1 >= 1 ? at(pos + 1) : 0;

    if (isDigit(first)) {
        a.form = TArgForm::Number;
        a.from = pos + 1;
        unsigned char c;
        do {
            ++pos;
            c = at(pos);
            if (!isDigit(c) && !endsWord(c)) a.dropped = true;
        } while (!endsWord(c) && pos != len);
        a.to = endsWord(c) ? pos : pos + 1;
        return a;
    }

    if (first == '\'') {
        a.form = TArgForm::Quoted;
        pos += 2;
        // An opening quote on the last or second-to-last character cannot be closed: the
        // line's last character is never taken as the closing quote.
        if (pos >= len) {
            pos = len;
            a.closed = false;
            return a;
        }
        // The closing quote is looked for from here up to the line's second-to-last character:
        // the first few characters by hand (most names are short), the rest by memchr.
        const char* q = nullptr;
        const int32_t near = std::min(len - pos, 16);
        for (int32_t i = 0; i < near; ++i)
            if (text[pos - 1 + i] == '\'') {
                q = text + (pos - 1 + i);
                break;
            }
        if (!q && near < len - pos)
            q = static_cast<const char*>(std::memchr(text + (pos - 1 + near), '\'', static_cast<size_t>(len - pos - near)));
        if (!q) {
            pos = len;
            a.closed = false;
            return a;
        }
        a.from = pos;
        a.to = static_cast<int32_t>(q - text) + 1;
        pos = a.to + 1;
        return a;
    }

    // A word. Positions before the line's start (a read position of -1 or less) read as the
    // end marker, NUL, which is part of the word like any other character.
    if (pos + 1 < 1) {
        a.nuls = -pos;
        pos = 0;
        if (len == 0) {  // the word ends with the (empty) line
            a.from = a.to = 1;
            return a;
        }
    }
    a.from = pos + 1;
    unsigned char c;
    do {
        ++pos;
        c = at(pos);
    } while (!endsWord(c) && pos != len);
    a.to = endsWord(c) ? pos : pos + 1;
    return a;
}

}  // namespace

TArgText ScanArgument(const std::string& line, int32_t& pos) {
    const TArgSpan s = scanArgumentSpan(line, pos);
    TArgText a;
    a.form = s.form;
    a.closed = s.closed;
    a.dropped = s.dropped && s.form == TArgForm::Number;
    a.empty = s.empty;
    if (s.empty) return a;
    const char* text = line.data();
    switch (s.form) {
        case TArgForm::Number:
            a.text = "0";
            for (int32_t i = s.from; i < s.to; ++i)
                if (isDigit(static_cast<unsigned char>(text[i - 1]))) a.text += text[i - 1];
            break;
        case TArgForm::Quoted:
            if (s.closed)
                a.text.assign(text + (s.from - 1), static_cast<size_t>(s.to - s.from));
            else
                a.text = "0";
            break;
        case TArgForm::Word:
            a.text.assign(static_cast<size_t>(s.nuls), '\0');
            a.text.append(text + (s.from - 1), static_cast<size_t>(s.to - s.from));
            break;
    }
    return a;
}

void TOrvane_Demo::GetArgument(std::string& result) {
    const int32_t from = ReadPos;
    const TArgSpan a = scanArgumentSpan(CurLine, ReadPos);
    // The characters an argument reads are work of the run (see kRunawayWorkLimit).
    chargeWork(std::llabs(int64_t{ReadPos} - from) + 1);
    if (a.empty) {
        result.clear();
        return;
    }
    const char* text = CurLine.data();
    std::string_view span(text + (a.from - 1), static_cast<size_t>(a.to - a.from));
    std::string withNuls;
    if (a.nuls > 0) {
        withNuls.assign(static_cast<size_t>(a.nuls), '\0');
        withNuls.append(span);
        span = withNuls;
    }
    if (a.form == TArgForm::Number) {
        result.assign(1, '0');
        if (!a.dropped) {
            result.append(span);
        } else {
            for (const char c : span)
                if (isDigit(static_cast<unsigned char>(c))) result += c;
        }
        return;
    }
    if (a.form == TArgForm::Quoted) {
        if (a.closed)
            result.assign(span);
        else
            result.assign(1, '0');
        return;
    }
    // A word: a variable's name, or one operator between two operands.
    size_t k = 0;
    while (k < span.size() && !isOperator(span[k])) ++k;
    if (k == span.size()) {
        if (const TVar* v = FindVar(span)) AssignIntToStr(result, v->Value);
        return;  // a word that names no variable leaves the result as it was
    }
    // An operand that names a variable stands for its value; anything else must be a number
    // as written (an empty operand, or one that names nothing, fails the conversion). The
    // left operand is converted first, so its error is the one reported.
    auto operand = [&](std::string_view s) -> int32_t {
        if (!s.empty() && !isDigit(static_cast<unsigned char>(s[0])))
            if (const TVar* v = FindVar(s)) return v->Value;
        return StrToInt(s);
    };
    const int32_t l = operand(span.substr(0, k));
    const int32_t r = operand(span.substr(k + 1));
    int32_t outcome = 0;
    switch (ApplyOperator(span[k], l, r, outcome)) {
        case TArithFault::None: break;
        case TArithFault::DivByZero: throw EDivByZero();
        case TArithFault::Overflow: throw EIntOverflow();
    }
    AssignIntToStr(result, outcome);
}

TIntPlan PlanIntArgument(const std::string& line, int32_t from) {
    TIntPlan p;
    int32_t pos = from;
    const int32_t len = static_cast<int32_t>(line.size());
    if (from >= 0 && from < len && isDigit(static_cast<unsigned char>(line[static_cast<size_t>(from)]))) {
        // A number, read in the one pass that finds where it ends: its digits make the value
        // (anything else between them is dropped), the blank or brace after it is not its own.
        const char* const text = line.data();
        int64_t n = 0;
        unsigned char c;
        do {
            ++pos;
            c = static_cast<unsigned char>(text[pos - 1]);
            if (isDigit(c)) {
                n = n * 10 + (c - '0');
                if (n > INT32_MAX) return p;
            }
        } while (!endsWord(c) && pos != len);
        p.kind = TIntPlan::Value;
        p.value = static_cast<int32_t>(n);
        p.end = pos;
        p.charge = int64_t{pos} - from + 1;
        return p;
    }
    const TArgSpan a = scanArgumentSpan(line, pos);
    if (a.empty || a.nuls > 0) return p;  // an empty text is no number; NULs: the long way
    const std::string_view span(line.data() + (a.from - 1), static_cast<size_t>(a.to - a.from));
    switch (a.form) {
        case TArgForm::Number: {
            // "0" and the digits: a number as long as it fits.
            int64_t n = 0;
            for (const char c : span) {
                if (!isDigit(static_cast<unsigned char>(c))) continue;
                n = n * 10 + (c - '0');
                if (n > INT32_MAX) return p;
            }
            p.kind = TIntPlan::Value;
            p.value = static_cast<int32_t>(n);
            break;
        }
        case TArgForm::Quoted:
            p.kind = TIntPlan::Value;
            if (a.closed) {
                const auto n = tryStrToInt(span);
                if (!n) return TIntPlan{};
                p.value = *n;
            }  // an unclosed quote reads as "0"
            break;
        case TArgForm::Word: {
            size_t k = 0;
            while (k < span.size() && !isOperator(span[k])) ++k;
            const int32_t at = a.from - 1;
            if (k == span.size()) {
                p.kind = TIntPlan::Variable;
                p.left.from = at;
                p.left.len = static_cast<int32_t>(span.size());
                break;
            }
            // An operand that names a variable stands for its value; otherwise it must be a
            // number as written.
            auto operand = [&](int32_t from0, std::string_view s) {
                TOperandPlan o;
                o.from = from0;
                o.len = static_cast<int32_t>(s.size());
                o.name = !s.empty() && !isDigit(static_cast<unsigned char>(s[0]));
                if (!s.empty() && s.size() <= 9) {  // plain digits cannot overflow
                    int32_t d = 0;
                    size_t i = 0;
                    while (i < s.size() && isDigit(static_cast<unsigned char>(s[i]))) d = d * 10 + (s[i++] - '0');
                    if (i == s.size()) {
                        o.number = true;
                        o.value = d;
                        return o;
                    }
                }
                if (const auto n = tryStrToInt(s)) {
                    o.number = true;
                    o.value = *n;
                }
                return o;
            };
            p.kind = TIntPlan::Sum;
            p.op = span[k];
            p.left = operand(at, span.substr(0, k));
            p.right = operand(at + static_cast<int32_t>(k) + 1, span.substr(k + 1));
            break;
        }
    }
    p.end = pos;
    p.charge = std::llabs(int64_t{pos} - from) + 1;
    return p;
}

}  // namespace orv
