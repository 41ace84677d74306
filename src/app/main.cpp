// orvane: plays a story in a real window, or replays it headless for authors and tests.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <memory>
#include <sstream>

#include "BuildInfo.h"
#include "harness/Dump.h"
#include "app/Options.h"
#include "reader/Reader.h"
#include "harness/Replay.h"
#include "authoring/explore.h"
#include "authoring/lint.h"
#include "authoring/record.h"
#include "reader/SaveState.h"
#include "reader/Settings.h"
#include "reader/Stories.h"
#include "backend/headless/HeadlessBackend.h"
#include "backend/render/Fonts.h"
#include "backend/render/Pictures.h"
#include "backend/sdl/SdlBackend.h"
#include "shell/Program.h"

using namespace orv;

namespace {

bool isStory(const std::string& dir) {
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && StoryFiles(dir).FileExists("script/apex.txt");
}

std::string executableDir() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    return p.substr(0, p.find_last_of('/'));
}

// The bundled demo: next to an installed program, in the data folder, or in the source tree
// of a build that has not been installed.
std::string bundledDemo() {
    const std::string exe = executableDir();
    for (const std::string& d : {exe + "/../share/orvane/demo", std::string(ORVANE_DATA_DIR) + "/demo",
                                 exe + "/../stories/demo", std::string(ORVANE_SOURCE_DIR) + "/stories/demo"})
        if (isStory(d)) return d;
    return {};
}

// The story a run plays: the folder given, else the current folder when it is a story, else
// the bundled demo. Empty, with the reason said on stderr, when there is none to play.
std::string chooseStory(const Options& o) {
    if (o.storyDir) {
        if (const std::string why = whyNotAStory(*o.storyDir); !why.empty()) {
            std::cerr << "orvane: " << why << "\n";
            return {};
        }
        return *o.storyDir;
    }
    if (isStory(".")) return ".";
    const std::string demo = bundledDemo();
    if (demo.empty()) std::cerr << "orvane: no story given, none in this folder, and the bundled demo was not found\n";
    return demo;
}

// The reader's settings: the file's, then the command line's.
Settings settingsFor(const Options& o, bool readFile) {
    Settings s = readFile ? loadSettings() : Settings{};
    if (o.textSpeed) s.textSpeed = *o.textSpeed;
    if (o.volume) s.volume = *o.volume;
    if (o.windowed) s.fullScreen = false;
    return s;
}

// --continue: the latest save, loaded before the first event. False when there is none or it
// cannot be loaded (said on stderr; the story then starts from its beginning).
void continueFromSave(Reader& reader) {
    if (reader.latestSave().empty()) {
        std::cerr << "orvane: no save of this story to continue from; starting from the beginning\n";
        return;
    }
    reader.loadLatest();
}

// Timing figures of a real session: when the first frame was shown, how many frames, and for
// each timer how regularly it ticked (a drift would show as a mean interval above the set one).
void printStats(const Application& app, int64_t endedAt) {
    const auto& s = app.stats();
    std::fprintf(stderr, "orvane: ran %lld ms; first frame at %lld ms; %lld frames\n",
                 static_cast<long long>(endedAt), static_cast<long long>(s.firstFrameAt),
                 static_cast<long long>(s.frames));
    for (const auto& [name, t] : s.timers) {
        const double mean = t.intervals ? static_cast<double>(t.intervalSum) / t.intervals : 0;
        // The same words as before, so that tools reading them keep working; the mean is now
        // taken inside uninterrupted runs only.
        std::fprintf(stderr,
                     "orvane: %-16s %7lld ticks, mean due-to-due %.3f ms, lateness mean %.3f ms max %lld ms, "
                     "%lld uninterrupted runs\n",
                     name.c_str(), static_cast<long long>(t.ticks), mean,
                     t.ticks ? static_cast<double>(t.totalLateness) / t.ticks : 0.0,
                     static_cast<long long>(t.maxLateness), static_cast<long long>(t.runs));
    }
}

