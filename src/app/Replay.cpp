/*
 * Turns an events file into timed input and carries out the two kinds of event that need the
 * running player. parseEvents checks every line when the file is loaded. Each action is expanded
 * into one or more InputEvents with the line's time. Clicks given by name and requests for a dump
 * or screenshot stay as text inside the event. At play time, runProgramEvent resolves a named
 * click against the controls that exist at that moment and sends it as a move, a press and a
 * release. It writes the dump or PNG there too.
 */
#include "app/Replay.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/Dump.h"
#include "backend/render/Pictures.h"

namespace orv {

namespace {

// Gives the key and the character it types. A '\0' character means the key gets a key-down and a
// key-up but no key-press. Single letters keep their case, so "a" types 'a'.
std::optional<std::pair<Key, char>> keyNamed(const std::string& name) {
    if (name == "Enter") return std::make_pair(Key::Enter, '\r');
    if (name == "Space") return std::make_pair(Key::Space, ' ');
    if (name == "Escape") return std::make_pair(Key::Escape, '\x1b');
    if (name == "F11") return std::make_pair(Key::F11, '\0');
    // Keys that type nothing: a key-down and a key-up only.
    static const std::pair<const char*, Key> silent[] = {
        {"F5", Key::F5},         {"F9", Key::F9},     {"F12", Key::F12},   {"PageUp", Key::PageUp},
        {"PageDown", Key::PageDown}, {"Up", Key::Up}, {"Down", Key::Down}, {"Control", Key::Control}};
    for (const auto& [n, k] : silent)
        if (name == n) return std::make_pair(k, '\0');
    if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z') ||
                             (name[0] >= '0' && name[0] <= '9')))
        return std::make_pair(Key::Char, name[0]);
    return std::nullopt;
}

InputEvent makeEvent(InputEvent::Type t, int x = 0, int y = 0) {
    InputEvent e;
    e.type = t;
    e.x = x;
    e.y = y;
    return e;
}

// A point of the screen from a sum that scripts can push out of the int range.
std::pair<int, int> screenPoint(int64_t x, int64_t y) {
    // Sums of control positions can exceed int. They are clamped to the 32-bit range, e.g.
    // 3000000000 becomes 2147483647, instead of wrapping to a negative point.
    auto clamp = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {clamp(x), clamp(y)};
}

// The centre of a control on the screen.
std::optional<std::pair<int, int>> centreOfControl(const TControl* c) {
    // A control's position is taken relative to its parent, so a control without a parent has no
    // screen point.
    if (!c || !c->Parent()) return std::nullopt;
    return screenPoint(int64_t{c->Parent()->Left()} + c->Left() + c->Width() / 2,
                       int64_t{c->Parent()->Top()} + c->Top() + c->Height() / 2);
}

}  // namespace

// Reports the first bad line by its number. '#' starts a comment anywhere on a line, and blank or
// comment-only lines are skipped. Times must never go down, but several events may share one time.
std::optional<std::vector<TimedEvent>> parseEvents(const std::string& text, std::string& error) {
    std::vector<TimedEvent> out;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    int64_t last = 0;
    while (std::getline(in, line)) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string timeText, action;
        if (!(words >> timeText)) continue;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        char* end = nullptr;
        // The whole word must be digits, so "12ms" is refused.
        const long long t = std::strtoll(timeText.c_str(), &end, 10);
        if (*end != '\0' || t < 0) return fail("'" + timeText + "' is not a time in milliseconds");
        if (t < last) return fail("events must be in time order");
        last = t;
        if (!(words >> action)) return fail("an action is missing");
        std::string rest;
        // Everything after the action is one argument, trimmed at both ends. Stripping '\r' lets
        // files with Windows line ends parse.
        std::getline(words, rest);
        const size_t first = rest.find_first_not_of(" \t");
        rest = first == std::string::npos ? "" : rest.substr(first);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.pop_back();

        // True only for exactly two integers. "10 20 30" fails, and "click" then tries the named
        // targets.
        auto twoNumbers = [&](int& x, int& y) {
            std::istringstream a(rest);
            std::string extra;
            return static_cast<bool>(a >> x >> y) && !(a >> extra);
        };
        if (action == "wheel") {
            if (rest != "up" && rest != "down") return fail("wheel needs up or down");
            InputEvent e = makeEvent(InputEvent::Type::Wheel);
            e.wheel = rest == "up" ? -1 : 1;
            out.push_back({t, e});
            continue;
        }
        // Checked before the general click so that "middle" is not taken for a named target.
        if (action == "click" && rest == "middle") {
            out.push_back({t, makeEvent(InputEvent::Type::MiddleClick)});
            continue;
        }
        if (action == "click") {
            int x, y;
            // A click at a point becomes move, press and release, all at the same time.
            if (twoNumbers(x, y)) {
                out.push_back({t, makeEvent(InputEvent::Type::MouseMove, x, y)});
                out.push_back({t, makeEvent(InputEvent::Type::MouseDown, x, y)});
                out.push_back({t, makeEvent(InputEvent::Type::MouseUp, x, y)});
                continue;
            }
            std::istringstream a(rest);
            std::string what;
            a >> what;
            if (what == "next" || what == "text" || what == "main" || what == "label" || what == "item" ||
                what == "sprite") {
                // label, item and sprite need something after the word and its space, so a bare
                // "click label" is refused here, not when it is played.
                if ((what == "label" || what == "item" || what == "sprite") && rest.size() <= what.size() + 1)
                    return fail("click " + what + " needs a name or number");
                InputEvent e = makeEvent(InputEvent::Type::Click);
                // The whole target text is kept and resolved only when the event runs, against the
                // controls that exist then.
                e.text = rest;
                out.push_back({t, e});
                continue;
            }
            return fail("click needs X Y or one of next, label NAME, item N, sprite NAME, text, main, middle");
        }
        if (action == "move") {
            int x, y;
            if (!twoNumbers(x, y)) return fail("move needs X Y");
            out.push_back({t, makeEvent(InputEvent::Type::MouseMove, x, y)});
            continue;
        }
        if (action == "key" || action == "keydown" || action == "keyup") {
            auto k = keyNamed(rest);
            if (!k) return fail("unknown key '" + rest + "'");
            // F11 switches full screen instead of sending keys. "key" and "keydown" switch once,
            // and "keyup" does nothing.
            if (k->first == Key::F11) {
                if (action != "keyup") out.push_back({t, makeEvent(InputEvent::Type::ToggleFullScreen)});
                continue;
            }
            // "key" sends down, press and up. "keydown" sends down and press, and "keyup" sends
            // only up. The press is left out for keys that type nothing.
            InputEvent down = makeEvent(InputEvent::Type::KeyDown), press = makeEvent(InputEvent::Type::KeyPress),
                       up = makeEvent(InputEvent::Type::KeyUp);
            down.key = press.key = up.key = k->first;
            press.ch = k->second;
            // A letter's key-down and key-up carry its upper-case code, as the window's do.
            if (k->first == Key::Char)
                down.ch = up.ch = static_cast<char>(std::toupper(static_cast<unsigned char>(k->second)));
            if (action != "keyup") {
                out.push_back({t, down});
                if (press.ch) out.push_back({t, press});
            }
            if (action != "keydown") out.push_back({t, up});
            continue;
        }
        // The action and the file are joined by one space. runProgramEvent splits at the first
        // space, so a file name with spaces stays whole.
        if (action == "dump" || action == "screenshot") {
            if (rest.empty()) return fail(action + " needs a file name");
            InputEvent e = makeEvent(InputEvent::Type::Snapshot);
            e.text = action + " " + rest;
            out.push_back({t, e});
            continue;
        }
        if (action == "quit") {
            out.push_back({t, makeEvent(InputEvent::Type::Quit)});
            continue;
        }
        return fail("unknown action '" + action + "'");
    }
    return out;
}

