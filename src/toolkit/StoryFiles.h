// Finds story files the way a Windows-authored story expects: names match regardless of
// letter case, "\" and "/" both separate folders, and nothing outside the story folder is
// ever opened (absolute paths, ".." past the root and links leading out are never followed).
// The root may also name a zip archive that holds the story: its files are then read from the
// archive where it lies, found by the same rules (see StoryArchive).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/StoryArchive.h"

namespace orv {

class StoryFiles {
public:
    explicit StoryFiles(std::string root = ".", const ArchiveLimits& limits = ArchiveLimits{});
    const std::string& root() const { return root_; }
    // The root names a file rather than a folder: the story is in an archive.
    bool isArchive() const { return isFile_; }
    // The story in the archive; null for a folder, or an archive that cannot be played.
    const StoryArchive* archive() const { return archive_.get(); }
    // Why the archive cannot be played (a phrase to follow its name); empty otherwise.
    const std::string& archiveProblem() const { return archiveProblem_; }
    // How reports name a file of the story: as the story names it, after the archive's name
    // ("story.zip:graph/x.bmp") when the story is in one.
    std::string reportName(const std::string& storyPath) const;

    // The real path of a regular file inside the story, or nothing. In an archive, the name of
    // the entry (archive:entry): it tells files apart, and is no path to open.
    std::optional<std::string> resolve(const std::string& storyPath) const;

    // Why a path names no regular file of the story, for the reports of what cannot be opened.
    // Refused: a file of an archive that the limits against archive bombs refuse.
    enum class Problem { None, Missing, Folder, NotRegular, LeadsOutside, Refused };
    struct Located {
        std::string realPath;  // set when problem is None
        Problem problem = Problem::Missing;
        std::string reason;    // set when problem is Refused
    };
    // As resolve, with the reason when there is no regular file: a folder, something else that
    // is no regular file (a FIFO, a socket, a device), or a link that leads out of the story
    // folder. Decided with lstat and readlink alone: nothing found is ever opened, and nothing
    // outside the story is looked at.
    Located locate(const std::string& storyPath) const;
    // The reason in a file-open report; a missing file keeps the system's own words.
    static const char* reasonOf(Problem problem);
    static std::string reasonOf(const Located& found) {
        return found.problem == Problem::Refused ? found.reason : reasonOf(found.problem);
    }
    // A file of an archive that the limits refuse is there, as an unreadable file on disk is:
    // reading it is what fails, and is reported.
    bool FileExists(const std::string& storyPath) const {
        const Problem p = locate(storyPath).problem;
        return p == Problem::None || p == Problem::Refused;
    }
    // Whole file contents; throws EFOpenError naming storyPath when it cannot be read.
    std::string readAll(const std::string& storyPath) const;
    // A file of the story's archive, whole: false with the reason (without the file's name)
    // when there is no such file or it cannot be read.
    bool readArchived(const std::string& storyPath, std::string& bytes, std::string& why) const;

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

    // A file for a back end that reads it itself (the sound player): its real path, and for a
    // file inside an archive a way to read its bytes. Nothing when there is no such file;
    // throws EFOpenError when the limits refuse it.
    struct Source {
        std::string path;
        std::function<bool(std::string& bytes)> read;  // null: path is a real file
    };
    std::optional<Source> source(const std::string& storyPath) const;

    // The regular files right inside the story's top folder `name` (letter case ignored, its
    // exact spelling preferred): that folder's spelling and the files' names, sorted. Nothing
    // when there is no such folder.
    struct Listing {
        std::string folder;
        std::vector<std::string> files;
    };
    std::optional<Listing> list(const std::string& name) const;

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

    Located locateInArchive(const std::vector<std::string>& parts) const;

    std::string root_;      // as given
    bool isFile_ = false;
    std::shared_ptr<const StoryArchive> archive_;
    std::string archiveProblem_;
    std::string realRoot_;  // canonical, for the containment check
    mutable int64_t work_ = 0;
};

}  // namespace orv
