// The reader's layer and the story's input: what the reader's keys and clicks take never
// reaches the story, a recorded session replays to the same state whatever keys were used,
// the skip's time, and the end of the program asked for while it works.
// Every test points the XDG folders at a temporary home of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "reader/Reader.h"
#include "reader/Settings.h"
#include "authoring/record.h"
#include "support/ScratchHome.h"
#include "support/TestPlayer.h"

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

std::string lines(int n, const std::string& text) {
    std::string s;
    for (int i = 0; i < n; ++i) s += text + "\n";
    return s;
}

// The dump without the clock's own reading.
json storyState(json d) {
    d.erase("time");
    return d;
}

class ReaderInputTest : public ScratchHomeTest {
protected:
    size_t filesIn(const std::string& dir) {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir, ec))
            if (e.is_regular_file()) ++n;
        return n;
    }
};

struct ReaderPlayer {
    explicit ReaderPlayer(const std::string& dir, Settings s = {}) : p(dir), reader(*p.program, s, dir) {}
    TestPlayer p;
    Reader reader;
};

// Events given as "ACTION / ACTION / ...", one a millisecond from `t` on.
std::string eventsFrom(int64_t t, const std::string& actions) {
    std::string out;
    size_t i = 0;
    while (i <= actions.size()) {
        size_t bar = actions.find(" / ", i);
        if (bar == std::string::npos) bar = actions.size();
        out += std::to_string(t++) + " " + actions.substr(i, bar - i) + "\n";
        i = bar + 3;
    }
    return out;
}

// A story that stops at a Next prompt (st) at about 250 ms, with more to type after it.
const char* const kAtPrompt = "Hello{st} world\nmore\nmore\nmore\n";

}  // namespace

// ---------------------------------------------------------------- what the layer takes

