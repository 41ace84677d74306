// The renderer's building blocks: pixel operations, the Windows-1251 table, font matching
// and measurement, glyph drawing, and picture decoding / PNG output.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <iconv.h>
#include <jpeglib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "backend/render/Cp1251.h"
#include "backend/render/FontChoices.h"
#include "backend/render/Fonts.h"
#include "backend/render/Pictures.h"
#include "backend/render/Raster.h"

namespace fs = std::filesystem;
using namespace orv;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

// Every pixel that differs from `background`, as a bounding box (empty when none).
Rect changedArea(const Raster& r, uint32_t background) {
    // The edges start past the far sides (left and top at the size, right and bottom at -1), so
    // the first differing pixel sets all four. For example, a single changed pixel at (3,2) gives
    // the box {3, 2, 1, 1}.
    int left = r.width(), top = r.height(), right = -1, bottom = -1;
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x)
            if (r.at(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // A right edge still at -1 means no pixel differed. Callers only ask this result whether it is
    // empty().
    if (right < 0) return Rect{};
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

int countPixels(const Raster& r, uint32_t color) {
    int n = 0;
    // Counts exact 32-bit matches only, so a blended pixel that is one level off is not counted.
    for (uint32_t p : r.pixels()) n += p == color;
    return n;
}

// Lets the tests write Cyrillic as UTF-8 literals while the font functions receive the single-byte
// Windows-1251 text they measure and draw.
std::string cp1251(const char* utf8) { return cp1251OfUtf8(utf8); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Rect and Raster

TEST(RectTest, Intersection) {
    struct Case {
        Rect a, b, expected;
    };
    // The last case checks the size arithmetic. The first rectangle ends at -100 + 2000000000 =
    // 1999999900, and the second starts at 5. So the overlap is 1999999900 - 5 = 1999999895 wide.
    // Computing 5 + INT32_MAX as an int would not fit.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 0, 0}},   // touching edges do not overlap
        {{0, 0, 10, 10}, {-5, -5, 7, 8}, {0, 0, 2, 3}},
        {{0, 0, 10, 10}, {3, 3, 0, 4}, {0, 0, 0, 0}},     // empty operand
        {{0, 0, 10, 10}, {20, 20, 5, 5}, {0, 0, 0, 0}},
        {{-100, -100, 2000000000, 2000000000}, {5, 5, INT32_MAX, 1}, {5, 5, 1999999895, 1}},  // no overflow
    };
    for (const Case& c : cases) {
        const Rect r = c.a.intersection(c.b);
        // Intersection is also taken in the other order, and the result must agree, so the
        // operation has to be symmetric.
        const Rect back = c.b.intersection(c.a);
        // For an empty expectation only emptiness is compared, because the coordinates of an empty
        // result are not pinned down.
        EXPECT_EQ(r.empty(), c.expected.empty());
        if (!c.expected.empty()) {
            EXPECT_EQ(r.x, c.expected.x);
            EXPECT_EQ(r.y, c.expected.y);
            EXPECT_EQ(r.w, c.expected.w);
            EXPECT_EQ(r.h, c.expected.h);
            EXPECT_EQ(back.x, r.x);
            EXPECT_EQ(back.w, r.w);
        }
    }
}

TEST(RasterTest, FillRectClipsToTheBuffer) {
    struct Case {
        Rect r;
        Rect expected;  // what ends up painted
    };
    // Each painted area is the rectangle clipped to the 10x10 buffer. For {-3,-2,5,4}, the columns
    // -3..1 and rows -2..1 keep only 0..1 by 0..1, giving {0,0,2,2}. A negative width paints
    // nothing.
    const Case cases[] = {
        {{2, 2, 3, 3}, {2, 2, 3, 3}},
        {{-3, -2, 5, 4}, {0, 0, 2, 2}},
        {{8, 9, 10, 10}, {8, 9, 2, 1}},
        {{-10, -10, 40, 40}, {0, 0, 10, 10}},
        {{11, 0, 5, 5}, {0, 0, 0, 0}},
        {{3, 3, -2, 4}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Raster r(10, 10, kBlack);
        r.fillRect(c.r, kWhite);
        const Rect got = changedArea(r, kBlack);
        EXPECT_EQ(got.empty(), c.expected.empty());
        if (!c.expected.empty()) {
            EXPECT_EQ(got.x, c.expected.x);
            EXPECT_EQ(got.y, c.expected.y);
            EXPECT_EQ(got.w, c.expected.w);
            EXPECT_EQ(got.h, c.expected.h);
            // Matching the pixel count to w×h proves the box is filled solid, not just reached at
            // its corners.
            EXPECT_EQ(countPixels(r, kWhite), c.expected.w * c.expected.h);
        }
    }
}

TEST(RasterTest, FrameRectDrawsOnlyTheOutline) {
    Raster r(10, 10, kBlack);
    r.frameRect({1, 2, 5, 4}, kWhite);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // A frame of width 5 and height 4 at (1,2) covers columns 1..5 and rows 2..5. Only
            // pixels on its border rows or columns turn white.
            const bool inside = x >= 1 && x <= 5 && y >= 2 && y <= 5;
            const bool edge = inside && (x == 1 || x == 5 || y == 2 || y == 5);
            EXPECT_EQ(r.at(x, y), edge ? kWhite : kBlack) << x << "," << y;
        }
    // Partly outside: what remains of the outline is drawn, nothing else.
    Raster c(4, 4, kBlack);
    // The frame spans columns and rows -1..2. Its left and top sides fall off the buffer. What
    // remains is column 2 on rows 0..2 and row 2 on columns 0..2, which is five pixels: the four
    // listed plus (1,2). The interior pixels (0,0) and (1,1) stay black.
    c.frameRect({-1, -1, 4, 4}, kWhite);
    for (const auto& p : {std::make_pair(2, 0), std::make_pair(2, 1), std::make_pair(0, 2), std::make_pair(2, 2)})
        EXPECT_EQ(c.at(p.first, p.second), kWhite);
    EXPECT_EQ(c.at(0, 0), kBlack);
    EXPECT_EQ(c.at(1, 1), kBlack);
    EXPECT_EQ(countPixels(c, kWhite), 5);
}

TEST(RasterTest, BlitClipsAtEveryEdge) {
    // Source pixel values encode their own coordinates so misplacements are visible.
    Raster src(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) src.set(x, y, 0xFF000000u | (y << 8) | x | 0x100000u);
    struct Case {
        Rect from;
        int dx, dy;
        Rect clip;
    };
    const Case cases[] = {
        {{0, 0, 6, 4}, 2, 3, {0, 0, 10, 10}},
        {{0, 0, 6, 4}, -3, -2, {0, 0, 10, 10}},   // negative destination
        {{0, 0, 6, 4}, 7, 8, {0, 0, 10, 10}},     // past the right and bottom edges
        {{-2, -1, 5, 5}, 0, 0, {0, 0, 10, 10}},   // source rectangle partly outside the source
        {{1, 1, 4, 2}, 4, 4, {5, 0, 2, 10}},      // narrowed by the clip
        {{0, 0, 6, 4}, 2, 2, {0, 0, 0, 0}},       // empty clip
        {{0, 0, 6, 4}, -100, -100, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        Raster dst(10, 10, kBlack);
        dst.blit(src, c.from, c.dx, c.dy, c.clip);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                // Maps every destination pixel back to the source pixel that should land there:
                // the source rectangle's corner goes to (dx, dy). A pixel is covered only if it is
                // inside the clip, the source rectangle and the 6x4 source. In the fourth case the
                // source rectangle starts at (-2,-1). Its off-source part is skipped, but the
                // mapping is not shifted, so dst (2,1) shows src (0,0).
                const int sx = c.from.x + (x - c.dx), sy = c.from.y + (y - c.dy);
                const bool covered = c.clip.contains(x, y) && c.from.contains(sx, sy) && sx >= 0 && sy >= 0 &&
                                     sx < 6 && sy < 4;
                EXPECT_EQ(dst.at(x, y), covered ? src.at(sx, sy) : kBlack)
                    << "case dx=" << c.dx << " dy=" << c.dy << " at " << x << "," << y;
            }
    }
}

TEST(RasterTest, BlitWithColourKeySkipsKeyPixels) {
    const uint32_t key = 0xFFFF00FFu;
    Raster src(3, 2, key);
    src.set(1, 0, 0xFF112233u);
    src.set(2, 1, 0xFF445566u);
    Raster dst(5, 5, kWhite);
    // The trailing arguments turn the colour key on. Only the two non-key source pixels are
    // copied, landing at offset (1,1), so 25 - 2 = 23 white pixels remain.
    dst.blit(src, {0, 0, 3, 2}, 1, 1, {0, 0, 5, 5}, true, key);
    EXPECT_EQ(dst.at(2, 1), 0xFF112233u);
    EXPECT_EQ(dst.at(3, 2), 0xFF445566u);
    EXPECT_EQ(countPixels(dst, kWhite), 23);
    // Without the key the key colour is copied like any other.
    Raster plain(5, 5, kWhite);
    plain.blit(src, {0, 0, 3, 2}, 1, 1, {0, 0, 5, 5});
    // Without the key, all six source pixels are copied, and four of them are the key colour.
    EXPECT_EQ(countPixels(plain, key), 4);
}

TEST(RasterTest, BlitWithinOneBufferHandlesOverlap) {
    Raster r(5, 1);
    for (int x = 0; x < 5; ++x) r.set(x, 0, 0xFF000000u + x);
    // The source and destination are the same row and overlap. The expected result is what a copy
    // that reads all source pixels before writing gives. A plain left-to-right copy would smear
    // pixel 0 along the whole row.
    r.blit(r, {0, 0, 4, 1}, 1, 0, {0, 0, 5, 1});
    const uint32_t expected[] = {0xFF000000u, 0xFF000000u, 0xFF000001u, 0xFF000002u, 0xFF000003u};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(r.at(x, 0), expected[x]) << x;
}

TEST(RasterTest, BlendMaskMixesByCoverageAndClips) {
    // The mask is passed as width 3, height 2 and pitch 4. The padding byte 9 at the end of each
    // row must never show up in the output.
    const uint8_t mask[] = {0, 255, 128,   // row 0 (pitch 4: the last byte is padding)
                            9,
                            255, 0, 64,
                            9};
    struct Case {
        int dx, dy;
        Rect clip;
    };
    // The cases are: fully inside; shifted up-left, so the mask's first row and column fall off;
    // placed at (4,5), where only two columns of the first row fit; and narrowed to column 2 by
    // the clip.
    const Case cases[] = {{1, 1, {0, 0, 6, 6}}, {-1, -1, {0, 0, 6, 6}}, {4, 5, {0, 0, 6, 6}}, {1, 1, {2, 0, 1, 6}}};
    for (const Case& c : cases) {
        Raster r(6, 6, kBlack);
        r.blendMask(mask, 3, 2, 4, c.dx, c.dy, 0xFFFFFFFFu, c.clip);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                const int mx = x - c.dx, my = y - c.dy;
                uint32_t expected = kBlack;
                if (mx >= 0 && mx < 3 && my >= 0 && my < 2 && c.clip.contains(x, y)) {
                    const uint32_t v = mask[my * 4 + mx];
                    // With white over black, a coverage of v is expected to give exactly the grey
                    // (v, v, v), so 128 becomes 0x80 in every channel.
                    expected = 0xFF000000u | (v << 16) | (v << 8) | v;
                }
                EXPECT_EQ(r.at(x, y), expected) << x << "," << y;
            }
    }
}

TEST(RasterTest, BlendMaskPartialCoverageLiesBetweenTheColours) {
    const uint8_t half = 128;
    Raster r(1, 1, 0xFF0000FFu);
    r.blendMask(&half, 1, 1, 1, 0, 0, 0xFFFF0000u, {0, 0, 1, 1});
    // The channels mix by coverage. Red goes from 0 toward 255 by 128/255, giving 128. Blue keeps
    // (255-128)/255 of 255, giving 127.
    EXPECT_EQ(r.at(0, 0), 0xFF80007Fu);  // red 128 over blue 255: red 128, blue 127
}

TEST(PixelOfTest, SwapsScriptColourOrder) {
    struct Case {
        uint32_t tcolor, pixel;
    };
    // The script colour keeps red in its low byte. pixelOf reverses the three colour bytes and
    // adds opaque alpha: 0x123456 becomes 0xFF563412.
    const Case cases[] = {{0x0000FF, 0xFFFF0000u}, {0x00FF00, 0xFF00FF00u}, {0xFF0000, 0xFF0000FFu},
                          {0x123456, 0xFF563412u}};
    for (const Case& c : cases) EXPECT_EQ(pixelOf(c.tcolor), c.pixel);
}

// ---------------------------------------------------------------------------------------
// Windows-1251

TEST(Cp1251Test, WholeTableMatchesIconv) {
    // iconv serves as the reference converter for all 256 bytes. Failing to open it stops the
    // test, not just this check.
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 0; b < 256; ++b) {
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* ip = in;
        char* op = out;
        size_t il = 1, ol = sizeof out;
        // Resets the converter's state before each byte, so nothing from the previous conversion
        // carries over.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const size_t rc = iconv(cd, &ip, &il, &op, &ol);
        const std::string mine = utf8Of1251(std::string(1, static_cast<char>(b)));
        // iconv signals an unconvertible byte by returning (size_t)-1. The test expects this for
        // exactly one byte value.
        if (rc == static_cast<size_t>(-1)) {
            // The one unassigned byte: iconv refuses it, and we show a replacement character.
            EXPECT_EQ(b, 0x98);
            EXPECT_EQ(unicodeOf1251(static_cast<unsigned char>(b)), U'\uFFFD');
            EXPECT_EQ(mine, "\xEF\xBF\xBD");
        } else {
            EXPECT_EQ(mine, std::string(out, op - out)) << "byte 0x" << std::hex << b;
            EXPECT_EQ(utf8Of(unicodeOf1251(static_cast<unsigned char>(b))), std::string(out, op - out));
            // Every assigned byte comes back from its UTF-8 form.
            EXPECT_EQ(cp1251OfUtf8(mine), std::string(1, static_cast<char>(b))) << "byte 0x" << std::hex << b;
        }
    }
    iconv_close(cd);
}

