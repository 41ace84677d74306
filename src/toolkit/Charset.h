// The player's own texts are written in UTF-8 in the source, while everything the player
// shows or compares is Windows-1251 bytes, as scripts are. This is the one place the player
// turns the former into the latter.
#pragma once
#include <string>

namespace orv {

// UTF-8 to Windows-1251; characters without a byte become '?'.
std::string AnsiOf(const std::string& utf8);

}  // namespace orv
