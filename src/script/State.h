// The interpreter state: one struct of plain fields, owned by the main window object. Every
// handler of the player reads and writes it directly; nothing else keeps a copy.
//
// Saving and loading, the state dump and explore's state hash all walk the one list of its
// fields below (forEachStateField): a field added to TInterpreterState is added there, once,
// and a test fails when it is not (it counts the struct's fields against the list).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <unordered_map>
#include <vector>

#include "toolkit/Controls.h"
#include "toolkit/StringList.h"

namespace orv {

// A place in the current script: 1-based character, 0-based line; (-1, -1) is "none".
struct ScriptPos {
    int32_t Pos = 0;
    int32_t Line = 0;
};

struct TVar {
    std::string Name;
    int32_t Value = 0;
};

// The script variables in order of declaration. A name is found as its first declaration;
// the list keeps an index of those (open addressing over the names' hashes) so that a story
// with many variables, or one that declares them in a loop, still looks each up at once, and
// so that a name can be looked up where it stands in the script text, without a copy.
class TVarList {
public:
    TVarList() = default;
    explicit TVarList(std::vector<TVar> vars) : vars_(std::move(vars)) { reindex(); }
    TVarList& operator=(std::vector<TVar> vars) {
        vars_ = std::move(vars);
        reindex();
        return *this;
    }
    void push_back(TVar v) {
        const uint32_t h = hashOf(v.Name);
        const bool first = !find(v.Name, h);
        vars_.push_back(std::move(v));
        if (first) insert(h, vars_.size() - 1);
    }
    void clear() {
        vars_.clear();
        slots_.clear();
        named_ = 0;
    }
    TVar* find(std::string_view name) { return find(name, hashOf(name)); }
    size_t size() const { return vars_.size(); }
    bool empty() const { return vars_.empty(); }
    const TVar& operator[](size_t i) const { return vars_[i]; }
    const TVar* data() const { return vars_.data(); }
    std::vector<TVar>::const_iterator begin() const { return vars_.begin(); }
    std::vector<TVar>::const_iterator end() const { return vars_.end(); }

private:
    // Names are short: compared here rather than by a call to memcmp.
    static bool sameName(const std::string& a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < b.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    // FNV-1a over the name's bytes.
    static uint32_t hashOf(std::string_view name) {
        uint32_t h = 2166136261u;
        for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h;
    }
    TVar* find(std::string_view name, uint32_t h) {
        if (slots_.empty()) return nullptr;
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const uint32_t s = slots_[i];
            if (s == 0) return nullptr;
            TVar& v = vars_[s - 1];
            if (sameName(v.Name, name)) return &v;
        }
    }
    // Records var i as the first of its name (which is not in the index yet).
    void insert(uint32_t h, size_t i) {
        if ((named_ + 1) * 2 > slots_.size()) grow();
        const size_t mask = slots_.size() - 1;
        size_t at = h & mask;
        while (slots_[at] != 0) at = (at + 1) & mask;
        slots_[at] = static_cast<uint32_t>(i + 1);
        ++named_;
    }
    void grow() {
        std::vector<uint32_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, 0);
        const size_t mask = slots_.size() - 1;
        for (const uint32_t s : old) {
            if (s == 0) continue;
            size_t at = hashOf(vars_[s - 1].Name) & mask;
            while (slots_[at] != 0) at = (at + 1) & mask;
            slots_[at] = s;
        }
    }
    void reindex() {
        slots_.clear();
        named_ = 0;
        for (size_t i = 0; i < vars_.size(); ++i) {
            const uint32_t h = hashOf(vars_[i].Name);
            if (!find(vars_[i].Name, h)) insert(h, i);
        }
    }
    std::vector<TVar> vars_;
    // 1 + the index in vars_ of the first variable of a name; 0 is a free slot. A power of
    // two in size, never more than half full.
    std::vector<uint32_t> slots_;
    size_t named_ = 0;
};

// Which lines of which script files a player has typed or run, for the authors' tools.
class TLineVisits {
public:
    void note(const std::string& file, int32_t line) {
        if (line < 0) return;
        if (!last_ || lastFile_ != file) {
            last_ = &lines_[file];
            lastFile_ = file;
        }
        if (static_cast<size_t>(line) >= last_->size()) last_->resize(static_cast<size_t>(line) + 1, false);
        (*last_)[static_cast<size_t>(line)] = true;
    }
    const std::unordered_map<std::string, std::vector<bool>>& lines() const { return lines_; }

private:
    std::unordered_map<std::string, std::vector<bool>> lines_;
    std::vector<bool>* last_ = nullptr;
    std::string lastFile_;
};

