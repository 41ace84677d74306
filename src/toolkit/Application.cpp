#include "toolkit/Application.h"

#include <algorithm>

#include "backend/render/Cp1251.h"
#include "toolkit/Errors.h"

namespace orv {

namespace {

// What `text` holds between `open` and the next `close` after `from`, or nothing.
bool between(const std::string& text, const std::string& open, const std::string& close, std::string& out,
             size_t from = 0) {
    const size_t a = text.find(open, from);
    if (a == std::string::npos) return false;
    const size_t b = text.find(close, a + open.size());
    if (b == std::string::npos) return false;
    out = text.substr(a + open.size(), b - a - open.size());
    return true;
}

bool startsWith(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

}  // namespace

std::string plainReasonOf(const std::string& report) {
    std::string what;
    if (startsWith(report, "Cannot open file \"") && between(report, "\"", "\"", what)) {
        if (report.find("The system cannot find the file specified") != std::string::npos)
            return "The story folder has no file " + what + ".";
        if (report.find("It is a folder") != std::string::npos)
            return what + " is a folder, where the story wants a file.";
        if (report.find("It is not a regular file") != std::string::npos)
            return what + " is no ordinary file (a device or a pipe), so it is not read.";
        if (report.find("leads outside the story folder") != std::string::npos)
            return what + " lies outside the story folder, and a story only reads its own files.";
        return "The file " + what + " could not be read.";
    }
    if (startsWith(report, "'") && report.find("' is not a valid integer value") != std::string::npos &&
        between(report, "'", "' is not a valid integer value", what))
        return "A whole number was wanted where the story has '" + what + "'.";
    if (startsWith(report, "List index out of bounds (") && between(report, "(", ")", what))
        return "The story went past the end of a list (a script's lines, or its menus), at place " + what + ".";
    if (startsWith(report, "Unknown picture file extension (") && between(report, "(", ")", what))
        return "Pictures are read from .bmp, .ico, .wmf, .emf, .jpg and .jpeg files, not " + what + ".";
    if (startsWith(report, "A component named ") && between(report, "A component named ", " already exists", what))
        return "Two labels or sprites of the story would both be named " + what + ".";
    if (startsWith(report, "'") && between(report, "'", "' is not a valid component name", what))
        return "A name of a label or a sprite is letters, digits and _, and does not begin with a digit.";
    if (startsWith(report, "Division by zero")) return "The story divided a number by zero.";
    if (startsWith(report, "Integer overflow")) return "A number of the story went past the largest whole number.";
    return {};
}

Application::Application(Backend& backend, StoryFiles files)
    : backend_(backend), scheduler_([this] { return backend_.now(); }), files_(std::move(files)) {}

Application::~Application() = default;

void Application::addForm(TForm* f) {
    forms_.push_back(f);
    zorder_.push_back(f);
}

void Application::removeForm(TForm* f) {
    forms_.erase(std::remove(forms_.begin(), forms_.end(), f), forms_.end());
    zorder_.erase(std::remove(zorder_.begin(), zorder_.end(), f), zorder_.end());
    forgetForm(f);
    if (active_ == f) active_ = nullptr;
    if (concealed_ == f) concealed_ = nullptr;
}

void Application::raiseForm(TForm* f) {
    zorder_.erase(std::remove(zorder_.begin(), zorder_.end(), f), zorder_.end());
    zorder_.push_back(f);
    std::stable_partition(zorder_.begin(), zorder_.end(), [](TForm* x) { return !x->StayOnTop; });
    if (f->Visible()) active_ = f;
}

TForm* Application::activeForm() const {
    if (active_ && active_->Visible()) return active_;
    return mainForm();
}

TForm* Application::formAt(int x, int y) const {
    for (auto it = zorder_.rbegin(); it != zorder_.rend(); ++it)
        if ((*it)->Visible() && *it != concealed_ && (*it)->BoundsRect().contains(x, y)) return *it;
    return nullptr;
}

void Application::forgetControl(TControl* c) {
    if (hoverControl_ == c) hoverControl_ = nullptr;
    // A press on a control freed before the release is no click on anything.
    if (downControl_ == c) {
        downControl_ = nullptr;
        downForm_ = nullptr;
    }
}

void Application::forgetForm(TForm* f) {
    if (hoverForm_ == f) {
        hoverForm_ = nullptr;
        hoverControl_ = nullptr;
    }
    if (downForm_ == f) {
        downForm_ = nullptr;
        downControl_ = nullptr;
    }
}

void Application::stop() {
    stopping_ = true;
    throw EProgramStop{};
}

void Application::endAfterStop() {
    InputEvent quit;
    quit.type = InputEvent::Type::Quit;
    dispatch(quit);
    Terminate();
}

void Application::handle(const std::function<void()>& f) {
    try {
        f();
    } catch (const EProgramStop&) {
        stopping_ = true;
    } catch (const EPlatformError& e) {
        ShowException(e.what());
    } catch (const std::exception& e) {
        ShowException(e.what());
    }
}

void Application::ShowException(const std::string& message) {
    std::string text = utf8Of1251(message);
    // The report ends the message with a full stop, unless it already has one.
    if (!text.empty() && text.back() != '.') text += '.';
    errors_.push_back(text);
    ErrorReport report{text, {}};
    if (OnErrorPlace) {
        report.place = OnErrorPlace();
        report.place.file = utf8Of1251(report.place.file);
        report.place.command = utf8Of1251(report.place.command);
    }
    errorsAt_.push_back(report);
    // The box says where, on a second line, so that an author can find the place; beneath
    // the platform's words, ours.
    std::string box = text;
    const ErrorPlace& at = report.place;
    if (!at.file.empty()) {
        box += "\n" + at.file;
        if (at.line > 0) box += ", line " + std::to_string(at.line);
        if (!at.command.empty()) box += ": " + at.command;
    }
    if (const std::string reason = plainReasonOf(text); !reason.empty()) box += "\n" + reason;
    backend_.messageBox(Title, box, true);
    if (OnErrorReported) OnErrorReported(report);
}

void Application::ShowMessage(const std::string& text) {
    const std::string utf8 = utf8Of1251(text);
    messages_.push_back(utf8);
    backend_.messageBox(Title, utf8, false);
}

void Application::fireTimer(TTimer* t, int64_t now) {
    // Keep the timer's rhythm when it is served nearly on time (a short interval is always
    // served a little late by a real clock); after a stall (a modal box, a slow machine)
    // start afresh from now rather than firing a burst of overdue ticks. Idle ticks that were
    // left to wait keep their own times: they run in a row as they would have come.
    const int64_t tolerance = std::max<int64_t>(t->Interval(), kCatchUpWindow);
    const int64_t nominal = (t->Idle || now - t->deadline() < tolerance) ? t->deadline() : now;
    TimerStats& st = stats_.timers[t->Name()];
    ++st.ticks;
    st.totalLateness += now - t->deadline();
    st.maxLateness = std::max(st.maxLateness, now - t->deadline());
    // A tick continues the run when nothing outside the timer's own ticks started it again
    // since the last one (a tick that stops and re-enables its own timer keeps the run).
    if (st.ticks > 1 && t->starts() == st.startsAfterTick) {
        ++st.intervals;
        st.intervalSum += t->deadline() - st.lastDue;
    } else {
        ++st.runs;
    }
    st.lastDue = t->deadline();
    lastDispatch_ = nominal;
    scheduler_.beginDispatch(nominal);
    handle([t] { t->fire(); });
    scheduler_.endDispatch();
    st.startsAfterTick = t->starts();
}

void Application::hurry(TTimer* t) {
    if (!t || scheduler_.paused()) {
        hurrying_ = false;
        return;
    }
    if (!hurrying_) {
        hurrying_ = true;
        hurryFrom_ = lastDispatch_;
        hurriedTicks_ = 0;
    }
    // Where the skip's pace has got to: the tick comes then, or at its own time if sooner. On
    // a virtual clock that is exactly when it runs; a real clock runs it as soon as it can.
    const int64_t due = hurryFrom_ + hurriedTicks_ / kHurriedTicksPerMs;
    if (t->deadline() > due) scheduler_.shift(due - t->deadline());
}

void Application::runIdleTicksBefore(int64_t t) {
    for (;;) {
        TTimer* due = scheduler_.dueAt(t - 1);
        if (!due || !due->Idle || terminated_) return;
        fireTimer(due, t);
    }
}

void Application::Run() {
    const bool batch = backend_.batchesIdleTicks();
    if (firstRunAt_ < 0) firstRunAt_ = scheduler_.clockNow();
    while (!terminated_) {
        if (stopping_) {
            endAfterStop();
            break;
        }
        if (OnBeforeWait) {
            TTimer* hurry = nullptr;
            scheduler_.beginDispatch(scheduler_.clockNow());
            handle([&] { hurry = OnBeforeWait(); });
            scheduler_.endDispatch();
            if (terminated_) break;
            this->hurry(hurry);
        }
        int64_t deadline = scheduler_.nextDeadline(!batch, scheduler_.clockNow());
        // Frames are shown at most once a frame interval: typing at 1 ms a character must not
        // wait for the display after every character. A change not yet shown sets a deadline.
        if (dirty() && backend_.showsFrames()) {
            int64_t showAt = lastPresent_ + kFrameInterval;
            // The first frame waits for the ticks due within a frame interval of the start (the
            // boot starts the story 1 ms after start-up): showing start-up's empty screen first
            // would only hold back the story's own first picture. Once those have run, it is
            // shown at once.
            if (stats_.frames == 0)
                showAt = deadline >= 0 && deadline < firstRunAt_ + kFrameInterval ? deadline + 1
                                                                                  : scheduler_.clockNow();
            if (scheduler_.clockNow() >= showAt) {
                presentIfDirty();
            } else if (deadline < 0 || showAt + kFrameInterval < deadline) {
                deadline = showAt;
            }
            // Otherwise a tick comes within one more frame interval: the change waits for it and
            // both are shown in one frame. Waking for the frame and again for the tick would cost
            // the typewriter two wake-ups a character for as long as its ticks fall just after a
            // frame (after every blink of the cursor).
        }
        InputEvent ev;
        if (backend_.waitEvent(deadline, ev)) {
            // Idle ticks that came due while waiting go first, as they would have.
            if (batch) runIdleTicksBefore(scheduler_.clockNow());
            if (terminated_) break;
            lastDispatch_ = scheduler_.clockNow();
            scheduler_.beginDispatch(lastDispatch_);
            dispatch(ev);
            scheduler_.endDispatch();
            continue;
        }
        if (backend_.finished()) {
            if (batch) runIdleTicksBefore(scheduler_.clockNow() + 1);
            break;
        }
        const int64_t now = scheduler_.clockNow();
        if (TTimer* t = scheduler_.dueAt(now)) {
            // Idle ticks are left out of the count: a real clock runs them in batches of its own.
            if (hurrying_ && !t->Idle) ++hurriedTicks_;
            fireTimer(t, now);
        }
    }
    presentIfDirty();
}

void Application::dispatch(const InputEvent& ev) {
    if (OnInputSeen) OnInputSeen(ev);
    if (OnInput && ev.type != InputEvent::Type::Snapshot) {
        bool consumed = false;
        handle([&] { consumed = OnInput(ev); });
        if (consumed) return;
    }
    switch (ev.type) {
        case InputEvent::Type::MouseMove: mouseMove(ev.x, ev.y); break;
        case InputEvent::Type::MouseDown: mouseDown(ev.x, ev.y); break;
        case InputEvent::Type::MouseUp: mouseUp(ev.x, ev.y); break;
        case InputEvent::Type::KeyDown:
            if (TForm* f = activeForm(); f && f->OnKeyDown) handle([&] { f->OnKeyDown(f, ev.key); });
            break;
        case InputEvent::Type::KeyUp:
            if (TForm* f = activeForm(); f && f->OnKeyUp) handle([&] { f->OnKeyUp(f, ev.key); });
            break;
        case InputEvent::Type::KeyPress:
            if (TForm* f = activeForm(); f && f->OnKeyPress) {
                char ch = ev.ch;
                handle([&] { f->OnKeyPress(f, ch); });
            }
            break;
        case InputEvent::Type::Quit:
            if (TForm* f = mainForm()) handle([f] { f->Close(); });
            else Terminate();
            break;
        case InputEvent::Type::ToggleFullScreen: backend_.toggleFullScreen(); invalidate(); break;
        case InputEvent::Type::Wheel:
        case InputEvent::Type::MiddleClick:
            break;  // the story has no use for them
        case InputEvent::Type::Snapshot:
        case InputEvent::Type::Click:
        case InputEvent::Type::Expect:
            if (OnProgramEvent) handle([&] { OnProgramEvent(ev); });
            break;
    }
}

void Application::mouseMove(int x, int y) {
    TForm* f = formAt(x, y);
    TControl* c = f ? f->ControlAt(x - f->Left(), y - f->Top()) : nullptr;
    if (hoverControl_ && hoverControl_ != c) {
        TControl* old = hoverControl_;
        hoverControl_ = nullptr;
        if (old->OnMouseLeave) handle([old] { old->OnMouseLeave(old); });
    }
    hoverControl_ = c;
    hoverForm_ = f;
    if (!f) return;
    if (c) {
        if (c->OnMouseMove) {
            const int lx = x - f->Left() - c->Left(), ly = y - f->Top() - c->Top();
            handle([c, lx, ly] { c->OnMouseMove(c, lx, ly); });
        }
    } else if (f->OnMouseMove) {
        handle([f, x, y] { f->OnMouseMove(f, x - f->Left(), y - f->Top()); });
    }
}

void Application::mouseDown(int x, int y) {
    mouseMove(x, y);
    downForm_ = formAt(x, y);
    downControl_ = downForm_ ? downForm_->ControlAt(x - downForm_->Left(), y - downForm_->Top()) : nullptr;
    if (downForm_ && downForm_ != active_) {
        active_ = downForm_;
        raiseForm(downForm_);
    }
}

void Application::mouseUp(int x, int y) {
    TForm* f = formAt(x, y);
    TControl* c = f ? f->ControlAt(x - f->Left(), y - f->Top()) : nullptr;
    TForm* wasForm = downForm_;
    TControl* wasControl = downControl_;
    downForm_ = nullptr;
    downControl_ = nullptr;
    if (!f || f != wasForm || c != wasControl) return;
    if (c) {
        if (c->OnClick) handle([c] { c->OnClick(c); });
    } else if (f->OnClick) {
        handle([f] { f->OnClick(f); });
    }
}

void Application::invalidate(const Rect& r) {
    const Rect c = r.intersection({0, 0, kScreenW, kScreenH});
    if (c.empty()) return;
    if (dirtyRect_.empty()) {
        dirtyRect_ = c;
        return;
    }
    const int x0 = std::min(dirtyRect_.x, c.x), y0 = std::min(dirtyRect_.y, c.y);
    const int x1 = std::max(dirtyRect_.x + dirtyRect_.w, c.x + c.w), y1 = std::max(dirtyRect_.y + dirtyRect_.h, c.y + c.h);
    dirtyRect_ = {x0, y0, x1 - x0, y1 - y0};
}

void Application::compose(Raster& screen) { compose(screen, {0, 0, screen.width(), screen.height()}); }

void Application::compose(Raster& screen, const Rect& clip) {
    const Rect area = clip.intersection({0, 0, screen.width(), screen.height()});
    if (area.empty()) return;
    // A form paints all of its place, so drawing starts at the topmost one that holds the
    // whole area; the black under the forms is only needed where none does.
    auto shown = [this](const TForm* f) { return f->Visible() && f != concealed_; };
    size_t from = 0;
    bool hidden = false;
    for (size_t i = zorder_.size(); i-- > 0;)
        if (shown(zorder_[i]) && zorder_[i]->BoundsRect().contains(area)) {
            from = i;
            hidden = true;
            break;
        }
    if (!hidden) screen.fillRect(area, 0xFF000000u);
    for (size_t i = from; i < zorder_.size(); ++i)
        if (shown(zorder_[i])) zorder_[i]->paint(screen, area);
}

void Application::composeShown(Raster& screen) {
    compose(screen);
    if (OnOverlay) OnOverlay(screen, {0, 0, screen.width(), screen.height()});
}

void Application::presentIfDirty() {
    if (!dirty() || !backend_.showsFrames()) return;
    Rect changed = takeDirtyArea();
    if (screen_.width() != kScreenW) {
        screen_ = Raster(kScreenW, kScreenH);
        changed = {0, 0, kScreenW, kScreenH};
    }
    compose(screen_, changed);
    if (OnOverlay) OnOverlay(screen_, changed);
    backend_.present(screen_, changed);
    lastPresent_ = scheduler_.clockNow();
    if (stats_.frames++ == 0) stats_.firstFrameAt = lastPresent_;
}

}  // namespace orv
