/*
 * Reads events files, checks expectations and drives a headless run from them. `readEventLines`
 * turns each text line into input events, expanding clicks and keys into their low-level
 * sequences. `parseEventLines` groups those events by source line, and `parseEvents` flattens them
 * into absolute times for runs without `when`. `EventScript` schedules lines on the backend up to
 * each `when`. It then waits until `handle` sees its begin mark and `poll` or the limit mark
 * settles the wait, and only after that queues the rest. `checkExpectation`, `reachOf` and
 * `resolveClickTarget` read the live program when `runProgramEvent` meets an Expect or Click
 * event.
 */
#include "harness/Replay.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "harness/Dump.h"
#include "backend/headless/HeadlessBackend.h"
#include "backend/render/Cp1251.h"
#include "backend/render/Pictures.h"

namespace orv {

namespace {

// Maps a key name to the key and the character it types. Enter, Space, Escape, Backspace and Tab
// type their control characters. F11, Other and the keys in `silent` type '\0'. A single ASCII
// letter or digit is `Key::Char` with its case kept, and any other name gives nothing.
std::optional<std::pair<Key, char>> keyNamed(const std::string& name) {
    if (name == "Enter") return std::make_pair(Key::Enter, '\r');
    if (name == "Space") return std::make_pair(Key::Space, ' ');
    if (name == "Escape") return std::make_pair(Key::Escape, '\x1b');
    if (name == "F11") return std::make_pair(Key::F11, '\0');
    if (name == "Backspace") return std::make_pair(Key::Backspace, '\b');
    if (name == "Tab") return std::make_pair(Key::Tab, '\t');
    if (name == "Other") return std::make_pair(Key::Other, '\0');
    // Keys that type nothing: a key-down and a key-up only.
    static const std::pair<const char*, Key> silent[] = {
        {"F5", Key::F5},         {"F9", Key::F9},     {"F12", Key::F12},   {"PageUp", Key::PageUp},
        {"PageDown", Key::PageDown}, {"Up", Key::Up}, {"Down", Key::Down}, {"Control", Key::Control},
        {"Left", Key::Left},     {"Right", Key::Right}};
    for (const auto& [n, k] : silent)
        if (name == n) return std::make_pair(k, '\0');
    if (name.size() == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z') ||
                             (name[0] >= '0' && name[0] <= '9')))
        return std::make_pair(Key::Char, name[0]);
    return std::nullopt;
}

// Only the type and position are set; every other field keeps its default.
InputEvent makeEvent(InputEvent::Type t, int x = 0, int y = 0) {
    InputEvent e;
    e.type = t;
    e.x = x;
    e.y = y;
    return e;
}

// A point of the screen from a sum that scripts can push out of the int range.
std::pair<int, int> screenPoint(int64_t x, int64_t y) {
    // For example, a sum of 3000000000 becomes INT32_MAX and -3000000000 becomes INT32_MIN.
    auto clamp = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {clamp(x), clamp(y)};
}

// The centre of a control on the screen.
std::optional<std::pair<int, int>> centreOfControl(const TControl* c) {
    // Only the direct parent's offset is added. For example, a parent at (100,50) and a 40x30
    // control at (10,20) give (130,85). Controls without a parent have no point.
    if (!c || !c->Parent()) return std::nullopt;
    return screenPoint(int64_t{c->Parent()->Left()} + c->Left() + c->Width() / 2,
                       int64_t{c->Parent()->Top()} + c->Top() + c->Height() / 2);
}

// The words of an expectation: blank-separated, a word in double quotes may hold blanks
// (and \" for a quote). Nothing when a quote is not closed.
std::optional<std::vector<std::string>> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        std::string w;
        if (text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
                    w += text[i + 1];
                    i += 2;
                } else if (text[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    w += text[i++];
                }
            }
            // After a closing quote the next character starts a new word, so "a"b gives the two
            // words a and b, and "" gives one empty word.
            if (!closed) return std::nullopt;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t') w += text[i++];
        }
        words.push_back(w);
    }
    return words;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Compares byte by byte with ASCII case folding. Names of different lengths never match.
bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

