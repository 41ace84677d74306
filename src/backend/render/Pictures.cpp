// Pictures come from story folders that anyone may have put together, so every decoder
// failure must turn into an exception with a readable message, never a crash, a hang or an
// allocation without bound. Each format's stated size is read and checked here before any
// decoder sees the data; the metafile libraries are given only data whose record chain has
// been walked. Decoding needs no display: libjpeg, SDL's surface code and SDL_image are
// used, without SDL_Init. All but libjpeg are loaded when a picture first needs them.
#include "backend/render/Pictures.h"

#include <SDL.h>
#include <SDL_image.h>
#include <emf2svg.h>
#include <fcntl.h>
#include <jpeglib.h>
#include <libwmf/api.h>
#include <libwmf/color.h>
#include <libwmf/gd.h>
#include <libwmf/gd/gd.h>
#include <libwmf/svg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "backend/render/Contained.h"
#include "backend/render/LoadedLater.h"

namespace orv {

namespace {

struct SurfaceFreer {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFreer>;

struct RWCloser {
    void operator()(SDL_RWops* rw) const { SDL_RWclose(rw); }
};
using RWPtr = std::unique_ptr<SDL_RWops, RWCloser>;

// SDL_image (bitmaps, icons, drawing SVG, writing PNG) and the two metafile libraries bring
// a dozen more libraries along, and most stories show only photographs: these are loaded when
// the first picture that needs them is decoded.
struct ImageLibrary {
    bool ok = false;
    decltype(&IMG_Init) Init = nullptr;
    decltype(&IMG_isBMP) isBMP = nullptr;
    decltype(&IMG_LoadBMP_RW) LoadBMP_RW = nullptr;
    decltype(&IMG_isICO) isICO = nullptr;
    decltype(&IMG_LoadICO_RW) LoadICO_RW = nullptr;
    decltype(&IMG_LoadSizedSVG_RW) LoadSizedSVG_RW = nullptr;
    decltype(&IMG_SavePNG) SavePNG = nullptr;

    ImageLibrary() {
        void* lib = loadFirst({"libSDL2_image-2.0.so.0", "libSDL2_image.so"});
        ok = findIn(lib, Init, "IMG_Init") && findIn(lib, isBMP, "IMG_isBMP") &&
             findIn(lib, LoadBMP_RW, "IMG_LoadBMP_RW") && findIn(lib, isICO, "IMG_isICO") &&
             findIn(lib, LoadICO_RW, "IMG_LoadICO_RW") && findIn(lib, LoadSizedSVG_RW, "IMG_LoadSizedSVG_RW") &&
             findIn(lib, SavePNG, "IMG_SavePNG");
        // Whatever fails here shows up again, with a reason, when a file is decoded.
        if (ok) Init(IMG_INIT_PNG);
    }
};

// The image library, or an exception saying what `what` needs it for.
const ImageLibrary& imageLibrary(const char* what) {
    static const ImageLibrary library;
    if (!library.ok)
        throw std::runtime_error(std::string(what) + ": the picture library (SDL2_image) could not be loaded");
    return library;
}

struct WmfLibrary {
    bool ok = false;
    decltype(&wmf_api_create) api_create = nullptr;
    decltype(&wmf_api_destroy) api_destroy = nullptr;
    decltype(&wmf_mem_open) mem_open = nullptr;
    decltype(&wmf_mem_close) mem_close = nullptr;
    decltype(&wmf_scan) scan = nullptr;
    decltype(&wmf_play) play = nullptr;
    decltype(&wmf_stream_create) stream_create = nullptr;
    decltype(&wmf_stream_destroy) stream_destroy = nullptr;
    decltype(&wmf_free) free = nullptr;
    decltype(&wmf_svg_function) svg_function = nullptr;
    decltype(&wmf_gd_function) gd_function = nullptr;
    decltype(&wmf_gd_image_pixels) gd_image_pixels = nullptr;
    void* lib = nullptr;

    WmfLibrary() {
        lib = loadFirst({"libwmf-0.2.so.7", "libwmf.so"});
        ok = findIn(lib, api_create, "wmf_api_create") && findIn(lib, api_destroy, "wmf_api_destroy") &&
             findIn(lib, mem_open, "wmf_mem_open") && findIn(lib, mem_close, "wmf_mem_close") &&
             findIn(lib, scan, "wmf_scan") && findIn(lib, play, "wmf_play") &&
             findIn(lib, stream_create, "wmf_stream_create") && findIn(lib, stream_destroy, "wmf_stream_destroy") &&
             findIn(lib, free, "wmf_free") && findIn(lib, svg_function, "wmf_svg_function") &&
             findIn(lib, gd_function, "wmf_gd_function") && findIn(lib, gd_image_pixels, "wmf_gd_image_pixels");
    }
};

const WmfLibrary& wmfLibrary() {
    static const WmfLibrary library;
    if (!library.ok)
        throw std::runtime_error("Metafile cannot be drawn: the metafile library (libwmf) could not be loaded");
    return library;
}

using Emf2Svg = decltype(&emf2svg);
Emf2Svg emfLibrary() {
    static const Emf2Svg convert = [] {
        Emf2Svg fn = nullptr;
        findIn(loadFirst({"libemf2svg.so.1", "libemf2svg.so"}), fn, "emf2svg");
        return fn;
    }();
    if (!convert)
        throw std::runtime_error("Metafile cannot be drawn: the metafile library (libemf2svg) could not be loaded");
    return convert;
}

// librsvg, for the metafiles whose drawing holds text (the SVG rasteriser of SDL2_image draws
// none). Declared here: only the runtime library is needed, not its headers.
struct SvgTextLibrary {
    struct RsvgRectangle {
        double x, y, width, height;
    };
    struct GErrorView {
        uint32_t domain;
        int code;
        char* message;
    };
    bool ok = false;
    void* (*handleFromData)(const unsigned char*, size_t, GErrorView**) = nullptr;
    int (*renderDocument)(void*, void*, const RsvgRectangle*, GErrorView**) = nullptr;
    void (*objectUnref)(void*) = nullptr;
    void (*errorFree)(GErrorView*) = nullptr;
    void* (*surfaceForData)(unsigned char*, int, int, int, int) = nullptr;
    void (*surfaceFlush)(void*) = nullptr;
    void (*surfaceDestroy)(void*) = nullptr;
    void* (*create)(void*) = nullptr;
    void (*destroy)(void*) = nullptr;

