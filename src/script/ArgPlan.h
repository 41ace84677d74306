// How the arguments of eq, if and gt written the usual way read, worked out from the line alone:
// where each ends, the work its reading charges and what its value is made of. The variables
// come in only when a value is evaluated, so a plan made once for a place in a stored line
// holds for as long as the line does (the run's steps keep them; see steps.cpp).
#pragma once
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/State.h"

namespace orv {

// A quoted name closed on its line, read as readNameArgument reads it.
struct TNamePlan {
    int32_t from = 0, len = 0;  // the name: 0-based start in the line, length
    int32_t end = 0;            // the reading position after it
    int64_t charge = 0;         // the work its reading charges
    std::string_view in(const std::string& line) const {
        return std::string_view(line.data() + from, static_cast<size_t>(len));
    }
};

// Whether a quoted name closed on its line is the next argument after reading position from;
// the line's last character is never taken as the closing quote.
inline bool PlanQuotedName(const std::string& line, int32_t from, TNamePlan& plan) {
    const int32_t len = static_cast<int32_t>(line.size());
    if (from < 0 || from + 2 >= len || line[static_cast<size_t>(from)] != '\'') return false;
    const char* const start = line.data() + from + 1;
    const char* const end = line.data() + len - 1;
    for (const char* q = start; q != end; ++q)
        if (*q == '\'') {
            plan.from = from + 1;
            plan.len = static_cast<int32_t>(q - start);
            plan.end = static_cast<int32_t>(q - line.data()) + 2;
            plan.charge = int64_t{plan.end} - from + 1;
            return true;
        }
    return false;
}

// One side of a one-operator sum: a variable's name when it starts with no digit and names
// one, otherwise the number it is written as (when it is one).
struct TOperandPlan {
    int32_t from = 0, len = 0;  // 0-based in the line
    bool name = false;          // may name a variable
    bool number = false;        // reads as a number when it names none
    int32_t value = 0;
};

// An integer argument as readIntArgument reads it.
struct TIntPlan {
    enum Kind : uint8_t {
        None,      // not read this way (readIntArgument says no)
        Value,     // a number as written
        Variable,  // a variable's value (left names it)
        Sum,       // left op right
    };
    Kind kind = None;
    char op = 0;
    int32_t end = 0;     // the reading position after it
    int64_t charge = 0;  // the work its reading charges
    int32_t value = 0;   // Value
    TOperandPlan left, right;
};

// The plan of the integer argument after reading position from of line.
TIntPlan PlanIntArgument(const std::string& line, int32_t from);

// One operator between two values, the arithmetic of every argument that holds one: "*", "+"
// and "-" wrap around in 32 bits, "/" truncates toward zero. A division by zero, or of the
// smallest value by -1, has no outcome: GetArgument reports it, a plan leaves it to the long way.
enum class TArithFault : uint8_t { None, DivByZero, Overflow };
inline TArithFault ApplyOperator(char op, int32_t l, int32_t r, int32_t& out) {
    const uint32_t ul = static_cast<uint32_t>(l), ur = static_cast<uint32_t>(r);
    switch (op) {
        case '*': out = static_cast<int32_t>(ul * ur); return TArithFault::None;
        case '+': out = static_cast<int32_t>(ul + ur); return TArithFault::None;
        case '-': out = static_cast<int32_t>(ul - ur); return TArithFault::None;
        default:
            if (r == 0) return TArithFault::DivByZero;
            if (l == INT32_MIN && r == -1) return TArithFault::Overflow;
            out = l / r;
            return TArithFault::None;
    }
}

// The value a plan reads to with the variables as they are; false where readIntArgument says
// no (a name that names nothing and is no number, a division by zero or one that overflows).
inline bool EvalIntPlan(const TIntPlan& p, const std::string& line, TVarList& vars, int32_t& out) {
    auto operand = [&](const TOperandPlan& o, int32_t& v) {
        if (o.name)
            if (const TVar* var = vars.find(std::string_view(line.data() + o.from, static_cast<size_t>(o.len)))) {
                v = var->Value;
                return true;
            }
        v = o.value;
        return o.number;
    };
    switch (p.kind) {
        case TIntPlan::None: return false;
        case TIntPlan::Value: out = p.value; return true;
        case TIntPlan::Variable: {
            const TVar* var = vars.find(std::string_view(line.data() + p.left.from, static_cast<size_t>(p.left.len)));
            if (!var) return false;
            out = var->Value;
            return true;
        }
        case TIntPlan::Sum: break;
    }
    int32_t l = 0, r = 0;
    if (!operand(p.left, l) || !operand(p.right, r)) return false;
    return ApplyOperator(p.op, l, r, out) == TArithFault::None;
}

}  // namespace orv
