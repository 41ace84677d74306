// The SDL back end. The composed screen is a fixed 1024x768 picture; the window may be any
// size. The picture is scaled by our own code straight into the window's surface, and only
// the window pixels that show the changed part of a frame are computed and sent to the
// display: typing a character touches a few hundred of them, where scaling and presenting
// the whole window took more time than the rest of the program together (no GPU does it
// for us under a bare X server). The same layout brings mouse positions back into screen
// coordinates.
//
// Waiting is always done inside SDL_WaitEventTimeout: between a typewriter tick and the
// next the program sleeps in the kernel instead of spinning.
#include "backend/sdl/SdlBackend.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "backend/render/Cp1251.h"

namespace orv {

namespace {

constexpr const char* kWindowTitle = "Orvane - v.0.3";
// The longest single wait; a far deadline is reached by waiting again.
constexpr int64_t kLongestWaitMs = 60 * 60 * 1000;

struct WindowDestroyer {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct SurfaceFreer {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
struct ChunkFreer {
    void operator()(Mix_Chunk* c) const {
        // A chunk must not be freed while a channel still reads it.
        Mix_HaltChannel(0);
        Mix_FreeChunk(c);
    }
};
struct RWCloser {
    void operator()(SDL_RWops* rw) const { SDL_RWclose(rw); }
};
using WindowPtr = std::unique_ptr<SDL_Window, WindowDestroyer>;
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFreer>;
using ChunkPtr = std::unique_ptr<Mix_Chunk, ChunkFreer>;

// An SDL subsystem held for as long as the object lives.
class Subsystem {
public:
    Subsystem() = default;
    explicit Subsystem(Uint32 flags) : flags_(SDL_InitSubSystem(flags) == 0 ? flags : 0) {}
    Subsystem(Subsystem&& o) noexcept : flags_(o.flags_) { o.flags_ = 0; }
    Subsystem& operator=(Subsystem&& o) noexcept {
        std::swap(flags_, o.flags_);
        return *this;
    }
    Subsystem(const Subsystem&) = delete;
    Subsystem& operator=(const Subsystem&) = delete;
    ~Subsystem() {
        if (flags_) SDL_QuitSubSystem(flags_);
    }
    bool ok() const { return flags_ != 0; }

private:
    Uint32 flags_ = 0;
};

// The mixer's device, closed when the object goes.
class MixerDevice {
public:
    MixerDevice() = default;
    MixerDevice(const MixerDevice&) = delete;
    MixerDevice& operator=(const MixerDevice&) = delete;
    ~MixerDevice() {
        if (open_) Mix_CloseAudio();
    }
    bool open() {
        open_ = Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) == 0;
        return open_;
    }

private:
    bool open_ = false;
};

// Holds a surface locked for direct access to its pixels, where the surface needs that.
class SurfaceLock {
public:
    explicit SurfaceLock(SDL_Surface* s) : s_(SDL_MUSTLOCK(s) ? s : nullptr), ok_(!s_ || SDL_LockSurface(s_) == 0) {}
    SurfaceLock(const SurfaceLock&) = delete;
    SurfaceLock& operator=(const SurfaceLock&) = delete;
    ~SurfaceLock() {
        if (s_ && ok_) SDL_UnlockSurface(s_);
    }
    bool ok() const { return ok_; }

private:
    SDL_Surface* s_;
    bool ok_;
};

bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || (len == 2 && b < 0xC2) || i + len > s.size()) return false;
        for (int k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Message text should arrive as UTF-8; story text handed over unconverted is Windows-1251
// and is converted here rather than shown as garbage (or refused by the dialog).
std::string displayable(const std::string& s) { return validUtf8(s) ? s : utf8Of1251(s); }

Key keyOf(SDL_Keycode sym) {
    switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_RETURN2:
            return Key::Enter;
        case SDLK_SPACE:
            return Key::Space;
        case SDLK_ESCAPE:
            return Key::Escape;
        case SDLK_F11:
            return Key::F11;
        case SDLK_BACKSPACE:
            return Key::Backspace;
        case SDLK_TAB:
            return Key::Tab;
        default:
            break;
    }
    if ((sym >= SDLK_a && sym <= SDLK_z) || (sym >= SDLK_0 && sym <= SDLK_9)) return Key::Char;
    return Key::Other;
}

// The character a key stands for when it has no text of its own (SDL sends no text input
// for these), as the system the stories were written for reports them.
char controlCharOf(Key k) {
    switch (k) {
        case Key::Enter:
            return 13;
        case Key::Space:
            return 32;
        case Key::Escape:
            return 27;
        case Key::Backspace:
            return 8;
        case Key::Tab:
            return 9;
        default:
            return 0;
    }
}

// The scaler's fixed-point weights: the taps of one destination pixel add up to this.
constexpr int kWeightBits = 12;
constexpr int kOne = 1 << kWeightBits;
// Filtering across keeps 16-bit channels (8 bits of fraction) for the pass down, so the
// two passes round only once each.
constexpr int kAcrossShift = kWeightBits - 8;
constexpr uint32_t kOpaque = 0xFF000000u;

void fillBlack(uint32_t* row, int n) { std::fill(row, row + n, kOpaque); }

}  // namespace

ScreenFit fitScreen(int screenW, int screenH, int areaW, int areaH) {
    ScreenFit f;
    if (screenW <= 0 || screenH <= 0 || areaW <= 0 || areaH <= 0) return f;
    // scale = min(areaW / screenW, areaH / screenH), compared and applied in integers so that
    // no rounding can make the picture a pixel larger than the area.
    if (static_cast<int64_t>(areaW) * screenH <= static_cast<int64_t>(areaH) * screenW) {
        f.picW = areaW;
        f.picH = static_cast<int>(static_cast<int64_t>(screenH) * areaW / screenW);
    } else {
        f.picH = areaH;
        f.picW = static_cast<int>(static_cast<int64_t>(screenW) * areaH / screenH);
    }
    f.offX = (areaW - f.picW) / 2;
    f.offY = (areaH - f.picH) / 2;
    return f;
}

void screenPointOf(int screenW, int screenH, int winW, int winH, int pixW, int pixH, int x, int y, int& sx,
                   int& sy) {
    const ScreenFit f = fitScreen(screenW, screenH, pixW, pixH);
    if (winW <= 0 || winH <= 0 || f.picW <= 0 || f.picH <= 0) {
        sx = std::clamp(x, 0, std::max(screenW - 1, 0));
        sy = std::clamp(y, 0, std::max(screenH - 1, 0));
        return;
    }
    // In pixels the point lies at x * pixW / winW; kept as a fraction over winW so that a
    // high-density window loses nothing to rounding before the picture's own scale applies.
    const int64_t px = static_cast<int64_t>(x) * pixW - static_cast<int64_t>(f.offX) * winW;
    const int64_t py = static_cast<int64_t>(y) * pixH - static_cast<int64_t>(f.offY) * winH;
    // Points left of or above the picture come out negative and are clamped to its edge.
    const int64_t lx = px < 0 ? -1 : px * screenW / (static_cast<int64_t>(f.picW) * winW);
    const int64_t ly = py < 0 ? -1 : py * screenH / (static_cast<int64_t>(f.picH) * winH);
    sx = static_cast<int>(std::clamp<int64_t>(lx, 0, screenW - 1));
    sy = static_cast<int>(std::clamp<int64_t>(ly, 0, screenH - 1));
}

void ScreenScaler::Axis::build(int src, int dst, bool nearest) {
    first.assign(static_cast<size_t>(std::max(dst, 0)), 0);
    tapStart.assign(static_cast<size_t>(std::max(dst, 0)) + 1, 0);
    weights.clear();
    maxTaps = 0;
    readFirst.assign(static_cast<size_t>(std::max(src, 0)), INT_MAX);
    readLast.assign(static_cast<size_t>(std::max(src, 0)), -1);
    if (src <= 0 || dst <= 0) return;

    std::vector<std::pair<int, double>> taps, merged;
    std::vector<int> fixed;
    for (int d = 0; d < dst; ++d) {
        taps.clear();
        if (nearest) {
            taps.emplace_back(static_cast<int>(static_cast<int64_t>(d) * src / dst), 1.0);
        } else if (dst >= src) {
            // Enlarging: the two source pixels whose centres surround this pixel's centre.
            const double c = (d + 0.5) * src / dst - 0.5;
            const double base = std::floor(c);
            taps.emplace_back(static_cast<int>(base), 1.0 - (c - base));
            taps.emplace_back(static_cast<int>(base) + 1, c - base);
        } else {
            // Shrinking: the average of the source pixels this pixel covers, partly covered
            // ones in proportion, so that no row or column of the screen is lost.
            const double lo = static_cast<double>(d) * src / dst, hi = static_cast<double>(d + 1) * src / dst;
            for (int i = static_cast<int>(std::floor(lo)); i < hi; ++i)
                taps.emplace_back(i, (std::min(hi, i + 1.0) - std::max(lo, static_cast<double>(i))) / (hi - lo));
        }
        // At the screen's edges the taps beyond it fall onto the edge pixel.
        merged.clear();
        for (auto [i, w] : taps) {
            i = std::clamp(i, 0, src - 1);
            if (!merged.empty() && merged.back().first == i)
                merged.back().second += w;
            else
                merged.emplace_back(i, w);
        }
        fixed.assign(merged.size(), 0);
        int sum = 0;
        size_t largest = 0;
        for (size_t k = 0; k < merged.size(); ++k) {
            fixed[k] = static_cast<int>(std::lround(merged[k].second * kOne));
            sum += fixed[k];
            if (fixed[k] > fixed[largest]) largest = k;
        }
        // Whatever rounding left over goes to the heaviest tap: a plain colour stays exactly itself.
        fixed[largest] += kOne - sum;
        size_t b = 0, e = fixed.size();
        while (b < e && fixed[b] == 0) ++b;
        while (e > b && fixed[e - 1] == 0) --e;
        first[d] = merged[b].first;
        for (size_t k = b; k < e; ++k) {
            weights.push_back(static_cast<uint16_t>(fixed[k]));
            const int s = merged[k].first;
            readFirst[s] = std::min(readFirst[s], d);
            readLast[s] = std::max(readLast[s], d);
        }
        tapStart[d + 1] = static_cast<int>(weights.size());
        maxTaps = std::max(maxTaps, static_cast<int>(e - b));
    }
}

bool ScreenScaler::Axis::readers(int from, int to, int& d0, int& d1) const {
    d0 = INT_MAX;
    d1 = -1;
    for (int s = std::max(from, 0); s < std::min<int>(to, static_cast<int>(readFirst.size())); ++s) {
        d0 = std::min(d0, readFirst[s]);
        d1 = std::max(d1, readLast[s]);
    }
    return d1 >= d0;
}

void ScreenScaler::setLayout(int screenW, int screenH, int areaW, int areaH) {
    if (screenW == screenW_ && screenH == screenH_ && areaW == areaW_ && areaH == areaH_) return;
    screenW_ = std::max(screenW, 0);
    screenH_ = std::max(screenH, 0);
    areaW_ = std::max(areaW, 0);
    areaH_ = std::max(areaH, 0);
    fit_ = fitScreen(screenW_, screenH_, areaW_, areaH_);
    exact_ = fit_.picW > 0 && fit_.picH > 0 && fit_.picW % screenW_ == 0 && fit_.picH % screenH_ == 0 &&
             fit_.picW / screenW_ == fit_.picH / screenH_;
    xs_.build(screenW_, fit_.picW, exact_);
    ys_.build(screenH_, fit_.picH, exact_);
    rowTags_.assign(static_cast<size_t>(ys_.maxTaps), -1);
}

Rect ScreenScaler::affected(const Rect& changed) const {
    const Rect c = changed.intersection(Rect{0, 0, screenW_, screenH_});
    if (c.empty()) return Rect{};
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (!xs_.readers(c.x, c.x + c.w, x0, x1) || !ys_.readers(c.y, c.y + c.h, y0, y1)) return Rect{};
    return Rect{fit_.offX + x0, fit_.offY + y0, x1 - x0 + 1, y1 - y0 + 1};
}

void ScreenScaler::draw(const uint32_t* screen, int screenPitch, const Rect& part, uint32_t* out, int outPitch) {
    const Rect p = part.intersection(Rect{0, 0, areaW_, areaH_});
    if (p.empty()) return;
    out += static_cast<ptrdiff_t>(p.y - part.y) * outPitch + (p.x - part.x);
    const Rect inner = p.intersection(Rect{fit_.offX, fit_.offY, fit_.picW, fit_.picH});
    // The bars: whole rows above and below the picture, and either side of it.
    for (int y = p.y; y < p.y + p.h; ++y) {
        uint32_t* row = out + static_cast<ptrdiff_t>(y - p.y) * outPitch;
        if (inner.empty() || y < inner.y || y >= inner.y + inner.h) {
            fillBlack(row, p.w);
        } else {
            fillBlack(row, inner.x - p.x);
            fillBlack(row + (inner.x + inner.w - p.x), p.x + p.w - (inner.x + inner.w));
        }
    }
    if (inner.empty()) return;
    uint32_t* at = out + static_cast<ptrdiff_t>(inner.y - p.y) * outPitch + (inner.x - p.x);
    const int x0 = inner.x - fit_.offX, y0 = inner.y - fit_.offY;
    if (exact_)
        drawNearest(screen, screenPitch, x0, x0 + inner.w, y0, y0 + inner.h, at, outPitch);
    else
        drawFiltered(screen, screenPitch, x0, x0 + inner.w, y0, y0 + inner.h, at, outPitch);
}

void ScreenScaler::drawNearest(const uint32_t* screen, int screenPitch, int x0, int x1, int y0, int y1,
                               uint32_t* out, int outPitch) {
    const int* fx = xs_.first.data() + x0;
    const int w = x1 - x0;
    int lastRow = -1;
    for (int y = y0; y < y1; ++y, out += outPitch) {
        const int sy = ys_.first[static_cast<size_t>(y)];
        // The rows a screen row is repeated on are copies of the first of them.
        if (sy == lastRow) {
            std::memcpy(out, out - outPitch, static_cast<size_t>(w) * 4);
            continue;
        }
        lastRow = sy;
        const uint32_t* src = screen + static_cast<ptrdiff_t>(sy) * screenPitch;
        for (int i = 0; i < w; ++i) out[i] = src[fx[i]] | kOpaque;
    }
}

void ScreenScaler::drawFiltered(const uint32_t* screen, int screenPitch, int x0, int x1, int y0, int y1,
                                uint32_t* out, int outPitch) {
    const int w = x1 - x0;
    const int slots = ys_.maxTaps;
    // Each cached row holds its three channels one after the other, so that the pass down
    // runs along plain arrays the compiler can do several pixels at a time of.
    const size_t rowSize = static_cast<size_t>(w) * 3;
    rowCache_.resize(static_cast<size_t>(slots) * rowSize);
    // The cached rows were filtered for another span of columns.
    std::fill(rowTags_.begin(), rowTags_.end(), -1);
    const int* fx = xs_.first.data() + x0;
    const int* tx = xs_.tapStart.data() + x0;
    const uint16_t* wxs = xs_.weights.data();

    // A screen row filtered across, for the columns drawn; each row is filtered once however
    // many window rows it contributes to.
    auto across = [&](int sy) -> const uint16_t* {
        const int slot = sy % slots;
        uint16_t* dst = rowCache_.data() + static_cast<size_t>(slot) * rowSize;
        if (rowTags_[static_cast<size_t>(slot)] == sy) return dst;
        rowTags_[static_cast<size_t>(slot)] = sy;
        const uint32_t* src = screen + static_cast<ptrdiff_t>(sy) * screenPitch;
        uint16_t *dr = dst, *dg = dst + w, *db = dst + 2 * w;
        for (int i = 0; i < w; ++i) {
            const uint32_t* s = src + fx[i];
            const uint16_t* wx = wxs + tx[i];
            const int n = tx[i + 1] - tx[i];
            uint32_t r = 1u << (kAcrossShift - 1), g = r, b = r;
            for (int k = 0; k < n; ++k) {
                const uint32_t p = s[k], wk = wx[k];
                r += ((p >> 16) & 0xFFu) * wk;
                g += ((p >> 8) & 0xFFu) * wk;
                b += (p & 0xFFu) * wk;
            }
            dr[i] = static_cast<uint16_t>(r >> kAcrossShift);
            dg[i] = static_cast<uint16_t>(g >> kAcrossShift);
            db[i] = static_cast<uint16_t>(b >> kAcrossShift);
        }
        return dst;
    };

    constexpr int kDownShift = kWeightBits + 8;
    constexpr uint32_t kHalf = 1u << (kDownShift - 1);
    std::vector<const uint16_t*>& rows = rowPtrs_;
    for (int y = y0; y < y1; ++y, out += outPitch) {
        const int fy = ys_.first[static_cast<size_t>(y)];
        const int t = ys_.tapStart[static_cast<size_t>(y)];
        const int n = ys_.tapStart[static_cast<size_t>(y) + 1] - t;
        const uint16_t* wy = ys_.weights.data() + t;
        rows.resize(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) rows[static_cast<size_t>(k)] = across(fy + k);
        if (n <= 2) {
            // Enlarging needs two rows at most: the common case, kept free of the tap loop.
            const uint16_t* a = rows[0];
            const uint16_t* b = n == 2 ? rows[1] : rows[0];
            const uint32_t wa = wy[0], wb = n == 2 ? wy[1] : 0;
            const uint16_t *ar = a, *ag = a + w, *ab = a + 2 * w, *br = b, *bg = b + w, *bb = b + 2 * w;
            for (int i = 0; i < w; ++i) {
                const uint32_t r = (ar[i] * wa + br[i] * wb + kHalf) >> kDownShift;
                const uint32_t g = (ag[i] * wa + bg[i] * wb + kHalf) >> kDownShift;
                const uint32_t bl = (ab[i] * wa + bb[i] * wb + kHalf) >> kDownShift;
                out[i] = kOpaque | r << 16 | g << 8 | bl;
            }
            continue;
        }
        for (int i = 0; i < w; ++i) {
            uint32_t r = kHalf, g = r, b = r;
            for (int k = 0; k < n; ++k) {
                const uint16_t* p = rows[static_cast<size_t>(k)] + i;
                const uint32_t wk = wy[k];
                r += p[0] * wk;
                g += p[w] * wk;
                b += p[2 * w] * wk;
            }
            out[i] = kOpaque | (r >> kDownShift) << 16 | (g >> kDownShift) << 8 | (b >> kDownShift);
        }
    }
}

struct SdlBackend::Impl {
    explicit Impl(bool windowedMode) : windowed(windowedMode), start(std::chrono::steady_clock::now()) {}

