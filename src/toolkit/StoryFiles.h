// Finds story files the way a Windows-authored story expects: names match regardless of
// letter case, "\" and "/" both separate folders, and nothing outside the story folder is
// ever opened (absolute paths, ".." past the root and links leading out all count as missing).
#pragma once
#include <optional>
#include <string>

namespace orv {

class StoryFiles {
public:
    explicit StoryFiles(std::string root = ".");
    const std::string& root() const { return root_; }
    // The real path of a regular file inside the story, or nothing.
    std::optional<std::string> resolve(const std::string& storyPath) const;
    bool FileExists(const std::string& storyPath) const { return resolve(storyPath).has_value(); }
    // Whole file contents; throws EFOpenError naming storyPath when it cannot be read.
    std::string readAll(const std::string& storyPath) const;

private:
    std::string root_;      // as given
    std::string realRoot_;  // canonical, for the containment check
};

}  // namespace orv
