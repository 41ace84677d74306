/*
 * Reads and writes the reader's settings file as "name = value" lines, and supplies the file and
 * folder helpers the reader's other files use. parseSettings starts from a default Settings and
 * keeps each value it can read; settingsText writes the same keys back with comment lines, so a
 * file it writes from in-range values parses again with no problems. loadSettings chains
 * settingsPath, readSmallFile and parseSettings; saveSettings chains settingsText and
 * writeFileAtomically, which first makes the missing folders through makeFolders. The folder
 * functions read the environment on each call; nothing is cached.
 */
#include "reader/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

namespace orv {

namespace {

// Strips blanks, tabs and carriage returns from both ends, so a file saved with CRLF line ends
// still parses; an all-blank string gives an empty one.
std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Only plain printable ASCII is echoed back in a message.
std::string shown(const std::string& s) {
    std::string out;
    // Cut to 40 characters before replacing, so a long or binary line still gives a short message;
    // any byte outside 0x20..0x7E, a tab included, becomes '?'.
    for (char c : s.substr(0, 40)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

// Accepts only decimal text of at most 9 characters within [lo, hi], which keeps strtol far from
// long's limits. out is written only on success, so on failure the caller's default stays: "150"
// for volume fails and volume stays 100.
bool wholeNumber(const std::string& v, long lo, long hi, int& out) {
    if (v.empty() || v.size() > 9) return false;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v.c_str(), &end, 10);
    // A non-null terminator rejects trailing text such as "50%".
    if (*end != '\0' || errno || n < lo || n > hi) return false;
    out = static_cast<int>(n);
    return true;
}

// An unset or relative HOME falls back to /tmp, so every path built on home() is absolute.
std::string home() {
    const char* h = std::getenv("HOME");
    return (h && h[0] == '/') ? h : "/tmp";
}

// An XDG variable when it holds an absolute path, else the default under the home folder.
std::string xdg(const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    if (v && v[0] == '/') return v;
    return home() + "/" + fallback;
}

}  // namespace

// Line numbers count every line, skipped ones included, so reported numbers match the file. Lines
// starting with '#', ';' or '[' are passed over, section headers among them. A key given twice
// takes its later valid value, since each line assigns straight into s.
Settings parseSettings(const std::string& text, std::vector<std::string>& problems) {
    Settings s;
    // At most five problem lines are kept; the rest are only counted. With eight bad lines the
    // caller gets five entries plus "and 3 more".
    constexpr size_t kMaxProblems = 5;
    size_t more = 0;
    auto problem = [&](int line, const std::string& what) {
        if (problems.size() < kMaxProblems)
            problems.push_back("line " + std::to_string(line) + ": " + what);
        else
            ++more;
    };
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        // Split at the first '=', so a value may itself contain '='.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            problem(number, "'" + shown(line) + "' is not 'name = value'; ignored");
            continue;
        }
        const std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        bool ok = true;
        if (key == "text-speed") {
            char* end = nullptr;
            // Empty or over-long text becomes NaN without strtod being called; end then stays null
            // and the check below fails. "2x" fails at *end, "inf" and "nan" fail isfinite, and
            // "0.1" is below kMinSpeed, so in each case 1.0 stays.
            const double d = value.empty() || value.size() > 12 ? NAN : std::strtod(value.c_str(), &end);
            ok = std::isfinite(d) && end && *end == '\0' && d >= Settings::kMinSpeed && d <= Settings::kMaxSpeed;
            if (ok) s.textSpeed = d;
        } else if (key == "volume") {
            ok = wholeNumber(value, 0, 100, s.volume);
        } else if (key == "full-screen") {
            // Only lower-case "yes" or "no" count; "Yes" is reported and the default stays.
            ok = value == "yes" || value == "no";
            if (ok) s.fullScreen = value == "yes";
        } else if (key == "scaling") {
            ok = value == "sharp" || value == "smooth";
            if (ok) s.sharpScaling = value == "sharp";
        } else if (key == "auto-delay") {
            ok = wholeNumber(value, 0, Settings::kMaxAutoDelay, s.autoDelay);
        } else {
            // An unknown key gets its own message and skips the value message below.
            problem(number, "unknown setting '" + shown(key) + "'; ignored");
            continue;
        }
        if (!ok) problem(number, "'" + shown(value) + "' is not a value for " + key + "; the default is used");
    }
    // Added past the cap, so problems can end with six entries.
    if (more) problems.push_back("and " + std::to_string(more) + " more lines that were ignored");
    return s;
}

std::string settingsText(const Settings& s) {
    char speed[32];
    // %g gives the shortest form: 1.5 is written as "1.5", 2.0 as "2".
    std::snprintf(speed, sizeof speed, "%g", s.textSpeed);
    std::ostringstream o;
    o << "# orvane's settings; the reader's menu writes this file.\n"
      << "# text speed " << Settings::kMinSpeed << " to " << Settings::kMaxSpeed
      << " (times the story's own speed)\n"
      << "text-speed = " << speed << "\n"
      << "# volume 0 to 100\n"
      << "volume = " << s.volume << "\n"
      << "# yes or no\n"
      << "full-screen = " << (s.fullScreen ? "yes" : "no") << "\n"
      << "# smooth (fill the display) or sharp (whole multiples only, pixel for pixel)\n"
      << "scaling = " << (s.sharpScaling ? "sharp" : "smooth") << "\n"
      << "# milliseconds auto-advance waits at a full page, plus a little for each character on it\n"
      << "auto-delay = " << s.autoDelay << "\n";
    return o.str();
}