    SvgTextLibrary() {
        void* rsvg = loadFirst({"librsvg-2.so.2", "librsvg-2.so"});
        void* cairo = loadFirst({"libcairo.so.2", "libcairo.so"});
        void* gobject = loadFirst({"libgobject-2.0.so.0", "libgobject-2.0.so"});
        void* glib = loadFirst({"libglib-2.0.so.0", "libglib-2.0.so"});
        ok = findIn(rsvg, handleFromData, "rsvg_handle_new_from_data") &&
             findIn(rsvg, renderDocument, "rsvg_handle_render_document") &&
             findIn(gobject, objectUnref, "g_object_unref") && findIn(glib, errorFree, "g_error_free") &&
             findIn(cairo, surfaceForData, "cairo_image_surface_create_for_data") &&
             findIn(cairo, surfaceFlush, "cairo_surface_flush") &&
             findIn(cairo, surfaceDestroy, "cairo_surface_destroy") && findIn(cairo, create, "cairo_create") &&
             findIn(cairo, destroy, "cairo_destroy");
    }
};

const SvgTextLibrary& svgTextLibrary() {
    static const SvgTextLibrary library;
    if (!library.ok)
        throw std::runtime_error("Metafile cannot be drawn: the library that draws its text (librsvg) could not be loaded");
    return library;
}

std::string sdlError() {
    const char* e = SDL_GetError();
    return e && *e ? e : "unknown error";
}

// ---- reading the stated sizes ---------------------------------------------------------------

bool has(const std::string& b, size_t at, size_t n) { return at <= b.size() && n <= b.size() - at; }
uint32_t byteAt(const std::string& b, size_t at) { return static_cast<unsigned char>(b[at]); }
uint32_t le16(const std::string& b, size_t at) { return byteAt(b, at) | byteAt(b, at + 1) << 8; }
uint32_t le32(const std::string& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
int32_t sle16(const std::string& b, size_t at) { return static_cast<int16_t>(le16(b, at)); }
int32_t sle32(const std::string& b, size_t at) { return static_cast<int32_t>(le32(b, at)); }
uint32_t be16(const std::string& b, size_t at) { return byteAt(b, at) << 8 | byteAt(b, at + 1); }
uint32_t be32(const std::string& b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// One format's names in its messages.
struct TFormat {
    const char* invalid;   // the content is not a picture of this format
    const char* tooLarge;  // the stated size is beyond what is decoded
};
const TFormat kBitmap{"Bitmap image is not valid", "Bitmap image is too large"};
const TFormat kIcon{"Icon image is not valid", "Icon image is too large"};
const TFormat kJpeg{"JPEG error: not a JPEG file", "JPEG error: image is too large"};
const TFormat kMetafile{"Metafile is not valid", "Metafile is too large"};

[[noreturn]] void invalid(const TFormat& f) { throw std::runtime_error(f.invalid); }

void checkSize(const TFormat& f, int64_t w, int64_t h) {
    if (w <= 0 || h <= 0) invalid(f);
    if (w > kMaxPictureSide || h > kMaxPictureSide || w * h * 4 > kMaxPictureBytes)
        throw std::runtime_error(std::string(f.tooLarge) + " (" + std::to_string(w) + " x " + std::to_string(h) +
                                 " pixels)");
}

// A bitmap states its size in its information header; returns whether it has one bit a pixel.
bool checkBitmapHeader(const std::string& b) {
    if (!has(b, 0, 18) || b[0] != 'B' || b[1] != 'M') invalid(kBitmap);
    const uint32_t infoSize = le32(b, 14);
    int64_t w = 0, h = 0;
    uint32_t bits = 0;
    if (infoSize == 12) {  // the old core header
        if (!has(b, 14, 12)) invalid(kBitmap);
        w = le16(b, 18);
        h = le16(b, 20);
        bits = le16(b, 24);
    } else if (infoSize >= 40) {
        if (!has(b, 14, 40)) invalid(kBitmap);
        w = sle32(b, 18);
        h = std::llabs(int64_t{sle32(b, 22)});  // negative: stored top-down
        bits = le16(b, 28);
    } else {
        invalid(kBitmap);
    }
    checkSize(kBitmap, w, h);
    return bits == 1;
}

// An icon lists its images; each states its size in its own header (a bitmap header whose
// height counts the mask too, or a PNG header). Every one is checked, whichever is shown.
void checkIconHeader(const std::string& b) {
    if (!has(b, 0, 6) || le16(b, 0) != 0 || le16(b, 2) != 1 || le16(b, 4) == 0) invalid(kIcon);
    const uint32_t count = le16(b, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = 6 + size_t{i} * 16;
        if (!has(b, entry, 16)) invalid(kIcon);
        const size_t at = le32(b, entry + 12);
        if (has(b, at, 24) && b.compare(at, 8, "\x89PNG\r\n\x1a\n") == 0) {
            checkSize(kIcon, be32(b, at + 16), be32(b, at + 20));
        } else if (has(b, at, 12) && le32(b, at) >= 40) {
            checkSize(kIcon, std::llabs(int64_t{sle32(b, at + 4)}), std::llabs(int64_t{sle32(b, at + 8)}) / 2);
        }
    }
}

// A 32-bit icon image of w x h brings its own transparency in its fourth byte; the mask
// after it is then only for programs that know no alpha, and is often left all clear. The
// picture decoder goes by the mask, which draws such an icon in a black box: where the
// image's alpha says anything at all, it is taken instead. An icon without alpha keeps its mask.
void takeIconAlpha(const std::string& b, Raster& px) {
    const int w = px.width(), h = px.height();
    const uint32_t count = le16(b, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = 6 + size_t{i} * 16;
        if (!has(b, entry, 16)) return;
        const size_t at = le32(b, entry + 12);
        if (!has(b, at, 40) || le32(b, at) < 40) continue;
        if (sle32(b, at + 4) != w || sle32(b, at + 8) != int64_t{h} * 2 || le16(b, at + 14) != 32) continue;
        const uint32_t compression = le32(b, at + 16);
        if (compression != 0 && compression != 3) continue;
        const size_t data = at + le32(b, at) + (compression == 3 && le32(b, at) == 40 ? 12 : 0);
        const size_t bytes = size_t(w) * size_t(h) * 4;
        if (!has(b, data, bytes)) continue;
        bool anyAlpha = false;
        for (size_t k = 3; k < bytes && !anyAlpha; k += 4) anyAlpha = b[data + k] != 0;
        if (!anyAlpha) return;
        for (int y = 0; y < h; ++y) {
            uint32_t* row = px.row(y);
            const size_t from = data + size_t(h - 1 - y) * size_t(w) * 4;  // stored bottom-up
            for (int x = 0; x < w; ++x)
                row[x] = (row[x] & 0xFFFFFFu) | byteAt(b, from + size_t(x) * 4 + 3) << 24;
        }
        return;
    }
}

// A JPEG states its size in its first frame header; the markers before it are stepped over by
// their lengths, as the decoder steps over them.
void checkJpegHeader(const std::string& b) {
    if (!has(b, 0, 2) || byteAt(b, 0) != 0xFF || byteAt(b, 1) != 0xD8) invalid(kJpeg);
    size_t p = 2;
    while (has(b, p, 4)) {
        if (byteAt(b, p) != 0xFF) {  // stray bytes between markers are skipped
            ++p;
            continue;
        }
        const uint32_t m = byteAt(b, p + 1);
        if (m == 0xFF) {
            ++p;
            continue;
        }
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            p += 2;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) return;  // no frame before the data: the decoder says so
        const size_t len = be16(b, p + 2);
        if (len < 2) return;
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (frame) {
            if (!has(b, p + 4, 5)) return;
            const uint32_t h = be16(b, p + 5), w = be16(b, p + 7);
            // A height of 0 (to be given later in the data) is refused by the decoder itself.
            if (h != 0) checkSize(kJpeg, w, h);
            return;
        }
        p += 2 + len;
    }
}

// ---- pixels -----------------------------------------------------------------------------------

// Copies the decoded surface into w x h pixels at `px` (clipped: the rest is left as it is).
void copySurface(SDL_Surface* s, uint32_t* px, int w, int h, bool keepAlpha) {
    SurfacePtr dst(SDL_CreateRGBSurfaceWithFormatFrom(px, w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888));
    if (!dst) throw std::runtime_error("Out of memory while converting a picture: " + sdlError());
    SDL_SetColorKey(s, SDL_FALSE, 0);
    SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
    SDL_Rect from{0, 0, std::min(w, s->w), std::min(h, s->h)};
    if (SDL_BlitSurface(s, &from, dst.get(), nullptr) != 0)
        throw std::runtime_error("Cannot read picture pixels: " + sdlError());
    // Bitmaps and photographs are opaque whatever their fourth byte holds (32-bit BMPs
    // often leave it zero).
    if (!keepAlpha)
        for (size_t i = 0, n = static_cast<size_t>(w) * static_cast<size_t>(h); i < n; ++i) px[i] |= 0xFF000000u;
}

// Copies the decoded surface into a raster of w x h (clipped, the rest left `fill`): the only
// full-size copy made while converting.
Raster rasterOf(SDL_Surface* s, int w, int h, bool keepAlpha, uint32_t fill) {
    Raster r(w, h, fill);
    copySurface(s, r.row(0), w, h, keepAlpha);
    return r;
}

// ---- photographs -----------------------------------------------------------------------------

// libjpeg reports a fatal error by calling back; the decoding is left through longjmp, so
// nothing with a destructor may live between setjmp and the library's calls below.
struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegFailed(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegErrors*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}

// A progressive photograph is read in scans, each of them a pass over the whole picture; a
// real one has about ten. A file can repeat scans by the thousand and keep the decoder busy
// for minutes: beyond this many it is refused.
constexpr int kMaxJpegScans = 200;

void countJpegScans(j_common_ptr c) {
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number <= kMaxJpegScans) return;
    auto* e = reinterpret_cast<JpegErrors*>(c->err);
    std::snprintf(e->message, sizeof e->message, "the picture has too many scans (more than %d)", kMaxJpegScans);
    std::longjmp(e->jump, 1);
}

// Warnings (a few stray bytes, a file cut short whose rest is left grey) are not failures:
// the picture is shown as any viewer would show it.
void jpegQuiet(j_common_ptr) {}

// Decodes a JPEG straight into the picture's pixels, row by row: no intermediate copy of the
// whole picture is made. Colour photographs and grey ones arrive as opaque BGRA; four-channel
// (CMYK) ones are converted here.
Raster decodeJpeg(const std::string& bytes) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpegFailed;
    errors.mgr.output_message = jpegQuiet;
    errors.message[0] = '\0';
    Raster* volatile out = nullptr;
    JSAMPLE* volatile cmykRow = nullptr;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        delete out;
        delete[] cmykRow;
        throw std::runtime_error(std::string("JPEG error: ") + errors.message);
    }
    jpeg_create_decompress(&info);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = countJpegScans;
    info.progress = &progress;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.num_components == 4;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    info.quantize_colors = FALSE;
    jpeg_calc_output_dimensions(&info);
    const int64_t w = info.output_width, h = info.output_height;
    try {
        checkSize(kJpeg, w, h);
    } catch (...) {
        jpeg_destroy_decompress(&info);
        throw;
    }
    out = new Raster(static_cast<int>(w), static_cast<int>(h));
    if (cmyk) cmykRow = new JSAMPLE[static_cast<size_t>(w) * 4];
    // Adobe's files store the four channels inverted.
    const bool inverted = info.saw_Adobe_marker;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        uint32_t* row = out->row(static_cast<int>(info.output_scanline));
        JSAMPROW into = cmyk ? cmykRow : reinterpret_cast<JSAMPROW>(row);
        if (jpeg_read_scanlines(&info, &into, 1) != 1) break;
        if (cmyk)
            for (int64_t x = 0; x < w; ++x) {
                const JSAMPLE* k4 = cmykRow + x * 4;
                uint32_t c = k4[0], m = k4[1], y = k4[2], k = k4[3];
                if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
                row[x] = 0xFF000000u | (c * k / 255) << 16 | (m * k / 255) << 8 | (y * k / 255);
            }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    delete[] cmykRow;
    Raster r = std::move(*out);
    delete out;
    return r;
}

// ---- metafiles ------------------------------------------------------------------------------

// A metafile is drawn at its own size: the placeable header's box in its own units per inch,
// or the enhanced header's frame in hundredths of a millimetre, on a 96 dpi screen.
int pixelsOf(int64_t units, int64_t perInch) {
    return static_cast<int>(std::llround(static_cast<double>(std::llabs(units)) * 96.0 / static_cast<double>(perInch)));
}

// The record chain of a Windows metafile, from the header after the placeable one to the end
// record; returns the size that the picture is drawn at.
std::pair<int, int> checkWmf(const std::string& b) {
    if (!has(b, 0, 22 + 18) || le32(b, 0) != 0x9AC6CDD7u) invalid(kMetafile);
    uint32_t sum = 0;
    for (size_t i = 0; i < 10; ++i) sum ^= le16(b, i * 2);
    const int64_t inch = le16(b, 14);
    if (sum != le16(b, 20) || inch == 0) invalid(kMetafile);
    const int w = pixelsOf(int64_t{sle16(b, 10)} - sle16(b, 6), inch);
    const int h = pixelsOf(int64_t{sle16(b, 12)} - sle16(b, 8), inch);
    checkSize(kMetafile, w, h);
    const uint32_t type = le16(b, 22), headerWords = le16(b, 24);
    if ((type != 1 && type != 2) || headerWords != 9) invalid(kMetafile);
    size_t p = 22 + 18;
    while (p < b.size()) {
        if (!has(b, p, 6)) invalid(kMetafile);
        const uint64_t bytes = uint64_t{le32(b, p)} * 2;
        if (bytes < 6 || bytes > b.size() - p) invalid(kMetafile);
        if (le16(b, p + 4) == 0) break;  // the end record
        p += static_cast<size_t>(bytes);
    }
    return {w, h};
}

std::pair<int, int> checkEmf(const std::string& b) {
    if (!has(b, 0, 88) || le32(b, 0) != 1 || le32(b, 4) < 88 || le32(b, 40) != 0x464D4520u) invalid(kMetafile);
    const int w = pixelsOf(int64_t{sle32(b, 32)} - sle32(b, 24), 2540);
    const int h = pixelsOf(int64_t{sle32(b, 36)} - sle32(b, 28), 2540);
    checkSize(kMetafile, w, h);
    size_t p = 0;
    for (;;) {
        if (!has(b, p, 8)) invalid(kMetafile);
        const uint32_t type = le32(b, p), size = le32(b, p + 4);
        if (size < 8 || size % 4 != 0 || size > b.size() - p) invalid(kMetafile);
        if (type == 14) break;  // the end record
        p += size;
    }
    return {w, h};
}

// Whether an enhanced metafile (its chain already walked by checkEmf) draws any text.
bool hasTextRecord(const std::string& b) {
    for (size_t p = 0; has(b, p, 8);) {
        const uint32_t type = le32(b, p), size = le32(b, p + 4);
        // EXTTEXTOUTA and W, POLYTEXTOUTA and W, SMALLTEXTOUT.
        if (type == 83 || type == 84 || type == 96 || type == 97 || type == 108) return true;
        if (type == 14 || size < 8) break;
        p += size;
    }
    return false;
}

struct WmfApi {
    wmfAPI* api = nullptr;
    ~WmfApi() {
        if (api) wmfLibrary().api_destroy(api);
    }
};

std::string wmfReason(wmf_error_t e) {
    switch (e) {
        case wmf_E_InsMem: return "out of memory";
        case wmf_E_EOF: return "unexpected end of file";
        case wmf_E_BadFormat: return "bad record";
        default: return "the metafile library failed (" + std::to_string(static_cast<int>(e)) + ")";
    }
}

// The placeable box, not the extent of what is drawn, fills the picture: the library's
// device units are points.
wmfD_Rect placeableBox(const std::string& b) {
    const double toPoints = 72.0 / le16(b, 14);
    const double x0 = sle16(b, 6) * toPoints, y0 = sle16(b, 8) * toPoints;
    const double x1 = sle16(b, 10) * toPoints, y1 = sle16(b, 12) * toPoints;
    wmfD_Rect box{};
    box.TL.x = static_cast<float>(std::min(x0, x1));
    box.TL.y = static_cast<float>(std::min(y0, y1));
    box.BR.x = static_cast<float>(std::max(x0, x1));
    box.BR.y = static_cast<float>(std::max(y0, y1));
    return box;
}

// Starts the library on one of its devices and reads the metafile in.
void openWmf(WmfApi& m, decltype(&wmf_svg_function) device, std::string& data) {
    wmfAPI_Options options{};
    options.function = device;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    const WmfLibrary& wmf = wmfLibrary();
    wmf_error_t e = wmf.api_create(&m.api, flags, &options);
    // The library reads its fonts when it starts; without them it draws nothing at all.
    if (e != wmf_E_None || !m.api || m.api->err != wmf_E_None)
        throw std::runtime_error("Metafile cannot be drawn: the metafile library did not start (are its fonts installed?)");
    e = wmf.mem_open(m.api, reinterpret_cast<unsigned char*>(data.data()), static_cast<long>(data.size()));
    wmfD_Rect extent{};
    if (e == wmf_E_None) e = wmf.scan(m.api, 0, &extent);
    if (e != wmf_E_None) throw std::runtime_error(std::string(kMetafile.invalid) + ": " + wmfReason(e));
}

// The SVG device writes colours as SVG colour words, and the rasteriser knows only a few of
// them: every word the device may write is turned back into its value.
#define ORV_WMF_COLOURS \
    C(aliceblue) C(antiquewhite) C(aqua) C(aquamarine) C(azure) C(beige) C(bisque) C(black) C(blanchedalmond) \
    C(blue) C(blueviolet) C(brown) C(burlywood) C(cadetblue) C(chartreuse) C(chocolate) C(coral) \
    C(cornflowerblue) C(cornsilk) C(crimson) C(cyan) C(darkblue) C(darkcyan) C(darkgoldenrod) C(darkgray) \
    C(darkgreen) C(darkgrey) C(darkkhaki) C(darkmagenta) C(darkolivegreen) C(darkorange) C(darkorchid) \
    C(darkred) C(darksalmon) C(darkseagreen) C(darkslateblue) C(darkslategray) C(darkslategrey) C(darkturquoise) \
    C(darkviolet) C(deeppink) C(deepskyblue) C(dimgray) C(dimgrey) C(dodgerblue) C(firebrick) C(floralwhite) \
    C(forestgreen) C(fuchsia) C(gainsboro) C(ghostwhite) C(gold) C(goldenrod) C(gray) C(grey) C(green) \
    C(greenyellow) C(honeydew) C(hotpink) C(indianred) C(indigo) C(ivory) C(khaki) C(lavender) C(lavenderblush) \
    C(lawngreen) C(lemonchiffon) C(lightblue) C(lightcoral) C(lightcyan) C(lightgoldenrodyellow) C(lightgray) \
    C(lightgreen) C(lightgrey) C(lightpink) C(lightsalmon) C(lightseagreen) C(lightskyblue) C(lightslategray) \
    C(lightslategrey) C(lightsteelblue) C(lightyellow) C(lime) C(limegreen) C(linen) C(magenta) C(maroon) \
    C(mediumaquamarine) C(mediumblue) C(mediumorchid) C(mediumpurple) C(mediumseagreen) C(mediumslateblue) \
    C(mediumspringgreen) C(mediumturquoise) C(mediumvioletred) C(midnightblue) C(mintcream) C(mistyrose) \
    C(moccasin) C(navajowhite) C(navy) C(oldlace) C(olive) C(olivedrab) C(orange) C(orangered) C(orchid) \
    C(palegoldenrod) C(palegreen) C(paleturquoise) C(palevioletred) C(papayawhip) C(peachpuff) C(peru) C(pink) \
    C(plum) C(powderblue) C(purple) C(red) C(rosybrown) C(royalblue) C(saddlebrown) C(salmon) C(sandybrown) \
    C(seagreen) C(seashell) C(sienna) C(silver) C(skyblue) C(slateblue) C(slategray) C(slategrey) C(snow) \
    C(springgreen) C(steelblue) C(tan) C(teal) C(thistle) C(tomato) C(turquoise) C(violet) C(wheat) C(white) \
    C(whitesmoke) C(yellow) C(yellowgreen) \

std::string withColourValues(const std::string& svg) {
    struct TNamed {
        const char* name;
        const wmfRGB* rgb;
    };
    // The library's own values, looked up in it by name.
    static const std::vector<TNamed> named = [] {
        struct TWord {
            const char* name;
            const char* symbol;
        };
#define C(n) {#n, "wmf_" #n},
        static const TWord words[] = {ORV_WMF_COLOURS};
#undef C
        std::vector<TNamed> found;
        for (const TWord& w : words) {
            const wmfRGB* rgb = nullptr;
            if (findIn(wmfLibrary().lib, rgb, w.symbol)) found.push_back({w.name, rgb});
        }
        return found;
    }();
    std::string out;
    out.reserve(svg.size());
    size_t i = 0;
    while (i < svg.size()) {
        const size_t colon = svg.find(':', i);
        if (colon == std::string::npos) break;
        out.append(svg, i, colon + 1 - i);
        i = colon + 1;
        const bool paint = (colon >= 4 && svg.compare(colon - 4, 4, "fill") == 0) ||
                           (colon >= 6 && svg.compare(colon - 6, 6, "stroke") == 0);
        if (!paint) continue;
        size_t end = i;
        while (end < svg.size() && svg[end] >= 'a' && svg[end] <= 'z') ++end;
        const std::string word = svg.substr(i, end - i);
        for (const TNamed& n : named)
            if (word == n.name) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "#%02x%02x%02x", n.rgb->r, n.rgb->g, n.rgb->b);
                out += hex;
                i = end;
                break;
            }
    }
    out.append(svg, i, std::string::npos);
    return out;
}

