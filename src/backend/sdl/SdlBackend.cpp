// The SDL back end. The composed screen is a fixed 1024x768 picture; the window may be any
// size, so the renderer's logical size does the scaling and letterboxing, and the same
// mapping brings mouse positions back into screen coordinates.
//
// Waiting is always done inside SDL_WaitEventTimeout: between a typewriter tick and the
// next the program sleeps in the kernel instead of spinning.
#include "backend/sdl/SdlBackend.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <chrono>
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
struct RendererDestroyer {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDestroyer {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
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
using RendererPtr = std::unique_ptr<SDL_Renderer, RendererDestroyer>;
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDestroyer>;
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

}  // namespace

struct SdlBackend::Impl {
    explicit Impl(bool windowedMode) : windowed(windowedMode), start(std::chrono::steady_clock::now()) {}

    ~Impl() {
        // Sound first (its chunk needs the open device), then the window's pieces in reverse
        // order of creation, then the subsystems.
        chunk.reset();
        mixer.reset();
        texture.reset();
        renderer.reset();
        window.reset();
    }

    bool windowed;
    std::chrono::steady_clock::time_point start;
    int w = 0, h = 0;

    Subsystem video;
    WindowPtr window;
    RendererPtr renderer;
    TexturePtr texture;
    std::vector<uint32_t> lastFrame;  // to rebuild the texture if the renderer loses it
    bool haveFrame = false;

    Subsystem audio;
    std::unique_ptr<MixerDevice> mixer;
    bool audioTried = false;
    ChunkPtr chunk;

    std::deque<InputEvent> pending;

    int64_t now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    }

    bool createTexture() {
        texture.reset(SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h));
        if (!texture) return false;
        if (haveFrame) SDL_UpdateTexture(texture.get(), nullptr, lastFrame.data(), w * 4);
        updateScaleMode();
        return true;
    }

    // Whole multiples of the screen keep their crisp pixels; any other factor is smoothed,
    // since nearest sampling would then draw some rows and columns twice and not others.
    void updateScaleMode() {
        if (!texture || !renderer) return;
        int ow = 0, oh = 0;
        if (SDL_GetRendererOutputSize(renderer.get(), &ow, &oh) != 0 || ow <= 0 || oh <= 0) return;
        // The logical size fits the screen by whichever side runs out first.
        const bool widthBound = static_cast<int64_t>(ow) * h <= static_cast<int64_t>(oh) * w;
        const bool integral = widthBound ? ow % w == 0 : oh % h == 0;
        SDL_SetTextureScaleMode(texture.get(), integral ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    }

    void redraw() {
        if (!renderer) return;
        SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255);
        SDL_RenderClear(renderer.get());
        if (haveFrame && texture) SDL_RenderCopy(renderer.get(), texture.get(), nullptr, nullptr);
        SDL_RenderPresent(renderer.get());
    }

    bool isFullScreen() const {
        return window && (SDL_GetWindowFlags(window.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    }

    void mouse(InputEvent::Type type, int x, int y) {
        InputEvent ev;
        ev.type = type;
        // Outside the picture (the letterbox bars) the nearest edge counts.
        ev.x = std::clamp(x, 0, std::max(w - 1, 0));
        ev.y = std::clamp(y, 0, std::max(h - 1, 0));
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
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESIZED:
                        updateScaleMode();
                        redraw();
                        break;
                    default:
                        break;
                }
                break;
            case SDL_RENDER_TARGETS_RESET:
                redraw();
                break;
            case SDL_RENDER_DEVICE_RESET:
                // The texture went with the device: make it again from the kept frame.
                if (renderer) createTexture();
                redraw();
                break;
            case SDL_MOUSEMOTION:
                // The renderer has already mapped the position into the logical screen.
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
    m.renderer.reset(SDL_CreateRenderer(m.window.get(), -1, SDL_RENDERER_ACCELERATED));
    if (!m.renderer) m.renderer.reset(SDL_CreateRenderer(m.window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!m.renderer || SDL_RenderSetLogicalSize(m.renderer.get(), w, h) != 0 || !m.createTexture()) {
        std::fprintf(stderr, "orvane: cannot draw in the window: %s\n", SDL_GetError());
        m.texture.reset();
        m.renderer.reset();
        m.window.reset();
        m.video = Subsystem();
        return false;
    }
    m.lastFrame.assign(static_cast<size_t>(w) * h, 0xFF000000u);
    SDL_StartTextInput();
    m.redraw();
    return true;
}

void SdlBackend::present(const Raster& screen, const Rect&) {
    Impl& m = *impl_;
    if (!m.texture) return;
    // A screen of another size than the texture shows as much of it as fits.
    const int cw = std::min(screen.width(), m.w), ch = std::min(screen.height(), m.h);
    if (cw <= 0 || ch <= 0) return;
    for (int y = 0; y < ch; ++y)
        std::memcpy(m.lastFrame.data() + static_cast<size_t>(y) * m.w, screen.row(y), static_cast<size_t>(cw) * 4);
    SDL_UpdateTexture(m.texture.get(), nullptr, m.lastFrame.data(), m.w * 4);
    m.haveFrame = true;
    m.redraw();
}

bool SdlBackend::waitEvent(int64_t deadline, InputEvent& ev) {
    Impl& m = *impl_;
    for (;;) {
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
    m.updateScaleMode();
    m.redraw();
}

}  // namespace orv
