// The main window, TOrvane_Demo. One class because its handlers share one state, spread over
// the folders of the subsystems they belong to:
//   shell/startup.cpp      FormCreate, FullScreen, GraphInit, FontTest, InterfaceInit, FormClose
//   shell/boot.cpp         advanceScript, BindTextWindowInput, keyTyped, nextPromptClicked,
//                          textWindowClicked, mainWindowClicked
//   script/store.cpp       ReadTxtFile (with the cache of loaded scripts), MoveCursorTo,
//                          FindLexeme (with the places of the markers found)
//   script/commands.cpp    ReadInstruction and the table of two-letter commands, RunWork,
//                          ErrorPlaceNow
//   script/arguments.cpp   GetArgument, PlanIntArgument, PlanFlowCommand (ArgPlan.h: the plans)
//   script/flow.cpp        gt if jm ld rt vr eq ex df dh dq sv; flowCommand and
//                          readFlowArguments, which read eq, if and gt
//   script/FlowExec.h      carryOutFlow, which carries out eq, if and gt (for the kept steps too)
//   script/steps.cpp       runSteps (the run loop's steps kept per place of a stored line)
//   typewriter/pump.cpp    typeOneCharacter, SpaceControl, MoveCursor, ClearScreen, ReturnCursor,
//                          TimerPause, ShowCursor, blinkCursor, keyWentDown, keyWentUp, st, ti
//   typewriter/runloop.cpp runCommands, fetchNextLine, reportDeadEnd, LookForward, EnterString,
//                          endPause, pa, pz
//   menus/colours.cpp      GetColor, LbGetColor, LbGetActiveColor, SetFontAttributes,
//                          SetLabelAttributes, hover handlers
//   menus/labels.cpp       lb lc le la lf hd sh ln, labelClicked, FindLabel
//   menus/choice.cpp       ca cs, SetCaseAttributes, CreateCase, CreateSwitch, SplitMenuText,
//                          menuItemClicked, removeChosenMenu
//   media/pictures.cpp     bk sp pi fr cl br, CreateSprite, CreatePicture, pointerMovedOnMainWindow
//                          (sprite hover), pointerMovedOnTextSurface, spriteClicked
//   media/textwindow.cpp   ts th wt ta tb
//   media/sound.cpp        pl
//   shell/backlog.cpp      KeepPageForBacklog, PageText
//
// The handlers' names say what they do. The names the windows of the first version bound them
// to, under which story authors and the old notes know them, stand on the right
// (tests/names/names_test.py checks that every name on the left exists):
//   advanceScript            <- Text_TimerTimer (the boot and continuation machine)
//   typeOneCharacter         <- On_ (String_Timer's tick)
//   runCommands              <- On_Fast (the run loop)
//   endPause                 <- Dot_TimerTimer
//   blinkCursor              <- Cursor_TimerTimer
//   removeChosenMenu         <- Destructor_TimerTimer
//   nextPromptClicked        <- Label_NextClick
//   labelClicked             <- Labels_sClick
//   menuItemClicked          <- Button1Click
//   textWindowClicked        <- Button2Click (pause typing, or hide the text window)
//   mainWindowClicked        <- FormClick
//   spriteClicked            <- Label1Click
//   keyWentDown              <- FormKeyDown
//   keyWentUp                <- FormKeyUp
//   keyTyped                 <- FormKeyPress
//   pointerMovedOnMainWindow <- FormMouseMove
//   pointerMovedOnTextSurface <- SurfaceMouseMove
// readInstructionWithHead is ReadInstruction once the command head has been tested; LineChars()
// and BootState() name the two integers kept in the tags of String_Timer and Text_Timer.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/State.h"
#include "shell/Unit2.h"
#include "toolkit/Application.h"
#include "toolkit/Controls.h"
#include "toolkit/Errors.h"
#include "toolkit/Timer.h"

