// --record FILE: the reader's session written as an events file that the headless replay
// plays back to the same state.
#pragma once
#include <fstream>
#include <string>

#include "toolkit/Application.h"

namespace orv {

class SessionRecorder {
public:
    // Opens the file; the application's dispatch hands every input to record().
    SessionRecorder(Application& app, const std::string& path);
    ~SessionRecorder();
    bool ok() const { return static_cast<bool>(out_); }
    // One input as Application dispatches it, at the scheduler's time.
    void record(const InputEvent& ev);
    // Writes what is still held back (the last pointer move) and stops recording.
    void finish();

private:
    void writeLine(int64_t t, const std::string& action);
    void flushMove();

    Application& app_;
    std::ofstream out_;
    bool finished_ = false;
    // A pointer move is written only when the next one lands on something else, or before any
    // other event: moves within one control change nothing a replay could see.
    bool movePending_ = false;
    int64_t moveTime_ = 0;
    int moveX_ = 0, moveY_ = 0;
    const void* moveTarget_ = nullptr;
    const void* lastWrittenTarget_ = nullptr;
};

}  // namespace orv
