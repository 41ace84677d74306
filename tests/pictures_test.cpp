// Image layers and sprites: bk sp pi fr cl br, the sprite hover and the sprite click, and the
// picture formats with their transparency, sizes and bad files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_image.h>

#include "backend/render/Pictures.h"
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

// A 32-bit icon with one image; pixels are 0xAARRGGBB. The mask marks the clear pixels: by
// default those of alpha 0; else `mask` gives it, 1 for clear, row by row from the top.
std::string iconFile(int w, int h, const std::vector<uint32_t>& px, const std::vector<int>& mask = {}) {
    std::string img;
    put32(img, 40);
    put32(img, static_cast<uint32_t>(w));
    put32(img, static_cast<uint32_t>(h * 2));
    put16(img, 1);
    put16(img, 32);
    for (int i = 0; i < 6; ++i) put32(img, 0);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) put32(img, px[static_cast<size_t>(y * w + x)]);
    const int maskStride = ((w + 31) / 32) * 4;
    for (int y = h - 1; y >= 0; --y) {
        std::string row(static_cast<size_t>(maskStride), '\0');
        for (int x = 0; x < w; ++x)
            if (mask.empty() ? (px[static_cast<size_t>(y * w + x)] >> 24) == 0 : mask[static_cast<size_t>(y * w + x)] != 0)
                row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        img += row;
    }
    std::string s;
    put16(s, 0);
    put16(s, 1);
    put16(s, 1);
    s += static_cast<char>(w);
    s += static_cast<char>(h);
    s += std::string(2, '\0');
    put16(s, 1);
    put16(s, 32);
    put32(s, static_cast<uint32_t>(img.size()));
    put32(s, 22);
    return s + img;
}

// One record of a Windows metafile: size in 16-bit words, function, 16-bit parameters.
std::string wmfRecord(uint16_t function, const std::vector<int16_t>& params) {
    std::string r;
    put32(r, static_cast<uint32_t>(3 + params.size()));
    put16(r, function);
    for (int16_t v : params) put16(r, static_cast<uint16_t>(v));
    return r;
}

// A placeable metafile of w x h units at `inch` units an inch, with the given records after
// the window's origin and extent (the end record is added).
std::string wmfWith(int w, int h, int inch, std::string recs) {
    recs = wmfRecord(0x020B, {0, 0}) + wmfRecord(0x020C, {static_cast<int16_t>(h), static_cast<int16_t>(w)}) + recs;
    recs += wmfRecord(0x0000, {});
    std::string header;
    put16(header, 1);
    put16(header, 9);
    put16(header, 0x0300);
    put32(header, static_cast<uint32_t>((18 + recs.size()) / 2));
    put16(header, 2);
    put32(header, 8);
    put16(header, 0);
    std::string placeable;
    put32(placeable, 0x9AC6CDD7u);
    put16(placeable, 0);
    for (int v : {0, 0, w, h}) put16(placeable, static_cast<uint16_t>(v));
    put16(placeable, static_cast<uint16_t>(inch));
    put32(placeable, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 10; ++i)
        sum ^= static_cast<uint16_t>(static_cast<unsigned char>(placeable[i * 2]) |
                                     static_cast<unsigned char>(placeable[i * 2 + 1]) << 8);
    put16(placeable, sum);
    return placeable + header + recs;
}

// A placeable metafile of w x h units at `inch` units an inch: a rectangle of colour rgb
// (0xRRGGBB) over its top-left quarter and nothing else.
std::string wmfFile(int w, int h, int inch = 96, uint32_t rgb = 0xFF0000, bool ellipse = false) {
    const uint32_t ref = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    std::string recs = wmfRecord(0x02FC, {0, static_cast<int16_t>(ref & 0xFFFF), static_cast<int16_t>(ref >> 16), 0});
    recs += wmfRecord(0x012D, {0});
    recs += wmfRecord(0x02FA, {5, 0, 0, 0, 0});  // null pen
    recs += wmfRecord(0x012D, {1});
    recs += wmfRecord(ellipse ? 0x0418 : 0x041B, {static_cast<int16_t>(h / 2), static_cast<int16_t>(w / 2), 0, 0});
    return wmfWith(w, h, inch, recs);
}

// Metafiles that the metafile library cannot draw without harm to whoever runs it.
// A one-pixel corridor winding through the whole picture, then a fill from its start: the
// library fills by recursion, a pixel deeper for every pixel of the corridor.
std::string mazeWmf() {
    const int16_t side = 1600;
    std::string recs = wmfRecord(0x02FC, {0, 0, 0, 0});  // a black brush
    recs += wmfRecord(0x012D, {0});
    recs += wmfRecord(0x02FA, {5, 0, 0, 0, 0});  // no pen
    recs += wmfRecord(0x012D, {1});
    // Walls two wide with corridors two wide between them, open at the bottom and the top by turns.
    for (int16_t x = 2; x + 2 < side; x += 4) {
        const bool fromTop = (x / 4) % 2 == 0;
        recs += wmfRecord(0x041B, {static_cast<int16_t>(fromTop ? side - 4 : side), static_cast<int16_t>(x + 2),
                                   static_cast<int16_t>(fromTop ? 0 : 4), x});
    }
    recs += wmfRecord(0x02FC, {0, 0x00FF, 0, 0});  // a red brush to fill with
    recs += wmfRecord(0x012D, {2});
    recs += wmfRecord(0x0548, {0, 0, 0, 0, 0});  // fill up to black from (0, 0)
    recs += wmfRecord(0x0419, {0, 0, 0, 0});     // and the plain fill
    return wmfWith(side, side, 96, recs);
}
// Text in a font 12 high and 5,000 wide.
std::string wideFontWmf() {
    std::vector<int16_t> font = {12, 5000, 0, 0, 400, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) font.push_back(0);
    font[9] = 'A' | 'r' << 8;
    font[10] = 'i' | 'a' << 8;
    font[11] = 'l';
    std::string recs = wmfRecord(0x02FB, font);
    recs += wmfRecord(0x012D, {0});
    recs += wmfRecord(0x0521, {4, 'a' | 'b' << 8, 'c' | 'd' << 8, 20, 10});  // text out
    return wmfWith(200, 100, 96, recs);
}
// Two thousand rectangles over the whole picture with a pen 32,767 wide.
std::string widePenWmf() {
    std::string recs = wmfRecord(0x02FA, {0, 32767, 0, 0x00FF, 0});
    recs += wmfRecord(0x012D, {0});
    for (int i = 0; i < 2000; ++i) recs += wmfRecord(0x041B, {1000, 1000, 0, 0});
    return wmfWith(1000, 1000, 96, recs);
}

