// A story folder of the fuzzing process's own, made once and removed at exit, for targets
// that need files on disk.
#pragma once
#include <string>

namespace orv::fuzz {

// The folder (with script/, graph/ holding the start picture, sound/ with one sound).
const std::string& storyFolder();
// Writes `bytes` to the story-relative path, replacing what was there.
void writeStoryFile(const std::string& rel, const std::string& bytes);

}  // namespace orv::fuzz