    ~Impl() {
        // Sound first (its chunk needs the open device), then the window (its surface goes
        // with it), then the subsystems.
        chunk.reset();
        mixer.reset();
        surface = nullptr;
        window.reset();
    }

    bool windowed;
    std::chrono::steady_clock::time_point start;
    int w = 0, h = 0;

    Subsystem video;
    WindowPtr window;
    // The window's surface belongs to the window; SDL makes a new one when the size changes.
    // What it was last time tells whether the one we get now is new, and so blank.
    SDL_Surface* surface = nullptr;
    void* surfacePixels = nullptr;
    int surfaceW = 0, surfaceH = 0;
    Uint32 surfaceFormat = SDL_PIXELFORMAT_UNKNOWN;
    ScreenScaler scaler;
    // The screen as last presented, for drawing the window again without the toolkit.
    std::vector<uint32_t> lastFrame;
    bool haveFrame = false;
    // Other pixel formats than ours are drawn here first and converted.
    std::vector<uint32_t> scratch;
    // Window events ask for the window to be drawn anew: repaint (computed again, the size
    // changed) or push (the surface still holds the picture; the display lost it).
    bool repaintWanted = false;
    bool pushWanted = false;

    Subsystem audio;
    std::unique_ptr<MixerDevice> mixer;
    bool audioTried = false;
    ChunkPtr chunk;

