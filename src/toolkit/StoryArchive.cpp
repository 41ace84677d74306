/*
 * Turns a zip file into one playable story. open checks the file and sorts the archive's entries
 * into usable and left-out ones by their names. It then picks the single folder holding
 * script/apex.txt and builds that folder's sorted file list, each file carrying the verdict of the
 * limits. find answers case-insensitive look-ups from that list, and read unpacks an accepted file
 * through the zip reader. Each successfully opened archive is kept in a process-wide cache as a
 * const shared object, so later opens of the unchanged file with equal limits return it without
 * reading the index again.
 */
#include "toolkit/StoryArchive.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "backend/archive/ZipArchive.h"
#include "backend/render/Cp1251.h"

namespace orv {

namespace {

// The upper half of code page 866, as Unicode.
constexpr char16_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

// Only the bytes 'A' to 'Z' are lowered, so Windows-1251 letters above 0x7F keep their case and
// still have to match exactly in case-blind look-ups.
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Joins parts[from, to) with "/". For example, {"a","b","c"} from 1 to 3 gives "b/c", and from ==
// to gives "".
std::string joined(const std::vector<std::string>& parts, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; ++i) s += (i > from ? "/" : "") + parts[i];
    return s;
}

// A size as the limits' messages give it.
std::string sizeText(int64_t bytes) {
    // A whole number of GiB is named in GiB; otherwise sizes of 1 MiB or more round up. For
    // example, 2 << 30 gives "2 GiB", 256 << 20 gives "256 MiB" and 1572864 gives "2 MiB".
    if (bytes % (int64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (int64_t{1} << 20)) return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Why an entry's name cannot be a file of the story, or "" when it can; `parts` gets its parts.
// Both "/" and "\" separate, as in the scripts' own names.
std::string confine(const std::string& name, std::vector<std::string>& parts, bool& folder) {
    if (name.empty()) return "it has no name";
    if (name.find('\0') != std::string::npos) return "its name holds a NUL character";
    if (name[0] == '/' || name[0] == '\\') return "its name is absolute";
    if (name.find(':') != std::string::npos) return "its name holds a drive letter or a colon";
    // A trailing separator marks a folder entry. Its empty last part is dropped by the loop below.
    folder = name.back() == '/' || name.back() == '\\';
    std::string part;
    // Running one step past the end with a pretend '/' flushes the last part through the same
    // checks. For example, "a/./b\c/" yields {"a","b","c"}, with folder set.
    for (size_t i = 0; i <= name.size(); ++i) {
        const char c = i < name.size() ? name[i] : '/';
        if (c != '/' && c != '\\') {
            part += c;
            continue;
        }
        if (part == "..") return "its name climbs out of the archive's folders";
        if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
    }
    if (parts.empty()) return "it has no name";
    for (const auto& p : parts)
        if (p.size() > NAME_MAX) return "a part of its name is too long";
    return {};
}

struct CacheKey {
    std::string realPath;
    uint64_t device, inode;
    int64_t size, mtimeNs;
    ArchiveLimits limits;
    // The limits are part of the key, so the same archive opened under other limits is read and
    // judged again rather than sharing earlier verdicts.
    bool operator<(const CacheKey& o) const {
        return std::tie(realPath, device, inode, size, mtimeNs, limits) <
               std::tie(o.realPath, o.device, o.inode, o.size, o.mtimeNs, o.limits);
    }
};

}  // namespace

std::string utf8OfZipName(const std::string& name, bool utf8) {
    if (utf8) return name;
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // ASCII bytes pass through unchanged. Each byte from 0x80 up is looked up in the table by
        // its offset from 0x80.
        out += c < 0x80 ? std::string(1, ch) : utf8Of(kCp866High[c - 0x80]);
    }
    return out;
}

std::string cp1251OfZipName(const std::string& name, bool utf8) { return cp1251OfUtf8(utf8OfZipName(name, utf8)); }

std::shared_ptr<const StoryArchive> StoryArchive::open(const std::string& path, const ArchiveLimits& limits,
                                                       std::string& why) {
    struct stat st;
    char real[PATH_MAX];
    // stat follows links, so a link to a regular file is accepted. The cache and all messages then
    // use the resolved real path.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !realpath(path.c_str(), real)) {
        why = "cannot be read";
        return nullptr;
    }
    // The index of a large archive takes a while to read: each archive is read once a run,
    // however many players and tools look at it.
    static std::mutex cacheMutex;
    static std::map<CacheKey, std::shared_ptr<const StoryArchive>> cache;
    // Whole seconds times 10^9 plus the nanosecond part: a change within the same second still
    // gives a different key.
    const int64_t mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const CacheKey key{real, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                       static_cast<int64_t>(st.st_size), mtimeNs, limits};
    // The lock is held through the whole read of the index. A second caller for the same archive
    // waits, then finds it in the cache instead of reading it again.
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    auto zip = ZipArchive::open(real, why);
    if (!zip) return nullptr;
    auto a = std::make_shared<StoryArchive>();
    a->zip_ = zip;
    a->realPath_ = real;
    a->mtimeNs_ = mtimeNs;
    a->device_ = key.device;
    a->inode_ = key.inode;
    // realpath gives an absolute path, so a '/' is always found and base is the archive's file
    // name alone.
    const std::string base = a->realPath_.substr(a->realPath_.find_last_of('/') + 1);
    a->name_ = cp1251OfUtf8(base);

