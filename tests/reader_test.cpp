// The reader's comforts: settings, skip and auto-advance, the backlog, the reader's menu,
// hiding the text window, screenshots, save and load, and the replay's actions for them.
// Every test points the XDG folders at a temporary home of its own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "reader/Reader.h"
#include "reader/SaveState.h"
#include "reader/Settings.h"
#include "reader/Stories.h"
#include "support/ScratchHome.h"
#include "support/TestPlayer.h"
#include "support/ZipMaker.h"

namespace fs = std::filesystem;

namespace orv::test {

namespace {

using json = nlohmann::json;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// n script lines of `text`.
std::string lines(int n, const std::string& text) {
    std::string s;
    for (int i = 0; i < n; ++i) s += text + "\n";
    return s;
}

// The dump without what belongs to the clock rather than to the story.
json storyState(json d) {
    d.erase("time");
    return d;
}

class ReaderTest : public ScratchHomeTest {
protected:
    std::vector<std::string> filesIn(const std::string& dir) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir, ec))
            if (e.is_regular_file()) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct RunResult {
    int status;
    std::string out, err;
};

// Runs the orvane binary with `args` in folder `dir`, with this test's XDG folders.
// `prefix` goes before the program (env settings).
RunResult runOrvane(const std::string& dir, const std::string& args, const std::string& prefix = "") {
    const std::string out = dir + "/.out", err = dir + "/.err";
    const std::string cmd =
        "cd '" + dir + "' && " + prefix + " '" ORVANE_BINARY "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), slurp(err)};
}

// A player with the reader's comforts on it.
struct ReaderPlayer {
    explicit ReaderPlayer(const std::string& dir, Settings s = {}) : p(dir), reader(*p.program, s, dir) {}
    TestPlayer p;
    Reader reader;
};

}  // namespace

// ---------------------------------------------------------------- the replay's actions

TEST_F(ReaderTest, ReplayAcceptsTheReadersKeysWheelAndMiddleButton) {
    std::string error;
    auto parsed = parseEvents(
        "10 key F5\n20 key F9\n30 key F12\n40 key PageUp\n50 wheel up\n60 wheel down\n"
        "70 keydown Control\n80 keyup Control\n90 key Escape\n100 key H\n110 key A\n120 click middle\n",
        error);
    ASSERT_TRUE(parsed) << error;
    std::vector<std::pair<InputEvent::Type, Key>> got;
    for (const auto& e : *parsed) got.emplace_back(e.event.type, e.event.key);
    using T = InputEvent::Type;
    const std::vector<std::pair<T, Key>> want = {
        {T::KeyDown, Key::F5},       {T::KeyUp, Key::F5},     {T::KeyDown, Key::F9},      {T::KeyUp, Key::F9},
        {T::KeyDown, Key::F12},      {T::KeyUp, Key::F12},    {T::KeyDown, Key::PageUp},  {T::KeyUp, Key::PageUp},
        {T::Wheel, Key::None},       {T::Wheel, Key::None},   {T::KeyDown, Key::Control}, {T::KeyUp, Key::Control},
        {T::KeyDown, Key::Escape},   {T::KeyPress, Key::Escape}, {T::KeyUp, Key::Escape}, {T::KeyDown, Key::Char},
        {T::KeyPress, Key::Char},    {T::KeyUp, Key::Char},   {T::KeyDown, Key::Char},    {T::KeyPress, Key::Char},
        {T::KeyUp, Key::Char},       {T::MiddleClick, Key::None}};
    EXPECT_EQ(got, want);
    EXPECT_EQ((*parsed)[8].event.wheel, -1);
    EXPECT_EQ((*parsed)[9].event.wheel, 1);
    for (const char* bad : {"10 wheel sideways\n", "10 wheel\n", "10 key F13\n"})
        EXPECT_FALSE(parseEvents(bad, error)) << bad;
}

TEST_F(ReaderTest, TheDumpShowsTheBacklogAndTheModes) {
    auto story = storyWith(lines(60, "ab") + "end\n");
    ReaderPlayer r(story->path());
    json d = r.p.dump();
    EXPECT_EQ(d["backlog"], 0);
    EXPECT_EQ(d["modes"], (json{{"skip", false}, {"auto", false}}));
    r.p.keyDown(100, "Control");
    r.p.runUntil(100);
    EXPECT_EQ(r.p.dump()["modes"], (json{{"skip", true}, {"auto", false}}));
    r.p.keyUp(110, "Control");
    r.p.key(120, "A");
    r.p.runUntil(130);
    d = r.p.dump();
    EXPECT_EQ(d["modes"], (json{{"skip", false}, {"auto", true}}));
    EXPECT_GE(d["backlog"], 1);  // the skip turned the full page
}

// ---------------------------------------------------------------- settings

