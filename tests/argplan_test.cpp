// The plans of arguments (script/ArgPlan.h) on their own, without a player or a window: a
// quoted name, an integer argument and its value, the arithmetic of one operator, and whole
// eq, if and gt commands with what they come to. Positions are the reading positions of
// GetArgument: 1-based, on the character before the argument.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "script/ArgPlan.h"
#include "script/CommandTable.h"

namespace orv {

namespace {

TVarList planVars() { return TVarList({{"x", 7}, {"y", 2}, {"zero", 0}, {"big", INT32_MAX}, {"min", INT32_MIN}}); }

}  // namespace

TEST(ArgPlanTest, QuotedNames) {
    struct Case {
        std::string line;
        int32_t from;
        bool planned;
        std::string name;
        int32_t end;
        int64_t charge;
    };
    const std::vector<Case> cases = {
        {"{gt 'abc'}", 4, true, "abc", 10, 7},
        {"{gt ''}", 4, true, "", 7, 4},
        {"{gt 'a b}c'}", 4, true, "a b}c", 12, 9},
        {"{if 'x' 3 'm'}", 10, true, "m", 14, 5},
        // Not a quote after the position, or nothing after it.
        {"{gt abc}", 4, false, "", 0, 0},
        {"{gt 12}", 4, false, "", 0, 0},
        {"{gt}", 4, false, "", 0, 0},
        {"'a'b", -1, false, "", 0, 0},
        // The line's last character is never the closing quote; a quote on the last or
        // second-to-last character opens nothing that closes.
        {"{gt 'abc'", 4, false, "", 0, 0},
        {"{gt 'abc}", 4, false, "", 0, 0},
        {"{gt '}", 4, false, "", 0, 0},
        {"{gt ''", 4, false, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + " from " + std::to_string(c.from));
        TNamePlan plan;
        ASSERT_EQ(PlanQuotedName(c.line, c.from, plan), c.planned);
        if (!c.planned) continue;
        EXPECT_EQ(plan.in(c.line), c.name);
        EXPECT_EQ(plan.end, c.end);
        EXPECT_EQ(plan.charge, c.charge);
    }
}

// Where a quoted name is planned, the plan reads what the player's scan reads.
TEST(ArgPlanTest, QuotedNamesAgreeWithTheScanOnRandomLines) {
    const std::string alphabet = "'' {}ab1+";
    uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    };
    int planned = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        const size_t len = next() % 14;
        for (size_t k = 0; k < len; ++k) line += alphabet[next() % alphabet.size()];
        const int32_t from = static_cast<int32_t>(next() % (len + 2)) - 1;
        SCOPED_TRACE("[" + line + "] from " + std::to_string(from));
        TNamePlan plan;
        int32_t pos = from;
        const TArgText scanned = ScanArgument(line, pos);
        const bool quotedAndClosed = !scanned.empty && scanned.form == TArgForm::Quoted && scanned.closed;
        ASSERT_EQ(PlanQuotedName(line, from, plan), quotedAndClosed);
        if (!quotedAndClosed) continue;
        ++planned;
        EXPECT_EQ(plan.in(line), scanned.text);
        EXPECT_EQ(plan.end, pos);
        EXPECT_EQ(plan.charge, int64_t{pos} - from + 1);
    }
    EXPECT_GT(planned, 1000);
}

TEST(ArgPlanTest, IntegerArgumentsAndTheirValues) {
    struct Case {
        std::string line;
        int32_t from;
        TIntPlan::Kind kind;
        bool evaluates;  // EvalIntPlan gives a value with planVars()
        int32_t value;
        int32_t end;
    };
    const std::vector<Case> cases = {
        {"{eq 'n' 500}", 8, TIntPlan::Value, true, 500, 12},
        {"{eq 'n' 0}", 8, TIntPlan::Value, true, 0, 10},
        {"{eq 'n' 12a3}", 8, TIntPlan::Value, true, 123, 13},  // what is no digit is dropped
        {"{eq 'n' 42", 8, TIntPlan::Value, true, 42, 10},      // to the line's end
        {"{eq 'n' 2147483647}", 8, TIntPlan::Value, true, INT32_MAX, 19},
        {"{eq 'n' 2147483648}", 8, TIntPlan::None, false, 0, 0},  // too big: reported the long way
        {"{eq 'n' '-12'}", 8, TIntPlan::Value, true, -12, 14},
        {"{eq 'n' 'abc'}", 8, TIntPlan::None, false, 0, 0},
        {"{eq 'n' 'x}", 8, TIntPlan::Value, true, 0, 11},  // never closed: "0"
        {"{eq 'n' x}", 8, TIntPlan::Variable, true, 7, 10},
        {"{eq 'n' q}", 8, TIntPlan::Variable, false, 0, 10},  // names nothing
        {"{eq 'n' x+1}", 8, TIntPlan::Sum, true, 8, 12},
        {"{eq 'n' x-y}", 8, TIntPlan::Sum, true, 5, 12},
        {"{eq 'n' x*y}", 8, TIntPlan::Sum, true, 14, 12},
        {"{eq 'n' x/2}", 8, TIntPlan::Sum, true, 3, 12},
        {"{eq 'n' x--3}", 8, TIntPlan::Sum, true, 10, 13},
        {"{eq 'n' big+1}", 8, TIntPlan::Sum, true, INT32_MIN, 14},
        {"{eq 'n' min/-1}", 8, TIntPlan::Sum, false, 0, 15},  // overflow: reported the long way
        {"{eq 'n' x/zero}", 8, TIntPlan::Sum, false, 0, 15},  // division by zero, likewise
        {"{eq 'n' x+q}", 8, TIntPlan::Sum, false, 0, 12},
        {"{eq 'n' x+y+x}", 8, TIntPlan::Sum, false, 0, 14},  // one operator only
        {"{eq 'n' -5}", 8, TIntPlan::Sum, false, 0, 11},     // an empty left operand
        {"{eq 'n'}", 8, TIntPlan::None, false, 0, 0},        // nothing left on the line
    };
    TVarList vars = planVars();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TIntPlan p = PlanIntArgument(c.line, c.from);
        ASSERT_EQ(p.kind, c.kind);
        int32_t value = -99;
        EXPECT_EQ(EvalIntPlan(p, c.line, vars, value), c.evaluates);
        if (c.evaluates) {
            EXPECT_EQ(value, c.value);
        }
        if (c.kind == TIntPlan::None) continue;
        EXPECT_EQ(p.end, c.end);
        EXPECT_EQ(p.charge, int64_t{c.end} - c.from + 1);
    }
}

