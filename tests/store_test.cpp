// The script store: how a script file becomes lines, what a load changes and keeps, going
// to a place, and finding label markers.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <utility>

#include "support/TestPlayer.h"
#include "toolkit/Errors.h"
#include "toolkit/StringList.h"

namespace orv::test {

namespace {

using Lines = std::vector<std::string>;

// Replaces the player's script store by exactly these lines (no file involved).
void setScript(TOrvane_Demo& m, const Lines& lines) {
    m.Script = std::make_unique<TStringList>();
    for (const auto& l : lines) m.Script->Add(l);
}

// The message of the platform error that `f` raises, or "" when it raises none.
template <typename F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const EPlatformError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(StoreTest, FileSplitsAtEveryLineBreakAndEndsAtNul) {
    struct Case {
        std::string bytes;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {"one\rtwo\nthree\r\nfour", {"one", "two", "three", "four"}},
        {"last\n", {"last"}},
        {"last\r\n", {"last"}},
        {"last\r", {"last"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\n\n", {"a", ""}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\n\rb", {"a", "", "b"}},  // LF then CR is two breaks, not one
        {"a\r\rb", {"a", "", "b"}},
        {"\n", {""}},
        {"", {}},
        {"no break at all", {"no break at all"}},
        {std::string("ab\0cd\nef", 8), {"ab"}},
        {std::string("ab\n\0\ncd", 7), {"ab"}},
        {std::string("\0abc", 4), {}},
        // Bytes are kept as they are: Windows-1251 letters, tabs, braces.
        {"\xC0\xE1\t{gt '\xE2'}\r\n", {"\xC0\xE1\t{gt '\xE2'}"}},
    };
    auto story = storyWith("Hello\n");
    for (size_t i = 0; i < cases.size(); ++i) story->writeRaw("script/s" + std::to_string(i) + ".txt", cases[i].bytes);
    TestPlayer p(story->path());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        p.M().ReadTxtFile("script/s" + std::to_string(i) + ".txt");
        ASSERT_TRUE(p.M().Script);
        EXPECT_EQ(p.M().Script->lines(), cases[i].lines);
    }
}

TEST(StoreTest, LoadReplacesTheScriptAndKeepsEverythingElse) {
    StoryDir story(std::map<std::string, std::string>{{"script/apex.txt", "A\nB\nC\n"}, {"script/b.txt", "X\nY\n"}});
    TestPlayer p(story.path());
    auto& m = p.M();
    m.ReadTxtFile("script/apex.txt");
    m.CurLine = "{jm 'b.txt'}";
    m.ReadPos = 12;
    m.LineIndex = 2;
    m.Vars = {{"n", 4}};
    m.ReturnFile = "script/other.txt";
    m.ReturnPoint = {9, 3};
    m.InCommand = true;

    m.ReadTxtFile("script/b.txt");
    EXPECT_EQ(m.Script->lines(), (Lines{"X", "Y"}));
    EXPECT_EQ(m.ScriptFile, "script/b.txt");
    EXPECT_EQ(m.LineIndex, 0);
    // The line being processed stays; the next fetch takes line 0 of the new file.
    EXPECT_EQ(m.CurLine, "{jm 'b.txt'}");
    EXPECT_EQ(m.ReadPos, 12);
    ASSERT_EQ(m.Vars.size(), 1u);
    EXPECT_EQ(m.Vars[0].Name, "n");
    EXPECT_EQ(m.Vars[0].Value, 4);
    EXPECT_EQ(m.ReturnFile, "script/other.txt");
    EXPECT_EQ(m.ReturnPoint.Pos, 9);
    EXPECT_EQ(m.ReturnPoint.Line, 3);
    EXPECT_TRUE(m.InCommand);

    // Names are matched the way a Windows-authored story expects, and kept as written.
    m.ReadTxtFile("script\\B.TXT");
    EXPECT_EQ(m.Script->lines(), (Lines{"X", "Y"}));
    EXPECT_EQ(m.ScriptFile, "script\\B.TXT");
}

TEST(StoreTest, FailedLoadLeavesAnEmptyStoreUnderTheNewName) {
    auto story = storyWith("A\nB\n");
    TestPlayer p(story->path());
    auto& m = p.M();
    m.ReadTxtFile("script/apex.txt");
    m.LineIndex = 2;
    const std::pair<std::string, std::string> cases[] = {
        {"script/missing.txt", "The system cannot find the file specified"},
        {"script", "It is a folder, not a file"},
        {"", "The system cannot find the file specified"},
        {"script/../../apex.txt", "The system cannot find the file specified"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(errorOf([&] { m.ReadTxtFile(path); }), "Cannot open file \"" + path + "\". " + reason);
        ASSERT_TRUE(m.Script);
        EXPECT_EQ(m.Script->Count(), 0);
        EXPECT_EQ(m.ScriptFile, path);
        EXPECT_EQ(m.LineIndex, 2);
    }
}

TEST(StoreTest, FindLexemeTakesTheFirstLineThenTheLeftmost) {
    struct Case {
        std::string name;
        int32_t pos, line;
    };
    const Lines script = {
        "a{x}b",                  // 0
        "{x}",                    // 1
        "z{two}{two}",            // 2
        "{gt '{inner}'} {012}",   // 3
        "{Later}",                // 4
        "{later}{Later}",         // 5
        "plain {with blank} end", // 6
        "{}",                     // 7
        "{\xC0\xE1}",             // 8
    };
    const std::vector<Case> cases = {
        {"x", 2, 0},
        {"two", 2, 2},
        {"inner", 6, 3},  // inside a command's argument counts too
        {"012", 16, 3},
        {"12", -1, -1},
        {"Later", 1, 4},
        {"later", 1, 5},  // case-sensitive
        {"with blank", 7, 6},
        {"", 1, 7},
        {"\xC0\xE1", 1, 8},
        {"\xE0\xC1", -1, -1},
        {"missing", -1, -1},
        {"x}b", -1, -1},
    };
    auto story = storyWith("Hello\n");
    TestPlayer p(story->path());
    auto& m = p.M();
    setScript(m, script);
    // Standing on the last line does not matter: the search starts from line 0.
    m.CurLine = script.back();
    m.ReadPos = 3;
    m.LineIndex = static_cast<int32_t>(script.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptPos found = m.FindLexeme(c.name);
        EXPECT_EQ(found.Pos, c.pos);
        EXPECT_EQ(found.Line, c.line);
        EXPECT_EQ(m.CurLine, script.back());
        EXPECT_EQ(m.ReadPos, 3);
        EXPECT_EQ(m.LineIndex, static_cast<int32_t>(script.size()));
    }
}

TEST(StoreTest, FindLexemeInAScriptWithoutLinesIsAListError) {
    auto story = storyWith("Hello\n");
    TestPlayer p(story->path());
    setScript(p.M(), {});
    EXPECT_EQ(errorOf([&] { p.M().FindLexeme("x"); }), "List index out of bounds (0)");
    // No store at all (before the boot loads one) reads the same way.
    p.M().Script.reset();
    EXPECT_EQ(errorOf([&] { p.M().FindLexeme("x"); }), "List index out of bounds (0)");
}

TEST(StoreTest, AMarkerIsFoundWhereItStandsInTheScriptAsItIsNow) {
    // Searches are remembered while the lines stay as they are: a load of another file, a
    // return to the first, a dot row inserted before the marker and the file rewritten on disk
    // each make the next search find the marker where it stands then.
    StoryDir story({{"script/apex.txt", "Hello\n{dq}{m}\n"}, {"script/b.txt", "x\ny\nz{m}{n}\n"}});
    TestPlayer p(story.path());
    auto& m = p.M();
    auto find = [&](const std::string& name) {
        const ScriptPos at = m.FindLexeme(name);
        return std::make_pair(at.Pos, at.Line);
    };
    using Place = std::pair<int32_t, int32_t>;
    m.ReadTxtFile("script/apex.txt");
    EXPECT_EQ(find("m"), Place(5, 1));
    EXPECT_EQ(find("n"), Place(-1, -1));
    // A search made again costs the run what the first one did.
    const int64_t before = m.RunWorkCharged;
    find("m");
    const int64_t once = m.RunWorkCharged - before;
    find("m");
    EXPECT_EQ(m.RunWorkCharged - before, 2 * once);
    EXPECT_EQ(once, 3 + 6 + 8);  // the marker, then line 0 and line 1 with their ends

    m.ReadTxtFile("script/b.txt");
    EXPECT_EQ(find("m"), Place(2, 2));
    EXPECT_EQ(find("n"), Place(5, 2));
    m.ReadTxtFile("script/apex.txt");
    EXPECT_EQ(find("m"), Place(5, 1));
    EXPECT_EQ(find("n"), Place(-1, -1));

    // dq puts a blank and a row of dots in front of the marker, in the stored line.
    m.CurLine = m.ScriptLine(1);
    m.LineIndex = 2;
    m.ReadPos = 1;
    m.ReadInstruction();
    const std::string edited = m.ScriptLine(1);
    ASSERT_EQ(edited, "{dq} " + std::string(static_cast<size_t>(m.MaxStringLength / 4), '.') + "{m}");
    EXPECT_EQ(find("m"), Place(static_cast<int32_t>(edited.find("{m}")) + 1, 1));

    story.writeRaw("script/apex.txt", "{n}{m}, and more than before\n");
    m.ReadTxtFile("script/apex.txt");
    EXPECT_EQ(find("m"), Place(4, 0));
    EXPECT_EQ(find("n"), Place(1, 0));
}

TEST(StoreTest, MoveCursorToPutsTheReadingPositionOnAStoredLine) {
    auto story = storyWith("Hello\n");
    TestPlayer p(story->path());
    auto& m = p.M();
    setScript(m, {"zero", "one {m}", "two"});
    m.CurLine = "working copy";
    m.ReadPos = 5;
    m.LineIndex = 3;

    m.MoveCursorTo({5, 1});
    EXPECT_EQ(m.CurLine, "one {m}");
    EXPECT_EQ(m.ReadPos, 5);
    EXPECT_EQ(m.LineIndex, 2);

    struct Bad {
        ScriptPos p;
        std::string message;
    };
    for (const Bad& b : std::vector<Bad>{{{-1, -1}, "List index out of bounds (-1)"},
                                        {{1, 3}, "List index out of bounds (3)"},
                                        {{1, 100}, "List index out of bounds (100)"}}) {
        SCOPED_TRACE(b.message);
        EXPECT_EQ(errorOf([&] { m.MoveCursorTo(b.p); }), b.message);
        EXPECT_EQ(m.CurLine, "one {m}");
        EXPECT_EQ(m.ReadPos, 5);
        EXPECT_EQ(m.LineIndex, 2);
    }
}

}  // namespace orv::test
