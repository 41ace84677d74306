/*
 * Runs the reader's own layer over a story: it takes input before the story does, draws the pause
 * menu, settings, backlog and story browser over the picture, and saves, loads and takes
 * screenshots. The Reader hooks the application's input, overlay and before-wait callbacks and the
 * story's save-point callback in its constructor and unhooks them in its destructor. Opening the
 * first overlay pauses the scheduler and closing the last resumes it. `overlay_` and `selected_`
 * are shared by every overlay, and `swallowMouseUp_` pairs a press with its release. `beforeWait`
 * runs auto-advance, skip and queued save points between waits.
 */
#include "reader/Reader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sys/stat.h>

#include "reader/SaveState.h"
#include "reader/Stories.h"
#include "backend/render/Fonts.h"
#include "backend/render/Pictures.h"
#include "toolkit/Charset.h"

namespace orv {

namespace {

// Colours of the overlays (0xAARRGGBB for the raster, 0x00BBGGRR for text).
constexpr uint32_t kPanel = 0xFF15181Eu, kPanelEdge = 0xFF5A6270u, kSelected = 0xFF2F4F3Au;
constexpr uint32_t kText = 0xE8E8E8, kDim = 0xA0A0A0, kAccent = 0x50E050;
constexpr uint32_t kPausedColor = 0x40C8FF;  // amber
const FontSpec kMenuFont{"MS Sans Serif", 14, false, false, false, false};
const FontSpec kTitleFont{"MS Sans Serif", 14, true, false, false, false};
const FontSpec kSmallFont{"MS Sans Serif", 9, true, false, false, false};
const FontSpec kBacklogFont{"Courier New", 10, false, false, false, false};
constexpr int kItemHeight = 40, kMenuWidth = 380;
constexpr int kBacklogTop = 40, kBacklogBottom = 728;
constexpr int kBacklogTextWidth = 1024 - 2 * 48;
// The story's own save points: at most one a second, the newest twenty kept.
constexpr int64_t kSavePointGap = 1000;
constexpr size_t kSavePointsKept = 20;

// Darkens what lies under r: the story stays in sight behind an overlay.
void shade(Raster& s, const Rect& r, const Rect& clip) {
    // Each channel is shifted right by two and masked, so it keeps a quarter of its brightness,
    // and the alpha byte is forced full: 0xFFC08040 becomes 0xFF302010.
    const Rect c = r.intersection(clip).intersection({0, 0, s.width(), s.height()});
    for (int y = c.y; y < c.y + c.h; ++y) {
        uint32_t* row = s.row(y);
        for (int x = c.x; x < c.x + c.w; ++x) row[x] = 0xFF000000u | ((row[x] >> 2) & 0x3F3F3Fu);
    }
}

void fill(Raster& s, const Rect& r, const Rect& clip, uint32_t color) { s.fillRect(r.intersection(clip), color); }

// Four one-pixel strips along the edges of r, each clipped by `fill`.
void frame(Raster& s, const Rect& r, const Rect& clip, uint32_t color) {
    fill(s, {r.x, r.y, r.w, 1}, clip, color);
    fill(s, {r.x, r.y + r.h - 1, r.w, 1}, clip, color);
    fill(s, {r.x, r.y, 1, r.h}, clip, color);
    fill(s, {r.x + r.w - 1, r.y, 1, r.h}, clip, color);
}

// The reader's own texts, English and Russian.
struct Words {
    const char* en;
    const char* ru;
};
// The table's text for the language chosen at start-up, passed through AnsiOf before it is drawn.
std::string word(bool ru, const Words& w) { return AnsiOf(ru ? w.ru : w.en); }

const Words kMenuTitle{"Paused", "Пауза"};
const Words kMenuWords[] = {{"Resume", "Продолжить"}, {"Save", "Сохранить"},   {"Load", "Загрузить"},
                            {"Backlog", "Прочитанное"}, {"Settings", "Настройки"}, {"Full screen", "Во весь экран"},
                            {"Open a story…", "Открыть историю…"}, {"Quit", "Выход"}};
// Where the menu's items stand.
enum MenuItem { kResume, kSave, kLoad, kBacklogItem, kSettingsItem, kFullScreen, kOpenStory, kQuit };
const Words kBrowserTitle{"Open a story", "Открыть историю"};
const Words kBrowserEmpty{"No stories or folders here.", "Здесь нет ни историй, ни папок."};
const Words kBrowserHelp{"Enter: open   Backspace: up a folder   Esc: back",
                         "Enter: открыть   Backspace: папкой выше   Esc: назад"};
const Words kRecentWord{"played lately", "недавние"};
constexpr int kBrowserTop = 64, kBrowserRowHeight = 28, kBrowserBottom = 768 - 44;
// (724 - 64) / 28 = 23 whole rows fit; `browseTo`, `browserInput` and the drawing all page and
// scroll by this count.
constexpr int kBrowserRows = (kBrowserBottom - kBrowserTop) / kBrowserRowHeight;
const Words kWindowWord{"Window", "В окне"};
const Words kSettingsTitle{"Settings", "Настройки"};
const Words kBacklogTitle{"Backlog", "Прочитанное"};
const Words kBacklogEmpty{"Nothing has been read yet.", "Прочитанного пока нет."};
const Words kSkipWord{">> SKIP", ">> ПРОПУСК"};
const Words kAutoWord{"AUTO", "АВТО"};
const Words kPausedWord{"|| PAUSED", "|| ПАУЗА"};
const Words kQuitTitle{"Not saved since the last page", "Не сохранено с прошлой страницы"};
const Words kQuitWords[] = {{"Quit without saving", "Выйти без сохранения"},
                            {"Save and quit", "Сохранить и выйти"},
                            {"Back", "Назад"}};

// Values the settings menu steps through.
const double kSpeeds[] = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0, 8.0};
const int kVolumes[] = {0, 25, 50, 75, 100};
const int kDelays[] = {500, 1000, 1500, 2000, 3000, 5000};

// The first value above `now`, wrapping to the first entry. With kSpeeds, 1.0 gives 1.5, 8.0 gives
// 0.25, and 1.2, which is not in the table, gives 1.5.
template <class T, size_t N>
T nextOf(const T (&values)[N], T now) {
    for (size_t i = 0; i < N; ++i)
        if (values[i] > now) return values[i];
    return values[0];
}

// The value before `now`, round to the last from the first.
template <class T, size_t N>
T previousOf(const T (&values)[N], T now) {
    // Walks from the end, so it finds the largest value below `now`: 1.0 gives 0.75 and 0.25 gives
    // 8.0.
    for (size_t i = N; i-- > 0;)
        if (values[i] < now) return values[i];
    return values[N - 1];
}

// %g prints the shortest form, so settings read "x1.5" or "0.5 s" rather than showing trailing
// zeros.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

// The first of the three variables that is set and not empty decides alone: LANG=ru_RU gives
// Russian, but LC_ALL=C wins over it and gives English. With none set the answer is English.
bool russianLocale() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v[0] == 'r' && v[1] == 'u';
    }
    return false;
}

