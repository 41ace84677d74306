// Saved games: every state the player can be in is saved and loaded back to the same state
// (the bundled demo at each of its waits, and random busy states of random small stories),
// and a save from outside is checked whole before anything changes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "reader/Reader.h"
#include "reader/SaveState.h"
#include "reader/Settings.h"
#include "support/ScratchHome.h"
#include "support/TestPlayer.h"

namespace fs = std::filesystem;

namespace orv::test {

namespace {

using json = nlohmann::json;

const std::string kDemoDir = ORVANE_TEST_STORIES "/../../stories/demo";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The dump without the clock and without the log of reports (which belongs to the session
// that showed them, not to the story's state).
json stateOf(json d) {
    for (const char* k : {"time", "errors", "errorsAt", "messages"}) d.erase(k);
    return d;
}

// Where the dumps differ, key by key, for a readable failure.
std::string differences(const json& a, const json& b) {
    std::string out;
    for (auto it = a.begin(); it != a.end(); ++it)
        if (!b.contains(it.key()) || b[it.key()] != it.value()) {
            if (it.value().is_object() && b.contains(it.key()) && b[it.key()].is_object()) {
                out += it.key() + ".{\n" + differences(it.value(), b[it.key()]) + "}\n";
                continue;
            }
            out += it.key() + ": " + it.value().dump().substr(0, 400) + " / " +
                   (b.contains(it.key()) ? b[it.key()].dump().substr(0, 400) : "(missing)") + "\n";
        }
    return out;
}

// The player waits for the reader: nothing types, fetches a line or counts down a pause, and
// no menu is being taken down.
bool waitsForReader(TOrvane_Demo& m) {
    if (m.String_Timer.Enabled() || m.Destructor_Timer.Enabled()) return false;
    if (m.Dot_Timer.Enabled() && m.Dot_Timer.Interval() > 0) return false;
    if (m.Text_Timer.Enabled() && !m.Text_Timer.Idle) return false;
    return true;
}

// What the reader can answer now, as events-file actions: menu items, labels with a target,
// sprites (when a sprite wait is open), the Next prompt.
std::vector<std::string> answersOf(TOrvane_Demo& m) {
    std::vector<std::string> out;
    for (size_t k = 0; k < m.ChoiceItems.size(); ++k)
        if (m.ChoiceItems[k] && m.ChoiceItems[k]->Visible() && m.ChoiceItems[k]->OnClick)
            out.push_back("click item " + std::to_string(k + 1));
    for (size_t i = 0; i < m.Labels.size(); ++i) {
        const TLabel* l = m.Labels[i];
        if (l && l->Visible() && l->OnClick && i < m.LabelTargets.size() && !m.LabelTargets[i].empty() &&
            !l->Name().empty())
            out.push_back("click label " + l->Name());
    }
    if (m.AwaitSprite)
        for (size_t i = kFirstSpriteLayer; i < m.Images.size(); ++i)
            if (m.Images[i] && !m.Images[i]->Name().empty() && m.Images[i]->OnClick)
                out.push_back("click sprite " + m.Images[i]->Name());
    if (m.Label_Next->Visible()) out.push_back("click next");
    return out;
}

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

// A random small story that keeps the player busy with everything a save holds: variables,
// labels made, hidden, freed and given targets, sprites and pictures placed and freed (one
// by one and all at once), click counts, backgrounds, the text window moved, restyled,
// hidden and shown, the Next prompt restyled, pauses, menus, sprite waits, sounds, and a
// jump into another script and back.
std::string randomStory(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto num = [&](int lo, int hi) { return std::to_string(lo + pick(hi - lo + 1)); };
    const char* colours[] = {"White", "Red", "Lime", "Yellow", "Navy", "Black", "Teal"};
    auto colour = [&] { return std::string("'") + colours[pick(7)] + "'"; };
    const char* words[] = {"the", "keeper", "walks", "round", "a", "garden", "at", "night", "lamp", "sea"};
    int labels = 0, sprites = 0;
    std::string s = "{vr 'n'}{vr 'j'}{ca 'b' 300 200 12 'White' 'Red' ''}";
    for (int line = 0; line < 36; ++line) {
        if (line % 6 == 0) s += "{spot" + std::to_string(line / 6) + "}";
        const int commands = pick(4);
        for (int c = 0; c < commands; ++c) {
            const std::string label = "'L" + std::to_string(pick(labels + 1)) + "'";
            const std::string sprite = "'S" + std::to_string(pick(sprites + 1)) + "'";
            switch (pick(22)) {
                case 0: s += "{eq 'n' " + num(-50, 50) + "}"; break;
                case 1:
                    s += "{lb 'L" + std::to_string(++labels) + "' 'b' " + num(0, 900) + " " + num(0, 700) + " " +
                         num(8, 20) + " 'Go' " + colour() + " " + colour() + " ''}";
                    break;
                case 2: s += "{la " + label + " 'spot" + num(0, 5) + "'}"; break;
                case 3: s += "{lf " + label + "}"; break;
                case 4: s += pick(2) ? "{hd " + label + "}" : "{sh " + label + "}"; break;
                case 5:
                    s += "{sp 's.bmp' 'S" + std::to_string(++sprites) + "' " + num(0, 900) + " " + num(0, 500) + "}";
                    break;
                case 6: s += "{pi 'p.bmp' " + num(0, 900) + " " + num(0, 500) + "}"; break;
                case 7: s += "{fr " + num(0, 4) + "}"; break;
                case 8: s += "{cl " + sprite + " " + num(0, 3) + "}"; break;
                case 9: s += pick(3) ? "{bk 'p.bmp'}" : "{bk 'none.bmp'}"; break;
                case 10:
                    s += "{wt " + num(0, 300) + " " + num(300, 500) + " " + num(300, 900) + " " + num(100, 260) + "}";
                    break;
                case 11: s += "{ta " + num(9, 16) + " " + colour() + " " + colour() + " '' 'i'}"; break;
                case 12: s += "{tb " + colour() + "}"; break;
                case 13: s += pick(2) ? "{th}" : "{ts}"; break;
                case 14:
                    s += std::string("{ln '") + (pick(2) ? "Text" : "Main") + "' 'b' " + num(0, 600) + " " +
                         num(0, 600) + " 10 'More' " + colour() + " " + colour() + " ''}";
                    break;
                case 15: s += "{ti " + num(5, 60) + "}"; break;
                case 16: s += "{pa " + num(0, 400) + "}"; break;
                case 17: s += "{st}"; break;
                case 18: s += "{cs 'One#spot" + num(0, 5) + "|Two#spot" + num(0, 5) + "|'}"; break;
                case 19: s += "{br}"; break;
                case 20: s += "{pl 'r.wav'}"; break;
                case 21: s += "{jm 'b.txt'}"; break;
            }
        }
        const int n = pick(12);
        for (int w = 0; w < n; ++w) s += std::string(words[pick(10)]) + (pick(9) ? " " : "#");
        s += "\n";
    }
    // Sprite clicks lead somewhere.
    for (int i = 1; i <= sprites; ++i) s += "{as 'S" + std::to_string(i) + "' 1}clicked{st}\n";
    return s + "the end{st}\n\n";
}

// Saves `a`, loads the save into a fresh player of the same story and expects the same dump;
// then both take the same answer and play on for a while, and must still agree. Returns
// false (with the failure recorded) when they differ.
bool roundTrip(TestPlayer& a, const std::string& dir, const std::string& answer, int64_t playOn = 1500) {
    // The pointer is the reader's hand, not the story's: both players have it at one place
    // (what lies under it answers a move the same way however often it comes).
    const std::string pointer = " move 3 3\n";
    a.events(std::to_string(a.now()) + pointer);
    a.runUntil(a.now());
    const std::string hash = storyIdentity(dir);
    const std::string bytes = encodeSave(*a.program, hash);
    TestPlayer b(dir);
    std::string why;
    if (!restoreSave(*b.program, bytes, hash, why)) {
        ADD_FAILURE() << "the save is refused: " << why;
        return false;
    }
    b.events("0" + pointer);
    b.runUntil(0);
    const json saved = stateOf(a.dump()), loaded = stateOf(b.dump());
    if (saved != loaded) {
        ADD_FAILURE() << "the loaded save differs:\n" << differences(saved, loaded);
        return false;
    }
    // A save of the loaded player is the same save.
    if (encodeSave(*b.program, hash) != bytes) {
        ADD_FAILURE() << "the loaded player saves differently";
        return false;
    }
    const int64_t ta = a.now(), tb = b.now();
    if (!answer.empty()) {
        a.events(std::to_string(ta + 10) + " " + answer + "\n");
        b.events(std::to_string(tb + 10) + " " + answer + "\n");
    }
    a.runUntil(ta + playOn);
    b.runUntil(tb + playOn);
    const json on = stateOf(a.dump()), onLoaded = stateOf(b.dump());
    if (on != onLoaded) {
        ADD_FAILURE() << "after \"" << answer << "\" the loaded save plays on differently:\n"
                      << differences(on, onLoaded);
        return false;
    }
    return true;
}

}  // namespace

// The demo, played to its end: at each wait (the title's labels, Next prompts, menus, the
// garden's sprite waits) the state is saved, loaded into a fresh player and compared, and
// the loaded player answers as the first one does. The second half frees its sprites with
// fr 0, which leaves click counts behind for layers that are gone: those saves load too.
TEST(SaveRoundTrip, TheDemoAtEveryWait) {
    TestPlayer p(kDemoDir);
    int menus = 0, prompts = 0, labelWaits = 0, spriteWaits = 0, afterFreeing = 0, failures = 0;
    int64_t t = 0;
    std::string last;
    for (int stops = 0; stops < 400 && !p.program->app.Terminated() && t < 30 * 60 * 1000;) {
        t += 25;
        p.runUntil(t);
        TOrvane_Demo& m = p.M();
        if (!waitsForReader(m)) continue;
        const std::vector<std::string> answers = answersOf(m);
        if (answers.empty()) break;  // the end: nothing more to answer
        std::string answer = answers.front();
        if (answer.rfind("click item", 0) == 0) {
            int items = 0;
            for (const std::string& a : answers) items += a.rfind("click item", 0) == 0;
            answer = answers[static_cast<size_t>(menus % items)];
            ++menus;
        } else if (answer.rfind("click label", 0) == 0) {
            ++labelWaits;
        } else if (answer.rfind("click sprite", 0) == 0) {
            ++spriteWaits;
        } else {
            ++prompts;
        }
        if (m.SpriteState.size() > m.Images.size()) ++afterFreeing;
        SCOPED_TRACE("at " + std::to_string(t) + " ms, before \"" + answer + "\"");
        ++stops;
        if (!roundTrip(p, kDemoDir, answer) && ++failures >= 3) break;
        t = p.now();
    }
    RecordProperty("stops", std::to_string(menus) + " menus, " + std::to_string(prompts) + " prompts, " +
                                std::to_string(labelWaits) + " label waits, " + std::to_string(spriteWaits) +
                                " sprite waits, " + std::to_string(afterFreeing) + " after freeing");
    std::cerr << menus << " menus, " << prompts << " prompts, " << labelWaits << " label waits, " << spriteWaits
              << " sprite waits, " << afterFreeing << " after freeing\n";
    EXPECT_TRUE(p.program->app.Terminated());
    EXPECT_TRUE(p.errors().empty());
    EXPECT_GE(menus, 2);
    EXPECT_GE(prompts, 5);
    EXPECT_GE(labelWaits, 1);
    EXPECT_GE(spriteWaits, 2);
    EXPECT_GE(afterFreeing, 1);  // the stops after fr 0 were among them
}

// Saves written by the program of the first save format: one made after the story freed its
// sprites with fr 0 (that program refused to load it), one at a full page whose last
// character waits for the next page. Both load to the state the writing player dumped, and
// the player goes on from them as the writing player did.
TEST(SaveRoundTrip, SavesOfTheFirstFormatStillLoad) {
    const std::string fixtures = ORVANE_TEST_STORIES "/saves-v1";
    StoryDir dir({});
    dir.writeRaw("script/apex.txt", slurp(fixtures + "/script/apex.txt"));
    dir.writeRaw("graph/s.bmp", slurp(fixtures + "/graph/s.bmp"));
    const std::string hash = storyIdentity(dir.path());
    struct Case {
        const char* name;
        int64_t savedAt;
        const char* answeredBefore;  // the answers the writing player had been given
    };
    const Case cases[] = {{"after-freeing", 2000, "1000 key Space\n"},
                          {"full-page", 40000, "1000 key Space\n2500 key Space\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = slurp(fixtures + "/saves/" + c.name + ".sav");
        ASSERT_EQ(bytes.substr(0, 16), std::string("ORVANE SAVE\n\x01\0\0\0", 16));  // format 1
        TestPlayer loaded(dir.path());
        std::string why;
        ASSERT_TRUE(restoreSave(*loaded.program, bytes, hash, why)) << why;
        const json want = stateOf(json::parse(slurp(fixtures + "/saves/" + c.name + ".json")));
        const json got = stateOf(loaded.dump());
        EXPECT_TRUE(got == want) << differences(want, got);
        // The same story played afresh to the moment of the save (the dump was written before
        // the cursor's blink due at that moment), and both answered alike.
        TestPlayer fresh(dir.path());
        fresh.events(c.answeredBefore);
        fresh.runUntil(c.savedAt - 1);
        EXPECT_TRUE(stateOf(fresh.dump()) == want) << differences(want, stateOf(fresh.dump()));
        fresh.key(c.savedAt + 10, "Space");
        loaded.key(10, "Space");
        fresh.runUntil(c.savedAt + 6000);
        loaded.runUntil(6000);
        EXPECT_TRUE(stateOf(loaded.dump()) == stateOf(fresh.dump()))
            << differences(stateOf(fresh.dump()), stateOf(loaded.dump()));
    }
}

// Saves of the second format, written by an earlier program at stops of a small story that
// sets every field a save holds (variables, a label with a target, a sprite and a picture, a
// sound, the text window, a menu and its style, a jump into another script) and of the demo
// played by its story test. The format is an interface: the same story played to the same
// stop saves to these bytes exactly, and each save loads and saves again unchanged.
TEST(SaveFormat, SavesOfTheSecondFormatKeepTheirBytes) {
    const std::string fixtures = ORVANE_TEST_STORIES "/saves-v2";
    StoryDir story({});
    for (const char* f : {"script/apex.txt", "script/b.txt", "graph/s.bmp", "graph/p.bmp", "sound/r.wav"})
        story.writeRaw(f, slurp(fixtures + "/" + f));
    struct Case {
        std::string dir, events, save;
        int64_t at;
    };
    const std::string storyEvents = slurp(fixtures + "/events.txt");
    const std::string demoEvents = slurp(kDemoDir + "/tests/story-test.txt");
    std::vector<Case> cases;
    for (int64_t at : {300, 1000, 2500, 3500, 4100, 5000})
        cases.push_back({story.path(), storyEvents, fixtures + "/saves/at-" + std::to_string(at) + ".sav", at});
    for (int64_t at : {20, 161408, 180600})
        cases.push_back({kDemoDir, demoEvents, fixtures + "/demo-saves/at-" + std::to_string(at) + ".sav", at});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.save);
        const std::string want = slurp(c.save);
        ASSERT_EQ(want.substr(0, 16), std::string("ORVANE SAVE\n\x02\0\0\0", 16));  // format 2
        const std::string hash = storyIdentity(c.dir);
        // The story's identity is the first field: a different one means the story was changed
        // since the saves were written, not the format.
        ASSERT_NE(want.find(hash), std::string::npos) << "the story has changed since its saves were written";
        TestPlayer played(c.dir);
        played.events(c.events);
        played.runUntil(c.at);
        EXPECT_TRUE(encodeSave(*played.program, hash) == want) << "a fresh save has other bytes";
        TestPlayer loaded(c.dir);
        std::string why;
        ASSERT_TRUE(restoreSave(*loaded.program, want, hash, why)) << why;
        EXPECT_TRUE(encodeSave(*loaded.program, hash) == want) << "the loaded save saves to other bytes";
        EXPECT_TRUE(stateOf(loaded.dump()) == stateOf(played.dump()))
            << differences(stateOf(played.dump()), stateOf(loaded.dump()));
    }
}

// A save is outside input. States no story can bring the player to, forged into the player
// and saved, are refused as damaged, and the player loading them stays as it was.
TEST(ForgedSave, EveryFieldIsCheckedBeforeAnythingChanges) {
    auto story = storyWith(
        "{vr 'n'}{eq 'n' 5}{sp 'Menu1.jpg' 'Star' 10 10}{lb 'Door' 'b' 300 300 12 'Open' 'White' 'Red' ''}"
        "Some text here{ca 'b' 400 300 12 'White' 'Red' ''}{cs 'A#one|B#two|'}\n{one}A{st}\n{two}B{st}\n\n");
    const std::string hash = storyIdentity(story->path());
    struct Case {
        const char* name;
        std::function<void(TOrvane_Demo&)> forge;
        const char* why;
    };
    const Case cases[] = {
        {"a character at the far left of the int range, of width -1",
         [](TOrvane_Demo& m) {
             std::vector<TextCell> cells = m.Canvas().cells();
             cells.push_back({{INT32_MIN, 0, -1, 14}, 'x', 0, 0});
             m.Canvas().Restore(m.Canvas().bitmap(), cells, m.Canvas().PenPos());
         },
         "a character of its page lies outside it"},
        {"a character far off the page",
         [](TOrvane_Demo& m) {
             std::vector<TextCell> cells = m.Canvas().cells();
             cells.push_back({{5000000, 5, 8, 14}, 'x', 0, 0});
             m.Canvas().Restore(m.Canvas().bitmap(), cells, m.Canvas().PenPos());
         },
         "a character of its page lies outside it"},
        {"a character of an impossible size",
         [](TOrvane_Demo& m) {
             std::vector<TextCell> cells = m.Canvas().cells();
             cells.push_back({{5, 5, INT32_MAX, 14}, 'x', 0, 0});
             m.Canvas().Restore(m.Canvas().bitmap(), cells, m.Canvas().PenPos());
         },
         "a character of its page lies outside it"},
        {"the reading position at the end of the int range", [](TOrvane_Demo& m) { m.ReadPos = INT32_MAX; },
         "the reading position is out of range"},
        {"the line number below any line", [](TOrvane_Demo& m) { m.LineIndex = -7; }, "the line number is out of range"},
        {"the return point at the end of the int range",
         [](TOrvane_Demo& m) { m.ReturnPoint = {1, INT32_MIN}; }, "the return point is out of range"},
        {"characters on the line at the end of the int range", [](TOrvane_Demo& m) { m.LineChars() = INT32_MAX; },
         "the characters on the line are out of range"},
        {"the line machine in no state", [](TOrvane_Demo& m) { m.BootState() = 77; }, "in no state it has"},
        {"a countdown of centuries",
         [](TOrvane_Demo& m) { m.Dot_Timer.RestoreCountdown(true, 5, int64_t{1} << 50, false); },
         "a timer's countdown is out of range"},
        {"a sprite half pinned", [](TOrvane_Demo& m) { m.SpriteState.back().Pinned = 7; }, "neither pinned nor not"},
        {"a backlog longer than kept",
         [](TOrvane_Demo& m) {
             for (size_t i = 0; i <= TOrvane_Demo::kBacklogPages; ++i) m.Backlog.push_back("page");
         },
         "its backlog is longer than the player keeps"},
        {"a chosen item twice",
         [](TOrvane_Demo& m) {
             m.ChosenItems = {m.ChoiceItems[0], m.ChoiceItems[0]};
         },
         "a chosen menu item is not one of its items"},
    };
    TestPlayer target(story->path());
    target.runUntil(300);
    const json before = target.dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPlayer forger(story->path());
        forger.runUntil(2500);
        ASSERT_EQ(forger.dump()["menu"]["items"].size(), 3u);
        // Saved as it stands, it loads.
        std::string why;
        {
            TestPlayer other(story->path());
            ASSERT_TRUE(restoreSave(*other.program, encodeSave(*forger.program, hash), hash, why)) << why;
        }
        c.forge(forger.M());
        EXPECT_FALSE(restoreSave(*target.program, encodeSave(*forger.program, hash), hash, why));
        EXPECT_NE(why.find("the save is damaged: "), std::string::npos) << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_TRUE(target.dump() == before);
        // The forged player's chosen items are not freed twice when it goes.
        forger.M().ChosenItems.clear();
    }
}