TEST_F(ReaderTest, SettingsFileIsReadAndAnyBytesGiveDefaultsAndAMessage) {
    std::vector<std::string> problems;
    Settings s = parseSettings(
        "# mine\ntext-speed = 2\nvolume=40\nfull-screen = no\nscaling = sharp\nauto-delay = 3000\n", problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(s.textSpeed, 2.0);
    EXPECT_EQ(s.volume, 40);
    EXPECT_FALSE(s.fullScreen);
    EXPECT_TRUE(s.sharpScaling);
    EXPECT_EQ(s.autoDelay, 3000);
    // What it writes it reads back the same.
    problems.clear();
    const Settings again = parseSettings(settingsText(s), problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(settingsText(again), settingsText(s));

    const Settings defaults;
    struct Case {
        std::string text, problem;
    };
    const std::vector<Case> cases = {
        {"volume = 101\n", "line 1: '101' is not a value for volume"},
        {"text-speed = nan\n", "not a value for text-speed"},
        {"text-speed = 1e400\n", "not a value for text-speed"},
        {"auto-delay = -5\n", "not a value for auto-delay"},
        {"scaling = blurry\n", "not a value for scaling"},
        {"colour = red\n", "unknown setting 'colour'"},
        {std::string("\x00\xff\xfe garbage\n", 13), "is not 'name = value'"},
        {std::string(200000, '\xc3'), "is not 'name = value'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        problems.clear();
        const Settings got = parseSettings(c.text, problems);
        EXPECT_EQ(settingsText(got), settingsText(defaults));
        ASSERT_FALSE(problems.empty());
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
    }
    problems.clear();
    parseSettings(lines(50, "junk"), problems);
    EXPECT_EQ(problems.size(), 6u);  // five, and how many more
    EXPECT_NE(problems.back().find("45 more"), std::string::npos);
}

TEST_F(ReaderTest, SettingsLiveInTheConfigFolderAndAreWrittenWhole) {
    EXPECT_EQ(settingsPath(), home_ + "/config/orvane/settings.ini");
    EXPECT_EQ(dataDir(), home_ + "/data/orvane");
    EXPECT_EQ(picturesDir(), home_ + "/pictures");
    Settings s;
    s.volume = 30;
    ASSERT_TRUE(saveSettings(s));
    EXPECT_EQ(loadSettings().volume, 30);
    EXPECT_EQ(filesIn(home_ + "/config"), std::vector<std::string>{settingsPath()});  // no temporary left
    // An unreadable settings file (here a folder) gives the defaults.
    fs::remove(settingsPath());
    fs::create_directories(settingsPath());
    EXPECT_EQ(loadSettings().volume, 100);
    // A relative XDG value is not used.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(configDir().find("relative"), std::string::npos);
}

TEST_F(ReaderTest, TextSpeedScalesTheTypingButNotTheStorysDelay) {
    auto story = storyWith("abcdefghijklmnopqrstuvwxyz\n");
    Settings fast;
    fast.textSpeed = 2.0;
    ReaderPlayer normal(story->path()), quick(story->path(), fast);
    normal.p.runUntil(501);
    quick.p.runUntil(501);
    // At 50 ms a character: 10 by 501 ms; twice as fast: 20.
    EXPECT_EQ(normal.p.pageLines().back(), "Testabcdefghij");  // typed over the font probe's word
    EXPECT_EQ(quick.p.pageLines().back(), "Testabcdefghijklmnopqrst");
    const json d = quick.p.dump();
    EXPECT_EQ(d["metrics"]["TypeDelay"], 50);
    EXPECT_EQ(d["timers"]["String_Timer"]["interval"], 50);
}

TEST_F(ReaderTest, VolumeAndScalingReachTheBackEnd) {
    auto story = storyWith("x\n");
    Settings s;
    s.volume = 35;
    s.sharpScaling = true;
    ReaderPlayer r(story->path(), s);
    EXPECT_EQ(r.p.backend.volume(), 35);
    EXPECT_TRUE(r.p.backend.sharpScaling());
}

// ---------------------------------------------------------------- skip and auto-advance

TEST_F(ReaderTest, HoldingCtrlSkipsPagesAndStopsAtAnError) {
    // Two full pages, an error, then more.
    auto story = storyWith(lines(120, "ab") + "{ti 'zz'}x\n" + lines(60, "cd"));
    ReaderPlayer plain(story->path()), skipping(story->path());
    skipping.p.keyDown(100, "Control");
    plain.p.runUntil(300);
    skipping.p.runUntil(300);
    const json slow = plain.p.dump(), fast = skipping.p.dump();
    EXPECT_LT(slow["script"]["lineIndex"], 5);
    EXPECT_EQ(slow["backlog"], 0);
    // The skip typed and turned both pages, then the error report stopped it.
    EXPECT_EQ(fast["errors"], json::array({"'zz' is not a valid integer value."}));
    EXPECT_EQ(fast["script"]["lineIndex"], 121);
    EXPECT_EQ(fast["backlog"], 2);
    EXPECT_FALSE(fast["modes"]["skip"]);
}

TEST_F(ReaderTest, LettingCtrlGoReturnsToTheStorysPace) {
    auto story = storyWith(lines(30, "abcdefghij"));
    ReaderPlayer r(story->path());
    r.p.keyDown(100, "Control");
    r.p.keyUp(130, "Control");
    r.p.runUntil(130);
    const int at = r.p.dump()["script"]["lineIndex"];
    EXPECT_EQ(at, 30);  // everything typed within a few milliseconds
    EXPECT_EQ(r.p.dump()["timers"]["String_Timer"]["interval"], 50);
    EXPECT_FALSE(r.p.dump()["modes"]["skip"]);
}

TEST_F(ReaderTest, AutoAdvanceTurnsAFullPageAfterADelayThatGrowsWithIt) {
    auto story = storyWith(lines(60, "ab") + "end\n");
    Settings s;
    s.autoDelay = 1000;
    ReaderPlayer still(story->path(), s), moving(story->path(), s);
    moving.p.key(10, "A");
    // The page fills at about 8 s; with auto-advance it turns a second or two later.
    still.p.runUntil(15000);
    moving.p.runUntil(15000);
    EXPECT_TRUE(still.p.dump()["next"]["visible"]);
    EXPECT_EQ(still.p.dump()["backlog"], 0);
    const json d = moving.p.dump();
    EXPECT_EQ(d["backlog"], 1);
    EXPECT_EQ(moving.p.pageLines().back(), "end");
    // A second A turns it off again.
    moving.p.key(15001, "A");
    moving.p.runUntil(15001);
    EXPECT_FALSE(moving.p.dump()["modes"]["auto"]);
}

// ---------------------------------------------------------------- backlog

TEST_F(ReaderTest, BacklogOpensOnWheelAndPageUpAndTheStoryWaits) {
    // A full page of "ab" lines (it fills at about 8 s), then more.
    auto story = storyWith("#First page\n" + lines(60, "ab") + lines(40, "more text"));
    ReaderPlayer r(story->path());
    r.p.key(9000, "Space");  // the first page is cleared
    r.p.runUntil(9100);
    ASSERT_EQ(r.p.dump()["backlog"], 1);
    EXPECT_NE(r.p.M().Backlog.front().find("First page\nab\nab"), std::string::npos);
    r.p.events("9200 wheel up\n");
    r.p.runUntil(9200);
    EXPECT_EQ(r.reader.overlay(), Reader::Overlay::Backlog);
    const json open = storyState(r.p.dump());
    r.p.runUntil(12000);
    EXPECT_EQ(storyState(r.p.dump()), open);  // nothing moved while it was open
    r.p.events("12000 wheel down\n");  // already at the end: closes
    r.p.runUntil(12500);
    EXPECT_EQ(r.reader.overlay(), Reader::Overlay::None);
    EXPECT_NE(storyState(r.p.dump()), open);
    // Page Up opens it; Escape and a click close it, and the click goes no further.
    for (const char* closer : {"key Escape", "click 500 300"}) {
        SCOPED_TRACE(closer);
        r.p.events("12600 key PageUp\n");
        r.p.runUntil(12600);
        EXPECT_EQ(r.reader.overlay(), Reader::Overlay::Backlog);
        const bool held = r.p.dump()["flags"]["Held"];
        r.p.events(std::string("12700 ") + closer + "\n");
        r.p.runUntil(12700);
        EXPECT_EQ(r.reader.overlay(), Reader::Overlay::None);
        EXPECT_EQ(r.p.dump()["flags"]["Held"], held);
    }
}

TEST_F(ReaderTest, BacklogKeepsTheLastPagesOnly) {
    auto story = storyWith("x\n");
    TestPlayer p(story->path());
    p.runUntil(200);
    for (int i = 0; i < 250; ++i) {
        p.M().Canvas().TextOut(0, 0, "page " + std::to_string(i));
        p.M().ClearScreen();
    }
    ASSERT_EQ(p.M().Backlog.size(), TOrvane_Demo::kBacklogPages);
    EXPECT_EQ(p.M().Backlog.front(), "page 50");
    EXPECT_EQ(p.M().Backlog.back(), "page 249");
    // An empty page is not kept.
    p.M().ClearScreen();
    EXPECT_EQ(p.M().Backlog.back(), "page 249");
}

// The backlog is drawn on a panel of its own, so nothing of the live page shows through it,
// and it leaves out the font probe's word that the first page is typed behind.
TEST_F(ReaderTest, TheBacklogIsAnOpaquePanelWithoutTheProbesWord) {
    auto story = storyWith("First words\n" + lines(60, "ab") + lines(40, "more text"));
    ReaderPlayer r(story->path());
    r.p.runUntil(1000);
    ASSERT_EQ(r.p.pageLines().front(), "TestFirst words");  // the page itself is as it always was
    r.p.key(9000, "Space");
    r.p.runUntil(9100);
    ASSERT_EQ(r.p.M().Backlog.size(), 1u);
    EXPECT_EQ(r.p.M().Backlog.front().substr(0, 15), "First words\nab\n");
    // A save of the first page, not yet cleared, loaded into a player that is past it: the
    // probe's word is still left out.
    ReaderPlayer fresh(story->path());
    fresh.p.runUntil(8999);
    ASSERT_TRUE(fresh.p.dump()["next"]["visible"]);
    ASSERT_TRUE(r.p.M().ProbeCells.empty());
    const std::string hash = storyIdentity(story->path());
    std::string why;
    ASSERT_TRUE(restoreSave(*r.p.program, encodeSave(*fresh.p.program, hash), hash, why)) << why;
    EXPECT_EQ(r.p.M().ProbeCells.size(), 4u);
    r.p.key(9200, "Space");
    r.p.runUntil(9300);
    ASSERT_EQ(r.p.M().Backlog.size(), 1u);
    EXPECT_EQ(r.p.M().Backlog.back().substr(0, 11), "First words");
    // Opened, the panel covers the text window: where no line of it is drawn, its own colour.
    r.p.key(9400, "PageUp");
    r.p.runUntil(9400);
    ASSERT_EQ(r.reader.overlay(), Reader::Overlay::Backlog);
    const json d = r.p.dump();
    const int x = static_cast<int>(d["textWindow"]["left"]) + static_cast<int>(d["textWindow"]["width"]) - 20;
    const int y = static_cast<int>(d["textWindow"]["top"]) + 20;
    Raster shown(1024, 768);
    r.p.program->app.composeShown(shown);
    EXPECT_EQ(shown.row(y)[x], 0xFF15181Eu);
}

// The page's empty lines stay in the backlog: from empty script lines and from breaks (#) in
// a row, whatever the size of the text.
TEST_F(ReaderTest, TheBacklogKeepsThePagesEmptyLines) {
    struct Case {
        const char* name;
        std::string script, kept;
    };
    const std::vector<Case> cases = {
        {"no empty line", "One\nTwo\n", "One\nTwo\nab"},
        {"an empty script line", "One\n\nTwo\n", "One\n\nTwo\nab"},
        {"two empty script lines", "One\n\n\nTwo\n", "One\n\n\nTwo\nab"},
        {"two breaks in a row", "One##Two\n", "One\n\nTwo\nab"},
        {"a larger text", "{ta 24 'White' 'Black' '' ''}One\n\nTwo\n", "One\n\nTwo\nab"},
        {"a smaller text", "{ta 8 'White' 'Black' '' ''}One\n\nTwo\n", "One\n\nTwo\nab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto story = storyWith(c.script + lines(80, "ab") + lines(40, "more text"));
        ReaderPlayer r(story->path());
        r.p.runUntil(30000);
        ASSERT_TRUE(r.p.dump()["next"]["visible"]);  // the first page is full
        r.p.key(30000, "Space");
        r.p.runUntil(30100);
        ASSERT_EQ(r.p.M().Backlog.size(), 1u);
        EXPECT_EQ(r.p.M().Backlog.front().substr(0, c.kept.size()), c.kept);
    }
}

// The backlog's lines are cut to the overlay's width in one pass: the same pieces as
// measuring every prefix, and each character measured once, however long the line.
TEST_F(ReaderTest, BacklogWrapsLinesInOnePass) {
    const auto advance = [](unsigned char c) { return c == 'W' ? 15 : c == ' ' ? 4 : 7; };
    // What the pieces must be: the longest prefix that fits, at least one character.
    auto byPrefixes = [&](const std::string& text, int width) {
        std::vector<std::string> out;
        auto measure = [&](const std::string& s) {
            int w = 0;
            for (unsigned char c : s) w += advance(c);
            return w;
        };
        std::istringstream in(text + "\n");
        std::string line;
        size_t lines = std::count(text.begin(), text.end(), '\n') + 1;
        while (lines-- && std::getline(in, line)) {
            while (measure(line) > width && line.size() > 1) {
                size_t n = line.size();
                while (n > 1 && measure(line.substr(0, n)) > width) --n;
                out.push_back(line.substr(0, n));
                line.erase(0, n);
            }
            out.push_back(line);
        }
        return out;
    };
    const std::string words = "The keeper walks round the garden at night, and the WWW of the sea answers him. ";
    std::string prose;
    for (int i = 0; i < 12; ++i) prose += words;
    const std::vector<std::pair<std::string, int>> cases = {
        {"", 100},          {"short", 100},          {"a\n\nb\n", 100},        {prose, 928},
        {prose, 100},       {"WWWW", 10},            {"W\nWW\n\nxyz", 14}, {prose + "\n" + prose, 333},
        {std::string(50, 'x'), 7}, {"exactly", 49},
    };
    for (const auto& [text, width] : cases) {
        SCOPED_TRACE(text.substr(0, 20) + " at " + std::to_string(width));
        EXPECT_EQ(wrapLines(text, width, advance), byPrefixes(text, width));
    }
    // A line of a million characters: a million measurements, 116 characters a piece.
    const std::string huge(1000000, 'x');
    size_t measured = 0;
    const auto pieces = wrapLines(huge, 928, [&](unsigned char) {
        ++measured;
        return 8;
    });
    EXPECT_EQ(measured, huge.size());
    ASSERT_EQ(pieces.size(), (huge.size() + 115) / 116);
    EXPECT_EQ(pieces.front().size(), 116u);
    EXPECT_EQ(pieces.back().size(), huge.size() % 116);
}

// ---------------------------------------------------------------- the reader's menu

TEST_F(ReaderTest, EscapeOpensTheMenuWhichPausesAndAnswersKeysAndMouse) {
    auto story = storyWith(lines(20, "some words here"));
    ReaderPlayer r(story->path());
    r.p.key(500, "Escape");
    r.p.runUntil(500);
    ASSERT_EQ(r.reader.overlay(), Reader::Overlay::Menu);
    const json paused = storyState(r.p.dump());
    EXPECT_EQ(paused["timers"]["String_Timer"]["interval"], 50);  // the key's own up came too
    r.p.runUntil(3000);
    EXPECT_EQ(storyState(r.p.dump()), paused);
    // The first item, Resume, by a click at its middle.
    r.p.click(3000, 512, 259);
    r.p.runUntil(3000);
    EXPECT_EQ(r.reader.overlay(), Reader::Overlay::None);
    r.p.runUntil(3500);
    EXPECT_NE(storyState(r.p.dump()), paused);
    // Save from the menu: down to the second item, Enter.
    r.p.events("4000 key Escape\n4001 key Down\n4002 key Enter\n");
    r.p.runUntil(4002);
    EXPECT_EQ(r.reader.overlay(), Reader::Overlay::None);
    EXPECT_EQ(filesIn(home_ + "/data").size(), 1u);
    // Settings: the text speed steps up and is written to the settings file.
    r.p.events("5000 key Escape\n5001 key Down\n5001 key Down\n5001 key Down\n5001 key Down\n5002 key Enter\n"
               "5003 key Enter\n");
    r.p.runUntil(5003);
    EXPECT_EQ(r.reader.overlay(), Reader::Overlay::Settings);
    EXPECT_EQ(r.reader.settings().textSpeed, 1.5);
    EXPECT_NE(slurp(settingsPath()).find("text-speed = 1.5"), std::string::npos);
    // Escape goes back to the menu, Up from the top reaches Quit, which ends the program.
    r.p.events("5100 key Escape\n5101 key Up\n5101 key Up\n5101 key Up\n5101 key Up\n5101 key Up\n"
               "5102 key Enter\n");
    r.p.runUntil(5102);
    EXPECT_EQ(r.reader.overlay(), Reader::Overlay::None);
    EXPECT_TRUE(r.p.dump()["exited"]);
}

// ---------------------------------------------------------------- the story browser

namespace {

// `count` lines "T action", one millisecond apart from `t` on.
std::string keys(int64_t t, const std::vector<std::string>& actions) {
    std::string out;
    for (const std::string& a : actions) out += std::to_string(t++) + " " + a + "\n";
    return out;
}

void writeStoryFolder(const std::string& dir) {
    fs::create_directories(dir + "/script");
    std::ofstream(dir + "/script/apex.txt") << "Hi{st}\n";
}

std::vector<std::pair<Reader::BrowserRow::Kind, std::string>> rowsOf(const Reader& r) {
    std::vector<std::pair<Reader::BrowserRow::Kind, std::string>> out;
    for (const auto& row : r.browserRows()) out.emplace_back(row.kind, row.path);
    return out;
}

}  // namespace

TEST_F(ReaderTest, TheStoryBrowserOffersRecentStoriesThenThePlaceAndPlaysTheChosenOne) {
    const std::string shelf = home_ + "/shelf";
    writeStoryFolder(shelf + "/Alpha");
    writeStoryFolder(shelf + "/notes/Inner");
    writeStoryFolder(shelf + "/.hidden");
    fs::create_directories(shelf + "/zeta");
    writeZip(shelf + "/Beta.zip", {{"Beta/script/apex.txt", "Hi\n"}});
    std::ofstream(shelf + "/broken.zip") << "not an archive";
    std::ofstream(shelf + "/readme.txt") << "not a story";
    writeStoryFolder(home_ + "/old");
    ASSERT_TRUE(noteRecentStory(home_ + "/old"));
    ASSERT_TRUE(noteRecentStory(shelf + "/Alpha"));  // the last place looked in: the shelf
    const std::string place = fs::canonical(shelf).string(), old = fs::canonical(home_ + "/old").string();

    auto story = storyWith("Hello{st}\nBye\n");
    ReaderPlayer r(story->path());
    r.p.runUntil(900);
    const json before = storyState(r.p.dump());
    // Up from the menu's first item: Quit, then "Open a story...".
    r.p.events(keys(1000, {"key Escape", "key Up", "key Up", "key Enter"}));
    r.p.runUntil(1010);
    ASSERT_EQ(r.reader.overlay(), Reader::Overlay::Browser);
    EXPECT_EQ(r.reader.browserPlace(), place);
    using K = Reader::BrowserRow::Kind;
    // Recent stories newest first; then up a folder; then folders (story or not) before
    // archives, by name; hidden folders, foreign files and archives with no story left out.
    const std::vector<std::pair<K, std::string>> shelfRows = {
        {K::Recent, place + "/Alpha"}, {K::Recent, old},           {K::Up, fs::canonical(home_).string()},
        {K::Story, place + "/Alpha"},  {K::Folder, place + "/notes"}, {K::Folder, place + "/zeta"},
        {K::Story, place + "/Beta.zip"}};
    EXPECT_EQ(rowsOf(r.reader), shelfRows);
    EXPECT_EQ(r.reader.selectedRow(), 3);  // the place's first thing

    // Into a folder with the keys, out with Backspace; into it with a click on its row.
    r.p.events(keys(1100, {"key Down", "key Enter"}));
    r.p.runUntil(1110);
    EXPECT_EQ(r.reader.browserPlace(), place + "/notes");
    EXPECT_EQ(rowsOf(r.reader).back(), std::make_pair(K::Story, place + "/notes/Inner"));
    r.p.events(keys(1200, {"key Backspace"}));
    r.p.runUntil(1210);
    EXPECT_EQ(r.reader.browserPlace(), place);
    r.p.events("1300 click 200 190\n");  // the fifth row: notes/
    r.p.runUntil(1310);
    EXPECT_EQ(r.reader.browserPlace(), place + "/notes");
    // Escape goes back to the menu, on the item that opened the browser.
    r.p.events(keys(1400, {"key Escape", "key Enter", "key Left"}));
    r.p.runUntil(1410);
    EXPECT_EQ(r.reader.overlay(), Reader::Overlay::Browser);
    EXPECT_EQ(r.reader.browserPlace(), fs::canonical(home_).string());
    EXPECT_TRUE(r.reader.chosenStory().empty());

    // A story chosen: this one closes, and none of the keys reached it.
    r.p.events(keys(1500, {"key Up", "key Up", "key Up", "key Enter"}));  // the first recent story
    r.p.runUntil(1510);
    EXPECT_EQ(r.reader.chosenStory(), place + "/Alpha");
    const json after = r.p.dump();
    EXPECT_TRUE(after["exited"]);
    for (const char* key : {"next", "text", "vars", "jump"}) EXPECT_EQ(after[key], before[key]) << key;
}

TEST_F(ReaderTest, AStoryChosenAfterAnUnsavedPageAsksFirst) {
    const std::string shelf = home_ + "/shelf";
    writeStoryFolder(shelf + "/Alpha");
    ASSERT_TRUE(noteRecentStory(shelf + "/Alpha"));
    // Two pages: the first fills at about 8 s.
    auto story = storyWith(lines(60, "ab") + lines(60, "cd"));
    ReaderPlayer r(story->path());
    r.p.key(9000, "Enter");  // a page read, not saved
    r.p.events(keys(9500, {"key Escape", "key Up", "key Up", "key Enter", "key Up", "key Up", "key Enter"}));
    r.p.runUntil(9510);
    ASSERT_TRUE(r.reader.askingToQuit());
    EXPECT_FALSE(r.p.dump()["exited"]);
    // Back: the browser again, on the row chosen, nothing chosen yet.
    r.p.events(keys(9600, {"key Escape"}));
    r.p.runUntil(9610);
    EXPECT_EQ(r.reader.overlay(), Reader::Overlay::Browser);
    EXPECT_EQ(r.reader.selectedRow(), 0);
    EXPECT_TRUE(r.reader.chosenStory().empty());
    // Chosen again, and saved on the way out.
    r.p.events(keys(9700, {"key Enter", "key Down", "key Enter"}));
    r.p.runUntil(9710);
    EXPECT_EQ(r.reader.chosenStory(), fs::canonical(shelf).string() + "/Alpha");
    EXPECT_TRUE(r.p.dump()["exited"]);
    EXPECT_FALSE(r.reader.latestSave().empty());
}

TEST(RecentStoriesTest, TheListKeepsTheNewestFewOnceEachAndIgnoresWhatItCannotRead) {
    struct Case {
        std::string text;
        std::vector<std::string> stories;
        std::string place;
    };
    std::string many;
    for (int i = 0; i < 15; ++i) many += "/s" + std::to_string(i) + "\n";
    const std::vector<Case> cases = {
        {"", {}, ""},
        {"# comment\nplace /home/a\n/home/a/x\n/home/a/y\n", {"/home/a/x", "/home/a/y"}, "/home/a"},
        {"/a\n/b\n/a\r\n", {"/a", "/b"}, ""},                                   // once each
        {"relative/x\n\nplace here\n\x01\x02\n/ok\n", {"/ok"}, ""},           // no relative names
        {many, {"/s0", "/s1", "/s2", "/s3", "/s4", "/s5", "/s6", "/s7", "/s8", "/s9"}, ""},
    };
    for (const Case& c : cases) {
        const RecentStories r = parseRecentStories(c.text);
        EXPECT_EQ(r.stories, c.stories) << c.text;
        EXPECT_EQ(r.lastPlace, c.place) << c.text;
        const RecentStories again = parseRecentStories(recentStoriesText(r));
        EXPECT_EQ(again.stories, r.stories);
        EXPECT_EQ(again.lastPlace, r.lastPlace);
    }
}

TEST_F(ReaderTest, TheMenuDrawsOverTheScreenButNotIntoTheStory) {
    auto story = storyWith("Hello\n");
    ReaderPlayer r(story->path());
    r.p.runUntil(1000);
    Raster before(1024, 768), shown(1024, 768), story1(1024, 768);
    r.p.program->app.composeShown(before);
    r.p.key(1000, "Escape");
    r.p.runUntil(1000);
    r.p.program->app.composeShown(shown);
    r.p.program->app.compose(story1);
    EXPECT_NE(shown.pixels(), before.pixels());
    EXPECT_EQ(story1.pixels(), before.pixels());  // the story's own screen is untouched
}

TEST_F(ReaderTest, TheReadersLanguageFollowsTheLocale) {
    struct Case {
        const char *all, *messages, *lang;
        bool russian;
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, "ru_RU.UTF-8", true}, {nullptr, nullptr, "en_GB.UTF-8", false},
        {"C", nullptr, "ru_RU.UTF-8", false},    {nullptr, "ru_UA", "en_US", true},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        auto put = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
        put("LC_ALL", c.all);
        put("LC_MESSAGES", c.messages);
        put("LANG", c.lang);
        EXPECT_EQ(russianLocale(), c.russian) << (c.lang ? c.lang : "-");
    }
}

// ---------------------------------------------------------------- the text window

TEST_F(ReaderTest, HHidesAndShowsTheTextWindowWithoutTouchingTheStory) {
    auto story = storyWith("#Text{st}\n");
    ReaderPlayer r(story->path());
    r.p.key(1000, "H");
    r.p.runUntil(1000);
    EXPECT_EQ(r.p.program->app.concealed(), r.p.program->Form2.get());
    EXPECT_TRUE(r.p.dump()["textWindow"]["visible"]);
    r.p.events("1100 click middle\n");
    r.p.runUntil(1100);
    EXPECT_EQ(r.p.program->app.concealed(), nullptr);
    // Hidden by the story (a click on the waiting text window): H brings it back.
    r.p.click(1200, "text");
    r.p.runUntil(1200);
    ASSERT_FALSE(r.p.dump()["textWindow"]["visible"]);
    r.p.key(1300, "H");
    r.p.runUntil(1300);
    EXPECT_TRUE(r.p.dump()["textWindow"]["visible"]);
}

// ---------------------------------------------------------------- screenshots

TEST_F(ReaderTest, F12WritesTheScreenToThePicturesFolder) {
    auto story = storyWith("Hello\n");
    ReaderPlayer r(story->path());
    r.p.key(500, "F12");
    r.p.runUntil(500);
    const auto shots = filesIn(home_ + "/pictures");
    ASSERT_EQ(shots.size(), 1u);
    const std::string png = slurp(shots[0]);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<unsigned char>(png[18]) * 256 + static_cast<unsigned char>(png[19]), 1024);
    EXPECT_EQ(static_cast<unsigned char>(png[22]) * 256 + static_cast<unsigned char>(png[23]), 768);
}

// ---------------------------------------------------------------- save and load

TEST_F(ReaderTest, ALoadedSaveDumpsAsTheSavedPlayerAndPlaysOnTheSame) {
    StoryDir story({{"script/apex.txt",
                     "{vr 'a'}{eq 'a' 7}{vr 'b'}{eq 'b' a*3}{pz}First line{df}\n"
                     "{jm 'two.txt'}\n"},
                    {"script/two.txt", "#In two{st}\n" + lines(70, "ab") + "{rt}\n"}});
    ReaderPlayer a(story.path());
    a.p.key(3000, "Space");
    a.p.key(14000, "Space");  // the page is full: cleared
    a.p.runUntil(15020);  // on the second page of two.txt, mid-line
    const json saved = a.p.dump();
    ASSERT_EQ(saved["script"]["file"], "script/two.txt");
    ASSERT_EQ(saved["backlog"], 1);
    ASSERT_TRUE(a.reader.save());

    ReaderPlayer b(story.path());
    ASSERT_TRUE(b.reader.loadLatest()) << b.reader.notice();
    const json loaded = b.p.dump();
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        if (it.key() == "time") continue;
        EXPECT_EQ(loaded[it.key()], it.value()) << it.key();
    }
    // And it goes on as the first one does.
    a.p.runUntil(15020 + 4000);
    b.p.runUntil(4000);
    EXPECT_EQ(storyState(b.p.dump()), storyState(a.p.dump()));
}

TEST_F(ReaderTest, F5AndF9SaveAndLoadAndSvIsASavePoint) {
    auto story = storyWith("{vr 'n'}{eq 'n' 1}One{st}\n{eq 'n' 2}{sv}Two{st}\n{eq 'n' 3}Three{st}\n");
    ReaderPlayer r(story->path());
    r.p.key(1000, "Space");  // on to Two: its sv writes a save
    r.p.runUntil(1500);
    ASSERT_EQ(filesIn(home_ + "/data").size(), 1u);
    r.p.key(2000, "Space");
    r.p.runUntil(2500);
    EXPECT_EQ(r.p.M().FindVar("n")->Value, 3);
    r.p.key(2600, "F9");
    r.p.runUntil(2600);
    EXPECT_EQ(r.p.M().FindVar("n")->Value, 2);
    // The save point was taken when the commands before Two had run: Two is typed again.
    EXPECT_EQ(r.p.pageLines().back(), "TestOne");
    r.p.runUntil(2900);
    EXPECT_EQ(r.p.pageLines().back(), "TestOneTwo");
    r.p.key(2900, "F5");
    r.p.runUntil(2900);
    EXPECT_EQ(filesIn(home_ + "/data").size(), 2u);
    // The newest is loaded: a save made later wins.
    r.p.key(3000, "Space");
    r.p.key(3500, "F9");
    r.p.runUntil(3500);
    EXPECT_EQ(r.p.M().FindVar("n")->Value, 2);
}

TEST_F(ReaderTest, ASaveOfAnotherOrAChangedStoryIsRefused) {
    auto one = storyWith("{vr 'x'}One{st}\n");
    auto two = storyWith("{vr 'y'}Two{st}\n");
    ReaderPlayer a(one->path());
    a.p.runUntil(1000);
    ASSERT_TRUE(a.reader.save());
    const std::string file = a.reader.latestSave();

    ReaderPlayer b(two->path());
    b.p.runUntil(1000);
    fs::create_directories(b.reader.saveFolder());
    fs::copy_file(file, b.reader.saveFolder() + "/" + fs::path(file).filename().string());
    const json before = b.p.dump();
    EXPECT_FALSE(b.reader.loadLatest());
    EXPECT_NE(b.reader.notice().find("another story"), std::string::npos) << b.reader.notice();
    EXPECT_EQ(b.p.dump(), before);

    // The same story with a script changed since the save.
    one->writeRaw("script/apex.txt", "{vr 'x'}One changed{st}\n");
    ReaderPlayer c(one->path());
    c.p.runUntil(1000);
    EXPECT_FALSE(c.reader.loadLatest());
    EXPECT_NE(c.reader.notice().find("another version"), std::string::npos) << c.reader.notice();
}

TEST_F(ReaderTest, ADamagedSaveIsReportedAndChangesNothing) {
    auto story = storyWith("{vr 'x'}{eq 'x' 5}Some text here{st}\n");
    ReaderPlayer a(story->path());
    a.p.runUntil(1500);
    ASSERT_TRUE(a.reader.save());
    const std::string good = slurp(a.reader.latestSave());
    const std::string hash = storyIdentity(story->path());

    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x40;
    std::string badCount = good;  // a plausible checksum over an impossible list length
    struct Case {
        std::string name, bytes, why;
    };
    const std::vector<Case> cases = {
        {"empty", "", "not an orvane save"},
        {"cut in half", good.substr(0, good.size() / 2), "damaged"},
        {"one byte changed", flipped, "damaged"},
        {"other bytes", std::string(5000, '\x7f'), "not an orvane save"},
        {"only the magic", "ORVANE SAVE\n", "not an orvane save"},
    };
    ReaderPlayer b(story->path());
    b.p.runUntil(700);
    const json before = b.p.dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(restoreSave(*b.p.program, c.bytes, hash, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(b.p.dump(), before);
    }
    // Every cut of the file is refused, never half-loaded.
    for (size_t n = 0; n < good.size(); n += 97) {
        std::string why;
        ASSERT_FALSE(restoreSave(*b.p.program, good.substr(0, n), hash, why)) << n;
    }
    EXPECT_EQ(b.p.dump(), before);
    // And the whole one loads.
    std::string why;
    EXPECT_TRUE(restoreSave(*b.p.program, good, hash, why)) << why;
    EXPECT_EQ(b.p.dump()["vars"], a.p.dump()["vars"]);
}

namespace {
// A small 24-bit BMP of one colour.
std::string bmpOf(int w, int h, uint32_t rgb) {
    const int row = (w * 3 + 3) & ~3;
    std::string b;
    auto u16 = [&](uint32_t v) { b += static_cast<char>(v & 0xFF); b += static_cast<char>((v >> 8) & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    b += "BM";
    u32(static_cast<uint32_t>(54 + row * h)); u32(0); u32(54);
    u32(40); u32(static_cast<uint32_t>(w)); u32(static_cast<uint32_t>(h)); u16(1); u16(24); u32(0);
    u32(static_cast<uint32_t>(row * h)); u32(2835); u32(2835); u32(0); u32(0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            b += static_cast<char>(rgb & 0xFF);
            b += static_cast<char>((rgb >> 8) & 0xFF);
            b += static_cast<char>((rgb >> 16) & 0xFF);
        }
        b.append(static_cast<size_t>(row - w * 3), '\0');
    }
    return b;
}
}  // namespace

// A save whose pictures were spoilt, removed or replaced since it was made is refused with the
// file named, and the player stays exactly as it was: no layer, label or line of it half loaded.
TEST_F(ReaderTest, ASaveWhosePictureCannotBeLoadedChangesNothing) {
    const std::string apex =
        "{vr 'n'}{eq 'n' 1}First page{st}\n"
        "{eq 'n' 2}{bk 'back.bmp'}{sp 'star.bmp' 'Star' 10 20}{pi 'Pin.bmp' 30 40}"
        "{lb 'Door' 'b' 100 100 12 'Open' 'White' 'Red' ''}Second page{st}\n"
        "The end\n";
    struct Case {
        std::string name;
        std::string file;  // story-relative
        std::function<void(StoryDir&)> spoil;
        std::string reason;
    };
    const std::string back = bmpOf(8, 6, 0x336699), star = bmpOf(4, 4, 0xFFCC00);
    const std::vector<Case> cases = {
        {"background cut short", "graph/back.bmp",
         [&](StoryDir& s) { s.writeRaw("graph/back.bmp", back.substr(0, 30)); }, "Bitmap image is not valid"},
        {"sprite cut short", "graph/star.bmp",
         [&](StoryDir& s) { s.writeRaw("graph/star.bmp", star.substr(0, 60)); }, "Bitmap image is not valid"},
        {"fixed picture replaced by other bytes", "graph/Pin.bmp",
         [&](StoryDir& s) { s.writeRaw("graph/Pin.bmp", std::string(200, 'x')); }, "Bitmap image is not valid"},
        {"sprite removed", "graph/star.bmp",
         [&](StoryDir& s) { fs::remove(fs::path(s.path()) / "graph" / "star.bmp"); },
         "The system cannot find the file specified"},
        {"sprite now a folder", "graph/star.bmp",
         [&](StoryDir& s) {
             fs::remove(fs::path(s.path()) / "graph" / "star.bmp");
             fs::create_directory(fs::path(s.path()) / "graph" / "star.bmp");
         },
         "It is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryDir story({{"script/apex.txt", apex}});
        story.writeRaw("graph/back.bmp", back);
        story.writeRaw("graph/star.bmp", star);
        story.writeRaw("graph/Pin.bmp", star);
        ReaderPlayer a(story.path());
        a.p.key(1000, "Space");
        a.p.runUntil(2000);
        const json saved = a.p.dump();
        ASSERT_EQ(saved["images"][0]["file"], "graph/back.bmp");
        ASSERT_EQ(saved["images"].size(), 4u);
        ASSERT_EQ(saved["labels"].size(), 1u);
        ASSERT_TRUE(a.reader.save());

        ReaderPlayer b(story.path());
        b.p.runUntil(700);  // on the first page: the start picture behind it, no sprite, no label
        const json before = b.p.dump();
        ASSERT_EQ(before["images"].size(), 2u);
        Raster shownBefore(1024, 768), shownAfter(1024, 768);
        b.p.program->app.compose(shownBefore);
        c.spoil(story);
        EXPECT_FALSE(b.reader.loadLatest());
        const std::string notice = b.reader.notice();
        EXPECT_EQ(notice.rfind("Not loaded: a picture it shows cannot be loaded: ", 0), 0u) << notice;
        EXPECT_NE(notice.find("\"" + c.file + "\""), std::string::npos) << notice;
        EXPECT_NE(notice.find(c.reason), std::string::npos) << notice;
        EXPECT_EQ(b.p.dump(), before);
        b.p.program->app.compose(shownAfter);
        EXPECT_EQ(shownAfter.pixels(), shownBefore.pixels());
        EXPECT_TRUE(b.p.errors().empty());
        // And it plays on as it would have.
        b.p.key(1000, "Space");
        b.p.runUntil(1500);
        EXPECT_EQ(b.p.dump()["vars"], saved["vars"]);
    }
}

TEST_F(ReaderTest, SavesAreWrittenWholeIntoTheStorysOwnFolder) {
    auto story = storyWith("Text{st}\n");
    ReaderPlayer r(story->path());
    r.p.runUntil(500);
    ASSERT_TRUE(r.reader.save());
    ASSERT_TRUE(r.reader.save());
    const auto files = filesIn(home_ + "/data");
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) {
        EXPECT_EQ(f.rfind(home_ + "/data/orvane/saves/", 0), 0u) << f;
        EXPECT_EQ(f.substr(f.size() - 4), ".sav") << f;
    }
    EXPECT_EQ(r.reader.latestSave(), files.back());
    // Nothing was written into the story.
    EXPECT_FALSE(fs::exists(story->path() + "/saves"));
}

TEST_F(ReaderTest, SkipStopsAtAChoiceMenu) {
    auto story = storyWith(lines(70, "ab") + "{ca 't' 100 200 10 'White' 'Red' ''}{cs 'Left#L|Right#R|'}\n" +
                           lines(3, "after") + "{L}#went left\n{st}\n{R}#went right\n{st}\n");
    ReaderPlayer r(story->path());
    r.p.keyDown(100, "Control");
    r.p.runUntil(200);
    const json at = r.p.dump();
    ASSERT_EQ(at["menu"]["items"].size(), 3u);  // the text after the last bar makes an empty one
    EXPECT_TRUE(at["menu"]["items"][0]["visible"]);
    EXPECT_EQ(at["backlog"], 1);
    r.p.runUntil(5000);  // still held: nothing more happens until the reader chooses
    EXPECT_EQ(storyState(r.p.dump()), storyState(at));
    r.p.click(5000, "item 2");
    r.p.runUntil(5100);
    EXPECT_EQ(r.p.pageLines().back(), "went right");
}

TEST_F(ReaderTest, LabelsAndAnOpenMenuAreSavedAndLoaded) {
    const std::string apex =
        "{lb 'Door' 'b' 100 100 12 'Open' 'White' 'Red' ''}{la 'Door' 'IN'}"
        "{lb 'Gone' '' 10 10 '0' 'x' '' '' ''}{lb 'Sign' 'i' 300 50 14 'Sign' 'Lime' '' 'Courier New'}{lf 'Gone'}"
        "{ln 'Text' 'b' 600 400 10 'More' 'Red' 'White' ''}{sp 'Menu1.jpg' 'Star' 50 60}{sp 'Menu1.jpg' 'Moon' 5 6}"
        "{fr 1}"
        "{vr 'k'}{eq 'k' 9}#Choose{ca 'b' 400 300 12 'White' 'Red' ''}{cs 'North#N|South#S|'}\n"
        "{N}#north\n{st}\n{S}#south\n{st}\n{IN}#inside\n{st}\n";
    auto story = storyWith(apex);
    ReaderPlayer a(story->path());
    a.p.runUntil(3000);
    const json saved = a.p.dump();
    ASSERT_EQ(saved["labels"].size(), 3u);
    ASSERT_TRUE(saved["labels"][1].is_null());
    ASSERT_EQ(saved["menu"]["items"].size(), 3u);
    ASSERT_EQ(saved["images"].size(), 4u);
    ASSERT_TRUE(saved["images"][2].is_null());
    ASSERT_EQ(saved["images"][3]["name"], "Moon");
    ASSERT_TRUE(a.reader.save());

    ReaderPlayer b(story->path());
    b.p.runUntil(5);  // booted and typing: the load replaces all of it
    ASSERT_TRUE(b.reader.loadLatest()) << b.reader.notice();
    const json loaded = b.p.dump();
    for (auto it = saved.begin(); it != saved.end(); ++it)
        if (it.key() != "time") {
            EXPECT_EQ(loaded[it.key()], it.value()) << it.key();
        }
    // The loaded labels and items answer as the saved ones do.
    for (ReaderPlayer* r : {&a, &b}) {
        const int64_t t = r == &a ? 3000 : 5;
        r->p.click(t + 100, "item 2");
        r->p.runUntil(t + 1000);
        EXPECT_EQ(r->p.pageLines().back(), "south");
        r->p.click(t + 1100, "label Door");
        r->p.runUntil(t + 2000);
        EXPECT_EQ(r->p.pageLines().back(), "inside");
    }
    // Same screen, drawn the same: stacking, colours and all.
    Raster one(1024, 768), two(1024, 768);
    a.p.program->app.compose(one);
    b.p.program->app.compose(two);
    EXPECT_EQ(one.pixels(), two.pixels());
}

// ---------------------------------------------------------------- the desktop program

TEST_F(ReaderTest, AFolderThatIsNoStoryIsRefusedWithOneLine) {
    auto story = storyWith("x\n");
    fs::create_directories(home_ + "/empty/script");
    std::ofstream(home_ + "/file.txt") << "hello";
    struct Case {
        std::string folder, why;
    };
    const std::vector<Case> cases = {
        {home_ + "/missing", "no such folder"},
        {home_ + "/file.txt", "is a file, not a story folder"},
        {home_ + "/empty", "has no script/apex.txt"},
    };
    for (const Case& c : cases) {
        for (const std::string mode : {"--headless ", ""}) {
            SCOPED_TRACE(mode + c.folder);
            // No display: a window would fail to open, and the refusal must come first.
            const RunResult r =
                runOrvane(story->path(), mode + "'" + c.folder + "'", "env -u DISPLAY -u WAYLAND_DISPLAY");
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    const RunResult bad = runOrvane(story->path(), "--frobnicate");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "orvane: unknown option --frobnicate (try --help)\n");
    for (const char* args : {"--text-speed 0", "--text-speed fast", "--volume 101", "--volume -1", "--volume"}) {
        const RunResult r = runOrvane(story->path(), std::string("--headless ") + args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("try --help"), std::string::npos) << r.err;
    }
}

TEST_F(ReaderTest, HeadlessWithoutAFolderPlaysWhatTheWindowWould) {
    // Not a story here: the bundled demo, as the window plays it.
    const RunResult r = runOrvane(home_, "--headless --until 300 --dump d.json");
    ASSERT_EQ(r.status, 0) << r.err;
    const json d = json::parse(slurp(home_ + "/d.json"));
    EXPECT_EQ(d["script"]["file"], "script/apex.txt");
    EXPECT_FALSE(d["script"]["lines"].empty());
    EXPECT_TRUE(d["errors"].empty());
}

TEST_F(ReaderTest, ContinueStartsFromTheLatestSave) {
    auto story = storyWith("{vr 'n'}{eq 'n' 4}#" + lines(12, "some text to type") + "{eq 'n' 5}last{st}\n");
    story->writeRaw("ev.txt", "1520 key F5\n1520 dump saved.json\n");
    const RunResult first = runOrvane(story->path(), "--headless --events ev.txt --until 2000");
    ASSERT_EQ(first.status, 0) << first.err;
    const RunResult second = runOrvane(story->path(), "--headless --continue --until 0 --dump loaded.json");
    ASSERT_EQ(second.status, 0) << second.err;
    const json saved = json::parse(slurp(story->path() + "/saved.json"));
    const json loaded = json::parse(slurp(story->path() + "/loaded.json"));
    EXPECT_EQ(storyState(loaded), storyState(saved));
    EXPECT_EQ(loaded["vars"][0]["value"], 4);
    // With no save to continue from, the story starts from its beginning and says so.
    auto other = storyWith("Fresh\n");
    const RunResult none = runOrvane(other->path(), "--headless --continue --until 500 --dump d.json");
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.err.find("no save"), std::string::npos) << none.err;
}

}  // namespace orv::test
