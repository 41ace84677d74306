// Glyphs drawn with FreeType must be the glyphs the stories were laid out with, which came
// from SDL_ttf: the same line height and ascent, the same advances, and the same coverage
// at the same place, level for level. SDL_ttf stays here, in the tests only, as the
// reference, driven exactly as the drawing code used to drive it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "backend/render/Cp1251.h"
#include "backend/render/FontChoices.h"
#include "backend/render/Fonts.h"

using namespace orv;

namespace {

struct FontCloser {
    void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
struct SurfaceFreer {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

// One face opened through SDL_ttf at a size in pixels, with bold and italic synthesised as
// the style asks, pairs never kerned.
class Reference {
public:
    Reference(const std::string& file, int index, int style, int pixels)
        : font_(TTF_OpenFontIndex(file.c_str(), pixels, index)) {
        if (!font_) return;
        int ttfStyle = TTF_STYLE_NORMAL;
        if (style & kSynthesiseBold) ttfStyle |= TTF_STYLE_BOLD;
        if (style & kSynthesiseItalic) ttfStyle |= TTF_STYLE_ITALIC;
        TTF_SetFontStyle(font_.get(), ttfStyle);
        TTF_SetFontKerning(font_.get(), 0);
    }
    bool opened() const { return font_ != nullptr; }
    int height() const { return TTF_FontHeight(font_.get()); }
    int ascent() const { return TTF_FontAscent(font_.get()); }

    int advance(unsigned char c) {
        // A NUL byte takes the room of a space and shows nothing.
        if (c == 0) return advance(' ');
        int minx = 0, maxx = 0, miny = 0, maxy = 0, adv = 0;
        if (TTF_GlyphMetrics32(font_.get(), unicodeOf1251(c), &minx, &maxx, &miny, &maxy, &adv) != 0) return 0;
        return adv;
    }