// Checks only the shape of an expectation: its kind, its word count and its number formats. The
// program state is not consulted. On failure, `error` holds the message to show.
bool parseExpectation(const std::string& what, std::string& error) {
    const auto w = wordsOf(what);
    if (!w) {
        error = "expect: a quote is not closed";
        return false;
    }
    const std::vector<std::string>& a = *w;
    const std::string kind = a.empty() ? "" : a[0];
    auto count = [&](size_t n, const char* shape) {
        if (a.size() == n) return true;
        error = std::string("expect ") + shape;
        return false;
    };
    if (kind == "text") return count(2, "text \"TEXT\"");
    if (kind == "var") {
        if (!count(3, "var NAME VALUE")) return false;
        char* end = nullptr;
        const long long v = std::strtoll(a[2].c_str(), &end, 10);
        // The value must be a complete base-10 number within int32. "", "12x" and "3000000000" are
        // all rejected.
        if (a[2].empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) {
            error = "expect var: '" + a[2] + "' is not a whole number";
            return false;
        }
        return true;
    }
    if (kind == "at") {
        if (!count(3, "at FILE LINE")) return false;
        char* end = nullptr;
        const long v = std::strtol(a[2].c_str(), &end, 10);
        // Negative line numbers are rejected; zero is accepted.
        if (a[2].empty() || *end != '\0' || v < 0) {
            error = "expect at: '" + a[2] + "' is not a line number";
            return false;
        }
        return true;
    }
    if (kind == "label" || kind == "sprite") {
        if (!count(3, kind == "label" ? "label NAME visible|hidden|clickable" : "sprite NAME visible|hidden|clickable"))
            return false;
        if (a[2] != "visible" && a[2] != "hidden" && a[2] != "clickable") {
            error = "expect " + kind + ": visible or hidden (or clickable), not '" + a[2] + "'";
            return false;
        }
        return true;
    }
    if (kind == "menu") return count(2, "menu \"CAPTION|CAPTION...\"");
    if (kind == "no-errors") return count(1, "no-errors");
    if (kind == "error") return count(2, "error \"TEXT\"");
    error = "expect: unknown check '" + kind +
            "' (text, var, at, label, menu, sprite, no-errors, error)";
    return false;
}