// Auto_Timer has no interval until `beforeWait` gives it one for each page. Notice_Timer clears a
// notice three seconds after it was shown.
Reader::Reader(Program& program, Settings settings, const std::string& storyRoot)
    : program_(program),
      m_(*program.Orvane_Demo),
      settings_(settings),
      Auto_Timer(program.app.scheduler(), "Auto_Timer", 0),
      Notice_Timer(program.app.scheduler(), "Notice_Timer", 3000) {
    russian_ = russianLocale();
    pagesAtSave_ = m_.PagesCleared;
    // Saves go to a folder of their own for each story root.
    saveFolder_ = dataDir() + "/saves/" + storyFolderId(storyRoot);
    storyRoot_ = storyRoot;
    // The timer runs once per page. The conditions are checked again when it fires, because the
    // reader may have clicked on or switched auto off while it ran.
    Auto_Timer.OnTimer = [this] {
        Auto_Timer.SetEnabled(false);
        if (program_.Modes.autoAdvance && waitingAtNext() && !waitingForChoice()) m_.nextPromptClicked();
    };
    Notice_Timer.OnTimer = [this] {
        Notice_Timer.SetEnabled(false);
        notice_.clear();
        program_.app.invalidate(noticeRect());
    };
    // A save point in the script is written once its run of commands is over, when the
    // state is whole again; quietly, as the story shows nothing of it.
    m_.OnSavePoint = [this] { savePointPending_ = true; };
    Application& app = program.app;
    app.OnInput = [this](const InputEvent& ev) { return onInput(ev); };
    app.OnOverlay = [this](Raster& s, const Rect& clip) { drawOverlay(s, clip); };
    app.OnBeforeWait = [this] { return beforeWait(); };
    // Runs after the hooks are set, so the stored speed, volume and scaling hold from the first
    // frame.
    applySettings();
}

// Worked out on first use only, by save and load, then kept for the rest of the run.
const std::string& Reader::storyHash() {
    if (storyHash_.empty()) storyHash_ = storyIdentity(storyRoot_);
    return storyHash_;
}

// Every hook is cleared so that the application never calls into a destroyed Reader. Concealment
// is lifted, and the scheduler is resumed in case an overlay had paused it.
Reader::~Reader() {
    Application& app = program_.app;
    app.OnInput = nullptr;
    app.OnOverlay = nullptr;
    app.OnBeforeWait = nullptr;
    m_.OnSavePoint = nullptr;
    if (app.concealed()) app.conceal(nullptr);
    app.scheduler().resume();
}

void Reader::applySettings() {
    // The string timer's pace is the inverse of the speed: x2.0 gives 0.5, x0.25 gives 4.
    m_.String_Timer.SetPace(1.0 / settings_.textSpeed);
    program_.app.backend().setVolume(settings_.volume);
    program_.app.backend().setSharpScaling(settings_.sharpScaling);
}

void Reader::storeSettings() {
    std::string why;
    if (!saveSettings(settings_, &why)) tell(why);
}

// Every notice is also written to standard error. The timer is switched off and on again so that a
// new notice gets its full three seconds even while an older one is still counting.
void Reader::tell(const std::string& utf8) {
    notice_ = utf8;
    std::cerr << "orvane: " << utf8 << "\n";
    Notice_Timer.SetEnabled(false);
    Notice_Timer.SetEnabled(true);
    program_.app.invalidate(noticeRect());
}

// True only while the story shows its Next prompt and none of the three typing timers is running,
// so a page still being typed never counts as waiting.
bool Reader::waitingAtNext() const {
    return m_.Label_Next->Visible() && !m_.String_Timer.Enabled() && !m_.Text_Timer.Enabled() &&
           !m_.Dot_Timer.Enabled() && !program_.app.Terminated();
}

// The story waits on a choice while it expects a sprite click or while any choice label is
// visible. Auto-advance and skip both stop here.
bool Reader::waitingForChoice() const {
    if (m_.AwaitSprite) return true;
    for (const TLabel* l : m_.ChoiceItems)
        if (l && l->Visible()) return true;
    return false;
}

void Reader::setSkip(bool on) {
    // The error count is taken only when skip starts, so `beforeWait` ends a skip only on errors
    // reported after that point.
    if (on && !skipHeld_) errorsAtSkip_ = program_.app.errors().size();
    skipHeld_ = on;
    if (program_.Modes.skip != on) {
        program_.Modes.skip = on;
        program_.app.invalidate(indicatorRect());
    }
}

// Called only for a mouse release that the reader's layer did not take. The flag is read in the
// next `beforeWait`, after the story has handled the click.
void Reader::notePauseClick(const InputEvent& ev) {
    // A click on the text window while the story types pauses it (the story's own answer to
    // the click): the mark shows once the click has had its effect.
    pauseClickPending_ = program_.app.formAt(ev.x, ev.y) == program_.Form2.get() &&
                         (m_.String_Timer.Enabled() || m_.Text_Timer.Enabled() || m_.Dot_Timer.Enabled());
}

void Reader::showPausedMark(bool on) {
    if (pausedMark_ == on) return;
    pausedMark_ = on;
    program_.app.invalidate(indicatorRect());
}