// Gives the screen point for a target such as "label NAME" or "item 2", or nothing when no such
// control exists now. The argument is what follows the first word, with one leading space removed.
std::optional<std::pair<int, int>> resolveClickTarget(const Program& program, const std::string& target) {
    const TOrvane_Demo& m = *program.Orvane_Demo;
    std::istringstream words(target);
    std::string what;
    words >> what;
    std::string arg;
    std::getline(words, arg);
    if (!arg.empty() && arg[0] == ' ') arg.erase(0, 1);
    if (what == "next") return centreOfControl(m.Label_Next);
    if (what == "text") {
        const TForm* f = program.Form2.get();
        // The text window's own position is used directly, with no parent offset added.
        return screenPoint(int64_t{f->Left()} + f->Width() / 2, int64_t{f->Top()} + f->Height() / 2);
    }
    if (what == "main") return std::make_pair(m.Width() / 2, m.Height() / 2);
    if (what == "label") {
        // The first label with a matching name wins, and empty slots are skipped.
        for (const TLabel* l : m.Labels)
            if (l && l->Name() == arg) return centreOfControl(l);
        return std::nullopt;
    }
    if (what == "item") {
        // Items are counted from 1. A number that is not a number parses as 0 and is refused.
        // "item 2" gives ChoiceItems[1].
        const long n = std::strtol(arg.c_str(), nullptr, 10);
        if (n < 1 || static_cast<size_t>(n) > m.ChoiceItems.size()) return std::nullopt;
        return centreOfControl(m.ChoiceItems[static_cast<size_t>(n - 1)]);
    }
    if (what == "sprite") {
        // The search starts at kFirstSpriteLayer, so layers below it are never matched by name.
        for (size_t i = kFirstSpriteLayer; i < m.Images.size(); ++i)
            if (m.Images[i] && m.Images[i]->Name() == arg) return centreOfControl(m.Images[i]);
        return std::nullopt;
    }
    return std::nullopt;
}

// Only Snapshot and Click events are acted on here. Any other type passes through without effect.
void runProgramEvent(Program& program, const InputEvent& ev) {
    if (ev.type == InputEvent::Type::Snapshot) {
        const size_t space = ev.text.find(' ');
        const std::string kind = ev.text.substr(0, space), file = ev.text.substr(space + 1);
        if (kind == "dump") {
            writeDumpFile(program, file);
        } else {
            // Each screenshot composes a fresh full 1024x768 screen, independent of what the
            // window last showed.
            Raster screen(1024, 768);
            program.app.compose(screen);
            std::string why;
            if (!savePng(screen, file, &why)) std::cerr << "orvane: cannot write " << file << ": " << why << "\n";
        }
        return;
    }
    if (ev.type == InputEvent::Type::Click) {
        auto at = resolveClickTarget(program, ev.text);
        // A target that cannot be found is reported with the virtual time and skipped. The replay
        // goes on.
        if (!at) {
            std::cerr << "orvane: nothing to click for 'click " << ev.text << "' at " << program.app.backend().now()
                      << " ms\n";
            return;
        }
        InputEvent e;
        e.x = at->first;
        e.y = at->second;
        // The same three steps as a click at a point. The move comes first so that the control
        // under the pointer is known before the press.
        for (auto type : {InputEvent::Type::MouseMove, InputEvent::Type::MouseDown, InputEvent::Type::MouseUp}) {
            e.type = type;
            program.app.dispatch(e);
        }
    }
}

}  // namespace orv