// The outline of what the metafile draws, as SVG: it tells drawn from undrawn, edges blended.
std::string wmfToSvg(const std::string& b, int w, int h) {
    WmfApi m;
    std::string data = b;  // the library reads from memory it may not own
    const WmfLibrary& wmf = wmfLibrary();
    openWmf(m, wmf.svg_function, data);
    wmf_svg_t* dev = WMF_SVG_GetData(m.api);
    dev->out = wmf.stream_create(m.api, nullptr);
    dev->bbox = placeableBox(b);
    dev->width = static_cast<unsigned>(w);
    dev->height = static_cast<unsigned>(h);
    wmfD_Rect box = dev->bbox;
    const wmf_error_t e = wmf.play(m.api, 0, &box);
    char* text = nullptr;
    unsigned long length = 0;
    wmf.stream_destroy(m.api, dev->out, &text, &length);
    std::string svg = text ? std::string(text, length) : std::string();
    if (text) wmf.free(m.api, text);
    wmf.mem_close(m.api);
    if (e != wmf_E_None) throw std::runtime_error(std::string(kMetafile.invalid) + ": " + wmfReason(e));
    return withColourValues(svg);
}

// The same picture from the library's raster device: exact colours and text, but on white.
// The SVG device names colours by the nearest SVG colour word, and the rasteriser draws no
// text, so the two are put together: the raster's colour wherever it drew, the outline's
// coverage where the raster shows its white.
// The raster device hands its picture over and the library never frees it, nor does it
// export the function that would: its parts are freed here as the library allocated them.
struct GdImageFreer {
    gdImagePtr im = nullptr;
    ~GdImageFreer() {
        if (!im) return;
        if (im->_tpixels) {
            std::free(im->_tpixels);
        } else if (im->tpixels) {
            for (int y = 0; y < im->sy; ++y) std::free(im->tpixels[y]);
        }
        std::free(im->tpixels);
        if (im->pixels)
            for (int y = 0; y < im->sy; ++y) std::free(im->pixels[y]);
        std::free(im->pixels);
        std::free(im->polyInts);
        std::free(im->style);
        if (im->clip) std::free(im->clip->list);
        std::free(im->clip);
        std::free(im);
    }
};

