// Test support: small fixture stories made on the fly, and a player on the headless back end
// that a test drives step by step on the virtual clock.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "harness/Replay.h"
#include "backend/headless/HeadlessBackend.h"
#include "shell/Program.h"

namespace orv::test {

// A story folder in a fresh temporary directory, removed again at the end of the test.
// Files are given as story-relative path -> contents; script text is written in UTF-8 here
// and stored as Windows-1251, as authors' files are.
class StoryDir {
public:
    explicit StoryDir(const std::map<std::string, std::string>& scripts, bool withStartPicture = true);
    ~StoryDir();
    const std::string& path() const { return path_; }
    // Writes a file byte for byte (no conversion).
    void writeRaw(const std::string& rel, const std::string& bytes) const;

private:
    std::string path_;
};

// A story whose apex.txt holds `apex` (UTF-8, converted to Windows-1251).
std::unique_ptr<StoryDir> storyWith(const std::string& apex);

class TestPlayer {
public:
    explicit TestPlayer(const std::string& storyDir, bool displayAvailable = true);
    HeadlessBackend backend;
    std::unique_ptr<Program> program;
    // The outcome of `expect` lines given through events().
    ExpectLog expects;
    TOrvane_Demo& M() { return *program->Orvane_Demo; }

    // Run on the virtual clock up to and including time t.
    void runUntil(int64_t t);
    int64_t now() { return backend.now(); }
    // Queue input; each helper takes the virtual time it happens at.
    void key(int64_t t, const std::string& name);
    void keyDown(int64_t t, const std::string& name);
    void keyUp(int64_t t, const std::string& name);
    void click(int64_t t, int x, int y);
    void click(int64_t t, const std::string& target);  // "next", "text", "main", "label X" ...
    void events(const std::string& eventsText);         // the events-file syntax

    nlohmann::json dump();
    // The text on the page: the dump's runs, one string per screen line (top to bottom).
    std::vector<std::string> pageLines();
    const std::vector<std::string>& errors() const { return program->app.errors(); }
};

// A player of a one-file story, run to just after the first line's commands. A run on a
// script's last line stops after its first command: the story always gets a last line of
// its own.
struct Played {
    explicit Played(const std::string& apex, int64_t until = 5)
        : story(storyWith(apex + ".\n")), player(story->path()) {
        player.runUntil(until);
    }
    nlohmann::json dump() { return player.dump(); }
    std::unique_ptr<StoryDir> story;
    TestPlayer player;
};

// The page's text runs as (x, y, text), in screen order.
using TextRun = std::tuple<int, int, std::string>;
using Runs = std::vector<TextRun>;
Runs runsOf(TestPlayer& p);

// A timer's entry in the dump.
nlohmann::json timer(bool enabled, int interval);

// None of the timers that type or hand over lines is running: the player waits for the reader.
bool typingTimersOff(const nlohmann::json& dump);

}  // namespace orv::test