// Returns the timer whose tick should come at once, or nullptr to wait as usual. The steps run in
// order: the paused mark, the save point queued by the story, then, with no overlay open,
// auto-advance and skip.
TTimer* Reader::beforeWait() {
    if (pauseClickPending_) {
        pauseClickPending_ = false;
        // The mark shows only if the click really left the story held with its prompt up and
        // typing stopped.
        if (m_.Held && m_.Label_Next->Visible() && !m_.String_Timer.Enabled()) showPausedMark(true);
    }
    if (pausedMark_ && !m_.Label_Next->Visible()) showPausedMark(false);
    // Written here rather than inside the story's callback, so the save holds the state after the
    // whole run of commands.
    if (savePointPending_ && !program_.app.Terminated()) writeSavePoint();
    if (overlay_ != Overlay::None || program_.app.Terminated()) return nullptr;
    // Auto-advance: a full page waits a while, longer the more it holds, then turns itself.
    const bool autoWaits = program_.Modes.autoAdvance && waitingAtNext() && !waitingForChoice();
    if (autoWaits && !Auto_Timer.Enabled()) {
        const std::string page = m_.PageText();
        // The wait grows by 10 ms for each character of the page, counting at most 10000. With a
        // delay of 1500 ms, a 200-character page waits 3500 ms.
        Auto_Timer.SetInterval(settings_.autoDelay + 10 * static_cast<int>(std::min<size_t>(page.size(), 10000)));
        Auto_Timer.SetEnabled(true);
    } else if (!autoWaits && Auto_Timer.Enabled()) {
        Auto_Timer.SetEnabled(false);
    }

    if (!program_.Modes.skip) return nullptr;
    // An error report ends the skip: the reader has to see what went wrong.
    if (program_.app.errors().size() > errorsAtSkip_) {
        setSkip(false);
        return nullptr;
    }
    if (waitingForChoice()) return nullptr;
    // Skip answers the prompt itself, then moves the story's clock forward below.
    if (waitingAtNext()) m_.nextPromptClicked();
    // The next typing tick comes now: the story's time runs ahead while Ctrl is held.
    TTimer* first = nullptr;
    // Among the enabled, non-idle timers with a positive interval, the one due first is returned
    // to fire now.
    for (TTimer* t : {&m_.String_Timer, &m_.Text_Timer, &m_.Dot_Timer, &m_.Destructor_Timer})
        if (t->Enabled() && t->Interval() > 0 && !t->Idle && (!first || t->deadline() < first->deadline()))
            first = t;
    return first;
}

namespace {

// A key as held down: letters by their upper-case code, every other key by what it is.
int keyIdOf(const InputEvent& ev) {
    // Letters use their upper-case code, so 'a' and 'A' share one id. Every other key has code 0
    // and is told apart by its Key value times 256.
    const int code = ev.key == Key::Char ? std::toupper(static_cast<unsigned char>(ev.ch)) : 0;
    return static_cast<int>(ev.key) * 256 + code;
}

// Keys a reader holds down to repeat an action in an open overlay (moving through it).
bool repeatsInOverlay(Key k) { return k == Key::Up || k == Key::Down || k == Key::PageUp || k == Key::PageDown; }

}  // namespace

// Returns whether the reader's layer took the event. An event it does not take goes on to the
// story.
bool Reader::onInput(const InputEvent& ev) {
    using T = InputEvent::Type;
    // A key belongs wholly to whoever its key-down went to: the key press that comes with it,
    // its auto-repeat and its key-up. A key the reader's layer took never speeds typing up or
    // answers the story's prompt once the layer has closed; a key the story got is let go in
    // the story, even when an overlay opened meanwhile (its key-down may have sped typing up).
    switch (ev.type) {
        case T::KeyDown: {
            const int id = keyIdOf(ev);
            // `keysDown_` maps each key that is down to whether the reader took its key-down. The
            // entry is removed on key-up.
            const auto held = keysDown_.find(id);
            if (held != keysDown_.end()) {
                // Auto-repeat of a key still down: it stays with its owner.
                bool taken = held->second;
                if (taken) {
                    if (overlay_ != Overlay::None && repeatsInOverlay(ev.key)) readerInput(ev);
                } else if (overlay_ != Overlay::None || concealed_) {
                    taken = true;  // the story's key held on under an overlay repeats nothing
                } else {
                    taken = readerInput(ev);
                }
                // Auto-repeat passes its owner on to the KeyPress that follows.
                lastKeyDownTaken_ = taken;
                return taken;
            }
            // The first key-down of a key decides who owns that key until it is released.
            const bool taken = readerInput(ev);
            keysDown_[id] = taken;
            lastKeyDownTaken_ = taken;
            return taken;
        }
        case T::KeyPress:
            // The character of the latest key-down (a layout's letter has no key of its own).
            return lastKeyDownTaken_ || overlay_ != Overlay::None || concealed_;
        case T::KeyUp: {
            // The reader always sees the release first, so a Ctrl release stops skip even when the
            // story owned the key.
            readerInput(ev);
            const auto held = keysDown_.find(keyIdOf(ev));
            const bool taken = held != keysDown_.end() && held->second;
            if (held != keysDown_.end()) keysDown_.erase(held);
            return taken;
        }
        default: {
            const bool taken = readerInput(ev);
            // A click the reader let through may have paused the story's typing.
            if (!taken && ev.type == T::MouseUp) notePauseClick(ev);
            return taken;
        }
    }
}

