// Throughput of the player's hot paths on the headless back end: the interpreter (the run loop
// executing consecutive commands, command dispatch, argument reading, variable lookup, one round
// of a variable loop), the typewriter (one tick of the character pump, a long page typed on the
// event loop), one pointer move over a screen full of labels, and pictures.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BenchStory.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::bench;

namespace {


void BM_RunLoopCommands(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    std::string apex = "{vr 'count'}{vr 'total'}\n";
    for (int i = 0; i < lines; ++i) apex += "{eq 'count' count+1} {eq 'total' total+count}\n";
    apex += "Done.\n";
    BenchStory story(apex);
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

// A player with the story's apex.txt loaded, a start picture in place.
struct LoadedPlayer {
    explicit LoadedPlayer(const std::string& apex) : story(apex) {
        player = std::make_unique<BenchPlayer>(story.dir);
        M().ReadTxtFile("script/apex.txt");
    }
    TOrvane_Demo& M() { return *player->program.Orvane_Demo; }
    BenchStory story;
    std::unique_ptr<BenchPlayer> player;
};

// One command recognised and carried out by ReadInstruction: the head test, the table, the
// place kept for error reports and the runaway guard, around the cheapest handler (sv) or none
// (a pair that names no command).
void BM_CommandDispatch(benchmark::State& state) {
    LoadedPlayer lp("{sv}\n.\n");
    TOrvane_Demo& m = lp.M();
    m.CurLine = state.range(0) == 0 ? "{sv}" : "{zz}";
    for (auto _ : state) {
        m.ReadPos = 1;
        m.RunCommands = 0;
        m.RunWorkCharged = 0;
        m.ReadInstruction();
        benchmark::DoNotOptimize(m.ReadPos);
    }
    state.SetLabel(state.range(0) == 0 ? "sv" : "unknown pair");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommandDispatch)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// One argument read by GetArgument in each of its forms: a number, a quoted text, a word naming
// a variable, and a word with one operator between a variable and a number.
void BM_GetArgument(benchmark::State& state) {
    static const char* const lines[] = {"{ti 100000}", "{gt 'somewhere'}", "{eq count}", "{eq count+1}"};
    static const char* const labels[] = {"number", "quoted", "variable", "expression"};
    LoadedPlayer lp(".\n");
    TOrvane_Demo& m = lp.M();
    m.Vars.push_back({"count", 41});
    m.CurLine = lines[state.range(0)];
    std::string result;
    for (auto _ : state) {
        m.ReadPos = 3;
        m.GetArgument(result);
        benchmark::DoNotOptimize(result.data());
    }
    m.RunWorkCharged = 0;
    state.SetLabel(labels[state.range(0)]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetArgument)->DenseRange(0, 3)->Unit(benchmark::kNanosecond);

// Finding a variable by name among many: the last one declared, and a name that is not there.
void BM_VariableLookup(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    LoadedPlayer lp(".\n");
    TOrvane_Demo& m = lp.M();
    for (int i = 0; i < count; ++i) m.Vars.push_back({"var" + std::to_string(i), i});
    const std::string last = "var" + std::to_string(count - 1), missing = "nothing";
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.FindVar(last));
        benchmark::DoNotOptimize(m.FindVar(missing));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_VariableLookup)->Arg(10)->Arg(10000)->Unit(benchmark::kNanosecond);

// A variable loop: each round one eq, if and gt back to the loop's marker, all in one run of
// commands; the run ends after the last round with st. The "round" figure is the time of one.
void BM_VariableLoopRound(benchmark::State& state) {
    const int rounds = static_cast<int>(state.range(0));
    const std::string loop = "{m}{eq 'i' i+1}{if 'i' " + std::to_string(rounds) + " 'done'}{gt 'm'}";
    LoadedPlayer lp("{vr 'i'}\n" + loop + "\n{done}{st}\n.\n");
    TOrvane_Demo& m = lp.M();
    m.Vars.push_back({"i", 0});
    for (auto _ : state) {
        m.Vars = std::vector<TVar>{{"i", 0}};
        m.CurLine = loop;
        m.LineIndex = 2;
        m.ReadPos = 1;
        m.InCommand = true;
        m.runCommands();
        if (m.Vars[0].Value != rounds) state.SkipWithError("the loop did not run to its end");
        m.Label_Next->Hide();
    }
    state.counters["round"] = benchmark::Counter(static_cast<double>(state.iterations()) * rounds,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * rounds);
}
BENCHMARK(BM_VariableLoopRound)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A long page of typing on the event loop and the virtual clock: lines of text, each handed
// over by Text_Timer and typed a character a String_Timer tick (word wrap, drawing, cursor),
// until the page is full and the Next prompt shows.
void BM_LongPageOfTyping(benchmark::State& state) {
    std::string apex;
    for (int i = 0; i < 60; ++i) apex += "The quick brown fox jumps over the lazy dog, line " + std::to_string(i) + ".\n";
    LoadedPlayer lp(apex);
    BenchPlayer& p = *lp.player;
    TOrvane_Demo& m = lp.M();
    int64_t typed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        m.Label_Next->Hide();
        m.TimerPause();
        m.ClearScreen();
        m.LineIndex = 0;
        m.BootState() = kBootContinue;
        m.Text_Timer.SetEnabled(true);
        state.ResumeTiming();
        while (!m.Label_Next->Visible()) {
            p.backend.setUntil(p.backend.now() + 1000);
            p.program.Run();
        }
        state.PauseTiming();
        typed += static_cast<int64_t>(m.PageText().size());
        state.ResumeTiming();
    }
    state.counters["characters"] = benchmark::Counter(static_cast<double>(typed), benchmark::Counter::kAvgIterations);
    state.counters["character"] = benchmark::Counter(static_cast<double>(typed),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LongPageOfTyping)->Unit(benchmark::kMillisecond);

void BM_CharacterTick(benchmark::State& state) {
    std::string line;
    for (int i = 0; i < 40; ++i) line += "The quick brown fox jumps over the lazy dog. ";
    BenchStory story(line + "\n");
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
        m.typeOneCharacter();  // one character: wrap test, draw, cursor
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
    story.addPicture(ORVANE_BENCH_BACKDROP, "backdrop.jpg");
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
