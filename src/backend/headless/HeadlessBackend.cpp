/*
 * Runs the headless back end's virtual clock from a time-sorted input queue and records sounds and
 * message boxes instead of producing them. schedule keeps the queue ordered by time; waitEvent
 * then hands out the earliest input or moves the clock to the next deadline or to until_, which
 * ends the run.
 */
#include "backend/headless/HeadlessBackend.h"

#include <algorithm>
#include <iostream>

namespace orv {

void HeadlessBackend::schedule(int64_t t, InputEvent ev) {
    // upper_bound puts the new event after any already queued at the same time, so with times 5,
    // 10, 10 a new event at 10 goes last.
    auto at = std::upper_bound(queue_.begin(), queue_.end(), t, [](int64_t v, const Timed& x) { return v < x.t; });
    queue_.insert(at, Timed{t, std::move(ev)});
}

bool HeadlessBackend::waitEvent(int64_t deadline, InputEvent& ev) {
    // Input due no later than the next timer goes first.
    if (!queue_.empty() && queue_.front().t <= until_ && (deadline < 0 || queue_.front().t <= deadline)) {
        clock_ = std::max(clock_, queue_.front().t);
        ev = std::move(queue_.front().ev);
        queue_.pop_front();
        return true;
    }
    // The clock only ever moves forward through max; a deadline past until_ jumps the clock to
    // until_ and finishes the run.
    if (deadline >= 0 && deadline <= until_) {
        clock_ = std::max(clock_, deadline);
        return false;
    }
    clock_ = std::max(clock_, until_);
    finished_ = true;
    return false;
}

bool HeadlessBackend::openScreen(int, int) {
    fullScreen_ = displayAvailable;
    return displayAvailable;
}

void HeadlessBackend::playSound(const std::string& realPath, bool loop, const ReadBytes&) {
    // Drops the oldest entry once the history is full, while soundsPlayed_ keeps counting every
    // request.
    if (sounds_.size() == kSoundHistory) sounds_.pop_front();
    sounds_.push_back({realPath, loop});
    ++soundsPlayed_;
}

void HeadlessBackend::messageBox(const std::string& title, const std::string& utf8Text, bool error) {
    boxes_.push_back({title, utf8Text, error});
    if (error ? echoErrors : echoMessages)
        std::cerr << (error ? "orvane: error: " : "orvane: message: ") << utf8Text << "\n";
}

}  // namespace orv