// An enhanced metafile of w x h pixels (its frame in hundredths of a millimetre at 96 dpi):
// a green rectangle over its top-left quarter.
std::string emfFile(int w, int h) {
    auto record = [](uint32_t type, const std::vector<uint32_t>& words) {
        std::string r;
        put32(r, type);
        put32(r, static_cast<uint32_t>(8 + 4 * words.size()));
        for (uint32_t v : words) put32(r, v);
        return r;
    };
    std::string body = record(39, {1, 0, 0x0000FF00, 0});  // brush 1: solid green
    body += record(37, {1});
    body += record(37, {0x80000008u});  // the stock null pen
    body += record(43, {0, 0, static_cast<uint32_t>(w / 2), static_cast<uint32_t>(h / 2)});
    body += record(14, {0, 16, 20});
    const uint32_t frameW = static_cast<uint32_t>(w * 2540 / 96), frameH = static_cast<uint32_t>(h * 2540 / 96);
    std::string header;
    for (uint32_t v : {1u, 88u, 0u, 0u, static_cast<uint32_t>(w - 1), static_cast<uint32_t>(h - 1), 0u, 0u, frameW,
                       frameH, 0x464D4520u, 0x10000u, static_cast<uint32_t>(88 + body.size()), 6u})
        put32(header, v);
    put16(header, 2);
    put16(header, 0);
    for (uint32_t v : {0u, 0u, 0u, 1024u, 768u, 271u, 203u}) put32(header, v);
    return header + body;
}

