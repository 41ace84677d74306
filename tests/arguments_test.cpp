// Command recognition and argument reading: the head rule of ReadInstruction, the dispatch
// of the two-letter codes, GetArgument's three forms with variable substitution and
// one-operator arithmetic, and what a failing argument does to a running story.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/TestPlayer.h"
#include "toolkit/Errors.h"

namespace orv::test {

namespace {

using json = nlohmann::json;

// The variables the argument cases read.
std::vector<TVar> argumentVars() {
    return {{"x", 7}, {"y", 2}, {"neg", -7}, {"big", 2147483647}, {"min", -2147483647 - 1}, {"zero", 0}};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// GetArgument

TEST(ArgumentsTest, ThreeFormsSubstitutionAndArithmetic) {
    struct Case {
        std::string line;
        int32_t start;     // ReadPos on entry: the character before the argument
        std::string prev;  // what the result variable held before
        std::string want;
        int32_t wantPos;
    };
    const std::vector<Case> cases = {
        // Number form: an extra leading zero, only digits kept, ends on blank, "}" or line end.
        {"{pa 500}", 4, "", "0500", 8},
        {"{pa 0}", 4, "", "00", 6},
        {"{pa 12a3}", 4, "", "0123", 9},
        {"{pa 5 6}", 4, "", "05", 6},
        {"{pa 5+x}", 4, "", "05", 8},
        {"{pa 42", 4, "", "042", 6},
        {"{pa 7}", 4, "old", "07", 6},
        // Quoted form: exact text, no substitution, ReadPos just past the closing quote.
        {"{gt 'abc'}", 4, "", "abc", 10},
        {"{gt ''}", 4, "old", "", 7},
        {"{gt 'a b}c'}", 4, "", "a b}c", 12},
        {"{gt 'x'}", 4, "", "x", 8},
        {"{gt '0'}", 4, "", "0", 8},
        {"{gt '\xC0\xE1'}", 4, "", "\xC0\xE1", 9},
        // Unclosed quotes give "0"; the line's last character is never the closing quote.
        {"{gt 'abc}", 4, "", "0", 9},
        {"{gt 'ab'", 4, "", "0", 8},
        {"{gt ''", 4, "", "0", 6},
        {"{gt '", 4, "", "0", 5},
        // Word form: a variable, or one operator between two operands.
        {"{gt x}", 4, "", "7", 6},
        {"{gt x+1}", 4, "", "8", 8},
        {"{gt x/2}", 4, "", "3", 8},
        {"{gt x-10}", 4, "", "-3", 9},
        {"{gt x*y}", 4, "", "14", 8},
        {"{gt x-y}", 4, "", "5", 8},
        {"{gt neg/2}", 4, "", "-3", 10},
        {"{gt neg}", 4, "", "-7", 8},
        {"{gt x+$10}", 4, "", "23", 10},
        {"{gt x--3}", 4, "", "10", 9},  // the second operator stays with the right operand
        {"{gt x+neg}", 4, "", "0", 10},
        {"{gt big+1}", 4, "", "-2147483648", 10},
        {"{gt big*2}", 4, "", "-2", 10},
        {"{gt min-1}", 4, "", "2147483647", 10},
        {"{gt min*-1}", 4, "", "-2147483648", 11},
        {"{gt min/1}", 4, "", "-2147483648", 10},
        {"{gt x y}", 4, "", "7", 6},
        {"{gt x", 4, "", "7", 5},
        // A word that names no variable keeps what the previous argument left.
        {"{gt z}", 4, "5", "5", 6},
        {"{gt z}", 4, "", "", 6},
        {"{gt  x}", 4, "5", "5", 5},  // two blanks: an empty word
        // Past the closing brace, reading goes on after it.
        {"{sv}x", 4, "", "7", 5},
        // Nothing left on the line: the empty text, ReadPos where it stood.
        {"{gt", 3, "5", "", 3},
        {"{gt}", 4, "5", "", 4},
        {"{gt}", 9, "5", "", 9},
        {"", 0, "5", "", 0},
        // Before the line's start (where a return leaves the reading position) the end marker
        // is read as a character of a word; on an empty line that word names nothing.
        {"", -1, "5", "5", 0},
        {"x}", -1, "5", "5", 2},
    };
    auto story = storyWith("Hello\n");
    TestPlayer p(story->path());
    auto& m = p.M();
    m.Vars = argumentVars();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line + " from " + std::to_string(c.start));
        m.CurLine = c.line;
        m.ReadPos = c.start;
        std::string result = c.prev;
        m.GetArgument(result);
        EXPECT_EQ(result, c.want);
        EXPECT_EQ(m.ReadPos, c.wantPos);
        EXPECT_EQ(m.CurLine, c.line);
    }
}

TEST(ArgumentsTest, ArgumentsFollowOneAnotherAndShiftOnDoubleBlanks) {
    struct Case {
        std::string line;
        std::vector<std::string> want;  // successive results, one result variable
        std::vector<int32_t> pos;
        std::vector<TVar> vars;
    };
    const std::vector<Case> cases = {
        {"{lb 'n' 12 x}", {"n", "012", "7"}, {8, 11, 13}, {{"x", 7}}},
        // The empty word repeats the previous result and pushes the rest along.
        {"{lb 'n'  12}", {"n", "n", "012"}, {8, 9, 12}, {{"x", 7}}},
        // ... unless a variable with the empty name exists.
        {"{lb 'n'  12}", {"n", "3", "012"}, {8, 9, 12}, {{"", 3}}},
        // Once the line is used up every further argument is empty.
        {"{lb 'n' 5", {"n", "05", "", ""}, {8, 9, 9, 9}, {}},
        // After the closing brace the text behind it is read.
        {"{lb 'n'}'tail' more", {"n", "tail", "tail"}, {8, 15, 19}, {}},
    };
    auto story = storyWith("Hello\n");
    TestPlayer p(story->path());
    auto& m = p.M();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        m.Vars = c.vars;
        m.CurLine = c.line;
        m.ReadPos = 4;
        std::string result;
        for (size_t i = 0; i < c.want.size(); ++i) {
            SCOPED_TRACE("argument " + std::to_string(i + 1));
            m.GetArgument(result);
            EXPECT_EQ(result, c.want[i]);
            EXPECT_EQ(m.ReadPos, c.pos[i]);
        }
    }
}