// Fills `expected` always, and `got` only on failure, as the wording for a report. It indexes the
// words without checking their count, so it relies on `parseExpectation` having accepted the text,
// as `readEventLines` ensures for Expect events.
bool checkExpectation(const Program& program, const std::string& what, std::string& expected, std::string& got) {
    const TOrvane_Demo& m = *program.Orvane_Demo;
    const std::vector<std::string> a = wordsOf(what).value_or(std::vector<std::string>{});
    const std::string kind = a.empty() ? "" : a[0];
    if (kind == "text") {
        expected = "text " + quoted(a[1]);
        const std::vector<std::string> lines = pageLines(program);
        std::string joined;
        for (const std::string& l : lines) {
            // A match inside one line is enough. Otherwise the lines joined by blanks are
            // searched, so "Hello" / "world" still matches "Hello world".
            if (l.find(a[1]) != std::string::npos) return true;
            joined += (joined.empty() ? "" : " ") + l;
        }
        // Text that wrapped onto the next screen line still counts, a blank between the lines.
        if (joined.find(a[1]) != std::string::npos) return true;
        std::string page;
        // A failure shows the whole page with " / " between its lines.
        for (const std::string& l : lines) page += (page.empty() ? "" : " / ") + l;
        got = "page " + quoted(page);
        return false;
    }
    if (kind == "var") {
        expected = "var " + a[1] + " = " + a[2];
        for (const TVar& v : m.Vars)
            if (v.Name == cp1251OfUtf8(a[1])) {
                if (std::to_string(v.Value) == std::to_string(std::strtoll(a[2].c_str(), nullptr, 10))) return true;
                got = std::to_string(v.Value);
                return false;
            }
        got = "no variable " + a[1];
        return false;
    }
    if (kind == "at") {
        expected = "at " + a[1] + " line " + a[2];
        const std::string file = utf8Of1251(m.ScriptFile);
        // A leading "script/" may be left out. For example, ScriptFile "script/Intro.txt" matches
        // both "intro.txt" and "Script/intro.txt".
        const std::string bare = file.compare(0, 7, "script/") == 0 ? file.substr(7) : file;
        const bool fileMatches = sameNameIgnoringCase(a[1], file) || sameNameIgnoringCase(a[1], bare);
        const int32_t line = m.StandingLine();
        if (fileMatches && std::to_string(line) == std::to_string(std::strtol(a[2].c_str(), nullptr, 10)))
            return true;
        got = file + " line " + std::to_string(line);
        return false;
    }
    if (kind == "label" || kind == "sprite") {
        expected = kind + " " + a[1] + " " + a[2];
        const std::string name = cp1251OfUtf8(a[1]);
        const TControl* found = nullptr;
        if (kind == "label") {
            for (const TLabel* l : m.Labels)
                if (l && l->Name() == name) {
                    found = l;
                    break;
                }
        } else {
            // Sprites are looked up only in image slots from `kFirstSpriteLayer` on, and the first
            // slot with the name wins.
            for (size_t i = kFirstSpriteLayer; i < m.Images.size(); ++i)
                if (m.Images[i] && m.Images[i]->Name() == name) {
                    found = m.Images[i];
                    break;
                }
        }
        if (!found) {
            got = "no " + kind + " " + a[1];
            return false;
        }
        // A shown thing under the text window is still visible (so an old check keeps its
        // meaning), but a failure says so, and `clickable` asks for it.
        const bool visible = found->Visible();
        // A hidden control skips the reach test; Clickable is only a filler value there.
        const Reach reach = visible ? reachOf(program, found) : Reach::Clickable;
        // "clickable" needs the control visible and reachable. "visible" and "hidden" compare
        // visibility alone, so a visible control under the text window still passes "visible".
        if (a[2] == "clickable" ? visible && reach == Reach::Clickable : visible == (a[2] == "visible")) return true;
        got = !visible ? "hidden" : reach == Reach::Clickable ? "visible" : "visible but " + reachText(reach);
        return false;
    }
    if (kind == "menu") {
        expected = "menu " + quoted(a[1]);
        std::string captions;
        bool first = true;
        // Null items are skipped. The captions, joined by '|', must equal the expected text
        // exactly, order included.
        for (const TLabel* l : m.ChoiceItems) {
            if (!l) continue;
            captions += (first ? "" : "|") + utf8Of1251(l->Caption());
            first = false;
        }
        if (captions == a[1]) return true;
        // If `first` is still true, no item existed, and the failure says so.
        got = first ? "no menu" : "menu " + quoted(captions);
        return false;
    }
    const std::vector<std::string>& errors = program.app.errors();
    std::string all;
    for (const std::string& e : errors) all += (all.empty() ? "" : " | ") + e;
    if (kind == "no-errors") {
        expected = "no errors";
        if (errors.empty()) return true;
        got = std::to_string(errors.size()) + " error" + (errors.size() == 1 ? "" : "s") + ": " + all;
        return false;
    }
    // Any kind not handled above is treated as "error", which passes when some error message
    // contains the text.
    expected = "an error with " + quoted(a.size() > 1 ? a[1] : "");
    for (const std::string& e : errors)
        if (a.size() > 1 && e.find(a[1]) != std::string::npos) return true;
    got = errors.empty() ? "no errors" : all;
    return false;
}