// An enhanced metafile of w x h pixels that writes "Hi" in red, 40 units high, bold, in the
// face named, and draws nothing else.
std::string emfTextFile(int w, int h, const std::string& face) {
    std::string body;
    std::string font;
    put32(font, 82);  // EXTCREATEFONTINDIRECTW
    put32(font, 8 + 4 + 92);
    put32(font, 1);
    for (uint32_t v : {static_cast<uint32_t>(-40), 0u, 0u, 0u, 700u}) put32(font, v);
    font += std::string(8, '\0');  // italic ... pitch and family
    std::string name(64, '\0');
    for (size_t i = 0; i < face.size() && i < 31; ++i) name[i * 2] = face[i];
    body += font + name;
    auto record = [](uint32_t type, const std::vector<uint32_t>& words) {
        std::string r;
        put32(r, type);
        put32(r, static_cast<uint32_t>(8 + 4 * words.size()));
        for (uint32_t v : words) put32(r, v);
        return r;
    };
    body += record(37, {1});             // select the font
    body += record(24, {0x000000FFu});   // red text
    body += record(18, {1});             // transparent background
    std::string text;
    put32(text, 84);  // EXTTEXTOUTW
    put32(text, 76 + 4 + 8);
    for (uint32_t v : {0u, 0u, 100u, 50u, 1u}) put32(text, v);
    put32(text, 0x3F800000u);  // scales 1.0
    put32(text, 0x3F800000u);
    for (uint32_t v : {10u, 10u, 2u, 76u, 0u, 0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 80u}) put32(text, v);
    put16(text, 'H');
    put16(text, 'i');
    put32(text, 30);
    put32(text, 30);
    body += text;
    body += record(14, {0, 16, 20});
    const uint32_t frameW = static_cast<uint32_t>(w * 2540 / 96), frameH = static_cast<uint32_t>(h * 2540 / 96);
    std::string header;
    for (uint32_t v : {1u, 88u, 0u, 0u, static_cast<uint32_t>(w - 1), static_cast<uint32_t>(h - 1), 0u, 0u, frameW,
                       frameH, 0x464D4520u, 0x10000u, static_cast<uint32_t>(88 + body.size()), 7u})
        put32(header, v);
    put16(header, 2);
    put16(header, 0);
    for (uint32_t v : {0u, 0u, 0u, 1024u, 768u, 271u, 203u}) put32(header, v);
    return header + body;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string fixture(const std::string& name) { return readFile(std::string(ORVANE_TEST_STORIES) + "/pictures/" + name); }

// The screen as a player shows it now.
Raster screenOf(TestPlayer& p) {
    Raster screen(1024, 768);
    p.program->app.compose(screen);
    return screen;
}

uint32_t rgb(uint32_t argb) { return argb & 0xFFFFFFu; }

bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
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

// ---- picture formats -----------------------------------------------------------------------

namespace {
constexpr uint32_t kPalette[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
// Colours every depth holds exactly: each channel all or nothing.
uint32_t pattern(int x, int y) { return kPalette[(x + 2 * y) % 8]; }
}  // namespace

TEST(PictureFormatTest, BitmapsOfEveryDepthDecodeToTheirColours) {
    const std::vector<uint32_t> two(kPalette, kPalette + 2), eight(kPalette, kPalette + 8);
    struct Case {
        int bits;
        std::vector<uint32_t> palette;
        std::function<uint32_t(int, int)> value;  // what is stored
        std::function<uint32_t(int, int)> colour;  // what must come out
    };
    const Case cases[] = {
        {1, two, [](int x, int y) { return static_cast<uint32_t>((x + y) % 2); },
         [](int x, int y) { return kPalette[(x + y) % 2]; }},
        {4, eight, [](int x, int y) { return static_cast<uint32_t>((x + 2 * y) % 8); }, pattern},
        {8, eight, [](int x, int y) { return static_cast<uint32_t>((x + 2 * y) % 8); }, pattern},
        {16, {}, pattern, pattern},
        {24, {}, pattern, pattern},
        {32, {}, pattern, pattern},
    };
    for (const Case& c : cases) {
        // An odd width makes every row end in padding.
        const auto pic = decodePictureData(bmpFile(5, 3, c.bits, c.value, c.palette), "bmp");
        ASSERT_EQ(pic->pixels.width(), 5) << c.bits;
        ASSERT_EQ(pic->pixels.height(), 3) << c.bits;
        EXPECT_TRUE(pic->isBitmap);
        EXPECT_FALSE(pic->hasAlpha);
        EXPECT_EQ(pic->monochrome, c.bits == 1);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(pic->pixels.at(x, y), 0xFF000000u | c.colour(x, y)) << c.bits << " bits at " << x << "," << y;
    }
}

TEST(PictureFormatTest, RunLengthBitmapsDecode) {
    // 8-bit run-length rows: 3 pixels of index 2 and 1 of index 4, then end of line; end of picture.
    std::string bmp = bmpFile(4, 2, 8, [](int, int) { return 0u; }, {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF});
    const std::string runs = std::string("\x03\x02\x01\x04\x00\x00\x03\x02\x01\x04\x00\x01", 12);
    const size_t pixelsAt = 14 + 40 + 5 * 4;
    bmp = bmp.substr(0, pixelsAt) + runs;
    bmp[30] = 1;  // compression: 8-bit runs
    bmp[34] = static_cast<char>(runs.size());
    const auto pic = decodePictureData(bmp, "bmp");
    ASSERT_EQ(pic->pixels.width(), 4);
    EXPECT_EQ(rgb(pic->pixels.at(0, 0)), 0xFF0000u);
    EXPECT_EQ(rgb(pic->pixels.at(3, 1)), 0x0000FFu);
}

TEST(PictureFormatTest, IconsJpegsAndMetafilesDecodeAtTheirOwnSize) {
    const auto icon = decodePictureData(iconFile(2, 2, {0x00000000u, 0xFFFF0000u, 0xFF00FF00u, 0x00000000u}), "ico");
    EXPECT_TRUE(icon->hasAlpha);
    ASSERT_EQ(icon->pixels.width(), 2);
    EXPECT_EQ(icon->pixels.at(0, 0) >> 24, 0u);
    EXPECT_EQ(icon->pixels.at(1, 0), 0xFFFF0000u);

    const auto photo = decodePictureData(fixture("flat.jpg"), "jpeg");
    EXPECT_FALSE(photo->hasAlpha);
    EXPECT_FALSE(photo->isBitmap);
    ASSERT_EQ(photo->pixels.width(), 16);
    ASSERT_EQ(photo->pixels.height(), 8);
    EXPECT_TRUE(near(photo->pixels.at(3, 4), 0xC03020, 12)) << std::hex << photo->pixels.at(3, 4);
    EXPECT_TRUE(near(photo->pixels.at(12, 4), 0x2040E0, 12)) << std::hex << photo->pixels.at(12, 4);

    // 120 x 80 units at 96 an inch, and 240 x 160 units at 192 an inch: both 120 x 80 pixels.
    for (const auto& bytes : {wmfFile(120, 80), wmfFile(240, 160, 192)}) {
        const auto wmf = decodePictureData(bytes, "wmf");
        EXPECT_TRUE(wmf->hasAlpha);
        ASSERT_EQ(wmf->pixels.width(), 120);
        ASSERT_EQ(wmf->pixels.height(), 80);
        EXPECT_EQ(wmf->pixels.at(20, 20), 0xFFFF0000u);  // inside the red quarter
        EXPECT_EQ(wmf->pixels.at(100, 60) >> 24, 0u);    // never drawn: clear
    }
    // Colours come out exactly, not as the nearest named colour.
    EXPECT_EQ(decodePictureData(wmfFile(120, 80, 96, 0x123456), "wmf")->pixels.at(20, 20), 0xFF123456u);
    const auto oval = decodePictureData(wmfFile(120, 80, 96, 0xFFEBCD, true), "wmf");
    EXPECT_EQ(oval->pixels.at(30, 20), 0xFFFFEBCDu);
    EXPECT_EQ(oval->pixels.at(2, 2) >> 24, 0u);  // outside the ellipse's curve
    const auto emf = decodePictureData(emfFile(120, 80), "emf");
    EXPECT_TRUE(emf->hasAlpha);
    ASSERT_EQ(emf->pixels.width(), 120);
    ASSERT_EQ(emf->pixels.height(), 80);
    EXPECT_EQ(emf->pixels.at(20, 20), 0xFF00FF00u);
    EXPECT_EQ(emf->pixels.at(100, 60) >> 24, 0u);
}

// One picture of every format on a red main window (tb); what a picture leaves out shows red.
// mono.bmp: 1-bit, bottom-left pixel black: white is left out all the same.
// key.bmp: 24-bit, bottom-left pixel green: green is left out.
// flat.jpg: opaque whatever its corner holds. pic.wmf / pic.emf: only the drawn quarter.
std::unique_ptr<StoryDir> everyFormatStory() {
    auto story = std::make_unique<StoryDir>(std::map<std::string, std::string>{
        {"script/apex.txt",
         "{wt 900 700 100 60}{tb 'Red'}{pi 'MONO.BMP'  10 10}{pi 'key.bmp'  100 10}{pi 'flat.jpg'  200 10}"
         "{pi 'pic.wmf'  300 10}{pi 'pic.Emf'  500 10}{pi 'face.ico'  700 10}x\nmore\n"}});
    story->writeRaw("graph/mono.bmp", bmpFile(4, 2, 1, [](int x, int) { return static_cast<uint32_t>(x % 2); },
                                              {0x000000, 0xFFFFFF}));
    story->writeRaw("graph/key.bmp", bmpFile(4, 2, 24, [](int x, int y) { return x == 3 && y == 0 ? 0x0000FFu : 0x00FF00u; }));
    story->writeRaw("graph/flat.jpg", fixture("flat.jpg"));
    story->writeRaw("graph/pic.wmf", wmfFile(120, 80));
    story->writeRaw("graph/pic.emf", emfFile(120, 80));
    story->writeRaw("graph/face.ico", iconFile(2, 2, {0x00000000u, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu}));
    return story;
}

// A 32-bit icon that brings its own alpha is drawn by it, whatever its mask says (often all
// clear: drawn by the mask, it sits in a black box); one without alpha goes by its mask.
TEST(PictureFormatTest, IconsWithTheirOwnAlphaAreDrawnByItAndOthersByTheirMask) {
    const std::vector<uint32_t> withAlpha = {0x80FF0000u, 0xFF00FF00u, 0x00000000u, 0x40102030u};
    const std::vector<uint32_t> noAlpha = {0x00FF0000u, 0x0000FF00u, 0x00000000u, 0x00102030u};
    const struct Case {
        const char* what;
        std::vector<uint32_t> px;
        std::vector<int> mask;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"alpha, mask all clear", withAlpha, {0, 0, 0, 0}, withAlpha},
        {"alpha, mask from alpha", withAlpha, {}, withAlpha},
        {"alpha, mask against it", withAlpha, {1, 1, 0, 0}, withAlpha},
        {"no alpha, a real mask", noAlpha, {0, 1, 1, 0}, {0xFFFF0000u, 0x0000FF00u, 0x00000000u, 0xFF102030u}},
    };
    for (const Case& c : cases) {
        const auto icon = decodePictureData(iconFile(2, 2, c.px, c.mask), "ico");
        ASSERT_EQ(icon->pixels.width(), 2) << c.what;
        for (int i = 0; i < 4; ++i) {
            const uint32_t got = icon->pixels.at(i % 2, i / 2), want = c.expected[static_cast<size_t>(i)];
            // A clear pixel's colour is never seen.
            if ((want >> 24) == 0)
                EXPECT_EQ(got >> 24, 0u) << c.what << " pixel " << i;
            else
                EXPECT_EQ(got, want) << c.what << " pixel " << i;
        }
    }
}

// Text in an enhanced metafile is drawn, in the colour and at the place the metafile gives;
// what it leaves undrawn stays clear.
TEST(PictureFormatTest, TextInAnEnhancedMetafileIsDrawn) {
    const auto emf = decodePictureData(emfTextFile(120, 80, "DejaVu Sans"), "emf");
    ASSERT_EQ(emf->pixels.width(), 120);
    ASSERT_EQ(emf->pixels.height(), 80);
    int red = 0, outside = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            const uint32_t c = emf->pixels.at(x, y);
            if ((c >> 24) == 0) continue;
            // Two letters 40 high, their top-left corner at (10, 10).
            if (x < 8 || y < 8 || x > 80 || y > 60) ++outside;
            if (c == 0xFFFF0000u) ++red;
        }
    EXPECT_GT(red, 100);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(emf->pixels.at(110, 70) >> 24, 0u);
}

