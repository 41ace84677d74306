/*
 * Makes one temporary story folder per process on the first call of storyFolder and removes it
 * when that static is destroyed at exit. writeStoryFile goes through storyFolder, so the first
 * write also creates the folder.
 */
#include "FuzzStory.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace orv::fuzz {

namespace {

struct Folder {
    std::string path;
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "orvane-fuzz-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer with a unique name.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
        path = tmpl;
        for (const char* d : {"script", "graph", "sound"}) fs::create_directories(fs::path(path) / d);
        fs::copy_file(fs::path(ORVANE_FUZZ_STORIES) / "common" / "Menu1.jpg", fs::path(path) / "graph" / "Menu1.jpg");
        std::ofstream(fs::path(path) / "sound" / "Rain.wav", std::ios::binary) << "RIFF";
        std::ofstream(fs::path(path) / "script" / "b.txt", std::ios::binary) << "B{rt}\n";
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

const std::string& storyFolder() {
    // Built on first call, destroyed at program exit.
    static Folder folder;
    return folder.path;
}

void writeStoryFile(const std::string& rel, const std::string& bytes) {
    // The stream creates no folders, so rel must lie in script, graph, sound or the root.
    std::ofstream out(fs::path(storyFolder()) / rel, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace orv::fuzz
