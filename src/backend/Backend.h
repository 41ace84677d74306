// What the toolkit needs from the machine: a clock, a way to wait for input or the next
// deadline, a screen to show a composed 1024x768 frame on, message boxes and a sound player.
// Two implementations: sdl/ (a real window and real time) and headless/ (virtual clock,
// scripted input, everything recorded).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include "backend/render/Raster.h"

namespace orv {

enum class Key {
    None, Enter, Space, Escape, F11, Backspace, Tab, Other, Char,
    // Keys the reader's comforts answer to. A key the reader's layer takes goes no further;
    // the others reach the story as any key does.
    F5, F9, F12, PageUp, PageDown, Up, Down, Control, Left, Right
};

struct InputEvent {
    enum class Type {
        MouseMove,
        MouseDown,
        MouseUp,
        KeyDown,
        KeyUp,
        KeyPress,
        Quit,              // the user closes the main window (window manager, Alt+F4)
        ToggleFullScreen,  // F11
        Snapshot,          // headless: write a dump or a screenshot now (path in `text`)
        Click,             // headless: a symbolic click on `text` (next, label NAME, ...), resolved by the app
        Expect,            // headless: an assertion about the state now (`text`), checked by the app
        Wheel,             // the mouse wheel turned: `wheel` steps, negative away from the reader (up)
        MiddleClick        // the middle button pressed and released
    };
    Type type = Type::MouseMove;
    int x = 0, y = 0;       // screen coordinates (0..1023, 0..767)
    Key key = Key::None;
    char ch = 0;            // the character of a KeyPress (Enter = 13, Space = 32, letters, digits)
    int wheel = 0;          // Wheel: steps, < 0 up, > 0 down
    std::string text;       // Snapshot: "dump PATH" / "screenshot PATH"; Click: the target words
    int sourceLine = 0;     // headless: the line of the events file the event came from
};

class Backend {
public:
    virtual ~Backend() = default;
    // Milliseconds since start.
    virtual int64_t now() = 0;
    // Wait until input arrives (returns true, event filled) or `deadline` passes (returns
    // false). deadline < 0: no timer is due; the back end may then wait for input alone and
    // returns false with `finished()` true when nothing can ever come.
    virtual bool waitEvent(int64_t deadline, InputEvent& ev) = 0;
    // The run is over for the back end (headless: the time limit was reached or no input is left).
    virtual bool finished() const = 0;
    // Put up a w x h screen (a full-screen window showing it scaled); false when none can be had.
    virtual bool openScreen(int w, int h) = 0;
    // Show a composed frame. Called after handlers have changed what is on screen; only the
    // part inside `changed` differs from the frame shown before. The back end may draw the
    // window again from `screen` until the next call: the caller keeps it alive and unchanged
    // until then.
    virtual void present(const Raster& screen, const Rect& changed) = 0;
    // A modal message box. error: the error icon (the default error report), else information.
    virtual void messageBox(const std::string& title, const std::string& utf8Text, bool error) = 0;
    // Play the WAV at realPath, looping; replaces whatever was playing (an empty path: nothing
    // plays). When `read` is given, it gives the file's bytes and the path only names the file
    // (a file inside an archive); a back end that does not play sound never calls it. Returns
    // at once.
    using ReadBytes = std::function<bool(std::string& bytes)>;
    virtual void playSound(const std::string& realPath, bool loop, const ReadBytes& read) = 0;
    void playSound(const std::string& realPath, bool loop) { playSound(realPath, loop, nullptr); }
    virtual void toggleFullScreen() {}
    virtual bool isFullScreen() const { return false; }
    // The loudness of sound, 0 (silent) to 100 (as recorded).
    virtual void setVolume(int percent) { (void)percent; }
    // The whole picture of the screen is drawn again, scaled sharp (whole multiples only,
    // pixel for pixel) or smooth (filling the display).
    virtual void setSharpScaling(bool sharp) { (void)sharp; }
    // Whether frames are shown at all; a headless run composes the screen only when asked.
    virtual bool showsFrames() const { return true; }
    // Whether the program has been asked to end (a signal, the window closed) while it was
    // busy with long work, which asks this now and then: a request that the event loop has
    // not had the chance to hear. Cheap enough to be asked often.
    virtual bool stopRequested() { return false; }
    // Whether ticks that change nothing (idle timers) may wait and run in a row before the
    // next other event instead of waking the program one by one. A real clock saves its
    // wake-ups so; a virtual clock has none to save.
    virtual bool batchesIdleTicks() const { return showsFrames(); }
};

}  // namespace orv