TEST(ArgumentsTest, BadArithmeticRaisesThePlatformErrors) {
    struct Case {
        std::string line;
        std::string message;
        int32_t wantPos;  // the word was read before it failed
    };
    const std::vector<Case> cases = {
        {"{gt -5}", "'' is not a valid integer value", 7},
        {"{gt x+}", "'' is not a valid integer value", 7},
        {"{gt x+y+x}", "'y+x' is not a valid integer value", 10},
        {"{gt q+1}", "'q' is not a valid integer value", 8},
        {"{gt x+q}", "'q' is not a valid integer value", 8},
        {"{gt q+r}", "'q' is not a valid integer value", 8},  // the left operand is converted first
        {"{gt x+99999999999}", "'99999999999' is not a valid integer value", 18},
        {"{gt x/0}", "Division by zero", 8},
        {"{gt x/zero}", "Division by zero", 11},
        {"{gt min/-1}", "Integer overflow", 11},
    };
    auto story = storyWith("Hello\n");
    TestPlayer p(story->path());
    auto& m = p.M();
    m.Vars = argumentVars();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        m.CurLine = c.line;
        m.ReadPos = 4;
        std::string result = "before";
        std::string message = "no error";
        try {
            m.GetArgument(result);
        } catch (const EPlatformError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(result, "before");
        EXPECT_EQ(m.ReadPos, c.wantPos);
    }
}