void colourWmf(const std::string& b, uint32_t* pixels, int w, int h) {
    GdImageFreer image;  // outlives the library's own state
    WmfApi m;
    std::string data = b;
    const WmfLibrary& wmf = wmfLibrary();
    openWmf(m, wmf.gd_function, data);
    wmf_gd_t* dev = WMF_GD_GetData(m.api);
    dev->type = wmf_gd_image;
    dev->bbox = placeableBox(b);
    dev->width = static_cast<unsigned>(w);
    dev->height = static_cast<unsigned>(h);
    wmfD_Rect box = dev->bbox;
    const wmf_error_t e = wmf.play(m.api, 0, &box);
    image.im = static_cast<gdImagePtr>(dev->gd_image);
    if (e != wmf_E_None || !dev->gd_image) throw std::runtime_error(std::string(kMetafile.invalid) + ": " + wmfReason(e));
    const int* gd = wmf.gd_image_pixels(dev->gd_image);
    if (!gd) return;
    for (int y = 0; y < h; ++y) {
        uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(w);
        const int* from = gd + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < w; ++x) {
            const uint32_t c = static_cast<uint32_t>(from[x]) & 0xFFFFFFu;
            if (c != 0xFFFFFFu) row[x] = 0xFF000000u | c;
        }
    }
    wmf.mem_close(m.api);
}

