// A story inside a zip archive: the folder of the archive that holds script/apex.txt, at the
// top or deeper, with its files named as the scripts name them (Windows-1251), read from the
// archive where it lies. Entries that would lead out of the story (climbing or absolute names,
// drive letters, links) are left out, and entries past the limits against archives that
// unpack to far more than they hold are refused before a byte of them is unpacked.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace orv {

class ZipArchive;

struct ArchiveLimits {
    int64_t maxFileBytes = int64_t{256} << 20;  // one file, unpacked
    int64_t maxRatio = 200;                     // unpacked : packed, for files above ratioFrom
    int64_t ratioFrom = int64_t{1} << 20;
    int64_t maxStoryBytes = int64_t{2} << 30;   // all the story's files together, unpacked
    bool operator<(const ArchiveLimits& o) const {
        return std::tie(maxFileBytes, maxRatio, ratioFrom, maxStoryBytes) <
               std::tie(o.maxFileBytes, o.maxRatio, o.ratioFrom, o.maxStoryBytes);
    }
};

class StoryArchive {
public:
    struct File {
        std::string path;     // below the story's folder, Windows-1251, "/" between parts
        size_t entry = 0;     // in the archive's index
        int64_t size = 0;     // unpacked
        std::string refused;  // why the limits refuse it; empty when it can be read
    };
    // An entry treated as not there, and why (its name in UTF-8, as the archive holds it).
    struct LeftOut {
        std::string name;
        std::string why;
    };

    // The story in the archive at `path`. Null, with the reason (a phrase to follow the
    // archive's name), when the archive cannot be read or holds no story or more than one.
    // An archive opened before (the same file, unchanged) is not read again.
    static std::shared_ptr<const StoryArchive> open(const std::string& path, const ArchiveLimits& limits,
                                                    std::string& why);

    // The archive's own name (its file name, Windows-1251), which reports put before an entry's.
    const std::string& name() const { return name_; }
    // The archive file's real path and what tells whether it changed.
    const std::string& realPath() const { return realPath_; }
    int64_t mtimeNs() const { return mtimeNs_; }
    uint64_t device() const { return device_; }
    uint64_t inode() const { return inode_; }
    // The story's folder in the archive, "" at the top (UTF-8, "/" between parts).
    const std::string& folder() const { return folder_; }

    // The file at `parts` (below the story's folder, Windows-1251), letter case ignored, the exact
    // spelling first; null when there is none, with isFolder telling a folder at that place.
    const File* find(const std::vector<std::string>& parts, bool& isFolder) const;
    // Every file of the story, in path order.
    const std::vector<File>& files() const { return files_; }
    const std::vector<LeftOut>& leftOut() const { return leftOut_; }

    // Reads a file of the story a piece at a time; false with the reason when it cannot.
    bool read(const File& f, const std::function<void(const char*, size_t)>& sink, std::string& why) const;

private:
    std::shared_ptr<ZipArchive> zip_;
    std::string name_, realPath_, folder_;
    int64_t mtimeNs_ = 0;
    uint64_t device_ = 0, inode_ = 0;
    std::vector<File> files_;                          // sorted by path
    std::multimap<std::string, size_t> byKey_;         // lower-case path -> index in files_
    std::set<std::string> folders_;                    // lower-case paths of the story's folders
    std::vector<LeftOut> leftOut_;
};

// A name as an archive stores it, in Windows-1251: from UTF-8 when the archive says so, else
// from the DOS Cyrillic code page (866) that Windows archivers write. Characters with no
// Windows-1251 byte become '?'.
std::string cp1251OfZipName(const std::string& name, bool utf8);
// The same name in UTF-8, for messages.
std::string utf8OfZipName(const std::string& name, bool utf8);

}  // namespace orv
