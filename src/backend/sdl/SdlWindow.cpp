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
//
// The back end is spread over three files: this one (the window, frames, waiting and message
// boxes), SdlInput.cpp (SDL's events to the toolkit's) and SdlSound.cpp (the looping sound).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "backend/render/Cp1251.h"
#include "backend/sdl/SdlImpl.h"
#include "backend/sdl/SdlX11.h"

namespace orv {

namespace {


constexpr const char* kWindowTitle = "Orvane - v.0.3";
// The longest single wait; a far deadline is reached by waiting again.
constexpr int64_t kLongestWaitMs = 60 * 60 * 1000;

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

}  // namespace

SdlBackend::Impl::~Impl() {
    // Sound first (its chunk needs the open device), then the window (its surface goes with
    // it), then the subsystems.
    chunk.reset();
    mixer.reset();
    surface = nullptr;
    if (windowLost || x11WindowGone()) {
        // Shutting the video down would talk to the server about the vanished window once
        // more, after SDL has put Xlib's fatal error handler back; the process ends anyway.
        (void)window.release();
        video.abandon();
        return;
    }
    window.reset();
}

SDL_Surface* SdlBackend::Impl::currentSurface(bool& fresh) {
    fresh = false;
    if (!window || windowLost || x11WindowGone()) return nullptr;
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

bool SdlBackend::Impl::drawPart(SDL_Surface* s, const Rect& r) {
    const Uint32 format = s->format->format;
    if (format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888) {
        // Our own pixel layout (the usual one of a 24- or 32-bit display): drawn in place.
        SurfaceLock lock(s);
        if (!lock.ok()) return false;
        auto* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) +
                                                static_cast<ptrdiff_t>(r.y) * s->pitch) + r.x;
        scaler.draw(frame(), w, r, out, s->pitch / 4);
        return true;
    }
    scratch.resize(static_cast<size_t>(r.w) * r.h);
    scaler.draw(frame(), w, r, scratch.data(), r.w);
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

void SdlBackend::Impl::repaintAll(SDL_Surface* s) {
    repaintWanted = pushWanted = false;
    if (haveFrame)
        drawPart(s, Rect{0, 0, s->w, s->h});
    else
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));  // nothing composed yet
    SDL_UpdateWindowSurface(window.get());
}

void SdlBackend::Impl::show(const Rect& changed) {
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

void SdlBackend::Impl::refreshWindow() {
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

bool SdlBackend::Impl::isFullScreen() const {
    return window && (SDL_GetWindowFlags(window.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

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
    // Without a session bus the bus library that SDL asks at start-up would launch one just
    // to find nothing there, which costs more than the rest of start-up. A session that has
    // a bus keeps it.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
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
    bool fresh = false;
    SDL_Surface* s = m.currentSurface(fresh);
    if (!s) {
        std::fprintf(stderr, "orvane: cannot draw in the window: %s\n", SDL_GetError());
        m.surface = nullptr;
        m.window.reset();
        m.video = Subsystem();
        return false;
    }
    watchX11Window(m.window.get());
    // The player takes keys, not composed text.
    SDL_StopTextInput();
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
    if (screen.width() == m.w && screen.height() == m.h) {
        // The caller's screen stays as it is until the next frame: drawn from where it is.
        m.shownScreen = &screen;
    } else {
        m.shownScreen = nullptr;
        m.ownFrame.resize(static_cast<size_t>(m.w) * m.h, 0xFF000000u);
        for (int y = c.y; y < c.y + c.h; ++y)
            std::memcpy(m.ownFrame.data() + static_cast<size_t>(y) * m.w + c.x, screen.row(y) + c.x,
                        static_cast<size_t>(c.w) * 4);
    }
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