// Random small stories played by a random reader: at random moments, busy or waiting, the
// state is saved, loaded into a fresh player and compared, and both play on alike.
TEST(SaveRoundTrip, RandomBusyStates) {
    std::mt19937 rng(20240611);
    int trips = 0;
    for (int story = 0; story < 10; ++story) {
        StoryDir dir({{"script/apex.txt", randomStory(rng)}, {"script/b.txt", "#In b{eq 'j' 1}{st}\n{rt}\n"}});
        dir.writeRaw("graph/s.bmp", bmpOf(30, 20, 0xFFCC00));
        dir.writeRaw("graph/p.bmp", bmpOf(12, 40, 0x3366CC));
        dir.writeRaw("sound/r.wav", "RIFF");
        TestPlayer p(dir.path());
        int64_t t = 0;
        for (int step = 0; step < 40 && !p.program->app.Terminated(); ++step) {
            t += 10 + static_cast<int64_t>(rng() % 700);
            p.runUntil(t);
            std::string answer;
            const std::vector<std::string> answers = answersOf(p.M());
            if (waitsForReader(p.M()) && !answers.empty()) answer = answers[rng() % answers.size()];
            if (rng() % 3 == 0 || !answer.empty()) {
                SCOPED_TRACE("story " + std::to_string(story) + " at " + std::to_string(t) + " ms");
                ++trips;
                if (!roundTrip(p, dir.path(), answer, 10 + static_cast<int64_t>(rng() % 1500))) {
                    ADD_FAILURE() << "script/apex.txt:\n" << p.dump()["script"]["lines"].dump();
                    return;
                }
                t = p.now();
            }
        }
    }
    EXPECT_GE(trips, 100);
}

