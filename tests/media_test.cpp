// The text window, the text style, the background picture and the looping sound.
#include <gtest/gtest.h>

#include "support/TestPlayer.h"

namespace orv::test {

using nlohmann::json;

TEST(TextWindowTest, WtPlacesTheWindowSizesThePageAndClearsIt) {
    auto story = storyWith("{wt 100 50 400 300}Hi\nmore\n");
    TestPlayer p(story->path());
    p.runUntil(2);  // the boot ran the command; nothing typed yet
    auto d = p.dump();
    EXPECT_EQ(d["textWindow"], (json{{"left", 100}, {"top", 50}, {"width", 400}, {"height", 300},
                                     {"visible", true}, {"color", "#000000"}}));
    EXPECT_EQ(d["text"]["width"], 400);
    EXPECT_EQ(d["text"]["height"], 300);
    EXPECT_TRUE(d["text"]["runs"].empty());  // the probe text is gone
    EXPECT_EQ(d["text"]["pen"], json::array({0, 0}));
    EXPECT_EQ(d["cursor"]["left"], 0);
    EXPECT_EQ(d["cursor"]["top"], 0);
    p.runUntil(200);
    EXPECT_EQ(p.pageLines().at(0), "Hi");
    EXPECT_EQ(p.dump()["text"]["runs"][0]["x"], 0);
}

TEST(TextWindowTest, TextLeftBeyondANarrowerPageIsNotShown) {
    // The page's drawing area keeps its size; a narrower window clears only what it shows, so
    // the old text further right is still drawn but no longer visible.
    auto story = storyWith("{ti 1}{wt 0 0 1024 300}" + std::string(100, 'a') + "\n{wt 0 0 400 300}b\nmore\n");
    TestPlayer p(story->path());
    p.runUntil(400);
    const auto d = p.dump();
    EXPECT_EQ(p.pageLines(), (std::vector<std::string>{"b", "more"}));
    EXPECT_EQ(d["text"]["width"], 400);
}

TEST(TextWindowTest, WtWithABadNumberKeepsWhatWasSetBefore) {
    auto story = storyWith("{wt 100 50 'wide' 300}Hi\nmore\n");
    TestPlayer p(story->path());
    p.runUntil(500);
    const auto d = p.dump();
    EXPECT_EQ(d["errors"], json::array({"'wide' is not a valid integer value."}));
    EXPECT_EQ(d["textWindow"]["left"], 100);
    EXPECT_EQ(d["textWindow"]["top"], 50);
    EXPECT_EQ(d["textWindow"]["width"], 688);
    EXPECT_FALSE(d["timers"]["String_Timer"]["enabled"]);
}

TEST(TextWindowTest, ThTsAndTheMainWindowClick) {
    // th hides the window for good: a click on the main window does not bring it back.
    auto story = storyWith("{th}{st}x\nmore\n");
    TestPlayer p(story->path());
    p.click(100, 10, 10);
    p.runUntil(200);
    EXPECT_FALSE(p.dump()["textWindow"]["visible"]);
    EXPECT_FALSE(p.dump()["flags"]["TextWindowOn"]);

    // After ts the reader may hide the waiting window with a click and fetch it back.
    auto story2 = storyWith("{ts}{st}x\nmore\n");
    TestPlayer q(story2->path());
    q.runUntil(10);
    EXPECT_TRUE(q.dump()["flags"]["TextWindowOn"]);
    q.click(100, "text");
    q.runUntil(150);
    EXPECT_FALSE(q.dump()["textWindow"]["visible"]);
    q.click(200, 10, 10);
    q.runUntil(250);
    EXPECT_TRUE(q.dump()["textWindow"]["visible"]);
}

TEST(TextStyleTest, TaStylesTheTextTypedNextAndTbRepaintsThePage) {
    auto story = storyWith("{wt 0 0 600 400}ab{ta 10 'Red' 'White' 'Times New Roman' 'bi'}cd{tb 'Gray'}e\nmore\n");
    TestPlayer p(story->path());
    p.runUntil(210);  // a at 51, b at 101, the ta run at 151, c at 201
    auto d = p.dump();
    ASSERT_EQ(d["text"]["runs"].size(), 2u);
    EXPECT_EQ(d["text"]["runs"][0]["text"], "ab");
    EXPECT_EQ(d["text"]["runs"][0]["color"], "#00FF00");
    EXPECT_EQ(d["text"]["runs"][1]["text"], "c");
    EXPECT_EQ(d["text"]["runs"][1]["color"], "#FF0000");
    EXPECT_EQ(d["text"]["runs"][1]["background"], "#FFFFFF");
    EXPECT_EQ(d["text"]["font"], (json{{"name", "Times New Roman"}, {"size", 10}, {"color", "#FF0000"},
                                       {"bold", true}, {"italic", true}}));
    EXPECT_EQ(d["text"]["brush"], "#FFFFFF");
    EXPECT_EQ(d["textWindow"]["color"], "#FFFFFF");
    EXPECT_EQ(d["mainWindow"]["color"], "#000000");  // ta leaves the main window alone

    p.runUntil(400);
    d = p.dump();
    // tb cleared the page in its colour and typing went on from the top-left corner.
    ASSERT_EQ(d["text"]["runs"].size(), 1u);
    EXPECT_EQ(d["text"]["runs"][0]["text"], "e");
    EXPECT_EQ(d["text"]["runs"][0]["x"], 0);
    EXPECT_EQ(d["text"]["runs"][0]["y"], 0);
    EXPECT_EQ(d["text"]["runs"][0]["background"], "#808080");
    EXPECT_EQ(d["mainWindow"]["color"], "#808080");
    EXPECT_EQ(d["textWindow"]["color"], "#808080");
}

TEST(TextStyleTest, TaWithEmptyFontAndAttributesKeepsTheFaceAndGoesRegular) {
    auto story = storyWith("{ta 8 'Lime' 'Black' 'Courier New' 'b'}{ta 9 'White' 'Black' '' ''}x\nmore\n");
    TestPlayer p(story->path());
    p.runUntil(2);
    EXPECT_EQ(p.dump()["text"]["font"],
              (json{{"name", "Courier New"}, {"size", 9}, {"color", "#FFFFFF"}, {"bold", false}, {"italic", false}}));
}

TEST(BackgroundTest, BkShowsAPictureAndAMissingFileOnlyClearsIt) {
    StoryDir story(std::map<std::string, std::string>{
        {"script/apex.txt", "{bk 'nothing.jpg'}{pa 100}{bk 'menu1.jpg'}{pa 100}{bk 'gone.jpg'}x\nmore\n"}});
    TestPlayer p(story.path());
    p.runUntil(50);
    auto d = p.dump();
    EXPECT_FALSE(d["images"][0]["visible"]);  // never shown before a picture was found
    EXPECT_EQ(d["images"][0]["file"], "");
    p.runUntil(150);
    d = p.dump();
    EXPECT_TRUE(d["images"][0]["visible"]);
    EXPECT_EQ(d["images"][0]["file"], "graph/menu1.jpg");
    p.runUntil(250);
    d = p.dump();
    EXPECT_TRUE(d["images"][0]["visible"]);
    EXPECT_EQ(d["images"][0]["file"], "");
    EXPECT_TRUE(d["errors"].empty());
}

TEST(BackgroundTest, BkWithAnUnknownExtensionReportsAndKeepsThePicture) {
    StoryDir story(std::map<std::string, std::string>{{"script/apex.txt", "{bk 'menu1.jpg'}{bk 'notes.txt'}x\nmore\n"},
                                                      {"graph/notes.txt", "hello"}});
    TestPlayer p(story.path());
    p.runUntil(100);
    const auto d = p.dump();
    EXPECT_EQ(d["errors"], json::array({"Unknown picture file extension (.txt)."}));
    EXPECT_EQ(d["images"][0]["file"], "graph/menu1.jpg");
    EXPECT_TRUE(d["images"][0]["visible"]);
}

TEST(SoundTest, PlLoopsAFileAndAMissingOneKeepsTheCurrentSound) {
    StoryDir story(std::map<std::string, std::string>{
        {"script/apex.txt", "{pl 'rain.wav'}{pl 'missing.wav'}x\nmore\n"}, {"sound/Rain.WAV", "RIFF"}});
    TestPlayer p(story.path());
    p.runUntil(10);
    EXPECT_EQ(p.dump()["sound"], (json{{"file", "sound/rain.wav"}, {"looping", true}}));
    ASSERT_EQ(p.backend.sounds().size(), 1u);
    EXPECT_TRUE(p.backend.sounds()[0].loop);
    EXPECT_NE(p.backend.sounds()[0].path.find("Rain.WAV"), std::string::npos);
}

TEST(SoundTest, PlOfTheSoundAlreadyPlayingStartsItOver) {
    StoryDir story(std::map<std::string, std::string>{
        {"script/apex.txt", "{pl 'rain.wav'}x{pl 'rain.wav'}y{pl 'wind.wav'}\nmore\n"},
        {"sound/rain.wav", "RIFF"},
        {"sound/wind.wav", "RIFF"}});
    TestPlayer p(story.path());
    p.runUntil(20);
    ASSERT_EQ(p.backend.sounds().size(), 1u);
    p.runUntil(400);
    // Each pl that finds its file hands it to the sound player again, which starts it afresh.
    ASSERT_EQ(p.backend.sounds().size(), 3u);
    EXPECT_EQ(p.backend.sounds()[0].path, p.backend.sounds()[1].path);
    EXPECT_NE(p.backend.sounds()[2].path.find("wind.wav"), std::string::npos);
    EXPECT_EQ(p.dump()["sound"], (json{{"file", "sound/wind.wav"}, {"looping", true}}));
}

TEST(SoundTest, SilenceUntilTheFirstPlThatFindsItsFile) {
    auto story = storyWith("{pl 'missing.wav'}{pl ''}x\nmore\n");
    TestPlayer p(story->path());
    p.runUntil(100);
    EXPECT_EQ(p.dump()["sound"], nullptr);
    EXPECT_TRUE(p.backend.sounds().empty());
    EXPECT_TRUE(p.dump()["errors"].empty());
}

TEST(TextWindowTest, BeforeTheFirstTsOnlyTsBringsAHiddenWindowBack) {
    auto story = storyWith("{st}x\n{ts}{st}y\nmore\n");
    TestPlayer p(story->path());
    p.runUntil(10);
    EXPECT_TRUE(p.dump()["textWindow"]["visible"]);
    EXPECT_FALSE(p.dump()["flags"]["TextWindowOn"]);
    p.click(100, "text");  // waiting: the reader's click hides the window
    p.click(200, 10, 10);  // the main window's click does not bring it back
    p.runUntil(300);
    EXPECT_FALSE(p.dump()["textWindow"]["visible"]);
    p.key(400, "Enter");
    p.runUntil(700);
    const auto d = p.dump();
    EXPECT_TRUE(d["flags"]["TextWindowOn"]);
    EXPECT_TRUE(d["textWindow"]["visible"]);
}

}  // namespace orv::test
