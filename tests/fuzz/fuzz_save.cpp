// Saved games from outside: the input is a save of the fuzzing story without its closing
// checksum, which is added here so that forged and cut-short fields reach the reading and
// the checks behind it (the input as it stands is tried too, for the checksum's own path).
// A save is refused whole, changing nothing, or loaded whole; a loaded one is dumped and
// played on for a while with a round of keys and clicks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzStory.h"
#include "harness/Dump.h"
#include "harness/Replay.h"
#include "reader/SaveState.h"
#include "backend/headless/HeadlessBackend.h"
#include "shell/Program.h"

namespace {

// The story the seed saves were made of (tests/fuzz/corpus/save): a label, a sprite and a
// picture, a freed one, a menu and a few words, on a small text window.
const char* const kStory =
    "{vr 'n'}{eq 'n' 1}{wt 100 500 300 60}{ta 8 'White' 'Black' '' ''}"
    "{lb 'Door' 'b' 300 300 12 'Open' 'White' 'Red' ''}{la 'Door' 'two'}{sp 'Menu1.jpg' 'Star' 10 10}"
    "{pi 'Menu1.jpg' 40 40}{fr 2}One{st}\n"
    "{eq 'n' 2}{fr 0}{ca 'b' 400 300 12 'White' 'Red' ''}Two{cs 'A#one|B#two|'}\n"
    "{one}{eq 'n' 3}{pl 'Rain.wav'}Three{st}\n"
    "{two}{eq 'n' 4}{jm 'b.txt'}\n"
    "End{st}\n"
    "\n";

const char* const kEvents =
    "100 key Enter\n"
    "300 click next\n"
    "500 click item 1\n"
    "700 click label Door\n"
    "900 click sprite Star\n"
    "1100 key Space\n";

constexpr int64_t kVirtualTime = 2000;

uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string withChecksum(const std::string& body) {
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(fnv1a(body)));
    return body + sum;
}

void tryLoad(const std::string& bytes) {
    using namespace orv;
    static const std::string hash = [] {
        fuzz::writeStoryFile("script/apex.txt", kStory);
        return storyIdentity(fuzz::storyFolder());
    }();
    static const std::vector<TimedEvent> events = [] {
        std::string error;
        return *parseEvents(kEvents, error);
    }();
    HeadlessBackend backend(kVirtualTime);
    Program program(backend, StoryFiles(fuzz::storyFolder()));
    program.app.OnProgramEvent = [&program](const InputEvent& ev) { runProgramEvent(program, ev); };
    const std::string before = dumpJson(program);
    std::string why;
    if (!restoreSave(program, bytes, hash, why)) {
        if (why.empty()) __builtin_trap();                 // a refusal always says why
        if (dumpJson(program) != before) __builtin_trap();  // and changes nothing
        return;
    }
    dumpJson(program);
    // What was loaded saves to what loads again.
    const std::string again = encodeSave(program, hash);
    std::string whyAgain;
    {
        HeadlessBackend other(0);
        Program second(other, StoryFiles(fuzz::storyFolder()));
        if (!restoreSave(second, again, hash, whyAgain)) __builtin_trap();
    }
    for (const auto& e : events) backend.schedule(e.time, e.event);
    program.Run();
    dumpJson(program);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    tryLoad(withChecksum(input));
    tryLoad(input);
    return 0;
}