std::string configDir() { return xdg("XDG_CONFIG_HOME", ".config") + "/orvane"; }
std::string dataDir() { return xdg("XDG_DATA_HOME", ".local/share") + "/orvane"; }
std::string settingsPath() { return configDir() + "/settings.ini"; }

std::string picturesDir() {
    // Order of choice: the variable when absolute, then the user-dirs file, then ~/Pictures.
    if (const char* v = std::getenv("XDG_PICTURES_DIR"); v && v[0] == '/') return v;
    // The desktop's own list of user folders: XDG_PICTURES_DIR="$HOME/Pictures".
    std::string dirs;
    if (readSmallFile(xdg("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs", 65536, dirs)) {
        std::istringstream in(dirs);
        std::string line;
        while (std::getline(in, line)) {
            const std::string key = "XDG_PICTURES_DIR=\"";
            // Only a line starting exactly with the key counts; an indented one is passed over.
            if (line.compare(0, key.size(), key) != 0) continue;
            std::string v = line.substr(key.size());
            const size_t q = v.find('"');
            if (q == std::string::npos) break;
            v.resize(q);
            // substr(5) keeps the slash: with HOME=/home/a, "$HOME/Pictures" becomes
            // /home/a/Pictures.
            if (v.compare(0, 6, "$HOME/") == 0) v = home() + v.substr(5);
            // Only the first matching line is used; a value that is relative after expansion,
            // holds "..", or has no closing quote leaves ~/Pictures.
            if (!v.empty() && v[0] == '/' && v.find("..") == std::string::npos) return v;
            break;
        }
    }
    return home() + "/Pictures";
}

// Makes each prefix in turn with mode 0755, passing over existing ones. For "/a/b": the empty
// prefix is skipped, then "/a", then "/a/b"; i then passes the length and the loop ends. A
// trailing slash only retries the last folder, which gives EEXIST.
bool makeFolders(const std::string& path, std::string* why) {
    std::string sofar;
    size_t i = 0;
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string::npos) slash = path.size();
        sofar = path.substr(0, slash);
        i = slash + 1;
        if (sofar.empty()) continue;
        if (mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) {
            if (why) *why = "cannot make the folder " + sofar + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st;
    // EEXIST is also the answer for a plain file of that name, so the final stat confirms a
    // folder.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (why) *why = path + " is not a folder";
        return false;
    }
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* why) {
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && !makeFolders(path.substr(0, slash), why)) return false;
    std::string tmp = path + ".XXXXXX";
    // mkstemp fills the six X's in place; the temporary file lies beside the target so that rename
    // stays within one file system.
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        if (why) *why = "cannot write beside " + path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes is a failure too; otherwise the loop would never end.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // errno from the writing is kept, since close and rename may change it; the message takes the
    // latest errno, or this one when that is zero.
    const int err = errno;
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        if (why) *why = "cannot write " + path + ": " + std::strerror(errno ? errno : err);
        // On any failure the temporary file goes and the target is untouched.
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool readSmallFile(const std::string& path, size_t limit, std::string& bytes, std::string* why) {
    // Opened without waiting: a FIFO (or a device) in the file's place would block the open
    // until someone writes to it; this way the open returns and the check below refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return false;
    }
    struct stat st;
    // Anything but a regular file is refused here, after the open, which does not wait.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        if (why) *why = path + " is not a regular file";
        return false;
    }
    // Cleared only after the checks, so a failed open or stat leaves the caller's bytes as they
    // were; a failed read leaves them partly filled.
    bytes.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (why) *why = std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
        // A file of exactly limit bytes passes; one more fails, after at most one extra 64 KiB
        // chunk has been read.
        if (bytes.size() > limit) {
            if (why) *why = "larger than " + std::to_string(limit) + " bytes";
            close(fd);
            return false;
        }
    }
    close(fd);
    return true;
}

Settings loadSettings() {
    const std::string path = settingsPath();
    std::string text, why;
    // A missing file gives the defaults silently; any other failure, such as a folder in its place
    // or a file over 64 KiB, is printed.
    if (access(path.c_str(), F_OK) != 0) return Settings{};
    if (!readSmallFile(path, 65536, text, &why)) {
        std::cerr << "orvane: " << path << ": " << why << "; the default settings are used\n";
        return Settings{};
    }
    std::vector<std::string> problems;
    Settings s = parseSettings(text, problems);
    for (const auto& p : problems) std::cerr << "orvane: " << path << ": " << p << "\n";
    return s;
}

bool saveSettings(const Settings& s, std::string* why) {
    return writeFileAtomically(settingsPath(), settingsText(s), why);
}

}  // namespace orv
