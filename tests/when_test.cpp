// Events files that follow the story: `when next|menu|idle` waits with a limit, `+N` times
// after the line before, strict times, the clean replay's line, and `expect at` naming the
// line the player stands on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "support/TestPlayer.h"

namespace orv::test {

namespace {

struct Replayed {
    int status;
    std::string err;
    nlohmann::json dump;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Replayed replay(const StoryDir& story, const std::string& events, int64_t until) {
    story.writeRaw("ev.txt", events);
    const std::string dir = story.path();
    const std::string cmd = "cd '" + dir + "' && '" ORVANE_BINARY "' --headless --events ev.txt --until " +
                            std::to_string(until) + " --dump d.json . 2>'" + dir + "/.err'";
    const int rc = std::system(cmd.c_str());
    Replayed r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(dir + "/.err"), nullptr};
    const std::string d = slurp(dir + "/d.json");
    if (!d.empty()) r.dump = nlohmann::json::parse(d);
    return r;
}

// A page whose length the test can change: a file that follows the story passes on both,
// one with times from the start only on the one it was written for.
std::string storyOf(int words) {
    std::string text;
    for (int i = 0; i < words; ++i) text += "word ";
    return "{wt 0 0 1024 700}{tb 'Black'}{ta 12 'White' 'Black' 'Courier New' ''}"
           "{ln 'Main' '' 900 720 12 'Next' 'White' 'Lime' ''}{ca '' 100 720 12 'White' 'Lime' ''}{vr 'n'}\n" +
           text + "{st}\nChoose:{cs 'One#one|Two#two'}\n{one}{eq 'n' 1}One.{st}\n{ex}\n{two}{eq 'n' 2}Two.{pa 3000}Done.{st}\n{ex}\n\n";
}

}  // namespace

TEST(WhenTest, AFileThatFollowsTheStoryPassesWhateverThePagesLength) {
    const std::string following =
        "when next\n"
        "+0 expect at apex.txt 2\n"
        "+10 key Enter\n"
        "when menu 5000\n"
        "+0 expect menu \"One|Two\"\n"
        "+50 click item 2\n"
        "when idle\n"        // the pause is not idle: it waits until the Next prompt
        "+0 expect text \"Done.\"\n"
        "+0 expect var n 2\n"
        "+0 expect at apex.txt 6\n";
    for (int words : {5, 15}) {
        SCOPED_TRACE(words);
        auto story = storyWith(storyOf(words));
        const Replayed r = replay(*story, following, 120000);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("orvane: clean replay: 8 checks held, no error reports\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.dump["vars"][0]["value"], 2);
    }
    // Times from the start, written for the short page, miss the longer one.
    const std::string fixed = "3000 key Enter\n4500 click item 2\n9000 expect var n 2\n";
    auto shortStory = storyWith(storyOf(5));
    EXPECT_EQ(replay(*shortStory, fixed, 120000).status, 0);
    auto longStory = storyWith(storyOf(15));
    EXPECT_EQ(replay(*longStory, fixed, 120000).status, 1);
}

TEST(WhenTest, RelativeTimesCountFromTheLineBeforeAndTheOldFormKeepsItsMeaning) {
    auto story = storyWith("{vr 'n'}Hi{st}\n{eq 'n' 1}x{st}\n{eq 'n' 2}y{st}\n{ex}\n");
    // +N after a line at a time from the start: the same as writing the sum.
    const Replayed relative = replay(*story, "300 key Enter\n+400 key Enter\n+0 dump a.json\n", 5000);
    const Replayed absolute = replay(*story, "300 key Enter\n700 key Enter\n700 dump b.json\n", 5000);
    EXPECT_EQ(relative.status, 0) << relative.err;
    EXPECT_EQ(slurp(story->path() + "/a.json"), slurp(story->path() + "/b.json"));
    EXPECT_EQ(nlohmann::json::parse(slurp(story->path() + "/a.json"))["time"], 700);
    // After a when, +N counts from the moment it was met.
    const Replayed after = replay(*story, "when next\n+250 dump c.json\n", 5000);
    EXPECT_EQ(after.status, 0) << after.err;
    const nlohmann::json c = nlohmann::json::parse(slurp(story->path() + "/c.json"));
    EXPECT_EQ(c["next"]["visible"], true);
    const int64_t shown = c["time"].get<int64_t>() - 250;
    // The prompt came up with the second letter: nothing later than that is "the moment".
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 300);
    // A time from the start that a +N before it has already passed comes at once, never back in time.
    std::string error;
    const auto timed = parseEvents("+2200 key Enter\n200 click 1 1\n+5 key Space\n", error);
    ASSERT_TRUE(timed) << error;
    std::vector<int64_t> times;
    for (const auto& e : *timed) times.push_back(e.time);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(std::set<int64_t>(times.begin(), times.end()), (std::set<int64_t>{2200, 2205}));
    const Replayed passed = replay(*story, "+2200 key Enter\n200 dump e.json\n", 5000);
    EXPECT_EQ(passed.status, 0) << passed.err;
    EXPECT_EQ(nlohmann::json::parse(slurp(story->path() + "/e.json"))["time"], 2200);
}

TEST(WhenTest, AWaitThatRunsOutFailsTheReplayAndTheRestGoesOn) {
    auto story = storyWith("Hello, a line that takes a while to type.{st}\n{ex}\n");
    const Replayed r = replay(*story, "when menu 2000\n+0 expect text \"Hello\"\nwhen next\n", 10000);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ev.txt:1: expected a menu within 2000 ms, got none by "), std::string::npos) << r.err;
    // The check after it ran from the moment the limit ran out.
    EXPECT_EQ(r.err.find("ev.txt:2:"), std::string::npos) << r.err;
    // A wait still open when the run ends fails too.
    const Replayed open = replay(*story, "when menu\n", 5000);
    EXPECT_EQ(open.status, 1);
    EXPECT_NE(open.err.find("ev.txt:1: expected a menu (waiting since 0 ms), got none by the end of the run at 5000 ms"),
              std::string::npos)
        << open.err;
}

TEST(WhenTest, UnreadableTimesAndWaitsAreErrors) {
    auto story = storyWith("x\n");
    struct Case {
        std::string events, why;
    };
    const std::vector<Case> cases = {
        {"-5 key Enter\n", "line 1: '-5' is not a time"},
        {"++5 key Enter\n", "line 1: '++5' is not a time"},
        {"100ms key Enter\n", "line 1: '100ms' is not a time"},
        {"99999999999999999999 key Enter\n", "line 1: '99999999999999999999' is not a time"},
        {"+ key Enter\n", "line 1: '+' is not a time"},
        {"when\n", "line 1: when needs next, menu or idle"},
        {"when prompt\n", "line 1: when needs next, menu or idle, not 'prompt'"},
        {"when next soon\n", "line 1: 'soon' is not a time limit"},
        {"when next 0\n", "line 1: '0' is not a time limit"},
        {"when next 10 20\n", "line 1: when next takes one time limit"},
        {"+100\n", "line 1: an action is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        const Replayed r = replay(*story, c.events, 1000);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    }
}

// While the story waits at a command that ends its line, the player has already taken the
// next line (the dump's lineIndex says so); `expect at` names the command's line.
TEST(WhenTest, ExpectAtNamesTheLineThePlayerStandsOn) {
    struct Case {
        std::string name, apex, events;
        int line;
    };
    const std::vector<Case> cases = {
        {"a stop ending its line", "a{st}\nb\n", "500 expect at apex.txt ", 1},
        {"a menu ending its line", "{ca '' 10 10 12 'White' 'Lime' ''}{cs 'x#x'}\n{x}b{st}\n", "500 expect at apex.txt ", 1},
        {"a pause ending its line", "{pa 5000}\nb\n", "500 expect at apex.txt ", 1},
        {"a stop inside its line", "a{st}c\nb\n", "500 expect at apex.txt ", 1},
        {"typing on the next line", "a{pa 100}\nbbbbbbbbbbbbbbbbbbbbbbbbb\n", "700 expect at apex.txt ", 2},
        {"a full page in the middle of a line", "{wt 0 0 200 60}{ta 12 'White' 'Black' 'Courier New' ''}\nword word word word word word word word word word\n", "3000 expect at apex.txt ", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto story = storyWith(c.apex);
        const Replayed r = replay(*story, c.events + std::to_string(c.line) + "\n", 4000);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

}  // namespace orv::test
