// The interpreter state: one struct of plain fields, owned by the main window object. Every
// handler of the player reads and writes it directly; nothing else keeps a copy.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

}  // namespace orv
