// The authors' tools on large inputs: lint of a 10,000-line story, and explore of a story
// with ten two-way choices in a row (1,024 paths).
#include <benchmark/benchmark.h>

#include <string>

#include "BenchStory.h"
#include "authoring/explore.h"
#include "authoring/lint.h"

using namespace orv;
using namespace orv::bench;

namespace {

// 10,000 lines of the kinds a real story holds: text, styles, variables, jumps, menus, labels.
void BM_Lint10000Lines(benchmark::State& state) {
    std::string apex = "{wt 64 64 800 600}{ta 12 'White' 'Black' 'Courier New' ''}{vr 'n'}{bk 'Menu1.jpg'}\n";
    int lines = 1;
    for (int i = 0; lines < 10000; ++i) {
        const std::string k = std::to_string(i);
        apex += "{m" + k + "}{ta 12 'Lime' 'Black' '' 'b'}Chapter " + k + " begins here, and the text goes on.#\n";
        apex += "{eq 'n' n+1}{if 'n' " + k + " 'm" + k + "'}Some more text to type on this line.{pa 200}\n";
        apex += "{lb 'l" + k + "' '' 10 10 8 'Go' 'White' 'Red' ''}{la 'l" + k + "' 'm" + k + "'}{lf 'l" + k + "'}\n";
        apex += "{cs 'Yes#m" + k + "|No#m" + k + "'}\n";
        lines += 4;
    }
    const BenchStory story(apex);
    for (auto _ : state) {
        const LintResult r = lintStory(story.dir);
        benchmark::DoNotOptimize(r.findings.size());
        if (r.lines < 10000) state.SkipWithError("the story is shorter than meant");
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_Lint10000Lines)->Unit(benchmark::kMillisecond);

// Ten menus in a row, each answer setting its own variable: no two paths share a state.
void BM_Explore1024Paths(benchmark::State& state) {
    std::string apex = "{ti 1}";
    for (int i = 0; i < 10; ++i) {
        const std::string k = std::to_string(i);
        apex += "{vr 'c" + k + "'}";
    }
    apex += "Go\n";
    for (int i = 0; i < 10; ++i) {
        const std::string k = std::to_string(i);
        apex += "Q" + k + "{cs 'A#a" + k + "|B#b" + k + "'}\n";
        apex += "{a" + k + "}{eq 'c" + k + "' 1}{gt 'n" + k + "'}\n";
        apex += "{b" + k + "}{eq 'c" + k + "' 2}\n";
        apex += "{n" + k + "}x\n";
    }
    apex += "The end.{ex}\n";
    const BenchStory story(apex);
    size_t paths = 0;
    for (auto _ : state) {
        ExploreOptions o;
        o.maxPaths = 5000;
        o.maxTimeMs = 600000;
        const ExploreResult r = exploreStory(story.dir, o);
        paths = r.paths.size();
    }
    state.counters["paths"] = static_cast<double>(paths);
}
BENCHMARK(BM_Explore1024Paths)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
