// The typewriter: the character pump (positions, cursor, paging, layout characters, line ends),
// word wrap, and the run loop that executes commands between characters.
//
// Timing used throughout: the boot tick is at 1 ms and starts the first line; with the default
// delay of 50 ms the n-th tick of String_Timer on that line comes at 1 + 50 n. A line's end takes
// one more String_Timer tick, and the next line is fetched by Text_Timer 1 ms later.
// Layout: 7 px a character, 14 px a line; start-up leaves "Test" at (0, 0) with the pen at
// x = 28, so a script that starts with text continues that screen line, and one that starts
// with "#" begins its text at y = 14.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>

#include "support/TestPlayer.h"

namespace orv::test {

namespace {

using json = nlohmann::json;

std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// The n-th tick of String_Timer on the boot line, at the default delay.
constexpr int64_t tick(int n) { return 1 + 50 * n; }


std::string join(const std::vector<std::string>& lines) {
    std::string s;
    for (size_t i = 0; i < lines.size(); ++i) s += (i ? "\n" : "") + lines[i];
    return s;
}

// Every typing timer stopped: only the cursor blink goes on.
void expectOnlyCursorTimer(const json& d) {
    EXPECT_FALSE(d["timers"]["String_Timer"]["enabled"]);
    EXPECT_FALSE(d["timers"]["Text_Timer"]["enabled"]);
    EXPECT_FALSE(d["timers"]["Dot_Timer"]["enabled"]);
    EXPECT_FALSE(d["timers"]["Destructor_Timer"]["enabled"]);
    EXPECT_TRUE(d["timers"]["Cursor_Timer"]["enabled"]);
}

// A script that ends in text keeps Text_Timer polling for a line; one whose last run stopped
// with nothing left to type, wait for or click says where it stopped.
void expectStopReportedUnlessPolling(TestPlayer& p, bool polling) {
    if (polling) {
        EXPECT_TRUE(p.errors().empty());
        return;
    }
    ASSERT_EQ(p.errors().size(), 1u);
    EXPECT_EQ(p.errors()[0].rfind("The story stops in script/apex.txt, line ", 0), 0u) << p.errors()[0];
}

std::string startPictureBytes() {
    std::ifstream in(std::filesystem::path(ORVANE_TEST_STORIES) / "common" / "Menu1.jpg", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// ---------------------------------------------------------------- the character pump

TEST(PumpTest, EachTickDrawsOneCharacterAndPutsTheCursorOneCellAhead) {
    auto story = storyWith("#a\t b\nc\nd\n");
    TestPlayer p(story->path());

    struct Step {
        int64_t t;
        int penX, penY, cursorLeft, cursorTop, lineChars;
        Runs runs;
    };
    const Runs test{{0, 0, "Test"}};
    const std::vector<Step> steps{
        // "#": the cursor first steps ahead of the pen (28 + 8 - 1), then the line feed puts it
        // at the start of the next line; nothing is drawn.
        {tick(1), 0, 14, 0, 14, 0, test},
        {tick(2), 7, 14, 7, 14, 1, {{0, 0, "Test"}, {0, 14, "a"}}},
        // A tab neither draws nor moves the cursor.
        {tick(3), 7, 14, 7, 14, 1, {{0, 0, "Test"}, {0, 14, "a"}}},
        // A space after a character is a drawn cell.
        {tick(4), 14, 14, 14, 14, 2, {{0, 0, "Test"}, {0, 14, "a "}}},
        {tick(5), 21, 14, 21, 14, 3, {{0, 0, "Test"}, {0, 14, "a b"}}},
        // The end of the line: a line feed, 14 px further down.
        {tick(6), 0, 28, 0, 28, 0, {{0, 0, "Test"}, {0, 14, "a b"}}},
        // Text_Timer fetches "c" 1 ms after the line end; its character follows a delay later.
        {tick(6) + 1 + 50, 7, 28, 7, 28, 1, {{0, 0, "Test"}, {0, 14, "a b"}, {0, 28, "c"}}},
        {tick(6) + 1 + 100 + 1 + 50, 7, 42, 7, 42, 1, {{0, 0, "Test"}, {0, 14, "a b"}, {0, 28, "c"}, {0, 42, "d"}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("t = " + std::to_string(s.t));
        p.runUntil(s.t);
        const json d = p.dump();
        EXPECT_EQ(d["text"]["pen"], json::array({s.penX, s.penY}));
        EXPECT_EQ(d["cursor"]["left"], s.cursorLeft);
        EXPECT_EQ(d["cursor"]["top"], s.cursorTop);
        EXPECT_EQ(d["metrics"]["LineChars"], s.lineChars);
        EXPECT_EQ(runsOf(p), s.runs);
    }
    EXPECT_TRUE(p.errors().empty());
}

TEST(PumpTest, NothingIsTypedBetweenTicks) {
    auto story = storyWith("abc\n");
    TestPlayer p(story->path());
    p.runUntil(tick(1) - 1);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Test"}}));
    EXPECT_EQ(p.dump()["timers"]["String_Timer"], timer(true, 50));
    p.runUntil(tick(1));
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testa"}}));
    p.runUntil(tick(2) - 1);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testa"}}));
    p.runUntil(tick(3));
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testabc"}}));
    EXPECT_EQ(p.dump()["text"]["pen"], json::array({49, 0}));
    EXPECT_EQ(p.dump()["cursor"]["left"], 49);
}

// Lines "L01".."L56", three characters each: a line takes four String_Timer ticks and the
// Text_Timer hand-over, 201 ms; line k is fetched at 1 + 201 (k - 1).
TEST(PumpTest, TheFiftyFourthLineRaisesNextAndItsFirstCharacterOpensTheNextPage) {
    std::vector<std::string> lines;
    for (int k = 1; k <= 56; ++k) lines.push_back((k < 10 ? "L0" : "L") + std::to_string(k));
    auto story = storyWith(join(lines) + "\n");
    TestPlayer p(story->path());

    const int64_t fetch54 = 1 + 201 * 53;
    p.runUntil(fetch54 + 49);
    EXPECT_FALSE(p.dump()["next"]["visible"]);
    auto page = p.pageLines();
    ASSERT_EQ(page.size(), 53u);
    EXPECT_EQ(page.front(), "TestL01");
    EXPECT_EQ(page.back(), "L53");
    EXPECT_EQ(runsOf(p).back(), TextRun(0, 728, "L53"));
    EXPECT_EQ(p.dump()["text"]["pen"], json::array({0, 742}));

    // The first character of line 54 finds the page full: it goes back in front of the line.
    p.runUntil(fetch54 + 50);
    json d = p.dump();
    EXPECT_TRUE(d["next"]["visible"]);
    EXPECT_EQ(d["script"]["curLine"], "LL54");
    EXPECT_EQ(d["script"]["readPos"], 2);
    EXPECT_EQ(d["script"]["lineIndex"], 54);
    EXPECT_EQ(p.pageLines().size(), 53u);
    expectOnlyCursorTimer(d);
    EXPECT_FALSE(d["flags"]["Held"]);

    // Nothing moves while the prompt waits.
    p.runUntil(fetch54 + 5000);
    EXPECT_EQ(p.dump()["script"]["readPos"], 2);
    EXPECT_EQ(p.pageLines().size(), 53u);

    // Answering clears the page; the character that did not fit is the first on it.
    const int64_t answer = fetch54 + 6000;
    p.key(answer, "Enter");
    p.runUntil(answer);
    d = p.dump();
    EXPECT_FALSE(d["next"]["visible"]);
    EXPECT_TRUE(d["text"]["runs"].empty());
    EXPECT_EQ(d["text"]["pen"], json::array({0, 0}));
    EXPECT_EQ(d["cursor"]["left"], 0);
    EXPECT_EQ(d["cursor"]["top"], 0);
    EXPECT_EQ(d["timers"]["String_Timer"], timer(true, 50));
    p.runUntil(answer + 50);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "L"}}));
    p.runUntil(answer + 150);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "L54"}}));
    // The working line no longer matches the stored one at its end: no line feed, so line 55
    // continues on the same screen line.
    p.runUntil(answer + 200);
    EXPECT_EQ(p.dump()["text"]["pen"], json::array({21, 0}));
    p.runUntil(answer + 2000);
    EXPECT_EQ(p.pageLines(), (std::vector<std::string>{"L54L55", "L56"}));
    EXPECT_TRUE(p.errors().empty());
}