TEST(PictureFormatTest, TransparencyOnTheScreen) {
    auto story = everyFormatStory();
    TestPlayer p(story->path());
    p.runUntil(20);
    ASSERT_TRUE(p.dump()["errors"].empty()) << p.dump()["errors"];
    const Raster s = screenOf(p);
    EXPECT_EQ(rgb(s.at(10, 10)), 0x000000u);   // black dot of the monochrome picture
    EXPECT_EQ(rgb(s.at(11, 10)), 0xFF0000u);   // its white: left out
    EXPECT_EQ(rgb(s.at(100, 10)), 0xFF0000u);  // green, the corner's colour: left out
    EXPECT_EQ(rgb(s.at(103, 10)), 0x0000FFu);
    EXPECT_TRUE(near(s.at(202, 15), 0xC03020, 12)) << std::hex << s.at(202, 15);
    EXPECT_EQ(rgb(s.at(320, 30)), 0xFF0000u);  // the metafile's red quarter...
    EXPECT_EQ(rgb(s.at(400, 70)), 0xFF0000u);  // ...and red main window where it drew nothing
    EXPECT_EQ(rgb(s.at(520, 30)), 0x00FF00u);
    EXPECT_EQ(rgb(s.at(600, 70)), 0xFF0000u);
    EXPECT_EQ(rgb(s.at(700, 10)), 0xFF0000u);  // the icon's clear pixel
    EXPECT_EQ(rgb(s.at(701, 10)), 0x0000FFu);
}

