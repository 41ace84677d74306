// Flow, variable and text-fill commands, played through small stories on the virtual clock:
// gt, if, jm, ld, rt, vr, eq, ex, df, dh, dq, sv, the guard against runs that never end, and
// the quiet end of a script whose last line leaves a run looking for one more line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestPlayer.h"

namespace orv::test {

namespace {

using json = nlohmann::json;
using Page = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

json var(const std::string& name, int32_t value) { return {{"name", name}, {"value", value}}; }

std::string dots(int n) { return std::string(static_cast<size_t>(n), '.'); }

// A file next to the story folder, reachable from a script only by climbing out of it.
class OutsideFile {
public:
    OutsideFile(const StoryDir& story, const std::string& contents) {
        const auto parent = std::filesystem::path(story.path()).parent_path();
        name_ = "orvane-outside-" + std::to_string(getpid()) + ".txt";
        path_ = (parent / name_).string();
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~OutsideFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    const std::string& name() const { return name_; }

private:
    std::string name_, path_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// gt and if

TEST(FlowTest, GtAndIfJumpOnlyToAnExistingMarker) {
    struct Case {
        std::string command;
        Page page;
    };
    const Page jumped = {"TestThere", "Z"};
    const Page stayed = {"TestHereSkippedThere", "Z"};
    const std::vector<Case> cases = {
        {"{gt 't'}", jumped},
        {"{gt 'nope'}", stayed},
        {"{gt 12}", jumped},                             // a bare number is the label 012
        {"{gt '12'}", {"TestSkippedThere", "Z"}},        // quoted, it is 12
        {"{if 'n' 3 't'}", jumped},
        {"{if 'n' '3' 't'}", jumped},
        {"{if 'n' n 't'}", jumped},
        {"{if 'n' 3 12}", jumped},
        {"{if 'n' 4 't'}", stayed},
        {"{if 'n' 3 ''}", stayed},                       // matching value, empty label
        {"{if 'm' 3 't'}", stayed},                      // undeclared variable
        {"{if 'N' 3 't'}", stayed},                      // names are case-sensitive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto story = storyWith("{vr 'n'}{eq 'n' 3}\n" + c.command + "Here\n{12}Skipped\n{t}{012}There\nZ\n");
        TestPlayer p(story->path());
        p.runUntil(5000);
        const auto d = p.dump();
        EXPECT_EQ(p.pageLines(), c.page);
        EXPECT_EQ(d["vars"], json::array({var("n", 3)}));
        EXPECT_TRUE(d["errors"].empty());
    }
}

TEST(FlowTest, GtTakesTheEarliestMarkerInTheFile) {
    // The marker m stands before and after the gt; the earlier one wins, and from there the
    // if (now true) skips to the end.
    auto story = storyWith(
        "{vr 'n'}\n"
        "{m}{if 'n' 1 'end'}A\n"
        "{eq 'n' 1}{gt 'm'}\n"
        "{m}B\n"
        "{end}C\n"
        "Z\n");
    TestPlayer p(story->path());
    p.runUntil(5000);
    EXPECT_EQ(p.pageLines(), (Page{"TestAC", "Z"}));
    EXPECT_EQ(p.dump()["vars"], json::array({var("n", 1)}));
}

// ---------------------------------------------------------------------------------------
// vr and eq

TEST(FlowTest, VrAndEqKeepVariablesInOrderOfDeclaration) {
    struct Case {
        std::string commands;
        json vars;
    };
    const std::vector<Case> cases = {
        {"{vr 'count'}{eq 'count' 4}{eq 'count' count+1}", json::array({var("count", 5)})},
        {"{vr 'c'}{eq 'c' 6}{eq 'c' c*c}", json::array({var("c", 36)})},
        {"{vr 'a'}{vr 'b'}{eq 'b' 9}{eq 'a' b-10}", json::array({var("a", -1), var("b", 9)})},
        {"{vr 'a'}{eq 'a' 0500}{vr 'b'}{eq 'b' '-12'}", json::array({var("a", 500), var("b", -12)})},
        {"{vr 'a'}{eq 'a' '$1F'}", json::array({var("a", 31)})},
        // Twice the same name: two entries, and only the first is ever found.
        {"{vr 'n'}{vr 'n'}{eq 'n' 5}{eq 'n' n+1}", json::array({var("n", 6), var("n", 0)})},
        // An undeclared name: eq does nothing.
        {"{vr 'a'}{eq 'nope' 5}", json::array({var("a", 0)})},
        // Unquoted names go through substitution like any word.
        {"{vr zz}", json::array({var("", 0)})},
        {"{vr 'k'}{eq 'k' 12}{vr k}", json::array({var("k", 12), var("12", 0)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commands);
        auto story = storyWith(c.commands + "Done\nZ\n");
        TestPlayer p(story->path());
        p.runUntil(5000);
        const auto d = p.dump();
        EXPECT_EQ(d["vars"], c.vars);
        EXPECT_EQ(p.pageLines(), (Page{"TestDone", "Z"}));
        EXPECT_TRUE(d["errors"].empty());
    }
}

TEST(FlowTest, IfComparesWithTheFirstOfTwoEqualNames) {
    auto story = storyWith("{vr 'n'}{vr 'n'}{eq 'n' 5}{if 'n' 5 'hit'}Miss\n{hit}Hit\nZ\n");
    TestPlayer p(story->path());
    p.runUntil(5000);
    EXPECT_EQ(p.dump()["vars"], json::array({var("n", 5), var("n", 0)}));
    EXPECT_EQ(p.pageLines(), (Page{"TestHit", "Z"}));
}

TEST(FlowTest, ArgumentsWrittenTheUnusualWayReadAsTheyAlwaysDid) {
    // eq, if and gt read the usual forms (a quoted name, a plain number, one operator) without
    // building text, and every other form the long way: a word that names no variable leaves
    // the text read before it (the name, or a number's text with its "0"), a failing operand
    // is the one reported, an unclosed quote reads as "0" and ends the line.
    struct Case {
        std::string command;
        int32_t n;
        std::string error;
        std::string page;  // the first line of the page
    };
    const std::string all = "TestHereThereZero3Zero";
    const std::vector<Case> cases = {
        {"{eq '7' 5}{eq '7' zz}", 3, "", all},   // zz leaves "7", the value 7 again
        {"{eq 'n' zz}", 3, "'n' is not a valid integer value.", "Test"},
        {"{eq 'n' q+1}", 3, "'q' is not a valid integer value.", "Test"},
        {"{eq 'n' n+n7}", 3, "'n7' is not a valid integer value.", "Test"},
        {"{eq 'n' -5}", 3, "'' is not a valid integer value.", "Test"},
        {"{eq 'n' n/0}", 3, "Division by zero.", "Test"},
        {"{eq 'n' 2147483648}", 3, "'02147483648' is not a valid integer value.", "Test"},
        {"{eq 'n' '12x'}", 3, "'12x' is not a valid integer value.", "Test"},
        {"{eq 'n' 00000000000000000012}", 12, "", all},
        {"{eq 'n' 7a7}", 77, "", all},
        {"{eq 'n' 7+n}", 7, "", all},  // a digit first: a number, the rest dropped
        {"{eq 'n' 4", 4, "", "TestThereZero3Zero"},  // a number that runs to the end of its line
        {"{eq 'n' 4 5}", 4, "", all},
        {"{eq 'n' n*n}", 9, "", all},
        {"{eq 'n' '7}", 0, "", "TestThereZero3Zero"},
        {"{if 'n' 3 zz}", 3, "", "TestZero3Zero"},  // zz leaves "03", a marker
        {"{if 'n' 3 t}", 3, "", "TestZero3Zero"},
        {"{if '7' zz 't'}", 3, "", "TestThereZero3Zero"},  // zz leaves "7", which is 7
        {"{if 'n' '3' 't'}", 3, "", "TestThereZero3Zero"},
        {"{if 'n' 3 'x}", 3, "", "TestZero"},
        {"{gt 'x}", 3, "", "TestZero"},
        {"{gt t}", 3, "", all},  // leaves "": no marker {}
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto story = storyWith("{vr 'n'}{vr '7'}{eq 'n' 3}{eq '7' 7}\n" + c.command +
                               "Here\n{t}There\n{03}Zero3\n{0}Zero\nZ\n");
        TestPlayer p(story->path());
        p.runUntil(3000);
        const auto d = p.dump();
        EXPECT_EQ(d["vars"], json::array({var("n", c.n), var("7", 7)}));
        EXPECT_EQ(d["errors"], c.error.empty() ? json::array() : json::array({c.error}));
        const Page page = p.pageLines();
        ASSERT_FALSE(page.empty());
        EXPECT_EQ(page[0], c.page);
    }
}

// ---------------------------------------------------------------------------------------
// jm and ld

TEST(FlowTest, JmGoesOnInTheNewFileWithVariablesAndDropsTheRestOfItsLine) {
    StoryDir story(Files{{"script/apex.txt", "{vr 'v'}{eq 'v' 7}Start\n{jm 'b.txt'} tail is dropped\nNever\n"},
                         {"script/b.txt", "{eq 'v' v*6}{vr 'w'}In B\nZ\n"}});
    TestPlayer p(story.path());
    p.runUntil(5000);
    const auto d = p.dump();
    EXPECT_EQ(p.pageLines(), (Page{"TestStartIn B", "Z"}));
    EXPECT_EQ(d["vars"], json::array({var("v", 42), var("w", 0)}));
    EXPECT_EQ(d["script"]["file"], "script/b.txt");
    EXPECT_EQ(d["script"]["lines"], json::array({"{eq 'v' v*6}{vr 'w'}In B", "Z"}));
    EXPECT_EQ(d["jump"]["ReturnFile"], "script/apex.txt");
    // ReadPos on the jm's closing brace; LineIndex names the line after the jump.
    EXPECT_EQ(d["jump"]["ReturnPoint"], json::array({12, 2}));
    EXPECT_TRUE(d["errors"].empty());
}

TEST(FlowTest, ALoopInAnotherScriptAtTheSamePlacesReadsItsOwnCommands) {
    // Both loops stand on the second line of their script with every command at the same
    // column, and both jump to a marker b, which stands elsewhere in b.txt: what a place held
    // in the first script must not be taken for what it holds in the second.
    StoryDir story(Files{{"script/apex.txt",
                          "{vr 'n'}{vr 'm'}\n{a}{eq 'n' n+1}{if 'n' 3 'b'}{gt 'a'}\n{b}{jm 'b.txt'}\nNever\n"},
                         {"script/b.txt", "Two\n{a}{eq 'm' m+2}{if 'm' 8 'b'}{gt 'a'}\nSkipped\n{b}B\nEnd\n"}});
    TestPlayer p(story.path());
    p.runUntil(5000);
    const auto d = p.dump();
    EXPECT_EQ(d["vars"], json::array({var("n", 3), var("m", 8)}));
    EXPECT_EQ(p.pageLines(), (Page{"TestTwoB", "End"}));
    EXPECT_TRUE(d["errors"].empty());
}

TEST(FlowTest, ALoopOnAVeryLongLineRunsAsOnAShortOne) {
    // Places on a line are kept only up to a length; past it the loop is read afresh each
    // time, to the same end.
    for (const size_t tail : {size_t{10}, size_t{70000}}) {
        SCOPED_TRACE(tail);
        StoryDir story(Files{{"script/apex.txt", "{vr 'n'}\n{a}{eq 'n' n+1}{if 'n' 40 'b'}{gt 'a'}" +
                                                     std::string(tail, 'x') + "\n{b}Done\nEnd\n"}});
        TestPlayer p(story.path());
        p.runUntil(5000);
        const auto d = p.dump();
        EXPECT_EQ(d["vars"], json::array({var("n", 40)}));
        EXPECT_EQ(p.pageLines(), (Page{"TestDone", "End"}));
        EXPECT_TRUE(d["errors"].empty());
    }
}

TEST(FlowTest, JmAndLdLoadOnlyExistingFilesInsideTheStory) {
    StoryDir story(Files{{"script/b.txt", "In B\nZ\n"}, {"script/Save slot", "Saved\nZ\n"}});
    OutsideFile outside(story, "Escaped\nZ\n");
    struct Case {
        std::string command;
        std::string file;  // the script afterwards; apex.txt when nothing was loaded
        bool remembersReturn;
        Page page;
    };
    const Page home = {"TestHome", "Z"};
    const std::vector<Case> cases = {
        {"{jm 'b.txt'}", "script/b.txt", true, {"TestIn B", "Z"}},
        {"{jm 'B.TXT'}", "script/B.TXT", true, {"TestIn B", "Z"}},
        {"{jm '../script/b.txt'}", "script/../script/b.txt", true, {"TestIn B", "Z"}},
        {"{jm 'b.txt'} and more", "script/b.txt", true, {"TestIn B", "Z"}},
        {"{jm 'missing.txt'}", "script/apex.txt", false, home},
        {"{jm ''}", "script/apex.txt", false, home},
        {"{jm '../../" + outside.name() + "'}", "script/apex.txt", false, home},
        {"{jm '..\\..\\" + outside.name() + "'}", "script/apex.txt", false, home},
        {"{ld 'slot'}", "script/Save slot", false, {"TestSaved", "Z"}},
        {"{ld 'SLOT'} and more", "script/Save SLOT", false, {"TestSaved", "Z"}},
        {"{ld 'b.txt'}", "script/apex.txt", false, home},
        {"{ld 'nothing'}", "script/apex.txt", false, home},
        {"{ld 'x/../../../" + outside.name() + "'}", "script/apex.txt", false, home},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        story.writeRaw("script/apex.txt", c.command + "\nHome\nZ\n");
        TestPlayer p(story.path());
        p.runUntil(5000);
        const auto d = p.dump();
        EXPECT_EQ(d["script"]["file"], c.file);
        EXPECT_EQ(p.pageLines(), c.page);
        if (c.remembersReturn) {
            EXPECT_EQ(d["jump"]["ReturnFile"], "script/apex.txt");
            // The argument ends on the closing brace: the length of the command itself.
            EXPECT_EQ(d["jump"]["ReturnPoint"], json::array({c.command.find('}') + 1, 1}));
        } else {
            EXPECT_EQ(d["jump"]["ReturnFile"], "");
            EXPECT_EQ(d["jump"]["ReturnPoint"], json::array({0, 0}));
        }
        EXPECT_TRUE(d["errors"].empty());
    }
}

TEST(FlowTest, LoadingAFileWithoutLinesWaitsLikeTheEndOfAScript) {
    StoryDir story(Files{{"script/empty.txt", ""}});
    story.writeRaw("script/Save empty", std::string("\0Never", 6));  // cut at once: no lines
    for (const std::string command : {"{jm 'empty.txt'}", "{ld 'empty'} more"}) {
        SCOPED_TRACE(command);
        story.writeRaw("script/apex.txt", "Start\n" + command + "\nNever\n");
        TestPlayer p(story.path());
        p.runUntil(1000);
        auto d = p.dump();
        EXPECT_TRUE(d["errors"].empty());
        EXPECT_EQ(d["script"]["lines"], json::array());
        EXPECT_EQ(d["script"]["lineIndex"], 0);
        EXPECT_EQ(p.pageLines(), (Page{"TestStart"}));
        EXPECT_FALSE(d["timers"]["String_Timer"]["enabled"]);
        // The boot timer polls for a line: states 1 and 2 take turns, tick by tick.
        const int first = d["metrics"]["BootState"];
        EXPECT_TRUE(d["timers"]["Text_Timer"]["enabled"]);
        p.runUntil(1001);
        d = p.dump();
        const int second = d["metrics"]["BootState"];
        EXPECT_TRUE(d["timers"]["Text_Timer"]["enabled"]);
        EXPECT_EQ(std::min(first, second), 1);
        EXPECT_EQ(std::max(first, second), 2);
        EXPECT_FALSE(d["exited"]);
    }
}

// ---------------------------------------------------------------------------------------
// rt

TEST(FlowTest, ReturnReplaysTheJumpLineOnAClearedPage) {
    // The jump's line is typed again from its start; its if now sees seen = 1 and goes on
    // at the marker back instead of jumping a second time.
    StoryDir story(Files{{"script/apex.txt",
                          "{vr 'seen'}Start\n"
                          "Go {if 'seen' 1 'back'}{eq 'seen' 1}{jm 'b.txt'}\n"
                          "Skipped\n"
                          "{back}Back\n"
                          "Z\n"},
                         {"script/b.txt", "In B\n{rt}\n"}});
    TestPlayer p(story.path());
    p.runUntil(8000);
    const auto d = p.dump();
    // Position 0, before the line's first character, is typed as a NUL cell.
    EXPECT_EQ(d["text"]["runs"], json::parse(R"([
        {"x": 0, "y": 0, "text": "\u0000Go Back", "color": "#00FF00", "background": "#000000"},
        {"x": 0, "y": 14, "text": "Z", "color": "#00FF00", "background": "#000000"}])"));
    EXPECT_EQ(d["vars"], json::array({var("seen", 1)}));
    EXPECT_EQ(d["script"]["file"], "script/apex.txt");
    EXPECT_EQ(d["jump"]["ReturnFile"], "script/apex.txt");
    EXPECT_EQ(d["jump"]["ReturnPoint"], json::array({48, 2}));
    EXPECT_TRUE(d["errors"].empty());
}

TEST(FlowTest, ReturnToAJumpFromTheLastLineClearsThePageAndStops) {
    StoryDir story(Files{{"script/apex.txt", "Start\n{jm 'b.txt'}\n"}, {"script/b.txt", "In B\n{rt}\nNever\n"}});
    TestPlayer p(story.path());
    p.runUntil(8000);
    const auto d = p.dump();
    EXPECT_TRUE(d["text"]["runs"].empty());
    EXPECT_EQ(d["text"]["pen"], json::array({0, 0}));
    EXPECT_EQ(d["script"]["file"], "script/apex.txt");
    EXPECT_EQ(d["script"]["lineIndex"], 2);
    EXPECT_EQ(d["script"]["curLine"], "{jm 'b.txt'}");
    EXPECT_EQ(d["script"]["readPos"], 0);
    for (const char* t : {"String_Timer", "Text_Timer", "Dot_Timer"}) EXPECT_FALSE(d["timers"][t]["enabled"]) << t;
    EXPECT_FALSE(d["flags"]["Returned"]);
    EXPECT_FALSE(d["flags"]["StopRun"]);
    // Nothing is left to type, to wait for or to click: the reader is told where it stopped.
    EXPECT_EQ(d["errors"], json::array({"The story stops in script/apex.txt, line 2: nothing follows there to "
                                        "type, to wait for or to click."}));
}

TEST(FlowTest, ReturnBeforeAnyJumpFailsToOpenAndEmptiesTheStore) {
    auto story = storyWith("Before\n{rt}\nAfter\nZ\n");
    TestPlayer p(story->path());
    p.runUntil(5000);
    const auto d = p.dump();
    EXPECT_EQ(d["errors"], json::array({"Cannot open file \"\". The system cannot find the file specified."}));
    EXPECT_EQ(d["script"]["file"], "");
    EXPECT_EQ(d["script"]["lines"], json::array());
    EXPECT_EQ(p.pageLines(), (Page{"TestBefore"}));  // the load failed before the page was cleared
    for (const char* t : {"String_Timer", "Text_Timer", "Dot_Timer"}) EXPECT_FALSE(d["timers"][t]["enabled"]) << t;
}

// ---------------------------------------------------------------------------------------
// df, dh, dq

TEST(FlowTest, DotRowsGoIntoTheWorkingAndTheStoredLine) {
    struct Case {
        std::string command;
        int32_t width;  // MaxStringLength when the command runs
        int dotCount;
    };
    const std::vector<Case> cases = {
        {"{df}", 120, 118}, {"{dh}", 120, 60}, {"{dq}", 120, 30}, {"{dh}", 121, 60}, {"{dq}", 7, 1},
        {"{df}", 3, 1},     {"{df}", 2, 0},    {"{df}", 1, 0},    {"{dh}", 1, 0},    {"{dq}", 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " at width " + std::to_string(c.width));
        auto story = storyWith(c.command + "\nEnd\n");
        TestPlayer p(story->path());
        p.M().MaxStringLength = c.width;
        p.runUntil(1);  // the boot tick runs the first line
        const auto d = p.dump();
        const std::string filled = c.command + " " + dots(c.dotCount);
        EXPECT_EQ(d["script"]["curLine"], filled);
        EXPECT_EQ(d["script"]["lines"], json::array({filled, "End"}));
        EXPECT_EQ(d["script"]["readPos"], 5);  // just past the command's brace, on the blank
        EXPECT_TRUE(d["errors"].empty());
    }
}

TEST(FlowTest, DotRowsAreTypedLikeText) {
    // The blank at the start of the screen line is not typed; the dot is.
    auto story = storyWith("{dq}\nEnd\n");
    TestPlayer p(story->path());
    p.M().MaxStringLength = 7;
    p.runUntil(5000);
    EXPECT_EQ(p.pageLines(), (Page{"Test.", "End"}));
}

TEST(FlowTest, DotsInsideTheBracesAreNeverTyped) {
    auto story = storyWith("{df extra}Text\nZ\n");
    TestPlayer p(story->path());
    p.runUntil(5000);
    const auto d = p.dump();
    EXPECT_EQ(d["script"]["lines"][0], "{df  " + dots(118) + "extra}Text");
    EXPECT_EQ(p.pageLines(), (Page{"TestText", "Z"}));
}

TEST(FlowTest, DotRowsAccumulateOnEveryVisit) {
    auto story = storyWith(
        "{vr 'n'}\n"
        "{m}{dq x}\n"
        "{eq 'n' n+1}{if 'n' 1 'm'}\n"
        "End\n"
        "Z\n");
    TestPlayer p(story->path());
    p.runUntil(5000);
    const auto d = p.dump();
    EXPECT_EQ(d["script"]["lines"][1], "{m}{dq  " + dots(30) + " " + dots(30) + "x}");
    EXPECT_EQ(d["vars"], json::array({var("n", 2)}));
    EXPECT_EQ(p.pageLines(), (Page{"TestEnd", "Z"}));
}

// ---------------------------------------------------------------------------------------
// ex and sv

TEST(FlowTest, ExEndsTheProgramWithoutTypingMore) {
    auto story = storyWith("Before\n{vr 'a'}{ex}After\nMore\n");
    TestPlayer p(story->path());
    p.runUntil(5000);
    const auto d = p.dump();
    EXPECT_TRUE(d["exited"]);
    EXPECT_TRUE(d["script"]["lines"].is_null());
    EXPECT_EQ(d["script"]["curLine"], "}@ ");
    EXPECT_EQ(d["vars"], json::array());  // the close handler emptied them
    EXPECT_EQ(p.pageLines(), (Page{"TestBefore"}));
    EXPECT_FALSE(d["flags"]["StopRun"]);
    EXPECT_FALSE(d["timers"]["String_Timer"]["enabled"]);
    EXPECT_TRUE(d["errors"].empty());
}

TEST(FlowTest, SvChangesNothingAndWritesNoFile) {
    auto listing = [](const std::string& root) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            names.push_back(std::filesystem::relative(e.path(), root).string());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto with = storyWith("{vr 'a'}{eq 'a' 3}{sv}Text\n{jm 'b.txt'}\n");
    auto without = storyWith("{vr 'a'}{eq 'a' 3}Text\n{jm 'b.txt'}\n");
    with->writeRaw("script/b.txt", "B\n");
    without->writeRaw("script/b.txt", "B\n");
    const auto before = listing(with->path());
    TestPlayer p(with->path()), q(without->path());
    p.runUntil(5000);
    q.runUntil(5000);
    auto a = p.dump(), b = q.dump();
    EXPECT_EQ(a["script"]["lines"], json::array({"B"}));
    a.erase("script");
    b.erase("script");
    EXPECT_EQ(a, b);
    EXPECT_EQ(listing(with->path()), before);
}

// ---------------------------------------------------------------------------------------
// Runs that never end

TEST(FlowTest, EndlessRunIsStoppedWithAReportAndThePlayerStillAnswers) {
    // The loop starts after the first line: a failing boot tick would leave input unbound.
    auto story = storyWith("Start\n{vr 'n'}\n{x}{eq 'n' n+1}{gt 'x'}\nNever\n");
    TestPlayer p(story->path());
    p.runUntil(1000);
    auto d = p.dump();
    // vr, then eq and gt by turns: the millionth command is an eq, the next gt is refused.
    EXPECT_EQ(d["errors"], json::array({"The story runs in a circle in script/apex.txt, line 3: 1000000 commands "
                                        "ran without any text or pause between them."}));
    EXPECT_EQ(d["vars"], json::array({var("n", 500000)}));
    EXPECT_EQ(p.pageLines(), (Page{"TestStart"}));
    for (const char* t : {"String_Timer", "Text_Timer", "Dot_Timer"}) EXPECT_FALSE(d["timers"][t]["enabled"]) << t;
    EXPECT_FALSE(d["exited"]);

    p.keyDown(1100, "A");  // a held key speeds the typing timer up
    p.click(1200, "text");  // nothing runs, so the text window is put away
    p.runUntil(1300);
    d = p.dump();
    EXPECT_EQ(d["timers"]["String_Timer"]["interval"], 5);
    EXPECT_FALSE(d["textWindow"]["visible"]);
    EXPECT_EQ(d["errors"].size(), 1u);
}

TEST(FlowTest, EachRunMayCarryOutAMillionCommands) {
    // The first run carries out exactly 1,000,000 commands and then types A; the count starts
    // again with the next run, which goes round for ever and is stopped on its own line.
    auto story = storyWith(
        "{vr 'n'}{sv}\n"
        "{a}{eq 'n' n+1}{if 'n' 333333 'b'}{gt 'a'}\n"
        "{b}A\n"
        "{c}{eq 'n' n+1}{gt 'c'}\n"
        "Never\n");
    TestPlayer p(story->path());
    p.runUntil(1000);
    const auto d = p.dump();
    EXPECT_EQ(d["errors"], json::array({"The story runs in a circle in script/apex.txt, line 4: 1000000 commands "
                                        "ran without any text or pause between them."}));
    EXPECT_EQ(d["vars"], json::array({var("n", 333333 + 500000)}));
    EXPECT_EQ(p.pageLines(), (Page{"TestA"}));
}

TEST(FlowTest, ACircleThatLengthensItsOwnLineIsStoppedToo) {
    // Each round inserts thirty dots inside the braces it then steps over: the rounds get
    // longer and longer, so the characters read end the run long before a million commands.
    auto story = storyWith("Start\n{vr 'n'}\n{x}{eq 'n' n+1}{dq {gt 'x'}}\nNever\n");
    TestPlayer p(story->path());
    p.runUntil(1000);
    const auto d = p.dump();
    EXPECT_EQ(d["errors"], json::array({"The story runs in a circle in script/apex.txt, line 3: 100000000 characters "
                                        "of commands were read without any text or pause between them."}));
    const int n = d["vars"][0]["value"];
    EXPECT_GT(n, 1000);
    EXPECT_LT(n, 10000);  // far from the half million rounds the command limit allows
    EXPECT_EQ(p.pageLines(), (Page{"TestStart"}));
    EXPECT_TRUE(typingTimersOff(d));
}

TEST(FlowTest, ACircleOfArgumentsReadBothWaysIsStoppedAtTheSameCharacter) {
    // Each round reads arguments the quick way (quoted names, numbers, n+1) and the long way
    // (zz, which names nothing, makes if read all three again) and steps over a long stretch
    // inside braces: the characters of every round add up to the limit, which is reached on
    // this round, inside this command.
    auto story = storyWith("Start\n{vr 'n'}{vr '1'}{eq '1' 1}\n{x}{eq 'n' n+1}{if '1' 1 zz}{if 'n' 0 'y'}{pad " +
                           std::string(200, '-') + "}{gt 'x'}\nNever\n");
    TestPlayer p(story->path());
    p.runUntil(1000);
    const auto d = p.dump();
    EXPECT_EQ(d["errors"], json::array({"The story runs in a circle in script/apex.txt, line 3: 100000000 characters "
                                        "of commands were read without any text or pause between them."}));
    EXPECT_EQ(d["vars"], json::array({var("n", 42035), var("1", 1)}));
    ASSERT_EQ(d["errorsAt"].size(), 1u);
    EXPECT_EQ(d["errorsAt"][0]["col"], 29);
    EXPECT_EQ(d["errorsAt"][0]["command"], "{if 'n' 0 'y'}");
}

// ---------------------------------------------------------------------------------------
// Last lines that leave a run or the peek looking for one more line

TEST(FlowTest, ScriptEndsWithAReportWhereOneMoreLineWouldBeNeeded) {
    struct Case {
        std::string name;
        std::string apex;
        json vars;
        Page page;
    };
    const std::vector<Case> cases = {
        {"final empty line", "{vr 'a'}\n\n", json::array({var("a", 0)}), {"Test"}},
        {"separators and one character", "{vr 'a'}\n{vr 'b'}  x", json::array({var("a", 0), var("b", 0)}), {"Test"}},
        {"unclosed command", "{vr 'a'}\n{vr 'b'", json::array({var("a", 0), var("0", 0)}), {"Test"}},
        {"brace near the end of a text line", "Hi{pz", json::array(), {"TestHi"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto story = storyWith(c.apex);
        TestPlayer p(story->path());
        p.runUntil(5000);
        const auto d = p.dump();
        // A script that stops there with nothing to type, to wait for or to click tells the
        // reader where it stopped; one that ends in text polls for a line, quietly.
        if (d["timers"]["Text_Timer"]["enabled"]) {
            EXPECT_TRUE(d["errors"].empty());
        } else {
            ASSERT_EQ(d["errors"].size(), 1u);
            EXPECT_EQ(d["errors"][0].get<std::string>().rfind("The story stops in script/apex.txt, line ", 0), 0u);
        }
        EXPECT_EQ(d["vars"], c.vars);
        EXPECT_EQ(p.pageLines(), c.page);
        EXPECT_FALSE(d["flags"]["PauseOff"]);
        EXPECT_FALSE(d["timers"]["String_Timer"]["enabled"]);
        EXPECT_FALSE(d["exited"]);
    }
}

}  // namespace orv::test