// ---------------------------------------------------------------- the reader's own files

namespace {

// Points HOME and the XDG folders at a temporary home of the test's own.
class ReaderFiles : public ScratchHomeTest {
protected:
    void SetUp() override {
        ScratchHomeTest::SetUp();
        // The pictures folder is found from the desktop's user-dirs file here.
        unsetenv("XDG_PICTURES_DIR");
    }
    // A FIFO at `path` (its folders made).
    void fifoAt(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    }
    std::vector<std::string> filesIn(const std::string& dir) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir, ec))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct RunResult {
    int status;
    std::string err;
};

// Runs the program in `dir` with this test's home, bounded in time: a program that hangs is
// ended after 20 s and reported with the status 124.
RunResult runBounded(const std::string& dir, const std::string& args) {
    const std::string err = dir + "/.err";
    const std::string cmd = "cd '" + dir + "' && timeout -k 5 20 '" ORVANE_BINARY "' " + args + " >/dev/null 2>'" + err + "'";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(err)};
}

}  // namespace

// A FIFO where the player keeps its own files (the fonts' kept choices, the desktop's list of
// user folders, the latest save) is refused at once instead of blocking the player for ever.
TEST_F(ReaderFiles, AFifoInPlaceOfTheReadersOwnFilesIsRefusedWithoutWaiting) {
    auto story = storyWith("Hello{st}\n");
    story->writeRaw("ev.txt", "500 key F12\n600 key F9\n");
    fifoAt(home_ + "/cache/orvane/font-choices");
    fifoAt(home_ + "/config/user-dirs.dirs");
    fifoAt(home_ + "/data/orvane/saves/" + storyFolderId(story->path()) + "/save-29991231-235959-999.sav");

    const RunResult played = runBounded(story->path(), "--headless --events ev.txt --until 1000");
    EXPECT_EQ(played.status, 0) << played.err;
    // The screenshot went to the usual pictures folder; the save was not loaded, and the
    // reader was told why.
    EXPECT_EQ(filesIn(home_ + "/Pictures").size(), 1u);
    EXPECT_NE(played.err.find("Not loaded: "), std::string::npos) << played.err;
    EXPECT_NE(played.err.find("is not a regular file"), std::string::npos) << played.err;

    const RunResult continued = runBounded(story->path(), "--headless --continue --until 500");
    EXPECT_EQ(continued.status, 0) << continued.err;
    EXPECT_NE(continued.err.find("is not a regular file"), std::string::npos) << continued.err;

    // The same files read in this process.
    std::string bytes, why;
    EXPECT_FALSE(readSmallFile(home_ + "/config/user-dirs.dirs", 65536, bytes, &why));
    EXPECT_NE(why.find("is not a regular file"), std::string::npos) << why;
    EXPECT_EQ(picturesDir(), home_ + "/Pictures");
}

