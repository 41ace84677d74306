// Frames are drawn again only where something changed. A back end that keeps its own copy of
// the screen, updated only inside the reported rectangles, must always show exactly what a
// full composition of the screen shows.
#include <gtest/gtest.h>

#include "support/TestPlayer.h"

namespace orv::test {

namespace {

class FrameKeepingBackend : public HeadlessBackend {
public:
    FrameKeepingBackend() : HeadlessBackend(0), shown(1024, 768, 0xFF123456u) {}
    bool showsFrames() const override { return true; }
    void present(const Raster& screen, const Rect& changed) override {
        ++frames;
        lastChanged = changed;
        shown.blit(screen, changed, changed.x, changed.y, {0, 0, 1024, 768});
    }
    Raster shown;
    int frames = 0;
    Rect lastChanged;
};

// Pixels where two screens differ.
int differences(const Raster& a, const Raster& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

}  // namespace

TEST(FramesTest, PartialFramesAlwaysAddUpToTheWholeScreen) {
    auto story = storyWith(
        "{wt 100 80 600 300}Typing a first line into a placed window.\n"
        "{bk 'menu1.jpg'}A background appears behind it.{st}\n"
        "{tb 'Gray'}The page is grey now.{wt 200 150 500 200}{th}{pa 300}{ts}\n"
        "The window moved, hid and came back.\n"
        "{ta 10 'White' 'Black' 'Times New Roman' 'b'}Styled text.{st}\n"
        "end\n");
    FrameKeepingBackend backend;
    Program program(backend, StoryFiles(story->path()));
    Program* p = &program;
    program.app.OnProgramEvent = [p](const InputEvent& ev) { runProgramEvent(*p, ev); };
    std::string error;
    const auto events = parseEvents("4000 key Enter\n8000 move 300 300\n9000 click 300 200\n9500 key Space\n", error);
    ASSERT_TRUE(events) << error;
    for (const auto& e : *events) backend.schedule(e.time, e.event);

    Raster full(1024, 768);
    for (int64_t t : {0, 1, 60, 500, 1000, 3000, 4001, 4600, 5200, 6000, 8000, 9000, 9400, 12000, 20000}) {
        SCOPED_TRACE(t);
        backend.setUntil(t);
        program.Run();
        program.app.presentIfDirty();  // what is due to be shown by now
        program.app.compose(full);
        EXPECT_EQ(differences(backend.shown, full), 0);
    }
    EXPECT_TRUE(program.app.errors().empty());
    // Small changes make small frames: the last one (a cursor blink or a character) is tiny.
    EXPECT_GT(backend.frames, 50);
    EXPECT_LE(backend.lastChanged.w * backend.lastChanged.h, 64 * 64);
}

}  // namespace orv::test

namespace orv::test {

// The story starts 1 ms after start-up; the first frame shows what its first line put on the
// screen instead of start-up's empty one, but waits no longer than a frame interval.
TEST(FramesTest, TheFirstFrameWaitsForTheBootTickButNoLonger) {
    std::string words;
    for (int i = 0; i < 80; ++i) words += "word ";
    auto story = storyWith("{tb 'Gray'}{ti 1}" + words + "\nend\n");
    std::vector<int64_t> shownAt;
    struct Recorder : FrameKeepingBackend {
        std::vector<int64_t>* at;
        void present(const Raster& screen, const Rect& changed) override {
            at->push_back(now());
            FrameKeepingBackend::present(screen, changed);
        }
    } recorder;
    recorder.at = &shownAt;
    Program program(recorder, StoryFiles(story->path()));
    recorder.setUntil(200);
    program.Run();
    ASSERT_GE(shownAt.size(), 5u);
    EXPECT_GE(shownAt.front(), 1);  // after the boot tick ...
    EXPECT_LE(shownAt.front(), 16);  // ... and no later than one frame interval
    // The main window is already grey in the first frame.
    EXPECT_EQ(recorder.shown.at(1000, 760), pixelOf(clGray));
    // Typing at 1 ms a character shows frames at the frame rate, not one per character (the
    // last frame is the one shown when the run stops).
    for (size_t i = 1; i + 1 < shownAt.size(); ++i) EXPECT_GE(shownAt[i] - shownAt[i - 1], 16) << i;
}

}  // namespace orv::test