// The converter sizes its drawing by the bounds the file states, which a damaged file may
// give as nothing at all (and the rasteriser then loses what it parsed). The drawing is
// already scaled to the frame's size, so that size is written in.
std::string withPictureSize(const std::string& svg, int w, int h) {
    const size_t open = svg.find("<svg");
    const size_t close = open == std::string::npos ? std::string::npos : svg.find('>', open);
    if (close == std::string::npos) invalid(kMetafile);
    std::string tag = svg.substr(open, close - open);
    for (const auto& [name, value] : {std::make_pair(std::string(" width=\""), w), std::make_pair(std::string(" height=\""), h)}) {
        const size_t at = tag.find(name);
        const std::string given = name + std::to_string(value) + "\"";
        if (at == std::string::npos) {
            tag += given;
            continue;
        }
        const size_t end = tag.find('"', at + name.size());
        if (end == std::string::npos) invalid(kMetafile);
        tag.replace(at, end + 1 - at, given);
    }
    return svg.substr(0, open) + tag + svg.substr(close);
}

std::string emfToSvg(const std::string& b, int w, int h) {
    std::string data = b;
    generatorOptions options{};
    char ns[] = "";
    options.nameSpace = ns;
    options.svgDelimiter = true;
    options.imgWidth = w;
    options.imgHeight = h;
    char* text = nullptr;
    size_t length = 0;
    const int ok = emfLibrary()(data.data(), data.size(), &text, &length, &options);
    std::string svg = text ? std::string(text, length) : std::string();
    std::free(text);
    if (!ok || svg.empty()) invalid(kMetafile);
    return withPictureSize(svg, w, h);
}

