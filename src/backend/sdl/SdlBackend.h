// The real machine: an SDL window showing the composed 1024x768 screen scaled to fit,
// keyboard and mouse input, wall-clock time, message boxes and WAV playback. SDL itself
// stays inside the .cpp so that nothing including this header needs SDL's headers.
//
// The scaling is our own (ScreenScaler.h) rather than SDL's renderer: a frame usually
// differs from the last one by a typed character or the blinking cursor, and only the few
// window pixels showing those are computed and sent to the display.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "backend/Backend.h"
#include "backend/sdl/ScreenScaler.h"

namespace orv {

class SdlBackend : public Backend {
public:
    // windowed: a resizable 1024x768 window instead of covering the whole display.
    explicit SdlBackend(bool windowed);
    ~SdlBackend() override;
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    int64_t now() override;
    bool waitEvent(int64_t deadline, InputEvent& ev) override;
    // A real session only ends when the application terminates.
    bool finished() const override { return false; }
    // Reaches the display (openScreen does it too, once). Reaching it changes the process's
    // environment for a moment, so it runs before anything starts on another thread that
    // reads the environment (the fonts). False, with a message, when there is no display.
    bool startDisplay();
    bool openScreen(int w, int h) override;
    void present(const Raster& screen, const Rect& changed) override;
    void messageBox(const std::string& title, const std::string& utf8Text, bool error) override;
    void playSound(const std::string& realPath, bool loop, const ReadBytes& read) override;
    using Backend::playSound;
    void toggleFullScreen() override;
    bool isFullScreen() const override;
    void setVolume(int percent) override;
    void setSharpScaling(bool sharp) override;
    bool stopRequested() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orv
