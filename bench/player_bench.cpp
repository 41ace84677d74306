// Throughput of the player's hot paths on the headless back end: the run loop executing
// consecutive commands, one tick of the character pump, and one pointer move over a screen
// full of labels.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "backend/headless/HeadlessBackend.h"
#include "shell/Program.h"

namespace fs = std::filesystem;
using namespace orv;

namespace {

// A throwaway story folder holding script/apex.txt.
struct BenchStory {
    explicit BenchStory(const std::string& apex) {
        std::string tmpl = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        fs::create_directories(fs::path(dir) / "script");
        std::ofstream(fs::path(dir) / "script" / "apex.txt", std::ios::binary) << apex;
    }
    ~BenchStory() { fs::remove_all(dir); }
    std::string dir;
};

// A player whose start-up ran to the end: the surface, the font probe and the defaults exist.
struct BenchPlayer {
    explicit BenchPlayer(const std::string& dir) : program(backend, StoryFiles(dir)) {
        program.Orvane_Demo->Form2 = program.Form2.get();
    }
    HeadlessBackend backend{0};
    Program program;
};

void BM_RunLoopCommands(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    std::string apex = "{vr 'count'}{vr 'total'}\n";
    for (int i = 0; i < lines; ++i) apex += "{eq 'count' count+1} {eq 'total' total+count}\n";
    apex += "Done.\n";
    BenchStory story(apex);
    // The run needs a start picture; give it one made of nothing but a colour.
    fs::create_directories(fs::path(story.dir) / "graph");
    fs::copy_file(fs::path(ORVANE_BENCH_PICTURE), fs::path(story.dir) / "graph" / "Menu1.jpg");
    BenchPlayer p(story.dir);
    TOrvane_Demo& m = *p.program.Orvane_Demo;
    m.ReadTxtFile("script/apex.txt");
    for (auto _ : state) {
        m.Vars.clear();
        m.LineIndex = 0;
        m.EnterString();  // one run: every command line, up to the closing text
        benchmark::DoNotOptimize(m.Vars.data());
    }
    state.SetItemsProcessed(state.iterations() * (2 * lines + 2));
    state.counters["commands/run"] = 2 * lines + 2;
}
BENCHMARK(BM_RunLoopCommands)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_CharacterTick(benchmark::State& state) {
    std::string line;
    for (int i = 0; i < 40; ++i) line += "The quick brown fox jumps over the lazy dog. ";
    BenchStory story(line + "\n");
    fs::create_directories(fs::path(story.dir) / "graph");
    fs::copy_file(fs::path(ORVANE_BENCH_PICTURE), fs::path(story.dir) / "graph" / "Menu1.jpg");
    BenchPlayer p(story.dir);
    TOrvane_Demo& m = *p.program.Orvane_Demo;
    m.ReadTxtFile("script/apex.txt");
    m.EnterString();
    for (auto _ : state) {
        if (m.ReadPos > m.lineLength() || m.Label_Next->Visible()) {
            state.PauseTiming();
            m.Label_Next->Hide();
            m.ClearScreen();
            m.LineIndex = 0;
            m.EnterString();
            state.ResumeTiming();
        }
        m.On_();  // one character: wrap test, draw, cursor
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CharacterTick)->Unit(benchmark::kNanosecond);

// One pointer move over a screen of 200 script labels: finding the window and the topmost
// label under the pointer, the leave of the label it came from and the hover colour of the
// new one. The two points lie over the two labels made first, which the hit test reaches
// last.
void BM_HoverOverLabels(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::string apex;
    for (int i = 0; i < count; ++i) {
        const int col = i % 10, row = i / 10;
        apex += "{lb 'L" + std::to_string(i) + "' '' " + std::to_string(2 + col * 102) + " " +
                std::to_string(2 + row * 38) + " 12 'Label " + std::to_string(i) + "' 'White' 'Red' ''}";
    }
    apex += "{st}\n.\n";  // a run on the last line would stop after its first command
    BenchStory story(apex);
    fs::create_directories(fs::path(story.dir) / "graph");
    fs::copy_file(fs::path(ORVANE_BENCH_PICTURE), fs::path(story.dir) / "graph" / "Menu1.jpg");
    BenchPlayer p(story.dir);
    TOrvane_Demo& m = *p.program.Orvane_Demo;
    m.ReadTxtFile("script/apex.txt");
    m.EnterString();
    if (m.Labels.size() != static_cast<size_t>(count)) {
        state.SkipWithError("the labels were not made");
        return;
    }
    InputEvent moves[2];
    for (int k = 0; k < 2; ++k) {
        const TLabel* l = m.Labels[static_cast<size_t>(k)];
        moves[k].type = InputEvent::Type::MouseMove;
        moves[k].x = l->Left() + l->Width() / 2;
        moves[k].y = l->Top() + l->Height() / 2;
    }
    int k = 0;
    for (auto _ : state) {
        p.program.app.dispatch(moves[k]);
        k ^= 1;
        benchmark::DoNotOptimize(m.Labels[0]->Font().Color());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HoverOverLabels)->Arg(200)->Unit(benchmark::kNanosecond);

// A 64 x 64 24-bit bitmap in one colour, the bottom-left pixel (the transparent colour) apart.
std::string spriteBitmap() {
    const int w = 64, h = 64, stride = w * 3;
    auto le32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    std::string pixels(static_cast<size_t>(stride * h), '\x80');
    pixels[0] = pixels[1] = pixels[2] = 0;
    std::string info = le32(40) + le32(w) + le32(h) + std::string("\x01\x00\x18\x00", 4) + le32(0) +
                       le32(static_cast<uint32_t>(pixels.size())) + le32(0) + le32(0) + le32(0) + le32(0);
    return "BM" + le32(static_cast<uint32_t>(54 + pixels.size())) + le32(0) + le32(54) + info + pixels;
}

// bk of a 1024 x 768 JPEG: one read, one decode, one copy into the layer.
void BM_BackgroundJpeg(benchmark::State& state) {
    BenchStory story("{bk 'backdrop.jpg'}\nDone.\n");
    fs::create_directories(fs::path(story.dir) / "graph");
    fs::copy_file(fs::path(ORVANE_BENCH_PICTURE), fs::path(story.dir) / "graph" / "Menu1.jpg");
    fs::copy_file(fs::path(ORVANE_BENCH_BACKDROP), fs::path(story.dir) / "graph" / "backdrop.jpg");
    BenchPlayer p(story.dir);
    TOrvane_Demo& m = *p.program.Orvane_Demo;
    for (auto _ : state) {
        m.CurLine = "{bk 'backdrop.jpg'}";
        m.ReadPos = 1;
        m.ReadInstruction();
        benchmark::DoNotOptimize(m.Images[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BackgroundJpeg)->Unit(benchmark::kMillisecond);

// One run of commands that places 100 sprites, each read from its file and named.
void BM_HundredSprites(benchmark::State& state) {
    std::string line;
    for (int i = 0; i < 100; ++i)
        line += "{sp 'sprite.bmp' 's" + std::to_string(i) + "' " + std::to_string(i * 9) + " " + std::to_string(i * 7) + "}";
    BenchStory story(line + "\nDone.\n");
    fs::create_directories(fs::path(story.dir) / "graph");
    fs::copy_file(fs::path(ORVANE_BENCH_PICTURE), fs::path(story.dir) / "graph" / "Menu1.jpg");
    std::ofstream(fs::path(story.dir) / "graph" / "sprite.bmp", std::ios::binary) << spriteBitmap();
    BenchPlayer p(story.dir);
    TOrvane_Demo& m = *p.program.Orvane_Demo;
    m.ReadTxtFile("script/apex.txt");
    for (auto _ : state) {
        state.PauseTiming();
        m.CurLine = "{fr 0}";
        m.ReadPos = 1;
        m.ReadInstruction();
        m.LineIndex = 0;
        state.ResumeTiming();
        m.EnterString();
        if (m.Images.size() != 102) state.SkipWithError("the sprites were not all placed");
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_HundredSprites)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
