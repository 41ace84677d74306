// What the SDL back end's files share: RAII holders of SDL handles and the back end's state.
// Only src/backend/sdl includes this.
#pragma once
#include <SDL.h>
#include <SDL_mixer.h>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

#include "backend/sdl/SdlBackend.h"

namespace orv {

struct WindowDestroyer {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct SurfaceFreer {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
struct ChunkFreer {
    void operator()(Mix_Chunk* c) const;  // sound: halts the channel first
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
    // Let go without shutting the subsystem down: its shutdown can no longer succeed.
    void abandon() { flags_ = 0; }

private:
    Uint32 flags_ = 0;
};

// The mixer's device, closed when the object goes.
class MixerDevice {
public:
    MixerDevice() = default;
    MixerDevice(const MixerDevice&) = delete;
    MixerDevice& operator=(const MixerDevice&) = delete;
    ~MixerDevice();  // these two in SdlSound.cpp, which loads the mixer library
    bool open();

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

// Hears SIGTERM and SIGINT as requests to end the program that long work asks about
// (SdlBackend::stopRequested), before whoever listened to them already.
void listenForStopSignals();

struct SdlBackend::Impl {
    explicit Impl(bool windowedMode) : windowed(windowedMode), start(std::chrono::steady_clock::now()) {}

    ~Impl();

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
    // The screen as last presented, for drawing the window again without the toolkit: the
    // caller's own screen (kept unchanged until the next frame), or a copy of one of another
    // size than ours.
    const Raster* shownScreen = nullptr;
    std::vector<uint32_t> ownFrame;
    bool haveFrame = false;
    const uint32_t* frame() const { return shownScreen ? shownScreen->row(0) : ownFrame.data(); }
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
    int volume = MIX_MAX_VOLUME;

    std::deque<InputEvent> pending;
    // The window was destroyed from outside; the close request has been sent.
    bool windowLost = false;
    // openScreen has been tried and failed.
    bool openFailed = false;
    // startDisplay has run (its outcome is whether `video` is up).
    bool displayTried = false;
    // The display paints the window black where nothing has been drawn yet.
    bool blackBackground = false;

    int64_t now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    }

    // ---- the window and its frames (SdlWindow.cpp)
    // Where the window shows the screen pixel for pixel, frames go to the display straight
    // from the kept frame, and the window has no surface of its own (which would be one more
    // copy of the screen, window-sized); otherwise they are scaled into the window's surface.
    bool direct = false;
    int directW = 0, directH = 0;
    // Lays the scaler out for the window's size now and chooses between the two; `fresh`
    // when the window must be drawn whole. False when there is nothing to draw into.
    bool prepareTarget(bool& fresh);
    // The window's surface now, with the scaler laid out for it; `fresh` when it is not the
    // one drawn last time.
    SDL_Surface* currentSurface(bool& fresh);
    // Scales the kept frame into the surface's rectangle r (not yet shown).
    bool drawPart(SDL_Surface* s, const Rect& r);
    // The whole window, bars included, by the way prepareTarget chose.
    void repaintAll();
    // Shows a frame whose pixels differ from the last one only inside `changed`.
    void show(const Rect& changed);
    void refreshWindow();
    // Takes the input that has come, waiting up to timeoutMs (negative: no limit) for some.
    // True when the wait ended with nothing to read at all.
    bool takeInput(int timeoutMs);
    bool isFullScreen() const;
    // The error report or message drawn in the window itself, answered there; closing the
    // window (or a request to end the program) answers it too and is passed on.
    void boxInWindow(const std::string& title, const std::string& text, bool error);

    // ---- input (SdlInput.cpp)
    void mouse(InputEvent::Type type, int x, int y);
    void key(InputEvent::Type type, Key k, char ch);
    // Turns one SDL event into what the toolkit understands (possibly nothing).
    void translate(const SDL_Event& e);
    // Typed characters, respecting layout and shift. They reach the toolkit in Windows-1251,
    // so a Russian layout types Russian letters; characters without a byte are dropped.
    // Space arrives with its key-down above and is skipped here.
    void textInput(const char* utf8);
    // When the window's queue was last looked at for a close during long work.
    int64_t lastStopLook = 0;
    // Keys that answered a message box and are still down: their repeats and key-up belong to
    // the box, not to the story.
    std::vector<SDL_Keycode> boxKeysDown;

    // ---- sound (SdlSound.cpp)
    void ensureAudio();
};

}  // namespace orv
