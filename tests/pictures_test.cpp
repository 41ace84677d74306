// Image layers and sprites: bk sp pi fr cl br, the sprite hover and the sprite click, and the
// picture formats with their transparency, sizes and bad files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/TestPlayer.h"

namespace orv::test {

using nlohmann::json;

namespace {

void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A Windows bitmap file, rows stored bottom-up. `value(x, y)` (y from the top) gives a palette
// index for depths up to 8, a 0xRRGGBB colour otherwise (16 bits: five bits a channel).
std::string bmpFile(int w, int h, int bits, const std::function<uint32_t(int, int)>& value,
                    const std::vector<uint32_t>& palette = {}) {
    const int stride = ((w * bits + 31) / 32) * 4;
    std::string pixels;
    for (int row = h - 1; row >= 0; --row) {
        std::string line(static_cast<size_t>(stride), '\0');
        for (int x = 0; x < w; ++x) {
            const uint32_t v = value(x, row);
            if (bits <= 8) {
                const int bit = x * bits;
                line[static_cast<size_t>(bit / 8)] |= static_cast<char>(v << (8 - bits - bit % 8));
            } else if (bits == 16) {
                const uint32_t p = (((v >> 19) & 31) << 10) | (((v >> 11) & 31) << 5) | ((v >> 3) & 31);
                line[static_cast<size_t>(x * 2)] = static_cast<char>(p & 0xFF);
                line[static_cast<size_t>(x * 2 + 1)] = static_cast<char>(p >> 8);
            } else {
                const size_t at = static_cast<size_t>(x * bits / 8);
                line[at] = static_cast<char>(v & 0xFF);
                line[at + 1] = static_cast<char>((v >> 8) & 0xFF);
                line[at + 2] = static_cast<char>((v >> 16) & 0xFF);
            }
        }
        pixels += line;
    }
    std::string info;
    put32(info, 40);
    put32(info, static_cast<uint32_t>(w));
    put32(info, static_cast<uint32_t>(h));
    put16(info, 1);
    put16(info, static_cast<uint32_t>(bits));
    put32(info, 0);  // uncompressed
    put32(info, static_cast<uint32_t>(pixels.size()));
    put32(info, 3780);
    put32(info, 3780);
    put32(info, static_cast<uint32_t>(palette.size()));
    put32(info, 0);
    for (uint32_t c : palette) put32(info, c);
    std::string file = "BM";
    put32(file, static_cast<uint32_t>(14 + info.size() + pixels.size()));
    put32(file, 0);
    put32(file, static_cast<uint32_t>(14 + info.size()));
    return file + info + pixels;
}

// A plain w x h bitmap in one colour (0xRRGGBB).
std::string solidBmp(int w, int h, uint32_t rgb) {
    return bmpFile(w, h, 24, [rgb](int, int) { return rgb; });
}

// A story with a.bmp (20 x 10) and b.bmp (30 x 15) in graph/ and the text window moved to
// the bottom right, away from where the tests put their sprites.
std::unique_ptr<StoryDir> spriteStory(const std::string& apex) {
    auto story = std::make_unique<StoryDir>(
        std::map<std::string, std::string>{{"script/apex.txt", "{wt 600 500 300 200}" + apex}});
    story->writeRaw("graph/a.bmp", solidBmp(20, 10, 0xFF0000));
    story->writeRaw("graph/b.bmp", solidBmp(30, 15, 0x0000FF));
    return story;
}

json layer(int index, const std::string& file, const std::string& name, int left, int top, int width, int height,
           bool visible, const json& parent = "Orvane_Demo") {
    return json{{"index", index}, {"file", file},     {"name", name},       {"left", left},    {"top", top},
                {"width", width}, {"height", height}, {"visible", visible}, {"parent", parent}};
}

// The message the toolkit's naming rule gives for `name`.
std::string namingMessage(const std::string& name) {
    HeadlessBackend backend(0);
    Application app(backend, StoryFiles("."));
    TForm owner(app, "Scratch");
    TLabel* probe = owner.create<TLabel>();
    try {
        probe->SetName(name);
    } catch (const std::exception& e) {
        return std::string(e.what()) + ".";
    }
    return "no message";
}

}  // namespace

// ---- layers and their state ------------------------------------------------------------------

TEST(SpriteTest, SpAndPiAppendLayersWithTheirStateTagsAndStacking) {
    auto story = spriteStory("{sp 'a.bmp' 'hero' 100 200}{pi 'B.BMP'  300 400}{sp 'a.bmp' '' 5 6}x\nmore\n");
    TestPlayer p(story->path());
    p.runUntil(20);
    const auto d = p.dump();
    EXPECT_TRUE(d["errors"].empty()) << d["errors"];
    ASSERT_EQ(d["images"].size(), 5u);
    EXPECT_EQ(d["images"][2], layer(2, "graph/a.bmp", "hero", 100, 200, 20, 10, false));
    EXPECT_EQ(d["images"][3], layer(3, "graph/B.BMP", "", 300, 400, 30, 15, true));
    EXPECT_EQ(d["images"][4], layer(4, "graph/a.bmp", "", 5, 6, 20, 10, false));
    EXPECT_EQ(d["spriteState"], json::parse("[[0,0],[0,0],[0,0],[0,1],[0,0]]"));

    TOrvane_Demo& m = p.M();
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(m.Images[static_cast<size_t>(i)]->Tag, i);
    EXPECT_TRUE(m.Images[2]->Transparent);
    // Each new layer lies above everything the main window held before it.
    const auto& stack = m.Controls();
    ASSERT_GE(stack.size(), 3u);
    EXPECT_EQ(stack[stack.size() - 3], m.Images[2]);
    EXPECT_EQ(stack[stack.size() - 2], m.Images[3]);
    EXPECT_EQ(stack[stack.size() - 1], m.Images[4]);
    EXPECT_LT(std::find(stack.begin(), stack.end(), m.Label_Next) - stack.begin(),
              std::find(stack.begin(), stack.end(), m.Images[2]) - stack.begin());
}

TEST(SpriteTest, PiReadsXOneCharacterLaterButNeverTypesItsBrace) {
    // Stored scripts put two characters between the file and X; the text after the command
    // is typed without the command's closing brace.
    auto story = spriteStory("{pi 'b.bmp'  30 40}Hi\n{pi 'b.bmp' 30 40}{st}\n");
    TestPlayer p(story->path());
    p.runUntil(400);
    const auto d = p.dump();
    EXPECT_TRUE(d["errors"].empty()) << d["errors"];
    EXPECT_EQ(p.pageLines().at(0), "Hi");
    EXPECT_EQ(d["images"][2]["left"], 30);
    EXPECT_EQ(d["images"][2]["top"], 40);
    // With one blank only, X starts inside the number: "30" is read from its "0".
    EXPECT_EQ(d["images"][3]["left"], 0);
    EXPECT_EQ(d["images"][3]["top"], 40);
}

TEST(SpriteTest, FrFreesSlotsThatKeepTheirNumbers) {
    auto story = spriteStory(
        "{vr 'm'}{eq 'm' m-1}{sp 'a.bmp' 'one' 0 0}{pi 'b.bmp'  0 0}{fr 1}{fr 1}{fr 7}{fr m}"
        "{sp 'a.bmp' 'three' 0 0}{fr 2}{st}\n"
        "{fr 0}{fr 0}{st}\n"
        "{sp 'a.bmp' 'again' 0 0}{st}\n"
        "end\n");
    TestPlayer p(story->path());
    p.runUntil(20);
    auto d = p.dump();
    EXPECT_TRUE(d["errors"].empty()) << d["errors"];
    ASSERT_EQ(d["images"].size(), 5u);
    EXPECT_TRUE(d["images"][0].is_object());  // the background is not a numbered layer
    EXPECT_TRUE(d["images"][2].is_null());
    EXPECT_TRUE(d["images"][3].is_null());
    EXPECT_EQ(d["images"][4]["name"], "three");
    EXPECT_EQ(d["spriteState"].size(), 5u);  // fr leaves the click state alone
    EXPECT_EQ(p.M().Controls().back(), p.M().Images[4]);

    p.key(100, "Enter");
    p.runUntil(300);
    d = p.dump();
    EXPECT_EQ(d["images"].size(), 2u);
    EXPECT_EQ(d["spriteState"].size(), 5u);
    EXPECT_EQ(std::count(p.M().Controls().begin(), p.M().Controls().end(), nullptr), 0);

    p.key(400, "Enter");
    p.runUntil(600);
    d = p.dump();
    // The next layer takes slot 2 again, and the click state follows the list's new length.
    ASSERT_EQ(d["images"].size(), 3u);
    EXPECT_EQ(d["images"][2]["name"], "again");
    EXPECT_EQ(d["spriteState"], json::parse("[[0,0],[0,0],[0,0]]"));
}

TEST(SpriteTest, ClSetsTheCountOfTheFirstLayerOfThatExactName) {
    struct Case {
        const char* apex;
        const char* state;
        bool error;
    } cases[] = {
        {"{sp 'a.bmp' 'hero' 0 0}{cl 'hero' 4}", "[[0,0],[0,0],[4,0]]", false},
        {"{sp 'a.bmp' 'hero' 0 0}{cl 'Hero' 4}", "[[0,0],[0,0],[0,0]]", false},  // letter case counts
        // No layer of that name: the count is not even read.
        {"{sp 'a.bmp' 'hero' 0 0}{cl 'nobody' 'many'}", "[[0,0],[0,0],[0,0]]", false},
        // An empty name matches the background layer, which has an entry once sprites exist.
        {"{sp 'a.bmp' 'hero' 0 0}{cl '' 7}", "[[7,0],[0,0],[0,0]]", false},
        {"{cl '' 7}", "[]", false},
        {"{cl '' 'many'}", "[]", true},  // matched, so the count is read and fails
        {"{pi 'b.bmp'  0 0}{cl 'hero' 4}", "[[0,0],[0,0],[0,1]]", false},
    };
    for (const Case& c : cases) {
        auto story = spriteStory(std::string(c.apex) + "x\nmore\n");
        TestPlayer p(story->path());
        p.runUntil(20);
        const auto d = p.dump();
        EXPECT_EQ(d["spriteState"], json::parse(c.state)) << c.apex;
        EXPECT_EQ(!d["errors"].empty(), c.error) << c.apex << " " << d["errors"];
    }
}

// ---- hover -------------------------------------------------------------------------------

TEST(SpriteHoverTest, StrictEdgesRevealSpritesAndPicturesStay) {
    // Sprite a.bmp: 20 x 10 at (100, 200). Picture b.bmp at (300, 100).
    auto story = spriteStory("{sp 'a.bmp' 'hero' 100 200}{pi 'b.bmp'  300 100}{st}\nend\n");
    TestPlayer p(story->path());
    p.runUntil(10);
    auto visibleAfter = [&](int64_t t, int x, int y) {
        p.events(std::to_string(t) + " move " + std::to_string(x) + " " + std::to_string(y));
        p.runUntil(t);
        const auto d = p.dump();
        return std::make_pair(d["images"][2]["visible"].get<bool>(), d["images"][3]["visible"].get<bool>());
    };
    EXPECT_EQ(visibleAfter(20, 100, 205), std::make_pair(false, true));  // on the left edge
    EXPECT_EQ(visibleAfter(30, 110, 200), std::make_pair(false, true));  // on the top edge
    EXPECT_EQ(visibleAfter(40, 101, 201), std::make_pair(true, true));   // one pixel in
    // Over the shown sprite nothing reports a move: it stays shown.
    EXPECT_EQ(visibleAfter(50, 119, 209), std::make_pair(true, true));
    // The first move reported elsewhere hides it; the picture is never hidden.
    EXPECT_EQ(visibleAfter(60, 120, 209), std::make_pair(false, true));
    EXPECT_EQ(visibleAfter(70, 500, 50), std::make_pair(false, true));
}

TEST(SpriteHoverTest, TheTextSurfaceReportsInMainWindowCoordinates) {
    // The text window stands at (300, 200); "under" lies beneath it, "far" lies where the
    // text surface's own coordinates of the pointer would point.
    auto story = std::make_unique<StoryDir>(std::map<std::string, std::string>{
        {"script/apex.txt", "{wt 300 200 400 300}{sp 'a.bmp' 'under' 350 250}{sp 'a.bmp' 'far' 50 45}{st}\nend\n"}});
    story->writeRaw("graph/a.bmp", solidBmp(20, 10, 0xFF0000));
    TestPlayer p(story->path());
    p.events("20 move 360 255");
    p.runUntil(30);
    auto d = p.dump();
    EXPECT_TRUE(d["images"][2]["visible"]);
    EXPECT_FALSE(d["images"][3]["visible"]);
    // Moving on over the text window, away from the sprite, hides it again.
    p.events("40 move 500 400");
    p.runUntil(50);
    d = p.dump();
    EXPECT_FALSE(d["images"][2]["visible"]);
}

// ---- sprite clicks -------------------------------------------------------------------------

TEST(SpriteClickTest, CountedClicksFollowTheirMarkers) {
    // The first click leads to marker 1, the second finds no marker 2 and the third goes on
    // at marker 3.
    auto story = spriteStory(
        "{sp 'a.bmp' 'hero' 100 200}{br}\n"
        "{as 'hero' 1}one{br}\n"
        "{as 'hero' 3}three{st}\n"
        "end\n");
    TestPlayer p(story->path());
    p.runUntil(20);
    auto d = p.dump();
    EXPECT_TRUE(d["flags"]["AwaitSprite"]);
    EXPECT_TRUE(typingTimersOff(d));

    p.click(100, "sprite hero");
    p.runUntil(400);
    d = p.dump();
    EXPECT_EQ(d["spriteState"][2], json::array({1, 0}));
    EXPECT_EQ(p.pageLines().at(0), "one");
    EXPECT_TRUE(d["flags"]["AwaitSprite"]);  // the br behind "one"

    p.click(500, "sprite hero");
    p.runUntil(600);
    d = p.dump();
    EXPECT_EQ(d["spriteState"][2], json::array({2, 0}));
    EXPECT_TRUE(d["flags"]["AwaitSprite"]);
    EXPECT_TRUE(typingTimersOff(d));
    EXPECT_EQ(p.pageLines().size(), 1u);

    p.click(700, "sprite hero");
    p.runUntil(1200);
    d = p.dump();
    EXPECT_EQ(d["spriteState"][2], json::array({3, 0}));
    EXPECT_FALSE(d["flags"]["AwaitSprite"]);
    EXPECT_EQ(p.pageLines().back(), "onethree");  // typing goes on where it stood, at marker 3
    EXPECT_TRUE(d["errors"].empty()) << d["errors"];
}

TEST(SpriteClickTest, ClicksCountOnlyWhileASpriteIsAwaitedAndClPresetsTheCount) {
    auto story = spriteStory(
        "{sp 'a.bmp' 'hero' 100 200}{cl 'hero' 4}{st}\n"
        "{br}\n"
        "{as 'hero' 5}five{st}\n"
        "end\n");
    TestPlayer p(story->path());
    p.click(100, "sprite hero");  // not awaited yet: not counted
    p.runUntil(200);
    EXPECT_EQ(p.dump()["spriteState"][2], json::array({4, 0}));
    p.key(300, "Enter");
    p.runUntil(400);
    EXPECT_TRUE(p.dump()["flags"]["AwaitSprite"]);
    p.click(500, "sprite hero");
    p.runUntil(900);
    const auto d = p.dump();
    EXPECT_EQ(d["spriteState"][2], json::array({5, 0}));
    EXPECT_EQ(p.pageLines().back(), "five");
}

// ---- naming and file failures ------------------------------------------------------------

TEST(SpriteFailureTest, ABadNameLeavesTheSpriteLoadedHiddenAndNameless) {
    struct Case {
        const char* apex;
        std::string message;
    } cases[] = {
        {"{sp 'a.bmp' '9lives' 100 200}", namingMessage("9lives")},
        {"{sp 'a.bmp' 'hero' 1 1}{sp 'a.bmp' 'HERO' 100 200}", "A component named HERO already exists."},
        {"{sp 'a.bmp' 'cursor' 100 200}", "A component named cursor already exists."},
        {"{sp 'a.bmp' 'string_timer' 100 200}", "A component named string_timer already exists."},
    };
    for (const Case& c : cases) {
        auto story = spriteStory(std::string(c.apex) + "x\nmore\n");
        TestPlayer p(story->path());
        p.runUntil(200);
        const auto d = p.dump();
        EXPECT_EQ(d["errors"], json::array({c.message})) << c.apex;
        EXPECT_EQ(d["images"].back(), layer(static_cast<int>(d["images"].size()) - 1, "graph/a.bmp", "", 0, 0, 20, 10,
                                            false))
            << c.apex;
        EXPECT_EQ(d["spriteState"].size(), d["images"].size());
        EXPECT_TRUE(typingTimersOff(d)) << c.apex;
    }
}

TEST(SpriteFailureTest, AFileThatCannotBeOpenedLeavesAnUnseenLayer) {
    auto story = spriteStory("{sp 'none.bmp' 'hero' 100 200}x\nmore\n");
    TestPlayer p(story->path());
    p.runUntil(200);
    const auto d = p.dump();
    ASSERT_EQ(d["errors"].size(), 1u);
    const std::string error = d["errors"][0];
    EXPECT_EQ(error.rfind("Cannot open file \"graph/none.bmp\". ", 0), 0u) << error;
    EXPECT_EQ(error.find(story->path()), std::string::npos) << error;
    ASSERT_EQ(d["images"].size(), 3u);
    EXPECT_EQ(d["images"][2]["file"], "");
    EXPECT_EQ(d["images"][2]["name"], "");
    EXPECT_EQ(d["images"][2]["parent"], nullptr);
    EXPECT_EQ(d["images"][2]["left"], 0);
    EXPECT_EQ(d["spriteState"], json::parse("[[0,0],[0,0],[0,0]]"));
    EXPECT_EQ(p.M().Images[2]->Tag, 0);
    EXPECT_TRUE(typingTimersOff(d));
}

TEST(SpriteFailureTest, AnUnreadableFileGivesTheSystemsReason) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
    auto story = spriteStory("{pi 'locked.bmp'  1 1}x\nmore\n");
    story->writeRaw("graph/locked.bmp", solidBmp(4, 4, 0));
    chmod((story->path() + "/graph/locked.bmp").c_str(), 0);
    TestPlayer p(story->path());
    p.runUntil(200);
    EXPECT_EQ(p.dump()["errors"], json::array({"Cannot open file \"graph/locked.bmp\". Permission denied."}));
}

}  // namespace orv::test
