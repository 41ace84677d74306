// --record FILE: watches the inputs Application dispatches and writes them in the events-file
// syntax, at their times since start, in the coordinates of the 1024x768 screen.
#include "authoring/record.h"

#include <cstdlib>

namespace orv {

namespace {

// The events-file name of a key, or empty for one a replay cannot name.
std::string keyName(const InputEvent& ev) {
    switch (ev.key) {
        case Key::Enter: return "Enter";
        case Key::Space: return "Space";
        case Key::Escape: return "Escape";
        case Key::Backspace: return "Backspace";
        case Key::Tab: return "Tab";
        case Key::Other: return "Other";
        // The reader's keys: a session moved through the reader's menu, skipped or scrolled
        // the backlog only replays the same when they are written down too.
        case Key::F5: return "F5";
        case Key::F9: return "F9";
        case Key::F12: return "F12";
        case Key::PageUp: return "PageUp";
        case Key::PageDown: return "PageDown";
        case Key::Up: return "Up";
        case Key::Down: return "Down";
        case Key::Left: return "Left";
        case Key::Right: return "Right";
        case Key::Control: return "Control";
        case Key::Char: {
            const char c = ev.ch;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return std::string(1, c);
            return "Other";
        }
        default: return {};
    }
}

// Moves stay apart by at least this much where something follows the pointer within a control.
constexpr int64_t kMoveSpacing = 40;  // ms

}  // namespace

SessionRecorder::SessionRecorder(Application& app, const std::string& path) : app_(app), out_(path, std::ios::binary) {
    if (!out_) return;
    out_ << "# orvane session: replay with orvane --headless --events FILE STORY_DIR\n";
}

SessionRecorder::~SessionRecorder() { finish(); }

void SessionRecorder::finish() {
    if (finished_) return;
    finished_ = true;
    flushMove();
    out_.flush();
}

void SessionRecorder::writeLine(int64_t t, const std::string& action) { out_ << t << " " << action << "\n"; }

void SessionRecorder::flushMove() {
    if (!movePending_) return;
    movePending_ = false;
    writeLine(moveTime_, "move " + std::to_string(moveX_) + " " + std::to_string(moveY_));
    lastWrittenTarget_ = moveTarget_;
}

void SessionRecorder::record(const InputEvent& ev) {
    if (finished_) return;
    const int64_t t = app_.scheduler().clockNow();
    switch (ev.type) {
        case InputEvent::Type::MouseMove: {
            const TForm* f = app_.formAt(ev.x, ev.y);
            const TControl* c = f ? f->ControlAt(ev.x - f->Left(), ev.y - f->Top()) : nullptr;
            const void* target = c ? static_cast<const void*>(c) : static_cast<const void*>(f);
            const bool follows = c ? static_cast<bool>(c->OnMouseMove) : (f && f->OnMouseMove);
            // A move onto something else is written (the one before it too, held back so far);
            // within a control that follows the pointer, one every few frames.
            if (movePending_ && (target != moveTarget_ || (follows && t - moveTime_ >= kMoveSpacing))) flushMove();
            movePending_ = true;
            moveTime_ = t;
            moveX_ = ev.x;
            moveY_ = ev.y;
            moveTarget_ = target;
            if (target != lastWrittenTarget_) flushMove();
            break;
        }
        case InputEvent::Type::MouseDown:
            flushMove();
            writeLine(t, "press " + std::to_string(ev.x) + " " + std::to_string(ev.y));
            break;
        case InputEvent::Type::MouseUp:
            flushMove();
            writeLine(t, "release " + std::to_string(ev.x) + " " + std::to_string(ev.y));
            break;
        case InputEvent::Type::KeyDown:
        case InputEvent::Type::KeyUp: {
            const std::string name = keyName(ev);
            if (name.empty()) break;
            flushMove();
            // A replayed key-down brings its key press with it.
            writeLine(t, std::string(ev.type == InputEvent::Type::KeyDown ? "keydown " : "keyup ") + name);
            break;
        }
        case InputEvent::Type::Quit:
            flushMove();
            writeLine(t, "quit");
            break;
        case InputEvent::Type::Wheel:
            flushMove();
            // One line a step, as the replay turns the wheel.
            for (int i = 0; i < std::abs(ev.wheel); ++i) writeLine(t, ev.wheel < 0 ? "wheel up" : "wheel down");
            break;
        case InputEvent::Type::MiddleClick:
            flushMove();
            writeLine(t, "click middle");
            break;
        case InputEvent::Type::ToggleFullScreen:
            flushMove();
            writeLine(t, "key F11");
            break;
        default:
            break;  // key presses come with their key-downs; program events are the replay's own
    }
    out_.flush();
}

}  // namespace orv