// The program loads the libraries for bitmaps, icons, metafiles and PNG only when a picture
// first needs them (this test program links them itself, so only the real program shows it):
// its screenshot of every format is the screen drawn here, pixel for pixel.
TEST(PictureFormatTest, TheProgramDrawsEveryFormatAsThePlayerDoes) {
    auto story = everyFormatStory();
    TestPlayer p(story->path());
    p.runUntil(20);
    const Raster expected = screenOf(p);
    const std::string shot = story->path() + "/shot.png", err = story->path() + "/err.txt";
    const std::string cmd = "cd '" + story->path() + "' && '" ORVANE_BINARY
                            "' --headless --until 20 --screenshot shot.png 2>'" + err + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << readFile(err);
    SDL_Surface* loaded = IMG_Load(shot.c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(argb, nullptr);
    ASSERT_EQ(argb->w, expected.width());
    ASSERT_EQ(argb->h, expected.height());
    int differing = 0;
    for (int y = 0; y < argb->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
        for (int x = 0; x < argb->w; ++x)
            if (rgb(row[x]) != rgb(expected.at(x, y)) && differing++ < 5)
                ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << row[x] << " != " << expected.at(x, y);
    }
    SDL_FreeSurface(argb);
    EXPECT_EQ(differing, 0);
}

TEST(PictureFormatTest, UnknownExtensionsAndInvalidContentAreReported) {
    struct Case {
        const char* file;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"a.png", "x", "Unknown picture file extension (.png)."},
        {"a.GIF", "x", "Unknown picture file extension (.GIF)."},
        {"noext", "x", "Unknown picture file extension (.)."},
        {"bad.jpg", "not a photograph", "JPEG error: not a JPEG file (file \"graph/bad.jpg\")."},
        {"bad.bmp", "BMnonsense", "Bitmap image is not valid (file \"graph/bad.bmp\")."},
        {"bad.ico", std::string("\0\0\1\0\0\0", 6), "Icon image is not valid (file \"graph/bad.ico\")."},
        {"bad.wmf", "not a metafile at all, not at all", "Metafile is not valid (file \"graph/bad.wmf\")."},
        {"bad.emf", std::string(100, 'e'), "Metafile is not valid (file \"graph/bad.emf\")."},
        {"photo.bmp", fixture("flat.jpg"), "Bitmap image is not valid (file \"graph/photo.bmp\")."},
    };
    for (const Case& c : cases) {
        auto story = spriteStory(std::string("{sp '") + c.file + "' 'hero' 1 1}x\nmore\n");
        story->writeRaw(std::string("graph/") + c.file, c.bytes);
        TestPlayer p(story->path());
        p.runUntil(100);
        const auto d = p.dump();
        EXPECT_EQ(d["errors"], json::array({c.message})) << c.file;
        // The layer stays, unseen, with its state entry.
        EXPECT_EQ(d["images"].size(), 3u) << c.file;
        EXPECT_EQ(d["images"][2]["parent"], nullptr) << c.file;
        EXPECT_EQ(d["spriteState"].size(), 3u) << c.file;
    }
}

// The start picture is read ahead on another thread; what the first reading of a picture gets
// must be what reading the file then would give, whatever happened to the file meanwhile.
TEST(PicturePrefetchTest, AReadTakesThePrefetchedPictureOnlyWhileItIsStillTheFile) {
    const std::string photo = fixture("flat.jpg");
    const std::string other = fixture("backdrop.jpg");
    struct Case {
        const char* name;
        std::function<void(const StoryDir&)> meanwhile;  // after the prefetch, before the read
        const char* read;                                // what is read first
        std::string expected;                            // the file's bytes then, or the report
    } cases[] = {
        {"unchanged", [](const StoryDir&) {}, "Graph/Menu1.jpg", photo},
        {"replaced by another photograph", [&](const StoryDir& s) { s.writeRaw("graph/Menu1.jpg", other); },
         "Graph/Menu1.jpg", other},
        {"replaced by what is no picture", [](const StoryDir& s) { s.writeRaw("graph/Menu1.jpg", "not a photograph"); },
         "Graph/Menu1.jpg", "JPEG error: not a JPEG file (file \"Graph/Menu1.jpg\")"},
        {"removed", [](const StoryDir& s) { std::remove((s.path() + "/graph/Menu1.jpg").c_str()); }, "Graph/Menu1.jpg",
         "Cannot open file \"Graph/Menu1.jpg\". The system cannot find the file specified"},
        {"another file read first", [&](const StoryDir& s) { s.writeRaw("graph/other.jpg", other); }, "graph/other.jpg",
         other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryDir story(std::map<std::string, std::string>{{"script/apex.txt", "Text\n"}}, false);
        story.writeRaw("graph/Menu1.jpg", photo);
        TImage::PrefetchPicture(StoryFiles(story.path()), "Graph/Menu1.jpg");
        TImage::AwaitPrefetch();
        c.meanwhile(story);
        const StoryFiles files(story.path());
        std::shared_ptr<DecodedPicture> got;
        try {
            got = TImage::ReadPicture(files, c.read);
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.expected);
            continue;
        }
        ASSERT_TRUE(got);
        const auto direct = decodePictureData(c.expected, "jpg");
        EXPECT_EQ(got->pixels.width(), direct->pixels.width());
        EXPECT_EQ(got->pixels.pixels(), direct->pixels.pixels());
        // What was left over is not handed to a later reading of the same file.
        story.writeRaw("graph/Menu1.jpg", other);
        EXPECT_EQ(TImage::ReadPicture(files, "Graph/Menu1.jpg")->pixels.pixels(),
                  decodePictureData(other, "jpg")->pixels.pixels());
    }
}

// ---- hostile pictures ------------------------------------------------------------------------

