// SDL's input events turned into the toolkit's: mouse positions brought back into screen
// coordinates through the scaler's layout, keys converted once into the key, its key-down
// code and the character it types.
#include <csignal>

#include <algorithm>

#include "backend/render/Cp1251.h"
#include "backend/sdl/SdlImpl.h"
#include "backend/sdl/SdlX11.h"

namespace orv {

namespace {

// One key as the toolkit sees it: which key, the code its key-down and key-up carry
// (letters and digits carry their upper-case code, as key-down codes do where the stories
// come from), and the character it types when SDL sends no text of its own for it.
struct KeyOfSdl {
    Key key = Key::Other;
    char code = 0;
    char typed = 0;
};

KeyOfSdl keyOf(SDL_Keycode sym) {
    switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_RETURN2:
            return {Key::Enter, 0, 13};
        case SDLK_SPACE:
            return {Key::Space, 0, 32};
        case SDLK_ESCAPE:
            return {Key::Escape, 0, 27};
        case SDLK_F11:
            return {Key::F11, 0, 0};
        case SDLK_BACKSPACE:
            return {Key::Backspace, 0, 8};
        case SDLK_TAB:
            return {Key::Tab, 0, 9};
        case SDLK_F5: return {Key::F5, 0, 0};
        case SDLK_F9: return {Key::F9, 0, 0};
        case SDLK_F12: return {Key::F12, 0, 0};
        case SDLK_PAGEUP: return {Key::PageUp, 0, 0};
        case SDLK_PAGEDOWN: return {Key::PageDown, 0, 0};
        case SDLK_UP: return {Key::Up, 0, 0};
        case SDLK_DOWN: return {Key::Down, 0, 0};
        case SDLK_LEFT: return {Key::Left, 0, 0};
        case SDLK_RIGHT: return {Key::Right, 0, 0};
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return {Key::Control, 0, 0};
        default:
            break;
    }
    if (sym >= SDLK_a && sym <= SDLK_z) return {Key::Char, static_cast<char>('A' + (sym - SDLK_a)), 0};
    if (sym >= SDLK_0 && sym <= SDLK_9) return {Key::Char, static_cast<char>(sym), 0};
    return {};
}

// A signal asking the program to end, seen however busy the program is. SDL's own handler
// (which turns it into a quit event for the event loop to read) still runs after ours.
volatile sig_atomic_t gStopSignal = 0;
struct sigaction gHandlerBefore[2];

void onStopSignal(int sig) {
    gStopSignal = 1;
    const struct sigaction& before = gHandlerBefore[sig == SIGINT ? 1 : 0];
    if (before.sa_flags & SA_SIGINFO) return;
    if (before.sa_handler == SIG_DFL) {
        // Nobody else listens: the signal does what it would have done.
        signal(sig, SIG_DFL);
        raise(sig);
    } else if (before.sa_handler != SIG_IGN && before.sa_handler) {
        before.sa_handler(sig);
    }
}

}  // namespace

void listenForStopSignals() {
    for (int i = 0; i < 2; ++i) {
        const int sig = i == 0 ? SIGTERM : SIGINT;
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler == onStopSignal) continue;
        if (now.sa_handler == SIG_IGN) continue;  // ignored on purpose (nohup): left so
        gHandlerBefore[i] = now;
        struct sigaction ours {};
        ours.sa_handler = onStopSignal;
        sigemptyset(&ours.sa_mask);
        ours.sa_flags = SA_RESTART;
        sigaction(sig, &ours, nullptr);
    }
}

bool SdlBackend::stopRequested() {
    Impl& m = *impl_;
    if (gStopSignal) return true;
    if (!m.video.ok() || m.windowLost) return m.windowLost;
    // The window's close comes through the display's queue: looked at a few times a second.
    const int64_t t = m.now();
    if (t - m.lastStopLook < 100) return false;
    m.lastStopLook = t;
    SDL_PumpEvents();
    SDL_Event e[32];
    if (SDL_PeepEvents(e, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
    const int n = SDL_PeepEvents(e, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; ++i)
        if (e[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
    return false;
}

void SdlBackend::Impl::mouse(InputEvent::Type type, int x, int y) {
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
    screenPointOf(w, h, winW, winH, pixW, pixH, x, y, ev.x, ev.y, scaler.sharp());
    pending.push_back(ev);
}

void SdlBackend::Impl::key(InputEvent::Type type, Key k, char ch) {
    InputEvent ev;
    ev.type = type;
    ev.key = k;
    ev.ch = ch;
    pending.push_back(ev);
}

void SdlBackend::Impl::translate(const SDL_Event& e) {
    if (!windowLost && x11WindowDestroyed(e)) {
        // Destroyed from outside: nothing more can be shown, and the story ends as on a close.
        windowLost = true;
        InputEvent ev;
        ev.type = InputEvent::Type::Quit;
        pending.push_back(ev);
        return;
    }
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
            else if (e.button.button == SDL_BUTTON_MIDDLE && e.type == SDL_MOUSEBUTTONUP)
                mouse(InputEvent::Type::MiddleClick, e.button.x, e.button.y);
            break;
        case SDL_MOUSEWHEEL: {
            int steps = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
            if (steps == 0) break;
            InputEvent ev;
            ev.type = InputEvent::Type::Wheel;
            ev.wheel = -steps;  // SDL counts away from the reader as positive
            pending.push_back(ev);
            break;
        }
        case SDL_KEYDOWN: {
            if (const auto box = std::find(boxKeysDown.begin(), boxKeysDown.end(), e.key.keysym.sym);
                box != boxKeysDown.end()) {
                if (e.key.repeat) break;
                boxKeysDown.erase(box);  // let go unseen and pressed again: the story's now
            }
            const KeyOfSdl k = keyOf(e.key.keysym.sym);
            if (k.key == Key::F11) {
                // F11 belongs to the player alone; held down it does not flicker the window.
                if (!e.key.repeat) {
                    InputEvent ev;
                    ev.type = InputEvent::Type::ToggleFullScreen;
                    pending.push_back(ev);
                }
                break;
            }
            key(InputEvent::Type::KeyDown, k.key, k.code);
            // Auto-repeat repeats the character too, as held keys do.
            if (k.typed) key(InputEvent::Type::KeyPress, k.key, k.typed);
            break;
        }
        case SDL_KEYUP: {
            const auto box = std::find(boxKeysDown.begin(), boxKeysDown.end(), e.key.keysym.sym);
            if (box != boxKeysDown.end()) {
                boxKeysDown.erase(box);
                break;
            }
            const KeyOfSdl k = keyOf(e.key.keysym.sym);
            if (k.key != Key::F11) key(InputEvent::Type::KeyUp, k.key, k.code);
            break;
        }
        case SDL_TEXTINPUT:
            textInput(e.text.text);
            break;
        default:
            break;
    }
}

void SdlBackend::Impl::textInput(const char* utf8) {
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

}  // namespace orv