TEST(PumpTest, APageFilledByALineBreakWaitsAtTheLineEnd) {
    std::vector<std::string> lines;
    for (int k = 1; k <= 52; ++k) lines.push_back((k < 10 ? "L0" : "L") + std::to_string(k));
    lines.push_back("L53#");
    lines.push_back("L54");
    auto story = storyWith(join(lines) + "\n");
    TestPlayer p(story->path());

    // Line 53 is fetched at 1 + 201 * 52; its "#" (fourth tick) moves the pen to y = 742 and the
    // end-of-line tick after it finds the page full.
    const int64_t fetch53 = 1 + 201 * 52;
    p.runUntil(fetch53 + 150);
    EXPECT_EQ(p.dump()["text"]["pen"], json::array({21, 728}));
    p.runUntil(fetch53 + 200);
    EXPECT_FALSE(p.dump()["next"]["visible"]);
    EXPECT_EQ(p.dump()["text"]["pen"], json::array({0, 742}));
    EXPECT_TRUE(p.dump()["flags"]["HardBreak"]);
    p.runUntil(fetch53 + 250);
    json d = p.dump();
    EXPECT_TRUE(d["next"]["visible"]);
    EXPECT_EQ(d["script"]["curLine"], "L53#");
    EXPECT_EQ(d["script"]["readPos"], 5);
    expectOnlyCursorTimer(d);

    // After the answer the line end is handled again on the empty page: no further line feed.
    p.click(fetch53 + 1000, "next");
    p.runUntil(fetch53 + 1000 + 50);
    d = p.dump();
    EXPECT_EQ(d["text"]["pen"], json::array({0, 0}));
    EXPECT_TRUE(d["timers"]["Text_Timer"]["enabled"]);
    p.runUntil(fetch53 + 2000);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "L54"}}));
}