namespace {

// A time in an events file: decimal digits only, so that a sign, a blank or a unit is never
// quietly read as something else.
std::optional<int64_t> millisecondsOf(const std::string& text) {
    // At most 15 digits, so `stoll` never overflows. Signs, blanks and units fail the digit test.
    if (text.empty() || text.size() > 15) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::stoll(text);
}

// The lines of an events file as read, each with the index of its first event in `out`.
std::optional<std::vector<TimedEvent>> readEventLines(const std::string& text, std::string& error,
                                                      std::vector<std::pair<EventLine, size_t>>& lines) {
    std::vector<TimedEvent> out;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    int64_t last = 0;
    while (std::getline(in, line)) {
        ++number;
        // A '#' starts a comment anywhere on the line, even inside quoted expectation text.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string timeText, action;
        // Blank and comment-only lines are skipped, but they still count toward the line numbers
        // used in messages.
        if (!(words >> timeText)) continue;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        EventLine timing;
        timing.sourceLine = number;
        // Syntax: `when next|menu|idle [LIMIT]`. A missing limit means `kDefaultWhenLimit`, a
        // limit of zero is rejected, and only one limit word is allowed.
        if (timeText == "when") {
            std::string kind, limitText, extra;
            words >> kind >> limitText >> extra;
            if (kind != "next" && kind != "menu" && kind != "idle")
                return fail("when needs next, menu or idle, not '" + kind + "'");
            timing.timing = EventLine::Timing::When;
            timing.waitFor = kind;
            timing.limit = kDefaultWhenLimit;
            if (!limitText.empty()) {
                const auto limit = millisecondsOf(limitText);
                if (!limit || *limit == 0) return fail("'" + limitText + "' is not a time limit in milliseconds");
                timing.limit = *limit;
            }
            if (!extra.empty()) return fail("when " + kind + " takes one time limit, not '" + extra + "'");
            lines.push_back({timing, out.size()});
            continue;
        }
        // +N: N milliseconds after the line before was done.
        const bool relative = timeText[0] == '+';
        const auto time = millisecondsOf(relative ? timeText.substr(1) : timeText);
        if (!time)
            return fail("'" + timeText + "' is not a time in milliseconds (N from the start, or +N after the line before)");
        const int64_t t = *time;
        if (relative) {
            timing.timing = EventLine::Timing::After;
        } else {
            if (t < last) return fail("events must be in time order");
            last = t;
        }
        timing.time = t;
        // The timing is recorded before the action is read, but a failure below discards the whole
        // parse anyway.
        lines.push_back({timing, out.size()});
        if (!(words >> action)) return fail("an action is missing");
        std::string rest;
        std::getline(words, rest);
        const size_t first = rest.find_first_not_of(" \t");
        rest = first == std::string::npos ? "" : rest.substr(first);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.pop_back();

        // Succeeds only for exactly two integers with nothing after them.
        auto twoNumbers = [&](int& x, int& y) {
            std::istringstream a(rest);
            std::string extra;
            return static_cast<bool>(a >> x >> y) && !(a >> extra);
        };
        if (action == "wheel") {
            if (rest != "up" && rest != "down") return fail("wheel needs up or down");
            InputEvent e = makeEvent(InputEvent::Type::Wheel);
            // "up" becomes -1 and "down" becomes +1.
            e.wheel = rest == "up" ? -1 : 1;
            out.push_back({t, e});
            continue;
        }
        if (action == "click" && rest == "middle") {
            out.push_back({t, makeEvent(InputEvent::Type::MiddleClick)});
            continue;
        }
        // "click X Y" expands at once into move, down and up at the same time. A named target
        // stays a Click event whose text is resolved only when it runs, against the controls as
        // they stand then.
        if (action == "click") {
            int x, y;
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
                // The length test checks that a name or number follows the word, as in "label
                // Foo".
                if ((what == "label" || what == "item" || what == "sprite") && rest.size() <= what.size() + 1)
                    return fail("click " + what + " needs a name or number");
                InputEvent e = makeEvent(InputEvent::Type::Click);
                e.text = rest;
                out.push_back({t, e});
                continue;
            }
            return fail("click needs X Y or one of next, label NAME, item N, sprite NAME, text, main, middle");
        }
        if (action == "press" || action == "release") {
            int x, y;
            if (!twoNumbers(x, y)) return fail(action + " needs X Y");
            out.push_back({t, makeEvent(action == "press" ? InputEvent::Type::MouseDown : InputEvent::Type::MouseUp, x, y)});
            continue;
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
            // F11 becomes a full-screen toggle on key or keydown; a keyup of F11 adds nothing.
            if (k->first == Key::F11) {
                if (action != "keyup") out.push_back({t, makeEvent(InputEvent::Type::ToggleFullScreen)});
                continue;
            }
            InputEvent down = makeEvent(InputEvent::Type::KeyDown), press = makeEvent(InputEvent::Type::KeyPress),
                       up = makeEvent(InputEvent::Type::KeyUp);
            down.key = press.key = up.key = k->first;
            press.ch = k->second;
            // A letter's key-down and key-up carry its upper-case code, as the window's do.
            if (k->first == Key::Char)
                down.ch = up.ch = static_cast<char>(std::toupper(static_cast<unsigned char>(k->second)));
            if (action != "keyup") {
                out.push_back({t, down});
                // A key press is queued only when the key types a character, so silent keys give
                // down and up only.
                if (press.ch) out.push_back({t, press});
            }
            if (action != "keydown") out.push_back({t, up});
            continue;
        }
        if (action == "dump" || action == "screenshot") {
            if (rest.empty()) return fail(action + " needs a file name");
            InputEvent e = makeEvent(InputEvent::Type::Snapshot);
            // The text becomes "dump FILE" or "screenshot FILE"; `runProgramEvent` splits it at
            // the first space.
            e.text = action + " " + rest;
            out.push_back({t, e});
            continue;
        }
        if (action == "expect") {
            std::string why;
            // Expectations are validated now, so a malformed check fails the whole parse rather
            // than the run.
            if (!parseExpectation(rest, why)) return fail(why);
            InputEvent e = makeEvent(InputEvent::Type::Expect);
            e.text = rest;
            e.sourceLine = number;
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

}  // namespace

std::optional<std::vector<EventLine>> parseEventLines(const std::string& text, std::string& error) {
    std::vector<std::pair<EventLine, size_t>> starts;
    auto events = readEventLines(text, error, starts);
    if (!events) return std::nullopt;
    std::vector<EventLine> lines;
    for (size_t k = 0; k < starts.size(); ++k) {
        EventLine line = std::move(starts[k].first);
        const size_t end = k + 1 < starts.size() ? starts[k + 1].second : events->size();
        for (size_t i = starts[k].second; i < end; ++i) line.events.push_back(std::move((*events)[i].event));
        lines.push_back(std::move(line));
    }
    return lines;
}

// Times accumulate as in `EventScript`. "100 key a", "+50 key b" and "120 key c" run at 100, 150
// and 150, because the absolute 120 has already passed.
std::optional<std::vector<TimedEvent>> parseEvents(const std::string& text, std::string& error) {
    auto lines = parseEventLines(text, error);
    if (!lines) return std::nullopt;
    std::vector<TimedEvent> out;
    int64_t done = 0;  // when the line before was done
    for (const EventLine& line : *lines) {
        if (line.timing == EventLine::Timing::When) {
            error = "line " + std::to_string(line.sourceLine) + ": when waits on the story: it needs the replay";
            return std::nullopt;
        }
        // As in the replay: a time from the start that has already passed comes at once.
        done = line.timing == EventLine::Timing::After ? done + line.time : std::max(line.time, done);
        for (const InputEvent& e : line.events) out.push_back({done, e});
    }
    return out;
}

// Judges by the control's centre on a 1024x768 screen. A control without a parent counts as
// clickable. A centre inside the visible text window's rectangle is covered, unless the control is
// a child of that window.
Reach reachOf(const Program& program, const TControl* c) {
    const auto centre = centreOfControl(c);
    if (!centre) return Reach::Clickable;
    const auto [x, y] = *centre;
    if (x < 0 || y < 0 || x >= 1024 || y >= 768) return Reach::OffScreen;
    const TForm* w = program.Form2.get();
    if (w && w->Visible() && c->Parent() != w) {
        const int64_t left = w->Left(), top = w->Top();
        if (x >= left && x < left + w->Width() && y >= top && y < top + w->Height()) return Reach::UnderTextWindow;
    }
    return Reach::Clickable;
}

// A clickable control has no description, so the result is empty.
std::string reachText(Reach r) {
    if (r == Reach::UnderTextWindow) return "covered by the text window";
    if (r == Reach::OffScreen) return "off the screen";
    return {};
}

// Turns a click target into a screen point. "next" and named controls use their centres, "text"
// uses the centre of `Form2`, and "main" uses the main window's centre in its own coordinates.
// Only one blank after the word is removed, and label names are compared with the rest exactly as
// given.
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
        return screenPoint(int64_t{f->Left()} + f->Width() / 2, int64_t{f->Top()} + f->Height() / 2);
    }
    if (what == "main") return std::make_pair(m.Width() / 2, m.Height() / 2);
    if (what == "label") {
        for (const TLabel* l : m.Labels)
            if (l && l->Name() == arg) return centreOfControl(l);
        return std::nullopt;
    }
    if (what == "item") {
        // A number that cannot be read becomes 0 and is rejected. "item 1" is the first choice
        // item.
        const long n = std::strtol(arg.c_str(), nullptr, 10);
        if (n < 1 || static_cast<size_t>(n) > m.ChoiceItems.size()) return std::nullopt;
        return centreOfControl(m.ChoiceItems[static_cast<size_t>(n - 1)]);
    }
    if (what == "sprite") {
        for (size_t i = kFirstSpriteLayer; i < m.Images.size(); ++i)
            if (m.Images[i] && m.Images[i]->Name() == arg) return centreOfControl(m.Images[i]);
        return std::nullopt;
    }
    return std::nullopt;
}