// An error report as editors and build logs read it: FILE:LINE:COL: error: message, then the
// command's text on a line of its own.
void printErrorReport(const ErrorReport& r) {
    std::string where = r.place.file.empty() ? std::string("orvane") : r.place.file;
    if (!r.place.file.empty() && r.place.line > 0) {
        where += ":" + std::to_string(r.place.line);
        if (r.place.col > 0) where += ":" + std::to_string(r.place.col);
    }
    std::cerr << where << ": error: " << r.message << "\n";
    if (!r.place.command.empty()) std::cerr << "    " << r.place.command << "\n";
}

// The faces the start-up screen draws with, read on the other core while the program goes
// on with its own start-up (the window, the start picture).
void prepareStartUpFonts() {
    prepareFontsAhead({FontSpec{"Courier New", 8, true}, FontSpec{"Courier New", 8}, FontSpec{"Times New Roman", 8},
                       FontSpec{}});
}

// The start-up screen's picture, decoded on another core meanwhile as well: the program's own
// start-up waits for the fonts almost at once.
void prefetchStartPicture(const std::string& dir) {
    TImage::PrefetchPicture(StoryFiles(dir), kStartPicture);
}

int runHeadless(const Options& o) {
    prepareStartUpFonts();
    HeadlessBackend backend(o.until);
    backend.echoMessages = true;
    std::vector<EventLine> events;
    if (!o.eventsFile.empty()) {
        std::ifstream in(o.eventsFile, std::ios::binary);
        if (!in) {
            std::cerr << "orvane: cannot read the events file " << o.eventsFile << "\n";
            return 2;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        std::string error;
        auto parsed = parseEventLines(ss.str(), error);
        if (!parsed) {
            std::cerr << "orvane: " << o.eventsFile << ": " << error << "\n";
            return 2;
        }
        events = std::move(*parsed);
    }

    const std::string dir = chooseStory(o);
    if (dir.empty()) return 2;
    prefetchStartPicture(dir);
    Program program(backend, StoryFiles(dir));
    ExpectLog expects;
    expects.eventsFile = o.eventsFile;
    expects.echo = true;
    EventScript script(program, backend, std::move(events), expects);
    program.app.OnProgramEvent = [&program, &expects, &script](const InputEvent& ev) {
        if (!script.handle(ev)) runProgramEvent(program, ev, &expects);
    };
    // Start-up has run already: its reports come first.
    for (const ErrorReport& r : program.app.errorsAt()) printErrorReport(r);
    program.app.OnErrorReported = printErrorReport;
    // A replay is the same on every machine: the reader's settings file is not read.
    Reader reader(program, settingsFor(o, false), dir);
    if (o.continueSave) continueFromSave(reader);
    // The events script looks at the story before every wait, ahead of the reader's own look.
    const auto readerBeforeWait = program.app.OnBeforeWait;
    program.app.OnBeforeWait = [&script, readerBeforeWait]() -> TTimer* {
        script.poll();
        return readerBeforeWait ? readerBeforeWait() : nullptr;
    };
    script.start();
    program.Run();
    script.finish();

    // A replay is a check a story can run in CI: any error report or failed expectation
    // fails it, with a summary at the end; a clean one says how many checks held.
    int status = 0;
    const size_t errors = program.app.errors().size();
    if (errors > 0 || !expects.failures.empty()) {
        status = 1;
        std::cerr << "orvane: " << errors << " error report" << (errors == 1 ? "" : "s") << ", "
                  << expects.failures.size() << " of " << expects.checked << " expectation"
                  << (expects.checked == 1 ? "" : "s") << " failed\n";
        for (const std::string& f : expects.failures) std::cerr << "  " << f << "\n";
    } else if (!o.eventsFile.empty()) {
        std::cerr << "orvane: clean replay: " << expects.checked << " check" << (expects.checked == 1 ? "" : "s")
                  << " held, no error reports\n";
    }
    if (!o.dumpFile.empty() && !writeDumpFile(program, o.dumpFile)) status = 1;
    if (!o.screenshotFile.empty()) {
        Raster screen(1024, 768);
        program.app.compose(screen);
        std::string why;
        if (!savePng(screen, o.screenshotFile, &why)) {
            std::cerr << "orvane: cannot write " << o.screenshotFile << ": " << why << "\n";
            status = 1;
        }
    }
    return status;
}

// One story in the window, until it ends or the reader closes it. Returns the story the
// reader chose to play next in the story browser (empty: none), or nothing when the run
// could not go on. Only the first story of a run is recorded and dumped.
std::optional<std::string> playInWindow(const Options& o, SdlBackend& backend, const std::string& dir,
                                        Settings& settings, bool first) {
    Program program(backend, StoryFiles(dir));
    std::unique_ptr<SessionRecorder> recorder;
    if (first && !o.recordFile.empty()) {
        recorder = std::make_unique<SessionRecorder>(program.app, o.recordFile);
        if (!recorder->ok()) {
            std::cerr << "orvane: cannot write the session to " << o.recordFile << "\n";
            return std::nullopt;
        }
    }
    const std::string dumpFile = first ? o.dumpFile : std::string();
    bool dumped = false;
    if (recorder || !dumpFile.empty())
        program.app.OnInputSeen = [&](const InputEvent& ev) {
            if (recorder) recorder->record(ev);
            // The state as the reader leaves it, before the close handler releases it.
            if (ev.type == InputEvent::Type::Quit && !dumpFile.empty() && !dumped) {
                dumped = true;
                writeDumpFile(program, dumpFile);
            }
        };
    Reader reader(program, settings, dir);
    if (first && o.continueSave && !program.app.Terminated()) continueFromSave(reader);
    program.Run();
    program.app.OnInputSeen = nullptr;
    // A story that ended itself (ex) was never closed by the reader: its state is dumped as it
    // ended, as the headless replay dumps it.
    if (!dumpFile.empty() && !dumped) writeDumpFile(program, dumpFile);
    if (recorder) recorder->finish();
    if (o.stats) printStats(program.app, backend.now());
    settings = reader.settings();
    // Noted once the story has been played rather than before its first paint: the list is
    // written to the disk. Whatever it meets (a read-only home), nothing is lost but the note.
    noteRecentStory(dir);
    return reader.chosenStory();
}

int runWindowed(const Options& o) {
    std::string dir = chooseStory(o);
    if (dir.empty()) return 2;
    Settings settings = settingsFor(o, true);
    SdlBackend backend(!settings.fullScreen);
    // The window is shown first, and the fonts of the start-up screen are read meanwhile on
    // the other core: each would otherwise wait for the other. (The program opens its screen
    // again in start-up, which then finds it open, or reports that it cannot.) The display is
    // reached before that thread starts: reaching it changes the environment for a moment,
    // and the fonts' settings are read from the environment.
    backend.startDisplay();
    prepareStartUpFonts();
    prefetchStartPicture(dir);
    backend.openScreen(1024, 768);
    for (bool first = true;; first = false) {
        const std::optional<std::string> next = playInWindow(o, backend, dir, settings, first);
        if (!next) return 2;
        if (next->empty()) return 0;
        dir = *next;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The authors' tools are commands of their own.
    if (argc >= 2 && std::string(argv[1]) == "lint") return runLint(argc - 2, argv + 2);
    if (argc >= 2 && std::string(argv[1]) == "explore") return runExplore(argc - 2, argv + 2);
    std::string error;
    auto options = parseOptions(argc, argv, error);
    if (!options) {
        std::cerr << "orvane: " << error << " (try --help)\n";
        return 2;
    }
    if (options->help) {
        std::cout << usageText();
        return 0;
    }
    if (options->version) {
        std::cout << "orvane " << ORVANE_VERSION << "\n";
        return 0;
    }
    return options->headless ? runHeadless(*options) : runWindowed(*options);
}
