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

// Parses an events file's text. On a malformed line returns nothing and says why in `error`.
std::optional<std::vector<TimedEvent>> parseEvents(const std::string& text, std::string& error);

// Where a symbolic click ("next", "label NAME", "item N", "sprite NAME", "text", "main") lands
// on the screen now, or nothing when that thing does not exist.
std::optional<std::pair<int, int>> resolveClickTarget(const Program& program, const std::string& target);

// The expect lines of a replay and how they came out.
struct ExpectLog {
    std::string eventsFile;  // as the reports name it
    bool echo = false;       // print each failure on stderr as it happens
    int checked = 0;
    std::vector<std::string> failures;  // "EVENTS:LINE: expected ..., got ..."
};

// Whether an expectation ("text \"...\"", "var NAME VALUE", "at FILE LINE", "label NAME
// visible|hidden", "menu \"a|b\"", "sprite NAME visible|hidden", "no-errors", "error \"...\"")
// is well formed; says why not in `error`.
bool parseExpectation(const std::string& what, std::string& error);
// Checks a well-formed expectation against the program now. On failure fills `expected` and
// `got` with what was asked for and what was found.
bool checkExpectation(const Program& program, const std::string& what, std::string& expected, std::string& got);

// Carries out a program event on a running program: writes a dump or a screenshot, delivers
// a symbolic click as a press and release at the thing's centre, or checks an expectation
// (its outcome goes to `expects`, when given).
void runProgramEvent(Program& program, const InputEvent& ev, ExpectLog* expects = nullptr);

}  // namespace orv
