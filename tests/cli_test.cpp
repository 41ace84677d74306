// The orvane binary as authors and scripts use it: options, the events file, dumps and
// screenshots written by the headless replay.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/TestPlayer.h"

namespace orv::test {

namespace {

struct RunResult {
    int status;
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the binary with `args` in folder `dir`.
RunResult runOrvane(const std::string& dir, const std::string& args) {
    const std::string out = dir + "/.out", err = dir + "/.err";
    const std::string cmd = "cd '" + dir + "' && '" ORVANE_BINARY "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), slurp(err)};
}

// Width and height from a PNG file's header.
std::pair<int, int> pngSize(const std::string& bytes) {
    auto be32 = [&](size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    return {be32(16), be32(20)};
}

}  // namespace

TEST(CommandLineTest, HelpVersionAndBadOptions) {
    auto story = storyWith("x\n");
    struct Case {
        std::string args;
        int status;
        std::string inOut, inErr;
    };
    const std::vector<Case> cases = {
        {"--help", 0, "--headless", ""},
        {"--version", 0, "orvane 0.3", ""},
        {"--frobnicate", 2, "", "unknown option --frobnicate"},
        {"--headless --until soon", 2, "", "--until needs a whole number"},
        {"--headless --dump", 2, "", "--dump needs a value"},
        {"--screenshot s.png", 2, "", "go with --headless"},
        {"--headless --record r.txt", 2, "", "--record records a session in the window"},
        {"--headless a b", 2, "", "only one story folder"},
        {"--headless --events no-such-file.txt", 2, "", "cannot read the events file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult r = runOrvane(story->path(), c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    }
}

TEST(CommandLineTest, MalformedEventsAreRefusedWithTheirLine) {
    auto story = storyWith("x\n");
    struct Case {
        std::string events, why;
    };
    const std::vector<Case> cases = {
        {"100 key Enter\n50 key Enter\n", "line 2: events must be in time order"},
        {"# fine\n\nsoon key Enter\n", "line 3: 'soon' is not a time"},
        {"100 jump\n", "line 1: unknown action 'jump'"},
        {"100 key Shift\n", "line 1: unknown key 'Shift'"},
        {"100 click 10\n", "line 1: click needs X Y"},
        {"100 click label\n", "line 1: click label needs a name"},
        {"100 move 1 2 3\n", "line 1: move needs X Y"},
        {"100 dump\n", "line 1: dump needs a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        story->writeRaw("ev.txt", c.events);
        const RunResult r = runOrvane(story->path(), "--headless --events ev.txt");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    }
}

TEST(CommandLineTest, ReplayWritesDumpsAndScreenshotsAtTheirTimes) {
    auto story = storyWith("#Hello{st}\nWorld\n");
    story->writeRaw("ev.txt",
                    "# the prompt after Hello, answered by a key\n"
                    "400 dump early.json\n"
                    "400 screenshot early.png\n"
                    "500 key Space   # answer\n"
                    "2000 quit\n");
    const RunResult r = runOrvane(story->path(), "--headless --events ev.txt --until 5000 --dump end.json "
                                                 "--screenshot end.png");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto early = nlohmann::json::parse(slurp(story->path() + "/early.json"));
    EXPECT_EQ(early["time"], 400);
    EXPECT_TRUE(early["next"]["visible"]);
    EXPECT_TRUE(early["flags"]["Held"]);
    const auto end = nlohmann::json::parse(slurp(story->path() + "/end.json"));
    EXPECT_EQ(end["time"], 2000);
    EXPECT_TRUE(end["exited"]);
    EXPECT_FALSE(end["next"]["visible"]);
    // Held: the page was not cleared, and World went on where Hello ended.
    std::string page;
    for (const auto& run : end["text"]["runs"]) page += run["text"].get<std::string>() + "|";
    EXPECT_EQ(page, "Test|HelloWorld|");
    for (const char* png : {"/early.png", "/end.png"})
        EXPECT_EQ(pngSize(slurp(story->path() + png)), std::make_pair(1024, 768)) << png;
}

TEST(CommandLineTest, ErrorReportsGoToStandardErrorAndTheRunGoesOn) {
    auto story = storyWith("{ti 'fast'}x\nmore\n");
    const RunResult r = runOrvane(story->path(), "--headless --until 1000 --dump d.json");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("script/apex.txt:1:1: error: 'fast' is not a valid integer value.\n    {ti 'fast'}\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("1 error report, 0 of 0 expectations failed"), std::string::npos) << r.err;
    const auto d = nlohmann::json::parse(slurp(story->path() + "/d.json"));
    EXPECT_EQ(d["errors"], nlohmann::json::array({"'fast' is not a valid integer value."}));
    EXPECT_EQ(d["time"], 1000);
    EXPECT_FALSE(d["exited"]);
}

TEST(CommandLineTest, StoryFolderDefaultsToTheCurrentFolder) {
    auto story = storyWith("Hi\nthere\n");
    const RunResult here = runOrvane(story->path(), "--headless --until 300 --dump d.json");
    ASSERT_EQ(here.status, 0) << here.err;
    const auto d = nlohmann::json::parse(slurp(story->path() + "/d.json"));
    EXPECT_EQ(d["script"]["file"], "script/apex.txt");
    EXPECT_TRUE(d["errors"].empty());
    // Given explicitly from elsewhere, the same story plays the same way.
    const RunResult there = runOrvane(std::filesystem::temp_directory_path().string(),
                                      "--headless --until 300 --dump '" + story->path() + "/e.json' '" +
                                          story->path() + "'");
    ASSERT_EQ(there.status, 0) << there.err;
    EXPECT_EQ(nlohmann::json::parse(slurp(story->path() + "/e.json"))["text"], d["text"]);
}

// The font files chosen for the start-up faces are kept between runs and used while nothing
// they depend on changes. Shown here with a kept choice made wrong on purpose: the program
// believes it (the start-up check of the typewriter font then fails), until one of the
// files the choice was stamped with changes.
TEST(CommandLineTest, KeptFontChoicesAreUsedUntilWhatTheyDependOnChanges) {
    auto story = storyWith("Hello{st}\n");
    const std::string cache = story->path() + "/cache", kept = cache + "/orvane/font-choices";
    const std::string run = "XDG_CACHE_HOME='" + cache + "' '" ORVANE_BINARY "' --headless --until 1000";
    auto playOnce = [&] {
        const std::string err = story->path() + "/.err";
        const std::string cmd = "cd '" + story->path() + "' && " + run + " >/dev/null 2>'" + err + "'";
        const int rc = std::system(cmd.c_str());
        return RunResult{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, "", slurp(err)};
    };
    const RunResult first = playOnce();
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string written = slurp(kept);
    ASSERT_NE(written.find("\tCourier New\t"), std::string::npos) << written;

    // The typewriter's face made a proportional one: every line kept, the stamp still holds.
    auto fileOf = [](const std::string& text, const std::string& face) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line))
            if (line.rfind("face\t--\t" + face + "\t", 0) == 0) return line.substr(line.rfind('\t') + 1);
        return std::string();
    };
    const std::string serif = fileOf(written, "Times New Roman"), mono = fileOf(written, "Courier New");
    ASSERT_FALSE(serif.empty()) << written;
    ASSERT_NE(serif, mono);
    std::string edited = written;
    const size_t at = edited.find(mono, edited.find("face\t--\tCourier New\t"));
    edited.replace(at, mono.size(), serif);
    const std::string watched = story->path() + "/watched.conf";
    std::ofstream(watched) << "one";
    struct stat st;
    ASSERT_EQ(stat(watched.c_str(), &st), 0);
    std::ofstream(kept, std::ios::trunc) << edited << "watch\t" << watched << "\t" << (st.st_mode & S_IFMT) << " "
                                         << st.st_size << " " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " "
                                         << st.st_ino << "\n";
    const RunResult believed = playOnce();
    EXPECT_NE(believed.err.find("шрифтом"), std::string::npos) << believed.err;

    // A file the choices depend on changes: they are made again, right.
    std::ofstream(watched, std::ios::trunc) << "two, longer";
    const RunResult again = playOnce();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err.find("шрифтом"), std::string::npos) << again.err;
    EXPECT_EQ(fileOf(slurp(kept), "Courier New"), mono);
}

// A run without a window (a replay, a check in CI) loads nothing of the window system or the
// sound: those libraries are most of what starting would otherwise cost. The loader's own
// account of the files it maps is the witness; the libraries the run does use show that the
// account was read.
TEST(CommandLineTest, AHeadlessRunLoadsNeitherTheWindowSystemNorTheSound) {
    auto story = storyWith("{bk 'Menu1.jpg'}Hello, reader{st}\nMore to read\n");
    const std::string err = story->path() + "/.err";
    const std::string cmd = "cd '" + story->path() + "' && LD_DEBUG=files '" ORVANE_BINARY
                            "' --headless --until 3000 >/dev/null 2>'" + err + "'";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << slurp(err);
    const std::string loaded = slurp(err);
    for (const char* used : {"libjpeg", "libfreetype", "libfontconfig"})
        EXPECT_NE(loaded.find(std::string("file=") + used), std::string::npos) << used;
    for (const char* unused : {"libSDL2", "libX11", "libxcb", "libasound", "libpulse", "libwayland"})
        EXPECT_EQ(loaded.find(std::string("file=") + unused), std::string::npos) << unused;
}

}  // namespace orv::test