    // The glyph rendered alone, its coverage cut to the inked rectangle and placed relative
    // to the top-left of the character's cell.
    GlyphImage glyph(unsigned char c) {
        GlyphImage g;
        g.advance = advance(c);
        if (c == 0) return g;
        const char32_t cp = unicodeOf1251(c);
        int minx = 0, maxx = 0, miny = 0, maxy = 0, adv = 0;
        if (TTF_GlyphMetrics32(font_.get(), cp, &minx, &maxx, &miny, &maxy, &adv) != 0) return g;
        std::unique_ptr<SDL_Surface, SurfaceFreer> surf(
            TTF_RenderGlyph32_Blended(font_.get(), cp, SDL_Color{255, 255, 255, 255}));
        if (!surf) return g;
        std::unique_ptr<SDL_Surface, SurfaceFreer> argb(SDL_ConvertSurfaceFormat(surf.get(), SDL_PIXELFORMAT_ARGB8888, 0));
        if (!argb) return g;
        if (SDL_MUSTLOCK(argb.get()) && SDL_LockSurface(argb.get()) != 0) return g;
        // The surface is a one-character line: its corner sits left of the pen when the
        // glyph reaches left of it, and above the line when the glyph rises above the ascent.
        const int originX = minx < 0 ? minx : 0;
        const int originY = maxy > ascent() ? ascent() - maxy : 0;
        const auto* base = static_cast<const uint8_t*>(argb->pixels);
        const auto alphaAt = [&](int x, int y) {
            return static_cast<uint8_t>(
                reinterpret_cast<const uint32_t*>(base + static_cast<ptrdiff_t>(y) * argb->pitch)[x] >> 24);
        };
        int left = argb->w, top = argb->h, right = -1, bottom = -1;
        for (int y = 0; y < argb->h; ++y)
            for (int x = 0; x < argb->w; ++x)
                if (alphaAt(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (right >= left && bottom >= top) {
            g.w = right - left + 1;
            g.h = bottom - top + 1;
            g.ox = originX + left;
            g.oy = originY + top;
            g.mask.resize(static_cast<size_t>(g.w) * g.h);
            for (int y = 0; y < g.h; ++y)
                for (int x = 0; x < g.w; ++x) g.mask[static_cast<size_t>(y) * g.w + x] = alphaAt(left + x, top + y);
        }
        if (SDL_MUSTLOCK(argb.get())) SDL_UnlockSurface(argb.get());
        return g;
    }

private:
    std::unique_ptr<TTF_Font, FontCloser> font_;
};

// Where two images of a glyph first differ, or empty when they are the same.
std::string difference(const GlyphImage& want, const GlyphImage& got) {
    std::ostringstream out;
    if (want.advance != got.advance) out << "advance " << want.advance << " vs " << got.advance;
    else if (want.ox != got.ox || want.oy != got.oy) out << "placed at " << want.ox << "," << want.oy << " vs " << got.ox << "," << got.oy;
    else if (want.w != got.w || want.h != got.h) out << "size " << want.w << "x" << want.h << " vs " << got.w << "x" << got.h;
    else if (want.mask.size() != got.mask.size()) out << "mask of " << want.mask.size() << " vs " << got.mask.size() << " bytes";
    else
        for (size_t i = 0; i < want.mask.size(); ++i)
            if (want.mask[i] != got.mask[i]) {
                out << "coverage at " << i % want.w << "," << i / want.w << ": " << int(want.mask[i]) << " vs "
                    << int(got.mask[i]);
                break;
            }
    return out.str();
}

// Sizes in pixels. Every size a story can ask for takes minutes to compare: that run is
// asked for with ORVANE_GLYPHS_EVERY_SIZE=1 (after any change to the glyph drawing). The
// usual run takes sizes where the drawing changes its ways: a glyph of a pixel or two, the
// common text sizes (8 and 10 points), the first sizes with a one- and a two-column bold
// smear, and large glyphs.
std::vector<int> sizesInPixels() {
    std::vector<int> sizes;
    const char* every = std::getenv("ORVANE_GLYPHS_EVERY_SIZE");
    if (every && std::string(every) == "1") {
        for (int px = 1; px <= 72; ++px) sizes.push_back(px);
        for (int px : {100, 200, 1000}) sizes.push_back(px);
    } else {
        sizes = {2, 10, 11, 13, 20, 100};
    }
    return sizes;
}

class GlyphsTest : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(TTF_Init(), 0) << TTF_GetError(); }
    static void TearDownTestSuite() { TTF_Quit(); }
};

// Every file the family name leads to, in each of its styles, is drawn the same in all four
// synthesised styles, at every size, for every byte.
TEST_P(GlyphsTest, FreeTypeGlyphsMatchTheSdlTtfOnes) {
    std::set<std::string> files;
    for (bool bold : {false, true})
        for (bool italic : {false, true}) {
            FontSpec f;
            f.name = GetParam();
            f.bold = bold;
            f.italic = italic;
            const std::string file = fontFileFor(f);
            ASSERT_FALSE(file.empty()) << f.name;
            files.insert(file);
        }
    const int styles[] = {0, kSynthesiseBold, kSynthesiseItalic, kSynthesiseBold | kSynthesiseItalic};
    int failures = 0;
    for (const std::string& file : files)
        for (int style : styles)
            for (int px : sizesInPixels()) {
                const std::string where = file + " style " + std::to_string(style) + " at " + std::to_string(px) + " px";
                Reference want(file, 0, style, px);
                GlyphSource got(file, 0, style, px);
                ASSERT_TRUE(want.opened()) << where;
                ASSERT_TRUE(got.opened()) << where;
                EXPECT_EQ(got.height(), want.height()) << where;
                EXPECT_EQ(got.ascent(), want.ascent()) << where;
                for (int c = 0; c < 256; ++c) {
                    const std::string diff = difference(want.glyph(static_cast<unsigned char>(c)),
                                                        got.glyph(static_cast<unsigned char>(c)));
                    if (diff.empty()) continue;
                    ADD_FAILURE() << where << ", byte " << c << ": " << diff;
                    // A broken drawing would otherwise report every glyph of every size.
                    if (++failures >= 20) return;
                }
            }
}

INSTANTIATE_TEST_SUITE_P(Families, GlyphsTest,
                         ::testing::Values("sans-serif", "serif", "monospace", "Arial", "Times New Roman",
                                           "Courier New"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* p = info.param; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace

namespace {

// A line of text drawn at a size, as the pixels it leaves.
Raster drawnAt(int size) {
    FontSpec f;
    f.name = "DejaVu Sans";
    f.size = size;
    Raster r(600, 600, 0xFF000000u);
    drawText(r, 0, 0, f, "Quick \xc0\xc1\xc2", 0xFFFFFF, Rect{0, 0, 600, 600});
    return r;
}

}  // namespace

// A story may draw at every size there is: the glyph cache keeps a bounded number of faces
// and bytes, and a size drawn again after its face was let go looks exactly as it did.
TEST(GlyphCacheTest, EverySizeStaysWithinTheCacheAndDrawsTheSameAgain) {
    const Raster first = drawnAt(12);
    const Raster firstLarge = drawnAt(300);
    for (int size = 1; size <= 400; ++size) {
        drawnAt(size);
        ASSERT_LE(glyphCacheBytes(), size_t{64} << 20) << size;
        ASSERT_LE(glyphCacheFaces(), 64u) << size;
    }
    EXPECT_EQ(drawnAt(12).pixels(), first.pixels());
    EXPECT_EQ(drawnAt(300).pixels(), firstLarge.pixels());
}
