// Saved games: the whole state of a playing story in one file, and back. The interpreter's
// fields are saved in the order of their one list (forEachStateField in script/State.h),
// which both writing and reading walk; the windows' parts (the page, the controls, the
// timers) are named once, in SaveState.cpp's io(), between its runs. A field of the
// interpreter is added to that list; a new field in a save needs a new format version
// (StateField::savedSince and kVersion), so that older saves still load.
//
// A save file: a magic line, the format version, the story's identity (a hash of its
// scripts), the fields, and a checksum of everything before it. Reading checks all of it
// before the player is touched: a damaged save, or one of another story, changes nothing.
#pragma once
#include <cstddef>
#include <string>

#include "shell/Program.h"

namespace orv {

constexpr size_t kMaxSaveBytes = 64u << 20;

// A hash of the story's scripts (names and contents), as hexadecimal text.
std::string storyIdentity(const std::string& storyRoot);
// The name of the folder that holds a story's saves: its folder's name and a hash of its place.
std::string storyFolderId(const std::string& storyRoot);

std::string encodeSave(const Program& program, const std::string& storyHash);
// Loads a save into a running player; false with a reason (and the player unchanged) when
// the bytes are not a whole save of this version of this story.
bool restoreSave(Program& program, const std::string& bytes, const std::string& storyHash, std::string& why);

// The newest save in a folder (empty when none), and a fresh name for the next one; names
// sort in the order they were made. `kind` goes at the end of the name (before ".sav"): the
// story's own save points are told from the reader's saves by it.
std::string latestSaveIn(const std::string& folder);
std::string newSaveName(const std::string& folder, const std::string& kind = "");
// Removes the oldest saves of a kind (by name) until `keep` are left.
void pruneSaves(const std::string& folder, const std::string& kind, size_t keep);
constexpr const char* kSavePointKind = "-point";

}  // namespace orv
