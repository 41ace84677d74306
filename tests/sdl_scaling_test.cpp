// The window's picture is our own scaling of the screen, drawn again only where a frame
// changed. Whatever was drawn piecemeal must equal the whole picture drawn afresh; whole
// multiples stay pixel for pixel; a filtered picture keeps plain colours plain; and a mouse
// position comes back to the screen pixel shown under it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "backend/sdl/SdlBackend.h"

using namespace orv;

namespace {

constexpr uint32_t kBlack = 0xFF000000u;

// A screen where neighbouring pixels differ, so that any sampling mistake shows.
std::vector<uint32_t> patterned(int w, int h, uint32_t seed) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    uint32_t v = seed;
    for (auto& p : px) {
        v = v * 1664525u + 1013904223u;
        p = 0xFF000000u | (v >> 8);
    }
    return px;
}

// An area-sized picture drawn whole by a scaler laid out for it.
std::vector<uint32_t> drawnWhole(const std::vector<uint32_t>& screen, int sw, int sh, int aw, int ah) {
    ScreenScaler s;
    s.setLayout(sw, sh, aw, ah);
    std::vector<uint32_t> out(static_cast<size_t>(aw) * ah, 0x12345678u);
    s.draw(screen.data(), sw, Rect{0, 0, aw, ah}, out.data(), aw);
    return out;
}

bool sameFit(const ScreenFit& a, const ScreenFit& b) {
    return a.offX == b.offX && a.offY == b.offY && a.picW == b.picW && a.picH == b.picH;
}

}  // namespace