bool Reader::readerInput(const InputEvent& ev) {
    using T = InputEvent::Type;
    // These events pass straight on to the application and the story. Quit must get through, since
    // `quit` sends one.
    if (ev.type == T::Quit || ev.type == T::ToggleFullScreen || ev.type == T::Snapshot || ev.type == T::Click)
        return false;
    // Ctrl is followed wherever the key goes, so that a skip never outlives the key.
    if (ev.key == Key::Control && (ev.type == T::KeyUp || ev.type == T::KeyDown))
        setSkip(ev.type == T::KeyDown && overlay_ == Overlay::None);
    if (ev.type == T::KeyUp) return false;
    // While an overlay is open it gets every event except the releases already handled above.
    if (overlay_ != Overlay::None) return overlayInput(ev);

    if (concealed_) {
        // Any click or key brings the text back first, and does nothing else.
        if (ev.type == T::MouseDown || ev.type == T::MiddleClick ||
            (ev.type == T::KeyDown && ev.key != Key::Control && ev.key != Key::F12)) {
            toggleConcealed();
            // The press is taken, so its release must be taken as well, or the story would see a
            // lone click.
            swallowMouseUp_ = ev.type == T::MouseDown;
            return true;
        }
    }
    if (ev.type == T::MouseUp && swallowMouseUp_) {
        swallowMouseUp_ = false;
        return true;
    }
    switch (ev.type) {
        case T::MiddleClick:
            toggleConcealed();
            return true;
        case T::Wheel:
            // Only a wheel turned back (negative) opens the backlog. Every wheel event is taken,
            // so the story never sees one.
            if (ev.wheel < 0 && !m_.Backlog.empty()) openOverlay(Overlay::Backlog);
            return true;
        case T::KeyDown: {
            const bool letter = ev.key == Key::Char;
            // Clearing the 0x20 bit upper-cases an ASCII letter: 'h' becomes 'H'.
            const char up = letter ? static_cast<char>(ev.ch & ~0x20) : 0;
            if (ev.key == Key::F5) save();
            else if (ev.key == Key::F9) loadLatest();
            else if (ev.key == Key::F12) screenshot();
            else if (ev.key == Key::PageUp) openOverlay(Overlay::Backlog);
            else if (ev.key == Key::Escape) openOverlay(Overlay::Menu);
            else if (letter && up == 'H') toggleConcealed();
            else if (letter && up == 'A') {
                program_.Modes.autoAdvance = !program_.Modes.autoAdvance;
                program_.app.invalidate(indicatorRect());
            } else {
                // Not the reader's: the story's, which any key speeds up.
                return false;
            }
            return true;
        }
        default:
            return false;
    }
}

// Moving from one overlay to another neither pauses again nor touches skip. Only the first overlay
// opened does.
void Reader::openOverlay(Overlay o) {
    if (overlay_ == Overlay::None) {
        program_.app.scheduler().pause();
        setSkip(false);
    }
    if (o == Overlay::Backlog) {
        // Remembered so that scrolling past the end returns to the menu when the backlog was
        // opened from it.
        backlogFromMenu_ = overlay_ == Overlay::Menu;
        backlogScroll_ = 0;
        // Wrapped once: the story stands still while the backlog is open.
        backlogView_ = backlogLines();
    }
    overlay_ = o;
    // Every overlay opens with its first item selected.
    selected_ = 0;
    program_.app.invalidate();
}

void Reader::closeOverlay() {
    // Cleared even with no overlay open, so a quit question never survives into the next menu.
    askingToQuit_ = false;
    if (overlay_ == Overlay::None) return;
    overlay_ = Overlay::None;
    backlogView_.clear();
    program_.app.scheduler().resume();
    program_.app.invalidate();
}

std::vector<std::string> Reader::menuItems() const {
    std::vector<std::string> items;
    // While asking about unsaved pages the menu shows three answers, whose indices
    // `activateMenuItem` reads: 0 quits, 1 saves and quits, 2 goes back.
    if (askingToQuit_) {
        for (const Words& w : kQuitWords) items.push_back(word(russian_, w));
        return items;
    }
    for (size_t i = 0; i < std::size(kMenuWords); ++i) {
        // Once the window is full screen, that item offers the windowed mode instead.
        if (i == kFullScreen && program_.app.backend().isFullScreen())
            items.push_back(word(russian_, kWindowWord));
        else
            items.push_back(word(russian_, kMenuWords[i]));
    }
    return items;
}

std::vector<std::string> Reader::settingsItems() const {
    const bool ru = russian_;
    return {
        AnsiOf(ru ? "Скорость текста: " : "Text speed: ") + "x" + number(settings_.textSpeed),
        AnsiOf(ru ? "Громкость: " : "Volume: ") + std::to_string(settings_.volume) + "%",
        AnsiOf(ru ? (settings_.sharpScaling ? "Масштаб: чёткий" : "Масштаб: плавный")
                  : (settings_.sharpScaling ? "Scaling: sharp" : "Scaling: smooth")),
        AnsiOf(ru ? "Пауза автолистания: " : "Auto-advance delay: ") + number(settings_.autoDelay / 1000.0) +
            AnsiOf(ru ? " с" : " s"),
        AnsiOf(ru ? "Назад" : "Back"),
    };
}

// Uses the same box as `drawOverlay`, so clicks land where items are drawn. For 8 items the box is
// 386 high and starts at y 191, so item 0 spans x 338 to 686 and y 241 to 277.
Rect Reader::itemRect(int index, int count) const {
    const int height = 50 + count * kItemHeight + 16;
    const int top = (768 - height) / 2;
    return {(1024 - kMenuWidth) / 2 + 16, top + 50 + index * kItemHeight, kMenuWidth - 32, kItemHeight - 4};
}

void Reader::quit() {
    closeOverlay();
    InputEvent quit;
    quit.type = InputEvent::Type::Quit;
    // The Quit event goes back through the application, and `readerInput` lets it pass.
    program_.app.dispatch(quit);
}

void Reader::activateMenuItem(int index) {
    if (askingToQuit_) {
        askingToQuit_ = false;
        if (index == 0) {
            quit();
        } else if (index == 1) {
            // The program quits only if the save succeeded, so a failed save leaves the reader
            // where they were with the notice shown.
            if (save()) quit();
        } else if (!chosenStory_.empty()) {
            // Back to the browser the question came from.
            chosenStory_.clear();
            overlay_ = Overlay::Browser;
            selected_ = browserChosenRow_;
            program_.app.invalidate();
        } else {
            selected_ = kQuit;
            program_.app.invalidate();
        }
        return;
    }
    switch (index) {
        case kResume: closeOverlay(); break;
        case kSave: closeOverlay(); save(); break;
        case kLoad: closeOverlay(); loadLatest(); break;
        case kBacklogItem: openOverlay(Overlay::Backlog); break;
        case kSettingsItem: openOverlay(Overlay::Settings); break;
        case kOpenStory: openBrowser(); break;
        case kFullScreen:
            program_.app.backend().toggleFullScreen();
            // Taken from the backend after the toggle, so the stored setting matches what actually
            // happened.
            settings_.fullScreen = program_.app.backend().isFullScreen();
            storeSettings();
            program_.app.invalidate();
            break;
        case kQuit:
            // A page read since the last save would be lost: asked first.
            if (m_.PagesCleared != pagesAtSave_) {
                askingToQuit_ = true;
                selected_ = 0;
                program_.app.invalidate();
            } else {
                quit();
            }
            break;
        default: break;
    }
}