namespace orv {

// The run's steps kept per place of a stored line (script/steps.cpp).
struct TRunSteps;
// eq, if and gt as they are read and carried out (script/ArgPlan.h).
enum class TFlowKind : uint8_t;
struct TFlowAct;
struct TMarkerMemo;

// The states of the boot and continuation machine that Text_Timer runs.
enum TBootState : int32_t {
    kBootStart = 0,     // the first tick: load the first script and start it
    kBootContinue = 1,  // fetch the next line
    kBootRearm = 2,     // no line left: poll again
    kBootChoice = 5,    // carry out a menu choice
};

// The fixed slots of Images; sprites and pictures follow from kFirstSpriteLayer on.
constexpr size_t kBackgroundLayer = 0;
constexpr size_t kTextSurfaceLayer = 1;
constexpr size_t kFirstSpriteLayer = 2;
// The picture behind the start-up screen, in every story.
constexpr const char* kStartPicture = "Graph/Menu1.jpg";

// A choice that leads nowhere: reported once instead of failing on every later line.
struct EChoiceError : EPlatformError {
    using EPlatformError::EPlatformError;
};

class TOrvane_Demo : public TForm, public TInterpreterState {
public:
    // Creating the main window runs FormCreate, as the platform does.
    explicit TOrvane_Demo(Application& app);
    ~TOrvane_Demo() override;

    // The text window exists only after the main window; program entry hands it over.
    TForm2* Form2 = nullptr;

    // Controls and timers of the main window's layout.
    TLabel* Label_Next = nullptr;
    TStaticText* Cursor = nullptr;
    TTimer Cursor_Timer;
    TTimer Text_Timer;
    TTimer String_Timer;
    TTimer Dot_Timer;
    TTimer Destructor_Timer;

    // Two integers of the state live in the timers' tags.
    int32_t& LineChars() { return String_Timer.Tag; }
    int32_t& BootState() { return Text_Timer.Tag; }

    // ======== Application shell ========
    // ---- start-up and shutdown
    void FormCreate();
    void FullScreen();
    void GraphInit();
    void FontTest();
    void InterfaceInit();
    void FormClose();

    // ---- boot and the reader's input
    void advanceScript();
    // The text window's keys and clicks, bound by the boot once the first script has started
    // (and again when a saved game is loaded into a player that has not booted yet).
    void BindTextWindowInput();
    bool TextWindowInputBound() const;
    void keyWentDown(Key key);
    void keyWentUp(Key key);
    void keyTyped(char& key);
    void nextPromptClicked();
    void textWindowClicked();
    void mainWindowClicked();
    void pointerMovedOnMainWindow(int x, int y);

    // ======== Script processor ========
    // ---- script store
    void ReadTxtFile(const std::string& path);
    void MoveCursorTo(ScriptPos p);
    ScriptPos FindLexeme(std::string_view name);
    int32_t ScriptCount() const { return Script ? Script->Count() : 0; }
    // A stored line; the list-index error when there is no such line (or no script at all).
    const std::string& ScriptLine(int32_t i) const;

