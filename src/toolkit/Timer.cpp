/*
 * Timers add themselves to their Scheduler when built and remove themselves when destroyed; the
 * scheduler keeps only pointers. Each timer holds an absolute deadline, -1 when not armed, set by
 * arm from the scheduler's time, or from the moment of pausing while paused. The scheduler picks
 * the due timer by earliest deadline, then creation order, and resume pushes deadlines later by
 * the pause's length.
 */
#include "toolkit/Timer.h"

#include <algorithm>

namespace orv {

TTimer::TTimer(Scheduler& s, std::string name, int interval, std::function<void()> onTimer)
    : OnTimer(std::move(onTimer)), sched_(s), name_(std::move(name)), interval_(interval), order_(s.created_++) {
    s.timers_.push_back(this);
}

TTimer::~TTimer() {
    auto& v = sched_.timers_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void TTimer::arm() {
    if (!enabled_ || interval_ <= 0) {
        deadline_ = -1;
        return;
    }
    // Armed while paused, the countdown starts when time goes on again.
    const int64_t from = sched_.paused_ ? sched_.pausedAt_ : sched_.now();
    int64_t length = interval_;
    // Interval 100 at pace 1.5 gives 150; a result that rounds to 0 becomes 1.
    if (pace_ != 1.0) length = std::max<int64_t>(1, static_cast<int64_t>(interval_ * pace_ + 0.5));
    deadline_ = from + length;
}

void TTimer::RestoreCountdown(bool enabled, int interval, int64_t remaining, bool idle) {
    enabled_ = enabled;
    interval_ = interval;
    Idle = idle;
    const int64_t from = sched_.paused_ ? sched_.pausedAt_ : sched_.now();
    // A negative remaining or a disabled timer leaves no countdown.
    deadline_ = (enabled_ && interval_ > 0 && remaining >= 0) ? from + remaining : -1;
}

int64_t TTimer::Remaining() const {
    if (deadline_ < 0) return -1;
    const int64_t from = sched_.paused_ ? sched_.pausedAt_ : sched_.now();
    // An overdue countdown reads 0, not a negative number.
    return std::max<int64_t>(0, deadline_ - from);
}

void TTimer::SetPace(double pace) {
    // NaN fails pace > 0, so it also falls back to 1.0.
    if (!(pace > 0) || pace > 1000) pace = 1.0;
    pace_ = pace;
}

void TTimer::SetEnabled(bool on) {
    if (on) Idle = false;
    if (on == enabled_) return;
    enabled_ = on;
    if (on) ++starts_;
    arm();
}

void TTimer::SetInterval(int ms) {
    if (ms == interval_) return;
    interval_ = ms;
    if (enabled_) ++starts_;
    arm();
}

void TTimer::fire() {
    // The next countdown starts now; the handler may disable or re-enable the timer.
    arm();
    if (OnTimer) OnTimer();
}

Scheduler::Scheduler(std::function<int64_t()> clock) : clock_(std::move(clock)) {}

int64_t Scheduler::nextDeadline() const { return nextDeadline(true, 0); }

void Scheduler::pause() {
    if (paused_) return;
    pausedAt_ = now();
    paused_ = true;
}

void Scheduler::resume() {
    if (!paused_) return;
    paused_ = false;
    // Paused at 1000 and resumed at 1300, a deadline of 1200 moves to 1500.
    shift(now() - pausedAt_);
}

void Scheduler::shift(int64_t ms) {
    for (TTimer* t : timers_)
        if (t->deadline_ >= 0) t->deadline_ = std::max<int64_t>(0, t->deadline_ + ms);
}

int64_t Scheduler::nextDeadline(bool wakeForIdle, int64_t now) const {
    if (paused_) return -1;
    int64_t best = -1;
    for (const TTimer* t : timers_) {
        // An idle timer is left out only while its deadline is still ahead; once overdue it
        // counts.
        if (t->deadline_ < 0 || (!wakeForIdle && t->Idle && t->deadline_ > now)) continue;
        if (best < 0 || t->deadline_ < best) best = t->deadline_;
    }
    return best;
}

TTimer* Scheduler::dueAt(int64_t now) const {
    if (paused_) return nullptr;
    TTimer* best = nullptr;
    for (TTimer* t : timers_) {
        if (t->deadline_ < 0 || t->deadline_ > now) continue;
        if (!best || t->deadline_ < best->deadline_ ||
            (t->deadline_ == best->deadline_ && t->order_ < best->order_))
            best = t;
    }
    return best;
}

}  // namespace orv