TEST(SdlScalingTest, TheScreenIsFittedAndCentred) {
    struct Case {
        int areaW, areaH;
        ScreenFit expected;
    };
    const Case cases[] = {
        {1024, 768, {0, 0, 1024, 768}},      {2048, 1536, {0, 0, 2048, 1536}},
        {1280, 1024, {0, 32, 1280, 960}},    {1920, 1080, {240, 0, 1440, 1080}},
        {2560, 1440, {320, 0, 1920, 1440}},  {800, 600, {0, 0, 800, 600}},
        {1366, 768, {171, 0, 1024, 768}},    {3000, 100, {1433, 0, 133, 100}},
        {1025, 769, {0, 0, 1025, 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.areaW << "x" << c.areaH);
        const ScreenFit f = fitScreen(1024, 768, c.areaW, c.areaH);
        EXPECT_TRUE(sameFit(f, c.expected)) << f.offX << "," << f.offY << " " << f.picW << "x" << f.picH;
    }
}

TEST(SdlScalingTest, WholeMultiplesArePixelForPixelWithBlackBars) {
    struct Case {
        int areaW, areaH, factor;
    };
    // A small screen of the same shape keeps the check quick; the sampling does not depend on it.
    const int sw = 64, sh = 48;
    const Case cases[] = {{64, 48, 1}, {128, 96, 2}, {192, 144, 3}, {150, 96, 2}, {128, 130, 2}, {70, 48, 1}};
    const auto screen = patterned(sw, sh, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.areaW << "x" << c.areaH);
        ScreenScaler s;
        s.setLayout(sw, sh, c.areaW, c.areaH);
        EXPECT_TRUE(s.pixelExact());
        const ScreenFit f = s.fit();
        const auto out = drawnWhole(screen, sw, sh, c.areaW, c.areaH);
        int wrong = 0;
        for (int y = 0; y < c.areaH; ++y)
            for (int x = 0; x < c.areaW; ++x) {
                const bool inside = x >= f.offX && x < f.offX + f.picW && y >= f.offY && y < f.offY + f.picH;
                const uint32_t want =
                    inside ? screen[static_cast<size_t>((y - f.offY) / c.factor) * sw + (x - f.offX) / c.factor]
                           : kBlack;
                wrong += out[static_cast<size_t>(y) * c.areaW + x] != want;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(SdlScalingTest, FilteredSizesKeepAPlainColourPlain) {
    const int sw = 64, sh = 48;
    const uint32_t colour = 0xFF3C8AD1u;
    const std::vector<uint32_t> screen(static_cast<size_t>(sw) * sh, colour);
    const int sizes[][2] = {{80, 60}, {100, 75}, {90, 80}, {50, 37}, {17, 13}, {300, 100}, {7, 200}};
    for (const auto& size : sizes) {
        const int aw = size[0], ah = size[1];
        SCOPED_TRACE(::testing::Message() << aw << "x" << ah);
        ScreenScaler s;
        s.setLayout(sw, sh, aw, ah);
        EXPECT_FALSE(s.pixelExact());
        const ScreenFit f = s.fit();
        const auto out = drawnWhole(screen, sw, sh, aw, ah);
        int wrong = 0;
        for (int y = 0; y < ah; ++y)
            for (int x = 0; x < aw; ++x) {
                const bool inside = x >= f.offX && x < f.offX + f.picW && y >= f.offY && y < f.offY + f.picH;
                wrong += out[static_cast<size_t>(y) * aw + x] != (inside ? colour : kBlack);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(SdlScalingTest, FilteringBlendsNeighboursByDistance) {
    struct Case {
        int sw, sh;
        std::vector<uint8_t> greys;  // the screen, row by row
        int aw, ah;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        // Enlarged by 1.5: the middle pixel lies halfway between the two (the last row is a bar).
        {2, 1, {0, 255}, 3, 2, {0, 128, 255, 0, 0, 0}},
        // Enlarged by 2.5: the outer pixels keep the edge colours, the inner ones are mixed
        // as near as their centres are.
        {2, 1, {0, 200}, 5, 3, {0, 20, 100, 180, 200, 0, 20, 100, 180, 200, 0, 0, 0, 0, 0}},
        // Halved: each pixel is the mean of the four it covers.
        {4, 2, {0, 255, 0, 255, 0, 255, 100, 100}, 2, 1, {128, 114}},
        // Shrunk by 2/3: partly covered pixels count in proportion.
        {3, 3, {0, 90, 180, 0, 90, 180, 0, 90, 180}, 2, 2, {30, 150, 30, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " to " << c.aw << "x" << c.ah);
        std::vector<uint32_t> screen;
        for (uint8_t g : c.greys) screen.push_back(0xFF000000u | g * 0x010101u);
        const auto out = drawnWhole(screen, c.sw, c.sh, c.aw, c.ah);
        std::vector<uint8_t> got;
        for (uint32_t p : out) {
            EXPECT_EQ(p >> 24, 0xFFu);
            EXPECT_TRUE((p & 0xFF) == ((p >> 8) & 0xFF) && (p & 0xFF) == ((p >> 16) & 0xFF)) << std::hex << p;
            got.push_back(static_cast<uint8_t>(p & 0xFF));
        }
        EXPECT_EQ(got, c.expected);
    }
}

// What the window shows after a frame's changed part alone was drawn again equals the whole
// new frame drawn afresh: the affected rectangle misses no pixel that reads a changed one.
TEST(SdlScalingTest, DrawingTheAffectedPartEqualsDrawingEverything) {
    // A quarter of the real screen, into areas of the same proportions as the usual displays.
    const int sw = 256, sh = 192;
    const int sizes[][2] = {{256, 192}, {512, 384}, {320, 256}, {480, 270}, {200, 150},
                            {275, 175}, {75, 125},  {750, 250}};
    const Rect changes[] = {{0, 0, 1, 1},     {255, 191, 1, 1}, {125, 75, 7, 13}, {0, 100, 256, 1},
                            {249, 0, 6, 18},  {-5, -5, 20, 20}, {83, 0, 1, 192},  {0, 0, 256, 192}};
    const auto before = patterned(sw, sh, 1);
    const auto other = patterned(sw, sh, 2);
    for (const auto& size : sizes) {
        const int aw = size[0], ah = size[1];
        ScreenScaler s;
        s.setLayout(sw, sh, aw, ah);
        std::vector<uint32_t> shown(static_cast<size_t>(aw) * ah);
        s.draw(before.data(), sw, Rect{0, 0, aw, ah}, shown.data(), aw);
        std::vector<uint32_t> screen = before;
        for (const Rect& ch : changes) {
            SCOPED_TRACE(::testing::Message() << aw << "x" << ah << " after " << ch.x << "," << ch.y << " "
                                              << ch.w << "x" << ch.h);
            const Rect c = ch.intersection(Rect{0, 0, sw, sh});
            for (int y = c.y; y < c.y + c.h; ++y)
                for (int x = c.x; x < c.x + c.w; ++x)
                    screen[static_cast<size_t>(y) * sw + x] = other[static_cast<size_t>(y) * sw + x];
            const Rect a = s.affected(ch);
            ASSERT_FALSE(a.empty());
            EXPECT_TRUE(a.intersection(Rect{0, 0, aw, ah}).w == a.w && a.intersection(Rect{0, 0, aw, ah}).h == a.h);
            s.draw(screen.data(), sw, a, shown.data() + static_cast<size_t>(a.y) * aw + a.x, aw);
            EXPECT_TRUE(shown == drawnWhole(screen, sw, sh, aw, ah));
        }
    }
}

TEST(SdlScalingTest, NothingOutsideTheScreenAffectsTheWindow) {
    ScreenScaler s;
    s.setLayout(1024, 768, 1920, 1080);
    const Rect outside[] = {{}, {1024, 0, 10, 10}, {-10, 0, 10, 768}, {0, 768, 1024, 5}, {5, 5, 0, 10}};
    for (const Rect& r : outside) EXPECT_TRUE(s.affected(r).empty()) << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

TEST(SdlScalingTest, APartDrawnElsewhereIsThatPartOfTheWhole) {
    const int sw = 64, sh = 48;
    const auto screen = patterned(sw, sh, 3);
    const int sizes[][2] = {{128, 96}, {100, 90}, {40, 40}};
    const Rect parts[] = {{0, 0, 10, 10}, {30, 20, 25, 40}, {-5, -5, 20, 20}, {90, 80, 50, 50}};
    for (const auto& size : sizes) {
        const int aw = size[0], ah = size[1];
        const auto whole = drawnWhole(screen, sw, sh, aw, ah);
        ScreenScaler s;
        s.setLayout(sw, sh, aw, ah);
        for (const Rect& p : parts) {
            SCOPED_TRACE(::testing::Message() << aw << "x" << ah << " part " << p.x << "," << p.y);
            // The buffer stands for `p` itself; what lies outside the area is left alone.
            std::vector<uint32_t> out(static_cast<size_t>(p.w) * p.h, 0x12345678u);
            s.draw(screen.data(), sw, p, out.data(), p.w);
            int wrong = 0;
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x) {
                    const int ax = p.x + x, ay = p.y + y;
                    const bool inArea = ax >= 0 && ay >= 0 && ax < aw && ay < ah;
                    const uint32_t want = inArea ? whole[static_cast<size_t>(ay) * aw + ax] : 0x12345678u;
                    wrong += out[static_cast<size_t>(y) * p.w + x] != want;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(SdlScalingTest, MousePositionsMapToTheScreen) {
    struct Case {
        int winW, winH, pixW, pixH, x, y, sx, sy;
    };
    const Case cases[] = {
        {1024, 768, 1024, 768, 10, 20, 10, 20},
        {1024, 768, 1024, 768, -3, 900, 0, 767},        // outside the window: the nearest edge
        {2048, 1536, 2048, 1536, 21, 41, 10, 20},
        {1920, 1080, 1920, 1080, 240, 0, 0, 0},         // the picture's first column
        {1920, 1080, 1920, 1080, 100, 500, 0, 355},     // on the left bar
        {1920, 1080, 1920, 1080, 960, 1079, 512, 767},
        {1920, 1080, 1920, 1080, 1700, 10, 1023, 7},    // on the right bar
        {1280, 1024, 1280, 1024, 640, 10, 512, 0},      // on the top bar
        {1280, 1024, 1280, 1024, 640, 1020, 512, 767},  // on the bottom bar
        {1280, 1024, 1280, 1024, 625, 657, 500, 500},
        // High density: the window counts half as many coordinates as the surface has pixels.
        {1024, 768, 2048, 1536, 10, 20, 10, 20},
        {960, 540, 1920, 1080, 120, 0, 0, 0},
        {960, 540, 1920, 1080, 600, 270, 682, 384},
        {960, 540, 1920, 1080, 50, 270, 0, 384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.winW << "x" << c.winH << " (" << c.pixW << "x" << c.pixH << ") at "
                                          << c.x << "," << c.y);
        int sx = -1, sy = -1;
        screenPointOf(1024, 768, c.winW, c.winH, c.pixW, c.pixH, c.x, c.y, sx, sy);
        EXPECT_EQ(sx, c.sx);
        EXPECT_EQ(sy, c.sy);
    }
}

// Where the picture is drawn pixel for pixel, a click on any window pixel lands on the very
// screen pixel shown there.
TEST(SdlScalingTest, AClickLandsOnThePixelShownUnderIt) {
    const int sizes[][2] = {{1024, 768}, {2048, 1536}, {3072, 2400}, {2200, 1536}};
    for (const auto& size : sizes) {
        const int aw = size[0], ah = size[1];
        SCOPED_TRACE(::testing::Message() << aw << "x" << ah);
        ScreenScaler s;
        s.setLayout(1024, 768, aw, ah);
        ASSERT_TRUE(s.pixelExact());
        const ScreenFit f = s.fit();
        const int k = f.picW / 1024;
        int wrong = 0;
        for (int y = f.offY; y < f.offY + f.picH; y += 7)
            for (int x = f.offX; x < f.offX + f.picW; x += 5) {
                int sx = -1, sy = -1;
                screenPointOf(1024, 768, aw, ah, aw, ah, x, y, sx, sy);
                wrong += sx != (x - f.offX) / k || sy != (y - f.offY) / k;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Sharp scaling: only whole multiples of the screen, centred with wider bars; a window too
// small for the screen itself has none and is fitted as smooth scaling fits it.
TEST(SdlScalingTest, SharpScalingKeepsToWholeMultiples) {
    struct Case {
        bool sharp;
        int areaW, areaH;
        ScreenFit expected;
        bool exact;  // drawn pixel for pixel
    };
    const Case cases[] = {
        {true, 1024, 768, {0, 0, 1024, 768}, true},
        {true, 1280, 1024, {128, 128, 1024, 768}, true},
        {true, 2048, 1536, {0, 0, 2048, 1536}, true},
        {true, 2047, 1535, {511, 383, 1024, 768}, true},     // a pixel short of twice: once
        {true, 1920, 1080, {448, 156, 1024, 768}, true},
        {false, 1920, 1080, {240, 0, 1440, 1080}, false},    // the same window, smooth
        {true, 2560, 1440, {768, 336, 1024, 768}, true},
        {true, 3840, 2160, {896, 312, 2048, 1536}, true},    // the height allows twice only
        {true, 3072, 2304, {0, 0, 3072, 2304}, true},
        {true, 800, 600, {0, 0, 800, 600}, false},           // smaller than the screen: fitted
        {true, 1000, 2000, {0, 625, 1000, 750}, false},
        {true, 2100, 700, {583, 0, 933, 700}, false},        // too low for once: fitted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.sharp ? "sharp " : "smooth ") << c.areaW << "x" << c.areaH);
        const ScreenFit f = fitScreen(1024, 768, c.areaW, c.areaH, c.sharp);
        EXPECT_TRUE(sameFit(f, c.expected)) << f.offX << "," << f.offY << " " << f.picW << "x" << f.picH;
        ScreenScaler s;
        s.setSharp(c.sharp);
        s.setLayout(1024, 768, c.areaW, c.areaH);
        EXPECT_EQ(s.sharp(), c.sharp);
        EXPECT_TRUE(sameFit(s.fit(), c.expected));
        EXPECT_EQ(s.pixelExact(), c.exact);
    }
}

// Switching between smooth and sharp in a window that keeps its size lays the picture out
// anew: the next frame is not drawn with the other mode's place and sampling.
TEST(SdlScalingTest, SwitchingTheModeInTheSameWindowLaysOutAgain) {
    const int sw = 64, sh = 48, aw = 150, ah = 100;
    const auto screen = patterned(sw, sh, 11);
    ScreenScaler s;
    s.setLayout(sw, sh, aw, ah);
    EXPECT_TRUE(sameFit(s.fit(), ScreenFit{8, 0, 133, 100}));
    EXPECT_FALSE(s.pixelExact());
    s.setSharp(true);
    s.setLayout(sw, sh, aw, ah);
    EXPECT_TRUE(sameFit(s.fit(), ScreenFit{11, 2, 128, 96}));
    EXPECT_TRUE(s.pixelExact());
    std::vector<uint32_t> out(static_cast<size_t>(aw) * ah, 0x12345678u);
    s.draw(screen.data(), sw, Rect{0, 0, aw, ah}, out.data(), aw);
    int wrong = 0;
    for (int y = 0; y < ah; ++y)
        for (int x = 0; x < aw; ++x) {
            const bool inside = x >= 11 && x < 11 + 128 && y >= 2 && y < 2 + 96;
            const uint32_t want = inside ? screen[static_cast<size_t>((y - 2) / 2) * sw + (x - 11) / 2] : kBlack;
            wrong += out[static_cast<size_t>(y) * aw + x] != want;
        }
    EXPECT_EQ(wrong, 0);
    s.setSharp(false);
    s.setLayout(sw, sh, aw, ah);
    EXPECT_TRUE(sameFit(s.fit(), ScreenFit{8, 0, 133, 100}));
    EXPECT_FALSE(s.pixelExact());
}

// With sharp scaling a click is mapped through the picture's sharp place, bars included.
TEST(SdlScalingTest, SharpMousePositionsMapToTheScreen) {
    struct Case {
        int winW, winH, pixW, pixH, x, y, sx, sy;
    };
    const Case cases[] = {
        {1920, 1080, 1920, 1080, 448, 156, 0, 0},         // the picture's first pixel
        {1920, 1080, 1920, 1080, 1471, 923, 1023, 767},   // and its last
        {1920, 1080, 1920, 1080, 300, 500, 0, 344},       // on the left bar
        {1920, 1080, 1920, 1080, 960, 100, 512, 0},       // on the top bar
        {3840, 2160, 3840, 2160, 917, 353, 10, 20},       // twice the screen
        {1920, 1080, 3840, 2160, 458, 176, 10, 20},       // the same, at high density
        {800, 600, 800, 600, 400, 300, 512, 384},         // fitted: as smooth
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.winW << "x" << c.winH << " (" << c.pixW << "x" << c.pixH << ") at "
                                          << c.x << "," << c.y);
        int sx = -1, sy = -1;
        screenPointOf(1024, 768, c.winW, c.winH, c.pixW, c.pixH, c.x, c.y, sx, sy, true);
        EXPECT_EQ(sx, c.sx);
        EXPECT_EQ(sy, c.sy);
    }
}