// Where each script line ends on the screen: tabs, leading spaces, "#" and empty lines.
TEST(PumpTest, LayoutCharactersAndLineEnds) {
    struct Case {
        const char* name;
        std::string script;
        Runs runs;  // besides the probe text "Test" at (0, 0)
    };
    const std::vector<Case> cases{
        {"tabs are skipped", "#\ta\tb\t\nc", {{0, 14, "ab"}, {0, 28, "c"}}},
        {"leading spaces and tabs are dropped", "# \t a b  c\nd", {{0, 14, "a b  c"}, {0, 28, "d"}}},
        {"a space right after # is dropped", "#ab# cd\ne", {{0, 14, "ab"}, {0, 28, "cd"}, {0, 42, "e"}}},
        {"# inside a line breaks it without a glyph", "#ab#cd\nef", {{0, 14, "ab"}, {0, 28, "cd"}, {0, 42, "ef"}}},
        {"# at a line end adds no second feed", "#ab#\ncd", {{0, 14, "ab"}, {0, 28, "cd"}}},
        {"an empty line after # gives no blank line", "#ab#\n\ncd", {{0, 14, "ab"}, {0, 28, "cd"}}},
        {"an empty line gives one blank screen line", "#a\n\nb", {{0, 14, "a"}, {0, 42, "b"}}},
        {"two empty lines give two", "#a\n\n\nb", {{0, 14, "a"}, {0, 56, "b"}}},
        // A following command keeps the screen line open, and the empty line after the run of
        // commands adds nothing.
        {"an empty line after a command line gives none", "#a\n{pz}\n\nb", {{0, 14, "ab"}}},
        {"an empty line before a command line gives none", "#a\n\n{pz}\nb", {{0, 14, "ab"}}},
        {"an empty line after text that ends in a command gives none", "#a\nb{pz}\n\nc",
         {{0, 14, "a"}, {0, 28, "bc"}}},
        {"text after a command continues the screen line", "#ab\n{pz}cd\ne", {{0, 14, "abcd"}, {0, 28, "e"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto story = storyWith(c.script + "\n");
        TestPlayer p(story->path());
        p.runUntil(5000);
        Runs expected{{0, 0, "Test"}};
        expected.insert(expected.end(), c.runs.begin(), c.runs.end());
        EXPECT_EQ(runsOf(p), expected);
        EXPECT_TRUE(p.errors().empty());
    }
}

TEST(PumpTest, StopWaitsForNextAndGoesOnWithoutClearingThePage) {
    auto story = storyWith("ab{st}cd\ne\n");
    TestPlayer p(story->path());
    p.runUntil(tick(3));  // "a", "b", then the brace runs st
    json d = p.dump();
    EXPECT_TRUE(d["next"]["visible"]);
    EXPECT_TRUE(d["flags"]["Held"]);
    EXPECT_FALSE(d["flags"]["StopRun"]);
    expectOnlyCursorTimer(d);
    EXPECT_EQ(d["script"]["readPos"], 7);  // past the command, on "c"

    p.runUntil(3000);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testab"}}));

    p.click(3000, "next");
    p.runUntil(3000);
    d = p.dump();
    EXPECT_FALSE(d["next"]["visible"]);
    EXPECT_FALSE(d["flags"]["Held"]);
    EXPECT_EQ(d["timers"]["String_Timer"], timer(true, 50));
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testab"}}));
    p.runUntil(3050);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testabc"}}));
    p.runUntil(6000);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testabcd"}, {0, 14, "e"}}));
}

TEST(PumpTest, TypingDelayCommandAndHeldKey) {
    struct Case {
        std::string command;  // at the start of the first line
        int delay, heldInterval;
    };
    const std::vector<Case> cases{
        {"", 50, 5},
        {"{ti 0}", 1, 1},  // never below 1 ms
        {"{ti 5}", 5, 1},  // a held key never makes it 0
        {"{ti 25}", 25, 2},
        {"{ti 120}", 120, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.empty() ? "default delay" : c.command);
        auto story = storyWith(c.command + "abcdef\nz\n");
        TestPlayer p(story->path());
        p.runUntil(1);
        json d = p.dump();
        EXPECT_EQ(d["metrics"]["TypeDelay"], c.delay);
        EXPECT_EQ(d["timers"]["String_Timer"], timer(true, c.delay));
        // The first character comes one delay after the boot tick.
        p.runUntil(1 + c.delay - 1);
        EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Test"}}));
        p.runUntil(1 + c.delay);
        EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testa"}}));

        p.keyDown(1000, "k");
        p.runUntil(1000);
        EXPECT_EQ(p.dump()["timers"]["String_Timer"]["interval"], c.heldInterval);
        EXPECT_EQ(p.dump()["metrics"]["TypeDelay"], c.delay);
        p.keyUp(1100, "k");
        p.runUntil(1100);
        EXPECT_EQ(p.dump()["timers"]["String_Timer"]["interval"], c.delay);
        EXPECT_EQ(p.dump()["metrics"]["TypeDelay"], c.delay);
    }
}

TEST(PumpTest, AHeldKeyTypesTenTimesFaster) {
    auto story = storyWith("abcdefghij\nz\n");
    TestPlayer p(story->path());
    p.events(
        "120 keydown a\n"
        "132 keydown a\n"  // auto-repeat: the same interval again does not restart the countdown
        "137 keyup a\n");
    struct Step {
        int64_t t;
        std::string typed;
        int interval;
    };
    const std::vector<Step> steps{
        {101, "ab", 50},
        // The key-down restarts the countdown with 5 ms.
        {124, "ab", 5},     {125, "abc", 5},   {130, "abcd", 5},
        {134, "abcd", 5},   {135, "abcde", 5},
        // The key-up restarts it with the full delay.
        {137, "abcde", 50}, {186, "abcde", 50}, {187, "abcdef", 50},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("t = " + std::to_string(s.t));
        p.runUntil(s.t);
        EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Test" + s.typed}}));
        EXPECT_EQ(p.dump()["timers"]["String_Timer"], timer(true, s.interval));
    }
}

TEST(PumpTest, AfterAReturnThePumpDrawsOneCellForPositionZero) {
    StoryDir story({{"script/apex.txt", "#ab{jm 'b.txt'}\nc\n"}, {"script/b.txt", "{rt}\n"}});
    TestPlayer p(story.path());
    // "#", "a", "b", then the brace: jm loads b.txt, whose rt clears the page and brings back
    // the line with the jump, reading from position 0.
    p.runUntil(tick(4));
    json d = p.dump();
    EXPECT_TRUE(d["text"]["runs"].empty());
    EXPECT_EQ(d["script"]["readPos"], 0);
    EXPECT_EQ(d["script"]["curLine"], "#ab{jm 'b.txt'}");
    EXPECT_EQ(d["timers"]["String_Timer"]["enabled"], true);
    // Position 0 reads as NUL and takes one character cell.
    p.runUntil(tick(5));
    d = p.dump();
    EXPECT_EQ(d["script"]["readPos"], 1);
    EXPECT_EQ(d["text"]["pen"], json::array({7, 0}));
    EXPECT_EQ(d["cursor"]["left"], 7);
    EXPECT_EQ(d["metrics"]["LineChars"], 1);
    ASSERT_EQ(d["text"]["runs"].size(), 1u);
    EXPECT_EQ(d["text"]["runs"][0]["x"], 0);
    EXPECT_EQ(d["text"]["runs"][0]["text"], std::string(1, '\0'));
    // Then the line from its first character: "#" breaks the line.
    p.runUntil(tick(7));
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, std::string(1, '\0')}, {0, 14, "a"}}));
    EXPECT_TRUE(p.errors().empty());
}

