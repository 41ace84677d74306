// The reader's settings and the folders orvane keeps its own files in (settings, saves,
// screenshots), found the way the desktop says: the XDG variables, else their defaults.
#pragma once
#include <string>
#include <vector>

namespace orv {

struct Settings {
    // Text speed: typing runs this many times as fast as the story asks (its own `ti` delay
    // stays what it is; only the typing timer's countdowns are shortened or lengthened).
    double textSpeed = 1.0;
    int volume = 100;          // percent
    bool fullScreen = true;
    bool sharpScaling = false;  // whole multiples only, pixel for pixel; else fill the display
    int autoDelay = 1500;       // ms the Next prompt waits in auto-advance, before the page's share

    static constexpr double kMinSpeed = 0.25, kMaxSpeed = 8.0;
    static constexpr int kMaxAutoDelay = 60000;
};

// Reads the settings file's text. Whatever cannot be understood is left at its default and
// described in `problems` (one line each, at most a few); nothing in the text can do more.
Settings parseSettings(const std::string& text, std::vector<std::string>& problems);
std::string settingsText(const Settings& s);

// Loads the settings file (missing: defaults, silently); problems are printed on stderr.
Settings loadSettings();
// Writes it atomically; false with a reason when it cannot.
bool saveSettings(const Settings& s, std::string* why = nullptr);

// $XDG_CONFIG_HOME/orvane (default ~/.config/orvane), $XDG_DATA_HOME/orvane (default
// ~/.local/share/orvane) and the pictures folder ($XDG_PICTURES_DIR, the desktop's user-dirs
// file, else ~/Pictures). Relative XDG values are ignored, as the desktop rules say.
std::string configDir();
std::string dataDir();
std::string picturesDir();
std::string settingsPath();

// Makes a folder and the folders above it; false with a reason when it cannot.
bool makeFolders(const std::string& path, std::string* why = nullptr);
// Writes a whole file so that it is either the old one or the new one, never a mix: a
// temporary file beside it, flushed to the disk, then renamed over it.
bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* why = nullptr);
// Reads a whole file of at most `limit` bytes; false with a reason otherwise.
bool readSmallFile(const std::string& path, size_t limit, std::string& bytes, std::string* why = nullptr);

}  // namespace orv
