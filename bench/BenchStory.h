// What the benchmarks share: a throwaway story folder and a player started on it.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "backend/headless/HeadlessBackend.h"
#include "shell/Program.h"

namespace orv::bench {

namespace fs = std::filesystem;

// A throwaway story folder holding script/apex.txt and the start picture every run needs.
struct BenchStory {
    explicit BenchStory(const std::string& apex) {
        std::string tmpl = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        fs::create_directories(fs::path(dir) / "script");
        std::ofstream(fs::path(dir) / "script" / "apex.txt", std::ios::binary) << apex;
        // A start picture made of nothing but a colour.
        addPicture(ORVANE_BENCH_PICTURE, "Menu1.jpg");
    }
    ~BenchStory() { fs::remove_all(dir); }
    void addPicture(const std::string& from, const std::string& name) const {
        fs::create_directories(fs::path(dir) / "graph");
        fs::copy_file(fs::path(from), fs::path(dir) / "graph" / name);
    }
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

}  // namespace orv::bench
