// The reader's comforts: settings, skip and auto-advance, the backlog, the reader's menu,
// hiding the text window, screenshots, save and load. They sit above the toolkit, on the
// application's hooks: what they show is drawn over the composed screen, never into the
// story's windows, and while an overlay is open the story's time stands still (the
// scheduler is paused). A story whose reader uses none of this plays exactly as it would
// without them. What the reader's layer takes (a key of its own, a key or click in an overlay)
// never reaches the story; every other key does.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "reader/Settings.h"
#include "shell/Program.h"

namespace orv {

class Reader {
public:
    // `storyRoot`: the story's folder, naming where its saves live.
    Reader(Program& program, Settings settings, const std::string& storyRoot);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    enum class Overlay { None, Menu, Settings, Backlog, Browser };
    Overlay overlay() const { return overlay_; }
    bool textConcealed() const { return concealed_; }
    const Settings& settings() const { return settings_; }
    // The last thing the reader was told (saved, loaded, why not), for the screen and tests.
    const std::string& notice() const { return notice_; }

    // The reader's actions, as their keys do them.
    bool save();
    bool loadLatest();
    bool screenshot();
    // Where this story's saves go, and the latest one (empty when there is none).
    const std::string& saveFolder() const { return saveFolder_; }
    std::string latestSave() const;
    // The mark that typing was paused by a click on the text window is shown.
    bool pausedMarkShown() const { return pausedMark_; }
    // The menu's Quit asks first (a page was read since the story was last saved).
    bool askingToQuit() const { return askingToQuit_; }
    // The first line of the backlog overlay's view, counted from its last line (0: the end).
    int backlogScroll() const { return backlogScroll_; }

    // The story browser ("Open a story..."): the stories played lately, then the folders and
    // archives of the place it looks in.
    struct BrowserRow {
        enum class Kind { Recent, Up, Folder, Story } kind;
        std::string path;
        std::string shown;  // in the reader's code page
    };
    const std::vector<BrowserRow>& browserRows() const { return browserRows_; }
    const std::string& browserPlace() const { return browserPlace_; }
    int selectedRow() const { return selected_; }
    // The story chosen in the browser, to be played once this one has closed; empty: none.
    const std::string& chosenStory() const { return chosenStory_; }

private:
    bool onInput(const InputEvent& ev);
    // What the reader's layer makes of one input; true when it took it from the story.
    bool readerInput(const InputEvent& ev);
    bool overlayInput(const InputEvent& ev);
    void drawOverlay(Raster& screen, const Rect& clip);
    TTimer* beforeWait();
    void writeSavePoint();
    void tell(const std::string& utf8);

    void openOverlay(Overlay o);
    void closeOverlay();
    void activateMenuItem(int index);
    // Enter steps a value on (step 0), Right on (1), Left back (-1).
    void activateSettingsItem(int index, int step = 0);
    void applySettings();
    void storeSettings();
    void toggleConcealed();
    void scrollBacklog(int lines);
    void openBrowser();
    void browseTo(const std::string& place);
    void activateBrowserRow(int index);
    bool browserInput(const InputEvent& ev);
    int browserRowAt(int x, int y) const;
    void setSkip(bool on);
    void quit();
    void notePauseClick(const InputEvent& ev);
    void showPausedMark(bool on);

    // The Next prompt is up and nothing else is going on: a page waits to be turned.
    bool waitingAtNext() const;
    // A choice menu or a sprite wait is open: only the reader may answer it.
    bool waitingForChoice() const;
    std::vector<std::string> menuItems() const;
    std::vector<std::string> settingsItems() const;
    std::vector<std::string> backlogLines() const;
    Rect itemRect(int index, int count) const;
    Rect indicatorRect() const;
    Rect noticeRect() const;

    Program& program_;
    TOrvane_Demo& m_;
    Settings settings_;
    std::string saveFolder_;
    // The story's identity, worked out at the first save or load: reading every script file
    // is no part of starting to play.
    const std::string& storyHash();
    std::string storyRoot_;
    std::string storyHash_;
    Overlay overlay_ = Overlay::None;
    bool backlogFromMenu_ = false;
    int selected_ = 0;
    int backlogScroll_ = 0;
    std::vector<std::string> backlogView_;  // the backlog's lines, wrapped when it opened
    std::vector<BrowserRow> browserRows_;
    std::string browserPlace_;
    int browserTop_ = 0;       // the first row in view
    int browserChosenRow_ = 0;  // the row chosen, while the reader is asked about an unsaved page
    std::string chosenStory_;
    bool concealed_ = false;
    bool swallowMouseUp_ = false;
    // The keys held down now, each with whether the reader's layer took its key-down.
    std::map<int, bool> keysDown_;
    bool lastKeyDownTaken_ = false;
    bool pauseClickPending_ = false;
    bool pausedMark_ = false;
    bool askingToQuit_ = false;
    // The count of cleared pages when the story was last saved or loaded (or started).
    uint64_t pagesAtSave_ = 0;
    bool skipHeld_ = false;
    bool savePointPending_ = false;
    int64_t lastSavePoint_ = -1;  // on the scheduler's clock
    size_t errorsAtSkip_ = 0;
    std::string notice_;
    bool russian_ = false;
    TTimer Auto_Timer;
    TTimer Notice_Timer;
};

// Cuts text at its line ends, and each line into pieces no wider than `width` by the
// characters' advances (a piece holds at least one character). One pass: each character is
// measured once.
std::vector<std::string> wrapLines(const std::string& text, int width, const std::function<int(unsigned char)>& advance);

// Whether the reader's texts are Russian: the system locale (LC_ALL, LC_MESSAGES, LANG, the
// first one set) starts with "ru".
bool russianLocale();

}  // namespace orv