// Handles the three harness-only event types; any other type passes through without effect. An
// Expect is counted and reported only when a log is given.
void runProgramEvent(Program& program, const InputEvent& ev, ExpectLog* expects) {
    if (ev.type == InputEvent::Type::Expect) {
        std::string expected, got;
        const bool ok = checkExpectation(program, ev.text, expected, got);
        if (!expects) return;
        ++expects->checked;
        if (ok) return;
        const std::string report = expects->eventsFile + ":" + std::to_string(ev.sourceLine) + ": expected " +
                                   expected + ", got " + got;
        expects->failures.push_back(report);
        if (expects->echo) std::cerr << report << "\n";
        return;
    }
    if (ev.type == InputEvent::Type::Snapshot) {
        const size_t space = ev.text.find(' ');
        // The text always has the form "KIND FILE" as `readEventLines` builds it, so the file name
        // is everything after the first space.
        const std::string kind = ev.text.substr(0, space), file = ev.text.substr(space + 1);
        if (kind == "dump") {
            writeDumpFile(program, file);
        } else {
            // A screenshot composes the full 1024x768 screen before writing the PNG, and a write
            // failure is only reported on stderr.
            Raster screen(1024, 768);
            program.app.compose(screen);
            std::string why;
            if (!savePng(screen, file, &why)) std::cerr << "orvane: cannot write " << file << ": " << why << "\n";
        }
        return;
    }
    if (ev.type == InputEvent::Type::Click) {
        auto at = resolveClickTarget(program, ev.text);
        if (!at) {
            std::cerr << "orvane: nothing to click for 'click " << ev.text << "' at " << program.app.backend().now()
                      << " ms\n";
            return;
        }
        InputEvent e;
        e.x = at->first;
        e.y = at->second;
        // The click is replayed as move, down and up at the resolved point, in that order.
        for (auto type : {InputEvent::Type::MouseMove, InputEvent::Type::MouseDown, InputEvent::Type::MouseUp}) {
            e.type = type;
            program.app.dispatch(e);
        }
    }
}