    // ---- commands
    void ReadInstruction();
    // The same, told whether a command head stands at the reading position (the run loop
    // has just looked).
    void readInstructionWithHead(bool head);
    void GetArgument(std::string& result);
    // eq, if and gt (script/flow.cpp): their arguments read by a plan made from the line, or
    // by GetArgument when one of them is written another way (readFlowArguments), and what
    // that comes to carried out by the one executor the kept steps call too (carryOutFlow:
    // memo keeps a kept step's marker, onStoredLine says the working line is the stored one).
    void flowCommand(TFlowKind kind);
    void readFlowArguments(TFlowKind kind, std::string& arg, TFlowAct& act);
    // (Inline, in script/FlowExec.h: the kept steps run it in their tightest loops.)
    inline void carryOutFlow(const TFlowAct& act, TMarkerMemo* memo, bool onStoredLine);
    // Switches for the tests that compare the fast ways with the long ones: the run's kept
    // steps (runSteps), and the plans of eq, if and gt. Both on in every player.
    bool KeptSteps = true;
    bool ArgumentPlans = true;
    TVar* FindVar(std::string_view name) { return Vars.find(name); }
    // How many commands one run may execute before it is taken for an endless loop.
    static constexpr int64_t kRunawayLimit = 1000000;
    // And how much work it may do, counted in characters: those stepped through and read as
    // arguments, lines copied and searched, and the bytes of the files it looks up and loads
    // (far more than any real run, and still well under a second).
    static constexpr int64_t kRunawayWorkLimit = 100000000;
    // Work done by the current run so far.
    int64_t RunWork() const { return RunWorkCharged + (app().files().work() - RunFilesWorkAtStart); }
    void chargeWork(int64_t characters) { RunWorkCharged += characters; }
    // Where the command being carried out began: file, line and column from 1, its text.
    // ReadInstruction writes the line and column before a handler runs; CommandRunning is
    // cleared when the handler returns, so an error report that finds it set was raised by
    // that command. The file and the command's text are copied only when they are needed: by
    // the report, or by KeepCommandPlace, which whatever changes the working line or the
    // script file while a command runs and may still fail afterwards calls first (ReadTxtFile,
    // ex, df, dh, dq). gt and if move the reading position as the last thing they do, and
    // MoveCursorTo fails, if at all, before it changes anything.
    ErrorPlace CommandPlace;
    bool CommandRunning = false;
    void KeepCommandPlace() {
        if (CommandRunning && !CommandPlaceKept) keepCommandText();
    }
    // Where the player is now, for an error report (Application asks through OnErrorPlace).
    ErrorPlace ErrorPlaceNow();
    // The line (from 1) the player stands on: the current line, or, while a run that the last
    // command of a line stopped has taken the next line and nothing has happened on it yet,
    // the line of that command.
    int32_t StandingLine() const {
        const bool ahead = LineIndex >= 2 && FetchedAheadTo == LineIndex && ReadPos == 1 && FetchedAheadIn == ScriptFile;
        return ahead ? LineIndex - 1 : LineIndex;
    }
    int32_t FetchedAheadTo = 0;
    std::string FetchedAheadIn;
    // Lines that have been typed or run, per script file (coverage for authors' tools);
    // nothing is kept unless a tool asks for it.
    TLineVisits* Visits = nullptr;

    // ======== Typewriter ========
    void typeOneCharacter();
    void SpaceControl();
    void MoveCursor(int n);
    void ClearScreen();
    void ReturnCursor();
    void TimerPause();
    void ShowCursor();
    void blinkCursor();
    void runCommands();
    void LookForward();
    void EnterString();
    void endPause();

    // ======== Labels and choice menus ========
    // ---- colours and attribute letters
    static TColor GetColor(const std::string& name);
    static int32_t LbGetColor(int32_t tag, const std::string& name);
    static int32_t LbGetActiveColor(int32_t tag, const std::string& name);
    static void SetFontAttributes(TFont& font, const std::string& letters);

    // ---- pointer handlers of labels, items and the Next prompt
    void MenuLabelMouseMove(TControl* sender);
    void MenuLabelMouseLeave(TControl* sender);
    void Label_NextMouseLeave(TControl* sender);
    void SetLabelAttributes(TLabel* label, const std::string& letters);

    // ---- script labels
    void labelClicked(TControl* sender);
    // The first live script label of that name (exactly, with case), or none.
    TLabel* FindLabel(const std::string& name) const;

