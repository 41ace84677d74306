// Timers and the one Scheduler that owns their deadlines.
//  - enabling an enabled timer changes nothing (its countdown goes on);
//  - a different interval on an enabled timer restarts its countdown;
//  - interval 0 never fires;
//  - a tick is delivered as one event, never inside another handler;
//  - timers due at the same moment tick in the order they were created;
//  - while the scheduler is paused no timer ticks; on resuming every countdown goes on
//    from where it stood, later by the length of the pause.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv {

class Scheduler;

class TTimer {
public:
    TTimer(Scheduler& s, std::string name, int interval, std::function<void()> onTimer = {});
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    const std::string& Name() const { return name_; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    int Interval() const { return interval_; }
    void SetInterval(int ms);
    int64_t deadline() const { return deadline_; }
    // How many times the countdown was started afresh from outside a tick: enabled from
    // disabled, or given a new interval while enabled (for measuring uninterrupted runs).
    uint64_t starts() const { return starts_; }
    // A tick is due: only the scheduler calls this.
    void fire();

    int32_t Tag = 0;
    std::function<void()> OnTimer;
    // The owner's word that, for now, a tick of this timer changes nothing anyone sees until
    // something else happens (a poll that keeps finding nothing). A real clock then need not
    // wake for each tick: the ticks wait and run in a row, in order, before the next other
    // event. Enabling the timer again takes the word back.
    bool Idle = false;
    // How much longer each countdown runs than the interval says (the reader's text speed):
    // the interval the owner set, and reads back, stays what it was.
    void SetPace(double pace);
    // Puts back a timer as it was kept (a saved game): `remaining` ms of its countdown left,
    // or -1 for none.
    void RestoreCountdown(bool enabled, int interval, int64_t remaining, bool idle);
    // What is left of the countdown now, or -1 when none runs.
    int64_t Remaining() const;
    double Pace() const { return pace_; }

private:
    friend class Scheduler;
    void arm();
    Scheduler& sched_;
    std::string name_;
    int interval_;
    bool enabled_ = false;
    int64_t deadline_ = -1;  // -1: not armed
    uint64_t starts_ = 0;
    uint64_t order_;
    double pace_ = 1.0;
};

class Scheduler {
public:
    explicit Scheduler(std::function<int64_t()> clock);
    // While an event is being handled this is the moment it was due, so that a timer that
    // re-arms itself in its own tick keeps its rhythm instead of drifting by the handler's
    // latency on a real clock. Between events it is the clock.
    int64_t now() const { return dispatching_ ? dispatchTime_ : clock_(); }
    int64_t clockNow() const { return clock_(); }
    void beginDispatch(int64_t t) { dispatching_ = true; dispatchTime_ = t; }
    void endDispatch() { dispatching_ = false; }
    // The earliest deadline of an enabled timer with a positive interval, or -1. With
    // `wakeForIdle` false, idle timers whose deadline lies after `now` are left out.
    int64_t nextDeadline() const;
    int64_t nextDeadline(bool wakeForIdle, int64_t now) const;
    // The timer due at `t` that ticks first (earliest deadline, then creation order), or null.
    TTimer* dueAt(int64_t t) const;
    const std::vector<TTimer*>& timers() const { return timers_; }

    // Stops time for the timers (the reader's overlays); resuming moves every deadline on by
    // the time spent paused. Pausing a paused scheduler changes nothing.
    void pause();
    void resume();
    bool paused() const { return paused_; }
    // Brings every deadline `ms` earlier (or later when negative), keeping their order: the
    // reader's skip lets the story's time run ahead of the clock.
    void shift(int64_t ms);

private:
    friend class TTimer;
    std::function<int64_t()> clock_;
    bool dispatching_ = false;
    int64_t dispatchTime_ = 0;
    std::vector<TTimer*> timers_;
    uint64_t created_ = 0;
    bool paused_ = false;
    int64_t pausedAt_ = 0;
};

}  // namespace orv
