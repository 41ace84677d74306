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
#include "backend/render/Fonts.h"
#include "backend/sdl/SdlImpl.h"
#include "backend/sdl/SdlX11.h"
#include "backend/sdl/WindowIcon.h"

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

bool SdlBackend::Impl::prepareTarget(bool& fresh) {
    fresh = false;
    if (!window || windowLost || x11WindowGone()) return false;
    int pw = 0, ph = 0;
#if SDL_VERSION_ATLEAST(2, 26, 0)
    SDL_GetWindowSizeInPixels(window.get(), &pw, &ph);
#else
    SDL_GetWindowSize(window.get(), &pw, &ph);
#endif
    if (pw > 0 && ph > 0) {
        scaler.setLayout(w, h, pw, ph);
        const ScreenFit& f = scaler.fit();
        if (f.picW == w && f.picH == h && x11TakesFrames(window.get())) {
            fresh = !direct || pw != directW || ph != directH;
            direct = true;
            directW = pw;
            directH = ph;
            return true;
        }
    }
    const bool wasDirect = direct;
    direct = false;
    SDL_Surface* s = currentSurface(fresh);
    if (wasDirect) fresh = true;
    return s != nullptr;
}

void SdlBackend::Impl::repaintAll() {
    repaintWanted = pushWanted = false;
    if (!haveFrame && blackBackground) return;  // the display paints it black
    if (direct) {
        // The bars are the window's own black background.
        const ScreenFit& f = scaler.fit();
        const int right = f.offX + f.picW, bottom = f.offY + f.picH;
        x11ClearArea(window.get(), SDL_Rect{0, 0, directW, f.offY});
        x11ClearArea(window.get(), SDL_Rect{0, bottom, directW, directH - bottom});
        x11ClearArea(window.get(), SDL_Rect{0, f.offY, f.offX, f.picH});
        x11ClearArea(window.get(), SDL_Rect{right, f.offY, directW - right, f.picH});
        if (haveFrame) x11PutFrame(window.get(), frame(), w, h, SDL_Rect{0, 0, w, h}, f.offX, f.offY);
        return;
    }
    SDL_Surface* s = surface;
    if (!s) return;
    if (haveFrame)
        drawPart(s, Rect{0, 0, s->w, s->h});
    else
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));  // nothing composed yet
    SDL_UpdateWindowSurface(window.get());
}

void SdlBackend::Impl::show(const Rect& changed) {
    bool fresh = false;
    if (!prepareTarget(fresh)) return;
    if (fresh || repaintWanted) {
        repaintAll();
        return;
    }
    if (direct) {
        const Rect r = changed.intersection({0, 0, w, h});
        if (r.empty()) return;
        const ScreenFit& f = scaler.fit();
        x11PutFrame(window.get(), frame(), w, h, SDL_Rect{r.x, r.y, r.w, r.h}, f.offX + r.x, f.offY + r.y);
        return;
    }
    SDL_Surface* s = surface;
    const Rect r = scaler.affected(changed);
    if (r.empty() || !drawPart(s, r)) return;
    const SDL_Rect u{r.x, r.y, r.w, r.h};
    // A small change goes to the display in the request itself; SDL's shared-memory update
    // would wait for the display's answer every time.
    if (int64_t{u.w} * u.h <= kSmallUpdatePixels && x11PutRect(window.get(), s, u)) return;
    SDL_UpdateWindowSurfaceRects(window.get(), &u, 1);
}

void SdlBackend::Impl::refreshWindow() {
    bool fresh = false;
    if (!prepareTarget(fresh)) {
        repaintWanted = pushWanted = false;
        return;
    }
    if (fresh || repaintWanted) {
        repaintAll();
    } else if (pushWanted) {
        pushWanted = false;
        if (direct)
            repaintAll();
        else
            SDL_UpdateWindowSurface(window.get());
    }
}

