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

// Carries out a program event on a running program: writes a dump or a screenshot, or
// delivers a symbolic click as a press and release at the thing's centre.
void runProgramEvent(Program& program, const InputEvent& ev);

}  // namespace orv