    std::deque<InputEvent> pending;

    int64_t now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    }

    // The window's surface now, with the scaler laid out for it; `fresh` when it is not the
    // one drawn last time.
    SDL_Surface* currentSurface(bool& fresh) {
        fresh = false;
        if (!window) return nullptr;
        SDL_Surface* s = SDL_GetWindowSurface(window.get());
        if (!s || !s->pixels || s->w <= 0 || s->h <= 0) return nullptr;
        fresh = s != surface || s->pixels != surfacePixels || s->w != surfaceW || s->h != surfaceH ||
                s->format->format != surfaceFormat;
        surface = s;
        surfacePixels = s->pixels;
        surfaceW = s->w;
        surfaceH = s->h;
        surfaceFormat = s->format->format;
        scaler.setLayout(w, h, s->w, s->h);
        return s;
    }

    // Scales the kept frame into the surface's rectangle r (not yet shown).
    bool drawPart(SDL_Surface* s, const Rect& r) {
        const Uint32 format = s->format->format;
        if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
            // Our own pixel layout (the usual one of a 24- or 32-bit display): drawn in place.
            SurfaceLock lock(s);
            if (!lock.ok()) return false;
            auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) +
                                                    static_cast<ptrdiff_t>(r.y) * s->pitch) + r.x;
            scaler.draw(lastFrame.data(), w, r, out, s->pitch / 4);
            return true;
        }
        scratch.resize(static_cast<size_t>(r.w) * r.h);
        scaler.draw(lastFrame.data(), w, r, scratch.data(), r.w);
        if (!SDL_ISPIXELFORMAT_INDEXED(format)) {
            SurfaceLock lock(s);
            if (!lock.ok()) return false;
            auto* at = static_cast<uint8_t*>(s->pixels) + static_cast<ptrdiff_t>(r.y) * s->pitch +
                       static_cast<ptrdiff_t>(r.x) * s->format->BytesPerPixel;
            if (SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_ARGB8888, scratch.data(), r.w * 4, format, at,
                                  s->pitch) == 0)
                return true;
        }
        // What SDL cannot convert directly (a palette) it can still blit, mapping each colour.
        SurfacePtr from(SDL_CreateRGBSurfaceWithFormatFrom(scratch.data(), r.w, r.h, 32, r.w * 4,
                                                           SDL_PIXELFORMAT_ARGB8888));
        if (!from) return false;
        SDL_SetSurfaceBlendMode(from.get(), SDL_BLENDMODE_NONE);
        SDL_Rect to{r.x, r.y, r.w, r.h};
        return SDL_BlitSurface(from.get(), nullptr, s, &to) == 0;
    }

    // The whole window, bars included.
    void repaintAll(SDL_Surface* s) {
        repaintWanted = pushWanted = false;
        if (haveFrame)
            drawPart(s, Rect{0, 0, s->w, s->h});
        else
            SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));  // nothing composed yet
        SDL_UpdateWindowSurface(window.get());
    }

    // Shows a frame whose pixels differ from the last one only inside `changed`.
    void show(const Rect& changed) {
        bool fresh = false;
        SDL_Surface* s = currentSurface(fresh);
        if (!s) return;
        if (fresh || repaintWanted) {
            repaintAll(s);
            return;
        }
        const Rect r = scaler.affected(changed);
        if (r.empty() || !drawPart(s, r)) return;
        const SDL_Rect u{r.x, r.y, r.w, r.h};
        SDL_UpdateWindowSurfaceRects(window.get(), &u, 1);
    }

    void refreshWindow() {
        bool fresh = false;
        SDL_Surface* s = currentSurface(fresh);
        if (!s) {
            repaintWanted = pushWanted = false;
            return;
        }
        if (fresh || repaintWanted) {
            repaintAll(s);
        } else if (pushWanted) {
            pushWanted = false;
            SDL_UpdateWindowSurface(window.get());
        }
    }

    bool isFullScreen() const {
        return window && (SDL_GetWindowFlags(window.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    }

    void mouse(InputEvent::Type type, int x, int y) {
        InputEvent ev;
        ev.type = type;
        // Mouse positions come in window coordinates, which on a high-density display are
        // fewer than the surface's pixels the layout is made in.
        int winW = 0, winH = 0;
        if (window) SDL_GetWindowSize(window.get(), &winW, &winH);
        int pixW = winW, pixH = winH;
#if SDL_VERSION_ATLEAST(2, 26, 0)
        if (window) SDL_GetWindowSizeInPixels(window.get(), &pixW, &pixH);
#endif
        screenPointOf(w, h, winW, winH, pixW, pixH, x, y, ev.x, ev.y);
        pending.push_back(ev);
    }

    void key(InputEvent::Type type, Key k, char ch) {
        InputEvent ev;
        ev.type = type;
        ev.key = k;
        ev.ch = ch;
        pending.push_back(ev);
    }

    // Turns one SDL event into what the toolkit understands (possibly nothing).
    void translate(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT: {
                InputEvent ev;
                ev.type = InputEvent::Type::Quit;
                pending.push_back(ev);
                break;
            }
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_RESTORED:
                        pushWanted = true;
                        break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESIZED:
                        repaintWanted = true;
                        break;
                    default:
                        break;
                }
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                // Only seen where SDL keeps the window's surface in a texture of its own.
                repaintWanted = true;
                break;
            case SDL_MOUSEMOTION:
                mouse(InputEvent::Type::MouseMove, e.motion.x, e.motion.y);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT)
                    mouse(e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Type::MouseDown : InputEvent::Type::MouseUp,
                          e.button.x, e.button.y);
                break;
            case SDL_KEYDOWN: {
                const Key k = keyOf(e.key.keysym.sym);
                if (k == Key::F11) {
                    // F11 belongs to the player alone; held down it does not flicker the window.
                    if (!e.key.repeat) {
                        InputEvent ev;
                        ev.type = InputEvent::Type::ToggleFullScreen;
                        pending.push_back(ev);
                    }
                    break;
                }
                // Letters and digits carry their upper-case key code, as key-down codes do
                // where the stories come from.
                char code = 0;
                if (k == Key::Char) {
                    const SDL_Keycode s = e.key.keysym.sym;
                    code = static_cast<char>(s >= SDLK_a && s <= SDLK_z ? 'A' + (s - SDLK_a) : s);
                }
                key(InputEvent::Type::KeyDown, k, code);
                // Auto-repeat repeats the character too, as held keys do.
                if (const char c = controlCharOf(k)) key(InputEvent::Type::KeyPress, k, c);
                break;
            }
            case SDL_KEYUP: {
                const Key k = keyOf(e.key.keysym.sym);
                if (k == Key::F11) break;
                char code = 0;
                if (k == Key::Char) {
                    const SDL_Keycode s = e.key.keysym.sym;
                    code = static_cast<char>(s >= SDLK_a && s <= SDLK_z ? 'A' + (s - SDLK_a) : s);
                }
                key(InputEvent::Type::KeyUp, k, code);
                break;
            }
            case SDL_TEXTINPUT:
                textInput(e.text.text);
                break;
            default:
                break;
        }
    }

    // Typed characters, respecting layout and shift. They reach the toolkit in Windows-1251,
    // so a Russian layout types Russian letters; characters without a byte are dropped.
    // Space arrives with its key-down above and is skipped here.
    void textInput(const char* utf8) {
        const std::string text(utf8);
        size_t i = 0;
        while (i < text.size()) {
            size_t len = 1;
            while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
            const std::string one = text.substr(i, len);
            i += len;
            const std::string b = cp1251OfUtf8(one);
            if (b.size() != 1 || (b == "?" && one != "?")) continue;
            const auto c = static_cast<unsigned char>(b[0]);
            if (c < 0x20 || c == ' ' || c == 0x7F) continue;
            key(InputEvent::Type::KeyPress, Key::Char, static_cast<char>(c));
        }
    }

    void ensureAudio() {
        if (audioTried) return;
        audioTried = true;
        audio = Subsystem(SDL_INIT_AUDIO);
        if (!audio.ok()) return;
        auto device = std::make_unique<MixerDevice>();
        if (device->open()) mixer = std::move(device);
    }
};