// Draws the SVG into w x h pixels that start clear: what the metafile leaves undrawn stays so.
void drawSvg(const std::string& svg, uint32_t* px, int w, int h) {
    RWPtr rw(SDL_RWFromConstMem(svg.data(), static_cast<int>(svg.size())));
    if (!rw) throw std::runtime_error("Out of memory while drawing a metafile: " + sdlError());
    SDL_ClearError();
    SurfacePtr surf(imageLibrary(kMetafile.invalid).LoadSizedSVG_RW(rw.get(), w, h));
    if (!surf) throw std::runtime_error(std::string(kMetafile.invalid) + ": " + sdlError());
    copySurface(surf.get(), px, w, h, true);
}

// Draws an SVG that holds text, with librsvg: the text in the fonts the picture names.
void drawSvgWithText(const std::string& svg, uint32_t* px, int w, int h) {
    const SvgTextLibrary& lib = svgTextLibrary();
    SvgTextLibrary::GErrorView* error = nullptr;
    void* handle = lib.handleFromData(reinterpret_cast<const unsigned char*>(svg.data()), svg.size(), &error);
    if (!handle) {
        const std::string why = error && error->message ? error->message : "unreadable drawing";
        if (error) lib.errorFree(error);
        throw std::runtime_error(std::string(kMetafile.invalid) + ": " + why);
    }
    // Cairo's pixels are 0xAARRGGBB words, as the picture's, with the colour premultiplied.
    void* surface = lib.surfaceForData(reinterpret_cast<unsigned char*>(px), 0 /* ARGB32 */, w, h, w * 4);
    void* cr = lib.create(surface);
    const SvgTextLibrary::RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
    const int drawn = lib.renderDocument(handle, cr, &viewport, &error);
    lib.destroy(cr);
    lib.surfaceFlush(surface);
    lib.surfaceDestroy(surface);
    lib.objectUnref(handle);
    if (!drawn) {
        const std::string why = error && error->message ? error->message : "the drawing failed";
        if (error) lib.errorFree(error);
        throw std::runtime_error(std::string(kMetafile.invalid) + ": " + why);
    }
    for (size_t i = 0, n = static_cast<size_t>(w) * static_cast<size_t>(h); i < n; ++i) {
        const uint32_t c = px[i], a = c >> 24;
        if (a == 0 || a == 255) continue;
        uint32_t out = a << 24;
        for (int shift = 0; shift < 24; shift += 8)
            out |= std::min<uint32_t>(255, (((c >> shift) & 0xFF) * 255 + a / 2) / a) << shift;
        px[i] = out;
    }
}

