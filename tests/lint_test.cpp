// orvane lint: faults planted in a story are found at their line and column, a clean story
// gets no report, and the command line's output and exit status are what editors and CI read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "authoring/lint.h"
#include "backend/render/Cp1251.h"
#include "shell/Unit1.h"
#include "support/TestPlayer.h"

namespace orv::test {

namespace {

using Place = std::tuple<std::string, int, int, bool>;  // file, line, column, error

std::set<Place> placesOf(const LintResult& r) {
    std::set<Place> out;
    for (const LintFinding& f : r.findings) out.insert({f.file, f.line, f.col, f.error});
    return out;
}

std::string messagesOf(const LintResult& r) {
    std::string s;
    for (const LintFinding& f : r.findings)
        s += f.file + ":" + std::to_string(f.line) + ":" + std::to_string(f.col) + ": " + f.message + "\n";
    return s;
}

const char* kFaulty =
    "{wt 64 300 672 400}{ta 12 'White' 'Black' 'Courier New' ''}{vr 'n'}Hello\n"  // 1 clean
    "{zz}text\n"                                                                 // 2 no command
    "{ti 'fast'}x\n"                                                             // 3 not a number
    "{gt 'nowhere'}\n"                                                           // 4 no marker
    "{jm 'missing.txt'}\n"                                                       // 5 no file
    "{bk 'pic.png'}\n"                                                           // 6 refused picture
    "{ta 12 'red' 'Black' '' ''}\n"                                              // 7 colour case
    "{lb '1bad' '' 10 10 8 'Hi' 'White' 'Red' ''}\n"                             // 8 bad name
    "{pa 300\n"                                                                  // 9 unclosed
    "{cs 'Yes#yes|No#no'}\n"                                                     // 10 item without marker
    "{eq 'n'}\n"                                                                 // 11 too few
    "{jm 'Other.txt'} tail\n"                                                    // 12 case, dropped text
    "{pi 'Menu1.jpg' 10 20}\n"                                                   // 13 pi separation
    "{loop}{eq 'n' n+1}{gt 'loop'}\n"                                            // 14 endless loop
    "{yes}Yes.{st}\n"                                                            // 15 clean
    "{sp 'Menu1.jpg' 'Label_Next' 0 0}\n"                                        // 16 reserved name
    "{pl 'tune.mp3'}\n"                                                          // 17 refused sound
    "{lb 'ok' '' 5 5 8 'Hi' 'White' 'Red' 'Arial}\n"                             // 18 quote runs on
    "{as 'dog' 1}x\n"                                                            // 19 no such sprite
    "{sp 'Menu1.jpg' 'bird' 1 1}{br}\n"                                          // 20 click leads nowhere
    "The end.\n";

// The same faults' last line, on its own: text after a marker on the last line.
const char* kLastLine = "{ta 12 'White' 'Black' '' ''}Hello{st}\n{end}Goodbye.\n";

}  // namespace

TEST(LintTest, PlantedFaultsAreFoundAtTheirLineAndColumn) {
    StoryDir story({{"script/apex.txt", kFaulty}, {"script/other.txt", "Other text\n"}, {"script/orphan.txt", "x\n"}});
    story.writeRaw("script/utf8.txt", "ok\nПривет\n");
    const LintResult r = lintStory(story.path());
    const std::string a = "script/apex.txt";
    // A finding about a command or its arguments stands at the command's opening brace.
    const std::set<Place> wanted = {
        {a, 2, 1, true},   {a, 3, 1, true},   {a, 4, 1, true},   {a, 5, 1, true},
        {a, 6, 1, true},   {a, 7, 1, true},   {a, 8, 1, true},   {a, 9, 1, true},
        {a, 10, 1, true},  {a, 11, 1, true},  {a, 12, 1, false}, {a, 12, 17, false},
        {a, 13, 1, true},  {a, 14, 19, true}, {a, 16, 1, true},  {a, 17, 1, true},
        {a, 18, 1, true},  {a, 19, 1, true},  {a, 20, 1, false},
        {"script/orphan.txt", 0, 0, false},
        {"script/utf8.txt", 2, 1, true},  {"script/utf8.txt", 0, 0, false},
    };
    const std::set<Place> found = placesOf(r);
    for (const Place& w : wanted)
        EXPECT_TRUE(found.count(w)) << "missing " << std::get<0>(w) << ":" << std::get<1>(w) << ":" << std::get<2>(w)
                                    << "\n" << messagesOf(r);
    for (const Place& f : found)
        EXPECT_TRUE(wanted.count(f)) << "unexpected " << std::get<0>(f) << ":" << std::get<1>(f) << ":"
                                     << std::get<2>(f) << "\n" << messagesOf(r);
    EXPECT_EQ(r.files, 4);
}

TEST(LintTest, TextAfterABraceOnTheLastLineIsNotTyped) {
    StoryDir story(std::map<std::string, std::string>{{"script/apex.txt", kLastLine}});
    const LintResult r = lintStory(story.path());
    EXPECT_EQ(placesOf(r), (std::set<Place>{{"script/apex.txt", 2, 6, false}})) << messagesOf(r);
}

TEST(LintTest, MessagesSayWhatIsWrong) {
    StoryDir story({{"script/apex.txt", kFaulty}, {"script/other.txt", "Other text\n"}});
    const std::string all = messagesOf(lintStory(story.path()));
    for (const char* part : {"'{zz}' is no command", "'fast' is not a number", "no marker {nowhere}",
                             "'missing.txt' does not exist", "pictures are .bmp, .ico, .wmf, .emf, .jpg or .jpeg",
                             "write 'Red'", "'1bad' is not a valid label name", "unclosed brace",
                             "menu item 'No#no' names no marker {no}", "eq reads 2 arguments, 1 given",
                             "only in another letter case", "text after jm on the same line is dropped",
                             "two blanks between the file and X", "endless loop", "taken by the player's own",
                             ".wav sounds only", "unclosed quote", "{as 'dog' ...} names no sprite",
                             "sprite 'bird' leads nowhere"})
        EXPECT_NE(all.find(part), std::string::npos) << part << "\n" << all;
}

// A picture or sound whose name is taken by a folder, a FIFO or a link leading out of the story
// is no file to the player; the report says what stands there instead.
TEST(LintTest, ANameThatIsNoFileSaysWhatStandsThere) {
    StoryDir story(std::map<std::string, std::string>{
        {"script/apex.txt", "{bk 'dir.bmp'}{pl 'dir.wav'}{sp 'pipe.jpg' 'a' 1 1}{pi 'out.jpg' 1 1}{pl 'gone.wav'}x\n"}});
    ASSERT_TRUE(std::filesystem::create_directory(story.path() + "/graph/dir.bmp"));
    ASSERT_TRUE(std::filesystem::create_directory(story.path() + "/sound/dir.wav"));
    ASSERT_EQ(mkfifo((story.path() + "/graph/pipe.jpg").c_str(), 0644), 0);
    std::filesystem::create_symlink("/etc/hostname", story.path() + "/graph/out.jpg");
    const std::string all = messagesOf(lintStory(story.path()));
    for (const char* message : {"no picture graph/dir.bmp: it is a folder, not a file (the background is cleared)",
                                "no sound sound/dir.wav: it is a folder, not a file (nothing plays)",
                                "no picture graph/pipe.jpg: it is not a regular file\n",
                                "no picture graph/out.jpg: it is reached through a link that leads outside the story "
                                "folder\n",
                                "no sound sound/gone.wav (nothing plays)"})
        EXPECT_NE(all.find(message), std::string::npos) << message << "\n" << all;
}

TEST(LintTest, ACleanStoryGetsNoReport) {
    StoryDir story({{"script/apex.txt",
                     "{wt 10 10 600 400}{tb 'Black'}{ta 12 'White' 'Black' 'Courier New' 'b'}{bk 'Menu1.jpg'}\n"
                     "{vr 'count'}{vr 'door'}Привет{pa 500}, мир!#\n"
                     "{again}{eq 'count' count+1}Tick {if 'count' 3 'done'}{gt 'again'}\n"
                     "{done}{lb 'exit' 'b' 10 20 8 'Выход' 'White' 'Red' ''}{la 'exit' 'end.txt'}\n"
                     "{ca 'b' 100 100 10 'Lime' 'White' ''}{cs 'Left#left|Right#right'}\n"
                     "{left}{le 'exit' 'Active color' 'Gray'}Left.{gt 'on'}\n"
                     "{right}{hd 'exit'}Right.{sh 'exit'}\n"
                     "{on}{sp 'Menu1.jpg' 'cat' 10 10}{pi 'Menu1.jpg'  10 20}{br}\n"
                     "{as 'cat' 1}{cl 'cat' 0}{fr 0}{ln 'Main' 'z' 100 50 8 '' 'Black' 'Red' ''}{st}\n"
                     "{jm 'end.txt'}\n"},
                    {"script/end.txt", "The end.{ex}\n"}});
    const LintResult r = lintStory(story.path());
    EXPECT_TRUE(r.findings.empty()) << messagesOf(r);
    EXPECT_EQ(r.files, 2);
    EXPECT_EQ(r.lines, 11);
}

TEST(LintTest, TheBundledDemoIsClean) {
    const LintResult r = lintStory(std::string(ORVANE_TEST_STORIES) + "/../../stories/demo");
    EXPECT_GE(r.files, 1);
    EXPECT_EQ(r.errors(), 0) << messagesOf(r);
}

TEST(LintTest, CommandLineOutputAndExitStatus) {
    using Files = std::map<std::string, std::string>;
    StoryDir clean(Files{{"script/apex.txt", "Hello{st}\n"}});
    StoryDir warned({{"script/apex.txt", "Hello{st}\n"}, {"script/unused.txt", "x\n"}});
    StoryDir broken(Files{{"script/apex.txt", "Hello{ti 'x'}\n"}});
    struct Case {
        const StoryDir* story;
        std::string options;
        int status;
        std::string out;
    };
    const std::vector<Case> cases = {
        {&clean, "", 0, "0 errors, 0 warnings in 1 script file (1 lines)"},
        {&warned, "", 0, "script/unused.txt: warning: no jm, ld or label target"},
        {&warned, "--strict", 1, "0 errors, 1 warning"},
        {&broken, "", 2, "script/apex.txt:1:6: error: 'x' is not a number"},
        {&broken, "--json", 2, "\"severity\": \"error\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options + " " + c.story->path());
        const std::string out = c.story->path() + "/.out";
        const std::string cmd = "'" ORVANE_BINARY "' lint " + c.options + " '" + c.story->path() + "' >'" + out + "'";
        const int rc = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(rc));
        EXPECT_EQ(WEXITSTATUS(rc), c.status);
        std::ifstream in(out);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_NE(ss.str().find(c.out), std::string::npos) << ss.str();
    }
}

// The player's last line: a run there carries out its first brace group only, so later
// commands do not run and text after a command is not typed; an empty line after it is the
// fix. lint warns once for each command and each stretch of text the last line drops.
TEST(LintTest, TheLastLineRunsOneCommandAndLintSaysWhatItDrops) {
    struct Case {
        std::string name;
        std::string apex;
        std::vector<int> abc;     // the variables a, b, c after the run
        std::string typed;        // a text the page shows ("" for none to look for)
        std::string notTyped;     // a text the page must not show
        std::set<int> warnedCols; // lint's warnings on the last line
    };
    const std::string head = "{vr 'a'}{vr 'b'}{vr 'c'}\n";
    const std::vector<Case> cases = {
        {"three commands", head + "{eq 'a' 1}{eq 'b' 2}{eq 'c' 3}", {1, 0, 0}, "", "", {11, 21}},
        {"three commands and an empty line", head + "{eq 'a' 1}{eq 'b' 2}{eq 'c' 3}\n\n", {1, 2, 3}, "", "", {}},
        {"text after a command", head + "Hi {eq 'a' 1}Gone {eq 'b' 2} away", {1, 0, 0}, "Hi", "Gone", {14, 19, 30}},
        {"a marker first", head + "{end}Gone{eq 'a' 1}", {0, 0, 0}, "", "Gone", {6, 10}},
        {"a stop lets the line go on", head + "{eq 'a' 1}x\n{st}Shown{eq 'b' 2}{eq 'c' 3}", {1, 2, 0}, "Shown", "",
         {20}},
        {"a pause lets the next one run", head + "{pa 10}{eq 'a' 1}{eq 'b' 2}", {1, 0, 0}, "", "", {18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryDir story(std::map<std::string, std::string>{});
        story.writeRaw("script/apex.txt", c.apex);
        TestPlayer p(story.path());
        p.key(3000, "Enter");  // answers a Next prompt
        p.runUntil(6000);
        const nlohmann::json d = p.dump();
        ASSERT_EQ(d["vars"].size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(d["vars"][i]["value"], c.abc[i]) << d["vars"][i]["name"];
        std::string page;
        for (const std::string& l : p.pageLines()) page += l + "\n";
        if (!c.typed.empty()) {
            EXPECT_NE(page.find(c.typed), std::string::npos) << page;
        }
        if (!c.notTyped.empty()) {
            EXPECT_EQ(page.find(c.notTyped), std::string::npos) << page;
        }
        for (const auto& e : d["errors"]) EXPECT_EQ(e.get<std::string>().find("index"), std::string::npos) << e;

        const LintResult r = lintStory(story.path());
        std::set<int> cols;
        const int last = static_cast<int>(std::count(c.apex.begin(), c.apex.end(), '\n')) + 1;
        for (const LintFinding& f : r.findings)
            if (f.message.find("last line") != std::string::npos) {
                EXPECT_EQ(f.line, last) << f.message;
                EXPECT_NE(f.message.find("end each script with an empty line"), std::string::npos) << f.message;
                cols.insert(f.col);
            }
        EXPECT_EQ(cols, c.warnedCols) << messagesOf(r);
    }
}

// rt runs the line of the jm again: unguarded, the player makes the line's label a second
// time; the demo's guard (an if before the jm testing what the file jumped to sets) stops
// that, and lint warns only about the unguarded jm.
TEST(LintTest, AJmThatRtReturnsToIsGuardedAsTheDemoDoes) {
    const std::string part = "{eq 'seen' 1}Part.{st}\n{rt}\n";
    struct Case {
        std::string name, apex;
        bool warned, errorInPlayer;
    };
    const std::vector<Case> cases = {
        {"unguarded", "{vr 'seen'}\n{lb 'door' '' 1 1 8 'Door' 'White' 'Red' ''}{jm 'part.txt'}\nAfter.{st}\n\n", true, true},
        {"guarded", "{vr 'seen'}\n{if 'seen' 1 'back'}{lb 'door' '' 1 1 8 'Door' 'White' 'Red' ''}{jm 'part.txt'}\n{back}After.{st}\n\n",
         false, false},
        {"guarded by another value", "{vr 'seen'}\n{if 'seen' 2 'back'}{jm 'part.txt'}\n{back}After.{st}\n\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryDir story(std::map<std::string, std::string>{{"script/apex.txt", c.apex}, {"script/part.txt", part}});
        TestPlayer p(story.path());
        p.key(2000, "Enter");
        p.runUntil(6000);
        bool exists = false;
        for (const std::string& e : p.errors()) exists = exists || e.find("already exists") != std::string::npos;
        EXPECT_EQ(exists, c.errorInPlayer) << p.dump()["errors"];
        const LintResult r = lintStory(story.path());
        bool warned = false;
        for (const LintFinding& f : r.findings)
            if (f.message.find("runs it again from its start") != std::string::npos) {
                warned = true;
                EXPECT_FALSE(f.error);
                EXPECT_EQ(f.line, 2);
            }
        EXPECT_EQ(warned, c.warned) << messagesOf(r);
    }
}

// lint places a finding about a command where the running player's error report places the
// command: its opening brace, counted in the line as the file holds it, tabs, multibyte
// characters and markers before it each one column, a failing later argument no different.
TEST(LintTest, AColumnIsTheOneThePlayersErrorReportGives) {
    struct Case {
        std::string name;
        std::string apex;  // written byte for byte
        int line;
        std::string lintSays;
    };
    const std::string cyr = cp1251OfUtf8("Ёлка и ель");
    std::string longText;
    for (int i = 0; i < 60; ++i) longText += "word ";
    const std::vector<Case> cases = {
        {"tabs before", "\t\tab\t{ti 'x'}c\nd\n", 1, "'x' is not a number"},
        {"Windows-1251 letters before", cyr + "\t{ti 'x'}c\nd\n", 1, "'x' is not a number"},
        {"UTF-8 letters before", "Привет {ti 'x'}c\nd\n", 1, "'x' is not a number"},
        {"markers before", "a\n{start}{m1}{zz}ab{ti 5}{pa 'abc'}d\ne\n", 2, "'abc' is not a number"},
        {"a later argument", "a\n \t{wt 10 'ten' 100 100}b\nc\n", 2, "'ten' is not a number"},
        {"a later argument of a picture", "a\n{pi 'Menu1.jpg'  10 'y'}b\nc\n", 2, "'y' is not a number"},
        {"after full pages on the line",
         "{wt 0 0 160 40}{ta 12 'White' 'Black' 'Courier New' ''}\n" + longText + " {ti 'x'}c\nd\n", 2,
         "'x' is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryDir story(std::map<std::string, std::string>{});
        story.writeRaw("script/apex.txt", c.apex);
        TestPlayer p(story.path());
        for (int t = 1000; t <= 60000; t += 1000) p.key(t, "Enter");  // turn full pages
        p.runUntil(60000);
        const nlohmann::json at = p.dump()["errorsAt"];
        ASSERT_EQ(at.size(), 1u) << p.dump()["errors"];
        ASSERT_EQ(at[0]["line"], c.line);
        const LintResult r = lintStory(story.path());
        bool found = false;
        for (const LintFinding& f : r.findings)
            if (f.error && f.message.find(c.lintSays) != std::string::npos) {
                found = true;
                EXPECT_EQ(f.line, c.line) << messagesOf(r);
                EXPECT_EQ(f.col, at[0]["col"].get<int>()) << messagesOf(r) << at;
            }
        EXPECT_TRUE(found) << messagesOf(r);
    }
}

// The menu split lint checks targets with is the player's own: a doubled quote at the end of
// an unclosed quoted item is the item ", and on random texts lint sees every item the player
// makes, in order.
TEST(LintTest, MenuItemsAreThePlayersOwn) {
    std::mt19937 random(20260126);
    const std::string alphabet = "\"\"\"||| \t#ab";
    std::vector<std::string> texts = {"\"\"\"", "a#b#c", "\"a b\"|", "|\"\"\"\"x"};
    for (int i = 0; i < 300; ++i) {
        std::string t;
        const int n = static_cast<int>(random() % 12);
        for (int k = 0; k < n; ++k) t += alphabet[random() % alphabet.size()];
        texts.push_back(t);
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE("menu text [" + text + "]");
        StoryDir story(std::map<std::string, std::string>{});
        story.writeRaw("script/apex.txt", "{ca 'b' 10 10 12 'White' 'Lime' ''}{cs '" + text + "'}\nx\n");
        TestPlayer p(story.path());
        p.runUntil(1000);
        // Where the player's items lead: a click goes to the marker after a further #.
        const nlohmann::json d = p.dump();
        std::vector<std::string> played;
        for (const auto& t : d["menu"]["targets"]) {
            const std::string s = t.get<std::string>();
            played.push_back(s.find('#') == std::string::npos ? s : s.substr(s.find('#') + 1));
        }
        if (d["menu"]["items"].empty()) played.clear();
        // lint reports each item's marker as missing (the story has none), in item order.
        std::vector<std::string> linted;
        const std::string head = "names no marker {", tail = "} in this file";
        for (const LintFinding& f : lintStory(story.path()).findings) {
            const size_t at = f.message.find(head);
            if (f.message.rfind("the menu item", 0) != 0 || at == std::string::npos) continue;
            const size_t from = at + head.size();
            linted.push_back(f.message.substr(from, f.message.rfind(tail) - from));
        }
        EXPECT_EQ(linted, played);
    }
    const auto items = TOrvane_Demo::SplitMenuText("\"\"\"");
    EXPECT_EQ(items, std::vector<std::string>{"\""});
}

}  // namespace orv::test
