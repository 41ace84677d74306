// Argument reading and expressions: the input is one script line; the first byte picks where
// reading starts, and the line's arguments are read one after another as a command would,
// with a few variables declared.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzStory.h"
#include "backend/headless/HeadlessBackend.h"
#include "shell/Program.h"
#include "shell/Unit1.h"
#include "toolkit/Errors.h"

namespace {

struct Player {
    orv::HeadlessBackend backend{0};
    std::unique_ptr<orv::Program> program;
    Player() {
        orv::fuzz::writeStoryFile("script/apex.txt", "Hello\n");
        program = std::make_unique<orv::Program>(backend, orv::StoryFiles(orv::fuzz::storyFolder()));
        program->Run();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Player player;
    orv::TOrvane_Demo& m = *player.program->Orvane_Demo;
    if (size == 0) return 0;
    m.Vars = std::vector<orv::TVar>{{"x", 7}, {"y", -2}, {"big", 2147483647}, {"min", -2147483647 - 1}, {"z", 0}};
    m.CurLine.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    m.ReadPos = static_cast<int32_t>(data[0] % (size + 2)) - 1;
    std::string result;
    // A command reads at most nine arguments; a few more show what happens past its end.
    for (int i = 0; i < 12; ++i) {
        const int32_t before = m.ReadPos;
        try {
            m.GetArgument(result);
        } catch (const orv::EPlatformError&) {
        }
        if (m.ReadPos < before || m.ReadPos > m.lineLength() + 1) __builtin_trap();  // reading went astray
    }
    return 0;
}
