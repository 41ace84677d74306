// The events-file parser of the headless replay.
#include <cstddef>
#include <cstdint>
#include <string>

#include "harness/Replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto events = orv::parseEvents(std::string(reinterpret_cast<const char*>(data), size), error);
    if (!events && error.empty()) __builtin_trap();  // a refusal always says why
    if (events) {
        int64_t last = 0;
        for (const auto& e : *events) {
            if (e.time < last) __builtin_trap();  // events come in time order
            last = e.time;
        }
    }
    return 0;
}
