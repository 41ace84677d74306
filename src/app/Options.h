// The command line.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace orv {

struct Options {
    bool help = false;
    bool version = false;
    bool headless = false;
    bool windowed = false;
    bool stats = false;
    std::string eventsFile;
    int64_t until = 60000;
    std::string dumpFile;
    std::string screenshotFile;
    std::string recordFile;
    std::optional<std::string> storyDir;
    // The reader's settings for this run, above what the settings file says.
    std::optional<double> textSpeed;
    std::optional<int> volume;
    // Start from the latest save of the story instead of its beginning.
    bool continueSave = false;
};

// Parses argv; on a bad option returns nothing and sets `error`.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);
std::string usageText();

}  // namespace orv