// ---------------------------------------------------------------- word wrap

TEST(WrapTest, LineWidthIsMeasuredFromTheFirstCharacterOfAScreenLine) {
    struct Case {
        std::string script;
        int maxStringLength;
    };
    const std::vector<Case> cases{
        {"ab", 29},     // the first character stands behind "Test": 1024 / 35
        {"#ab", 146},   // a fresh line: 1024 / 7, truncated
        {"a", 120},     // the re-measure needs a tick after the first character
        {"#a b", 146},  // a space is taken like any character
        {"#a\tb", 146},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto story = storyWith(c.script + "\n");
        TestPlayer p(story->path());
        p.runUntil(1);
        EXPECT_EQ(p.dump()["metrics"]["MaxStringLength"], 120);
        p.runUntil(2000);
        EXPECT_EQ(p.dump()["metrics"]["MaxStringLength"], c.maxStringLength);
    }
}

TEST(WrapTest, WordsMoveToTheNextLineAtTheSpace) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // after "#xy", which sets the width to 146 characters
        Runs runs;                       // besides "Test" and "xy"
    };
    const std::vector<Case> cases{
        {"a word that does not fit moves, its space dropped", {rep('a', 140) + " " + rep('b', 10)},
         {{0, 28, rep('a', 140)}, {0, 42, rep('b', 10)}}},
        {"a word that ends exactly at the width stays", {rep('a', 140) + " bbbbb cc"},
         {{0, 28, rep('a', 140) + " bbbbb"}, {0, 42, "cc"}}},
        {"one character more moves it", {rep('a', 140) + " bbbbbb cc"},
         {{0, 28, rep('a', 140)}, {0, 42, "bbbbbb cc"}}},
        {"an opening brace inside the word counts as a character", {rep('a', 140) + " b{pz}bbbb"},
         {{0, 28, rep('a', 140)}, {0, 42, "bbbbb"}}},
        {"nothing else inside braces counts", {rep('a', 138) + " b{pz}bbbb"},
         {{0, 28, rep('a', 138) + " bbbbb"}}},
        {"a word longer than the width is broken one character per line", {rep('c', 150)},
         {{0, 42, "c"}, {0, 56, "c"}, {0, 70, "c"}, {0, 84, "c"}, {0, 98, rep('c', 146)}}},
        {"a long line wraps behind earlier text", {rep('a', 100), "{pz}" + rep('b', 60) + " " + rep('c', 90)},
         {{0, 28, rep('a', 100)}, {0, 42, rep('b', 60)}, {0, 56, rep('c', 90)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines{"#xy"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back("z");
        auto story = storyWith(join(lines) + "\n");
        TestPlayer p(story->path());
        p.runUntil(30000);
        Runs expected{{0, 0, "Test"}, {0, 14, "xy"}};
        expected.insert(expected.end(), c.runs.begin(), c.runs.end());
        const int lastY = std::get<1>(expected.back());
        expected.emplace_back(0, lastY + 14, "z");
        EXPECT_EQ(runsOf(p), expected);
        EXPECT_TRUE(p.errors().empty());
    }
}

TEST(WrapTest, AShortWorkingLineIsNeverWrappedEvenBehindEarlierText) {
    // 100 characters, then a line of exactly the width (146) that continues the same screen
    // line after its command: 242 cells on one screen line, most of them beyond the right edge.
    auto story = storyWith("#xy\n" + rep('a', 100) + "\n{pz}" + rep('b', 60) + " " + rep('c', 81) + "\nz\n");
    TestPlayer p(story->path());
    // "#xy" ends with its line feed at 201, line 2 is fetched at 202 and typed from 252 to 5202;
    // its end at 5252 hands over, line 3's command runs at 5253 and its 142 characters follow.
    const int64_t last = 5253 + 142 * 50;
    p.runUntil(last);
    json d = p.dump();
    EXPECT_EQ(d["text"]["pen"], json::array({242 * 7, 28}));
    EXPECT_EQ(d["cursor"]["left"], 242 * 7);
    EXPECT_EQ(d["cursor"]["top"], 28);
    EXPECT_EQ(d["metrics"]["LineChars"], 242);
    p.runUntil(last + 1000);
    EXPECT_EQ(runsOf(p).back(), TextRun(0, 42, "z"));
}

// ---------------------------------------------------------------- the run loop

TEST(RunLoopTest, ConsecutiveCommandLinesRunInOneTick) {
    auto story = storyWith("{ti 10}\n\t{ti 20}  \n {ti 30}x\ny\n");
    TestPlayer p(story->path());
    p.runUntil(1);
    json d = p.dump();
    EXPECT_EQ(d["metrics"]["TypeDelay"], 30);
    EXPECT_EQ(d["timers"]["String_Timer"], timer(true, 30));
    EXPECT_EQ(d["script"]["lineIndex"], 3);
    EXPECT_EQ(d["script"]["readPos"], 9);
    EXPECT_TRUE(d["flags"]["RunDone"]);
    EXPECT_FALSE(d["flags"]["InCommand"]);
    EXPECT_FALSE(d["flags"]["StopRun"]);
    p.runUntil(30);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Test"}}));
    p.runUntil(31);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testx"}}));
}

TEST(RunLoopTest, PauseAndPauseSwitch) {
    struct Case {
        std::string switches;
        bool pauseOff;
        int64_t firstLetter;
    };
    const std::vector<Case> cases{
        {"", false, 521},
        {"{pz}", true, 21},
        {"{pz}{pz}", false, 521},
        {"{pz} {pz} {pz}", true, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches.empty() ? "no switch" : c.switches);
        auto story = storyWith(c.switches + "{ti 10}{pa 500}{ti 20}ab\nc\n");
        TestPlayer p(story->path());
        p.runUntil(1);
        json d = p.dump();
        EXPECT_EQ(d["flags"]["PauseOff"], c.pauseOff);
        if (c.pauseOff) {
            // No pause: everything ran in the boot tick.
            EXPECT_EQ(d["metrics"]["TypeDelay"], 20);
            EXPECT_FALSE(d["timers"]["Dot_Timer"]["enabled"]);
            EXPECT_EQ(d["timers"]["String_Timer"], timer(true, 20));
        } else {
            EXPECT_EQ(d["metrics"]["TypeDelay"], 10);
            EXPECT_EQ(d["timers"]["Dot_Timer"], timer(true, 500));
            EXPECT_FALSE(d["timers"]["String_Timer"]["enabled"]);
            EXPECT_FALSE(d["flags"]["StopRun"]);
            p.runUntil(500);
            EXPECT_EQ(p.dump()["metrics"]["TypeDelay"], 10);
            p.runUntil(501);
            d = p.dump();
            EXPECT_EQ(d["metrics"]["TypeDelay"], 20);
            EXPECT_FALSE(d["timers"]["Dot_Timer"]["enabled"]);
            EXPECT_EQ(d["timers"]["String_Timer"], timer(true, 20));
        }
        p.runUntil(c.firstLetter - 1);
        EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Test"}}));
        p.runUntil(c.firstLetter);
        EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testa"}}));
        p.runUntil(c.firstLetter + 20);
        EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testab"}}));
    }
}

TEST(RunLoopTest, PauseOfZeroResumesOnlyThroughTheNextPrompt) {
    auto story = storyWith("{pa 0}ab\nc\n");
    TestPlayer p(story->path());
    p.runUntil(100000);
    json d = p.dump();
    EXPECT_EQ(d["timers"]["Dot_Timer"], timer(true, 0));
    EXPECT_FALSE(d["timers"]["String_Timer"]["enabled"]);
    EXPECT_FALSE(d["timers"]["Text_Timer"]["enabled"]);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Test"}}));

    // The pending Dot_Timer makes a click a pause; answering it starts the pump behind pa.
    p.click(100000, "text");
    p.runUntil(100000);
    d = p.dump();
    EXPECT_TRUE(d["next"]["visible"]);
    EXPECT_TRUE(d["flags"]["Held"]);
    EXPECT_FALSE(d["timers"]["Dot_Timer"]["enabled"]);
    p.key(101000, "Space");
    p.runUntil(101050);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testa"}}));
    p.runUntil(101100);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testab"}}));
}

TEST(RunLoopTest, TextBehindACommandIsTypedUnlessItIsOnTheLastLine) {
    struct Case {
        const char* name;
        std::string script;
        Runs runs;
        bool polling;  // Text_Timer still going at the end
    };
    const std::vector<Case> cases{
        {"not the last line", "{bk 'a.jpg'}Hello\nx\n", {{0, 0, "TestHello"}, {0, 14, "x"}}, true},
        {"the last line", "{bk 'a.jpg'}Hello\n", {{0, 0, "Test"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryDir story({{"script/apex.txt", c.script}});
        story.writeRaw("graph/a.jpg", startPictureBytes());
        TestPlayer p(story.path());
        p.runUntil(1);
        EXPECT_EQ(p.dump()["images"][0]["file"], "graph/a.jpg");
        p.runUntil(10000);
        const json d = p.dump();
        EXPECT_EQ(runsOf(p), c.runs);
        expectStopReportedUnlessPolling(p, c.polling);
        if (c.polling) {
            EXPECT_TRUE(d["timers"]["Text_Timer"]["enabled"]);
        } else {
            expectOnlyCursorTimer(d);
            EXPECT_EQ(d["script"]["readPos"], 13);
            EXPECT_FALSE(d["flags"]["StopRun"]);
            EXPECT_TRUE(d["flags"]["RunDone"]);
        }
    }
}

// The peek moves to the next line as soon as a skip lands on a line's last character.
TEST(RunLoopTest, APeekSkipsALastCharacterReachedOverSeparators) {
    struct Case {
        std::string script;
        std::string typed;
    };
    const std::vector<Case> cases{
        {"{pz}  x\n{pz}ab\nc\n", "ab"},    // "x" is neither typed nor executed
        {"{pz} {\n{pz}ab\nc\n", "ab"},     // nor is a brace there
        {"{pz}  xy\n{pz}ab\nc\n", "xyab"}, // two characters: the peek sees text
        {"{pz}x\n{pz}ab\nc\n", "xab"},     // a peek that starts on the last character sees it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto story = storyWith(c.script);
        TestPlayer p(story->path());
        p.runUntil(2000);
        EXPECT_FALSE(p.dump()["flags"]["PauseOff"]);  // both pz ran
        EXPECT_EQ(runsOf(p).front(), TextRun(0, 0, "Test" + c.typed));
        EXPECT_TRUE(p.errors().empty());
    }
}

TEST(RunLoopTest, ARunOnTheLastLineStopsAfterItsFirstCommand) {
    auto story = storyWith("ab\n{pz}{pz}{st}x\n");
    TestPlayer p(story->path());
    p.runUntil(5000);
    const json d = p.dump();
    EXPECT_TRUE(d["flags"]["PauseOff"]);  // one pz ran, the second did not
    EXPECT_FALSE(d["next"]["visible"]);   // nor did st
    EXPECT_EQ(d["script"]["readPos"], 5);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testab"}}));
    expectOnlyCursorTimer(d);
    EXPECT_EQ(p.errors(), std::vector<std::string>{"The story stops in script/apex.txt, line 2: nothing follows there "
                                                   "to type, to wait for or to click."});
}

TEST(RunLoopTest, UnknownCommandsAreSteppedOver) {
    struct Case {
        std::string script;
        bool pauseOff;
    };
    const std::vector<Case> cases{
        {"{zz}ab\nc\n", false},
        {"{zz} {pz}ab\nc\n", true},
        {"{zz 'q' 5}{pz}ab\nc\n", true},
        {"{pz}{zz}\n{pz}ab\nc\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto story = storyWith(c.script);
        TestPlayer p(story->path());
        p.runUntil(1);
        EXPECT_EQ(p.dump()["flags"]["PauseOff"], c.pauseOff);
        p.runUntil(tick(2));
        EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testab"}}));
        EXPECT_TRUE(p.errors().empty());
    }
}

TEST(RunLoopTest, AfterTheLastLineTextTimerPollsAlternatingStates) {
    auto story = storyWith("ab\n");
    TestPlayer p(story->path());
    // "a" 51, "b" 101, the line end at 151 hands over; from 152 on no line is left.
    p.runUntil(151);
    EXPECT_EQ(p.dump()["metrics"]["BootState"], 1);
    EXPECT_TRUE(p.dump()["timers"]["Text_Timer"]["enabled"]);
    for (int64_t t : {152, 153, 154, 155, 1000, 1001, 60000, 60001}) {
        SCOPED_TRACE("t = " + std::to_string(t));
        p.runUntil(t);
        const json d = p.dump();
        EXPECT_EQ(d["metrics"]["BootState"], t % 2 == 0 ? 2 : 1);
        EXPECT_EQ(d["timers"]["Text_Timer"], timer(true, 1));
        EXPECT_FALSE(d["timers"]["String_Timer"]["enabled"]);
        EXPECT_EQ(d["script"]["lineIndex"], 1);
    }
    EXPECT_EQ(p.pageLines(), (std::vector<std::string>{"Testab"}));
    EXPECT_EQ(p.dump()["text"]["pen"], json::array({0, 14}));
}

// Lines that the run loop or the peek would read behind the last line end the script quietly.
TEST(RunLoopTest, ReadingPastTheLastLineEndsTheScript) {
    struct Case {
        const char* name;
        std::string script;
        Runs runs;
        std::vector<int> pen;
        bool polling;
        bool pauseOff;
    };
    const std::vector<Case> cases{
        {"a final empty line", "ab\n\n", {{0, 0, "Testab"}}, {0, 28}, true, false},
        {"a final empty line after a command line", "ab\n{pz}\n\n", {{0, 0, "Testab"}}, {42, 0}, true, true},
        {"separators and one character after the last command", "ab\n{pz}  x", {{0, 0, "Testab"}}, {42, 0}, false,
         true},
        {"separators and one character as the last line", "ab\n  x", {{0, 0, "Testab"}, {0, 14, "x"}}, {0, 28}, true,
         false},
        {"an unclosed command on the last line", "ab\n{zz", {{0, 0, "Testab"}}, {42, 0}, false, false},
        {"an unclosed command before an empty last line", "ab\n{zz\n\n", {{0, 0, "Testab"}}, {42, 0}, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto story = storyWith(c.script);
        TestPlayer p(story->path());
        p.runUntil(5000);
        const json d = p.dump();
        expectStopReportedUnlessPolling(p, c.polling);
        EXPECT_EQ(runsOf(p), c.runs);
        EXPECT_EQ(d["text"]["pen"], json(c.pen));
        EXPECT_EQ(d["flags"]["PauseOff"], c.pauseOff);
        EXPECT_FALSE(d["timers"]["String_Timer"]["enabled"]);
        EXPECT_FALSE(d["timers"]["Dot_Timer"]["enabled"]);
        EXPECT_EQ(d["timers"]["Text_Timer"]["enabled"], c.polling);
        EXPECT_FALSE(d["flags"]["StopRun"]);
    }
}

TEST(RunLoopTest, AnUnclosedCommandGoesOnPastAnEmptyLine) {
    auto story = storyWith("{zz\n\n{pz}ab\nc\n");
    TestPlayer p(story->path());
    p.runUntil(1);
    const json d = p.dump();
    EXPECT_TRUE(d["flags"]["PauseOff"]);
    EXPECT_EQ(d["script"]["lineIndex"], 3);
    EXPECT_EQ(d["script"]["readPos"], 5);
    EXPECT_TRUE(d["timers"]["String_Timer"]["enabled"]);
    p.runUntil(tick(2));
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testab"}}));
    EXPECT_TRUE(p.errors().empty());
}

// A stop on the script's last line leaves its closing brace behind: resuming finishes the
// line instead of typing the brace.
TEST(RunLoopTest, ResumingAStopOnTheLastLineTypesNothingMore) {
    struct Case {
        const char* name;
        std::string script;
        bool answer;  // the stop waits for the Next prompt
    };
    const std::vector<Case> cases{
        {"st", "ab\n{st}", true},
        {"pa", "ab\n{pa 100}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto story = storyWith(c.script + "\n");
        TestPlayer p(story->path());
        // "ab" ends at 151 without a line feed, since a command follows; line 2 runs at 152.
        p.runUntil(152);
        EXPECT_EQ(p.dump()["next"]["visible"], c.answer);
        if (c.answer) p.key(1000, "Enter");
        p.runUntil(5000);
        const json d = p.dump();
        EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testab"}}));
        // The pump found the line used up: one line feed, then the poll.
        EXPECT_EQ(d["text"]["pen"], json::array({0, 14}));
        EXPECT_TRUE(d["timers"]["Text_Timer"]["enabled"]);
        EXPECT_FALSE(d["next"]["visible"]);
        EXPECT_TRUE(p.errors().empty());
    }
}

}  // namespace orv::test
