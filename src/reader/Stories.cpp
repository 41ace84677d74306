/*
 * Looks at the disk for stories: whyNotAStory judges one path, listPlace lists a folder for
 * browsing, and the recent-stories list is kept as text lines in the data folder. noteRecentStory
 * is the only writer of that list: it loads it, moves the story to the front, trims it to
 * kRecentStoriesKept and writes it atomically. parseRecentStories applies the same limits when
 * reading, so an edited file cannot grow the list past them.
 */
#include "reader/Stories.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>

#include "reader/Settings.h"
#include "toolkit/StoryFiles.h"

namespace orv {

// stat follows links. A regular file is judged by StoryFiles' archive check, with its plain "not a
// zip archive" answer reworded and any other problem appended as given; a folder needs
// script/apex.txt, and anything else is refused.
std::string whyNotAStory(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return path + ": no such folder";
    if (S_ISREG(st.st_mode)) {
        const StoryFiles files(path);
        if (files.archiveProblem().empty()) return {};
        return path + (files.archiveProblem() == "is not a zip archive"
                           ? std::string(" is a file, not a story folder or a zip archive")
                           : " " + files.archiveProblem());
    }
    if (!S_ISDIR(st.st_mode)) return path + " is a file, not a story folder";
    if (!StoryFiles(path).FileExists("script/apex.txt")) return path + " is not a story: it has no script/apex.txt";
    return {};
}

namespace {

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWithZip(const std::string& name) {
    // The name must be longer than the suffix; case is ignored, so "Tale.ZIP" counts.
    return name.size() > 4 && lowered(name.substr(name.size() - 4)) == ".zip";
}

std::string joined(const std::string& dir, const std::string& name) {
    // A slash is added only when dir lacks one: "/" and "x" give "/x"; an empty dir gives the name
    // alone.
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

std::vector<PlaceEntry> listPlace(const std::string& dir, size_t most) {
    std::vector<PlaceEntry> out;
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (!d) return out;
    size_t looked = 0;
    while (const dirent* e = readdir(d.get())) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        // Hidden names are skipped before counting, but entries dropped later still count, so
        // `most` caps the names read in readdir order, not the entries returned; with 0 nothing is
        // listed.
        if (++looked > most) break;
        PlaceEntry entry;
        entry.path = joined(dir, name);
        entry.name = name;
        struct stat st;
        // An entry whose stat fails, such as a broken link, is dropped; a link to a folder lists
        // as a folder.
        if (stat(entry.path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            entry.folder = true;
            entry.story = StoryFiles(entry.path).FileExists("script/apex.txt");
        } else if (S_ISREG(st.st_mode) && endsWithZip(name)) {
            // Only the index is read: an archive holding no story is no use to open.
            if (!whyNotAStory(entry.path).empty()) continue;
            entry.story = true;
        } else {
            continue;
        }
        out.push_back(std::move(entry));
    }
    // Folders before archives, then by name ignoring case; the exact name breaks ties, so "A"
    // comes before "a".
    std::sort(out.begin(), out.end(), [](const PlaceEntry& a, const PlaceEntry& b) {
        if (a.folder != b.folder) return a.folder;
        const std::string la = lowered(a.name), lb = lowered(b.name);
        return la != lb ? la < lb : a.name < b.name;
    });
    return out;
}

std::string parentOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string recentStoriesPath() { return dataDir() + "/recent-stories"; }

RecentStories parseRecentStories(const std::string& text) {
    RecentStories r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // substr(6) keeps the leading slash; a later place line overrides an earlier one.
        if (line.rfind("place /", 0) == 0) {
            r.lastPlace = line.substr(6);
        } else if (!line.empty() && line[0] == '/' && r.stories.size() < kRecentStoriesKept &&
                   std::find(r.stories.begin(), r.stories.end(), line) == r.stories.end()) {
            r.stories.push_back(line);
        }
    }
    return r;
}

std::string recentStoriesText(const RecentStories& r) {
    std::string text = "# orvane: the stories played lately, newest first\n";
    if (!r.lastPlace.empty()) text += "place " + r.lastPlace + "\n";
    for (const std::string& s : r.stories) text += s + "\n";
    return text;
}

RecentStories loadRecentStories() {
    std::string text;
    // A missing file, or one over 256 KiB, gives an empty list, so the next note starts it anew.
    if (!readSmallFile(recentStoriesPath(), 256 * 1024, text)) return {};
    return parseRecentStories(text);
}

bool noteRecentStory(const std::string& story, std::string* why) {
    char buf[PATH_MAX];
    // realpath resolves links, so one story reached by two paths keeps one entry; any failure is
    // reported as missing.
    if (!realpath(story.c_str(), buf)) {
        if (why) *why = story + ": no such folder";
        return false;
    }
    const std::string absolute = buf;
    // One story a line: a name that breaks the line is not kept.
    if (absolute.find_first_of("\r\n") != std::string::npos) {
        if (why) *why = "its name holds a line break";
        return false;
    }
    RecentStories r = loadRecentStories();
    // An entry already in the list moves to the front; with ten stories kept, a new one pushes out
    // the oldest.
    r.stories.erase(std::remove(r.stories.begin(), r.stories.end(), absolute), r.stories.end());
    r.stories.insert(r.stories.begin(), absolute);
    if (r.stories.size() > kRecentStoriesKept) r.stories.resize(kRecentStoriesKept);
    r.lastPlace = parentOf(absolute);
    return makeFolders(dataDir(), why) && writeFileAtomically(recentStoriesPath(), recentStoriesText(r), why);
}

}  // namespace orv
