// Fonts for the toolkit: fontconfig turns a face name into a file, SDL_ttf rasterises
// glyphs from it, and everything is cached so that the typewriter's one-character-per-tick
// drawing is a table lookup plus a small mask blend.
//
// Text is Windows-1251 bytes, so every cache is indexed by byte rather than by code point:
// a face never holds more than 256 glyphs.
#include "backend/render/Fonts.h"

#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "backend/render/Cp1251.h"
#include "backend/render/FontChoices.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORV_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_LEAK_CHECKED 1
#endif
#endif
#ifdef ORV_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace orv {

namespace {

// Stories name the fonts of the system they were written on. These families are metric
// compatible with them, so measured lines break where the author saw them break. The rules
// live in the program rather than in an installed file so that a build run from its build
// tree behaves exactly like an installed one. "strong" makes the family outrank the
// locale's language preference when fontconfig weighs candidates.
constexpr char kAliasRules[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="strong">
    <family>MS Sans Serif</family>
    <prefer><family>Liberation Sans</family></prefer>
  </alias>
  <alias binding="strong">
    <family>Microsoft Sans Serif</family>
    <prefer><family>Liberation Sans</family></prefer>
  </alias>
  <alias binding="strong">
    <family>Arial</family>
    <prefer><family>Liberation Sans</family></prefer>
  </alias>
  <alias binding="strong">
    <family>Courier New</family>
    <prefer><family>Liberation Mono</family></prefer>
  </alias>
  <alias binding="strong">
    <family>Courier</family>
    <prefer><family>Liberation Mono</family></prefer>
  </alias>
  <alias binding="strong">
    <family>Times New Roman</family>
    <prefer><family>Liberation Serif</family></prefer>
  </alias>
</fontconfig>
)";

// Glyphs beyond this are not worth a multi-megabyte mask; larger requests are drawn at it.
constexpr int kMaxPixels = 1000;

struct FontCloser {
    void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
struct SurfaceFreer {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
struct PatternDestroyer {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using FontPtr = std::unique_ptr<TTF_Font, FontCloser>;
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFreer>;
using PatternPtr = std::unique_ptr<FcPattern, PatternDestroyer>;

struct Glyph {
    bool measured = false;
    bool rendered = false;
    int advance = 0;
    // The inked part of the glyph only, placed relative to the top-left of the character's
    // cell (pen position, top of the line).
    int ox = 0, oy = 0, w = 0, h = 0;
    std::vector<uint8_t> mask;
};

struct Face {
    FontPtr font;
    int height = 0;
    int ascent = 0;
    int pixels = 0;
    std::array<Glyph, 256> glyphs;
};

// What fontconfig chose for a name and style.
struct Match {
    std::string file;
    int index = 0;
    int style = TTF_STYLE_NORMAL;  // emboldening / slanting still to be synthesised
};

using MatchKey = std::tuple<std::string, bool, bool>;
using FaceKey = std::tuple<std::string, int, int, int>;  // file, index, style, pixels

struct FontSystem {
    bool ttfReady = false;
    // Read when a name is first matched that the kept choices do not answer.
    bool configTried = false;
    FcConfig* config = nullptr;
    std::string keptPath;
    FontChoices kept;
    std::map<MatchKey, Match> matches;
    std::map<FaceKey, std::unique_ptr<Face>> faces;
    // The face used last: the typewriter asks for the same one character after character.
    bool haveLast = false;
    std::string lastName;
    int lastSize = 0;
    bool lastBold = false, lastItalic = false;
    Face* lastFace = nullptr;
    bool warned = false;
};

// fontconfig loses a few hundred bytes for good while it parses the system's configuration
// files. That happens once, is not ours to fix, and would otherwise fail every leak-checked
// run that draws text.
struct IgnoreLeaksHere {
#ifdef ORV_LEAK_CHECKED
    IgnoreLeaksHere() { __lsan_disable(); }
    ~IgnoreLeaksHere() { __lsan_enable(); }
#endif
};

// Our own configuration: the system's rules plus the aliases above. Keeping it apart from
// fontconfig's current one means nobody else's font lookups change, and nobody else's
// reinitialisation drops our rules.
FcConfig* loadFontConfig() {
    [[maybe_unused]] IgnoreLeaksHere quiet;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config &&
        !FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kAliasRules), FcTrue))
        std::fprintf(stderr, "orvane: the font alias rules could not be loaded\n");
    return config;
}

// The kept choices were made under these rules: a program with other rules makes its own.
std::string rulesName() {
    uint32_t h = 2166136261u;  // FNV-1a of the rules' text
    for (const char* c = kAliasRules; *c; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 16777619u;
    char name[16];
    std::snprintf(name, sizeof name, "%08x", h);
    return name;
}

// What may change fontconfig's answers: the configuration files it read and their folders,
// the font folders, the user's own places it would read if they were there, and the chosen
// file itself.
std::vector<std::string> watchedFiles(FcConfig* config, const std::string& chosen) {
    std::vector<std::string> w;
    auto addList = [&w](FcStrList* list, bool withFolder) {
        if (!list) return;
        while (FcChar8* f = FcStrListNext(list)) {
            const std::string path = reinterpret_cast<const char*>(f);
            w.push_back(path);
            if (withFolder) {
                const size_t slash = path.find_last_of('/');
                if (slash != std::string::npos && slash > 0) w.push_back(path.substr(0, slash));
            }
        }
        FcStrListDone(list);
    };
    addList(FcConfigGetConfigFiles(config), true);
    addList(FcConfigGetConfigDirs(config), false);
    addList(FcConfigGetFontDirs(config), false);
    const char* home = std::getenv("HOME");
    const char* xdgConfig = std::getenv("XDG_CONFIG_HOME");
    const char* xdgData = std::getenv("XDG_DATA_HOME");
    const std::string h = home ? home : "";
    const std::string configHome = xdgConfig && *xdgConfig ? xdgConfig : h + "/.config";
    const std::string dataHome = xdgData && *xdgData ? xdgData : h + "/.local/share";
    for (const std::string& p : {configHome + "/fontconfig", configHome + "/fontconfig/fonts.conf",
                                 configHome + "/fontconfig/conf.d", dataHome + "/fonts", h + "/.fonts",
                                 h + "/.fonts.conf", h + "/.fonts.conf.d"})
        w.push_back(p);
    if (const char* file = std::getenv("FONTCONFIG_FILE")) w.push_back(file);
    w.push_back(chosen);
    return w;
}

// Created on first use and never destroyed, so that nothing drawn from a static
// destructor can meet a closed font.
FontSystem& fonts() {
    static FontSystem* sys = [] {
        auto* s = new FontSystem;
        if (TTF_WasInit() > 0 || TTF_Init() == 0) s->ttfReady = true;
        s->keptPath = FontChoices::defaultPath();
        if (!s->keptPath.empty()) s->kept.load(s->keptPath, rulesName());
        return s;
    }();
    return *sys;
}

Match matchFont(FontSystem& sys, const std::string& family, bool bold, bool italic) {
    Match m;
    if (!sys.configTried) {
        sys.configTried = true;
        sys.config = loadFontConfig();
    }
    if (!sys.config) return m;
    PatternPtr pat(FcPatternCreate());
    if (!pat) return m;
    FcPatternAddString(pat.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // SDL_ttf scales outlines to any size; a bitmap face would only come in its own sizes.
    FcPatternAddBool(pat.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(sys.config, pat.get(), FcMatchPattern);
    FcDefaultSubstitute(pat.get());
    FcResult result = FcResultNoMatch;
    PatternPtr found(FcFontMatch(sys.config, pat.get(), &result));
    if (!found) return m;
    FcChar8* file = nullptr;
    if (FcPatternGetString(found.get(), FC_FILE, 0, &file) != FcResultMatch || !file) return m;
    m.file = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(found.get(), FC_INDEX, 0, &index) == FcResultMatch) m.index = index;
    // A family without a bold or italic member gets the regular one; SDL_ttf can then
    // embolden or slant it, as the system the stories come from would.
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(found.get(), FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(found.get(), FC_SLANT, 0, &slant);
    if (bold && weight < FC_WEIGHT_DEMIBOLD) m.style |= TTF_STYLE_BOLD;
    if (italic && slant == FC_SLANT_ROMAN) m.style |= TTF_STYLE_ITALIC;
    return m;
}

const Match& matchFor(FontSystem& sys, const FontSpec& f) {
    MatchKey key{f.name, f.bold, f.italic};
    auto it = sys.matches.find(key);
    if (it != sys.matches.end()) return it->second;
    Match m;
    if (const FontChoice* kept = sys.kept.find(key)) {
        m.file = kept->file;
        m.index = kept->index;
        m.style = kept->style;
    } else {
        m = matchFont(sys, f.name, f.bold, f.italic);
        if (!m.file.empty() && !sys.keptPath.empty()) {
            sys.kept.put(key, FontChoice{m.file, m.index, m.style});
            sys.kept.save(sys.keptPath, rulesName(), watchedFiles(sys.config, m.file));
        }
    }
    return sys.matches.emplace(key, m).first->second;
}

int pixelsOf(int points) {
    const int px = std::abs(pixelHeightOf(points));
    return px < 1 ? 1 : (px > kMaxPixels ? kMaxPixels : px);
}

Face* openFace(FontSystem& sys, const Match& m, int pixels) {
    if (!sys.ttfReady || m.file.empty()) return nullptr;
    FaceKey key{m.file, m.index, m.style, pixels};
    auto it = sys.faces.find(key);
    if (it != sys.faces.end()) return it->second.get();
    // At SDL_ttf's 72 dpi a size in points is a size in pixels.
    FontPtr font(TTF_OpenFontIndex(m.file.c_str(), pixels, m.index));
    Face* face = nullptr;
    if (font) {
        TTF_SetFontStyle(font.get(), m.style);
        // Each glyph is placed on its own advance; pairs are never kerned.
        TTF_SetFontKerning(font.get(), 0);
        auto fresh = std::make_unique<Face>();
        fresh->height = TTF_FontHeight(font.get());
        fresh->ascent = TTF_FontAscent(font.get());
        fresh->pixels = pixels;
        fresh->font = std::move(font);
        face = fresh.get();
        sys.faces.emplace(key, std::move(fresh));
    } else {
        // Remember the failure too, so a broken file is not reopened for every character.
        sys.faces.emplace(key, nullptr);
    }
    return face;
}

Face* faceFor(const FontSpec& f) {
    FontSystem& sys = fonts();
    if (sys.haveLast && sys.lastSize == f.size && sys.lastBold == f.bold && sys.lastItalic == f.italic &&
        sys.lastName == f.name)
        return sys.lastFace;
    const int pixels = pixelsOf(f.size);
    Face* face = openFace(sys, matchFor(sys, f), pixels);
    if (!face) {
        // The chosen file would not open: any sans-serif face is better than blank text.
        FontSpec fallback = f;
        fallback.name = "sans-serif";
        face = openFace(sys, matchFor(sys, fallback), pixels);
    }
    if (!face && !sys.warned) {
        sys.warned = true;
        std::fprintf(stderr, "orvane: no usable font for \"%s\"; text will not be shown\n", f.name.c_str());
    }
    sys.haveLast = true;
    sys.lastName = f.name;
    sys.lastSize = f.size;
    sys.lastBold = f.bold;
    sys.lastItalic = f.italic;
    sys.lastFace = face;
    return face;
}

Glyph& measured(Face& face, unsigned char c) {
    Glyph& g = face.glyphs[c];
    if (g.measured) return g;
    g.measured = true;
    if (c == 0) {
        // A NUL byte takes the room of a space and shows nothing.
        g.advance = measured(face, ' ').advance;
        g.rendered = true;
        return g;
    }
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    if (TTF_GlyphMetrics32(face.font.get(), unicodeOf1251(c), &minx, &maxx, &miny, &maxy, &advance) == 0)
        g.advance = advance;
    return g;
}

// Renders a glyph once and keeps only its coverage, cut to the inked rectangle.
Glyph& rendered(Face& face, unsigned char c) {
    Glyph& g = measured(face, c);
    if (g.rendered) return g;
    g.rendered = true;
    const char32_t cp = unicodeOf1251(c);
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    if (TTF_GlyphMetrics32(face.font.get(), cp, &minx, &maxx, &miny, &maxy, &advance) != 0) return g;
    SurfacePtr surf(TTF_RenderGlyph32_Blended(face.font.get(), cp, SDL_Color{255, 255, 255, 255}));
    if (!surf) return g;  // nothing to draw (a space, or a character without an outline)
    SurfacePtr argb(SDL_ConvertSurfaceFormat(surf.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!argb) return g;
    if (SDL_MUSTLOCK(argb.get()) && SDL_LockSurface(argb.get()) != 0) return g;
    const int sw = argb->w, sh = argb->h;
    // SDL_ttf lays the glyph out as a one-character line: the pen starts at the surface's
    // left edge unless the glyph reaches left of it, and the baseline sits `ascent` rows
    // down unless the glyph rises above the ascent. Those shifts put the surface's corner
    // here, relative to the cell.
    const int originX = minx < 0 ? minx : 0;
    const int originY = maxy > face.ascent ? face.ascent - maxy : 0;
    int left = sw, top = sh, right = -1, bottom = -1;
    const auto* base = static_cast<const uint8_t*>(argb->pixels);
    const auto alphaAt = [&](int x, int y) {
        return static_cast<uint8_t>(reinterpret_cast<const uint32_t*>(base + static_cast<ptrdiff_t>(y) * argb->pitch)[x] >> 24);
    };
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            if (alphaAt(x, y)) {
                if (x < left) left = x;
                if (x > right) right = x;
                if (y < top) top = y;
                if (y > bottom) bottom = y;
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

// Rows, relative to the top of the line, of the lines the face's style asks for. Drawn by
// hand at one pixel so that an underlined accelerator letter matches an underlined word.
int underlineRow(const Face& face) {
    const int row = face.ascent + 1;
    return row < face.height ? row : face.height - 1;
}
int strikeRow(const Face& face) {
    const int lift = (face.pixels * 27 + 50) / 100;
    return face.ascent - (lift < 1 ? 1 : lift);
}

// The preparation running on another thread, if any. Only the thread that uses the fonts
// touches this; the preparing thread works on the font system alone until it is joined.
struct Preparation {
    std::thread worker;
    ~Preparation() {
        if (worker.joinable()) worker.join();
    }
};
Preparation preparation;

// Every entry point that reaches the font system goes through here first.
void awaitPreparation() {
    if (preparation.worker.joinable()) preparation.worker.join();
}

}  // namespace

int pixelHeightOf(int points) {
    return static_cast<int>(std::lround(static_cast<double>(points) * 96.0 / 72.0));
}

int charWidth(const FontSpec& f, unsigned char c) {
    awaitPreparation();
    Face* face = faceFor(f);
    return face ? measured(*face, c).advance : 0;
}

int textWidth(const FontSpec& f, const std::string& text) {
    awaitPreparation();
    Face* face = faceFor(f);
    if (!face) return 0;
    int w = 0;
    for (unsigned char c : text) w += measured(*face, c).advance;
    return w;
}

int textHeight(const FontSpec& f) {
    awaitPreparation();
    Face* face = faceFor(f);
    return face ? face->height : pixelsOf(f.size);
}

int drawText(Raster& dst, int x, int y, const FontSpec& f, const std::string& text, uint32_t tcolor,
             const Rect& clip, int underlineIndex) {
    awaitPreparation();
    Face* face = faceFor(f);
    if (!face) return 0;
    const uint32_t color = pixelOf(tcolor);
    const Rect area = clip.intersection(Rect{0, 0, dst.width(), dst.height()});
    int pen = x;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const Glyph& g = rendered(*face, c);
        if (!area.empty() && !g.mask.empty())
            dst.blendMask(g.mask.data(), g.w, g.h, g.w, pen + g.ox, y + g.oy, color, area);
        if (static_cast<int>(i) == underlineIndex && g.advance > 0)
            dst.fillRect(Rect{pen, y + underlineRow(*face), g.advance, 1}.intersection(area), color);
        pen += g.advance;
    }
    const int advance = pen - x;
    if (advance > 0 && !area.empty()) {
        if (f.underline) dst.fillRect(Rect{x, y + underlineRow(*face), advance, 1}.intersection(area), color);
        if (f.strikeOut) dst.fillRect(Rect{x, y + strikeRow(*face), advance, 1}.intersection(area), color);
    }
    return advance;
}

void prepareFontsAhead(const std::vector<FontSpec>& faces) {
    awaitPreparation();
    preparation.worker = std::thread([faces] {
        for (const FontSpec& f : faces) faceFor(f);
    });
}

std::string fontFileFor(const FontSpec& f) {
    awaitPreparation();
    FontSystem& sys = fonts();
    return matchFor(sys, f).file;
}

}  // namespace orv
