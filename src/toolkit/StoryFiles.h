// Finds story files the way a Windows-authored story expects: names match regardless of
// letter case, "\" and "/" both separate folders, and nothing outside the story folder is
// ever opened (absolute paths, ".." past the root and links leading out are never followed).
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

    // Why a path names no regular file of the story, for the reports of what cannot be opened.
    enum class Problem { None, Missing, Folder, NotRegular, LeadsOutside };
    struct Located {
        std::string realPath;  // set when problem is None
        Problem problem = Problem::Missing;
    };
    // As resolve, with the reason when there is no regular file: a folder, something else that
    // is no regular file (a FIFO, a socket, a device), or a link that leads out of the story
    // folder. Decided with lstat and readlink alone: nothing found is ever opened, and nothing
    // outside the story is looked at.
    Located locate(const std::string& storyPath) const;
    // The reason in a file-open report; a missing file keeps the system's own words.
    static const char* reasonOf(Problem problem);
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
    std::optional<std::string> step(const std::string& dir, const std::string& name, int& hops,
                                    Problem& why) const;
    std::vector<std::string> otherCases(const std::string& dir, const std::string& name) const;
    std::optional<std::string> walk(const std::string& dir, const std::vector<std::string>& parts, size_t i,
                                    int& tries, Problem& why) const;

    std::string root_;      // as given
    std::string realRoot_;  // canonical, for the containment check
    mutable int64_t work_ = 0;
};

}  // namespace orv
