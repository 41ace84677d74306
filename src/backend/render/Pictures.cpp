// Pictures come from story folders that anyone may have put together, so every decoder
// failure must turn into an exception with a readable message, never a crash. Decoding
// needs no display: only SDL's surface code and SDL_image are used, without SDL_Init.
#include "backend/render/Pictures.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstddef>
#include <cstring>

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

void initImageLibrary() {
    static const bool done = [] {
        // Whatever fails here shows up again, with a reason, when a file is decoded.
        IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG);
        return true;
    }();
    (void)done;
}

std::string sdlError() {
    const char* e = SDL_GetError();
    return e && *e ? e : "unknown error";
}

Raster rasterOf(SDL_Surface* s, bool keepAlpha) {
    SurfacePtr argb(SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0));
    if (!argb) throw std::runtime_error("Out of memory while converting a picture: " + sdlError());
    Raster r(argb->w, argb->h);
    if (SDL_MUSTLOCK(argb.get()) && SDL_LockSurface(argb.get()) != 0)
        throw std::runtime_error("Cannot read picture pixels: " + sdlError());
    const auto* base = static_cast<const uint8_t*>(argb->pixels);
    for (int y = 0; y < argb->h; ++y) {
        uint32_t* out = r.row(y);
        std::memcpy(out, base + static_cast<ptrdiff_t>(y) * argb->pitch, static_cast<size_t>(argb->w) * 4);
        // Bitmaps and photographs are opaque whatever their fourth byte holds (32-bit BMPs
        // often leave it zero).
        if (!keepAlpha)
            for (int x = 0; x < argb->w; ++x) out[x] |= 0xFF000000u;
    }
    if (SDL_MUSTLOCK(argb.get())) SDL_UnlockSurface(argb.get());
    return r;
}

}  // namespace

std::shared_ptr<DecodedPicture> decodePicture(const std::string& realPath, const std::string& lowerExt) {
    enum class Kind { Bitmap, Icon, Jpeg };
    Kind kind;
    if (lowerExt == "bmp")
        kind = Kind::Bitmap;
    else if (lowerExt == "ico")
        kind = Kind::Icon;
    else if (lowerExt == "jpg" || lowerExt == "jpeg")
        kind = Kind::Jpeg;
    else
        throw std::runtime_error("Unknown picture file extension (." + lowerExt + ")");

    initImageLibrary();
    RWPtr rw(SDL_RWFromFile(realPath.c_str(), "rb"));
    if (!rw) throw std::runtime_error("Cannot open file \"" + realPath + "\". " + sdlError());

    // The extension decides the decoder, as it does for the system the stories come from:
    // a JPEG renamed to .bmp is an invalid bitmap, not a photograph. The content checks come
    // first because SDL_image's loaders assume they are given their own format.
    SDL_ClearError();
    SurfacePtr surf;
    std::string failure;
    switch (kind) {
        case Kind::Bitmap:
            if (IMG_isBMP(rw.get())) surf.reset(IMG_LoadBMP_RW(rw.get()));
            if (!surf) failure = "Bitmap image is not valid";
            break;
        case Kind::Icon:
            if (IMG_isICO(rw.get())) surf.reset(IMG_LoadICO_RW(rw.get()));
            if (!surf) failure = "Icon image is not valid";
            break;
        case Kind::Jpeg:
            if (!IMG_isJPG(rw.get())) {
                failure = "JPEG error: not a JPEG file";
            } else {
                surf.reset(IMG_LoadJPG_RW(rw.get()));
                if (!surf) failure = "JPEG error: " + sdlError();
            }
            break;
    }
    if (!surf) throw std::runtime_error(failure);
    if (surf->w <= 0 || surf->h <= 0) throw std::runtime_error(failure.empty() ? "Picture is empty" : failure);

    auto pic = std::make_shared<DecodedPicture>();
    pic->isBitmap = kind == Kind::Bitmap;
    pic->hasAlpha = kind == Kind::Icon;
    pic->pixels = rasterOf(surf.get(), pic->hasAlpha);
    return pic;
}

bool savePng(const Raster& r, const std::string& path, std::string* why) {
    if (r.width() <= 0 || r.height() <= 0) {
        if (why) *why = "the picture is empty";
        return false;
    }
    initImageLibrary();
    // The surface only borrows the raster's pixels for the duration of the write.
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(r.pixels().data()), r.width(),
                                                    r.height(), 32, r.width() * 4, SDL_PIXELFORMAT_ARGB8888));
    if (!s) {
        if (why) *why = sdlError();
        return false;
    }
    if (IMG_SavePNG(s.get(), path.c_str()) != 0) {
        if (why) *why = sdlError();
        return false;
    }
    return true;
}

}  // namespace orv
