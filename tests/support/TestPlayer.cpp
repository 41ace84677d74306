/*
 * Builds throwaway story folders on disk and a player on the headless back end, so a test can
 * drive a run on the virtual clock. StoryDir makes a fresh temporary folder with script, graph and
 * sound subfolders, writes script text converted from UTF-8 to Windows-1251, and deletes the
 * folder when it is destroyed. TestPlayer prefetches the start picture, builds the Program over
 * the story and sends program events through the replay runner into its ExpectLog. The input
 * helpers become events-file lines, which are parsed and scheduled on the back end before runUntil
 * runs the program. The page helpers read the text runs out of a fresh JSON dump.
 */
#include "support/TestPlayer.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "harness/Dump.h"
#include "backend/render/Cp1251.h"

namespace fs = std::filesystem;

namespace orv::test {

StoryDir::StoryDir(const std::map<std::string, std::string>& scripts, bool withStartPicture) {
    std::string tmpl = (fs::temp_directory_path() / "orvane-story-XXXXXX").string();
    // mkdtemp swaps the trailing XXXXXX for a unique name and creates the folder in place; if it
    // returns null, nothing was made and the constructor throws.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary story folder");
    path_ = tmpl;
    fs::create_directories(fs::path(path_) / "script");
    fs::create_directories(fs::path(path_) / "graph");
    fs::create_directories(fs::path(path_) / "sound");
    // The start picture comes from the shared test stories so that start-up finds it; pass false
    // to build a story without one.
    if (withStartPicture)
        fs::copy_file(fs::path(ORVANE_TEST_STORIES) / "common" / "Menu1.jpg", fs::path(path_) / "graph" / "Menu1.jpg");
    // Script texts are converted first and then written raw, so writeRaw itself never converts.
    for (const auto& [rel, utf8] : scripts) writeRaw(rel, cp1251OfUtf8(utf8));
}

StoryDir::~StoryDir() {
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void StoryDir::writeRaw(const std::string& rel, const std::string& bytes) const {
    const fs::path p = fs::path(path_) / rel;
    // Missing parent folders are created, so rel may name a nested path. A "../" prefix writes
    // beside the story folder.
    fs::create_directories(p.parent_path());
    // Binary mode writes the bytes with no line-end translation, and an existing file is
    // overwritten.
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

std::unique_ptr<StoryDir> storyWith(const std::string& apex) {
    return std::make_unique<StoryDir>(std::map<std::string, std::string>{{"script/apex.txt", apex}});
}

TestPlayer::TestPlayer(const std::string& storyDir, bool displayAvailable) : backend(0) {
    backend.displayAvailable = displayAvailable;
    // As the program starts: the start picture is decoded alongside the start-up.
    TImage::PrefetchPicture(StoryFiles(storyDir), kStartPicture);
    program = std::make_unique<Program>(backend, StoryFiles(storyDir));
    Program* p = program.get();
    expects.eventsFile = "events";
    program->app.OnProgramEvent = [this, p](const InputEvent& ev) { runProgramEvent(*p, ev, &expects); };
}

void TestPlayer::runUntil(int64_t t) {
    // Run stops at the bound handed to the back end here, so the limit must be set before Run is
    // called.
    backend.setUntil(t);
    program->Run();
}

void TestPlayer::events(const std::string& text) {
    std::string error;
    auto parsed = parseEvents(text, error);
    // The whole text is parsed before anything is scheduled, so a bad line leaves the queue
    // untouched.
    if (!parsed) throw std::runtime_error("bad events: " + error);
    for (auto& e : *parsed) backend.schedule(e.time, e.event);
}

// Each helper builds a single events-file line; for example key(500, "Enter") becomes "500 key
// Enter".
void TestPlayer::key(int64_t t, const std::string& name) { events(std::to_string(t) + " key " + name); }
void TestPlayer::keyDown(int64_t t, const std::string& name) { events(std::to_string(t) + " keydown " + name); }
void TestPlayer::keyUp(int64_t t, const std::string& name) { events(std::to_string(t) + " keyup " + name); }
void TestPlayer::click(int64_t t, int x, int y) {
    events(std::to_string(t) + " click " + std::to_string(x) + " " + std::to_string(y));
}
void TestPlayer::click(int64_t t, const std::string& target) { events(std::to_string(t) + " click " + target); }

// Every call parses a fresh snapshot, so values read earlier do not change as the run goes on.
nlohmann::json TestPlayer::dump() { return nlohmann::json::parse(dumpJson(*program)); }

std::vector<std::string> TestPlayer::pageLines() {
    std::vector<std::string> lines;
    // A new string starts whenever a run's y differs from the previous run's, and runs with the
    // same y are joined in dump order. For example, runs at y 0, 0 and 16 give two lines. Starting
    // lastY at -1 makes the first run open a line.
    int lastY = -1;
    const nlohmann::json d = dump();
    for (const auto& run : d["text"]["runs"]) {
        const int y = run["y"];
        if (y != lastY) {
            lines.emplace_back();
            lastY = y;
        }
        lines.back() += run["text"].get<std::string>();
    }
    return lines;
}

Runs runsOf(TestPlayer& p) {
    Runs out;
    const nlohmann::json d = p.dump();
    // Runs are taken in dump order, with no sorting.
    for (const auto& r : d["text"]["runs"]) out.emplace_back(r["x"], r["y"], r["text"]);
    return out;
}

nlohmann::json timer(bool enabled, int interval) {
    return nlohmann::json{{"enabled", enabled}, {"interval", interval}};
}

bool typingTimersOff(const nlohmann::json& d) {
    // True only when all three timers are disabled.
    return !d["timers"]["String_Timer"]["enabled"] && !d["timers"]["Text_Timer"]["enabled"] &&
           !d["timers"]["Dot_Timer"]["enabled"];
}

}  // namespace orv::test