struct TSpriteState {
    int32_t Clicks = 0;
    int32_t Pinned = 0;
};

// The style of the next choice menu.
struct TCaseAttributes {
    std::unique_ptr<TFont> Font;  // made by the first ca
    bool Transparent = false;
    bool UseParent = false;
    bool FromRight = false;
    bool FromBottom = false;
    bool ParentRight = false;
    bool ParentBottom = false;
    bool AltStacking = false;
    int32_t X = 0;
    int32_t Y = 0;
    std::string ParentName;
    int32_t ColorTag = 0;
};

struct TInterpreterState {
    // Script and reading position.
    std::unique_ptr<TStringList> Script;  // absent until the first load, and again after close
    std::string ScriptFile;
    std::string CurLine;
    int32_t ReadPos = 0;
    int32_t LineIndex = 0;
    unsigned char CurChar = 0;

    // Run control.
    bool InCommand = false;
    bool StopRun = false;
    bool Returned = false;
    bool RunDone = false;
    bool HardBreak = false;
    bool WordFits = false;
    bool Held = false;
    bool AwaitSprite = false;
    bool PauseOff = false;
    bool TextWindowOn = false;
    bool AnchorFar = false;

    // Typing metrics.
    int32_t MaxStringLength = 0;
    int32_t TypeDelay = 0;
    int32_t CharWidthFix = 0;

    // Jump points.
    std::string ReturnFile;
    ScriptPos ReturnPoint{0, 0};
    ScriptPos ChoiceTarget{0, 0};

    // Collections; the controls belong to the main window, these only refer to them.
    TVarList Vars;
    std::vector<TLabel*> Labels;
    std::vector<std::string> LabelTargets;
    std::vector<TLabel*> ChoiceItems;
    std::vector<std::string> ChoiceTargets;
    std::vector<TImage*> Images;
    std::vector<TSpriteState> SpriteState;
    TCaseAttributes CaseStyle;

    // Constant character sets, filled at start-up.
    std::string Separators;
    std::string Operators;

    // CurLine[p]: positions 1..Length are characters; everything else reads as NUL.
    unsigned char charAt(int32_t p) const {
        return (p >= 1 && p <= static_cast<int32_t>(CurLine.size()))
                   ? static_cast<unsigned char>(CurLine[static_cast<size_t>(p - 1)])
                   : 0;
    }
    int32_t lineLength() const { return static_cast<int32_t>(CurLine.size()); }
};

// ---- The one list of the interpreter's fields

// What walks a field, besides the dump.
enum StateFieldUse : unsigned {
    kSaved = 1u << 0,   // saving and loading
    kHashed = 1u << 1,  // explore's state hash (see forEachStateField)
};

// Where a field lies in a save. A save sets out the interpreter's fields in three runs, in the
// order of the list, with the windows' parts between them (see SaveState.cpp).
enum class SaveRun { None, Reading, Jumps, Screen };

struct StateField {
    const char* name;
    unsigned use;
    SaveRun run;
    // Where the dump shows the field: "group/key" inside one of its objects, "key" at the top,
    // "" when the dump shows it with the controls it belongs to or not at all.
    const char* dump;
    // The save format that first held the field: an older save leaves it as a fresh state has it.
    uint32_t savedSince = 1;
};