// A positive step or 0 moves forward and a negative step moves back. Index 4 is Back, which leaves
// only when the step is 0, as from Enter, Escape or a click.
void Reader::activateSettingsItem(int index, int step) {
    const bool up = step >= 0;
    switch (index) {
        case 0: settings_.textSpeed = up ? nextOf(kSpeeds, settings_.textSpeed) : previousOf(kSpeeds, settings_.textSpeed); break;
        case 1: settings_.volume = up ? nextOf(kVolumes, settings_.volume) : previousOf(kVolumes, settings_.volume); break;
        case 2: settings_.sharpScaling = !settings_.sharpScaling; break;
        case 3: settings_.autoDelay = up ? nextOf(kDelays, settings_.autoDelay) : previousOf(kDelays, settings_.autoDelay); break;
        default:
            // Left and Right change values; they do not leave the settings.
            if (step != 0) return;
            overlay_ = Overlay::Menu;
            selected_ = kSettingsItem;
            program_.app.invalidate();
            return;
    }
    // Each change takes effect and is stored at once. A failed store only shows a notice.
    applySettings();
    storeSettings();
    program_.app.invalidate();
}

// `backlogScroll_` counts lines up from the newest, so 0 shows the end. A negative `lines` moves
// into older text. Example: 100 lines with a view of 40 allow scrolling up to 60.
void Reader::scrollBacklog(int lines) {
    const int total = static_cast<int>(backlogView_.size());
    const int view = (kBacklogBottom - kBacklogTop) / (textHeight(kBacklogFont) + 2);
    const int most = std::max(0, total - view);
    // A move forward while already at the newest line leaves the backlog.
    if (lines > 0 && backlogScroll_ == 0) {
        // Past the end: back to the story (or to the menu it was opened from).
        if (backlogFromMenu_) {
            overlay_ = Overlay::Menu;
            selected_ = kBacklogItem;
            program_.app.invalidate();
        } else {
            closeOverlay();
        }
        return;
    }
    // Clamped to the range 0 to `most`, so the view never runs past either end.
    backlogScroll_ = std::clamp(backlogScroll_ - lines, 0, most);
    program_.app.invalidate();
}

// ---- the story browser

