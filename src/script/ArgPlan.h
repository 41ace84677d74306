// How the arguments of eq, if and gt written the usual way read, worked out from the line alone:
// where each ends, the work its reading charges and what its value is made of. The variables
// come in only when a value is evaluated, so a plan made once for a place in a stored line
// holds for as long as the line does (the run's steps keep them; see steps.cpp). The command
// handlers and the kept steps both read these commands through PlanFlowCommand and DecideFlow
// and carry them out with TOrvane_Demo::carryOutFlow (FlowExec.h); the arithmetic of every
// argument is ApplyOperator.
#pragma once
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/State.h"

namespace orv {

// A quoted name closed on its line, read as GetArgument reads it.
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

// An integer argument as GetArgument reads it and StrToInt converts it, where that needs no report.
struct TIntPlan {
    enum Kind : uint8_t {
        None,      // not read this way: GetArgument reads it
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
// smallest value by -1, has no outcome: GetArgument reports it, a plan leaves it to GetArgument.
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

// The value a plan reads to with the variables as they are; false where only GetArgument can
// say (a name that names nothing and is no number, a division by zero or one that overflows).
[[gnu::always_inline]] inline bool EvalIntPlan(const TIntPlan& p, const std::string& line, TVarList& vars, int32_t& out) {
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

// ---- eq, if and gt

enum class TFlowKind : uint8_t { Eq, If, Gt };

// The arguments of an eq, if or gt as the line alone decides them, when all of them are
// written the usual way: names quoted and closed on the line, a value PlanIntArgument reads.
struct TFlowPlan {
    TFlowKind kind = TFlowKind::Gt;
    TNamePlan name;    // eq, if: the variable
    TIntPlan number;   // eq, if: the value
    TNamePlan target;  // if, gt: the marker
};

// Whether the arguments of a command of that kind whose reading starts at reading position
// from (the blank or "}" after its letters) are all written the usual way, and their plan. When
// they are not, the command reads them the long way, with GetArgument.
inline bool PlanFlowCommand(TFlowKind kind, const std::string& line, int32_t from, TFlowPlan& p) {
    p.kind = kind;
    int32_t at = from;
    if (kind != TFlowKind::Gt) {
        if (!PlanQuotedName(line, at, p.name)) return false;
        p.number = PlanIntArgument(line, p.name.end);
        if (p.number.kind == TIntPlan::None) return false;
        if (kind == TFlowKind::Eq) return true;
        at = p.number.end;
    }
    return PlanQuotedName(line, at, p.target);
}

// What an eq, if or gt comes to once its arguments are read, before any of it is done: the
// variable eq sets, the work the reading charges and where it ends, the marker to go to.
struct TFlowAct {
    TVar* var = nullptr;  // eq: the variable that takes value
    int32_t value = 0;
    int64_t charge = 0;   // the work of reading the arguments not charged yet
    int32_t end = 0;      // the reading position after the arguments read
    bool jump = false;    // if, gt: go on after the first marker of target
    std::string_view target;
};

// Where the marker of a kept gt or if stands and what finding it charges, once it has been
// looked for (the script's lines stay the same for as long as the step is kept).
struct TMarkerMemo {
    bool known = false;
    ScriptPos at;
    int64_t work = 0;
};

// What a plan comes to with the variables as they are, following the commands' own
// order: a variable that is not there ends eq and if before their value is read; a value that
// differs ends if; an empty marker name ends if. False, with nothing decided, when the value
// is one only GetArgument can read or report (see EvalIntPlan). act comes in as it is made.
[[gnu::always_inline]] inline bool DecideFlow(const TFlowPlan& p, const std::string& line, TVarList& vars, TFlowAct& act) {
    if (p.kind != TFlowKind::Gt) {
        TVar* const v = vars.find(p.name.in(line));
        act.charge = p.name.charge;
        act.end = p.name.end;
        if (!v) return true;
        int32_t value = 0;
        if (!EvalIntPlan(p.number, line, vars, value)) return false;
        act.charge += p.number.charge;
        act.end = p.number.end;
        if (p.kind == TFlowKind::Eq) {
            act.var = v;
            act.value = value;
            return true;
        }
        if (value != v->Value) return true;
    }
    act.charge += p.target.charge;
    act.end = p.target.end;
    act.jump = p.kind == TFlowKind::Gt || p.target.len != 0;
    act.target = p.target.in(line);
    return true;
}

}  // namespace orv