TEST(ArgPlanTest, OneOperatorWrapsAndKnowsItsFaults) {
    struct Case {
        char op;
        int32_t l, r;
        TArithFault fault;
        int32_t out;
    };
    const std::vector<Case> cases = {
        {'+', 7, 1, TArithFault::None, 8},
        {'-', 7, 10, TArithFault::None, -3},
        {'*', 7, 2, TArithFault::None, 14},
        {'/', 7, 2, TArithFault::None, 3},
        {'/', -7, 2, TArithFault::None, -3},  // toward zero
        {'+', INT32_MAX, 1, TArithFault::None, INT32_MIN},
        {'-', INT32_MIN, 1, TArithFault::None, INT32_MAX},
        {'*', INT32_MAX, 2, TArithFault::None, -2},
        {'*', INT32_MIN, -1, TArithFault::None, INT32_MIN},
        {'/', INT32_MIN, 1, TArithFault::None, INT32_MIN},
        {'/', 7, 0, TArithFault::DivByZero, 0},
        {'/', INT32_MIN, -1, TArithFault::Overflow, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.l) + c.op + std::to_string(c.r));
        int32_t out = 12345;
        EXPECT_EQ(ApplyOperator(c.op, c.l, c.r, out), c.fault);
        EXPECT_EQ(out, c.fault == TArithFault::None ? c.out : 12345);
    }
}

// Whole commands, planned from the line and decided with the variables: where the reading
// ends, what it charges and what the command does.
TEST(ArgPlanTest, FlowCommandsPlannedAndDecided) {
    struct Case {
        std::string line;  // the command stands at position 1
        bool planned;
        bool decided;
        std::string sets;  // the variable eq sets, or empty
        int32_t value;
        bool jump;
        std::string target;
        int32_t end;
        int64_t charge;
    };
    const std::vector<Case> cases = {
        {"{eq 'x' x+1}", true, true, "x", 8, false, "", 12, 5 + 5},
        {"{eq 'q' 5}", true, true, "", 0, false, "", 8, 5},   // no such variable: ends after the name
        {"{eq 'q' q+1}", true, true, "", 0, false, "", 8, 5},  // ... before its value is read
        {"{eq 'x' q+1}", true, false, "", 0, false, "", 0, 0}, // a value only GetArgument reports
        {"{eq 'x' 'a'}", false, false, "", 0, false, "", 0, 0},
        {"{eq x 5}", false, false, "", 0, false, "", 0, 0},     // a word for the name
        {"{if 'x' 7 'm'}", true, true, "", 0, true, "m", 14, 5 + 3 + 5},
        {"{if 'x' 6 'm'}", true, true, "", 0, false, "", 10, 5 + 3},
        {"{if 'x' 7 ''}", true, true, "", 0, false, "", 13, 5 + 3 + 4},  // an empty marker name
        {"{if 'q' 7 'm'}", true, true, "", 0, false, "", 8, 5},
        {"{if 'x' 7 m}", false, false, "", 0, false, "", 0, 0},
        {"{gt 'm'}", true, true, "", 0, true, "m", 8, 5},
        {"{gt ''}", true, true, "", 0, true, "", 7, 4},  // gt goes to the marker {}
        {"{gt m}", false, false, "", 0, false, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TFlowKind kind = c.line[1] == 'e' ? TFlowKind::Eq : c.line[1] == 'i' ? TFlowKind::If : TFlowKind::Gt;
        TVarList vars = planVars();
        TFlowPlan plan;
        ASSERT_EQ(PlanFlowCommand(kind, c.line, 4, plan), c.planned);
        if (!c.planned) continue;
        TFlowAct act;
        ASSERT_EQ(DecideFlow(plan, c.line, vars, act), c.decided);
        if (!c.decided) continue;
        EXPECT_EQ(act.var ? act.var->Name : "", c.sets);
        if (act.var) {
            EXPECT_EQ(act.value, c.value);
        }
        EXPECT_EQ(act.jump, c.jump);
        if (act.jump) {
            EXPECT_EQ(act.target, c.target);
        }
        EXPECT_EQ(act.end, c.end);
        EXPECT_EQ(act.charge, c.charge);
        EXPECT_EQ(vars.find("x")->Value, 7);  // deciding changes nothing
    }
}

}  // namespace orv