// Process-wide: the limits of the helper process, one setting for every decode (tests lower them).
ContainedLimits& metafileLimits() {
    static ContainedLimits limits;
    return limits;
}

// The metafile libraries are foreign C that some metafiles crash (a recursive fill through a
// long corridor, a font of absurd proportions) or keep busy for minutes and gigabytes. They
// draw in a child process under limits; what it cannot finish is reported as a metafile that
// could not be drawn. `draw` fills w x h clear pixels. Everything the child calls is loaded
// by `load` here first.
std::shared_ptr<DecodedPicture> drawMetafile(int w, int h, const std::function<void()>& load,
                                             const std::function<void(uint32_t*)>& draw) {
    load();
    imageLibrary(kMetafile.invalid);
    SDL_ClearError();
    auto pic = std::make_shared<DecodedPicture>();
    pic->hasAlpha = true;
    pic->pixels = Raster(w, h, 0);
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    const ContainedResult r = runContained(
        bytes, pic->pixels.row(0), [&](void* shared) { draw(static_cast<uint32_t*>(shared)); }, metafileLimits());
    const std::string cannot = std::string(kMetafile.invalid) + ": it could not be drawn (";
    switch (r.end) {
        case ContainedEnd::Done: return pic;
        case ContainedEnd::Failed: throw std::runtime_error(r.message.empty() ? kMetafile.invalid : r.message);
        case ContainedEnd::TooSlow: throw std::runtime_error(cannot + "it takes too long)");
        case ContainedEnd::OutOfMemory: throw std::runtime_error(cannot + "it needs too much memory)");
        case ContainedEnd::Crashed: break;
    }
    throw std::runtime_error(cannot + "the metafile library failed" + (r.message.empty() ? "" : ": " + r.message) +
                             ")");
}

}  // namespace

