// Fonts for the toolkit: fontconfig turns a face name into a file, FreeType rasterises
// glyphs from it, and everything is cached so that the typewriter's one-character-per-tick
// drawing is a table lookup plus a small mask blend.
//
// Text is Windows-1251 bytes, so every cache is indexed by byte rather than by code point:
// a face never holds more than 256 glyphs.
//
// Stories were laid out with glyphs drawn through SDL_ttf, and must keep every line break
// and every pixel: sizes, metrics, hinting, the synthesised bold and italic and the place
// of each glyph's image are all made here exactly as that drawing made them.
#include "backend/render/Fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

struct FaceCloser {
    void operator()(FT_Face f) const { FT_Done_Face(f); }
};
struct GlyphDoner {
    void operator()(FT_Glyph g) const { FT_Done_Glyph(g); }
};
struct PatternDestroyer {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using FontPtr = std::unique_ptr<FT_FaceRec_, FaceCloser>;
using GlyphPtr = std::unique_ptr<FT_GlyphRec_, GlyphDoner>;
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
    int style = 0;  // kSynthesiseBold | kSynthesiseItalic
    int height = 0;
    int ascent = 0;
    int pixels = 0;
    // Columns a synthesised bold glyph is smeared to the right, and widens its advance by.
    int overhang = 0;
    std::array<Glyph, 256> glyphs;
    // Kept by the font system (not a test's own face): its masks count towards the cache's cap.
    bool cached = false;
    size_t maskBytes = 0;
    uint64_t lastUse = 0;
};

// The cache of faces and their glyph masks is bounded: a story may ask for every size from
// 1 to 1000 points, and each size is a face of its own with glyphs of its own. Faces used
// least recently are closed first; one that is asked for again is opened and its glyphs
// drawn again exactly as before.
constexpr size_t kGlyphCacheBytes = size_t{64} << 20;
constexpr size_t kCachedFaces = 64;

// What fontconfig chose for a name and style.
struct Match {
    std::string file;
    int index = 0;
    int style = 0;  // emboldening / slanting still to be synthesised
};

using MatchKey = std::tuple<std::string, bool, bool>;
using FaceKey = std::tuple<std::string, int, int, int>;  // file, index, style, pixels

