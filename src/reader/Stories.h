// Finding stories on the reader's disk: whether a folder or an archive is one, the folders and
// archives of a place, and the list of stories played lately, kept in the data folder.
#pragma once
#include <string>
#include <vector>

namespace orv {

// Why a folder or an archive cannot be played, in one line; empty when it is a story.
std::string whyNotAStory(const std::string& path);

// One thing in a place that the reader may open: a folder to look into, or a story (a folder
// holding script/apex.txt, or a zip archive holding one).
struct PlaceEntry {
    std::string path;
    std::string name;  // as the file system has it
    bool folder = false;
    bool story = false;
};
// The folders and zip archives in `dir`, folders first, each part by name without regard to
// case; hidden ones left out. Archives that hold no story are left out too; at most `most`
// entries are looked at, so that a huge folder still opens at once.
std::vector<PlaceEntry> listPlace(const std::string& dir, size_t most = 2000);

// The parent folder of `path` ("/" has none: itself).
std::string parentOf(const std::string& path);

// The stories played lately, newest first, and the place the reader last looked in.
struct RecentStories {
    std::vector<std::string> stories;
    std::string lastPlace;
};
constexpr size_t kRecentStoriesKept = 10;
// $XDG_DATA_HOME/orvane/recent-stories.
std::string recentStoriesPath();
RecentStories parseRecentStories(const std::string& text);
std::string recentStoriesText(const RecentStories& r);
RecentStories loadRecentStories();
// Puts `story` (made absolute) first, keeps the newest few, and remembers the place it lies
// in; false with a reason when the list cannot be written.
bool noteRecentStory(const std::string& story, std::string* why = nullptr);

}  // namespace orv