void Reader::openBrowser() {
    const RecentStories recent = loadRecentStories();
    std::string place = recent.lastPlace;
    struct stat st;
    // The last place browsed is used only while it is still a directory. Otherwise HOME is used
    // when it is an absolute path, and / when it is not.
    if (place.empty() || stat(place.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const char* home = std::getenv("HOME");
        place = home && *home == '/' ? home : "/";
    }
    overlay_ = Overlay::Browser;
    browseTo(place);
}

void Reader::browseTo(const std::string& place) {
    browserPlace_ = place;
    browserRows_.clear();
    using Kind = BrowserRow::Kind;
    // The stories played lately that are still there, then the place itself.
    for (const std::string& s : loadRecentStories().stories) {
        // A recent story that no longer passes `whyNotAStory` is dropped from the list without a
        // word.
        if (!whyNotAStory(s).empty()) continue;
        const std::string name = s.substr(s.find_last_of('/') + 1);
        browserRows_.push_back({Kind::Recent, s, AnsiOf("» " + name)});
    }
    // Every place except / gets a ".." row to its parent.
    if (place != "/") browserRows_.push_back({Kind::Up, parentOf(place), ".."});
    for (const PlaceEntry& e : listPlace(place))
        browserRows_.push_back({e.story ? Kind::Story : Kind::Folder, e.path,
                                e.story ? AnsiOf("» " + e.name) : AnsiOf(e.name + "/")});
    // The first thing of the place is chosen, below the recent stories; the first recent
    // story when the place has nothing.
    selected_ = 0;
    for (size_t i = 0; i < browserRows_.size(); ++i)
        if (browserRows_[i].kind != Kind::Recent && browserRows_[i].kind != Kind::Up) {
            selected_ = static_cast<int>(i);
            break;
        }
    // Scrolls just far enough for the selection to show. With 30 recent rows and ".." before it,
    // row 31 is selected and the list starts at row 9.
    browserTop_ = std::max(0, selected_ - kBrowserRows + 1);
    program_.app.invalidate();
}

void Reader::activateBrowserRow(int index) {
    if (index < 0 || index >= static_cast<int>(browserRows_.size())) return;
    // A copy, because `browseTo` clears `browserRows_` and would leave a reference dangling.
    const BrowserRow row = browserRows_[static_cast<size_t>(index)];
    if (row.kind == BrowserRow::Kind::Up || row.kind == BrowserRow::Kind::Folder) {
        browseTo(row.path);
        return;
    }
    // Kept before any question is asked, so Back in that question can tell it came from the
    // browser.
    chosenStory_ = row.path;
    // A page read since the last save would be lost: asked first, as Quit asks.
    if (m_.PagesCleared != pagesAtSave_) {
        browserChosenRow_ = index;
        overlay_ = Overlay::Menu;
        // The quit question is reused: its answers quit, save then quit, or return to this row.
        askingToQuit_ = true;
        selected_ = 0;
        program_.app.invalidate();
        return;
    }
    quit();
}

int Reader::browserRowAt(int x, int y) const {
    // Gives -1 outside the list's side margins, above the list, below its last visible row, or
    // past the last entry.
    if (x < 32 || x >= 1024 - 32 || y < kBrowserTop) return -1;
    const int i = browserTop_ + (y - kBrowserTop) / kBrowserRowHeight;
    if ((y - kBrowserTop) / kBrowserRowHeight >= kBrowserRows || i >= static_cast<int>(browserRows_.size())) return -1;
    return i;
}

// Takes every event while the browser is open, so nothing reaches the story.
bool Reader::browserInput(const InputEvent& ev) {
    using T = InputEvent::Type;
    const int count = static_cast<int>(browserRows_.size());
    auto select = [&](int i) {
        if (count == 0) return;
        selected_ = std::clamp(i, 0, count - 1);
        if (selected_ < browserTop_) browserTop_ = selected_;
        // Keeps `browserTop_` such that the selection stays among the 23 visible rows.
        if (selected_ >= browserTop_ + kBrowserRows) browserTop_ = selected_ - kBrowserRows + 1;
        program_.app.invalidate();
    };
    switch (ev.type) {
        case T::KeyDown:
            if (ev.key == Key::Escape) {
                overlay_ = Overlay::Menu;
                selected_ = kOpenStory;
                program_.app.invalidate();
            } else if (ev.key == Key::Up) {
                select(selected_ - 1);
            } else if (ev.key == Key::Down) {
                select(selected_ + 1);
            } else if (ev.key == Key::PageUp) {
                // Pages move by 22 rows, so one row from before the jump stays in sight.
                select(selected_ - kBrowserRows + 1);
            } else if (ev.key == Key::PageDown) {
                select(selected_ + kBrowserRows - 1);
            } else if (ev.key == Key::Backspace || ev.key == Key::Left) {
                // Does nothing at /, which has no parent.
                if (browserPlace_ != "/") browseTo(parentOf(browserPlace_));
            } else if (ev.key == Key::Enter || ev.key == Key::Space || ev.key == Key::Right) {
                activateBrowserRow(selected_);
            }
            break;
        case T::MouseMove:
            if (const int i = browserRowAt(ev.x, ev.y); i >= 0 && i != selected_) select(i);
            break;
        case T::MouseDown:
            // A row is opened only by a release that follows a press made inside the browser. A
            // release left over from a click that opened it does nothing.
            swallowMouseUp_ = true;
            break;
        case T::MouseUp:
            if (swallowMouseUp_) {
                swallowMouseUp_ = false;
                if (const int i = browserRowAt(ev.x, ev.y); i >= 0) activateBrowserRow(i);
            }
            break;
        case T::Wheel:
            select(selected_ + 3 * ev.wheel);
            break;
        default:
            break;
    }
    return true;
}

bool Reader::overlayInput(const InputEvent& ev) {
    using T = InputEvent::Type;
    if (overlay_ == Overlay::Backlog) {
        // One page is the lines in view less two, so a little of the last view stays on screen.
        const int page = (kBacklogBottom - kBacklogTop) / (textHeight(kBacklogFont) + 2) - 2;
        // Three lines for each wheel notch. A backward turn goes to older text.
        if (ev.type == T::Wheel) scrollBacklog(ev.wheel * 3);
        else if (ev.type == T::KeyDown && ev.key == Key::PageUp) scrollBacklog(-page);
        else if (ev.type == T::KeyDown && ev.key == Key::PageDown) scrollBacklog(page);
        else if (ev.type == T::KeyDown && ev.key == Key::Up) scrollBacklog(-1);
        else if (ev.type == T::KeyDown && ev.key == Key::Down) scrollBacklog(1);
        else if ((ev.type == T::KeyDown && ev.key == Key::Escape) || ev.type == T::MouseDown) {
            closeOverlay();
            swallowMouseUp_ = ev.type == T::MouseDown;
        }
        return true;
    }
    if (overlay_ == Overlay::Browser) return browserInput(ev);
    const bool settings = overlay_ == Overlay::Settings;
    const int count = static_cast<int>(settings ? settingsItems().size() : menuItems().size());
    auto activate = [&](int i) {
        if (settings)
            activateSettingsItem(i);
        else
            activateMenuItem(i);
    };
    auto itemAt = [&](int x, int y) {
        for (int i = 0; i < count; ++i)
            if (itemRect(i, count).contains(x, y)) return i;
        return -1;
    };
    switch (ev.type) {
        case T::KeyDown:
            if (ev.key == Key::Escape) {
                // Escape means Back: from settings to the menu, and in the quit question the last
                // answer.
                if (settings) activateSettingsItem(count - 1);
                else if (askingToQuit_) activateMenuItem(count - 1);
                else closeOverlay();
            } else if (ev.key == Key::Up) {
                // Up and Down wrap around the ends, while the wheel below stops at them.
                selected_ = (selected_ + count - 1) % count;
                program_.app.invalidate();
            } else if (ev.key == Key::Down) {
                selected_ = (selected_ + 1) % count;
                program_.app.invalidate();
            } else if (ev.key == Key::Enter || ev.key == Key::Space) {
                activate(selected_);
            } else if (settings && (ev.key == Key::Left || ev.key == Key::Right)) {
                activateSettingsItem(selected_, ev.key == Key::Right ? 1 : -1);
            }
            break;
        case T::MouseMove:
            if (const int i = itemAt(ev.x, ev.y); i >= 0 && i != selected_) {
                selected_ = i;
                program_.app.invalidate();
            }
            break;
        case T::MouseDown:
            swallowMouseUp_ = true;
            break;
        case T::MouseUp:
            if (swallowMouseUp_) {
                swallowMouseUp_ = false;
                if (const int i = itemAt(ev.x, ev.y); i >= 0) activate(i);
            }
            break;
        case T::Wheel:
            selected_ = std::clamp(selected_ + ev.wheel, 0, count - 1);
            program_.app.invalidate();
            break;
        default:
            break;
    }
    return true;
}

// There are three cases. When concealed, the text comes back. When the text window was hidden by
// the story, it is shown without concealing anything. Otherwise the text window is concealed.
void Reader::toggleConcealed() {
    Application& app = program_.app;
    TForm2* text = program_.Form2.get();
    if (concealed_) {
        concealed_ = false;
        app.conceal(nullptr);
    } else if (!text->Visible()) {
        // Hidden by a click on it: brought back, whatever the story's own flag says.
        text->Show();
    } else {
        concealed_ = true;
        app.conceal(text);
    }
}

// Splits at each newline, then splits each line wherever the next character would pass `width`.
// With width 10 and every character 3 wide, "abcdefg" gives "abc", "def" and "g". An empty text
// gives one empty line, and a text ending in a newline ends with an empty line.
std::vector<std::string> wrapLines(const std::string& text, int width, const std::function<int(unsigned char)>& advance) {
    std::vector<std::string> lines;
    size_t i = 0;
    // Runs once more after the last newline, which produces the final piece.
    while (i <= text.size()) {
        size_t nl = text.find('\n', i);
        if (nl == std::string::npos) nl = text.size();
        // Characters are added while they fit; the one that would not starts the next piece.
        // A piece holds at least one character, however wide.
        size_t start = i;
        int64_t used = 0;
        for (size_t k = i; k < nl; ++k) {
            const int w = advance(static_cast<unsigned char>(text[k]));
            // `k > start` keeps at least one character in every piece, so a character wider than
            // `width` still makes progress.
            if (k > start && used + w > width) {
                lines.push_back(text.substr(start, k - start));
                start = k;
                used = 0;
            }
            used += w;
        }
        lines.push_back(text.substr(start, nl - start));
        i = nl + 1;
    }
    return lines;
}

std::vector<std::string> Reader::backlogLines() const {
    std::vector<std::string> lines;
    // Lines wider than the overlay are cut into pieces that fit, in one pass over each page:
    // the backlog may hold pages of very long lines.
    int widths[256];
    // Character widths are looked up once for all 256 byte values, instead of once per character
    // of every page.
    for (int c = 0; c < 256; ++c) widths[c] = charWidth(kBacklogFont, static_cast<unsigned char>(c));
    const auto advance = [&widths](unsigned char c) { return widths[c]; };
    for (const std::string& page : m_.Backlog) {
        // One empty line between pages, none before the first.
        if (!lines.empty()) lines.emplace_back();
        for (std::string& l : wrapLines(page, kBacklogTextWidth, advance)) lines.push_back(std::move(l));
    }
    return lines;
}

Rect Reader::indicatorRect() const { return {1024 - 306, 6, 300, 22}; }
Rect Reader::noticeRect() const { return {0, 768 - 34, 1024, 34}; }

void Reader::drawOverlay(Raster& s, const Rect& clip) {
    const bool ru = russian_;
    // The menu and settings darken the story and draw a centred box with the same geometry as
    // `itemRect`.
    if (overlay_ == Overlay::Menu || overlay_ == Overlay::Settings) {
        shade(s, {0, 0, 1024, 768}, clip);
        const bool settings = overlay_ == Overlay::Settings;
        const std::vector<std::string> items = settings ? settingsItems() : menuItems();
        const int count = static_cast<int>(items.size());
        const int height = 50 + count * kItemHeight + 16;
        const Rect box{(1024 - kMenuWidth) / 2, (768 - height) / 2, kMenuWidth, height};
        fill(s, box, clip, kPanel);
        frame(s, box, clip, kPanelEdge);
        const std::string title = word(ru, settings ? kSettingsTitle : askingToQuit_ ? kQuitTitle : kMenuTitle);
        drawText(s, box.x + (box.w - textWidth(kTitleFont, title)) / 2, box.y + 14, kTitleFont, title, kAccent, clip);
        for (int i = 0; i < count; ++i) {
            const Rect r = itemRect(i, count);
            if (i == selected_) {
                fill(s, r, clip, kSelected);
                frame(s, r, clip, kPanelEdge);
            }
            drawText(s, r.x + 16, r.y + (r.h - textHeight(kMenuFont)) / 2, kMenuFont, items[i],
                     i == selected_ ? 0xFFFFFF : kText, clip);
        }
    } else if (overlay_ == Overlay::Browser) {
        // The browser covers the whole screen with an opaque panel.
        fill(s, {0, 0, 1024, 768}, clip, kPanel);
        const std::string title = word(ru, kBrowserTitle);
        drawText(s, 48, 14, kTitleFont, title, kAccent, clip);
        drawText(s, 48 + textWidth(kTitleFont, title) + 24, 14, kMenuFont, AnsiOf(browserPlace_), kDim, clip);
        if (browserRows_.empty()) drawText(s, 48, kBrowserTop + 4, kMenuFont, word(ru, kBrowserEmpty), kDim, clip);
        const int last = std::min(static_cast<int>(browserRows_.size()), browserTop_ + kBrowserRows);
        for (int i = browserTop_; i < last; ++i) {
            const BrowserRow& row = browserRows_[static_cast<size_t>(i)];
            const Rect r{32, kBrowserTop + (i - browserTop_) * kBrowserRowHeight, 1024 - 64, kBrowserRowHeight - 2};
            if (i == selected_) {
                fill(s, r, clip, kSelected);
                frame(s, r, clip, kPanelEdge);
            }
            const bool story = row.kind == BrowserRow::Kind::Recent || row.kind == BrowserRow::Kind::Story;
            const int y = r.y + (r.h - textHeight(kMenuFont)) / 2;
            drawText(s, r.x + 16, y, kMenuFont, row.shown, i == selected_ ? 0xFFFFFF : story ? kAccent : kText, clip);
            // Recent stories also show, on the right, the folder they lie in.
            if (row.kind == BrowserRow::Kind::Recent) {
                const std::string where = word(ru, kRecentWord) + ": " + AnsiOf(parentOf(row.path));
                drawText(s, r.x + r.w - 16 - textWidth(kSmallFont, where), r.y + (r.h - textHeight(kSmallFont)) / 2,
                         kSmallFont, where, kDim, clip);
            }
        }
        const std::string help = word(ru, kBrowserHelp);
        drawText(s, 48, 768 - 30, kSmallFont, help, kDim, clip);
    } else if (overlay_ == Overlay::Backlog) {
        // A panel of its own: the live page must not show through what was read before.
        fill(s, {0, 0, 1024, 768}, clip, kPanel);
        const std::string title = word(ru, kBacklogTitle);
        drawText(s, 48, 12, kTitleFont, title, kAccent, clip);
        const std::vector<std::string>& lines = backlogView_;
        const int lineH = textHeight(kBacklogFont) + 2;
        const int view = (kBacklogBottom - kBacklogTop) / lineH;
        if (lines.empty()) drawText(s, 48, kBacklogTop, kBacklogFont, word(ru, kBacklogEmpty), kDim, clip);
        // The view ends `backlogScroll_` lines above the newest line and reaches back one view's
        // worth, or to the start.
        const int last = static_cast<int>(lines.size()) - backlogScroll_;
        const int first = std::max(0, last - view);
        for (int i = first; i < last; ++i)
            drawText(s, 48, kBacklogTop + (i - first) * lineH, kBacklogFont, lines[static_cast<size_t>(i)], kText,
                     clip);
        // Where the view lies in the whole: a thin bar on the right.
        if (static_cast<int>(lines.size()) > view) {
            const int trackH = kBacklogBottom - kBacklogTop;
            // Example: a 688-pixel track, 200 lines and a view of 40 give a bar 137 high. The bar
            // is never shorter than 20 pixels.
            const int barH = std::max(20, trackH * view / static_cast<int>(lines.size()));
            // Placed in proportion to how far the first shown line lies between the top and the
            // last possible start. The max with 1 keeps the divisor positive.
            const int barY = kBacklogTop + (trackH - barH) * first / std::max(1, static_cast<int>(lines.size()) - view);
            fill(s, {1024 - 20, barY, 4, barH}, clip, kPanelEdge);
        }
    }
    // The marks are drawn only with no overlay open. Skip and auto never show together: skip is
    // the one shown.
    if (overlay_ == Overlay::None && (program_.Modes.skip || program_.Modes.autoAdvance || pausedMark_)) {
        // The marks in force side by side: a pause in amber, the modes in green.
        std::vector<std::pair<std::string, uint32_t>> marks;
        if (pausedMark_) marks.emplace_back(word(ru, kPausedWord), kPausedColor);
        if (program_.Modes.skip) marks.emplace_back(word(ru, kSkipWord), kAccent);
        else if (program_.Modes.autoAdvance) marks.emplace_back(word(ru, kAutoWord), kAccent);
        const int gap = textWidth(kSmallFont, "  ");
        // Starts with 12 minus one gap, since n marks need n-1 gaps, which leaves 6 pixels of
        // padding on each side.
        int w = 12 - gap;
        for (const auto& m : marks) w += textWidth(kSmallFont, m.first) + gap;
        const Rect r = indicatorRect();
        // The tag grows leftwards from the right edge of the indicator area.
        const Rect tag{r.x + r.w - w, r.y, w, r.h};
        shade(s, tag, clip);
        int x = tag.x + 6;
        for (const auto& [text, color] : marks) {
            drawText(s, x, tag.y + (tag.h - textHeight(kSmallFont)) / 2, kSmallFont, text, color, clip);
            x += textWidth(kSmallFont, text) + gap;
        }
    }
    if (!notice_.empty()) {
        const Rect r = noticeRect();
        shade(s, r, clip);
        drawText(s, 16, r.y + (r.h - textHeight(kSmallFont)) / 2, kSmallFont, AnsiOf(notice_), kText, clip);
    }
}

bool Reader::screenshot() {
    // The shot is composed again at 1024 by 768 rather than taken from the window, so it comes out
    // the same size whatever the window's scale.
    Raster screen(1024, 768);
    program_.app.compose(screen);
    const std::string folder = picturesDir();
    std::string why;
    if (!makeFolders(folder, &why)) {
        tell("Screenshot not saved: " + why);
        return false;
    }
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string path;
    struct stat st;
    // The first free name is used: the plain time stamp, then -2, -3 and so on up to -999 for
    // shots taken within the same second.
    for (int n = 1; n < 1000; ++n) {
        path = folder + "/orvane-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
        if (lstat(path.c_str(), &st) != 0) break;
    }
    if (!savePng(screen, path, &why)) {
        tell("Screenshot not saved: " + why);
        return false;
    }
    tell((russian_ ? "Снимок экрана: " : "Screenshot: ") + path);
    return true;
}

std::string Reader::latestSave() const { return latestSaveIn(saveFolder_); }

// Runs from `beforeWait` once the story has queued a save point. The flag is cleared first, so a
// failure is not retried on every wait.
void Reader::writeSavePoint() {
    savePointPending_ = false;
    // A story that passes its save points over and over (sv in a loop) must not fill the disk:
    // one a second at most, by the scheduler's clock (a replay writes the same ones), and only
    // the newest few are kept. The reader's own saves are never removed.
    const int64_t now = program_.app.scheduler().now();
    // A negative `lastSavePoint_` means none has been written yet. Otherwise a save point less
    // than 1000 ms of scheduler time after the last one is skipped.
    if (lastSavePoint_ >= 0 && now - lastSavePoint_ < kSavePointGap) return;
    lastSavePoint_ = now;
    std::string why;
    if (!writeFileAtomically(saveFolder_ + "/" + newSaveName(saveFolder_, kSavePointKind),
                             encodeSave(program_, storyHash()), &why)) {
        // Only standard error hears of the failure, since the story shows nothing of its save
        // points.
        std::cerr << "orvane: the story's save point was not saved: " << why << "\n";
        return;
    }
    // Only saves of the save-point kind are pruned, down to the newest 20.
    pruneSaves(saveFolder_, kSavePointKind, kSavePointsKept);
}

bool Reader::save() {
    std::string why;
    const std::string path = saveFolder_ + "/" + newSaveName(saveFolder_);
    if (!writeFileAtomically(path, encodeSave(program_, storyHash()), &why)) {
        tell((russian_ ? "Не сохранено: " : "Not saved: ") + why);
        return false;
    }
    // Moved forward only on success, so the quit question still sees pages that were never saved.
    pagesAtSave_ = m_.PagesCleared;
    tell(russian_ ? "Сохранено" : "Saved");
    return true;
}

bool Reader::loadLatest() {
    const std::string path = latestSave();
    if (path.empty()) {
        tell(russian_ ? "Сохранений нет" : "There is no save to load");
        return false;
    }
    std::string bytes, why;
    // The file is read with a size limit, then restored against this story's hash. Either failure
    // shows its reason, and the running state is then left as it was.
    if (!readSmallFile(path, kMaxSaveBytes, bytes, &why) || !restoreSave(program_, bytes, storyHash(), why)) {
        tell((russian_ ? "Не загружено: " : "Not loaded: ") + why);
        return false;
    }
    // After a load, skip and a pending auto turn are dropped, so neither acts on the restored
    // page. The restored page count becomes the new saved baseline.
    setSkip(false);
    Auto_Timer.SetEnabled(false);
    pagesAtSave_ = m_.PagesCleared;
    tell(russian_ ? "Загружено" : "Loaded");
    return true;
}

}  // namespace orv