struct FontSystem {
    // One library for every face, made with the system and, like it, never closed.
    FT_Library library = nullptr;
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
    size_t maskBytes = 0;  // of every cached face's glyphs
    uint64_t useClock = 0;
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

// Process-wide: FreeType's library and fontconfig's choices are loaded once a process and
// every player shares the faces and glyphs. Created on first use and never destroyed, so
// that nothing drawn from a static destructor can meet a closed font.
FontSystem& fonts() {
    static FontSystem* sys = [] {
        auto* s = new FontSystem;
        if (FT_Init_FreeType(&s->library) != 0) s->library = nullptr;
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
    // Outlines scale to any size; a bitmap face would only come in its own sizes.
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
    // A family without a bold or italic member gets the regular one, to be emboldened or
    // slanted here, as the system the stories come from would.
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(found.get(), FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(found.get(), FC_SLANT, 0, &slant);
    if (bold && weight < FC_WEIGHT_DEMIBOLD) m.style |= kSynthesiseBold;
    if (italic && slant == FC_SLANT_ROMAN) m.style |= kSynthesiseItalic;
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

// 26.6 fixed point to whole pixels.
int floorPixels(FT_Pos v) { return static_cast<int>((v & -64) / 64); }
int ceilPixels(FT_Pos v) { return floorPixels(v + 63); }

// The shear of a synthesised italic: 12 degrees, in 16.16.
constexpr FT_Fixed kItalicShear = 0x366A;

// Glyphs are hinted for grey-level rendering and taken from an embedded bitmap where the
// face has one for the size.
constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL;

// Opens a face file at `pixels` and takes its line metrics: the size is a character size
// at 72 dpi, the ascent and the height are the scaled design values rounded up.
std::unique_ptr<Face> loadFace(FT_Library library, const std::string& file, int index, int style, int pixels) {
    if (!library || file.empty()) return nullptr;
    FT_Face raw = nullptr;
    if (FT_New_Face(library, file.c_str(), index, &raw) != 0 || !raw) return nullptr;
    FontPtr font(raw);
    // A full Unicode map first, then any other Unicode (or symbol) one; else the default.
    FT_CharMap chosen = nullptr;
    for (int i = 0; i < raw->num_charmaps && !chosen; ++i) {
        const FT_CharMap cm = raw->charmaps[i];
        if (cm->platform_id == 3 && cm->encoding_id == 10) chosen = cm;
    }
    for (int i = 0; i < raw->num_charmaps && !chosen; ++i) {
        const FT_CharMap cm = raw->charmaps[i];
        if ((cm->platform_id == 3 && (cm->encoding_id == 1 || cm->encoding_id == 0)) ||
            (cm->platform_id == 2 && cm->encoding_id == 1) || cm->platform_id == 0)
            chosen = cm;
    }
    if (chosen) FT_Set_Charmap(raw, chosen);
    auto face = std::make_unique<Face>();
    if (FT_IS_SCALABLE(raw)) {
        if (FT_Set_Char_Size(raw, 0, static_cast<FT_F26Dot6>(pixels) * 64, 0, 0) != 0) return nullptr;
        const FT_Fixed scale = raw->size->metrics.y_scale;
        face->ascent = ceilPixels(FT_MulFix(raw->ascender, scale));
        face->height = ceilPixels(FT_MulFix(raw->ascender - raw->descender, scale));
    } else {
        // A bitmap face: the size picks one of its strikes.
        if (raw->num_fixed_sizes <= 0) return nullptr;
        const int strike = pixels < raw->num_fixed_sizes - 1 ? pixels : raw->num_fixed_sizes - 1;
        if (FT_Select_Size(raw, strike) != 0) return nullptr;
        face->ascent = ceilPixels(raw->size->metrics.ascender);
        face->height = ceilPixels(raw->size->metrics.height);
    }
    face->overhang = raw->size->metrics.y_ppem / 10;
    // A face that is bold (or italic) of its own is not emboldened (or slanted) again.
    face->style = style;
    if (raw->style_flags & FT_STYLE_FLAG_BOLD) face->style &= ~kSynthesiseBold;
    if (raw->style_flags & FT_STYLE_FLAG_ITALIC) face->style &= ~kSynthesiseItalic;
    face->pixels = pixels;
    face->font = std::move(font);
    return face;
}

Face* openFace(FontSystem& sys, const Match& m, int pixels) {
    if (!sys.library || m.file.empty()) return nullptr;
    FaceKey key{m.file, m.index, m.style, pixels};
    auto it = sys.faces.find(key);
    if (it != sys.faces.end()) return it->second.get();
    // Remember a failure too, so a broken file is not reopened for every character.
    std::unique_ptr<Face> fresh = loadFace(sys.library, m.file, m.index, m.style, pixels);
    Face* face = fresh.get();
    if (face) face->cached = true;
    sys.faces.emplace(key, std::move(fresh));
    return face;
}

// Closes the faces used least recently, never `keep`, until the cache is within its bounds.
void trimFaces(FontSystem& sys, const Face* keep) {
    while (sys.maskBytes > kGlyphCacheBytes || sys.faces.size() > kCachedFaces) {
        auto oldest = sys.faces.end();
        for (auto it = sys.faces.begin(); it != sys.faces.end(); ++it) {
            if (it->second.get() == keep) continue;
            // A file that would not open is forgotten first: it costs nothing to try again.
            if (!it->second) {
                oldest = it;
                break;
            }
            if (oldest == sys.faces.end() || it->second->lastUse < oldest->second->lastUse) oldest = it;
        }
        if (oldest == sys.faces.end()) return;
        if (oldest->second) sys.maskBytes -= oldest->second->maskBytes;
        if (sys.lastFace == oldest->second.get()) sys.haveLast = false;
        sys.faces.erase(oldest);
    }
}

Face* faceFor(const FontSpec& f) {
    FontSystem& sys = fonts();
    if (sys.haveLast && sys.lastSize == f.size && sys.lastBold == f.bold && sys.lastItalic == f.italic &&
        sys.lastName == f.name)
        return sys.lastFace;
    if (sys.haveLast && sys.lastFace) sys.lastFace->lastUse = ++sys.useClock;
    const int pixels = pixelsOf(f.size);
    Face* face = openFace(sys, matchFor(sys, f), pixels);
    if (!face) {
        // The chosen file would not open: any sans-serif face is better than blank text.
        FontSpec fallback = f;
        fallback.name = "sans-serif";
        face = openFace(sys, matchFor(sys, fallback), pixels);
    }
    if (face) {
        face->lastUse = ++sys.useClock;
        trimFaces(sys, face);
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

// The outline box of a loaded glyph as its line's layout counts it: the bitmap FreeType
// would make of the unslanted outline, widened by what the synthesised styles add.
struct GlyphBox {
    int left = 0, top = 0, width = 0, rows = 0;
    FT_Pos advance = 0;  // 26.6, with the bold widening
    FT_Pos plainAdvance = 0;  // 26.6, the face's own
};

GlyphBox boxOf(const Face& face, FT_GlyphSlot slot) {
    GlyphBox b;
    b.left = slot->bitmap_left;
    b.top = slot->bitmap_top;
    b.rows = static_cast<int>(slot->bitmap.rows);
    b.width = static_cast<int>(slot->bitmap.width);
    if (b.left == 0 && b.top == 0 && b.rows == 0 && b.width == 0) {
        // No bitmap box given: make one from the outline's metrics.
        const FT_Glyph_Metrics& m = slot->metrics;
        const int minx = floorPixels(m.horiBearingX);
        const int maxx = ceilPixels(m.horiBearingX + m.width);
        const int maxy = floorPixels(m.horiBearingY);
        const int miny = maxy - ceilPixels(m.height);
        b.left = minx;
        b.top = maxy;
        b.rows = maxy - miny;
        b.width = maxx - minx;
    }
    b.plainAdvance = slot->advance.x;
    b.advance = slot->metrics.horiAdvance;
    if (face.style & kSynthesiseBold) {
        b.width += face.overhang;
        b.advance += static_cast<FT_Pos>(face.overhang) * 64;
    }
    if ((face.style & kSynthesiseItalic) && slot->format == FT_GLYPH_FORMAT_OUTLINE)
        b.width += static_cast<int>((kItalicShear * face.height) >> 16);
    return b;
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
    FT_Face ft = face.font.get();
    if (FT_Load_Glyph(ft, FT_Get_Char_Index(ft, unicodeOf1251(c)), kLoadFlags) == 0)
        g.advance = ceilPixels(boxOf(face, ft->glyph).advance);
    return g;
}

// One row per line of a glyph's image, 0..255 coverage, from whatever depth FreeType gave.
// Two-level and four-level images are spread over the 256 levels; a bold glyph gets room on
// the right for its smear.
struct Coverage {
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<uint8_t> pixels;
};

bool coverageOf(const Face& face, FT_GlyphSlot slot, Coverage& out) {
    GlyphPtr owned;
    const FT_Bitmap* src = nullptr;
    if (slot->format == FT_GLYPH_FORMAT_BITMAP) {
        FT_Glyph glyph = nullptr;
        if (FT_Get_Glyph(slot, &glyph) != 0) return false;
        owned.reset(glyph);
        if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) return false;
        owned.release();
        owned.reset(glyph);
        const auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
        src = &bg->bitmap;
        out.left = bg->left;
        out.top = bg->top;
    } else {
        if ((face.style & kSynthesiseItalic) && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_Matrix shear;
            shear.xx = 1 << 16;
            shear.xy = kItalicShear;
            shear.yx = 0;
            shear.yy = 1 << 16;
            FT_Outline_Transform(&slot->outline, &shear);
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
        src = &slot->bitmap;
        out.left = slot->bitmap_left;
        out.top = slot->bitmap_top;
    }
    const int srcWidth = static_cast<int>(src->width);
    out.width = srcWidth;
    out.rows = srcWidth == 0 ? 0 : static_cast<int>(src->rows);
    if (face.style & kSynthesiseBold) out.width += face.overhang;
    out.pixels.assign(static_cast<size_t>(out.width) * out.rows, 0);
    for (int y = 0; y < out.rows; ++y) {
        const unsigned char* s = src->buffer + static_cast<ptrdiff_t>(y) * src->pitch;
        uint8_t* d = out.pixels.data() + static_cast<size_t>(y) * out.width;
        switch (src->pixel_mode) {
            case FT_PIXEL_MODE_MONO:
                for (int x = 0; x < srcWidth; ++x) d[x] = (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                break;
            case FT_PIXEL_MODE_GRAY2:
                // Two bits a pixel; only the upper bit of each pair is read, as before.
                for (int x = 0; x < srcWidth; ++x) {
                    const int v = ((s[x >> 2] << ((x & 3) * 2)) & 0xA0) >> 6;
                    d[x] = static_cast<uint8_t>(v ? 256 * v / 3 - 1 : 0);
                }
                break;
            case FT_PIXEL_MODE_GRAY4:
                for (int x = 0; x < srcWidth; ++x) {
                    const int v = ((s[x >> 1] << ((x & 1) * 4)) & 0xF0) >> 4;
                    d[x] = static_cast<uint8_t>(v ? 256 * v / 15 - 1 : 0);
                }
                break;
            default:
                std::memcpy(d, s, static_cast<size_t>(srcWidth));
                break;
        }
    }
    if (face.style & kSynthesiseBold) {
        // Each pass adds every pixel's left neighbour to it, right to left, so the glyph
        // thickens by one column a pass.
        for (int y = 0; y < out.rows; ++y) {
            uint8_t* row = out.pixels.data() + static_cast<size_t>(y) * out.width;
            for (int pass = 0; pass < face.overhang; ++pass)
                for (int x = out.width - 1; x > 0; --x) {
                    const int sum = row[x] + row[x - 1];
                    row[x] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
                }
        }
    }
    return true;
}

// The soft hyphen is a hint for breaking words, never shown on its own.
constexpr char32_t kSoftHyphen = 0x00AD;

// Counts a cached face's new mask; a face whose own glyphs outgrow the cache (a thousand
// pixels high) lets its other masks go, to be drawn again when they are next needed.
void keepMask(Face& face, const Glyph& added) {
    FontSystem& sys = fonts();
    face.maskBytes += added.mask.size();
    sys.maskBytes += added.mask.size();
    if (face.maskBytes <= kGlyphCacheBytes) return;
    for (Glyph& g : face.glyphs) {
        if (&g == &added || !g.rendered) continue;
        face.maskBytes -= g.mask.size();
        sys.maskBytes -= g.mask.size();
        std::vector<uint8_t>().swap(g.mask);
        g.rendered = false;
    }
}

// Renders a glyph once and keeps only its coverage, cut to the inked rectangle.
Glyph& rendered(Face& face, unsigned char c) {
    Glyph& g = measured(face, c);
    if (g.rendered) return g;
    g.rendered = true;
    const char32_t cp = unicodeOf1251(c);
    if (cp == kSoftHyphen) return g;
    FT_Face ft = face.font.get();
    const FT_UInt index = FT_Get_Char_Index(ft, cp);
    if (FT_Load_Glyph(ft, index, kLoadFlags) != 0) return g;
    const GlyphBox box = boxOf(face, ft->glyph);
    // The glyph is drawn as a one-character line: the line's box, relative to the cell,
    // runs from the pen (or the glyph's left edge, if that is further left) to the glyph's
    // right edge or the advance, whichever is further, and from the top of the line (or the
    // glyph's top, if that is higher) to the line's bottom or the glyph's. The image is cut
    // to that box.
    int minx = 0, maxx = 0, miny = 0, maxy = face.height;
    if (box.left < minx) minx = box.left;
    if (box.left + box.width > maxx) maxx = box.left + box.width;
    if (face.ascent - box.top < miny) miny = face.ascent - box.top;
    if (face.ascent - box.top + box.rows > maxy) maxy = face.ascent - box.top + box.rows;
    if (floorPixels(box.plainAdvance) > maxx) maxx = floorPixels(box.plainAdvance);
    if (maxx - minx == 0) return g;  // nothing to draw
    Coverage cov;
    if (!coverageOf(face, ft->glyph, cov)) return g;
    // The image's rectangle in the cell, cut to the line's box.
    const int x0 = std::max(cov.left, minx), x1 = std::min(cov.left + cov.width, maxx);
    const int y0 = std::max(face.ascent - cov.top, miny), y1 = std::min(face.ascent - cov.top + cov.rows, maxy);
    int left = x1, top = y1, right = x0 - 1, bottom = y0 - 1;
    const auto at = [&](int x, int y) {
        return cov.pixels[static_cast<size_t>(y - (face.ascent - cov.top)) * cov.width + (x - cov.left)];
    };
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (at(x, y)) {
                if (x < left) left = x;
                if (x > right) right = x;
                if (y < top) top = y;
                if (y > bottom) bottom = y;
            }
    if (right >= left && bottom >= top) {
        g.w = right - left + 1;
        g.h = bottom - top + 1;
        g.ox = left;
        g.oy = top;
        g.mask.resize(static_cast<size_t>(g.w) * g.h);
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) g.mask[static_cast<size_t>(y) * g.w + x] = at(left + x, top + y);
        if (face.cached) keepMask(face, g);
    }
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

size_t glyphCacheBytes() {
    awaitPreparation();
    return fonts().maskBytes;
}

size_t glyphCacheFaces() {
    awaitPreparation();
    return fonts().faces.size();
}

std::string fontFileFor(const FontSpec& f) {
    awaitPreparation();
    FontSystem& sys = fonts();
    return matchFor(sys, f).file;
}

struct GlyphSource::Impl {
    std::unique_ptr<Face> face;
};

GlyphSource::GlyphSource(const std::string& file, int index, int style, int pixels) : impl_(new Impl) {
    awaitPreparation();
    impl_->face = loadFace(fonts().library, file, index, style, pixels);
}

GlyphSource::~GlyphSource() = default;

bool GlyphSource::opened() const { return impl_->face != nullptr; }
int GlyphSource::height() const { return impl_->face ? impl_->face->height : 0; }
int GlyphSource::ascent() const { return impl_->face ? impl_->face->ascent : 0; }

GlyphImage GlyphSource::glyph(unsigned char c) {
    GlyphImage out;
    if (!impl_->face) return out;
    Glyph& g = rendered(*impl_->face, c);
    out.advance = g.advance;
    out.ox = g.ox;
    out.oy = g.oy;
    out.w = g.w;
    out.h = g.h;
    // Handed over rather than kept: a test walks through far more glyphs than a story.
    out.mask = std::move(g.mask);
    g.mask.clear();
    g.rendered = false;
    return out;
}

}  // namespace orv
