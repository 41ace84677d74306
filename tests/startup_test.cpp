// Start-up and shutdown: what the screen and the state hold once the main window exists,
// and the ways start-up stops early.
#include <gtest/gtest.h>

#include "support/TestPlayer.h"

namespace orv::test {

TEST(StartUp, ScreenAfterStartUpHoldsProbeCursorAndDefaults) {
    auto story = storyWith("Hello\n");
    TestPlayer p(story->path());
    const auto d = p.dump();  // time 0: start-up done, the event loop not yet running

    // The font probe stays on the surface; the pen stands right behind it.
    ASSERT_EQ(d["text"]["runs"].size(), 1u);
    EXPECT_EQ(d["text"]["runs"][0]["text"], "Test");
    EXPECT_EQ(d["text"]["runs"][0]["x"], 0);
    EXPECT_EQ(d["text"]["runs"][0]["y"], 0);
    EXPECT_EQ(d["text"]["runs"][0]["color"], "#00FF00");
    EXPECT_EQ(d["text"]["runs"][0]["background"], "#000000");
    EXPECT_EQ(d["text"]["pen"], nlohmann::json::array({28, 0}));
    EXPECT_EQ(d["text"]["font"]["name"], "Courier New");
    EXPECT_EQ(d["text"]["font"]["size"], 8);
    EXPECT_EQ(d["text"]["width"], 1024);
    EXPECT_EQ(d["text"]["height"], 768);
    EXPECT_EQ(d["script"]["curLine"], "Test");
    EXPECT_TRUE(d["script"]["lines"].is_null());
    EXPECT_EQ(d["script"]["readPos"], 0);

    EXPECT_EQ(d["metrics"]["CharWidthFix"], 1);
    EXPECT_EQ(d["metrics"]["MaxStringLength"], 120);
    EXPECT_EQ(d["metrics"]["TypeDelay"], 50);
    EXPECT_EQ(d["metrics"]["BootState"], 0);

    EXPECT_EQ(d["cursor"]["left"], 56);
    EXPECT_EQ(d["cursor"]["top"], 56);
    EXPECT_EQ(d["cursor"]["visible"], true);
    EXPECT_EQ(d["cursor"]["parent"], "Orvane_Demo");

    const auto& t = d["timers"];
    EXPECT_EQ(t["Cursor_Timer"], (nlohmann::json{{"enabled", true}, {"interval", 500}}));
    EXPECT_EQ(t["Text_Timer"], (nlohmann::json{{"enabled", true}, {"interval", 1}}));
    EXPECT_EQ(t["String_Timer"], (nlohmann::json{{"enabled", false}, {"interval", 50}}));
    EXPECT_EQ(t["Dot_Timer"]["enabled"], false);
    EXPECT_EQ(t["Destructor_Timer"], (nlohmann::json{{"enabled", false}, {"interval", 20}}));

    // The background holds the start picture but stays hidden; the surface is in front.
    ASSERT_EQ(d["images"].size(), 2u);
    EXPECT_EQ(d["images"][0]["file"], "Graph/Menu1.jpg");
    EXPECT_EQ(d["images"][0]["visible"], false);
    EXPECT_EQ(d["images"][0]["width"], 1024);  // aligned to the main window's client area
    EXPECT_EQ(d["images"][0]["height"], 768);
    EXPECT_EQ(d["images"][1]["visible"], true);
    EXPECT_EQ(d["images"][1]["parent"], "Orvane_Demo");
    EXPECT_TRUE(d["spriteState"].empty());

    EXPECT_EQ(d["next"]["caption"], "Дальше");
    EXPECT_EQ(d["next"]["visible"], false);
    EXPECT_EQ(d["next"]["left"], 928);
    EXPECT_EQ(d["next"]["top"], 724);
    EXPECT_EQ(d["textWindow"], (nlohmann::json{{"left", 234}, {"top", 190}, {"width", 688}, {"height", 453},
                                               {"visible", true}, {"color", "#000000"}}));
    EXPECT_EQ(d["mainWindow"], (nlohmann::json{{"color", "#000000"}, {"width", 1024}, {"height", 768}}));
    EXPECT_TRUE(d["errors"].empty());
    EXPECT_TRUE(d["messages"].empty());
    EXPECT_FALSE(d["exited"]);
    EXPECT_TRUE(d["sound"].is_null());
}

TEST(StartUp, CursorBlinksEveryHalfSecondUntilTheBootMovesIt) {
    auto story = storyWith("{st}\n");
    TestPlayer p(story->path());
    p.runUntil(499);
    EXPECT_TRUE(p.dump()["cursor"]["visible"]);
    p.runUntil(500);
    EXPECT_FALSE(p.dump()["cursor"]["visible"]);
    p.runUntil(1000);
    EXPECT_TRUE(p.dump()["cursor"]["visible"]);
    EXPECT_EQ(p.dump()["cursor"]["parent"], "Form2");
}

TEST(StartUp, MissingStartPictureStopsStartUpThere) {
    StoryDir story(std::map<std::string, std::string>{{"script/apex.txt", "Hello\n"}}, /*withStartPicture=*/false);
    TestPlayer p(story.path());
    auto d = p.dump();
    ASSERT_EQ(d["errors"].size(), 1u);
    EXPECT_EQ(d["errors"][0], "Cannot open file \"Graph/Menu1.jpg\". The system cannot find the file specified.");
    // Neither the surface, the probe, the defaults, the cursor nor the boot timer came about.
    EXPECT_TRUE(d["text"]["runs"].empty());
    EXPECT_EQ(d["metrics"]["CharWidthFix"], 0);
    EXPECT_EQ(d["metrics"]["TypeDelay"], 0);
    EXPECT_FALSE(d["cursor"]["visible"]);
    EXPECT_FALSE(d["timers"]["Text_Timer"]["enabled"]);
    EXPECT_FALSE(d["timers"]["Cursor_Timer"]["enabled"]);
    ASSERT_EQ(d["images"].size(), 2u);
    EXPECT_TRUE(d["images"][1].is_null());
    // The window stays open and idle; nothing is typed later either.
    p.runUntil(5000);
    d = p.dump();
    EXPECT_FALSE(d["exited"]);
    EXPECT_TRUE(d["text"]["runs"].empty());
    EXPECT_EQ(d["errors"].size(), 1u);
}

TEST(StartUp, UnavailableDisplayShowsItsMessageAndEnds) {
    auto story = storyWith("Hello\n");
    TestPlayer p(story->path(), /*displayAvailable=*/false);
    const auto d = p.dump();
    EXPECT_EQ(d["messages"], nlohmann::json::array({"Требуемый видеорежим не поддерживается"}));
    EXPECT_TRUE(d["exited"]);
    EXPECT_TRUE(d["images"].empty());
    EXPECT_FALSE(d["timers"]["Text_Timer"]["enabled"]);
}

TEST(StartUp, MissingBootScriptReportsAndBindsNothing) {
    StoryDir story(std::map<std::string, std::string>{{"script/other.txt", "Hello\n"}});
    TestPlayer p(story.path());
    p.runUntil(3000);
    const auto d = p.dump();
    ASSERT_EQ(d["errors"].size(), 1u);
    EXPECT_EQ(d["errors"][0], "Cannot open file \"script/apex.txt\". The system cannot find the file specified.");
    EXPECT_EQ(d["script"]["file"], "script/apex.txt");
    EXPECT_EQ(d["script"]["lines"], nlohmann::json::array());
    for (const char* t : {"Text_Timer", "String_Timer", "Dot_Timer"}) EXPECT_FALSE(d["timers"][t]["enabled"]) << t;
    EXPECT_TRUE(d["timers"]["Cursor_Timer"]["enabled"]);
    // The surface and cursor moved into the text window before the load failed.
    EXPECT_EQ(d["cursor"]["parent"], "Form2");
    EXPECT_EQ(d["images"][1]["parent"], "Form2");
    // The text window's click was never bound: a click on it does nothing.
    p.click(3100, "text");
    p.runUntil(3200);
    EXPECT_TRUE(p.dump()["textWindow"]["visible"]);
    EXPECT_FALSE(p.dump()["next"]["visible"]);
}

TEST(StartUp, ClosingTheMainWindowReleasesTheStateAndEnds) {
    auto story = storyWith("Hello\n");
    TestPlayer p(story->path());
    p.events("100 quit\n");
    p.runUntil(200);
    const auto d = p.dump();
    EXPECT_TRUE(d["exited"]);
    EXPECT_EQ(d["time"], 100);
    EXPECT_TRUE(d["script"]["lines"].is_null());
    EXPECT_TRUE(d["images"].empty());
    EXPECT_TRUE(d["vars"].empty());
}

}  // namespace orv::test
