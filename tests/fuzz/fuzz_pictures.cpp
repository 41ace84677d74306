// Picture decoding: the first byte picks the extension (every one the player reads), the rest
// is the file.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "FuzzStory.h"
#include "backend/render/Pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kExtensions[] = {"bmp", "ico", "jpg", "jpeg", "wmf", "emf"};
    // Metafiles are drawn in a child process under limits; a run of the fuzzer should meet
    // those limits well before its own.
    static const bool limited = [] {
        orv::ContainedLimits limits;
        limits.cpuSeconds = 2;
        limits.wallMilliseconds = 5000;
        orv::setMetafileLimits(limits);
        return true;
    }();
    (void)limited;
    if (size == 0) return 0;
    const std::string ext = kExtensions[data[0] % 6];
    const std::string rel = "graph/fuzz." + ext;
    orv::fuzz::writeStoryFile(rel, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    try {
        auto picture = orv::decodePicture(orv::fuzz::storyFolder() + "/" + rel, ext);
        if (!picture) __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