SdlBackend::SdlBackend(bool windowed) : impl_(std::make_unique<Impl>(windowed)) {}

SdlBackend::~SdlBackend() = default;

int64_t SdlBackend::now() { return impl_->now(); }

bool SdlBackend::openScreen(int w, int h) {
    Impl& m = *impl_;
    if (m.window) return true;
    if (w <= 0 || h <= 0) return false;
    m.w = w;
    m.h = h;

    SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "0");
    // Switching to another program must not minimise a full-screen story.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The click that activates the window is also a click on the story, as on the system
    // the stories come from.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    m.video = Subsystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER);
    if (!m.video.ok()) {
        std::fprintf(stderr, "orvane: no display: %s\n", SDL_GetError());
        return false;
    }
    // With no display SDL quietly falls back to drawing into memory; a player nobody can
    // see is no screen at all, unless that driver was asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) &&
        !(wanted && !SDL_strcasecmp(wanted, driver))) {
        std::fprintf(stderr, "orvane: no display to show the story on\n");
        m.video = Subsystem();
        return false;
    }
    // Where the system draws a window's surface itself, SDL would otherwise move it into a
    // texture and present the whole window for every update, however small; without a GPU
    // that costs more than all the rest. (Set as a default: the environment still decides.)
    if (driver && (!std::strcmp(driver, "x11") || !std::strcmp(driver, "offscreen") ||
                   !std::strcmp(driver, "dummy")))
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    // Full screen uses the desktop's own mode: the display is never switched, only covered.
    // The window starts out on the display's whole area, so that even without a window
    // manager to honour the full-screen request it covers the display.
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_Rect place{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h};
    if (m.windowed) {
        flags |= SDL_WINDOW_RESIZABLE;
    } else {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
        SDL_Rect display;
        if (SDL_GetDisplayBounds(0, &display) == 0 && display.w > 0 && display.h > 0) place = display;
    }
    m.window.reset(SDL_CreateWindow(kWindowTitle, place.x, place.y, place.w, place.h, flags));
    if (!m.window) {
        std::fprintf(stderr, "orvane: cannot create a window: %s\n", SDL_GetError());
        m.video = Subsystem();
        return false;
    }
    m.lastFrame.assign(static_cast<size_t>(w) * h, 0xFF000000u);
    bool fresh = false;
    SDL_Surface* s = m.currentSurface(fresh);
    if (!s) {
        std::fprintf(stderr, "orvane: cannot draw in the window: %s\n", SDL_GetError());
        m.surface = nullptr;
        m.window.reset();
        m.video = Subsystem();
        return false;
    }
    SDL_StartTextInput();
    m.repaintAll(s);
    return true;
}

