// The script reader and the run loop: the input is a story's apex.txt, played headless on the
// virtual clock for a bounded time with a fixed round of keys and clicks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzStory.h"
#include "harness/Replay.h"
#include "backend/headless/HeadlessBackend.h"
#include "shell/Program.h"

namespace {

// Keys, clicks on the prompt, the text window, the main window and a held key.
const char* const kEvents =
    "300 key Enter\n"
    "900 click next\n"
    "1500 click 512 400\n"
    "2100 key Space\n"
    "2600 keydown A\n"
    "2800 keyup A\n"
    "3300 click 10 10\n"
    "4000 key Enter\n"
    "5000 click next\n"
    "6500 key Enter\n"
    "8000 click next\n";

constexpr int64_t kVirtualTime = 10000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orv;
    fuzz::writeStoryFile("script/apex.txt", std::string(reinterpret_cast<const char*>(data), size));
    HeadlessBackend backend(kVirtualTime);
    static const std::vector<TimedEvent> events = [] {
        std::string error;
        return *parseEvents(kEvents, error);
    }();
    for (const auto& e : events) backend.schedule(e.time, e.event);
    Program program(backend, StoryFiles(fuzz::storyFolder()));
    program.app.OnProgramEvent = [&program](const InputEvent& ev) { runProgramEvent(program, ev); };
    program.Run();
    return 0;
}