// Calls visit(field, s.Field...) for every field of the interpreter state, in the order a save
// holds them, once for each state given (two walk side by side: a copy from one to the other).
//
// explore counts two ways to one place as one state when the hashed fields agree (and the
// controls on the screen, which it hashes itself with the labels' and items' targets). The
// others do not decide which answers a wait offers or where they lead: the script's lines
// (its file names them), the character and flags of a command in progress, the typing
// metrics, the menu's style, the place a chosen item jumps to (set and taken in one step) and
// the constant character sets. Hashing them would only split states that play alike.
template <class V, class... S> void forEachStateField(V&& visit, S&... s) {
    using F = StateField;
    constexpr unsigned SH = kSaved | kHashed;
    // Script and reading position.
    visit(F{"Script", kSaved, SaveRun::Reading, "script/lines"}, s.Script...);
    visit(F{"ScriptFile", SH, SaveRun::Reading, "script/file"}, s.ScriptFile...);
    visit(F{"CurLine", SH, SaveRun::Reading, "script/curLine"}, s.CurLine...);
    visit(F{"ReadPos", SH, SaveRun::Reading, "script/readPos"}, s.ReadPos...);
    visit(F{"LineIndex", SH, SaveRun::Reading, "script/lineIndex"}, s.LineIndex...);
    visit(F{"CurChar", kSaved, SaveRun::Reading, ""}, s.CurChar...);
    // Run control.
    visit(F{"InCommand", SH, SaveRun::Reading, "flags/InCommand"}, s.InCommand...);
    visit(F{"StopRun", kSaved, SaveRun::Reading, "flags/StopRun"}, s.StopRun...);
    visit(F{"Returned", kSaved, SaveRun::Reading, "flags/Returned"}, s.Returned...);
    visit(F{"RunDone", kSaved, SaveRun::Reading, "flags/RunDone"}, s.RunDone...);
    visit(F{"HardBreak", SH, SaveRun::Reading, "flags/HardBreak"}, s.HardBreak...);
    visit(F{"WordFits", kSaved, SaveRun::Reading, "flags/WordFits"}, s.WordFits...);
    visit(F{"Held", SH, SaveRun::Reading, "flags/Held"}, s.Held...);
    visit(F{"AwaitSprite", SH, SaveRun::Reading, "flags/AwaitSprite"}, s.AwaitSprite...);
    visit(F{"PauseOff", SH, SaveRun::Reading, "flags/PauseOff"}, s.PauseOff...);
    visit(F{"TextWindowOn", SH, SaveRun::Reading, "flags/TextWindowOn"}, s.TextWindowOn...);
    visit(F{"AnchorFar", kSaved, SaveRun::Reading, "flags/AnchorFar"}, s.AnchorFar...);
    // Typing metrics.
    visit(F{"MaxStringLength", kSaved, SaveRun::Reading, "metrics/MaxStringLength"}, s.MaxStringLength...);
    visit(F{"TypeDelay", kSaved, SaveRun::Reading, "metrics/TypeDelay"}, s.TypeDelay...);
    visit(F{"CharWidthFix", kSaved, SaveRun::Reading, "metrics/CharWidthFix"}, s.CharWidthFix...);
    // Variables and jump points.
    visit(F{"Vars", SH, SaveRun::Jumps, "vars"}, s.Vars...);
    visit(F{"ReturnFile", SH, SaveRun::Jumps, "jump/ReturnFile"}, s.ReturnFile...);
    visit(F{"ReturnPoint", SH, SaveRun::Jumps, "jump/ReturnPoint"}, s.ReturnPoint...);
    visit(F{"ChoiceTarget", kSaved, SaveRun::Jumps, "jump/ChoiceTarget"}, s.ChoiceTarget...);
    // What is on the screen: labels, the menu and its style, pictures and sprites.
    visit(F{"Labels", kSaved, SaveRun::Screen, ""}, s.Labels...);
    visit(F{"LabelTargets", kSaved, SaveRun::Screen, ""}, s.LabelTargets...);
    visit(F{"ChoiceItems", kSaved, SaveRun::Screen, ""}, s.ChoiceItems...);
    visit(F{"ChoiceTargets", kSaved, SaveRun::Screen, "menu/targets"}, s.ChoiceTargets...);
    visit(F{"CaseStyle", kSaved, SaveRun::Screen, "menu/style"}, s.CaseStyle...);
    visit(F{"Images", kSaved, SaveRun::Screen, ""}, s.Images...);
    visit(F{"SpriteState", SH, SaveRun::Screen, "spriteState"}, s.SpriteState...);
    // Constant character sets, filled at start-up.
    visit(F{"Separators", 0, SaveRun::None, ""}, s.Separators...);
    visit(F{"Operators", 0, SaveRun::None, ""}, s.Operators...);
}

// ---- The list is whole: as many entries as TInterpreterState has fields

namespace state_fields_detail {
// Converts to any field's type: T{AnyField x N} compiles exactly when T has at least N fields.
struct AnyField {
    template <class T> operator T() const;
};
template <class T, class... A>
constexpr auto initialisable(int) -> decltype(T{std::declval<A>()...}, true) {
    return true;
}
template <class T, class... A> constexpr bool initialisable(...) { return false; }
template <class T, class... A> constexpr size_t fieldCount() {
    if constexpr (initialisable<T, A..., AnyField>(0))
        return fieldCount<T, A..., AnyField>();
    else
        return sizeof...(A);
}
}  // namespace state_fields_detail

// The number of fields TInterpreterState has; a test compares it with the entries of the list.
constexpr size_t kInterpreterStateFields = state_fields_detail::fieldCount<TInterpreterState>();

// Counted by aggregate initialisation, the struct's fields must stay an aggregate's: plain
// public fields, no constructor, no base.
static_assert(std::is_aggregate_v<TInterpreterState>, "TInterpreterState is counted as an aggregate");

}  // namespace orv
