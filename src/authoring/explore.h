// orvane explore: plays a story headless on the virtual clock and, wherever it waits for the
// reader, tries every answer, depth first, passing over states already seen.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orv {

// One answer of the reader at a moment of the story: an events-file action at a virtual time.
struct ExploreChoice {
    int64_t time = 0;
    std::string action;  // "click next", "click item 2", "click label door", "click sprite cat"
};

struct ExplorePath {
    std::vector<ExploreChoice> choices;
    std::string ending;  // how the path ended
    bool error = false;  // an error report appeared on the way
};

struct ExploreError {
    std::string message;  // "FILE:LINE:COL: error: message", as the replay prints it
    std::vector<ExploreChoice> choices;  // what leads to it
};

struct ExploreCoverage {
    std::string file;  // as the story folder spells it
    int lines = 0;
    std::vector<int> missed;  // lines (from 1) no path reaches
};

struct ExploreOptions {
    int maxPaths = 1000;
    int64_t maxTimeMs = 60000;        // wall-clock time for the whole exploration
    int64_t maxStoryTimeMs = 3600000; // virtual time one path may run
    int maxAnswersPerPath = 500;      // a path whose state keeps changing (a counter) ends here
    bool progress = false;            // a progress line on stderr
};

struct ExploreResult {
    std::vector<ExplorePath> paths;
    std::vector<ExploreError> errors;
    // Choices shown at a wait that the reader cannot click (under the text window, off the
    // screen): "FILE:LINE: warning: what is how", each once, with the shortest way to it.
    std::vector<ExploreError> warnings;
    std::vector<ExploreCoverage> coverage;
    std::map<std::string, int> endings;  // ending -> paths
    int states = 0;                      // distinct waiting states
    int pruned = 0;                      // answers that led to a state already explored
    bool complete = true;                // false when a limit stopped the exploration
};

ExploreResult exploreStory(const std::string& storyDir, const ExploreOptions& options);

// An explored path as an events file the headless replay plays back.
std::string eventsOfPath(const ExplorePath& path);

// `orvane explore [--max-paths N] [--max-time S] [--save-paths DIR] [STORY_DIR]`: prints paths,
// endings, errors, warnings and coverage; returns 2 when a path hits an error, else 0 (warnings
// leave it as it is).
int runExplore(int argc, char** argv);

}  // namespace orv