namespace {

// A bitmap header that states w x h and holds no pixels at all.
std::string statedBmp(int32_t w, int32_t h) {
    std::string b = bmpFile(1, 1, 24, [](int, int) { return 0u; });
    b.resize(54);
    for (int i = 0; i < 4; ++i) {
        b[18 + i] = static_cast<char>((static_cast<uint32_t>(w) >> (8 * i)) & 0xFF);
        b[22 + i] = static_cast<char>((static_cast<uint32_t>(h) >> (8 * i)) & 0xFF);
    }
    return b;
}

// The start of a JPEG whose frame header states w x h.
std::string statedJpeg(int w, int h) {
    std::string b = "\xFF\xD8\xFF\xE0";
    b += std::string("\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 16);
    b += "\xFF\xC0";
    b += std::string("\x00\x11\x08", 3);
    b += static_cast<char>(h >> 8);
    b += static_cast<char>(h & 0xFF);
    b += static_cast<char>(w >> 8);
    b += static_cast<char>(w & 0xFF);
    b += std::string("\x03\x01\x11\x00\x02\x11\x01\x03\x11\x01", 10);
    return b + std::string(64, '\0');
}

std::string messageOf(const std::string& bytes, const std::string& ext) {
    try {
        decodePictureData(bytes, ext);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "decoded";
}

}  // namespace

TEST(HostilePictureTest, StatedSizesBeyondTheLimitsAreRefusedBeforeDecoding) {
    std::string bigIcon = iconFile(2, 2, std::vector<uint32_t>(4, 0xFF000000u));
    bigIcon[22 + 4] = '\0';
    bigIcon[22 + 5] = '\0';
    bigIcon[22 + 6] = '\x01';  // the image header now says 65536 pixels wide
    struct Case {
        std::string bytes;
        const char* ext;
        const char* message;
    } cases[] = {
        {statedBmp(60000, 60000), "bmp", "Bitmap image is too large (60000 x 60000 pixels)"},
        {statedBmp(16385, 1), "bmp", "Bitmap image is too large (16385 x 1 pixels)"},
        {statedBmp(8192, -8193), "bmp", "Bitmap image is too large (8192 x 8193 pixels)"},  // over 256 MiB
        {statedBmp(-5, 5), "bmp", "Bitmap image is not valid"},
        {statedJpeg(16000, 16000), "jpg", "JPEG error: image is too large (16000 x 16000 pixels)"},
        {statedJpeg(65535, 1), "jpg", "JPEG error: image is too large (65535 x 1 pixels)"},
        {bigIcon, "ico", "Icon image is too large (65536 x 2 pixels)"},
        {wmfFile(32000, 32000, 1), "wmf", "Metafile is too large (3072000 x 3072000 pixels)"},
        {emfFile(20000, 100), "emf", "Metafile is too large (20000 x 100 pixels)"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageOf(c.bytes, c.ext), c.message) << c.message;
    // At the limit itself a picture is still decoded.
    const auto wide = decodePictureData(bmpFile(16384, 1, 1, [](int, int) { return 0u; }, {0, 0xFFFFFF}), "bmp");
    EXPECT_EQ(wide->pixels.width(), 16384);
}

TEST(HostilePictureTest, EmptyAndCutFilesGiveAReportNotACrash) {
    const std::string good[][2] = {
        {bmpFile(7, 5, 24, pattern), "bmp"},
        {bmpFile(7, 5, 4, [](int x, int) { return static_cast<uint32_t>(x % 8); },
                 std::vector<uint32_t>(kPalette, kPalette + 8)),
         "bmp"},
        {iconFile(2, 2, std::vector<uint32_t>(4, 0xFF000000u)), "ico"},
        {fixture("flat.jpg"), "jpg"},
        {wmfFile(120, 80), "wmf"},
        {emfFile(120, 80), "emf"},
    };
    for (const auto& g : good) {
        const std::string& bytes = g[0];
        const std::string& ext = g[1];
        ASSERT_EQ(messageOf(bytes, ext), "decoded") << ext;
        EXPECT_NE(messageOf("", ext), "decoded") << ext;
        // Every cut either decodes what is there or is reported; none may crash or hang.
        for (size_t n = 1; n < bytes.size(); n += std::max<size_t>(1, bytes.size() / 40)) {
            const std::string m = messageOf(bytes.substr(0, n), ext);
            EXPECT_FALSE(m.empty()) << ext << " cut at " << n;
        }
        // Nor may bytes changed in the headers.
        for (size_t i = 0; i < std::min<size_t>(bytes.size(), 120); ++i) {
            std::string bent = bytes;
            bent[i] = static_cast<char>(bent[i] ^ 0xA5);
            EXPECT_FALSE(messageOf(bent, ext).empty());
        }
    }
}

TEST(HostilePictureTest, FoldersFifosAndEmptyFilesNamedLikePicturesAreReported) {
    struct Case {
        const char* apex;
        const char* error;  // nullptr: none
    } cases[] = {
        {"{sp 'folder.bmp' 'a' 1 1}", "Cannot open file \"graph/folder.bmp\". It is a folder, not a file."},
        {"{sp 'pipe.jpg' 'b' 1 1}", "Cannot open file \"graph/pipe.jpg\". It is not a regular file."},
        {"{pi 'empty.emf'  1 1}", "Metafile is not valid (file \"graph/empty.emf\")."},
        {"{pi 'empty.jpg'  1 1}", "JPEG error: not a JPEG file (file \"graph/empty.jpg\")."},
        // bk takes what is not a file for a missing one: the picture is cleared, nothing reported.
        {"{bk 'pipe.jpg'}{bk 'folder.bmp'}", nullptr},
    };
    for (const Case& c : cases) {
        auto story = spriteStory(std::string(c.apex) + "x\nmore\n");
        ASSERT_EQ(mkdir((story->path() + "/graph/folder.bmp").c_str(), 0755), 0);
        ASSERT_EQ(mkfifo((story->path() + "/graph/pipe.jpg").c_str(), 0644), 0);
        story->writeRaw("graph/empty.emf", "");
        story->writeRaw("graph/empty.jpg", "");
        TestPlayer p(story->path());
        p.runUntil(100);
        const auto d = p.dump();
        EXPECT_EQ(d["errors"], c.error ? json::array({c.error}) : json::array()) << c.apex;
        if (!c.error) {
            EXPECT_EQ(d["images"][0]["file"], "");
        }
    }

    // Read directly, a FIFO is refused at once instead of waiting for a writer.
    StoryDir dir(std::map<std::string, std::string>{});
    ASSERT_EQ(mkfifo((dir.path() + "/graph/pipe.jpg").c_str(), 0644), 0);
    std::string bytes, why;
    EXPECT_FALSE(readPictureFile(dir.path() + "/graph/pipe.jpg", bytes, why));
    EXPECT_EQ(why, "Not a regular file");
    EXPECT_FALSE(readPictureFile(dir.path() + "/graph", bytes, why));
    EXPECT_EQ(why, "Is a directory");
}

// The metafile libraries are foreign code that some metafiles crash, exhaust or keep busy
// for ever: such a picture is reported as one that could not be drawn, and the player goes on.
TEST(HostilePictureTest, AMetafileThatBreaksItsLibraryIsReportedAndThePlayerGoesOn) {
    ContainedLimits quick;
    quick.cpuSeconds = 1;
    setMetafileLimits(quick);
    const struct Case {
        const char* file;
        std::string bytes;
    } cases[] = {
        {"maze.wmf", mazeWmf()},
        {"font.wmf", wideFontWmf()},
        {"pen.wmf", widePenWmf()},
    };
    for (const Case& c : cases) {
        const std::string m = messageOf(c.bytes, "wmf");
        EXPECT_EQ(m.rfind("Metafile is not valid", 0), 0u) << c.file << ": " << m;
        auto story = spriteStory(std::string("{pi '") + c.file + "'  1 1}x\n{pi 'a.bmp'  5 5}more\n");
        story->writeRaw(std::string("graph/") + c.file, c.bytes);
        TestPlayer p(story->path());
        p.runUntil(100);
        const auto d = p.dump();
        ASSERT_EQ(d["errors"].size(), 1u) << c.file;
        const std::string error = d["errors"][0];
        EXPECT_EQ(error.rfind("Metafile is not valid", 0), 0u) << error;
        EXPECT_NE(error.find(std::string("(file \"graph/") + c.file + "\")."), std::string::npos) << error;
    }
    // A good metafile still draws, also after those.
    EXPECT_EQ(decodePictureData(wmfFile(120, 80), "wmf")->pixels.at(20, 20), 0xFFFF0000u);
    setMetafileLimits(ContainedLimits());
}

// A progressive photograph may repeat a scan any number of times, each a pass over the whole
// picture: beyond a few hundred it is refused instead of keeping the player busy for minutes.
TEST(HostilePictureTest, AProgressivePhotographWithTooManyScansIsRefused) {
    const std::string photo = fixture("progressive.jpg");  // 32 x 16, ten scans
    const size_t lastScan = photo.rfind("\xff\xda");
    ASSERT_NE(lastScan, std::string::npos);
    ASSERT_EQ(photo.substr(photo.size() - 2), "\xff\xd9");
    const std::string scan = photo.substr(lastScan, photo.size() - 2 - lastScan);
    auto withScans = [&](int extra) {
        std::string b = photo.substr(0, photo.size() - 2);
        for (int i = 0; i < extra; ++i) b += scan;
        return b + "\xff\xd9";
    };
    // 10 + 190 scans: still a picture.
    EXPECT_EQ(decodePictureData(withScans(190), "jpg")->pixels.width(), 32);
    EXPECT_EQ(messageOf(withScans(191), "jpg"), "JPEG error: the picture has too many scans (more than 200)");
    EXPECT_EQ(messageOf(withScans(20000), "jpg"), "JPEG error: the picture has too many scans (more than 200)");
}

// The child process that metafiles are drawn in: whatever the work does to it, the caller
// gets an answer and goes on.
volatile int* volatile nowhere = nullptr;
// Recursion without end, on purpose: the child's stack must run out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int deeper(int n) {
    volatile char frame[256];
    frame[0] = static_cast<char>(n);
    return deeper(n + 1) + frame[0];
}
#pragma GCC diagnostic pop

TEST(ContainedTest, TheWorkCrashesLoopsOrExhaustsItsChildAndTheCallerGoesOn) {
    ContainedLimits limits;
    limits.cpuSeconds = 1;
    limits.wallMilliseconds = 5000;
    limits.memoryBytes = size_t{64} << 20;
    limits.stackBytes = size_t{1} << 20;
    const struct Case {
        const char* what;
        std::function<void(void*)> work;
        ContainedEnd end;
        const char* message;
    } cases[] = {
        {"a result", [](void* out) { std::memset(out, 0x5A, 16); }, ContainedEnd::Done, ""},
        {"an exception", [](void*) { throw std::runtime_error("said so"); }, ContainedEnd::Failed, "said so"},
        {"a null pointer", [](void*) { *nowhere = 1; }, ContainedEnd::Crashed, nullptr},
        {"a recursion", [](void*) { deeper(0); }, ContainedEnd::Crashed, nullptr},
        {"a loop", [](void*) { for (volatile uint64_t i = 0;; i = i + 1) {} }, ContainedEnd::TooSlow, ""},
#if !defined(__SANITIZE_ADDRESS__)
        {"an allocation without end",
         [](void*) {
             std::vector<std::unique_ptr<char[]>> kept;
             for (;;) kept.emplace_back(new char[1 << 20]);
         },
         ContainedEnd::OutOfMemory, ""},
#endif
    };
    for (const Case& c : cases) {
        unsigned char out[16] = {};
        const ContainedResult r = runContained(sizeof out, out, c.work, limits);
        EXPECT_EQ(r.end, c.end) << c.what << ": " << r.message;
        if (c.message) {
            EXPECT_EQ(r.message, c.message) << c.what;
        }
        EXPECT_EQ(out[15], c.end == ContainedEnd::Done ? 0x5A : 0) << c.what;
    }
}

// ---- work and memory -------------------------------------------------------------------------

// A circle that decodes a photograph or clears the text surface on every round does far more
// than its few characters: it is stopped by the work it does, within a few hundred rounds
// instead of the half million the command count allows.
TEST(PictureWorkTest, ACircleThatDecodesOrClearsIsStoppedByItsWork) {
    const std::string photo = fixture("backdrop.jpg");  // 1024 x 768
    const struct Case {
        const char* what;
        std::string loop;
        int most;  // rounds at most
    } cases[] = {
        // Two files by turns: each round lets the other's picture go, so each is decoded again.
        {"bk", "{x}{eq 'n' n+1}{bk 'a.jpg'}{bk 'b.jpg'}{gt 'x'}", 400},
        {"pi and fr", "{x}{eq 'n' n+1}{pi 'a.jpg'  0 0}{fr 0}{pi 'b.jpg'  0 0}{fr 0}{gt 'x'}", 400},
        {"wt", "{x}{eq 'n' n+1}{wt 0 0 1024 768}{gt 'x'}", 3000},
    };
    for (const Case& c : cases) {
        auto story = storyWith("Start\n{vr 'n'}\n" + c.loop + "\nNever\n");
        story->writeRaw("graph/a.jpg", photo);
        story->writeRaw("graph/b.jpg", photo + '\0');  // the same picture, another file
        TestPlayer p(story->path());
        p.runUntil(1000);
        const auto d = p.dump();
        ASSERT_EQ(d["errors"].size(), 1u) << c.what;
        EXPECT_EQ(std::string(d["errors"][0]).rfind("The story runs in a circle in script/apex.txt, line 3: ", 0), 0u)
            << d["errors"][0];
        const int n = d["vars"][0]["value"];
        EXPECT_GT(n, 10) << c.what;
        EXPECT_LT(n, c.most) << c.what;
    }
}

// Pictures of the same content share one decoded copy; all of them together have a bound.
TEST(PictureWorkTest, LayersOfTheSameFileShareOneCopyAndAllCopiesHaveABound) {
    const std::string photo = fixture("backdrop.jpg");
    const int64_t before = PictureBytesHeld();
    {
        auto story = spriteStory("{pi 'a.jpg'  0 0}{pi 'a.jpg'  10 10}{pi 'same.jpg'  20 20}{bk 'a.jpg'}x\nmore\n");
        story->writeRaw("graph/a.jpg", photo);
        story->writeRaw("graph/same.jpg", photo);
        TestPlayer p(story->path());
        p.runUntil(100);
        EXPECT_EQ(p.dump()["errors"], json::array());
        // One copy of the photograph (the start picture is missing here).
        EXPECT_EQ(PictureBytesHeld() - before, 1024 * 768 * 4);
        // Drawn as before: each layer shows the whole picture at its place.
        const Raster screen = screenOf(p);
        const auto alone = decodePictureData(photo, "jpg");
        EXPECT_EQ(screen.at(25, 25), alone->pixels.at(5, 5));
        EXPECT_EQ(screen.at(15, 15), alone->pixels.at(5, 5));
    }
    EXPECT_EQ(PictureBytesHeld(), before);  // gone with the layers

    // A file changed in place is decoded again, not taken for the old one.
    {
        auto story = spriteStory("{pi 'a.jpg'  0 0}{st}{pi 'a.jpg'  0 0}x\nmore\n");
        story->writeRaw("graph/a.jpg", photo);
        TestPlayer p(story->path());
        p.runUntil(100);
        story->writeRaw("graph/a.jpg", fixture("flat.jpg"));
        p.key(200, "Enter");
        p.runUntil(400);
        const auto d = p.dump();
        EXPECT_EQ(d["errors"], json::array());
        ASSERT_EQ(d["images"].size(), 4u);
        EXPECT_EQ(d["images"][2]["width"], 1024);
        EXPECT_EQ(d["images"][3]["width"], 16);
    }

    // Different photographs beyond what all pictures may hold together: the one that would
    // pass the bound is refused with a report, and the player goes on. The bound is lowered
    // here to five photographs' worth, as a story with hundreds would meet it.
    {
        const int64_t kept = MaxHeldPictureBytes();
        const int64_t bound = before + 5 * 1024 * 768 * 4 + 65536;
        MaxHeldPictureBytes() = bound;
        std::string apex = "{wt 600 500 300 200}";
        for (int i = 0; i < 8; ++i) apex += "{pi 'p" + std::to_string(i) + ".jpg'  0 0}";
        auto story = storyWith(apex + "x\nmore\n");
        for (int i = 0; i < 8; ++i)
            story->writeRaw("graph/p" + std::to_string(i) + ".jpg", photo + std::string(static_cast<size_t>(i), '\0'));
        TestPlayer p(story->path());
        p.runUntil(100);
        const auto d = p.dump();
        MaxHeldPictureBytes() = kept;
        ASSERT_EQ(d["errors"].size(), 1u);
        EXPECT_EQ(d["errors"][0], "Out of memory: the story's pictures would take more than " +
                                      std::to_string(bound >> 20) +
                                      " MB together (file \"graph/p5.jpg\").");
        EXPECT_GE(PictureBytesHeld() - before, 5 * 1024 * 768 * 4);
        EXPECT_LE(PictureBytesHeld(), bound);
    }
}

}  // namespace orv::test
