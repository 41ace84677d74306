// The state dump: one JSON object that shows what the player holds, for story authors and
// end-to-end tests. Its keys and their meaning are a stable interface.
#pragma once
#include <string>

#include "shell/Program.h"

namespace orv {

std::string dumpJson(const Program& program);
// Writes the dump; false (and a note on stderr) when the file cannot be written.
bool writeDumpFile(const Program& program, const std::string& path);

}  // namespace orv
