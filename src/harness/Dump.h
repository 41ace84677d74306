// The state dump: one JSON object that shows what the player holds, for story authors and
// end-to-end tests. Its keys and their meaning are a stable interface.
#pragma once
#include <string>
#include <vector>

#include "shell/Program.h"

namespace orv {

std::string dumpJson(const Program& program);
// Writes the dump; false (and a note on stderr) when the file cannot be written.
bool writeDumpFile(const Program& program, const std::string& path);
// The text the page shows, one string per screen line (top to bottom), in UTF-8: the dump's
// text runs joined line by line.
std::vector<std::string> pageLines(const Program& program);

}  // namespace orv