    struct Named {
        std::vector<std::string> parts;  // Windows-1251
        bool folder = false;
    };
    const auto& entries = zip->entries();
    std::vector<Named> named(entries.size());
    std::vector<bool> usable(entries.size(), false);
    // Story folders by their lower-case path, with their spelling (Windows-1251, then UTF-8).
    std::map<std::string, std::pair<std::vector<std::string>, std::string>> stories;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& e = entries[i];
        Named& n = named[i];
        // An entry that fails the name checks, or is a link, goes to leftOut_ under its UTF-8
        // name. Every later pass skips it through usable.
        std::string refusal = confine(cp1251OfZipName(e.name, e.utf8), n.parts, n.folder);
        if (refusal.empty() && e.link) refusal = "it is a link";
        if (!refusal.empty()) {
            a->leftOut_.push_back({utf8OfZipName(e.name, e.utf8), refusal});
            continue;
        }
        usable[i] = true;
        const size_t k = n.parts.size();
        // Both parts are compared in lower case, so "Game/SCRIPT/Apex.TXT" also marks "Game" as a
        // story folder.
        if (!n.folder && k >= 2 && lowerAscii(n.parts[k - 2]) == "script" && lowerAscii(n.parts[k - 1]) == "apex.txt") {
            std::vector<std::string> prefix(n.parts.begin(), n.parts.end() - 2);
            std::string shown = utf8OfZipName(e.name, e.utf8);
            std::replace(shown.begin(), shown.end(), '\\', '/');
            shown = shown.substr(0, shown.size() - std::string("script/apex.txt").size());
            // Keyed by the lower-case folder path, so spellings that differ only in case count as
            // one story. emplace keeps the first spelling met.
            stories.emplace(lowerAscii(joined(prefix, 0, prefix.size())), std::make_pair(prefix, shown));
        }
    }
    if (stories.empty()) {
        why = "is not a story: it holds no script/apex.txt";
        return nullptr;
    }
    if (stories.size() > 1) {
        why = "holds " + std::to_string(stories.size()) + " stories, and plays only an archive of one:";
        for (const auto& [k, s] : stories) why += " " + (s.second.empty() ? std::string("(the top folder)") : s.second);
        return nullptr;
    }
    const std::vector<std::string> prefix = stories.begin()->second.first;
    a->folder_ = stories.begin()->second.second;
    // The shown folder ends in '/' after the suffix is cut; this drops it, leaving "" for a story
    // at the top.
    if (!a->folder_.empty() && a->folder_.back() == '/') a->folder_.pop_back();

    auto inStory = [&prefix](const std::vector<std::string>& parts) {
        if (parts.size() < prefix.size()) return false;
        for (size_t j = 0; j < prefix.size(); ++j)
            if (lowerAscii(parts[j]) != lowerAscii(prefix[j])) return false;
        return true;
    };
    int64_t total = 0;
    std::set<std::string> seen;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!usable[i] || !inStory(named[i].parts)) continue;
        const auto& parts = named[i].parts;
        // Records every folder below the story folder that the entry lies in. For a file
        // "S/a/b/x.bmp" under prefix {"S"} that is "a" and "a/b"; a folder entry "S/a/b/" also
        // adds "a/b" itself.
        for (size_t j = prefix.size() + 1; j < parts.size() + (named[i].folder ? 1 : 0); ++j)
            a->folders_.insert(lowerAscii(joined(parts, prefix.size(), j)));
        if (named[i].folder || parts.size() == prefix.size()) continue;
        File f;
        f.path = joined(parts, prefix.size(), parts.size());
        // seen compares exact spellings, so "A.bmp" and "a.bmp" both become files. find chooses
        // between them.
        if (!seen.insert(f.path).second) continue;  // the same name twice: the first one counts
        f.entry = i;
        const ZipEntry& e = entries[i];
        f.size = e.size > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(e.size);
        const std::string shown = a->name_ + ":" + f.path;
        if (f.size > limits.maxFileBytes) {
            f.refused = "It unpacks to " + sizeText(f.size) + ", more than the " + sizeText(limits.maxFileBytes) +
                        " a file of an archive may";
        } else if (f.size > limits.ratioFrom &&
                   static_cast<uint64_t>(f.size) / limits.maxRatio > e.packedSize) {
            f.refused = "It unpacks to more than " + std::to_string(limits.maxRatio) + " times its packed size";
        } else if (total + f.size > limits.maxStoryBytes) {
            // Only accepted files add to total, in index order. Earlier entries therefore claim
            // the story's budget first, and a refused file does not use it up.
            f.refused = "The story's files would unpack to more than " + sizeText(limits.maxStoryBytes) + " in all";
        } else {
            total += f.size;
        }
        a->files_.push_back(std::move(f));
    }
    std::sort(a->files_.begin(), a->files_.end(), [](const File& x, const File& y) { return x.path < y.path; });
    // Built after the sort, because the stored indices point into the sorted files_.
    for (size_t i = 0; i < a->files_.size(); ++i) a->byKey_.emplace(lowerAscii(a->files_[i].path), i);
    cache[key] = a;
    return a;
}

