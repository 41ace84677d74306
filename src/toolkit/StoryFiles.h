// Finds story files the way a Windows-authored story expects: names match regardless of
// letter case, "\" and "/" both separate folders, and nothing outside the story folder is
// ever opened (absolute paths, ".." past the root and links leading out all count as missing).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

    // A regular file of the story as it stands now: enough to tell whether it changed.
    struct FileInfo {
        std::string realPath;
        int64_t size = 0;
        int64_t mtimeNs = 0;
        uint64_t device = 0, inode = 0;
        bool sameFile(const FileInfo& o) const {
            return realPath == o.realPath && size == o.size && mtimeNs == o.mtimeNs && device == o.device &&
                   inode == o.inode;
        }
    };
    std::optional<FileInfo> lookup(const std::string& storyPath) const;

    // The work done so far in looking names up and reading files, counted in bytes read
    // (a look-up of a name counts as a fixed number of them): lets the player bound what a run
    // of commands may cost without looking at a clock.
    int64_t work() const { return work_; }

private:
    std::optional<std::string> step(const std::string& dir, const std::string& name, int& hops) const;
    std::vector<std::string> otherCases(const std::string& dir, const std::string& name) const;
    std::optional<std::string> walk(const std::string& dir, const std::vector<std::string>& parts, size_t i,
                                    int& tries) const;

    std::string root_;      // as given
    std::string realRoot_;  // canonical, for the containment check
    mutable int64_t work_ = 0;
};

}  // namespace orv
