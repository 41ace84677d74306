// Picture decoding: the first byte picks the extension (every one the player reads), the rest
// is the file.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "FuzzStory.h"
#include "backend/render/Pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kExtensions[] = {"bmp", "ico", "jpg", "jpeg"};
    if (size == 0) return 0;
    const std::string ext = kExtensions[data[0] % 4];
    const std::string rel = "graph/fuzz." + ext;
    orv::fuzz::writeStoryFile(rel, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    try {
        auto picture = orv::decodePicture(orv::fuzz::storyFolder() + "/" + rel, ext);
        if (!picture) __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
