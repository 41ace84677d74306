// Headless replay: the events file, and the program events it asks for (dumps, screenshots,
// clicks on named things).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/Backend.h"
#include "shell/Program.h"

namespace orv {

struct TimedEvent {
    int64_t time;
    InputEvent event;
};

// One line of an events file: when it comes, and what it does.
struct EventLine {
    enum class Timing {
        At,     // `time` ms from the start
        After,  // `time` ms after the line before was done (+N)
        When    // as soon as the story shows `waitFor` (next, menu, idle), within `limit` ms
    } timing = Timing::At;
    int64_t time = 0;
    std::string waitFor;
    int64_t limit = 0;
    std::vector<InputEvent> events;
    int sourceLine = 0;
};

// How long a `when` line waits when it names no limit.
constexpr int64_t kDefaultWhenLimit = 60000;

// Parses an events file's text. On a malformed line returns nothing and says why in `error`.
std::optional<std::vector<EventLine>> parseEventLines(const std::string& text, std::string& error);
// The same as timed events, for files whose times are all known beforehand (no `when`).
std::optional<std::vector<TimedEvent>> parseEvents(const std::string& text, std::string& error);

// Where a symbolic click ("next", "label NAME", "item N", "sprite NAME", "text", "main") lands
// on the screen now, or nothing when that thing does not exist.
std::optional<std::pair<int, int>> resolveClickTarget(const Program& program, const std::string& target);

// Whether the reader can click a thing of the main window where a click aimed at it lands (its
// centre, as the replay's symbolic clicks): a text window that is shown stays above the main
// window and takes the click, and a centre off the 1024x768 screen is out of reach.
enum class Reach { Clickable, UnderTextWindow, OffScreen };
Reach reachOf(const Program& program, const TControl* c);
// "covered by the text window", "off the screen", or nothing for a thing that can be clicked.
std::string reachText(Reach r);

// The expect lines of a replay and how they came out.
struct ExpectLog {
    std::string eventsFile;  // as the reports name it
    bool echo = false;       // print each failure on stderr as it happens
    int checked = 0;
    std::vector<std::string> failures;  // "EVENTS:LINE: expected ..., got ..."
};

// Whether an expectation ("text \"...\"", "var NAME VALUE", "at FILE LINE", "label NAME
// visible|hidden|clickable", "menu \"a|b\"", "sprite NAME visible|hidden|clickable", "no-errors",
// "error \"...\"") is well formed; says why not in `error`. `visible` asks only whether the
// thing is shown; `clickable` also asks that the text window does not cover it and that it is
// on the screen.
bool parseExpectation(const std::string& what, std::string& error);
// Checks a well-formed expectation against the program now. On failure fills `expected` and
// `got` with what was asked for and what was found.
bool checkExpectation(const Program& program, const std::string& what, std::string& expected, std::string& got);

// Carries out a program event on a running program: writes a dump or a screenshot, delivers
// a symbolic click as a press and release at the thing's centre, or checks an expectation
// (its outcome goes to `expects`, when given).
void runProgramEvent(Program& program, const InputEvent& ev, ExpectLog* expects = nullptr);

class HeadlessBackend;

// Plays the lines of an events file into a headless run. Lines with times known beforehand
// are queued as they come; a `when` line waits, from the moment the line before was done,
// until the story shows what it names, and the lines after it are queued from that moment.
// A `when` that is not met within its limit, or before the run ends, is a failed check.
class EventScript {
public:
    EventScript(Program& program, HeadlessBackend& backend, std::vector<EventLine> lines, ExpectLog& log);
    // Queues the lines up to the first `when`.
    void start();
    // Takes the script's own marks out of the event stream; true when `ev` was one.
    bool handle(const InputEvent& ev);
    // Looks at the story before each wait: a `when` that holds is done.
    void poll();
    // At the end of the run: a `when` still waiting fails.
    void finish();

private:
    bool holds(const std::string& what) const;
    void queueFrom(size_t index, int64_t done);
    void meet(int64_t now);
    Program& program_;
    HeadlessBackend& backend_;
    std::vector<EventLine> lines_;
    ExpectLog& log_;
    size_t waiting_ = SIZE_MAX;  // the `when` line being waited on, once it has begun
    int64_t waitSince_ = 0;
};

}  // namespace orv