TEST_F(ReaderInputTest, WhatTheReadersLayerTakesNeverReachesTheStory) {
    auto story = storyWith(kAtPrompt);
    struct Case {
        const char* name;
        const char* actions;
        Reader::Overlay after = Reader::Overlay::None;
    };
    const std::vector<Case> cases = {
        {"Save from the menu", "key Escape / key Down / key Enter"},
        {"Load from the menu", "key F5 / key Escape / key Down / key Down / key Enter"},
        {"Resume by Enter", "key Escape / key Enter"},
        {"Resume by Space", "key Escape / key Space"},
        {"Resume by a click on it", "key Escape / click 512 259"},
        {"the menu closed by Escape", "key Escape / key Escape"},
        {"a click on the prompt under the menu", "key Escape / click next / key Escape"},
        {"a key held on under the menu", "keydown Escape / keydown Escape / keydown Escape / keyup Escape",
         Reader::Overlay::Menu},
        {"the settings, a value changed both ways", "key Escape / key Down / key Down / key Down / key Down / "
                                                    "key Enter / key Right / key Left / key Escape / key Escape"},
        {"the backlog, Space and Enter in it", "key PageUp / key Space / key Enter / key Escape"},
        {"quick save and a screenshot", "key F5 / key F12"},
        {"the text hidden and brought back by Enter", "key H / key Enter"},
        {"auto-advance on and off", "key A / key A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderPlayer r(story->path());
        r.p.runUntil(1000);
        ASSERT_TRUE(r.p.dump()["next"]["visible"]);
        const json before = storyState(r.p.dump());
        r.p.events(eventsFrom(1000, c.actions));
        r.p.runUntil(1100);
        EXPECT_EQ(r.reader.overlay(), c.after);
        EXPECT_FALSE(r.reader.textConcealed());
        EXPECT_EQ(storyState(r.p.dump()), before);
        if (c.after != Reader::Overlay::None) continue;
        // The prompt is still the story's to answer.
        r.p.key(1200, "Enter");
        r.p.runUntil(1200);
        EXPECT_FALSE(r.p.dump()["next"]["visible"]);
    }
}

TEST_F(ReaderInputTest, AKeyStaysWithWhoeverItsKeyDownWentTo) {
    auto story = storyWith(lines(40, "some words to type"));
    {
        SCOPED_TRACE("a reader's key held down: no speed-up, no second save");
        ReaderPlayer r(story->path());
        r.p.events("100 keydown F5\n150 keydown F5\n200 keydown F5\n");
        r.p.runUntil(250);
        EXPECT_EQ(r.p.dump()["timers"]["String_Timer"]["interval"], 50);
        EXPECT_EQ(filesIn(home_ + "/data"), 1u);
        r.p.events("300 keyup F5\n");
        r.p.runUntil(300);
        EXPECT_EQ(r.p.dump()["timers"]["String_Timer"]["interval"], 50);
    }
    {
        SCOPED_TRACE("the story's key held on under the menu, let go there");
        ReaderPlayer r(story->path());
        r.p.events("100 keydown Space\n110 key Escape\n120 keydown Space\n130 keydown Space\n");
        r.p.runUntil(130);
        EXPECT_EQ(r.reader.overlay(), Reader::Overlay::Menu);  // its repeats chose nothing
        EXPECT_EQ(r.p.dump()["timers"]["String_Timer"]["interval"], 5);
        r.p.events("140 keyup Space\n");
        r.p.runUntil(140);
        EXPECT_EQ(r.p.dump()["timers"]["String_Timer"]["interval"], 50);
    }
}

// ---------------------------------------------------------------- recording

// A session in which the reader used every kind of key and button the reader's layer answers
// to, recorded, replays to the same dump.
TEST_F(ReaderInputTest, ARecordedSessionReplaysToTheSameStateWhateverKeysWereUsed) {
    auto story = storyWith(std::string(kAtPrompt) + lines(80, "a line of the story"));
    const std::string session = home_ + "/session.txt";
    const std::string actions =
        // the settings: the text speed one step up with Right, through the menu's arrows
        "key Escape / key Down / key Down / key Down / key Down / key Enter / key Right / key Right / key Left / "
        "key Escape / key Escape / "
        // the prompt answered; the text hidden and shown with the middle button; the backlog
        "key Enter / click middle / click middle / key PageUp / key Up / key PageDown";
    json recorded;
    {
        ReaderPlayer r(story->path());
        SessionRecorder recorder(r.p.program->app, session);
        ASSERT_TRUE(recorder.ok());
        r.p.program->app.OnInputSeen = [&](const InputEvent& ev) { recorder.record(ev); };
        r.p.events(eventsFrom(1000, actions));
        r.p.events("1500 keydown Control\n1540 keyup Control\n1600 wheel up\n1601 wheel down\n");
        r.p.runUntil(3000);
        r.p.program->app.OnInputSeen = nullptr;
        recorder.finish();
        EXPECT_EQ(r.reader.settings().textSpeed, 1.5);
        recorded = r.p.dump();
    }
    const std::string text = slurp(session);
    for (const char* line : {" keydown Down", " keydown Up", " keydown Right", " keydown Left", " keydown PageUp",
                             " keydown PageDown",
                             " keydown Control", " keyup Control", " wheel up", " wheel down", " click middle"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    ReaderPlayer replay(story->path());
    replay.p.events(text);
    replay.p.runUntil(3000);
    EXPECT_EQ(replay.reader.settings().textSpeed, 1.5);
    EXPECT_EQ(replay.p.dump(), recorded);
}

// ---------------------------------------------------------------- the skip's time

TEST_F(ReaderInputTest, SkippingMovesTimeOnAndTheKeyUpEndsIt) {
    // More than a skip types in ten milliseconds.
    auto story = storyWith(lines(400, "abcdefghij") + "end\n");
    ReaderPlayer r(story->path());
    r.p.events("100 keydown Control\n110 keyup Control\n");
    r.p.runUntil(110);
    json d = r.p.dump();
    EXPECT_FALSE(d["modes"]["skip"]);
    const int at = d["script"]["lineIndex"];
    EXPECT_GT(at, 5);     // far ahead of the story's own pace
    EXPECT_LT(at, 400);   // but time went on while it ran
    // A story that never ends typing: the key-up still comes, and the replay ends.
    auto endless = storyWith("{x}Some text that goes on and on.#{gt 'x'}\nnever\n");
    ReaderPlayer e(endless->path());
    e.p.events("100 keydown Control\n5000 keyup Control\n");
    e.p.runUntil(6000);
    d = e.p.dump();
    EXPECT_EQ(d["time"], 6000);
    EXPECT_FALSE(d["modes"]["skip"]);
    EXPECT_GT(d["backlog"], 3);
}

// A text window lower than one line can never show a character: the page is full before
// anything is typed on it, after every answer. The dead end is reported, and a skip stops.
TEST_F(ReaderInputTest, ATextWindowLowerThanOneLineIsADeadEndThatSkipDoesNotSpinOn) {
    auto story = storyWith("{wt 0 0 200 10}Hello\nworld\nmore\n");
    ReaderPlayer r(story->path());
    r.p.runUntil(1000);
    json d = r.p.dump();
    ASSERT_EQ(d["errors"].size(), 1u);
    EXPECT_EQ(d["errors"][0],
              "The story stops in script/apex.txt, line 1: the text window is too low for one line of text.");
    EXPECT_TRUE(d["next"]["visible"]);
    r.p.events("1000 keydown Control\n30000 keyup Control\n");
    r.p.runUntil(31000);
    d = r.p.dump();
    EXPECT_EQ(d["errors"].size(), 2u);  // the skip answered once and stopped at the report
    EXPECT_FALSE(d["modes"]["skip"]);
    EXPECT_TRUE(d["next"]["visible"]);
    // A window that holds a line is no dead end.
    auto fine = storyWith("{wt 0 0 200 30}Hello\nworld\nmore\n");
    TestPlayer f(fine->path());
    f.runUntil(2000);
    EXPECT_TRUE(f.errors().empty());
}

// ---------------------------------------------------------------- the end of the program

// Asked to end while a long run of commands works (a signal, the window's close), the
// program ends there, as on a close, without waiting for the run to finish or be stopped.
TEST_F(ReaderInputTest, AStopAskedForDuringLongWorkEndsTheProgramThere) {
    auto story = storyWith("{vr 'n'}\n{x}{eq 'n' n+1}{pz}{gt 'x'}\nnever\n");
    {
        SCOPED_TRACE("asked");
        TestPlayer p(story->path());
        p.backend.stopAtAsk = 10;
        p.runUntil(5000);
        const json d = p.dump();
        EXPECT_TRUE(d["exited"]);
        EXPECT_TRUE(d["errors"].empty());
        EXPECT_EQ(p.backend.stopAsks(), 10);
    }
    {
        SCOPED_TRACE("not asked: the circle runs to its limit");
        TestPlayer p(story->path());
        p.runUntil(5000);
        const json d = p.dump();
        EXPECT_FALSE(d["exited"]);
        ASSERT_EQ(d["errors"].size(), 1u);
        EXPECT_EQ(std::string(d["errors"][0]).rfind("The story runs in a circle", 0), 0u);
    }
}

// ---------------------------------------------------------------- the reader's marks and menu

// A click on the text window while the story types pauses it (the story's own answer to the
// click); the reader's layer shows a mark for it, over the screen, never in the story's.
TEST_F(ReaderInputTest, APauseByAClickIsMarkedOverTheScreenUntilAnswered) {
    auto story = storyWith(lines(30, "words being typed on the page"));
    ReaderPlayer r(story->path());
    TestPlayer plain(story->path());
    for (TestPlayer* p : {&r.p, &plain}) {
        p->click(300, "text");
        p->runUntil(400);
    }
    ASSERT_TRUE(r.p.dump()["flags"]["Held"]);
    ASSERT_TRUE(r.p.dump()["next"]["visible"]);
    EXPECT_TRUE(r.reader.pausedMarkShown());
    Raster story1(1024, 768), shown(1024, 768), plainStory(1024, 768);
    r.p.program->app.compose(story1);
    r.p.program->app.composeShown(shown);
    plain.program->app.compose(plainStory);
    EXPECT_EQ(story1.pixels(), plainStory.pixels());  // the story's own screen is untouched
    EXPECT_NE(shown.pixels(), story1.pixels());
    // Answered: the mark goes, and the screen shown is the story's again.
    r.p.key(500, "Enter");
    r.p.runUntil(500);
    EXPECT_FALSE(r.reader.pausedMarkShown());
    r.p.program->app.compose(story1);
    r.p.program->app.composeShown(shown);
    EXPECT_EQ(shown.pixels(), story1.pixels());
    // A stop of the story's own (st) is no pause of the reader's: no mark.
    auto stopping = storyWith(kAtPrompt);
    ReaderPlayer s(stopping->path());
    s.p.runUntil(1000);
    ASSERT_TRUE(s.p.dump()["next"]["visible"]);
    EXPECT_FALSE(s.reader.pausedMarkShown());
}

TEST_F(ReaderInputTest, SettingsChangeBothWaysWithLeftAndRight) {
    auto story = storyWith(kAtPrompt);
    ReaderPlayer r(story->path());
    // Down to Settings, then each value: Right, Right, Left.
    r.p.events(eventsFrom(1000, "key Escape / key Down / key Down / key Down / key Down / key Enter"));
    r.p.runUntil(1100);
    ASSERT_EQ(r.reader.overlay(), Reader::Overlay::Settings);
    struct Step {
        const char* keys;
        double speed;
        int volume;
        bool sharp;
        int autoDelay;
    };
    const std::vector<Step> steps = {
        {"key Right", 1.5, 100, false, 1500},           {"key Right", 2.0, 100, false, 1500},
        {"key Left / key Left / key Left", 0.75, 100, false, 1500},
        {"key Down / key Left", 0.75, 75, false, 1500}, {"key Right / key Right", 0.75, 0, false, 1500},
        {"key Down / key Left", 0.75, 0, true, 1500},   {"key Right", 0.75, 0, false, 1500},
        {"key Down / key Left", 0.75, 0, false, 1000},  {"key Left / key Left", 0.75, 0, false, 5000},
        {"key Down / key Left / key Right", 0.75, 0, false, 5000},  // Back: no value, still here
    };
    int64_t t = 1200;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys);
        r.p.events(eventsFrom(t, step.keys));
        r.p.runUntil(t + 50);
        t += 100;
        EXPECT_EQ(r.reader.overlay(), Reader::Overlay::Settings);
        EXPECT_EQ(r.reader.settings().textSpeed, step.speed);
        EXPECT_EQ(r.reader.settings().volume, step.volume);
        EXPECT_EQ(r.reader.settings().sharpScaling, step.sharp);
        EXPECT_EQ(r.reader.settings().autoDelay, step.autoDelay);
    }
    EXPECT_NE(slurp(settingsPath()).find("text-speed = 0.75"), std::string::npos);
}

TEST_F(ReaderInputTest, QuitAsksFirstWhenAPageWasReadSinceTheLastSave) {
    // Two pages: the first fills at about 8 s.
    auto story = storyWith(lines(60, "ab") + lines(60, "cd"));
    const std::string toQuit = "key Escape / key Up / key Enter";
    {
        SCOPED_TRACE("nothing read since the start: no question");
        ReaderPlayer r(story->path());
        r.p.events(eventsFrom(1000, toQuit));
        r.p.runUntil(1100);
        EXPECT_TRUE(r.p.dump()["exited"]);
    }
    {
        SCOPED_TRACE("a page turned: asked; Back, then Quit without saving");
        ReaderPlayer r(story->path());
        r.p.key(9000, "Enter");
        r.p.events(eventsFrom(9500, toQuit));
        r.p.runUntil(9600);
        EXPECT_FALSE(r.p.dump()["exited"]);
        EXPECT_TRUE(r.reader.askingToQuit());
        EXPECT_EQ(r.reader.overlay(), Reader::Overlay::Menu);
        r.p.events(eventsFrom(9700, "key Escape"));  // back to the menu
        r.p.runUntil(9750);
        EXPECT_FALSE(r.reader.askingToQuit());
        EXPECT_EQ(r.reader.overlay(), Reader::Overlay::Menu);
        r.p.events(eventsFrom(9800, "key Enter / key Enter"));  // Quit again, then its first answer
        r.p.runUntil(9900);
        EXPECT_TRUE(r.p.dump()["exited"]);
        EXPECT_EQ(filesIn(home_ + "/data"), 0u);
    }
    {
        SCOPED_TRACE("a page turned: Save and quit");
        ReaderPlayer r(story->path());
        r.p.key(9000, "Enter");
        r.p.events(eventsFrom(9500, toQuit + " / key Down / key Enter"));
        r.p.runUntil(9600);
        EXPECT_TRUE(r.p.dump()["exited"]);
        EXPECT_EQ(filesIn(home_ + "/data"), 1u);
    }
    {
        SCOPED_TRACE("saved since the page turned: no question");
        ReaderPlayer r(story->path());
        r.p.key(9000, "Enter");
        r.p.key(9200, "F5");
        r.p.events(eventsFrom(9500, toQuit));
        r.p.runUntil(9600);
        EXPECT_TRUE(r.p.dump()["exited"]);
    }
}

// ---------------------------------------------------------------- error reports

TEST_F(ReaderInputTest, AnErrorReportIsTitledWithTheStoryAndSaysWhyPlainly) {
    struct Case {
        const char* script;
        const char* error;   // the report, as the dump keeps it
        const char* reason;  // our words beneath it
        bool startPicture = true;
        std::map<std::string, std::string> more = {};
    };
    const std::vector<Case> cases = {
        {"x\n", "Cannot open file \"Graph/Menu1.jpg\". The system cannot find the file specified.",
         "The story folder has no file Graph/Menu1.jpg.", false},
        {"{ti 'zz'}x\n", "'zz' is not a valid integer value.", "A whole number was wanted where the story has 'zz'."},
        {"{bk 'a.txt'}x\n", "Unknown picture file extension (.txt).",
         "Pictures are read from .bmp, .ico, .wmf, .emf, .jpg and .jpeg files, not .txt.", true,
         {{"graph/a.txt", "text"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::map<std::string, std::string> files = c.more;
        files["script/apex.txt"] = std::string(c.script) + "more\n";
        StoryDir story(files, c.startPicture);
        TestPlayer p(story.path());
        p.runUntil(500);
        ASSERT_EQ(p.errors().size(), 1u);
        EXPECT_EQ(p.errors()[0], c.error);
        ASSERT_FALSE(p.backend.boxes().empty());
        const auto& box = p.backend.boxes().back();
        EXPECT_EQ(box.title, fs::path(story.path()).filename().string());
        // The platform's words first, the place where a story command was carried out, ours last.
        EXPECT_EQ(box.text.rfind(std::string(c.error) + "\n", 0), 0u) << box.text;
        const std::string tail = std::string("\n") + c.reason;
        EXPECT_TRUE(box.text.size() > tail.size() && box.text.substr(box.text.size() - tail.size()) == tail)
            << box.text;
    }
}

// ---------------------------------------------------------------- extreme places and sizes

// Places and sizes at the ends of the int range, given by a story to the Next prompt, labels,
// sprites, menus and the text window: drawn, hovered, clicked and dumped without overflow
// (the sanitizer build checks the arithmetic), the story's values kept as it gave them.
TEST_F(ReaderInputTest, PlacesAndSizesAtTheEndsOfTheIntRange) {
    const std::string big = "2147483647", small = "-2147483648";
    struct Case {
        std::string name, script;
    };
    std::vector<Case> cases;
    for (const std::string& n : {big, small, std::string("2147483000"), std::string("-2147483000")}) {
        const std::string v = "'" + n + "'";
        cases.push_back({"Next prompt on a moved text window at " + v,
                         "{wt 10 10 500 500}{ln 'Text' '' " + v + " " + v + " '0' 'Next' '' '' ''}Hello{st}\n"});
        cases.push_back({"Next prompt on the main window at " + v,
                         "{ln 'Main' '' " + v + " " + v + " '0' 'Next' '' '' ''}Hello{st}\n"});
        cases.push_back({"Next prompt anchored far at " + v,
                         "{ln 'Text' 'r' " + v + " " + v + " '0' 'Next' '' '' ''}Hello{st}\n"});
        cases.push_back({"a label at " + v, "{lb 'L' '' " + v + " " + v + " '0' 'label' '' '' ''}Hello{st}\n"});
        cases.push_back({"a sprite at " + v, "{sp 'flat.jpg' 'S' " + v + " " + v + "}{pi 'flat.jpg' " + v + " " +
                                                 v + "}Hello{st}\n"});
        cases.push_back({"a menu at " + v, "{ca 'bt' " + v + " " + v + " 14 'White' 'Red' 'Courier New'}"
                                           "{cs 'one|two'}\n{one}#1\n{two}#2\n"});
        cases.push_back({"a menu from the far edges at " + v, "{ca 'rd' " + v + " " + v + " 40 'White' 'Red' ''}"
                                                              "{cs 'one|two'}\n{one}#1\n{two}#2\n"});
        cases.push_back({"the text window at " + v, "{wt " + v + " " + v + " 300 300}Hello{st}\n"});
        cases.push_back({"the text window sized " + v, "{wt 0 0 " + v + " 40}Hello{st}\n"});
    }
    const std::string flat = slurp(std::string(ORVANE_TEST_STORIES) + "/pictures/flat.jpg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryDir story({{"script/apex.txt", c.script + "more\nmore\n"}});
        story.writeRaw("graph/flat.jpg", flat);
        ReaderPlayer r(story.path());
        r.p.events("100 move 512 384\n200 move 1023 767\n");
        r.p.runUntil(1000);
        // Drawn while everything is up, then hit, then drawn again.
        Raster screen(1024, 768);
        r.p.program->app.composeShown(screen);
        r.p.events("1100 click next\n1110 click label L\n1120 click sprite S\n1130 click item 1\n1140 click 0 0\n"
                   "1150 click 1023 767\n1160 click text\n1170 key Escape\n1180 key Escape\n1190 key Enter\n");
        r.p.runUntil(2000);
        r.p.program->app.composeShown(screen);
        const json d = r.p.dump();
        EXPECT_TRUE(d.contains("next"));
    }
    // The story's values are kept as given, whatever the screen makes of them.
    auto kept = storyWith("{wt 10 10 500 500}{ln 'Text' '' '2147483647' '-2147483648' '0' 'Next' '' '' ''}{st}\n"
                          "more\n");
    TestPlayer p(kept->path());
    p.runUntil(100);
    EXPECT_TRUE(p.errors().empty());
    const json d = p.dump();
    EXPECT_EQ(d["next"]["left"], 2147483647);
    EXPECT_EQ(d["next"]["top"], -2147483648LL);
    EXPECT_TRUE(d["next"]["visible"]);
}

}  // namespace orv::test
