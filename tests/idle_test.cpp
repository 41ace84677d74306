// A poll that keeps finding nothing need not wake a real program every millisecond: its ticks
// may wait and run in a row before the next other event. Whatever the reader does meanwhile,
// the player must end up exactly where it would have been with every tick on time.
#include <gtest/gtest.h>

#include "harness/Dump.h"
#include "support/TestPlayer.h"

namespace orv::test {

namespace {

class BatchingBackend : public HeadlessBackend {
public:
    BatchingBackend() : HeadlessBackend(0) {}
    bool batchesIdleTicks() const override { return true; }
};

struct PlayerRun {
    explicit PlayerRun(HeadlessBackend& b, const std::string& dir, const std::string& events) : backend(b) {
        program = std::make_unique<Program>(backend, StoryFiles(dir));
        Program* p = program.get();
        program->app.OnProgramEvent = [p](const InputEvent& ev) { runProgramEvent(*p, ev); };
        std::string error;
        const auto parsed = parseEvents(events, error);
        EXPECT_TRUE(parsed) << error;
        if (parsed)
            for (const auto& e : *parsed) backend.schedule(e.time, e.event);
    }
    nlohmann::json at(int64_t t) {
        backend.setUntil(t);
        program->Run();
        return nlohmann::json::parse(dumpJson(*program));
    }
    HeadlessBackend& backend;
    std::unique_ptr<Program> program;
};

}  // namespace

TEST(IdleTicksTest, BatchedPollEndsWhereTickByTickPollingEnds) {
    // The story ends in text and polls; the reader pauses it and answers, hides and fetches the
    // text window, and holds a key: the poll meets each of these in the same order either way.
    StoryDir story(std::map<std::string, std::string>{
        {"script/apex.txt", "{ts}Short story.\nIt ends here.\n"},
    });
    const std::string events =
        "1502 click text\n"   // pause while the poll runs: the Next prompt
        "1736 key Enter\n"    // one more line feed, then the poll again
        "2403 click text\n"   // paused again
        "2405 click text\n"   // waiting: the text window hides
        "2406 click 5 5\n"    // and the main window fetches it back
        "3001 key Enter\n"    // the poll again
        "3100 keydown a\n"
        "3107 keyup a\n";
    HeadlessBackend plainBackend(0);
    BatchingBackend batchingBackend;
    PlayerRun plain(plainBackend, story.path(), events), batched(batchingBackend, story.path(), events);
    for (int64_t t : {100, 1000, 1400, 1503, 1800, 2404, 2405, 2500, 3003, 5000, 5001}) {
        SCOPED_TRACE(t);
        const auto a = plain.at(t), b = batched.at(t);
        EXPECT_EQ(a, b);
        if (t == 1503) {
            EXPECT_TRUE(a["next"]["visible"]);  // the click did pause
        }
        if (t == 2405) {
            EXPECT_FALSE(a["textWindow"]["visible"]);
        }
        if (t == 2500) {
            EXPECT_TRUE(a["textWindow"]["visible"]);
        }
        if (t == 5000) {
            // The poll was really running: BootState alternates.
            EXPECT_EQ(a["timers"]["Text_Timer"]["enabled"], true);
            EXPECT_NE(a["metrics"]["BootState"], plain.at(5001)["metrics"]["BootState"]);
        }
    }
    EXPECT_TRUE(plain.program->app.errors().empty());
}

TEST(IdleTicksTest, TheIdleWordIsTakenBackWhenTheTimerIsEnabledAgain) {
    int64_t clock = 0;
    Scheduler s([&] { return clock; });
    TTimer t(s, "t", 1);
    t.SetEnabled(true);
    t.Idle = true;
    EXPECT_EQ(s.nextDeadline(false, 0), -1);  // a real clock need not wake for it
    EXPECT_EQ(s.nextDeadline(true, 0), 1);
    EXPECT_EQ(s.nextDeadline(false, 5), 1);  // once due, it is due for everyone
    t.SetEnabled(true);                      // someone else wants its next tick on time
    EXPECT_FALSE(t.Idle);
    EXPECT_EQ(s.nextDeadline(false, 0), 1);
}

}  // namespace orv::test

namespace orv::test {

// The cadence of a timer is measured inside its uninterrupted runs: the wait at a Next
// prompt between two runs of typing is no interval of the typing timer's.
TEST(TimerStatsTest, TheCadenceLeavesOutTheWaitsBetweenRuns) {
    auto story = storyWith("abcdef{st}ghijkl\nend\n");
    TestPlayer p(story->path());
    p.key(5000, "Enter");
    p.runUntil(8000);
    const auto& typing = p.program->app.stats().timers.at("String_Timer");
    EXPECT_GE(typing.runs, 2);
    EXPECT_GT(typing.intervals, 8);
    // On the virtual clock every step inside a run is exactly the typing delay.
    EXPECT_EQ(typing.intervalSum, 50 * typing.intervals);
}

}  // namespace orv::test
