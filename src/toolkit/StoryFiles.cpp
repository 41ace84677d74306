#include "toolkit/StoryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolkit/Errors.h"

namespace orv {

namespace {

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string canonical(const std::string& p) {
    char buf[PATH_MAX];
    if (!realpath(p.c_str(), buf)) return {};
    return buf;
}

// Links followed while looking one name up: more than this is a loop.
constexpr int kMaxLinkHops = 40;
// What one look-up of a name costs beside the entries it lists, in the units of work().
constexpr int64_t kNameLookupWork = 2000;
// Spellings tried for one path, in all its parts together.
constexpr int kMaxSpellingTries = 256;

}  // namespace

// Every path handed to the system below is a real path inside the story folder: a name is
// looked at with lstat, a link is read and its target followed one part at a time, and a
// part that would lead out of the story ends the look-up before anything out there is
// touched. Folders are listed (for other letter cases) only once they are known to be inside.
// `why` is given the first reason met that says more than "missing".
std::optional<std::string> StoryFiles::step(const std::string& dir, const std::string& name, int& hops,
                                            Problem& why) const {
    auto leadsOut = [&why]() -> std::optional<std::string> {
        if (why == Problem::Missing) why = Problem::LeadsOutside;
        return std::nullopt;
    };
    if (name.empty() || name == ".") return dir;
    if (name == "..") {
        // Only a link's target climbs (the path's own ".." are taken off before the walk).
        if (dir.size() <= realRoot_.size()) return leadsOut();
        return dir.substr(0, dir.find_last_of('/'));
    }
    work_ += kNameLookupWork;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISLNK(st.st_mode)) return path;
    if (++hops > kMaxLinkHops) return std::nullopt;
    if (st.st_size <= 0 || st.st_size >= PATH_MAX) return std::nullopt;
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), &target[0], target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    std::string at = dir;
    if (target[0] == '/') {
        // An absolute target counts only when it names the story folder's own real path.
        if (target.compare(0, realRoot_.size(), realRoot_) != 0 ||
            (target.size() > realRoot_.size() && target[realRoot_.size()] != '/'))
            return leadsOut();
        at = realRoot_;
        target.erase(0, realRoot_.size());
    }
    size_t from = 0;
    while (from <= target.size()) {
        const size_t slash = std::min(target.find('/', from), target.size());
        auto next = step(at, target.substr(from, slash - from), hops, why);
        if (!next) return std::nullopt;
        at = std::move(*next);
        from = slash + 1;
    }
    return at;
}