void SdlBackend::present(const Raster& screen, const Rect& changed) {
    Impl& m = *impl_;
    if (!m.window) return;
    // A screen of another size than ours shows as much of it as fits.
    const Rect fits{0, 0, std::min(screen.width(), m.w), std::min(screen.height(), m.h)};
    // The first frame is taken whole: there is no earlier one for it to differ from.
    const Rect c = m.haveFrame ? changed.intersection(fits) : fits;
    for (int y = c.y; y < c.y + c.h; ++y)
        std::memcpy(m.lastFrame.data() + static_cast<size_t>(y) * m.w + c.x, screen.row(y) + c.x,
                    static_cast<size_t>(c.w) * 4);
    if (!m.haveFrame) {
        m.haveFrame = true;
        m.repaintWanted = true;
    }
    m.show(c);
}

bool SdlBackend::waitEvent(int64_t deadline, InputEvent& ev) {
    Impl& m = *impl_;
    for (;;) {
        if (m.repaintWanted || m.pushWanted) {
            // Whatever else is queued is taken in first, so that a burst of resizes and
            // exposes costs one drawing of the window.
            SDL_Event e;
            while (SDL_PollEvent(&e)) m.translate(e);
            m.refreshWindow();
        }
        if (!m.pending.empty()) {
            ev = std::move(m.pending.front());
            m.pending.pop_front();
            return true;
        }
        const int64_t left = deadline < 0 ? kLongestWaitMs : deadline - m.now();
        if (deadline >= 0 && left <= 0) return false;
        const int timeout = static_cast<int>(std::min(left, kLongestWaitMs));
        if (!m.video.ok()) {
            // No screen, so no input can come: only the time can pass.
            if (deadline < 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
            continue;
        }
        SDL_Event e;
        // Millisecond granularity may wake us a little early; the loop then waits the rest.
        if (SDL_WaitEventTimeout(&e, timeout)) m.translate(e);
    }
}

void SdlBackend::messageBox(const std::string& title, const std::string& utf8Text, bool error) {
    Impl& m = *impl_;
    const std::string t = displayable(title), text = displayable(utf8Text);
    const Uint32 flags = error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    if (SDL_ShowSimpleMessageBox(flags, t.c_str(), text.c_str(), m.window.get()) != 0) {
        // No way to show it (no display at all): at least leave it where someone can read it.
        std::fprintf(stderr, "%s: %s\n", t.c_str(), text.c_str());
    }
    // The box may have covered the window; it is drawn again when the expose arrives.
}

void SdlBackend::playSound(const std::string& realPath, bool loop) {
    Impl& m = *impl_;
    m.ensureAudio();
    if (!m.mixer) return;
    m.chunk.reset();
    if (realPath.empty()) return;
    // The file is opened and closed here: SDL_mixer does not always close a stream it was
    // asked to close when the data turns out not to be a sound.
    std::unique_ptr<SDL_RWops, RWCloser> file(SDL_RWFromFile(realPath.c_str(), "rb"));
    if (!file) return;
    m.chunk.reset(Mix_LoadWAV_RW(file.get(), 0));
    if (!m.chunk) return;
    if (Mix_PlayChannel(0, m.chunk.get(), loop ? -1 : 0) < 0) m.chunk.reset();
}

void SdlBackend::toggleFullScreen() {
    Impl& m = *impl_;
    if (!m.window) return;
    SDL_Window* win = m.window.get();
    if (m.isFullScreen()) {
        SDL_SetWindowFullscreen(win, 0);
        SDL_SetWindowBordered(win, SDL_TRUE);
        SDL_SetWindowResizable(win, SDL_TRUE);
        SDL_SetWindowSize(win, m.w, m.h);
        SDL_SetWindowPosition(win, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    } else {
        // Onto the display's area first, for the same reason as when the window is made.
        SDL_Rect display;
        const int index = SDL_GetWindowDisplayIndex(win);
        if (index >= 0 && SDL_GetDisplayBounds(index, &display) == 0) {
            SDL_SetWindowPosition(win, display.x, display.y);
            SDL_SetWindowSize(win, display.w, display.h);
        }
        SDL_SetWindowFullscreen(win, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    // Drawn whole before the next wait, at whatever size the window has by then.
    m.repaintWanted = true;
}

}  // namespace orv