namespace {

// The marks an events script puts in the event stream for itself, carried as snapshots.
const char* const kLineDone = "when-begins ";
const char* const kLimit = "when-limit ";

InputEvent scriptMark(const char* kind, size_t index) {
    InputEvent e = makeEvent(InputEvent::Type::Snapshot);
    e.text = kind + std::to_string(index);
    return e;
}

std::string describeWait(const std::string& what) {
    if (what == "next") return "the Next prompt";
    if (what == "menu") return "a menu";
    return "nothing typing or pausing";
}

}  // namespace

// Keeps references to the program, the backend and the log, so these must outlive the script.
EventScript::EventScript(Program& program, HeadlessBackend& backend, std::vector<EventLine> lines, ExpectLog& log)
    : program_(program), backend_(backend), lines_(std::move(lines)), log_(log) {}

// Queues from the first line, with time 0 as the end of the line before.
void EventScript::start() { queueFrom(0, 0); }

// Queues lines from `index` on, the line before having been done at `done`, up to the next
// `when`, which begins once the lines before it are done.
void EventScript::queueFrom(size_t index, int64_t done) {
    for (size_t i = index; i < lines_.size(); ++i) {
        const EventLine& line = lines_[i];
        if (line.timing == EventLine::Timing::When) {
            // The begin mark fires once the events before the `when` are due. The lines after it
            // are queued only when the wait is met or runs out.
            backend_.schedule(done, scriptMark(kLineDone, i));
            return;
        }
        // A time from the start that has already passed comes at once.
        done = line.timing == EventLine::Timing::After ? done + line.time : std::max(line.time, done);
        // For example, with `done` at 200, a line "+50" runs at 250 and a line "100" runs at 200.
        for (const InputEvent& e : line.events) backend_.schedule(done, e);
    }
}

