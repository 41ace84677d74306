// The headless back end: a virtual clock that jumps straight to the next deadline or scripted
// input, no window, message boxes and sound recorded. Every run is identical.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "backend/Backend.h"

namespace orv {

class HeadlessBackend : public Backend {
public:
    explicit HeadlessBackend(int64_t until = 60000) : until_(until) {}

    // Queue input for virtual time t (events at the same time keep their order).
    void schedule(int64_t t, InputEvent ev);
    // Let the run go on to a later time (tests run a player in steps).
    void setUntil(int64_t t) {
        until_ = t;
        finished_ = false;
    }
    int64_t until() const { return until_; }
    // Start-up can be told that no full-screen display is to be had.
    bool displayAvailable = true;
    // Report errors and messages on stderr as they happen (tests keep quiet; the command line
    // prints messages here and errors with their place itself).
    bool echoErrors = false;
    bool echoMessages = false;

    struct Box {
        std::string title, text;
        bool error;
    };
    const std::vector<Box>& boxes() const { return boxes_; }
    struct Sound {
        std::string path;
        bool loop;
    };
    // The sounds asked for, the latest last: only the most recent kSoundHistory are kept, so a
    // story that starts its sound over and over runs in flat memory however long it plays.
    static constexpr size_t kSoundHistory = 64;
    const std::deque<Sound>& sounds() const { return sounds_; }
    // The sound playing now (the latest one asked for), and how many were asked for in all.
    const Sound* currentSound() const { return sounds_.empty() ? nullptr : &sounds_.back(); }
    int64_t soundsPlayed() const { return soundsPlayed_; }
    bool fullScreen() const { return fullScreen_; }

    int64_t now() override { return clock_; }
    bool waitEvent(int64_t deadline, InputEvent& ev) override;
    bool finished() const override { return finished_; }
    bool openScreen(int w, int h) override;
    void present(const Raster&, const Rect&) override {}
    void messageBox(const std::string& title, const std::string& utf8Text, bool error) override;
    void playSound(const std::string& realPath, bool loop, const ReadBytes& read) override;
    using Backend::playSound;
    void toggleFullScreen() override { fullScreen_ = !fullScreen_; }
    bool isFullScreen() const override { return fullScreen_; }
    void setVolume(int percent) override { volume_ = percent; }
    int volume() const { return volume_; }
    void setSharpScaling(bool sharp) override { sharp_ = sharp; }
    bool sharpScaling() const { return sharp_; }
    bool showsFrames() const override { return false; }
    // A request to end the program that comes in while it works (as a signal would): the
    // back end says so from the given ask on (counted from 1); 0 never.
    int64_t stopAtAsk = 0;
    int64_t stopAsks() const { return stopAsks_; }
    bool stopRequested() override { return ++stopAsks_ >= stopAtAsk && stopAtAsk > 0; }

private:
    struct Timed {
        int64_t t;
        InputEvent ev;
    };
    int64_t clock_ = 0;
    int64_t until_;
    bool finished_ = false;
    bool fullScreen_ = false;
    int volume_ = 100;
    bool sharp_ = false;
    std::deque<Timed> queue_;
    std::vector<Box> boxes_;
    std::deque<Sound> sounds_;
    int64_t soundsPlayed_ = 0;
    int64_t stopAsks_ = 0;
};

}  // namespace orv
