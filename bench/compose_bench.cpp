// What a frame costs once the story has changed something: composing the changed part of the
// 1024x768 screen (background picture, text window, cursor) after one typed character and
// after a page is cleared, as the window back end is handed it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchStory.h"
#include "backend/render/Raster.h"

using namespace orv;
using namespace orv::bench;

namespace {

// A story whose first line sets a photograph behind a large text window.
std::string composeStory() {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "The quick brown fox jumps over the lazy dog. ";
    return "{bk 'backdrop.jpg'}{wt 40 40 944 600}" + text + "\n";
}

// The story's first page under way, its screen composed whole.
struct ComposePlayer {
    ComposePlayer() {
        story.addPicture(ORVANE_BENCH_BACKDROP, "backdrop.jpg");
        player = std::make_unique<BenchPlayer>(story.dir);
        TOrvane_Demo& m = *player->program.Orvane_Demo;
        m.ReadTxtFile("script/apex.txt");
        m.EnterString();
        player->program.app.compose(screen);
        player->program.app.takeDirtyArea();
    }
    Program& program() { return player->program; }
    BenchStory story{composeStory()};
    std::unique_ptr<BenchPlayer> player;
    Raster screen{1024, 768};
};

// One character typed and the part of the screen it changed composed again.
void BM_ComposeOneCharacter(benchmark::State& state) {
    ComposePlayer p;
    TOrvane_Demo& m = *p.program().Orvane_Demo;
    int64_t pixels = 0;
    for (auto _ : state) {
        if (m.ReadPos > m.lineLength() || m.Label_Next->Visible()) {
            state.PauseTiming();
            m.Label_Next->Hide();
            m.ClearScreen();
            m.LineIndex = 0;
            m.EnterString();
            p.program().app.compose(p.screen);
            p.program().app.takeDirtyArea();
            state.ResumeTiming();
        }
        m.typeOneCharacter();
        const Rect changed = p.program().app.takeDirtyArea();
        p.program().app.compose(p.screen, changed);
        pixels += int64_t{changed.w} * changed.h;
        benchmark::DoNotOptimize(p.screen.row(0));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels/frame"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ComposeOneCharacter)->Unit(benchmark::kNanosecond);

// A full page cleared (the reader answered the Next prompt) and the text window composed again
// over the photograph.
void BM_ComposeFullPageClear(benchmark::State& state) {
    ComposePlayer p;
    TOrvane_Demo& m = *p.program().Orvane_Demo;
    for (auto _ : state) {
        m.ClearScreen();
        const Rect changed = p.program().app.takeDirtyArea();
        p.program().app.compose(p.screen, changed);
        benchmark::DoNotOptimize(p.screen.row(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeFullPageClear)->Unit(benchmark::kMicrosecond);

// The whole screen composed, as for the first frame or after the window was resized.
void BM_ComposeWholeScreen(benchmark::State& state) {
    ComposePlayer p;
    for (auto _ : state) {
        p.program().app.compose(p.screen);
        benchmark::DoNotOptimize(p.screen.row(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeWholeScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