// Returns false once the application has terminated, whatever is awaited, so a finished story
// never meets a wait.
bool EventScript::holds(const std::string& what) const {
    const TOrvane_Demo& m = *program_.Orvane_Demo;
    if (program_.app.Terminated()) return false;
    if (what == "next") return m.Label_Next->Visible();
    if (what == "menu") {
        for (const TLabel* item : m.ChoiceItems)
            if (item && item->Visible()) return true;
        return false;
    }
    // Idle: no character is due, no pause counts down, no line is being fetched; a poll for
    // a line that is not there is idle too.
    return !m.String_Timer.Enabled() && !(m.Dot_Timer.Enabled() && m.Dot_Timer.Interval() > 0) &&
           !(m.Text_Timer.Enabled() && !m.Text_Timer.Idle) && !m.Destructor_Timer.Enabled();
}

// Counts the met wait as one passed check. It resumes at the next line with `now` as its start, so
// a "+N" after a `when` counts from the moment the condition held.
void EventScript::meet(int64_t now) {
    const size_t i = waiting_;
    waiting_ = SIZE_MAX;
    ++log_.checked;
    queueFrom(i + 1, now);
}

// Returns true only for the script's own marks, which the caller should then treat as handled. Any
// other event gets false.
bool EventScript::handle(const InputEvent& ev) {
    if (ev.type != InputEvent::Type::Snapshot) return false;
    const bool begins = ev.text.rfind(kLineDone, 0) == 0, limit = ev.text.rfind(kLimit, 0) == 0;
    if (!begins && !limit) return false;
    const size_t index = std::stoul(ev.text.substr(ev.text.find(' ') + 1));
    const int64_t now = backend_.now();
    if (begins) {
        waiting_ = index;
        waitSince_ = now;
        // The limit is scheduled from the moment the wait begins, and an immediate poll meets a
        // condition that already holds at no extra cost.
        backend_.schedule(now + lines_[index].limit, scriptMark(kLimit, index));
        poll();
        return true;
    }
    // A limit mark for a wait already met, or for a line other than the current wait, is ignored.
    if (waiting_ != index) return true;  // met before its limit
    const EventLine& line = lines_[index];
    const std::string report = log_.eventsFile + ":" + std::to_string(line.sourceLine) + ": expected " +
                               describeWait(line.waitFor) + " within " + std::to_string(line.limit) +
                               " ms, got none by " + std::to_string(now) + " ms";
    log_.failures.push_back(report);
    if (log_.echo) std::cerr << report << "\n";
    // The lines after it go on from here, so that one late wait is one failure.
    waiting_ = SIZE_MAX;
    ++log_.checked;
    queueFrom(index + 1, now);
    return true;
}

// Meets the current wait if its condition holds now, and does nothing when no wait is pending.
void EventScript::poll() {
    if (waiting_ != SIZE_MAX && holds(lines_[waiting_].waitFor)) meet(backend_.now());
}

// A wait still pending at the end of the run is reported and counted as one failed check.
void EventScript::finish() {
    if (waiting_ == SIZE_MAX) return;
    const EventLine& line = lines_[waiting_];
    const std::string report = log_.eventsFile + ":" + std::to_string(line.sourceLine) + ": expected " +
                               describeWait(line.waitFor) + " (waiting since " + std::to_string(waitSince_) +
                               " ms), got none by the end of the run at " + std::to_string(backend_.now()) + " ms";
    log_.failures.push_back(report);
    if (log_.echo) std::cerr << report << "\n";
    ++log_.checked;
    waiting_ = SIZE_MAX;
}

}  // namespace orv