// The spellings of `name` in `dir` (a real folder inside the story) that differ from it only
// in letter case, in a fixed order (a folder may hold both "Script" and "script").
std::vector<std::string> StoryFiles::otherCases(const std::string& dir, const std::string& name) const {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    const std::string want = lowerAscii(name);
    while (dirent* e = readdir(d)) {
        ++work_;
        if (e->d_name != name && lowerAscii(e->d_name) == want) out.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// Walks the path's parts below `dir`, the exact spelling first and then the others, to a
// regular file.
std::optional<std::string> StoryFiles::walk(const std::string& dir, const std::vector<std::string>& parts,
                                            size_t i, int& tries, Problem& why) const {
    if (i == parts.size()) {
        struct stat st;
        if (lstat(dir.c_str(), &st) != 0) return std::nullopt;
        if (S_ISREG(st.st_mode)) return dir;
        if (why == Problem::Missing) why = S_ISDIR(st.st_mode) ? Problem::Folder : Problem::NotRegular;
        return std::nullopt;
    }
    auto tryName = [&](const std::string& name) -> std::optional<std::string> {
        // Folders that hold the same names in many letter cases could make the spellings to
        // try grow without end; a path needing more tries than this is not found.
        if (--tries < 0) return std::nullopt;
        int hops = 0;
        const auto real = step(dir, name, hops, why);
        if (!real) return std::nullopt;
        if (i + 1 < parts.size()) {
            struct stat st;
            if (lstat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
        }
        return walk(*real, parts, i + 1, tries, why);
    };
    if (auto found = tryName(parts[i])) return found;
    for (const auto& e : otherCases(dir, parts[i]))
        if (auto found = tryName(e)) return found;
    return std::nullopt;
}

StoryFiles::StoryFiles(std::string root, const ArchiveLimits& limits) : root_(std::move(root)) {
    if (root_.empty()) root_ = ".";
    struct stat st;
    if (stat(root_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A file: the story is in an archive. Nothing is looked up on disk below it.
        isFile_ = true;
        archive_ = StoryArchive::open(root_, limits, archiveProblem_);
        return;
    }
    realRoot_ = canonical(root_);
}

std::string StoryFiles::reportName(const std::string& storyPath) const {
    if (!isFile_) return storyPath;
    std::string name = archive_ ? archive_->name() : root_.substr(root_.find_last_of('/') + 1);
    return name + ":" + storyPath;
}

StoryFiles::Located StoryFiles::locateInArchive(const std::vector<std::string>& parts) const {
    Located found;
    work_ += kNameLookupWork;
    bool isFolder = false;
    const StoryArchive::File* f = archive_->find(parts, isFolder);
    if (!f) {
        if (isFolder) found.problem = Problem::Folder;
        return found;
    }
    if (!f->refused.empty()) {
        found.problem = Problem::Refused;
        found.reason = f->refused;
        return found;
    }
    found.realPath = archive_->realPath() + ":" + f->path;
    found.problem = Problem::None;
    return found;
}

std::optional<std::string> StoryFiles::resolve(const std::string& storyPath) const {
    Located found = locate(storyPath);
    if (found.problem != Problem::None) return std::nullopt;
    return std::move(found.realPath);
}

StoryFiles::Located StoryFiles::locate(const std::string& storyPath) const {
    Located found;
    if (storyPath.empty() || (realRoot_.empty() && !archive_)) return found;
    if (storyPath[0] == '/' || storyPath[0] == '\\') return found;
    if (storyPath.size() >= 2 && storyPath[1] == ':') return found;  // a drive letter
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i <= storyPath.size(); ++i) {
        const char c = i < storyPath.size() ? storyPath[i] : '/';
        if (c == '/' || c == '\\') {
            if (part == "..") {
                if (parts.empty()) return found;  // would leave the story folder
                parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    if (parts.empty()) return found;
    // A name longer than any the system allows cannot be a file of the story.
    for (const auto& p : parts)
        if (p.size() > NAME_MAX) return found;
    if (archive_) return locateInArchive(parts);
    int tries = kMaxSpellingTries;
    if (auto real = walk(realRoot_, parts, 0, tries, found.problem)) {
        found.realPath = std::move(*real);
        found.problem = Problem::None;
    }
    return found;
}

const char* StoryFiles::reasonOf(Problem problem) {
    switch (problem) {
        case Problem::None: return "";
        case Problem::Missing: break;
        case Problem::Folder: return "It is a folder, not a file";
        case Problem::NotRegular: return "It is not a regular file";
        case Problem::LeadsOutside: return "It is reached through a link that leads outside the story folder";
        case Problem::Refused: return "It is refused";
    }
    return "The system cannot find the file specified";
}

std::optional<StoryFiles::FileInfo> StoryFiles::lookup(const std::string& storyPath) const {
    auto real = resolve(storyPath);
    if (!real) return std::nullopt;
    if (archive_) {
        // A file of an archive changes only with the archive.
        FileInfo info;
        info.realPath = std::move(*real);
        const std::string inside = info.realPath.substr(archive_->realPath().size() + 1);
        for (const auto& f : archive_->files())
            if (f.path == inside) info.size = f.size;
        info.mtimeNs = archive_->mtimeNs();
        info.device = archive_->device();
        info.inode = archive_->inode();
        return info;
    }
    struct stat st;
    if (stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    FileInfo info;
    info.realPath = std::move(*real);
    info.size = static_cast<int64_t>(st.st_size);
    info.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    info.device = static_cast<uint64_t>(st.st_dev);
    info.inode = static_cast<uint64_t>(st.st_ino);
    return info;
}

std::string StoryFiles::readAll(const std::string& storyPath) const {
    const Located found = locate(storyPath);
    if (found.problem != Problem::None) throw EFOpenError(reportName(storyPath), reasonOf(found));
    if (archive_) {
        std::string bytes, why;
        if (!readArchived(storyPath, bytes, why)) throw EFOpenError(reportName(storyPath), why);
        return bytes;
    }
    // Opened without waiting: should a FIFO take the file's place after the look-up, the open
    // returns at once and the check below refuses it.
    const int fd = open(found.realPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw EFOpenError(storyPath, std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0) throw EFOpenError(storyPath, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw EFOpenError(storyPath, reasonOf(S_ISDIR(st.st_mode) ? Problem::Folder : Problem::NotRegular));
    std::string bytes;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EFOpenError(storyPath, std::strerror(errno));
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    work_ += static_cast<int64_t>(bytes.size());
    return bytes;
}

bool StoryFiles::readArchived(const std::string& storyPath, std::string& bytes, std::string& why) const {
    bytes.clear();
    const Located found = locate(storyPath);
    if (found.problem != Problem::None || !archive_) {
        why = reasonOf(found);
        return false;
    }
    bool isFolder = false;
    const StoryArchive::File* f = archive_->find({found.realPath.substr(archive_->realPath().size() + 1)}, isFolder);
    if (!f) {
        why = reasonOf(Problem::Missing);
        return false;
    }
    // Only what the index says is ever unpacked, and the limits hold that to a bound.
    bytes.reserve(static_cast<size_t>(f->size));
    if (!archive_->read(*f, [&bytes](const char* p, size_t n) { bytes.append(p, n); }, why)) {
        std::string().swap(bytes);  // nothing half-read is kept
        return false;
    }
    work_ += static_cast<int64_t>(bytes.size());
    return true;
}

std::optional<StoryFiles::Source> StoryFiles::source(const std::string& storyPath) const {
    const Located found = locate(storyPath);
    if (found.problem == Problem::Refused) throw EFOpenError(reportName(storyPath), found.reason);
    if (found.problem != Problem::None) return std::nullopt;
    Source s;
    if (!archive_) {
        s.path = found.realPath;
        return s;
    }
    s.path = reportName(storyPath);
    s.read = [files = *this, storyPath](std::string& bytes) {
        try {
            bytes = files.readAll(storyPath);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    return s;
}

std::optional<StoryFiles::Listing> StoryFiles::list(const std::string& name) const {
    Listing out;
    const std::string want = lowerAscii(name);
    if (archive_) {
        bool found = false;
        for (const auto& f : archive_->files()) {
            const size_t slash = f.path.find('/');
            if (slash == std::string::npos || lowerAscii(f.path.substr(0, slash)) != want) continue;
            const std::string top = f.path.substr(0, slash);
            if (!found || top == name) out.folder = top;
            found = true;
        }
        if (!found) return std::nullopt;
        // Files of every spelling of the folder: look-ups ignore the case of the folder too.
        for (const auto& f : archive_->files()) {
            const size_t slash = f.path.find('/');
            if (slash == std::string::npos || lowerAscii(f.path.substr(0, slash)) != want) continue;
            const std::string rest = f.path.substr(slash + 1);
            if (rest.find('/') == std::string::npos) out.files.push_back(rest);
        }
        std::sort(out.files.begin(), out.files.end());
        out.files.erase(std::unique(out.files.begin(), out.files.end()), out.files.end());
        return out;
    }
    if (realRoot_.empty()) return std::nullopt;
    bool found = false;
    if (DIR* d = opendir(root_.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (lowerAscii(n) == want && (!found || n == name)) out.folder = n;
            if (lowerAscii(n) == want) found = true;
        }
        closedir(d);
    }
    if (!found) return std::nullopt;
    const std::string dir = root_ + "/" + out.folder;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            struct stat st;
            const std::string n = e->d_name;
            if (n != "." && n != ".." && stat((dir + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                out.files.push_back(n);
        }
        closedir(d);
    }
    std::sort(out.files.begin(), out.files.end());
    return out;
}

}  // namespace orv
