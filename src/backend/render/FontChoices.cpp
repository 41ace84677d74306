/*
 * Keeps the fonts picked per family and bold/italic flags in a cache file, trusted again only
 * while nothing that could change the lookup has changed. save writes a header with the rules
 * string, one env line per watched variable, one watch line per file with its state, then one
 * tab-separated face line per choice. load checks these lines in turn and rejects the whole file
 * on any mismatch, unknown line or missing variable. Writing goes through a temporary file renamed
 * over the old one.
 */
#include "backend/render/FontChoices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace orv {

namespace {

// load compares its first line against this text, a space and the caller's rules, so a change to
// the rules discards older files.
constexpr const char* kHeader = "orvane font choices 1";

// What fontconfig reads from the environment: where its configuration is, the user's own
// folders, and the language that weighs candidates.
constexpr const char* kWatchedVariables[] = {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT",
                                             "HOME",            "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                             "LANG",            "LANGUAGE",        "LC_ALL",
                                             "LC_CTYPE",        "LC_MESSAGES"};

// The "=" prefix tells a variable set to an empty value ("=") from an unset one ("-").
std::string variable(const char* name) {
    const char* v = std::getenv(name);
    return v ? "=" + std::string(v) : "-";
}

// A file's state as far as a change to it shows: kind, size, modification time and inode,
// or "-" when it is not there. Links are followed: the configuration folders are mostly links
// to the files that say what they do.
std::string stateOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "-";
    std::ostringstream s;
    // Any change to type bits, size, modification time in nanoseconds or inode gives a different
    // string, so a saved watch line stops matching.
    s << (st.st_mode & S_IFMT) << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ' '
      << st.st_ino;
    return s.str();
}

// Tabs and line ends would break the line and field layout, so names containing them are never
// written.
bool fitsOnALine(const std::string& s) { return s.find_first_of("\t\n\r") == std::string::npos; }

bool makeFolders(const std::string& path) {
    // Makes each folder above the file, starting after the leading slash: "/a/b/c" makes "/a" and
    // "/a/b", never "/a/b/c"; folders that already exist are fine.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string dir = path.substr(0, at);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The whole file, when it is a regular file of a sensible size. Opened without waiting: a
// FIFO in its place would otherwise hold every start of the player until someone wrote to it.
bool readKeptFile(const std::string& path, std::string& bytes) {
    constexpr size_t kLimit = 4u << 20;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    bool ok = known && S_ISREG(st.st_mode);
    if (known && !ok)
        std::fprintf(stderr, "orvane: %s is not a regular file; the fonts are looked up afresh\n", path.c_str());
    char buf[65536];
    while (ok) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buf, static_cast<size_t>(n));
        // Passing 4 MiB makes the read fail and the loop stop.
        ok = bytes.size() <= kLimit;
    }
    close(fd);
    return ok;
}

}  // namespace

std::string FontChoices::defaultPath() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // Only absolute paths are used; with neither variable usable the path is empty and save
    // refuses it.
    if (cache && *cache == '/') return std::string(cache) + "/orvane/font-choices";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.cache/orvane/font-choices";
    return {};
}

bool FontChoices::load(const std::string& path, const std::string& rules) {
    std::string bytes;
    if (!readKeptFile(path, bytes)) return false;
    std::istringstream in(bytes);
    std::string line;
    if (!std::getline(in, line) || line != std::string(kHeader) + " " + rules) return false;
    std::map<Key, FontChoice> read;
    std::set<std::string> variablesSeen;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        std::getline(fields, kind, '\t');
        if (kind == "env") {
            std::string name, value;
            std::getline(fields, name, '\t');
            std::getline(fields, value);
            // Values are compared in the same "=value" or "-" form that save writes.
            if (value != variable(name.c_str())) return false;
            variablesSeen.insert(name);
        } else if (kind == "watch") {
            std::string file, state;
            std::getline(fields, file, '\t');
            std::getline(fields, state);
            if (state != stateOf(file)) return false;
        } else if (kind == "face") {
            std::string flags, family, index, style, file;
            std::getline(fields, flags, '\t');
            std::getline(fields, family, '\t');
            std::getline(fields, index, '\t');
            std::getline(fields, style, '\t');
            std::getline(fields, file);
            // Flags are two characters, 'b' or '-' then 'i' or '-'; index and style go through
            // atoi, so text that is not a number reads as 0.
            if (flags.size() != 2 || file.empty()) return false;
            FontChoice c;
            c.file = file;
            c.index = std::atoi(index.c_str());
            c.style = std::atoi(style.c_str());
            // A repeated key keeps the value of its last line.
            read[Key{family, flags[0] == 'b', flags[1] == 'i'}] = c;
        } else {
            return false;
        }
    }
    // A file of an older make that watched fewer variables does not count.
    for (const char* name : kWatchedVariables)
        if (!variablesSeen.count(name)) return false;
    // choices_ is replaced only when the whole file passes; a rejected file leaves the earlier
    // choices in place.
    choices_ = std::move(read);
    return true;
}

const FontChoice* FontChoices::find(const Key& key) const {
    auto it = choices_.find(key);
    return it == choices_.end() ? nullptr : &it->second;
}

void FontChoices::put(const Key& key, const FontChoice& choice) {
    // A choice that could not be written back on one line, or has no file, is dropped without
    // notice.
    if (!fitsOnALine(std::get<0>(key)) || !fitsOnALine(choice.file) || choice.file.empty()) return;
    choices_[key] = choice;
}

bool FontChoices::save(const std::string& path, const std::string& rules, const std::vector<std::string>& watched) const {
    if (path.empty() || !fitsOnALine(rules) || !makeFolders(path)) return false;
    std::ostringstream out;
    out << kHeader << ' ' << rules << '\n';
    for (const char* name : kWatchedVariables) out << "env\t" << name << '\t' << variable(name) << '\n';
    std::set<std::string> once;
    // Each watched file is written once, and a name that would not fit on a line is skipped.
    for (const std::string& w : watched)
        if (fitsOnALine(w) && once.insert(w).second) out << "watch\t" << w << '\t' << stateOf(w) << '\n';
    for (const auto& [key, c] : choices_)
        out << "face\t" << (std::get<1>(key) ? 'b' : '-') << (std::get<2>(key) ? 'i' : '-') << '\t'
            << std::get<0>(key) << '\t' << c.index << '\t' << c.style << '\t' << c.file << '\n';
    // The process id keeps two players saving at once from sharing a temporary file; rename then
    // swaps in the whole new file in one step.
    const std::string temp = path + "." + std::to_string(getpid()) + ".new";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f << out.str();
        f.flush();
        if (!f) {
            f.close();
            // A failed write removes the partial temporary file, leaving the old cache untouched.
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace orv
