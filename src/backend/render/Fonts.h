// Text measurement and drawing. Font names go through fontconfig (so "Courier New" finds
// its metric-compatible family); glyphs come from FreeType. Text arrives as Windows-1251
// bytes and is converted per glyph here, never earlier.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "backend/render/Raster.h"

namespace orv {

struct FontSpec {
    std::string name = "MS Sans Serif";
    int size = 8;  // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool operator==(const FontSpec& o) const {
        return name == o.name && size == o.size && bold == o.bold && italic == o.italic &&
               underline == o.underline && strikeOut == o.strikeOut;
    }
};

// Points to pixels as a 96-dpi display does: size * 96 / 72, rounded.
int pixelHeightOf(int points);

// Advance width in whole pixels of one Windows-1251 character.
int charWidth(const FontSpec& f, unsigned char c);
// Sum of the advances of a Windows-1251 string.
int textWidth(const FontSpec& f, const std::string& text);
// Height of a line of text (ascent + descent) in pixels.
int textHeight(const FontSpec& f);
// Draw glyphs with their cell's top-left corner at (x, y); no background is filled.
// Returns the advance (same as textWidth). `underlineIndex` (0-based, -1 none) underlines one character.
int drawText(Raster& dst, int x, int y, const FontSpec& f, const std::string& text, uint32_t tcolor,
             const Rect& clip, int underlineIndex = -1);

// Finds and opens these faces on another thread, started now, so that the first text drawn
// does not wait for them: the caller goes on with work of its own, and the first use of the
// fonts waits for the preparation to end.
void prepareFontsAhead(const std::vector<FontSpec>& faces);

// What the glyph cache holds now: the bytes of its glyph masks and its faces (each size of
// each font is a face). Both stay within fixed bounds whatever is drawn.
size_t glyphCacheBytes();
size_t glyphCacheFaces();

// The font file that fontconfig picks for a face (for diagnostics and tests).
std::string fontFileFor(const FontSpec& f);

// One character as drawText draws it: its advance, and its coverage cut to the inked
// rectangle, placed relative to the top-left corner of the character's cell.
struct GlyphImage {
    int advance = 0;
    int ox = 0, oy = 0, w = 0, h = 0;
    std::vector<uint8_t> mask;  // w * h coverage levels, row by row
};

// One face file opened on its own, outside the caches, at a size in pixels and with a
// style of kSynthesiseBold / kSynthesiseItalic (FontChoices.h) to synthesise: lets tests
// look at every glyph of every size without keeping them all.
class GlyphSource {
public:
    GlyphSource(const std::string& file, int index, int style, int pixels);
    ~GlyphSource();
    GlyphSource(const GlyphSource&) = delete;
    GlyphSource& operator=(const GlyphSource&) = delete;
    bool opened() const;
    int height() const;  // as textHeight
    int ascent() const;
    GlyphImage glyph(unsigned char c);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orv