const StoryArchive::File* StoryArchive::find(const std::vector<std::string>& parts, bool& isFolder) const {
    isFolder = false;
    const std::string exact = joined(parts, 0, parts.size()), key = lowerAscii(exact);
    const auto [from, to] = byKey_.equal_range(key);
    const File* found = nullptr;
    // Sorted by path: the first is the smallest spelling, unless the exact one is there.
    for (auto it = from; it != to; ++it) {
        const File& f = files_[it->second];
        if (f.path == exact) return &f;
        // For example, with "Graph/A.bmp" and "graph/a.bmp" and a request for "GRAPH/a.BMP",
        // neither matches exactly. "Graph/A.bmp" wins, since 'G' sorts before 'g'.
        if (!found || f.path < found->path) found = &f;
    }
    // The folder test is made only when no file matched, so a name that is both a file and a
    // folder is reported as the file.
    if (!found) isFolder = folders_.count(key) > 0;
    return found;
}

bool StoryArchive::read(const File& f, const std::function<void(const char*, size_t)>& sink, std::string& why) const {
    // A refused file fails with the limit's message before the zip reader is asked for any of its
    // bytes.
    if (!f.refused.empty()) {
        why = f.refused;
        return false;
    }
    return zip_->read(f.entry, sink, why);
}

}  // namespace orv
