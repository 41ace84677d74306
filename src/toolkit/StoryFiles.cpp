#include "toolkit/StoryFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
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

// The entries of `dir` that `name` may mean: the exact one first, then those that differ
// only in letter case (a folder may hold both "Script" and "script").
std::vector<std::string> entriesFor(const std::string& dir, const std::string& name) {
    std::vector<std::string> out;
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0) out.push_back(name);
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    const std::string want = lowerAscii(name);
    while (dirent* e = readdir(d))
        if (e->d_name != name && lowerAscii(e->d_name) == want) out.emplace_back(e->d_name);
    closedir(d);
    std::sort(out.begin() + (out.empty() || out[0] != name ? 0 : 1), out.end());
    return out;
}

// Walks the path's parts below `dir`, trying every spelling, to a regular file.
std::optional<std::string> walk(const std::string& dir, const std::vector<std::string>& parts, size_t i) {
    if (i == parts.size()) {
        struct stat st;
        if (stat(dir.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return dir;
        return std::nullopt;
    }
    for (const auto& e : entriesFor(dir, parts[i]))
        if (auto found = walk(dir + "/" + e, parts, i + 1)) return found;
    return std::nullopt;
}

}  // namespace

StoryFiles::StoryFiles(std::string root) : root_(std::move(root)) {
    if (root_.empty()) root_ = ".";
    realRoot_ = canonical(root_);
}

std::optional<std::string> StoryFiles::resolve(const std::string& storyPath) const {
    if (storyPath.empty() || realRoot_.empty()) return std::nullopt;
    if (storyPath[0] == '/' || storyPath[0] == '\\') return std::nullopt;
    if (storyPath.size() >= 2 && storyPath[1] == ':') return std::nullopt;  // a drive letter
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i <= storyPath.size(); ++i) {
        const char c = i < storyPath.size() ? storyPath[i] : '/';
        if (c == '/' || c == '\\') {
            if (part == "..") {
                if (parts.empty()) return std::nullopt;  // would leave the story folder
                parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    if (parts.empty()) return std::nullopt;
    const auto found = walk(realRoot_, parts, 0);
    if (!found) return std::nullopt;
    // Links are followed only while they stay inside the story folder.
    const std::string real = canonical(*found);
    if (real.empty() || real.compare(0, realRoot_.size(), realRoot_) != 0 ||
        (real.size() > realRoot_.size() && real[realRoot_.size()] != '/'))
        return std::nullopt;
    struct stat st;
    if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return real;
}

std::string StoryFiles::readAll(const std::string& storyPath) const {
    auto real = resolve(storyPath);
    if (!real) throw EFOpenError(storyPath, "The system cannot find the file specified");
    std::ifstream in(*real, std::ios::binary);
    if (!in) throw EFOpenError(storyPath, std::strerror(errno));
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace orv