TEST(Cp1251Test, Utf8ToCp1251) {
    struct Case {
        std::string utf8, bytes;
    };
    const Case cases[] = {
        {"Hello", "Hello"},
        {"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"ёЁ№€", "\xB8\xA8\xB9\x88"},
        {"日本", "??"},                      // no byte for these
        {"a\xFF" "b", "a?b"},               // malformed UTF-8
        {"x\xE2\x82", "x??"},               // truncated sequence
        {"\xC0\x80", "??"},                 // overlong NUL
        {"\xEF\xBF\xBD", "?"},              // the replacement character has no byte either
        {"😀z", "?z"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cp1251OfUtf8(c.utf8), c.bytes) << c.utf8;
}

TEST(Cp1251Test, Utf8OfEncodesEveryLength) {
    struct Case {
        char32_t cp;
        std::string utf8;
    };
    // Covers one- to four-byte encodings. A surrogate (0xD800) and a value past the Unicode range
    // (0x110000) both encode as the replacement character.
    const Case cases[] = {{U'A', "A"},           {0xE9, "\xC3\xA9"},          {0x0416, "\xD0\x96"},
                          {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"}, {0xD800, "\xEF\xBF\xBD"},
                          {0x110000, "\xEF\xBF\xBD"}};
    for (const Case& c : cases) EXPECT_EQ(utf8Of(c.cp), c.utf8) << std::hex << static_cast<uint32_t>(c.cp);
}

// ---------------------------------------------------------------------------------------
// Fonts

TEST(FontsTest, PixelHeightOfPoints) {
    struct Case {
        int points, pixels;
    };
    // These cases match points × 96 / 72 rounded to the nearest pixel. For example, 11 points
    // gives 14.67, which rounds to 15, and 72 points gives exactly 96.
    const Case cases[] = {{8, 11}, {9, 12}, {10, 13}, {11, 15}, {12, 16}, {14, 19}, {72, 96}};
    for (const Case& c : cases) EXPECT_EQ(pixelHeightOf(c.points), c.pixels) << c.points;
}

TEST(FontsTest, WindowsNamesFindTheirMetricCompatibleFamilies) {
    struct Case {
        const char* name;
        bool bold, italic;
        const char* file;
    };
    const Case cases[] = {
        {"MS Sans Serif", false, false, "LiberationSans-Regular"},
        {"MS Sans Serif", true, false, "LiberationSans-Bold"},
        {"Arial", false, true, "LiberationSans-Italic"},
        {"Courier New", false, false, "LiberationMono-Regular"},
        {"Courier New", true, false, "LiberationMono-Bold"},
        {"Times New Roman", true, true, "LiberationSerif-BoldItalic"},
    };
    for (const Case& c : cases) {
        FontSpec f;
        f.name = c.name;
        f.bold = c.bold;
        f.italic = c.italic;
        // Only requires the expected family file name to appear somewhere in the returned path, so
        // the folder it lives in does not matter.
        const std::string file = fontFileFor(f);
        EXPECT_NE(file.find(c.file), std::string::npos) << c.name << " -> " << file;
    }
}

TEST(FontsTest, CourierNewEightPointIsSevenPixelsACharacter) {
    struct Case {
        bool bold, italic;
    };
    // Bold and italic must not change the fixed pitch: 4 characters × 7 = 28, and 5 Cyrillic
    // letters × 7 = 35.
    const Case cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        FontSpec f;
        f.name = "Courier New";
        f.size = 8;
        f.bold = c.bold;
        f.italic = c.italic;
        EXPECT_EQ(textWidth(f, "Test"), 28) << "bold " << c.bold << " italic " << c.italic;
        for (unsigned char ch : std::string("Tes t.W"))
            EXPECT_EQ(charWidth(f, ch), 7) << ch;
        // Cyrillic glyphs exist in the family and keep the fixed pitch.
        EXPECT_EQ(textWidth(f, cp1251("Съешь")), 35);
        // The line height must be at least the nominal pixel height of 8 points, which is 11.
        EXPECT_GE(textHeight(f), pixelHeightOf(8));
    }
}

TEST(FontsTest, ProportionalCyrillicMeasures) {
    FontSpec f;  // MS Sans Serif 8
    const std::string word = cp1251("Щука и ёж");
    int sum = 0;
    for (unsigned char c : word) {
        const int w = charWidth(f, c);
        EXPECT_GT(w, 0) << static_cast<int>(c);
        sum += w;
    }
    // The width of a string equals the sum of its character widths, so no kerning or spacing is
    // added between characters.
    EXPECT_EQ(textWidth(f, word), sum);
    EXPECT_GT(charWidth(f, static_cast<unsigned char>(0xD9)), charWidth(f, 'i'));  // Щ is wider than i
    EXPECT_GT(textHeight(f), 0);
}

TEST(FontsTest, NulByteIsABlankCellTheWidthOfASpace) {
    FontSpec f;
    EXPECT_GT(charWidth(f, ' '), 0);
    // A NUL byte measures as a space.
    EXPECT_EQ(charWidth(f, 0), charWidth(f, ' '));
    EXPECT_EQ(textWidth(f, std::string("a\0b", 3)), charWidth(f, 'a') + charWidth(f, ' ') + charWidth(f, 'b'));
    Raster r(40, 20, kWhite);
    // Drawing three NULs advances by three space widths yet leaves every pixel white.
    EXPECT_EQ(drawText(r, 2, 2, f, std::string(3, '\0'), 0, {0, 0, 40, 20}), 3 * charWidth(f, ' '));
    EXPECT_EQ(countPixels(r, kWhite), 40 * 20);
}

TEST(FontsTest, DrawTextInksInTheGivenColourInsideItsCell) {
    struct Case {
        const char* name;
        int size;
        uint32_t tcolor;
    };
    // Each case pairs a face and size with a different script colour. The colour reaches the
    // pixels through pixelOf.
    const Case cases[] = {{"MS Sans Serif", 8, 0x0000FF}, {"Courier New", 8, 0x00FF00}, {"Times New Roman", 24, 0xFF0000},
                          {"MS Sans Serif", 20, 0x123456}};
    for (const Case& c : cases) {
        FontSpec f;
        f.name = c.name;
        f.size = c.size;
        const std::string text = cp1251("HIЖ");
        Raster r(200, 80, kWhite);
        // drawText returns the pen advance, which must equal the measured width.
        const int adv = drawText(r, 10, 5, f, text, c.tcolor, {0, 0, 200, 80});
        EXPECT_EQ(adv, textWidth(f, text));
        // Stems of H and I are fully covered, so the exact colour appears.
        EXPECT_GT(countPixels(r, pixelOf(c.tcolor)), 0) << c.name;
        const Rect ink = changedArea(r, kWhite);
        ASSERT_FALSE(ink.empty());
        // Ink stays inside the text's cell: from the pen position to one pixel past the advance
        // horizontally (allowing slight overhang), and within textHeight vertically.
        EXPECT_GE(ink.x, 10);
        EXPECT_LE(ink.x + ink.w, 10 + adv + 1);
        EXPECT_GE(ink.y, 5);
        EXPECT_LE(ink.y + ink.h, 5 + textHeight(f));
    }
}

TEST(FontsTest, DrawTextRespectsTheClip) {
    FontSpec f;
    f.size = 14;
    const std::string text = "MMMM";
    Raster full(100, 40, kWhite);
    // An unclipped drawing is the reference each clipped drawing is compared against.
    drawText(full, 4, 4, f, text, 0, {0, 0, 100, 40});
    const struct {
        Rect clip;
    } cases[] = {{{0, 0, 20, 40}}, {{20, 0, 10, 40}}, {{0, 0, 100, 12}}, {{-50, -50, 60, 70}}, {{0, 0, 0, 0}}};
    for (const auto& c : cases) {
        Raster r(100, 40, kWhite);
        drawText(r, 4, 4, f, text, 0, c.clip);
        int inside = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 100; ++x) {
                // Inside the clip, pixels must equal the reference exactly, so clipping never
                // changes how a glyph is drawn. Outside it, nothing is touched.
                if (c.clip.contains(x, y)) {
                    EXPECT_EQ(r.at(x, y), full.at(x, y));
                    inside += r.at(x, y) != kWhite;
                } else {
                    EXPECT_EQ(r.at(x, y), kWhite) << x << "," << y;
                }
            }
        // Every non-empty clip here overlaps the text, so it must let some ink through. The empty
        // clip needs only the untouched check.
        if (!c.clip.empty()) {
            EXPECT_GT(inside, 0);
        }
    }
}

TEST(FontsTest, OneCharacterAtATimeDrawsTheSameAsTheWholeLine) {
    FontSpec f;
    const std::string text = cp1251("Жили-были, dog & cat!");
    Raster whole(240, 30, kWhite), typed(240, 30, kWhite);
    drawText(whole, 3, 4, f, text, 0x202020, {0, 0, 240, 30});
    int x = 3;
    // Each character is drawn at the pen position the previous call returned. The sum of the
    // advances must equal the line width.
    for (char c : text) x += drawText(typed, x, 4, f, std::string(1, c), 0x202020, {0, 0, 240, 30});
    EXPECT_EQ(x - 3, textWidth(f, text));
    // The pixels must match exactly, so a glyph's image depends only on its own pen position and
    // not on its neighbours.
    EXPECT_EQ(whole.pixels(), typed.pixels());
}

// The font files chosen for face names, kept between runs: used while nothing they depend on
// has changed, and never after.
class FontChoicesTest : public ::testing::Test {
public:
    // (Public: the table of changes below works on the fixture.)
    void SetUp() override {
        // The directory name holds the process id and the test name, so concurrent runs and
        // different tests never share files.
        dir_ = fs::temp_directory_path() / ("orvane-font-choices-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left over from an earlier run with the same name before the setup is
        // rebuilt.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "fonts");
        fs::create_directories(dir_ / "conf.d");
        // The configuration file and the link target must exist so their stamps can be recorded at
        // save time.
        writeFile(config(), "<fontconfig/>");
        writeFile(linkTarget(), "<fontconfig/>");
        // conf.d holds a link to a file outside it, so a change to the target can be seen through
        // the link.
        fs::create_symlink(linkTarget(), linked());
        // SetUp does not create cache/orvane. Saves that succeed must therefore make those folders
        // themselves.
        kept_ = (dir_ / "cache" / "orvane" / "font-choices").string();
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a cleanup failure from throwing during teardown.
        fs::remove_all(dir_, ec);
    }
    static void writeFile(const std::string& path, const std::string& text) {
        // Truncates and rewrites the whole file. The temporary stream is closed and flushed at the
        // end of the statement.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    std::string config() const { return (dir_ / "fonts.conf").string(); }
    std::string fonts() const { return (dir_ / "fonts").string(); }
    // This path is deliberately absent. Creating it later counts as a change.
    std::string missing() const { return (dir_ / "user.conf").string(); }
    std::string linked() const { return (dir_ / "conf.d" / "10-linked.conf").string(); }
    std::string linkTarget() const { return (dir_ / "conf.avail.conf").string(); }
    // Two choices saved with the stamp of the configuration file, the font folder, a file that
    // is not there and a configuration file that is a link.
    void saveTwo() {
        FontChoices c;
        c.put({"Courier New", false, false}, FontChoice{"/fonts/Mono.ttf", 0, 0});
        c.put({"Courier New", true, true}, FontChoice{"/fonts/Mono.ttc", 2, 3});
        // save takes the file to write, a rules string and the files whose state the choices
        // depend on.
        ASSERT_TRUE(c.save(kept_, "rules1", {config(), fonts(), missing(), linked()}));
    }
    fs::path dir_;
    std::string kept_;
};

TEST_F(FontChoicesTest, ChoicesComeBackWhileNothingChanged) {
    saveTwo();
    FontChoices c;
    // Loading with the same rules string right after saving must succeed.
    ASSERT_TRUE(c.load(kept_, "rules1"));
    ASSERT_NE(c.find({"Courier New", false, false}), nullptr);
    EXPECT_EQ(*c.find({"Courier New", false, false}), (FontChoice{"/fonts/Mono.ttf", 0, 0}));
    ASSERT_NE(c.find({"Courier New", true, true}), nullptr);
    EXPECT_EQ(*c.find({"Courier New", true, true}), (FontChoice{"/fonts/Mono.ttc", 2, 3}));
    // A key differing only in its style flags is a separate entry and is not found.
    EXPECT_EQ(c.find({"Courier New", true, false}), nullptr);
    EXPECT_EQ(c.find({"Arial", false, false}), nullptr);
}

TEST_F(FontChoicesTest, AnyChangeTheyDependOnSetsThemAside) {
    struct Case {
        const char* what;
        std::function<void(FontChoicesTest&)> change;
        std::string rules = "rules1";
    };
    // Each case makes one change that load must notice. The touched case keeps the content and
    // only moves the modification time, so the time alone must be enough. The damaged case has a
    // plausible first line but a broken body, and the whole file must still be rejected.
    const std::vector<Case> cases = {
        {"the configuration rewritten", [](FontChoicesTest& t) { writeFile(t.config(), "<fontconfig></fontconfig>"); }},
        {"the configuration touched",
         [](FontChoicesTest& t) {
             fs::last_write_time(t.config(), fs::last_write_time(t.config()) + std::chrono::seconds(5));
         }},
        {"the configuration removed", [](FontChoicesTest& t) { fs::remove(t.config()); }},
        {"a font added to the folder", [](FontChoicesTest& t) { writeFile(t.fonts() + "/New.ttf", "x"); }},
        {"a user configuration made", [](FontChoicesTest& t) { writeFile(t.missing(), "<fontconfig/>"); }},
        {"what a linked configuration leads to rewritten",
         [](FontChoicesTest& t) { writeFile(t.linkTarget(), "<fontconfig><dir>/x</dir></fontconfig>"); }},
        {"the language changed", [](FontChoicesTest&) { setenv("LC_ALL", "ru_RU.UTF-8", 1); }},
        {"other rules of the program", [](FontChoicesTest&) {}, "rules2"},
        {"a damaged file", [](FontChoicesTest& t) { writeFile(t.kept_, "orvane font choices 1 rules1\nface\n"); }},
        {"a file of another kind", [](FontChoicesTest& t) { writeFile(t.kept_, "hello\n"); }},
    };
    // setenv may invalidate the pointer getenv returned, so the value is copied into a string
    // before any case changes LC_ALL.
    const char* hadLang = std::getenv("LC_ALL");
    const std::string keptLang = hadLang ? hadLang : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the same state: an empty font folder, no user configuration,
        // fresh configuration files and a newly saved file that loads before the change.
        fs::remove_all(dir_ / "fonts");
        fs::create_directories(dir_ / "fonts");
        fs::remove(missing());
        writeFile(config(), "<fontconfig/>");
        writeFile(linkTarget(), "<fontconfig/>");
        saveTwo();
        FontChoices before;
        ASSERT_TRUE(before.load(kept_, "rules1"));
        c.change(*this);
        FontChoices after;
        // Loads with the case's rules string, which differs from the saved one only in the "other
        // rules" case.
        EXPECT_FALSE(after.load(kept_, c.rules));
        EXPECT_EQ(after.find({"Courier New", false, false}), nullptr);
        // Puts LC_ALL back, or removes it if it was unset, so later cases and tests see the
        // original language.
        if (hadLang)
            setenv("LC_ALL", keptLang.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
}

TEST_F(FontChoicesTest, NamesTheFileCannotHoldAreNotKeptAndNoPlaceIsNoFailure) {
    FontChoices c;
    c.put({"Bad\tName", false, false}, FontChoice{"/fonts/A.ttf", 0, 0});
    c.put({"Bad\nName", false, false}, FontChoice{"/fonts/A.ttf", 0, 0});
    c.put({"Good", false, false}, FontChoice{"/fonts/A.ttf", 0, 0});
    // Names with a tab or a newline are dropped, while the rest is still written and save reports
    // success.
    ASSERT_TRUE(c.save(kept_, "rules1", {config()}));
    FontChoices back;
    ASSERT_TRUE(back.load(kept_, "rules1"));
    EXPECT_EQ(back.find({"Bad\tName", false, false}), nullptr);
    EXPECT_EQ(back.find({"Bad\nName", false, false}), nullptr);
    EXPECT_NE(back.find({"Good", false, false}), nullptr);
    // Nowhere to keep them: nothing is written and nothing breaks.
    EXPECT_FALSE(c.save("", "rules1", {config()}));
    EXPECT_FALSE(c.save(config() + "/below-a-file/font-choices", "rules1", {config()}));
    // A file that does not exist loads as false.
    EXPECT_FALSE(back.load((dir_ / "nothing-here").string(), "rules1"));
}


TEST(FontsTest, UnderlineAndStrikeOutAreOnePixelLines) {
    // Spaces have no ink, so whatever is drawn is the line alone.
    FontSpec base;
    base.size = 10;
    const std::string text = "    ";
    // Spaces have no ink, so one space's width is the cell each expected line extent is built
    // from.
    const int cell = charWidth(base, ' ');
    struct Case {
        bool underline, strikeOut;
        int index;
        int x, w;  // expected horizontal extent
    };
    // Underline and strike-out run under all four cells from the pen at x = 5. Index 2 underlines
    // only the third cell, starting at 5 + 2 × cell.
    const Case cases[] = {
        {true, false, -1, 5, 4 * cell},
        {false, true, -1, 5, 4 * cell},
        {false, false, 2, 5 + 2 * cell, cell},
        {false, false, 9, 0, 0},  // index past the end underlines nothing
    };
    int underlineRow = -1, strikeRow = -1;
    for (const Case& c : cases) {
        FontSpec f = base;
        f.underline = c.underline;
        f.strikeOut = c.strikeOut;
        Raster r(80, 40, kWhite);
        // The last argument is the index of a single character to underline.
        drawText(r, 5, 6, f, text, 0, {0, 0, 80, 40}, c.index);
        const Rect ink = changedArea(r, kWhite);
        EXPECT_EQ(ink.w, c.w);
        if (c.w == 0) continue;
        EXPECT_EQ(ink.x, c.x);
        EXPECT_EQ(ink.h, 1);
        // With script colour 0 the ink is pixelOf(0), which is kBlack. Counting kBlack equal to
        // the width proves the line is solid and fully inked.
        EXPECT_EQ(countPixels(r, kBlack), c.w);
        EXPECT_GE(ink.y, 6);
        EXPECT_LT(ink.y, 6 + textHeight(f));
        // The full underline and the single-character underline must use the same row. This relies
        // on the full-underline case coming first.
        if (c.underline || c.index >= 0) {
            if (underlineRow >= 0) {
                EXPECT_EQ(ink.y, underlineRow);
            }
            underlineRow = ink.y;
        } else {
            strikeRow = ink.y;
        }
    }
    // The strike-out row lies above the underline row.
    EXPECT_LT(strikeRow, underlineRow);
}

// ---------------------------------------------------------------------------------------
// Pictures

namespace {

class PicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own folder named by process id and test name.
        dir_ = fs::temp_directory_path() /
               ("orvane-render-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        // Writes in binary mode so the picture bytes reach the file unchanged.
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

// Writes the value's low 16 bits, least significant byte first.
void put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Writes the low half, then the high half, giving four little-endian bytes.
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A bottom-up BMP of the given 0xAARRGGBB pixels, 24 bits (alpha dropped) or 32 bits (the
// fourth byte written as given), rows padded to 4 bytes.
std::string bmp(int w, int h, const std::vector<uint32_t>& px, int bits = 24) {
    const int bytesPerPixel = bits / 8;
    // Rows are rounded up to a multiple of 4 bytes. For example, 3 pixels at 24 bits is 9 bytes,
    // padded to 12.
    const int stride = (w * bytesPerPixel + 3) & ~3;
    std::string s = "BM";
    // The 14-byte file header plus the 40-byte info header put the pixel data at offset 54. The
    // file size is that plus stride × rows.
    put32(s, 54 + stride * h);
    put32(s, 0);
    put32(s, 54);
    put32(s, 40);
    put32(s, w);
    // A positive height means rows are stored bottom-up, which is why the loop below starts at the
    // last row.
    put32(s, h);
    put16(s, 1);
    put16(s, bits);
    put32(s, 0);
    put32(s, stride * h);
    // The resolution is given as 2835 pixels per metre in each direction.
    put32(s, 2835);
    put32(s, 2835);
    put32(s, 0);
    put32(s, 0);
    for (int y = h - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < w; ++x) {
            const uint32_t p = px[y * w + x];
            // Writing the low byte first turns 0xAARRGGBB into blue, green, red (and alpha) order.
            // At 24 bits the loop stops before the alpha byte.
            for (int k = 0; k < bytesPerPixel; ++k) row += static_cast<char>((p >> (8 * k)) & 0xFF);
        }
        row.resize(stride, '\0');
        s += row;
    }
    return s;
}

// A one-image icon with 32-bit pixels carrying their own alpha; as icon editors do, the
// AND mask marks the fully transparent pixels too.
std::string ico32(int w, int h, const std::vector<uint32_t>& px) {
    std::string img;
    put32(img, 40);
    put32(img, w);
    // The icon image declares twice its height because the colour rows are followed by an equal
    // number of mask rows.
    put32(img, h * 2);  // colour rows plus mask rows
    put16(img, 1);
    put16(img, 32);
    put32(img, 0);
    put32(img, 0);
    put32(img, 0);
    put32(img, 0);
    put32(img, 0);
    put32(img, 0);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) put32(img, px[y * w + x]);
    // The mask uses 1 bit per pixel, with rows rounded up to 32 bits. A 2-pixel row therefore
    // takes 4 bytes.
    const int maskStride = ((w + 31) / 32) * 4;
    for (int y = h - 1; y >= 0; --y) {
        std::string row(static_cast<size_t>(maskStride), '\0');
        for (int x = 0; x < w; ++x)
            if ((px[y * w + x] >> 24) == 0) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        img += row;
    }
    std::string s;
    // The icon directory is a reserved zero, type 1 and one image. The entry that follows gives
    // the size as single bytes, so only small sizes fit.
    put16(s, 0);
    put16(s, 1);
    put16(s, 1);
    s += static_cast<char>(w);
    s += static_cast<char>(h);
    s += '\0';
    s += '\0';
    put16(s, 1);
    put16(s, 32);
    put32(s, static_cast<uint32_t>(img.size()));
    // The image starts after the 6-byte directory and the single 16-byte entry: 6 + 16 = 22.
    put32(s, 22);
    return s + img;
}

bool near(uint32_t a, uint32_t b, int tolerance) {
    // Compares all four bytes, alpha included, each within the tolerance.
    for (int shift = 0; shift < 32; shift += 8) {
        const int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        if (std::abs(ca - cb) > tolerance) return false;
    }
    return true;
}

std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file in binary mode. A file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(PicturesTest, BitmapDecodesToOpaquePixels) {
    // The 32-bit picture's fourth bytes are zero or half: bitmaps show opaque all the same.
    struct Case {
        int bits;
        std::vector<uint32_t> px;
    };
    // Bitmaps must come out opaque whatever their fourth byte holds. That is why the expected
    // value below is the written pixel with alpha forced to 0xFF.
    const Case cases[] = {
        {24, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF102030u, 0xFFFFFFFFu, 0xFF000000u}},
        {32, {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0x00102030u, 0x00FFFFFFu, 0x00000000u}},
        {32, {0x80FF0000u, 0x8000FF00u, 0x800000FFu, 0x80102030u, 0x80FFFFFFu, 0x80000000u}},
    };
    for (const Case& c : cases) {
        const std::string p = write("small" + std::to_string(c.bits) + ".bmp", bmp(3, 2, c.px, c.bits));
        auto pic = decodePicture(p, "bmp");
        ASSERT_TRUE(pic);
        EXPECT_TRUE(pic->isBitmap);
        EXPECT_FALSE(pic->hasAlpha);
        ASSERT_EQ(pic->pixels.width(), 3);
        ASSERT_EQ(pic->pixels.height(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(pic->pixels.at(x, y), c.px[y * 3 + x] | 0xFF000000u) << c.bits << " bits at " << x << "," << y;
    }
}

TEST_F(PicturesTest, IconKeepsItsAlpha) {
    // Only the alpha of the transparent pixels is checked, while the opaque ones must match
    // exactly.
    const std::vector<uint32_t> px = {0x00000000u, 0xFFFF0000u, 0x00000000u, 0xFF0000FFu};
    const std::string p = write("small.ico", ico32(2, 2, px));
    auto pic = decodePicture(p, "ico");
    EXPECT_TRUE(pic->hasAlpha);
    EXPECT_FALSE(pic->isBitmap);
    ASSERT_EQ(pic->pixels.width(), 2);
    ASSERT_EQ(pic->pixels.height(), 2);
    EXPECT_EQ(pic->pixels.at(0, 0) >> 24, 0u);
    EXPECT_EQ(pic->pixels.at(1, 0), 0xFFFF0000u);
    EXPECT_EQ(pic->pixels.at(0, 1) >> 24, 0u);
    EXPECT_EQ(pic->pixels.at(1, 1), 0xFF0000FFu);
}

TEST_F(PicturesTest, JpegDecodesSizeAndColours) {
    // Two flat halves: JPEG is lossy, but flat 8x8 blocks come back within a few levels.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 16, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    SDL_Rect left{0, 0, 8, 8}, right{8, 0, 8, 8};
    SDL_FillRect(s, &left, 0xFFC03020u);
    SDL_FillRect(s, &right, 0xFF2040E0u);
    const std::string p = path("photo.jpg");
    // Saved at quality 100 so the flat colours survive within the tolerance below.
    ASSERT_EQ(IMG_SaveJPG(s, p.c_str(), 100), 0) << SDL_GetError();
    SDL_FreeSurface(s);
    // Both extensions must reach the JPEG decoder.
    for (const char* ext : {"jpg", "jpeg"}) {
        auto pic = decodePicture(p, ext);
        EXPECT_FALSE(pic->isBitmap);
        EXPECT_FALSE(pic->hasAlpha);
        ASSERT_EQ(pic->pixels.width(), 16);
        ASSERT_EQ(pic->pixels.height(), 8);
        // Sample points sit inside each half, away from the boundary at x = 8.
        EXPECT_TRUE(near(pic->pixels.at(3, 4), 0xFFC03020u, 12)) << std::hex << pic->pixels.at(3, 4);
        EXPECT_TRUE(near(pic->pixels.at(12, 4), 0xFF2040E0u, 12)) << std::hex << pic->pixels.at(12, 4);
    }
}

// A four-channel (CMYK) photograph as print software writes it: Adobe's marker, the inks
// stored inverted.
static std::string cmykJpeg(int w, int h, const std::vector<std::array<uint8_t, 4>>& inks) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // The error manager is installed before the compressor is created.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and sets its size. The buffer is released with free once
    // it has been copied.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 4; ++k) row[x * 4 + k] = static_cast<uint8_t>(255 - inks[x * inks.size() / w][k]);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Copies the compressed bytes into a string before the library buffer is freed.
    std::string bytes(reinterpret_cast<char*>(out), size);
    free(out);
    return bytes;
}

TEST_F(PicturesTest, CmykJpegShowsItsColours) {
    // Cyan and magenta+yellow (red) halves, and a grey made of black ink only.
    const std::string p = write("print.jpg", cmykJpeg(24, 8, {{255, 0, 0, 0}, {0, 255, 255, 0}, {0, 0, 0, 128}}));
    auto pic = decodePicture(p, "jpg");
    ASSERT_EQ(pic->pixels.width(), 24);
    ASSERT_EQ(pic->pixels.height(), 8);
    // Samples x = 3, 11 and 20 fall in the first, second and third bands.
    EXPECT_TRUE(near(pic->pixels.at(3, 4), 0xFF00FFFFu, 12)) << std::hex << pic->pixels.at(3, 4);
    EXPECT_TRUE(near(pic->pixels.at(11, 4), 0xFFFF0000u, 12)) << std::hex << pic->pixels.at(11, 4);
    EXPECT_TRUE(near(pic->pixels.at(20, 4), 0xFF7F7F7Fu, 12)) << std::hex << pic->pixels.at(20, 4);
}

TEST_F(PicturesTest, BadFilesThrowWithADecoderMessage) {
    // A 4x4 24-bit bitmap has a 12-byte stride, so it is 54 + 48 = 102 bytes long. The 60-byte cut
    // keeps the headers but only 6 pixel bytes, and the 20-byte cut ends inside the info header.
    const std::string goodBmp = bmp(4, 4, std::vector<uint32_t>(16, 0xFF808080u));
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, 0xFF336699u);
    ASSERT_EQ(IMG_SaveJPG(s, path("real.jpg").c_str(), 90), 0);
    SDL_FreeSurface(s);
    const std::string goodJpeg = readFile(path("real.jpg"));
    ASSERT_GT(goodJpeg.size(), 100u);

    struct Case {
        const char* name;
        std::string bytes;
        const char* ext;
        const char* message;
    };
    // The decoder is chosen by the extension given, not by the file's content. A real JPEG passed
    // as "bmp" must fail as a bitmap, and an extension with no decoder fails with its own message.
    const Case cases[] = {
        {"garbage.bmp", "this is not a picture at all", "bmp", "Bitmap image is not valid"},
        {"empty.bmp", "", "bmp", "Bitmap image is not valid"},
        {"cut.bmp", goodBmp.substr(0, 60), "bmp", "Bitmap image is not valid"},
        {"header.bmp", goodBmp.substr(0, 20), "bmp", "Bitmap image is not valid"},
        {"photo.bmp", goodJpeg, "bmp", "Bitmap image is not valid"},
        {"garbage.ico", "\x00\x00\x01\x00garbage", "ico", "Icon image is not valid"},
        {"garbage.jpg", "GIF89a nothing here", "jpg", "JPEG error"},
        {"cut.jpg", goodJpeg.substr(0, goodJpeg.size() / 3), "jpg", "JPEG error"},
        {"headonly.jpeg", goodJpeg.substr(0, 4), "jpeg", "JPEG error"},
        {"picture.gif", "GIF89a", "gif", "Unknown picture file extension (.gif)"},
    };
    for (const Case& c : cases) {
        const std::string p = write(c.name, c.bytes);
        try {
            // A return without an exception records a failure. Only runtime_error is caught, so
            // any other exception type escapes and fails the test.
            decodePicture(p, c.ext);
            ADD_FAILURE() << c.name << " decoded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // A file that does not exist also throws.
    EXPECT_THROW(decodePicture(path("missing.bmp"), "bmp"), std::runtime_error);
}

TEST_F(PicturesTest, SavePngRoundTrip) {
    Raster r(7, 5, kBlack);
    r.fillRect({1, 1, 3, 2}, 0xFF12AB34u);
    r.set(6, 4, 0xFFFEDCBAu);
    const std::string p = path("shot.png");
    std::string why;
    ASSERT_TRUE(savePng(r, p, &why)) << why;
    SDL_Surface* loaded = IMG_Load(p.c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    // Converted to ARGB8888 so each row can be read as the same 32-bit words the Raster holds.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(argb, nullptr);
    ASSERT_EQ(argb->w, 7);
    ASSERT_EQ(argb->h, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            // Rows are addressed through the surface pitch, which may be wider than width × 4.
            const auto* rowp = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) + y * argb->pitch);
            EXPECT_EQ(rowp[x], r.at(x, y)) << x << "," << y;
        }
    SDL_FreeSurface(argb);
}

TEST_F(PicturesTest, SavePngReportsFailure) {
    std::string why;
    // A folder that does not exist makes savePng fail and fill in a reason.
    EXPECT_FALSE(savePng(Raster(3, 3), path("no/such/folder/shot.png"), &why));
    EXPECT_FALSE(why.empty());
    why.clear();
    // A default-constructed Raster also fails with a non-empty reason.
    EXPECT_FALSE(savePng(Raster(), path("empty.png"), &why));
    EXPECT_FALSE(why.empty());
}