    // ---- choice menus
    void SetCaseAttributes(const std::string& letters);
    void CreateCase(const std::string& menuText);
    void CreateSwitch(const std::string& itemText, int32_t k);
    void menuItemClicked(TControl* sender);
    void removeChosenMenu();
    // The menu text split into item texts: bars and blanks separate, double quotes enclose.
    static std::vector<std::string> SplitMenuText(const std::string& menuText);
    // An item text's caption and the target it keeps (both the whole text without a #).
    static void SplitMenuItem(const std::string& itemText, std::string& caption, std::string& target);
    // The marker name a click goes to, from the target an item keeps: after a further #.
    static std::string MenuClickMarker(const std::string& target);
    // The items of the menus chosen since the last destructor tick: that tick frees exactly
    // these, so a menu built in between stays whole.
    std::vector<TLabel*> ChosenItems;
    // The marker name of the last choice, for the report when the script has no such marker.
    std::string ChoiceName;

    // ======== Pictures, text window and sound ========
    // ---- image layers and sprites
    void CreateSprite(const std::string& file);
    void CreatePicture(const std::string& file);
    // The text surface's mouse moves, carried over to main-window coordinates for the hover.
    void pointerMovedOnTextSurface(TControl* surface, int x, int y);
    void spriteClicked(TControl* sprite);

    // ======== Commands ========

    // The command handlers, one per two-letter code.
    void Cmd_bk(); void Cmd_br(); void Cmd_ca(); void Cmd_cl(); void Cmd_cs();
    void Cmd_df(); void Cmd_dh(); void Cmd_dq(); void Cmd_eq(); void Cmd_ex();
    void Cmd_fr(); void Cmd_gt(); void Cmd_hd(); void Cmd_if(); void Cmd_jm();
    void Cmd_la(); void Cmd_lb(); void Cmd_lc(); void Cmd_ld(); void Cmd_le();
    void Cmd_lf(); void Cmd_ln(); void Cmd_pa(); void Cmd_pi(); void Cmd_pl();
    void Cmd_pz(); void Cmd_rt(); void Cmd_sh(); void Cmd_sp(); void Cmd_st();
    void Cmd_sv(); void Cmd_ta(); void Cmd_tb(); void Cmd_th(); void Cmd_ti();
    void Cmd_ts(); void Cmd_vr(); void Cmd_wt();

    // The text surface and its canvas, for the typewriter's formulas.
    // Kept apart from Images so that what the page shows can still be read after the close
    // handler has emptied the collections.
    TImage* SurfaceLayer = nullptr;
    TImage* Surface() const { return SurfaceLayer; }
    TCanvas& Canvas() { return Surface()->Canvas(); }
    int FontSize() { return Canvas().Font().Size(); }

    // The sound file the looping sound was started from, as the script named it (empty: silence),
    // and whether it was started to repeat.
    std::string SoundFile;
    bool SoundLooping = false;

    // ======== The reader's backlog ========
    // The text of the pages cleared so far, oldest first (lines joined by line feeds, in the
    // script's own bytes); the last kBacklogPages are kept. Only the reader reads it.
    std::deque<std::string> Backlog;
    static constexpr size_t kBacklogPages = 200;
    // The text the page shows now, one line per row of drawn characters (without the font
    // probe's word, when asked).
    std::string PageText(bool withoutProbe = false) const;
    void KeepPageForBacklog();
    // The characters the font probe drew at start-up, until the page they are on is cleared:
    // they are no part of the story, and the backlog leaves them out.
    std::vector<TextCell> ProbeCells;
    // Called by sv, the story's save point.
    std::function<void()> OnSavePoint;

    // Commands executed by the run of commands now going on, and the work charged to it (the
    // story's files count their own work; the run remembers where it stood when it began).
    int64_t RunCommands = 0;
    int64_t RunWorkCharged = 0;
    int64_t RunFilesWorkAtStart = 0;

