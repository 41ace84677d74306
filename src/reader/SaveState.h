// Saved games: the whole state of a playing story in one file, and back. Every field that a
// save holds is named once, in SaveState.cpp's field list, which both writing and reading
// walk; a field added to the player must be added there (the round-trip test compares the
// dump before saving and after loading, key by key, and catches one that was forgotten).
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
