// The application object: the forms, the one Scheduler, the story's files, the event loop,
// and the default error report around every handler.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backend/Backend.h"
#include "toolkit/Controls.h"
#include "toolkit/StoryFiles.h"
#include "toolkit/Timer.h"

namespace orv {

// Where an error report happened, as far as the program on top of the toolkit knows it:
// a file, a line and a column (from 1; 0 when not known) and the text of what was being
// carried out there. Texts are as the program holds them (Windows-1251 for a story).
struct ErrorPlace {
    std::string file;
    int line = 0;
    int col = 0;
    std::string command;
};

// One error report: the message as the report shows it (UTF-8, full stop included) and its
// place (UTF-8).
struct ErrorReport {
    std::string message;
    ErrorPlace place;
};

// A plain account of a platform error report's words (UTF-8, as reported), shown beneath
// them and the place in the box; empty when there is nothing to add.
std::string plainReasonOf(const std::string& report);

class Application {
public:
    Application(Backend& backend, StoryFiles files);
    ~Application();

    Backend& backend() { return backend_; }
    Scheduler& scheduler() { return scheduler_; }
    const StoryFiles& files() const { return files_; }
    std::string Title = "Orvane Demo";

    // Forms in creation order; the first is the main form.
    void addForm(TForm* f);
    void removeForm(TForm* f);
    // Stacking of the top-level windows: stay-on-top ones always lie above the others.
    void raiseForm(TForm* f);
    TForm* mainForm() const { return forms_.empty() ? nullptr : forms_.front(); }
    const std::vector<TForm*>& forms() const { return forms_; }
    TForm* activeForm() const;
    void setActiveForm(TForm* f) { active_ = f; }

    // Run events until Terminate or until the back end has nothing more to give.
    void Run();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    // Runs a handler; a platform error it raises is shown by the default error report.
    void handle(const std::function<void()>& f);
    // Long work calls this between its steps: when the program has been asked to end, the
    // work stops there (EProgramStop) and the program ends as on a close, at once, however
    // long the work would still have taken.
    void checkStop() {
        if (stopping_ || (++stopChecks_ % kStopCheckEvery == 0 && backend_.stopRequested())) stop();
    }
    bool stopping() const { return stopping_; }
    void ShowException(const std::string& message);
    // A modal information box (text in Windows-1251, as the player holds it).
    void ShowMessage(const std::string& text);
    // What was reported, in order (UTF-8): error reports with their full stop, and messages.
    const std::vector<std::string>& errors() const { return errors_; }
    // The error reports again, each with the place it happened.
    const std::vector<ErrorReport>& errorsAt() const { return errorsAt_; }
    // Asked, when an error is reported, where the program was; the toolkit knows nothing of it.
    std::function<ErrorPlace()> OnErrorPlace;
    // Told of every error report after its box was shown (a command line prints it).
    std::function<void(const ErrorReport&)> OnErrorReported;
    // Told of every input event before anything else sees it (a session recorder writes it down).
    std::function<void(const InputEvent&)> OnInputSeen;
    const std::vector<std::string>& messages() const { return messages_; }

    // Input as the back end delivers it: routed to the window and control under the pointer
    // or to the active window for keys.
    void dispatch(const InputEvent& ev);
    // Events that belong to the program rather than to the windows (snapshots, symbolic clicks).
    std::function<void(const InputEvent&)> OnProgramEvent;

    // The reader's comforts live above the toolkit and reach it through three hooks, none of
    // which touches the story's windows:
    //  - OnInput sees every input first; returning true keeps it from the windows;
    //  - OnOverlay draws over the composed screen, inside the clip, just before it is shown;
    //  - OnBeforeWait runs between events (it may act, as a handler does) and may name a
    //    timer whose tick is to come now rather than at its time: every deadline then moves
    //    that much earlier together.
    std::function<bool(const InputEvent&)> OnInput;
    std::function<void(Raster&, const Rect&)> OnOverlay;
    std::function<TTimer*()> OnBeforeWait;
    // A window the reader has put out of sight for a while: not drawn and not hit, though it
    // stays visible as far as the story knows.
    void conceal(TForm* f) {
        concealed_ = f;
        invalidate();
    }
    TForm* concealed() const { return concealed_; }

    // The screen the story is composed on, in pixels.
    static constexpr int kScreenW = 1024, kScreenH = 768;