// A story that passes a save point every millisecond writes one a second at most (by the
// story's clock) and keeps the newest twenty; the reader's own saves stay.
TEST_F(ReaderFiles, SavePointsInALoopAreFewAndPruned) {
    auto story = storyWith("{vr 'i'}Start\n{loop}{eq 'i' i+1}{sv}{pa 1}{gt 'loop'}\n\n");
    TestPlayer p(story->path());
    Reader reader(*p.program, Settings{}, story->path());
    p.runUntil(500);
    ASSERT_TRUE(reader.save());  // the reader's own
    const std::string mine = fs::path(reader.latestSave()).filename().string();
    p.runUntil(30500);
    ASSERT_GT(p.M().FindVar("i")->Value, 5000);  // the loop ran all along
    const std::vector<std::string> files = filesIn(reader.saveFolder());
    EXPECT_EQ(files.size(), 21u);
    EXPECT_EQ(std::count(files.begin(), files.end(), mine), 1);
    // The newest is a save point of the last second, and it loads.
    EXPECT_NE(reader.latestSave().find("-point.sav"), std::string::npos);
    TestPlayer other(story->path());
    Reader second(*other.program, Settings{}, story->path());
    ASSERT_TRUE(second.loadLatest()) << second.notice();
    EXPECT_GE(other.M().FindVar("i")->Value, p.M().FindVar("i")->Value - 1000);
}

}  // namespace orv::test