bool SdlBackend::Impl::isFullScreen() const {
    return window && (SDL_GetWindowFlags(window.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

SdlBackend::SdlBackend(bool windowed) : impl_(std::make_unique<Impl>(windowed)) {}

SdlBackend::~SdlBackend() = default;

int64_t SdlBackend::now() { return impl_->now(); }

bool SdlBackend::startDisplay() {
    Impl& m = *impl_;
    if (m.displayTried) return m.video.ok();
    m.displayTried = true;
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
    {
        // The video starts an input method for composed text, whose tables for the reader's
        // locale take longer to read than the rest of the start-up; the player takes keys,
        // never composed text, so it starts in the plain locale. (SDL puts the program's own
        // locale back; only the environment it reads is changed, and restored here.)
        const char* had = std::getenv("LC_ALL");
        const std::string kept = had ? had : "";
        setenv("LC_ALL", "C", 1);
        // No SDL timers are used: waiting is done on the display's events with a timeout.
        m.video = Subsystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        if (had)
            setenv("LC_ALL", kept.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    if (!m.video.ok()) {
        std::fprintf(stderr, "orvane: no display: %s\n", SDL_GetError());
        return false;
    }
    // After the video, whose start-up sets SDL's own handlers, which ours passes the signal to.
    listenForStopSignals();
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
    return true;
}

bool SdlBackend::openScreen(int w, int h) {
    Impl& m = *impl_;
    if (m.window) return true;
    if (w <= 0 || h <= 0) return false;
    // Opened once: a display that failed is not asked again (nor reported twice) when the
    // program opens its screen after the early opening in main.
    if (m.openFailed) return false;
    m.openFailed = true;
    m.w = w;
    m.h = h;
    if (!startDisplay()) return false;

    // Full screen uses the desktop's own mode: the display is never switched, only covered.
    // The window starts out on the display's whole area, so that even without a window
    // manager to honour the full-screen request it covers the display.
    // Shown once its background is set (below).
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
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
    if (!m.prepareTarget(fresh)) {
        std::fprintf(stderr, "orvane: cannot draw in the window: %s\n", SDL_GetError());
        m.surface = nullptr;
        m.window.reset();
        m.video = Subsystem();
        return false;
    }
    watchX11Window(m.window.get());
    static uint32_t icon[kWindowIconSize * kWindowIconSize];
    std::memcpy(icon, kWindowIcon, sizeof icon);
    if (SurfacePtr i{SDL_CreateRGBSurfaceWithFormatFrom(icon, kWindowIconSize, kWindowIconSize, 32,
                                                         kWindowIconSize * 4, SDL_PIXELFORMAT_ARGB8888)})
        SDL_SetWindowIcon(m.window.get(), i.get());
    // The player takes keys, not composed text.
    SDL_StopTextInput();

    // Nothing is drawn until the first frame: the window's own black background covers it
    // meanwhile, painted by the display itself, without a full-window upload of black pixels.
    m.blackBackground = x11BlackBackground(m.window.get());
    SDL_ShowWindow(m.window.get());
    m.repaintAll();
    m.openFailed = false;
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
    bool waitedQuietly = false;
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
        if (deadline >= 0 && left <= 0) {
            // Due already, but input that has come in goes first; a program that is always
            // behind (the reader skipping) still hears the keys. A wait that has just ended
            // with nothing to read has looked already.
            if (m.video.ok() && !waitedQuietly) m.takeInput(0);
            if (m.pending.empty()) return false;
            continue;
        }
        const int timeout = static_cast<int>(std::min(left, kLongestWaitMs));
        if (!m.video.ok()) {
            // No screen, so no input can come: only the time can pass.
            if (deadline < 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
            continue;
        }
        // Millisecond granularity may wake us a little early; the loop then waits the rest.
        waitedQuietly = m.takeInput(timeout);
    }
}

bool SdlBackend::Impl::takeInput(int timeoutMs) {
    SDL_Event e;
    // What SDL has queued itself comes first, without asking the display.
    if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        translate(e);
        return false;
    }
    // A wait that ends with nothing to read (the next tick is due) costs one system call:
    // SDL's own wait would look through the display's queues on the way in and out, and
    // between the typewriter's ticks that was most of the program's time.
    const int ready = x11WaitInput(window.get(), timeoutMs);
    if (ready < 0) {
        if (timeoutMs == 0) {
            while (SDL_PollEvent(&e)) translate(e);
        } else if (SDL_WaitEventTimeout(&e, timeoutMs)) {
            translate(e);
        }
        return false;
    }
    if (ready > 0)
        while (SDL_PollEvent(&e)) translate(e);
    return ready == 0;
}

void SdlBackend::messageBox(const std::string& title, const std::string& utf8Text, bool error) {
    Impl& m = *impl_;
    const std::string t = displayable(title), text = displayable(utf8Text);
    if (m.window && !m.windowLost && !x11WindowGone()) {
        m.boxInWindow(t, text, error);
        return;
    }
    // No window to show it in (no display at all): leave it where someone can read it.
    std::fprintf(stderr, "%s: %s\n", t.c_str(), text.c_str());
}

// The box is our own, drawn over the last frame: a separate dialog would need a window
// manager or helper programs that a bare X server lacks, and its own modal loop would not
// hear the main window being closed or the program being asked to end.
void SdlBackend::Impl::boxInWindow(const std::string& title, const std::string& text, bool error) {
    // What the window showed, kept to be shown again once the box is answered.
    const Raster* hadScreen = shownScreen;
    const std::vector<uint32_t> hadOwn = ownFrame;
    const bool hadFrame = haveFrame;
    std::vector<uint32_t> story(static_cast<size_t>(w) * h, 0xFF000000u);
    if (haveFrame) std::memcpy(story.data(), frame(), story.size() * 4);
    const FontSpec font{"MS Sans Serif", 10, false, false, false, false};
    FontSpec bold = font;
    bold.bold = true;
    // Lines of the message, cut where they would run past the box.
    constexpr int kMaxText = 640;
    std::vector<std::string> lines;
    std::string para;
    const std::string bytes = cp1251OfUtf8(text);
    auto wrap = [&](const std::string& p) {
        std::string line;
        size_t i = 0;
        while (i <= p.size()) {
            size_t sp = p.find(' ', i);
            if (sp == std::string::npos) sp = p.size();
            const std::string word = p.substr(i, sp - i);
            const std::string tried = line.empty() ? word : line + " " + word;
            if (!line.empty() && textWidth(font, tried) > kMaxText) {
                lines.push_back(line);
                line = word;
            } else {
                line = tried;
            }
            i = sp + 1;
        }
        while (textWidth(font, line) > kMaxText && line.size() > 1) {
            size_t n = line.size();
            while (n > 1 && textWidth(font, line.substr(0, n)) > kMaxText) --n;
            lines.push_back(line.substr(0, n));
            line = line.substr(n);
        }
        lines.push_back(line);
    };
    for (char c : bytes) {
        if (c == '\n') {
            wrap(para);
            para.clear();
        } else if (c != '\r') {
            para += c;
        }
    }
    wrap(para);
    if (lines.size() > 20) lines.resize(20);

    const int lineH = textHeight(font) + 2;
    int textW = textWidth(bold, cp1251OfUtf8(title));
    for (const auto& l : lines) textW = std::max(textW, textWidth(font, l));
    const int bw = std::min(w - 40, std::max(300, textW + 80));
    const int bh = 30 + 20 + static_cast<int>(lines.size()) * lineH + 20 + 28 + 16;
    const Rect box{(w - bw) / 2, (h - bh) / 2, bw, bh};
    const Rect ok{box.x + (bw - 80) / 2, box.y + bh - 16 - 28, 80, 28};

    Raster shown(w, h);
    auto draw = [&] {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t p = story[static_cast<size_t>(y) * w + x];
                // The story dimmed behind the box.
                shown.set(x, y, 0xFF000000u | ((p >> 1) & 0x7F7F7Fu));
            }
        const Rect all{0, 0, w, h};
        shown.fillRect(box, 0xFFD4D0C8u);
        shown.frameRect(box, 0xFF404040u);
        shown.fillRect({box.x + 1, box.y + 1, box.w - 2, 26}, error ? 0xFF8B1A1Au : 0xFF1A3A8Bu);
        drawText(shown, box.x + 10, box.y + 6, bold, cp1251OfUtf8(title), 0xFFFFFF, all);
        int y = box.y + 30 + 20;
        const int textX = box.x + 60;
        // The icon: a red disc with a cross for an error, a blue one with an i otherwise.
        const int cx = box.x + 30, cy = box.y + 30 + 20 + 12;
        for (int dy = -12; dy <= 12; ++dy)
            for (int dx = -12; dx <= 12; ++dx)
                if (dx * dx + dy * dy <= 144) shown.set(cx + dx, cy + dy, error ? 0xFFC62828u : 0xFF1565C0u);
        if (error) {
            for (int d = -5; d <= 5; ++d) {
                shown.fillRect({cx + d - 1, cy + d - 1, 3, 3}, 0xFFFFFFFFu);
                shown.fillRect({cx + d - 1, cy - d - 1, 3, 3}, 0xFFFFFFFFu);
            }
        } else {
            shown.fillRect({cx - 1, cy - 7, 3, 3}, 0xFFFFFFFFu);
            shown.fillRect({cx - 1, cy - 2, 3, 9}, 0xFFFFFFFFu);
        }
        for (const auto& l : lines) {
            drawText(shown, textX, y, font, l, 0x000000, all);
            y += lineH;
        }
        shown.fillRect(ok, 0xFFE8E6E0u);
        shown.frameRect(ok, 0xFF202020u);
        drawText(shown, ok.x + (ok.w - textWidth(bold, "OK")) / 2, ok.y + (ok.h - textHeight(bold)) / 2, bold,
                 "OK", 0x000000, all);
        shownScreen = &shown;
        haveFrame = true;
        bool fresh = false;
        if (prepareTarget(fresh)) repaintAll();
    };
    draw();

    bool done = false;
    while (!done) {
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, 500)) continue;
        if (x11WindowDestroyed(e) || e.type == SDL_QUIT) {
            // Passed on: the program ends as the reader asked, once the box is gone.
            translate(e);
            done = true;
            break;
        }
        switch (e.type) {
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    InputEvent ev;
                    ev.type = InputEvent::Type::Quit;
                    pending.push_back(ev);
                    done = true;
                } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                           e.window.event == SDL_WINDOWEVENT_RESTORED ||
                           e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                           e.window.event == SDL_WINDOWEVENT_RESIZED) {
                    draw();
                }
                break;
            case SDL_KEYDOWN:
                if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER ||
                    e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_SPACE) {
                    done = true;
                    // Still down: its repeats and key-up, when they come, are the box's too.
                    boxKeysDown.push_back(e.key.keysym.sym);
                }
                break;
            case SDL_KEYUP:
                // A key the story had before the box is let go in the story afterwards.
                translate(e);
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    int winW = 0, winH = 0, sx = 0, sy = 0;
                    SDL_GetWindowSize(window.get(), &winW, &winH);
                    int pixW = winW, pixH = winH;
#if SDL_VERSION_ATLEAST(2, 26, 0)
                    SDL_GetWindowSizeInPixels(window.get(), &pixW, &pixH);
#endif
                    screenPointOf(w, h, winW, winH, pixW, pixH, e.button.x, e.button.y, sx, sy, scaler.sharp());
                    if (ok.contains(sx, sy)) done = true;
                }
                break;
            default:
                break;
        }
    }
    // The keys and text that came while the box was up belong to it. Key-ups stay: a key
    // the story had before the box is let go in the story (its typing speed-up ends), and
    // the box's own key is told apart above.
    SDL_FlushEvents(SDL_KEYDOWN, SDL_KEYDOWN);
    SDL_FlushEvents(SDL_TEXTEDITING, SDL_TEXTINPUT);
    shownScreen = hadScreen;
    ownFrame = hadOwn;
    haveFrame = hadFrame;
    if (!windowLost && !x11WindowGone()) {
        bool fresh = false;
        if (prepareTarget(fresh)) repaintAll();
    }
}

bool SdlBackend::isFullScreen() const { return impl_->isFullScreen(); }

void SdlBackend::setSharpScaling(bool sharp) {
    Impl& m = *impl_;
    m.scaler.setSharp(sharp);
    m.repaintWanted = true;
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
