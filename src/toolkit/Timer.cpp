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

void TTimer::arm() { deadline_ = (enabled_ && interval_ > 0) ? sched_.now() + interval_ : -1; }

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

int64_t Scheduler::nextDeadline(bool wakeForIdle, int64_t now) const {
    int64_t best = -1;
    for (const TTimer* t : timers_) {
        if (t->deadline_ < 0 || (!wakeForIdle && t->Idle && t->deadline_ > now)) continue;
        if (best < 0 || t->deadline_ < best) best = t->deadline_;
    }
    return best;
}

TTimer* Scheduler::dueAt(int64_t now) const {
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