// A failing argument inside a running story: the report, the run abandoned where it failed,
// what ran before it kept, typing not resumed, and the player still answering input.
TEST(ArgumentsTest, FailedArgumentEndsTheRunAndKeepsWhatWasDone) {
    struct Case {
        std::string failing;
        std::string error;
        json vars;
    };
    const std::vector<Case> cases = {
        {"{eq 'v' v/0}", "Division by zero.", json::array({{{"name", "v"}, {"value", 4}}})},
        {"{vr 'm'}{eq 'm' '-2147483648'}{eq 'v' m/-1}", "Integer overflow.",
         json::array({{{"name", "v"}, {"value", 4}}, {{"name", "m"}, {"value", -2147483647 - 1}}})},
        {"{eq 'v' 'abc'}", "'abc' is not a valid integer value.", json::array({{{"name", "v"}, {"value", 4}}})},
        {"{eq 'v' v+v+v}", "'v+v' is not a valid integer value.", json::array({{{"name", "v"}, {"value", 4}}})},
        {"{eq 'v' -1}", "'' is not a valid integer value.", json::array({{{"name", "v"}, {"value", 4}}})},
        {"{if 'v' nothing 'x'}", "'v' is not a valid integer value.", json::array({{{"name", "v"}, {"value", 4}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        // Not on the first line: a boot tick that fails never binds the reader's input.
        auto story = storyWith("Start\n{vr 'v'}{eq 'v' 4}" + c.failing + "{vr 'after'}Text\nMore\n");
        TestPlayer p(story->path());
        p.runUntil(3000);
        auto d = p.dump();
        EXPECT_EQ(d["errors"], json::array({c.error}));
        EXPECT_EQ(d["vars"], c.vars);
        EXPECT_EQ(p.pageLines(), std::vector<std::string>{"TestStart"});
        for (const char* t : {"String_Timer", "Text_Timer", "Dot_Timer"}) EXPECT_FALSE(d["timers"][t]["enabled"]) << t;
        EXPECT_FALSE(d["exited"]);
        // Nothing is waiting, so a click on the text window puts it away.
        p.click(3100, "text");
        p.runUntil(3200);
        d = p.dump();
        EXPECT_FALSE(d["textWindow"]["visible"]);
        EXPECT_EQ(d["errors"].size(), 1u);
    }
}

// ---------------------------------------------------------------------------------------
// ReadInstruction

TEST(RecognitionTest, HeadRuleDecidesWhereACommandStarts) {
    struct Case {
        std::string line;
        int32_t at;
        bool head;        // ReadPos goes to at + 3 instead of at + 1
        bool dispatched;  // a handler ran
    };
    const std::vector<Case> cases = {
        {"{bk}", 1, true, true},
        {"{bkx}", 1, false, false},
        {"{b}", 1, false, false},
        {"{ bk}", 1, false, false},
        {"{b k}", 1, false, false},
        {"{\tb}", 1, false, false},
        {"{b\r}", 1, false, false},
        {"{{pz}", 1, false, false},
        {"{{pz}", 2, true, true},
        {"{}pz}", 1, false, false},
        {"{pz}", 1, true, true},
        {"{pz ", 1, true, true},
        {"{pzz}", 1, false, false},
        {"x{pz}", 1, false, false},
        {"x{pz}", 2, true, true},
        {"{zz}", 1, true, false},  // a head that names no command runs nothing
        {"{PZ}", 1, true, false},  // codes are lower case
        {"{\xE0\xFF}", 1, true, false},
        {"{12}", 1, true, false},
        // A "{" in one of the last three positions starts nothing.
        {"{pz", 1, false, false},
        {"ab{pz", 3, false, false},
        {"{p", 1, false, false},
        {"{", 1, false, false},
    };
    auto story = storyWith("Hello\n");
    TestPlayer p(story->path());
    auto& m = p.M();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line + " at " + std::to_string(c.at));
        m.CurLine = c.line;
        m.ReadPos = c.at;
        m.RunCommands = 0;
        const bool pauseOff = m.PauseOff;
        m.ReadInstruction();
        EXPECT_EQ(m.ReadPos, c.head ? c.at + 3 : c.at + 1);
        EXPECT_EQ(m.RunCommands, c.dispatched ? 1 : 0);
        // pz is the only dispatched command among the cases that has an effect to look at.
        if (c.line.find("pz") != std::string::npos) {
            EXPECT_EQ(m.PauseOff, c.dispatched ? !pauseOff : pauseOff);
        }
    }
}

TEST(RecognitionTest, ExactlyTheThirtyEightCodesRunAHandler) {
    const std::set<std::string> codes = {"bk", "br", "ca", "cl", "cs", "df", "dh", "dq", "eq", "ex",
                                         "fr", "gt", "hd", "if", "jm", "la", "lb", "lc", "ld", "le",
                                         "lf", "ln", "pa", "pi", "pl", "pz", "rt", "sh", "sp", "st",
                                         "sv", "ta", "tb", "th", "ti", "ts", "vr", "wt"};
    ASSERT_EQ(codes.size(), 38u);
    auto story = storyWith("Hello\n");

    // Every other pair of lower-case letters is a head that runs nothing.
    {
        TestPlayer p(story->path());
        auto& m = p.M();
        for (char a = 'a'; a <= 'z'; ++a)
            for (char b = 'a'; b <= 'z'; ++b) {
                const std::string code{a, b};
                if (codes.count(code)) continue;
                SCOPED_TRACE(code);
                m.CurLine = "{" + code + "}";
                m.ReadPos = 1;
                m.RunCommands = 0;
                m.ReadInstruction();
                EXPECT_EQ(m.ReadPos, 4);
                EXPECT_EQ(m.RunCommands, 0);
            }
    }
    // Each code reaches a handler. A fresh player each, since handlers act on the state;
    // a handler may refuse its empty arguments with a platform error, which is fine here.
    for (const auto& code : codes) {
        SCOPED_TRACE(code);
        TestPlayer p(story->path());
        auto& m = p.M();
        m.ReadTxtFile("script/apex.txt");
        m.LineIndex = 1;
        m.CurLine = "{" + code + "}";
        m.ReadPos = 1;
        m.RunCommands = 0;
        try {
            m.ReadInstruction();
        } catch (const EPlatformError&) {
        }
        EXPECT_EQ(m.RunCommands, 1);
    }
}

TEST(RecognitionTest, BraceGroupsThatAreNotCommandsArePassedOver) {
    // {zz} names no command; {gt} is a two-letter marker read as gt, whose argument is the
    // empty text, so it goes to the marker {}.
    auto story = storyWith("{zz}Plain\n{gt}\nHidden\n{}Shown\nZ\n");
    TestPlayer p(story->path());
    p.runUntil(5000);
    EXPECT_EQ(p.pageLines(), (std::vector<std::string>{"TestPlainShown", "Z"}));
    EXPECT_TRUE(p.dump()["errors"].empty());
}

TEST(RecognitionTest, CommandHeadsInLeftoverTextRun) {
    // sv reads nothing, eq stops at an undeclared name: the rest of their braces is stepped
    // over, and the heads met on the way are carried out. The scan ends on the inner brace,
    // so when text follows, the outer brace is typed with it.
    auto story = storyWith("{sv {pz}}{eq 'nope' {vr 'w'}}Text\nZ\n");
    TestPlayer p(story->path());
    p.runUntil(5000);
    const auto d = p.dump();
    EXPECT_TRUE(d["flags"]["PauseOff"]);
    EXPECT_EQ(d["vars"], json::array({{{"name", "w"}, {"value", 0}}}));
    EXPECT_EQ(p.pageLines(), (std::vector<std::string>{"Test}Text", "Z"}));
    EXPECT_TRUE(d["errors"].empty());
}

}  // namespace orv::test