void setMetafileLimits(const ContainedLimits& limits) { metafileLimits() = limits; }

bool knownPictureExtension(const std::string& lowerExt) {
    for (const char* e : {"bmp", "ico", "jpg", "jpeg", "wmf", "emf"})
        if (lowerExt == e) return true;
    return false;
}

std::shared_ptr<DecodedPicture> decodePictureData(std::string bytes, const std::string& lowerExt) {
    if (!knownPictureExtension(lowerExt)) throw std::runtime_error("Unknown picture file extension (." + lowerExt + ")");
    if (lowerExt == "wmf") {
        const auto [w, h] = checkWmf(bytes);
        return drawMetafile(
            w, h, [] { withColourValues(""); },
            [&, w = w, h = h](uint32_t* px) {
                drawSvg(wmfToSvg(bytes, w, h), px, w, h);
                colourWmf(bytes, px, w, h);
            });
    }
    if (lowerExt == "emf") {
        const auto [w, h] = checkEmf(bytes);
        // Text needs librsvg; a drawing without any keeps the rasteriser it always had.
        const bool text = hasTextRecord(bytes);
        return drawMetafile(
            w, h,
            [text] {
                emfLibrary();
                if (text) svgTextLibrary();
            },
            [&, w = w, h = h](uint32_t* px) {
                const std::string svg = emfToSvg(bytes, w, h);
                if (svg.find("<text") != std::string::npos)
                    drawSvgWithText(svg, px, w, h);
                else
                    drawSvg(svg, px, w, h);
            });
    }

    // The extension decides the decoder, as it does for the system the stories come from:
    // a JPEG renamed to .bmp is an invalid bitmap, not a photograph. The content checks come
    // first because the decoders assume they are given their own format.
    if (lowerExt == "jpg" || lowerExt == "jpeg") {
        checkJpegHeader(bytes);
        auto pic = std::make_shared<DecodedPicture>();
        pic->pixels = decodeJpeg(bytes);
        return pic;
    }
    bool monochrome = false;
    if (lowerExt == "bmp")
        monochrome = checkBitmapHeader(bytes);
    else
        checkIconHeader(bytes);

    RWPtr rw(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())));
    if (!rw) throw std::runtime_error("Out of memory while reading a picture: " + sdlError());
    SDL_ClearError();
    SurfacePtr surf;
    std::string failure;
    if (lowerExt == "bmp") {
        const ImageLibrary& img = imageLibrary(kBitmap.invalid);
        if (img.isBMP(rw.get())) surf.reset(img.LoadBMP_RW(rw.get()));
        if (!surf) failure = kBitmap.invalid;
    } else {
        const ImageLibrary& img = imageLibrary(kIcon.invalid);
        if (img.isICO(rw.get())) surf.reset(img.LoadICO_RW(rw.get()));
        if (!surf) failure = kIcon.invalid;
    }
    if (!surf) throw std::runtime_error(failure);
    rw.reset();
    const TFormat& format = lowerExt == "bmp" ? kBitmap : kIcon;
    checkSize(format, surf->w, surf->h);

    auto pic = std::make_shared<DecodedPicture>();
    pic->isBitmap = lowerExt == "bmp";
    pic->monochrome = monochrome;
    pic->hasAlpha = lowerExt == "ico";
    if (pic->hasAlpha) {
        pic->pixels = rasterOf(surf.get(), surf->w, surf->h, true, 0xFF000000u);
        takeIconAlpha(bytes, pic->pixels);
        return pic;
    }
    // The file's bytes are done with: gone before the converted copy is made.
    std::string().swap(bytes);
    pic->pixels = rasterOf(surf.get(), surf->w, surf->h, false, 0xFF000000u);
    return pic;
}

bool readPictureFile(const std::string& realPath, std::string& bytes, std::string& why) {
    // Not blocking: a FIFO opened for reading would wait for a writer.
    const int fd = open(realPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        why = std::strerror(EISDIR);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "Not a regular file";
        return false;
    }
    if (st.st_size > kMaxPictureFileBytes) {
        why = std::strerror(EFBIG);
        return false;
    }
    bytes.assign(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (n == 0) break;  // the file was cut short while it was read
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return true;
}

std::shared_ptr<DecodedPicture> decodePicture(const std::string& realPath, const std::string& lowerExt) {
    if (!knownPictureExtension(lowerExt)) throw std::runtime_error("Unknown picture file extension (." + lowerExt + ")");
    std::string bytes, why;
    if (!readPictureFile(realPath, bytes, why)) throw std::runtime_error("Cannot open file \"" + realPath + "\". " + why);
    return decodePictureData(std::move(bytes), lowerExt);
}

bool savePng(const Raster& r, const std::string& path, std::string* why) {
    if (r.width() <= 0 || r.height() <= 0) {
        if (why) *why = "the picture is empty";
        return false;
    }
    // The surface only borrows the raster's pixels for the duration of the write.
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(r.pixels().data()), r.width(),
                                                    r.height(), 32, r.width() * 4, SDL_PIXELFORMAT_ARGB8888));
    if (!s) {
        if (why) *why = sdlError();
        return false;
    }
    const ImageLibrary* img = nullptr;
    try {
        img = &imageLibrary("PNG cannot be written");
    } catch (const std::exception& e) {
        if (why) *why = e.what();
        return false;
    }
    if (img->SavePNG(s.get(), path.c_str()) != 0) {
        if (why) *why = sdlError();
        return false;
    }
    return true;
}

}  // namespace orv
