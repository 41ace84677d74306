#include "toolkit/StoryFiles.h"

#include <dirent.h>
#include <sys/stat.h>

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

// The entry of `dir` whose name equals `name` exactly, else the first that matches ignoring case.
std::optional<std::string> findEntry(const std::string& dir, const std::string& name) {
    struct stat st;
    const std::string exact = dir + "/" + name;
    if (lstat(exact.c_str(), &st) == 0) return name;
    DIR* d = opendir(dir.c_str());
    if (!d) return std::nullopt;
    const std::string want = lowerAscii(name);
    std::optional<std::string> found;
    while (dirent* e = readdir(d)) {
        if (lowerAscii(e->d_name) == want) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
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
    std::string dir = realRoot_;
    for (const auto& p : parts) {
        auto e = findEntry(dir, p);
        if (!e) return std::nullopt;
        dir += "/" + *e;
    }
    // Links are followed only while they stay inside the story folder.
    const std::string real = canonical(dir);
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
