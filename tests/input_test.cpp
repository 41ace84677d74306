// The boot machine on Text_Timer and the reader's keys and clicks: pausing, answering the
// Next prompt, hiding and showing the text window, and the routing of both windows' input.
//
// With the default delay a script that starts with text types its n-th character at 1 + 50 n;
// "#" as the first character starts the text on a fresh screen line at y = 14.
#include <gtest/gtest.h>

#include <tuple>

#include "support/TestPlayer.h"

namespace orv::test {

namespace {

using json = nlohmann::json;



}  // namespace

// ---------------------------------------------------------------- the boot machine

TEST(BootTest, TheFirstTickMovesSurfaceAndCursorAndStartsTheScript) {
    auto story = storyWith("ab\nc\n");
    TestPlayer p(story->path());
    p.runUntil(0);
    json d = p.dump();
    EXPECT_EQ(d["metrics"]["BootState"], 0);
    EXPECT_EQ(d["images"][1]["parent"], "Orvane_Demo");
    EXPECT_EQ(d["cursor"]["parent"], "Orvane_Demo");
    EXPECT_TRUE(d["script"]["lines"].is_null());
    EXPECT_EQ(d["timers"]["Text_Timer"], timer(true, 1));

    p.runUntil(1);
    d = p.dump();
    EXPECT_EQ(d["metrics"]["BootState"], 1);
    EXPECT_EQ(d["images"][1]["parent"], "Form2");
    EXPECT_EQ(d["cursor"]["parent"], "Form2");
    // Both keep their coordinates, now measured in the text window.
    EXPECT_EQ(d["images"][1]["left"], 0);
    EXPECT_EQ(d["images"][1]["top"], 0);
    EXPECT_EQ(d["cursor"]["left"], 56);
    EXPECT_EQ(d["cursor"]["top"], 56);
    EXPECT_EQ(d["script"]["file"], "script/apex.txt");
    EXPECT_EQ(d["script"]["lines"], json::array({"ab", "c"}));
    EXPECT_EQ(d["script"]["lineIndex"], 1);
    EXPECT_EQ(d["script"]["readPos"], 1);
    EXPECT_EQ(d["script"]["curLine"], "ab");
    EXPECT_FALSE(d["flags"]["InCommand"]);
    EXPECT_EQ(d["timers"]["String_Timer"], timer(true, 50));
    EXPECT_FALSE(d["timers"]["Text_Timer"]["enabled"]);
    EXPECT_TRUE(d["errors"].empty());
}

TEST(BootTest, AMissingBootScriptEndsTheBootAtTheLoad) {
    StoryDir story(std::map<std::string, std::string>{{"script/other.txt", "ab\n"}});
    TestPlayer p(story.path());
    p.runUntil(1);
    json d = p.dump();
    ASSERT_EQ(d["errors"].size(), 1u);
    EXPECT_NE(d["errors"][0].get<std::string>().find("apex.txt"), std::string::npos);
    // The steps before the load ran...
    EXPECT_EQ(d["metrics"]["BootState"], 1);
    EXPECT_EQ(d["images"][1]["parent"], "Form2");
    EXPECT_EQ(d["cursor"]["parent"], "Form2");
    // ...and nothing after it: no line, no timer but the blink.
    EXPECT_TRUE(typingTimersOff(d));
    EXPECT_TRUE(d["timers"]["Cursor_Timer"]["enabled"]);

    // The text window's key-down and click were never bound: a held key does not touch the
    // typing speed, and a click does not hide the window although every timer is off.
    p.keyDown(100, "a");
    p.click(200, "text");
    p.runUntil(5000);
    d = p.dump();
    EXPECT_EQ(d["timers"]["String_Timer"], timer(false, 50));
    EXPECT_TRUE(d["textWindow"]["visible"]);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Test"}}));
    EXPECT_EQ(d["errors"].size(), 1u);
}

// The choice hand-over (state 5) and values the machine does not know, set on an idle player.
TEST(BootTest, ChoiceStateAndUnknownStates) {
    struct Case {
        const char* name;
        int32_t state;
        ScriptPos target;
        bool fails;
    };
    const std::vector<Case> cases{
        {"a found target", 5, {3, 1}, false},
        {"no target", 5, {-1, -1}, true},
        {"an unknown state", 7, {3, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto story = storyWith("#ab\ncdefg\n");
        TestPlayer p(story->path());
        // "#ab" ends at 201, "cdefg" is fetched at 202 and ends at 502; the poll runs from 503.
        p.runUntil(1000);
        ASSERT_TRUE(p.dump()["timers"]["Text_Timer"]["enabled"]);
        p.M().ChoiceTarget = c.target;
        p.M().BootState() = c.state;
        p.runUntil(1001);
        json d = p.dump();
        if (c.state == 5 && !c.fails) {
            EXPECT_EQ(d["metrics"]["BootState"], 1);
            EXPECT_EQ(d["script"]["curLine"], "cdefg");
            EXPECT_EQ(d["script"]["readPos"], 3);
            EXPECT_EQ(d["script"]["lineIndex"], 2);
            EXPECT_EQ(d["timers"]["String_Timer"], timer(true, 50));
            EXPECT_FALSE(d["timers"]["Text_Timer"]["enabled"]);
            p.runUntil(1151);
            EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Test"}, {0, 14, "ab"}, {0, 28, "cdefg"}, {0, 42, "efg"}}));
            EXPECT_TRUE(p.errors().empty());
        } else {
            // A choice that leads nowhere is reported once, naming the marker and the file, and
            // the machine goes back to handing over lines; typing stays stopped.
            const int32_t after = c.fails ? 1 : c.state;
            EXPECT_EQ(d["metrics"]["BootState"], after);
            EXPECT_TRUE(typingTimersOff(d));
            if (c.fails)
                EXPECT_EQ(d["errors"], json::array({"The choice leads to no marker {} in script/apex.txt."}));
            else
                EXPECT_TRUE(d["errors"].empty());
            EXPECT_EQ(d["script"]["lineIndex"], 2);
            p.runUntil(5000);
            EXPECT_TRUE(typingTimersOff(p.dump()));
            EXPECT_EQ(p.dump()["metrics"]["BootState"], after);
            EXPECT_EQ(p.dump()["errors"].size(), c.fails ? 1u : 0u);
            EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Test"}, {0, 14, "ab"}, {0, 28, "cdefg"}}));
        }
    }
}

// ---------------------------------------------------------------- keys and clicks

TEST(InputTest, AClickWhileTypingPausesAndTheAnswerGoesOnOnTheSamePage) {
    struct Case {
        const char* answer;  // an events-file action
    };
    const std::vector<Case> cases{{"click next"}, {"key Enter"}, {"key Space"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        auto story = storyWith("#abcdefgh\nz\n");
        TestPlayer p(story->path());
        p.click(130, "text");  // after "#" at 51 and "a" at 101
        p.runUntil(130);
        json d = p.dump();
        EXPECT_TRUE(d["next"]["visible"]);
        EXPECT_TRUE(d["flags"]["Held"]);
        EXPECT_TRUE(typingTimersOff(d));
        EXPECT_TRUE(d["textWindow"]["visible"]);
        p.runUntil(499);
        EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Test"}, {0, 14, "a"}}));

        p.events(std::string("500 ") + c.answer);
        p.runUntil(500);
        d = p.dump();
        EXPECT_FALSE(d["next"]["visible"]);
        EXPECT_FALSE(d["flags"]["Held"]);
        EXPECT_EQ(d["timers"]["String_Timer"], timer(true, 50));
        EXPECT_EQ(d["text"]["pen"], json::array({7, 14}));
        EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Test"}, {0, 14, "a"}}));
        p.runUntil(550);
        EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Test"}, {0, 14, "ab"}}));
    }
}

TEST(InputTest, AClickWhileWaitingHidesTheTextWindow) {
    struct Case {
        const char* name;
        std::string script;
        bool nextShown;
    };
    const std::vector<Case> cases{
        {"waiting at st", "ab{st}cd\ne\n", true},
        {"waiting after a run on the last line", "ab\n{pz}\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto story = storyWith(c.script);
        TestPlayer p(story->path());
        p.runUntil(499);
        ASSERT_TRUE(typingTimersOff(p.dump()));
        p.click(500, "text");
        p.runUntil(500);
        json d = p.dump();
        EXPECT_FALSE(d["textWindow"]["visible"]);
        EXPECT_EQ(d["next"]["visible"], c.nextShown);
        EXPECT_EQ(d["flags"]["Held"], c.nextShown);
        EXPECT_TRUE(typingTimersOff(d));
        if (c.nextShown) {
            // The prompt on the main window can still be answered; typing goes on unseen.
            p.click(600, "next");
            p.runUntil(650);
            d = p.dump();
            EXPECT_FALSE(d["next"]["visible"]);
            EXPECT_FALSE(d["textWindow"]["visible"]);
            EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testabc"}}));
        }
    }
}

TEST(InputTest, AClickOnTheMainWindowShowsTheTextWindowOnlyWhenItIsOn) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "TextWindowOn" : "TextWindowOn false");
        auto story = storyWith("ab\n{pz}\n");
        TestPlayer p(story->path());
        // While the window is visible a click on the main window beside it changes nothing.
        p.M().TextWindowOn = on;
        p.click(400, 10, 10);
        p.runUntil(400);
        EXPECT_TRUE(p.dump()["textWindow"]["visible"]);
        p.click(500, "text");
        p.runUntil(500);
        ASSERT_FALSE(p.dump()["textWindow"]["visible"]);
        p.click(600, "main");
        p.runUntil(600);
        const json d = p.dump();
        EXPECT_EQ(d["textWindow"]["visible"], on);
        EXPECT_TRUE(typingTimersOff(d));
        EXPECT_FALSE(d["next"]["visible"]);
    }
}

TEST(InputTest, AClickDuringAPauseCancelsTheRestOfIt) {
    auto story = storyWith("{pa 1000}ab\nc\n");
    TestPlayer p(story->path());
    p.runUntil(1);
    EXPECT_EQ(p.dump()["timers"]["Dot_Timer"], timer(true, 1000));
    p.click(200, "text");
    p.runUntil(200);
    json d = p.dump();
    EXPECT_TRUE(d["next"]["visible"]);
    EXPECT_TRUE(d["flags"]["Held"]);
    EXPECT_TRUE(typingTimersOff(d));
    p.key(300, "Enter");
    p.runUntil(349);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Test"}}));
    p.runUntil(350);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testa"}}));
    // The pause's own end would have come at 1001; nothing is left of it.
    p.runUntil(1001);
    d = p.dump();
    EXPECT_FALSE(d["timers"]["Dot_Timer"]["enabled"]);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testab"}, {0, 14, "c"}}));
}

TEST(InputTest, OnlyEnterAndSpaceAnswerTheNextPrompt) {
    struct Case {
        const char* key;
        bool answers;
    };
    const std::vector<Case> cases{{"Enter", true}, {"Space", true}, {"a", false},
                                  {"5", false},    {"Escape", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto story = storyWith("ab{st}cd\ne\n");
        TestPlayer p(story->path());
        p.runUntil(151);
        ASSERT_TRUE(p.dump()["next"]["visible"]);
        p.key(500, c.key);
        p.runUntil(500);
        const json d = p.dump();
        EXPECT_EQ(d["next"]["visible"], !c.answers);
        EXPECT_EQ(d["flags"]["Held"], !c.answers);
        EXPECT_EQ(d["timers"]["String_Timer"], timer(c.answers, 50));
        p.runUntil(550);
        EXPECT_EQ(runsOf(p), (Runs{{0, 0, c.answers ? "Testabc" : "Testab"}}));
    }
}

TEST(InputTest, EnterWithoutThePromptDoesNotClearThePage) {
    auto story = storyWith("ab\n");
    TestPlayer p(story->path());
    p.key(1000, "Enter");
    p.key(1001, "Space");
    p.runUntil(2000);
    const json d = p.dump();
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testab"}}));
    EXPECT_EQ(d["text"]["pen"], json::array({0, 14}));
    EXPECT_FALSE(d["next"]["visible"]);
    EXPECT_FALSE(d["timers"]["String_Timer"]["enabled"]);
    EXPECT_TRUE(d["timers"]["Text_Timer"]["enabled"]);
}

// The end-of-script poll keeps Text_Timer pending, so a click there is a pause, and its answer
// runs the pump's line end once more.
TEST(InputTest, APauseDuringTheEndOfScriptPollAddsOneLineFeed) {
    auto story = storyWith("ab\n");
    TestPlayer p(story->path());
    p.click(500, "text");
    p.runUntil(500);
    json d = p.dump();
    EXPECT_TRUE(d["next"]["visible"]);
    EXPECT_TRUE(d["textWindow"]["visible"]);
    EXPECT_TRUE(typingTimersOff(d));
    EXPECT_EQ(d["text"]["pen"], json::array({0, 14}));
    p.click(600, "next");
    p.runUntil(650);
    d = p.dump();
    EXPECT_EQ(d["text"]["pen"], json::array({0, 28}));
    EXPECT_EQ(d["cursor"]["top"], 28);
    EXPECT_TRUE(d["timers"]["Text_Timer"]["enabled"]);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testab"}}));
    p.runUntil(5000);
    d = p.dump();
    EXPECT_EQ(d["text"]["pen"], json::array({0, 28}));
    EXPECT_TRUE(d["timers"]["Text_Timer"]["enabled"]);
    EXPECT_FALSE(d["timers"]["String_Timer"]["enabled"]);
}

TEST(InputTest, KeysAndClicksArriveThroughTheEventsFile) {
    auto story = storyWith("#abcdef\nz\n");
    TestPlayer p(story->path());
    p.events(
        "# speed up, pause with a click, answer with Space\n"
        "60 keydown a\n"
        "70 keyup a\n"
        "\n"
        "130 click text   # pauses\n"
        "400 key Space\n");
    struct Step {
        int64_t t;
        std::string typed;
        bool nextShown;
        int interval;
    };
    const std::vector<Step> steps{
        {59, "", false, 50},
        // The key-down restarts the countdown at 5 ms; the key-up at 70 comes before the tick
        // due then and restarts it at 50 ms.
        {64, "", false, 5},
        {65, "a", false, 5},
        {119, "a", false, 50},
        {120, "ab", false, 50},
        {130, "ab", true, 50},
        {449, "ab", false, 50},
        {450, "abc", false, 50},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("t = " + std::to_string(s.t));
        p.runUntil(s.t);
        const json d = p.dump();
        Runs expected{{0, 0, "Test"}};
        if (!s.typed.empty()) expected.emplace_back(0, 14, s.typed);
        EXPECT_EQ(runsOf(p), expected);
        EXPECT_EQ(d["next"]["visible"], s.nextShown);
        EXPECT_EQ(d["timers"]["String_Timer"]["interval"], s.interval);
    }
}

TEST(InputTest, BothWindowsRouteKeysOnceTheBootHasBoundThem) {
    auto story = storyWith("ab{st}cd\ne\n");
    TestPlayer p(story->path());
    // Before the boot tick the text window, which has the keyboard, has no key-down handler.
    p.keyDown(0, "a");
    p.runUntil(0);
    EXPECT_EQ(p.dump()["timers"]["String_Timer"]["interval"], 50);
    p.keyUp(0, "a");
    p.keyDown(20, "a");
    p.runUntil(20);
    EXPECT_EQ(p.dump()["timers"]["String_Timer"]["interval"], 5);
    p.keyUp(30, "a");
    p.runUntil(151);
    ASSERT_TRUE(p.dump()["next"]["visible"]);

    // A click beside the text window gives the keyboard to the main window, whose handlers
    // were bound at its creation.
    p.click(200, 10, 10);
    p.keyDown(300, "b");
    p.runUntil(300);
    EXPECT_EQ(p.dump()["timers"]["String_Timer"]["interval"], 5);
    p.keyUp(310, "b");
    p.runUntil(310);
    EXPECT_EQ(p.dump()["timers"]["String_Timer"]["interval"], 50);
    p.key(400, "Space");
    p.runUntil(400);
    EXPECT_FALSE(p.dump()["next"]["visible"]);
    p.runUntil(450);
    EXPECT_EQ(runsOf(p), (Runs{{0, 0, "Testabc"}}));
}

}  // namespace orv::test