    // Something on the screen changed: all of it, or the part given (screen coordinates).
    void invalidate() { invalidate({0, 0, kScreenW, kScreenH}); }
    void invalidate(const Rect& r);
    bool dirty() const { return !dirtyRect_.empty(); }
    // What has to be drawn again since the last frame, forgotten once taken.
    Rect takeDirtyArea() {
        const Rect r = dirtyRect_;
        dirtyRect_ = {};
        return r;
    }
    // Compose the screen, or the part of it inside `clip`: the main form, then the other
    // visible forms above it.
    void compose(Raster& screen);
    void compose(Raster& screen, const Rect& clip);
    // The screen as the reader sees it: the story's screen with the overlay above it.
    void composeShown(Raster& screen);
    // Present the screen if something changed since the last present.
    void presentIfDirty();

    // How the run went, for measuring a real session: frames shown, and per timer how many
    // ticks came and how late they were against the moment they were due.
    // The cadence counts only ticks that follow a tick of the same uninterrupted run: a timer
    // that was stopped (at a Next prompt, say) and started again begins a new run, and the
    // wait between the runs is no interval of the timer's.
    struct TimerStats {
        int64_t ticks = 0;
        int64_t totalLateness = 0;
        int64_t maxLateness = 0;
        int64_t lastDue = -1;
        int64_t runs = 0;           // uninterrupted runs of ticks
        int64_t intervals = 0;      // due-to-due steps inside runs
        int64_t intervalSum = 0;    // and their sum, ms
        uint64_t startsAfterTick = 0;
    };
    struct RunStats {
        int64_t frames = 0;
        int64_t firstFrameAt = -1;
        std::map<std::string, TimerStats> timers;
    };
    const RunStats& stats() const { return stats_; }

    // Point-to-target routing, also used by the replay to tell what a click would hit.
    TForm* formAt(int x, int y) const;
    // The forms as they lie on the screen, back to front.
    const std::vector<TForm*>& Stacking() const { return zorder_; }

private:
    void mouseMove(int x, int y);
    void mouseDown(int x, int y);
    void mouseUp(int x, int y);
    void fireTimer(TTimer* t, int64_t now);
    [[noreturn]] void stop();
    // Ends the program after a stop: the main window is closed as the reader would close it.
    void endAfterStop();
    bool stopping_ = false;
    uint32_t stopChecks_ = 0;
    // The back end is asked once in so many checks: a check is one step of work, a command at
    // most, and a command that decodes a large picture takes a few milliseconds.
    static constexpr uint32_t kStopCheckEvery = 16;
    // Brings the timer OnBeforeWait named forward, as far as the skip's pace allows.
    void hurry(TTimer* t);
    // Run, in order, the idle ticks due before time t.
    void runIdleTicksBefore(int64_t t);

    Backend& backend_;
    Scheduler scheduler_;
    StoryFiles files_;
    std::vector<TForm*> forms_;
    std::vector<TForm*> zorder_;  // back to front
    TForm* active_ = nullptr;
    TForm* concealed_ = nullptr;
    bool terminated_ = false;
    Rect dirtyRect_{0, 0, kScreenW, kScreenH};  // what changed since the last frame shown
    static constexpr int64_t kFrameInterval = 16;  // ms; about 60 frames a second
    static constexpr int64_t kCatchUpWindow = 20;  // ms a late tick may still keep its rhythm
    int64_t lastPresent_ = -kFrameInterval;
    int64_t firstRunAt_ = -1;  // when the event loop first ran
    // The moment the latest input or tick was handled at.
    int64_t lastDispatch_ = 0;
    // Ticks brought forward (the reader's skip) come at most this many a millisecond, counted
    // from the moment the hurrying began: the story runs far ahead of its own pace, but time
    // still goes on, so input later in time (the key that ends the skip) comes, and a
    // recorded session's skip replays to the same place.
    static constexpr int64_t kHurriedTicksPerMs = 32;
    bool hurrying_ = false;
    int64_t hurryFrom_ = 0;
    int64_t hurriedTicks_ = 0;
    // Made at the first frame shown: a headless run never shows one.
    Raster screen_;
    std::vector<std::string> errors_, messages_;
    std::vector<ErrorReport> errorsAt_;
    RunStats stats_;
    // Mouse tracking: what the pointer is over, and what the button went down on.
    TControl* hoverControl_ = nullptr;
    TForm* hoverForm_ = nullptr;
    TControl* downControl_ = nullptr;
    TForm* downForm_ = nullptr;
public:
    // The control under the pointer is being destroyed: forget it.
    void forgetControl(TControl* c);
    void forgetForm(TForm* f);
};

}  // namespace orv