    // The characters a full page put back in front of the working line (the latest first).
    // The working line keeps them until the line is left, so a peek that reloads the line from
    // the store puts them back too and the positions of the commands on it stay where they were.
    std::string PageCarry;

private:
    // The report that ends a run going round in a circle.
    ERunawayScript runawayReport(int64_t limit, const std::string& what) const;
    // The run's one way on to the next stored line; false when the script has no more lines.
    bool fetchNextLine();
    // The run's scan over characters that start no command; false when ReadInstruction must
    // take the next one itself.
    bool stepOverText(int32_t& a);
    // The run loop's steps over the stored line taken from what each place of it was found to
    // hold before (closing braces, text stepped over, eq, if and gt written the usual way),
    // from the top of a step at a: false when it stopped at the top of a step the run loop must
    // take itself, true right after a step that left the line's end behind.
    bool runSteps(int32_t& a);
    std::shared_ptr<TRunSteps> RunStepCache;
    // A run that stopped at the end of the script and left the reader with nothing to answer,
    // nothing running and nothing to click: reported, so that the reader knows where it stuck.
    void reportDeadEnd();
    // Loaded scripts, so that a jump to a script already read does not read its file again.
    struct CachedScript {
        StoryFiles::FileInfo file;
        TStringList lines;
    };
    std::vector<CachedScript> ScriptCache;
    // Where FindLexeme found each marker name in the script as it is now (the revision of its
    // lines), and the work that search was charged: a jump back to the same marker again and
    // again finds it at once and charges the run exactly what the search did.
    struct MarkerPlace {
        ScriptPos at;
        int64_t work = 0;
    };
    struct MarkerNameHash {
        size_t operator()(const std::string& name) const {
            uint64_t h = 14695981039346656037ull;  // FNV-1a: names are short
            for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
            return static_cast<size_t>(h);
        }
    };
    uint64_t MarkersRevision = 0;
    std::unordered_map<std::string, MarkerPlace, MarkerNameHash> Markers;
    std::string MarkerKey;  // the name being looked up in Markers
    // The last few names looked up, tried before Markers (a loop jumps to one or two markers
    // over and over); they hold for the same revision as Markers.
    struct RecentMarker {
        bool used = false;
        std::string name;
        MarkerPlace place;
    };
    std::array<RecentMarker, 4> RecentMarkers;
    size_t RecentMarkerNext = 0;
    void rememberRecentMarker(std::string_view name, const MarkerPlace& place);
    void markCommandAt(int32_t p);
    // The command reader's bookkeeping around the command whose head stands at p, for
    // readInstructionWithHead and the kept steps alike: the place noted, the command counted
    // (a run that has already carried out kRunawayLimit commands without typing or waiting is
    // going round in a circle, a gt or if back to a marker with nothing between: it is stopped
    // with a report instead of freezing the player; the limit itself is still allowed to run);
    // and the command over.
    void startCommand(int32_t p) {
        markCommandAt(p);
        if (RunCommands >= kRunawayLimit) stopForTooManyCommands();
        ++RunCommands;
    }
    [[noreturn]] void stopForTooManyCommands() const;
    void finishCommand() { CommandRunning = false; }
    void keepCommandText();
    bool CommandPlaceKept = false;
    int32_t CommandCarry = 0;  // characters a full page had put in front of the working line
    void fillWithDots(int32_t n);
    void loadScriptAndGo(const std::string& path);
    bool PageFull();
    // The pump stops at a full page for the Next prompt (and reports a page that can never
    // hold a line).
    void stopForNextPage();
public:
    // How many times the page was cleared: the reader tells by it whether a page has turned
    // since the story was last saved. No part of the story's state.
    uint64_t PagesCleared = 0;
private:
    void placeItem(int32_t k);
    void applyLabelColor(TLabel* l, const std::string& name);
    void applyLabelActiveColor(TLabel* l, const std::string& name);
    void readLabelStyle(TLabel* l, std::string& arg);
    // Appends one sprite (pinned false) or picture layer; see CreateSprite.
    TImage* CreateLayer(const std::string& file, bool pinned);
};

}  // namespace orv
