#include "reader/SaveState.h"

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/Errors.h"

namespace orv {

namespace {

constexpr char kMagic[] = "ORVANE SAVE\n";
// Version 2 added the characters a full page carried over, the chosen menu waiting to be taken
// down and the font probe's word; a save of version 1 still loads (see derivedFromOlder).
constexpr uint32_t kVersion = 2;
constexpr uint32_t kOldestVersion = 1;

uint64_t fnv1a(std::string_view bytes, uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string hex64(uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// ---- what a save holds: plain copies of the player's fields

struct FontData {
    std::string name;
    int32_t size = 0;
    uint32_t color = 0;
    bool bold = false, italic = false;
};
struct ControlData {
    int32_t left = 0, top = 0, width = 0, height = 0;
    bool visible = false;
    std::string parent;
    int32_t tag = 0;
};
struct LabelData {
    bool present = false;
    std::string name;
    ControlData c;
    std::string caption;
    FontData font;
    bool transparent = false;
    bool clickable = false;
    bool hover = false;  // answers the pointer with its hover colours
};
struct TimerData {
    bool enabled = false;
    int32_t interval = 0;
    int64_t remaining = -1;
    bool idle = false;
};
struct CellData {
    int32_t x = 0, y = 0, w = 0, h = 0;
    unsigned char ch = 0;
    uint32_t color = 0, background = 0;
};
struct VarData {
    std::string name;
    int32_t value = 0;
};
struct ImageData {
    bool present = false;
    std::string name, file;
    ControlData c;
    bool clickable = false, transparent = false, autoSize = false;
};
struct PairData {
    int32_t a = 0, b = 0;
};

struct SaveData {
    // The interpreter's own fields, read from a save before the player is touched (a save is
    // written from the player's fields directly).
    TInterpreterState state;
    // The labels and pictures of its control lists (Labels, ChoiceItems, Images), by field name.
    std::map<std::string, std::vector<LabelData>> labelLists;
    std::map<std::string, std::vector<ImageData>> imageLists;
    // Metrics and the two integers in timer tags.
    int32_t lineChars = 0, bootState = 0;
    std::vector<TimerData> timers;  // the five, in their order of creation
    // The text surface: the page as drawn.
    bool hasCanvas = false;
    int32_t canvasW = 0, canvasH = 0;
    std::vector<uint32_t> pixels;  // run-length: count, pixel, count, pixel ...
    std::vector<CellData> cells;
    PairData pen;
    FontData canvasFont;
    uint32_t brush = 0, penColor = 0;
    ControlData surface, cursor;
    LabelData next;
    uint32_t mainColor = 0;
    ControlData textWindow;
    uint32_t textWindowColor = 0;
    std::string soundFile;
    bool soundLooping = false;
    std::vector<std::string> backlog;
    bool inputBound = false;
    // The stacking of each window's controls, back to front, as keys (see controlKeys).
    std::vector<std::vector<std::string>> zorder;
    // Since version 2: the characters a full page put back in front of the working line, the
    // menu items chosen and not yet taken down (indexes into the items), the marker chosen.
    std::string pageCarry;
    std::vector<uint32_t> chosenItems;
    std::string choiceName;
    std::vector<CellData> probeCells;  // the font probe's word, while its page lasts
};

// ---- the one list of fields, walked by writing and by reading alike

template <class A> void io(A& a, FontData& f) { a(f.name); a(f.size); a(f.color); a(f.bold); a(f.italic); }
template <class A> void io(A& a, ControlData& c) {
    a(c.left); a(c.top); a(c.width); a(c.height); a(c.visible); a(c.parent); a(c.tag);
}
template <class A> void io(A& a, LabelData& l) {
    a(l.present); a(l.name); a(l.c); a(l.caption); a(l.font); a(l.transparent); a(l.clickable); a(l.hover);
}
template <class A> void io(A& a, TimerData& t) { a(t.enabled); a(t.interval); a(t.remaining); a(t.idle); }
template <class A> void io(A& a, CellData& c) {
    a(c.x); a(c.y); a(c.w); a(c.h); a(c.ch); a(c.color); a(c.background);
}
template <class A> void io(A& a, VarData& v) { a(v.name); a(v.value); }
template <class A> void io(A& a, ImageData& i) {
    a(i.present); a(i.name); a(i.file); a(i.c); a(i.clickable); a(i.transparent); a(i.autoSize);
}
template <class A> void io(A& a, PairData& p) { a(p.a); a(p.b); }

// The interpreter's own fields (see forEachStateField) in the order of its list, each by its
// type's io below; the fields of control lists go through their labels' and pictures' data.
template <class A> void io(A& a, std::unique_ptr<TStringList>& script);
template <class A> void io(A& a, TVarList& vars);
template <class A> void io(A& a, ScriptPos& p) { a(p.Pos); a(p.Line); }
template <class A> void io(A& a, TSpriteState& s) { a(s.Clicks); a(s.Pinned); }
template <class A> void io(A& a, TCaseAttributes& cs);
LabelData labelData(const TLabel* l);
ImageData imageData(const TImage* im);

template <class A> void ioStateRun(A& a, SaveData& d, TInterpreterState& state, SaveRun run);

template <class A> void io(A& a, SaveData& d, TInterpreterState& state) {
    ioStateRun(a, d, state, SaveRun::Reading);
    a(d.lineChars); a(d.bootState); a(d.timers);
    ioStateRun(a, d, state, SaveRun::Jumps);
    a(d.hasCanvas); a(d.canvasW); a(d.canvasH); a(d.pixels); a(d.cells); a(d.pen); a(d.canvasFont);
    a(d.brush); a(d.penColor); a(d.surface); a(d.cursor); a(d.next); a(d.mainColor); a(d.textWindow);
    a(d.textWindowColor);
    ioStateRun(a, d, state, SaveRun::Screen);
    a(d.soundFile); a(d.soundLooping); a(d.backlog); a(d.inputBound); a(d.zorder);
    if (a.version >= 2) {
        a(d.pageCarry); a(d.chosenItems); a(d.choiceName); a(d.probeCells);
    }
}

class Writer {
public:
    static constexpr bool kReading = false;
    std::string out;
    uint32_t version = kVersion;
    void operator()(bool& v) { out += static_cast<char>(v ? 1 : 0); }
    void operator()(unsigned char& v) { out += static_cast<char>(v); }
    void operator()(int32_t& v) { u64(static_cast<uint32_t>(v), 4); }
    void operator()(uint32_t& v) { u64(v, 4); }
    void operator()(int64_t& v) { u64(static_cast<uint64_t>(v), 8); }
    void operator()(std::string& s) {
        uint32_t n = static_cast<uint32_t>(s.size());
        (*this)(n);
        out += s;
    }
    template <class T> void operator()(std::vector<T>& v) {
        uint32_t n = static_cast<uint32_t>(v.size());
        (*this)(n);
        for (T& e : v) (*this)(e);
    }
    template <class T> void operator()(T& x) { io(*this, x); }

private:
    void u64(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
};

struct Damaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A whole save that the story's files cannot carry out as they stand now (a picture it shows
// was removed or changed since, or cannot be decoded).
struct Unshowable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The pictures a save shows, read and decoded before the player is touched, by file.
using PictureSet = std::map<std::string, std::shared_ptr<DecodedPicture>>;

class ReaderOf {
public:
    static constexpr bool kReading = true;
    ReaderOf(const std::string& b, size_t from, size_t to) : b_(b), p_(from), end_(to) {}
    uint32_t version = kVersion;
    void operator()(bool& v) {
        const unsigned char c = byte();
        if (c > 1) throw Damaged("a yes-or-no field holds something else");
        v = c == 1;
    }
    void operator()(unsigned char& v) { v = byte(); }
    void operator()(int32_t& v) { v = static_cast<int32_t>(static_cast<uint32_t>(u64(4))); }
    void operator()(uint32_t& v) { v = static_cast<uint32_t>(u64(4)); }
    void operator()(int64_t& v) { v = static_cast<int64_t>(u64(8)); }
    void operator()(std::string& s) {
        uint32_t n = 0;
        (*this)(n);
        if (n > end_ - p_) throw Damaged("it ends in the middle of a text");
        s.assign(b_, p_, n);
        p_ += n;
    }
    template <class T> void operator()(std::vector<T>& v) {
        uint32_t n = 0;
        (*this)(n);
        // Every element takes at least one byte: a count larger than what is left is damage.
        if (n > end_ - p_) throw Damaged("a list is longer than the file");
        v.clear();
        v.resize(n);
        for (T& e : v) (*this)(e);
    }
    template <class T> void operator()(T& x) { io(*this, x); }
    bool atEnd() const { return p_ == end_; }

private:
    unsigned char byte() {
        if (p_ >= end_) throw Damaged("it ends too early");
        return static_cast<unsigned char>(b_[p_++]);
    }
    uint64_t u64(int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(byte()) << (8 * i);
        return v;
    }
    const std::string& b_;
    size_t p_, end_;
};

// ---- between the player and the plain copies

FontData fontData(const TFont& f) { return {f.Name(), f.Size(), f.Color(), f.Bold(), f.Italic()}; }
void applyFont(TFont& f, const FontData& d) {
    f.SetName(d.name);
    f.SetSize(d.size);
    f.SetColor(d.color);
    f.SetBold(d.bold);
    f.SetItalic(d.italic);
}

ControlData controlData(const TControl& c) {
    return {c.Left(), c.Top(), c.Width(), c.Height(), c.Visible(), c.Parent() ? c.Parent()->Name() : "", c.Tag};
}

LabelData labelData(const TLabel* l) {
    LabelData d;
    if (!l) return d;
    d.present = true;
    d.name = l->Name();
    d.c = controlData(*l);
    d.caption = l->Caption();
    d.font = fontData(l->Font());
    d.transparent = l->Transparent();
    d.clickable = static_cast<bool>(l->OnClick);
    d.hover = static_cast<bool>(l->OnMouseMove);
    return d;
}

ImageData imageData(const TImage* im) {
    ImageData i;
    if (!im) return i;
    i.present = true;
    i.name = im->Name();
    i.file = im->PictureFile();
    i.c = controlData(*im);
    i.clickable = static_cast<bool>(im->OnClick);
    i.transparent = im->Transparent;
    i.autoSize = im->AutoSize;
    return i;
}

TimerData timerData(const TTimer& t) { return {t.Enabled(), t.Interval(), t.Remaining(), t.Idle}; }

std::vector<TTimer*> timersOf(TOrvane_Demo& m) {
    return {&m.Cursor_Timer, &m.Text_Timer, &m.String_Timer, &m.Dot_Timer, &m.Destructor_Timer};
}

// Every control the player has, by a key that names its place in the state: N the Next
// prompt, C the cursor, L<i> label slot i, I<i> menu item i, G<i> image slot i.
std::vector<std::pair<std::string, TControl*>> controlKeys(TOrvane_Demo& m) {
    std::vector<std::pair<std::string, TControl*>> keys = {{"N", m.Label_Next}, {"C", m.Cursor}};
    for (size_t i = 0; i < m.Labels.size(); ++i)
        if (m.Labels[i]) keys.emplace_back("L" + std::to_string(i), m.Labels[i]);
    for (size_t i = 0; i < m.ChoiceItems.size(); ++i)
        if (m.ChoiceItems[i]) keys.emplace_back("I" + std::to_string(i), m.ChoiceItems[i]);
    for (size_t i = 0; i < m.Images.size(); ++i)
        if (m.Images[i]) keys.emplace_back("G" + std::to_string(i), m.Images[i]);
    return keys;
}

SaveData capture(const Program& program) {
    TOrvane_Demo& m = *program.Orvane_Demo;
    const TForm2& w = *program.Form2;
    SaveData d;
    d.lineChars = m.LineChars();
    d.bootState = m.BootState();
    for (TTimer* t : timersOf(m)) d.timers.push_back(timerData(*t));

    if (TImage* s = m.Surface()) {
        d.surface = controlData(*s);
        d.hasCanvas = s->HasCanvas();
        if (d.hasCanvas) {
            const TCanvas& c = s->Canvas();
            const Raster& b = c.bitmap();
            d.canvasW = b.width();
            d.canvasH = b.height();
            const auto& px = b.pixels();
            for (size_t i = 0; i < px.size();) {
                size_t j = i + 1;
                while (j < px.size() && px[j] == px[i] && j - i < 0xFFFFFFFFu) ++j;
                d.pixels.push_back(static_cast<uint32_t>(j - i));
                d.pixels.push_back(px[i]);
                i = j;
            }
            for (const TextCell& t : c.cells())
                d.cells.push_back({t.r.x, t.r.y, t.r.w, t.r.h, t.ch, t.color, t.background});
            d.pen = {c.PenPos().x, c.PenPos().y};
            d.canvasFont = fontData(c.Font());
            d.brush = c.BrushColor;
            d.penColor = c.PenColor;
        }
    }
    d.cursor = controlData(*m.Cursor);
    d.next = labelData(m.Label_Next);
    d.mainColor = m.Color();
    d.textWindow = {w.Left(), w.Top(), w.Width(), w.Height(), w.Visible(), "", 0};
    d.textWindowColor = w.Color();

    d.soundFile = m.SoundFile;
    d.soundLooping = m.SoundLooping;
    d.backlog.assign(m.Backlog.begin(), m.Backlog.end());
    d.inputBound = m.TextWindowInputBound();
    d.pageCarry = m.PageCarry;
    for (const TLabel* chosen : m.ChosenItems)
        for (size_t i = 0; i < m.ChoiceItems.size(); ++i)
            if (m.ChoiceItems[i] == chosen) d.chosenItems.push_back(static_cast<uint32_t>(i));
    d.choiceName = m.ChoiceName;
    for (const TextCell& t : m.ProbeCells)
        d.probeCells.push_back({t.r.x, t.r.y, t.r.w, t.r.h, t.ch, t.color, t.background});
    std::map<const TControl*, std::string> keys;
    for (const auto& [key, c] : controlKeys(m)) keys.emplace(c, key);
    for (const TForm* f : {static_cast<const TForm*>(&m), static_cast<const TForm*>(&w)}) {
        std::vector<std::string> order;
        for (const TControl* c : f->Controls())
            if (const auto it = keys.find(c); it != keys.end()) order.push_back(it->second);
        d.zorder.push_back(order);
    }
    return d;
}

TForm* formNamed(Program& p, const std::string& name) {
    if (name == p.Orvane_Demo->Name()) return p.Orvane_Demo.get();
    if (name == p.Form2->Name()) return p.Form2.get();
    return nullptr;
}

void applyControl(Program& p, TControl& c, const ControlData& d) {
    TForm* parent = formNamed(p, d.parent);
    if (c.Parent() != parent) c.SetParent(parent);
    c.SetBounds(d.left, d.top, d.width, d.height);
    c.SetVisible(d.visible);
    c.Tag = d.tag;
}

void applyLabel(Program& p, TLabel& l, const LabelData& d) {
    applyFont(l.Font(), d.font);
    l.SetTransparent(d.transparent);
    l.SetCaption(d.caption);
    applyControl(p, l, d.c);
}

// A save of version 1 did not hold the characters a full page carried over: they are the part
// of the working line in front of the stored line it came from. (The chosen menu's items were
// not kept either; such a save was made within the 20 ms before they went, and they stay. Nor
// was the font probe's word: the backlog keeps it, as it did.)
void derivedFromOlder(SaveData& d) {
    const TInterpreterState& s = d.state;
    if (!s.Script || s.LineIndex < 1 || s.LineIndex > s.Script->Count()) return;
    const std::string& stored = s.Script->lines()[static_cast<size_t>(s.LineIndex) - 1];
    const std::string& line = s.CurLine;
    if (line.size() > stored.size() && line.compare(line.size() - stored.size(), stored.size(), stored) == 0)
        d.pageCarry = line.substr(0, line.size() - stored.size());
}

// ---- a save is outside input: every field is checked against what the player can hold

// A story can put a control, the pen or a menu anywhere in the int range, give a font any
// size and a timer any interval, and the player copes with all of it; a save may hold the
// same. These fields have narrower ranges, and the player relies on them.
constexpr int32_t kMaxPlace = 1 << 30;               // a place in a script, characters on a line
constexpr int32_t kMaxCellSide = 1 << 16;            // a drawn character (glyphs are at most 1000 px)
constexpr int64_t kMaxCountdown = int64_t{1} << 42;  // an int interval at the slowest text speed
constexpr size_t kMaxFontName = 31;                  // what a font keeps of a name

void checkPlace(int32_t v, const char* what) {
    if (v < -1 || v > kMaxPlace) throw Damaged(std::string(what) + " is out of range");
}

void checkFont(const FontData& f) {
    if (f.name.size() > kMaxFontName) throw Damaged("a font's name is longer than a font keeps");
}

template <class A> void io(A& a, std::unique_ptr<TStringList>& script) {
    bool has = static_cast<bool>(script);
    a(has);
    if constexpr (A::kReading) {
        std::vector<std::string> lines;
        a(lines);
        if (!has && !lines.empty()) throw Damaged("it holds the lines of no script");
        script.reset();
        if (has) {
            script = std::make_unique<TStringList>();
            for (const std::string& l : lines) script->Add(l);
        }
    } else {
        static const std::vector<std::string> none;
        a(const_cast<std::vector<std::string>&>(script ? script->lines() : none));
    }
}

template <class A> void io(A& a, TVarList& vars) {
    std::vector<VarData> data;
    if constexpr (!A::kReading)
        for (const TVar& v : vars) data.push_back({v.Name, v.Value});
    a(data);
    if constexpr (A::kReading) {
        std::vector<TVar> read;
        for (VarData& v : data) read.push_back({std::move(v.name), v.value});
        vars = std::move(read);
    }
}

template <class A> void io(A& a, TCaseAttributes& cs) {
    bool hasFont = static_cast<bool>(cs.Font);
    FontData font;
    if (cs.Font) font = fontData(*cs.Font);
    a(hasFont); a(font);
    if constexpr (A::kReading) {
        cs.Font.reset();
        if (hasFont) {
            checkFont(font);
            cs.Font = std::make_unique<TFont>();
            applyFont(*cs.Font, font);
        }
    }
    a(cs.Transparent); a(cs.UseParent); a(cs.FromRight); a(cs.FromBottom); a(cs.ParentRight);
    a(cs.ParentBottom); a(cs.AltStacking); a(cs.X); a(cs.Y); a(cs.ColorTag); a(cs.ParentName);
}

// One run of the interpreter's fields: a save is written from the player's own fields and
// read into a SaveData's (the control lists into labelLists and imageLists).
template <class A> struct StateRunIo {
    A& a;
    SaveData& d;
    SaveRun run;
    bool holds(const StateField& f) const { return (f.use & kSaved) && f.run == run && a.version >= f.savedSince; }
    template <class T> void operator()(const StateField& f, T& field) {
        if (holds(f)) a(field);
    }
    template <class C, class Data>
    void controls(const StateField& f, std::vector<C*>& field, std::map<std::string, std::vector<Data>>& lists,
                  Data (*dataOf)(const C*)) {
        if (!holds(f)) return;
        if constexpr (A::kReading) {
            a(lists[f.name]);
        } else {
            std::vector<Data> data;
            for (const C* c : field) data.push_back(dataOf(c));
            a(data);
        }
    }
    void operator()(const StateField& f, std::vector<TLabel*>& field) { controls(f, field, d.labelLists, labelData); }
    void operator()(const StateField& f, std::vector<TImage*>& field) { controls(f, field, d.imageLists, imageData); }
};

template <class A> void ioStateRun(A& a, SaveData& d, TInterpreterState& state, SaveRun run) {
    forEachStateField(StateRunIo<A>{a, d, run}, state);
}

void checkControl(const ControlData& c, const std::string& mainName, const std::string& textName) {
    if (c.width < 0 || c.height < 0) throw Damaged("a control has a negative size");
    if (!c.parent.empty() && c.parent != mainName && c.parent != textName)
        throw Damaged("a control lies on a window that does not exist");
}

void checkLabel(const LabelData& l, const std::string& mainName, const std::string& textName) {
    if (!l.present) return;
    checkControl(l.c, mainName, textName);
    checkFont(l.font);
}

// The index a control key (see controlKeys) names, or -1 when the key is no such key.
int64_t keyIndex(const std::string& key, char kind) {
    if (key.size() < 2 || key.size() > 10 || key[0] != kind || (key[1] == '0' && key.size() > 2)) return -1;
    int64_t n = 0;
    for (size_t i = 1; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return -1;
        n = n * 10 + (key[i] - '0');
    }
    return n;
}

// Range and consistency of every field, before the player is looked at.
void checkFields(const SaveData& d, const std::string& mainName, const std::string& textName) {
    const TInterpreterState& s = d.state;
    const std::vector<LabelData>& labels = d.labelLists.at("Labels");
    const std::vector<LabelData>& items = d.labelLists.at("ChoiceItems");
    const std::vector<ImageData>& images = d.imageLists.at("Images");
    checkPlace(s.ReadPos, "the reading position");
    checkPlace(s.LineIndex, "the line number");
    checkPlace(s.ReturnPoint.Pos, "the return point");
    checkPlace(s.ReturnPoint.Line, "the return point");
    checkPlace(s.ChoiceTarget.Pos, "the chosen place");
    checkPlace(s.ChoiceTarget.Line, "the chosen place");
    if (d.lineChars < -kMaxPlace || d.lineChars > kMaxPlace) throw Damaged("the characters on the line are out of range");
    if (d.bootState != kBootStart && d.bootState != kBootContinue && d.bootState != kBootRearm &&
        d.bootState != kBootChoice)
        throw Damaged("the line machine is in no state it has");
    if (d.timers.size() != 5) throw Damaged("it does not hold the five timers");
    for (const TimerData& t : d.timers)
        if (t.remaining < -1 || t.remaining > kMaxCountdown) throw Damaged("a timer's countdown is out of range");

    if (!d.hasCanvas && (!d.pixels.empty() || !d.cells.empty())) throw Damaged("it holds a page without a surface");
    if (d.probeCells.size() > 64) throw Damaged("its font probe drew more than a word");
    for (const auto* cells : {&d.cells, &d.probeCells}) {
        for (const CellData& c : *cells) {
            // Only characters drawn at least partly on the page are kept.
            if (c.w < 0 || c.w > kMaxCellSide || c.h < 0 || c.h > kMaxCellSide ||
                !Rect{c.x, c.y, c.w, c.h}.intersects(Rect{0, 0, d.canvasW, d.canvasH}))
                throw Damaged("a character of its page lies outside it");
        }
    }
    checkFont(d.canvasFont);
    checkControl(d.surface, mainName, textName);
    checkControl(d.cursor, mainName, textName);
    if (!d.next.present) throw Damaged("it has no Next prompt");
    checkLabel(d.next, mainName, textName);
    if (d.textWindow.width < 0 || d.textWindow.height < 0) throw Damaged("the text window has a negative size");

    for (const LabelData& l : labels) checkLabel(l, mainName, textName);
    if (s.LabelTargets.size() != labels.size()) throw Damaged("its labels and their targets do not match");
    for (const LabelData& l : items) checkLabel(l, mainName, textName);
    std::vector<bool> chosen(items.size(), false);
    for (uint32_t i : d.chosenItems) {
        if (i >= items.size() || !items[i].present || chosen[i])
            throw Damaged("a chosen menu item is not one of its items");
        chosen[i] = true;
    }

    if (images.size() < kFirstSpriteLayer || !images[kBackgroundLayer].present || !images[kTextSurfaceLayer].present)
        throw Damaged("it does not hold the background and the text surface");
    for (const ImageData& i : images)
        if (i.present) checkControl(i.c, mainName, textName);
    // Freeing every sprite and picture (fr 0) keeps their click counts, which the next one
    // placed cuts back: there may be more counts than layers.
    for (const TSpriteState& sprite : s.SpriteState)
        if (sprite.Pinned != 0 && sprite.Pinned != 1) throw Damaged("a sprite is neither pinned nor not");
    if (d.backlog.size() > TOrvane_Demo::kBacklogPages) throw Damaged("its backlog is longer than the player keeps");

    if (d.zorder.size() != 2) throw Damaged("it does not hold the stacking of both windows");
    for (size_t f = 0; f < 2; ++f) {
        const std::string& form = f == 0 ? mainName : textName;
        std::set<std::string> seen;
        for (const std::string& key : d.zorder[f]) {
            const ControlData* c = nullptr;
            int64_t i = -1;
            if (key == "N") c = &d.next.c;
            else if (key == "C") c = &d.cursor;
            else if ((i = keyIndex(key, 'L')) >= 0 && static_cast<uint64_t>(i) < labels.size() && labels[i].present)
                c = &labels[i].c;
            else if ((i = keyIndex(key, 'I')) >= 0 && static_cast<uint64_t>(i) < items.size() && items[i].present)
                c = &items[i].c;
            else if ((i = keyIndex(key, 'G')) >= 0 && static_cast<uint64_t>(i) < images.size() && images[i].present)
                c = &images[i].c;
            if (!c || c->parent != form) throw Damaged("the stacking of a window names what is not on it");
            if (!seen.insert(key).second) throw Damaged("the stacking of a window names a control twice");
        }
    }
}

// Everything the player will be asked to do with the save is checked before it is touched,
// and every picture it shows is read and decoded into `pictures`: a picture that fails leaves
// the player as it was instead of half loaded.
void check(const Program& program, const SaveData& d, PictureSet& pictures) {
    const TOrvane_Demo& m = *program.Orvane_Demo;
    checkFields(d, m.Name(), program.Form2->Name());
    if (d.hasCanvas) {
        const TImage* s = m.Surface();
        if (!s || !s->HasCanvas()) throw Damaged("the player has no text surface to draw it on");
        const Raster& b = const_cast<TImage*>(s)->Canvas().bitmap();
        if (d.canvasW != b.width() || d.canvasH != b.height()) throw Damaged("its page is of another size");
        uint64_t total = 0;
        if (d.pixels.size() % 2) throw Damaged("its page is cut short");
        for (size_t i = 0; i < d.pixels.size(); i += 2) total += d.pixels[i];
        if (total != static_cast<uint64_t>(b.width()) * b.height()) throw Damaged("its page is cut short");
    }
    // Label names obey the naming rule: identifiers, no two alike, none another component's.
    std::set<std::string> seen, ours;  // ours: borne by a label or sprite the load replaces
    auto lower = [](std::string n) {
        for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return n;
    };
    for (const TLabel* now : m.Labels)
        if (now) ours.insert(lower(now->Name()));
    for (size_t i = kFirstSpriteLayer; i < m.Images.size(); ++i)
        if (m.Images[i]) ours.insert(lower(m.Images[i]->Name()));
    std::vector<std::string> names;
    const std::vector<ImageData>& images = d.imageLists.at("Images");
    for (const LabelData& l : d.labelLists.at("Labels"))
        if (l.present) names.push_back(l.name);
    for (size_t i = kFirstSpriteLayer; i < images.size(); ++i)
        if (images[i].present) names.push_back(images[i].name);
    for (const std::string& name : names) {
        if (name.empty()) continue;
        bool ident = std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_';
        for (char c : name) ident = ident && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        if (!ident) throw Damaged("a label's or sprite's name is not a name");
        const std::string n = lower(name);
        if (!seen.insert(n).second) throw Damaged("two components have one name");
        if (!ours.count(n) && m.nameTaken(name, nullptr)) throw Damaged("a label's or sprite's name is taken");
    }
    // Last, once the save is known whole: the pictures, which take the longest.
    const TImage* back = m.Images[kBackgroundLayer];
    for (size_t n = 0; n < images.size(); ++n) {
        const ImageData& i = images[n];
        if (n == kTextSurfaceLayer || !i.present || i.file.empty() || pictures.count(i.file)) continue;
        // The background showing that very file keeps its picture, as it always has.
        if (n == kBackgroundLayer && back && i.file == back->PictureFile()) continue;
        try {
            pictures[i.file] = TImage::ReadPicture(program.app.files(), i.file);
        } catch (const EPlatformError& e) {
            std::string what = e.what();
            if (what.find(i.file) == std::string::npos) what += " (file \"" + i.file + "\")";
            throw Unshowable("a picture it shows cannot be loaded: " + what);
        }
    }
}

// A field read from a save takes the player's field's place. The menu style's font stays the
// object it is and takes the saved font's attributes.
template <class T> void applyField(T& field, T& saved) { field = std::move(saved); }
void applyField(TCaseAttributes& field, TCaseAttributes& saved) {
    std::unique_ptr<TFont> font = std::move(field.Font);
    field = std::move(saved);
    if (field.Font && font) {
        applyFont(*font, fontData(*field.Font));
        field.Font = std::move(font);
    }
}

// The interpreter's own fields, but for its control lists, which apply() makes anew.
struct ApplyState {
    template <class T> void operator()(const StateField& f, T& field, T& saved) {
        if (f.use & kSaved) applyField(field, saved);
    }
    template <class C> void operator()(const StateField&, std::vector<C*>&, std::vector<C*>&) {}
};

void apply(Program& program, SaveData& d, const PictureSet& pictures) {
    TOrvane_Demo& m = *program.Orvane_Demo;
    TForm2& w = *program.Form2;
    forEachStateField(ApplyState{}, static_cast<TInterpreterState&>(m), d.state);
    m.PageCarry = d.pageCarry;
    m.LineChars() = d.lineChars;
    m.BootState() = d.bootState;

    TImage* s = m.Surface();
    applyControl(program, *s, d.surface);
    if (d.hasCanvas) {
        TCanvas& c = s->Canvas();
        Raster b(d.canvasW, d.canvasH);
        // The rows lie one after the other: the runs are laid down across them.
        uint32_t* px = b.row(0);
        size_t at = 0;
        for (size_t i = 0; i < d.pixels.size(); i += 2) {
            std::fill_n(px + at, d.pixels[i], d.pixels[i + 1]);
            at += d.pixels[i];
        }
        std::vector<TextCell> cells;
        for (const CellData& t : d.cells) cells.push_back({{t.x, t.y, t.w, t.h}, t.ch, t.color, t.background});
        applyFont(c.Font(), d.canvasFont);
        c.BrushColor = d.brush;
        c.PenColor = d.penColor;
        c.Restore(b, std::move(cells), {d.pen.a, d.pen.b});
    }
    applyControl(program, *m.Cursor, d.cursor);
    applyLabel(program, *m.Label_Next, d.next);
    m.SetColor(d.mainColor);
    w.SetLeft(d.textWindow.left);
    w.SetTop(d.textWindow.top);
    w.SetWidth(d.textWindow.width);
    w.SetHeight(d.textWindow.height);
    if (d.textWindow.visible) w.Show(); else w.Hide();
    w.SetColor(d.textWindowColor);

    // Labels and menu items are made anew, with the handlers their commands give them.
    for (TLabel*& l : m.Labels)
        if (l) {
            m.destroy(l);
            l = nullptr;
        }
    for (TLabel*& l : m.ChoiceItems)
        if (l) {
            m.destroy(l);
            l = nullptr;
        }
    m.Labels.clear();
    m.ChoiceItems.clear();
    auto remake = [&](const LabelData& ld, bool item) -> TLabel* {
        if (!ld.present) return nullptr;
        TLabel* l = m.create<TLabel>();
        l->SetName(ld.name);
        applyLabel(program, *l, ld);
        if (ld.hover) {
            l->OnMouseMove = [&m](TControl* s, int, int) { m.MenuLabelMouseMove(s); };
            l->OnMouseLeave = [&m](TControl* s) { m.MenuLabelMouseLeave(s); };
        }
        if (ld.clickable) {
            if (item)
                l->OnClick = [&m](TControl* s) { m.menuItemClicked(s); };
            else
                l->OnClick = [&m](TControl* s) { m.labelClicked(s); };
        }
        return l;
    };
    for (const LabelData& ld : d.labelLists.at("Labels")) m.Labels.push_back(remake(ld, false));
    for (const LabelData& ld : d.labelLists.at("ChoiceItems")) m.ChoiceItems.push_back(remake(ld, true));
    // The Next prompt styled by ln takes its colours from its Tag when the pointer leaves.
    if (d.next.c.tag / 100 != 0)
        m.Label_Next->OnMouseLeave = [&m](TControl* s) { m.MenuLabelMouseLeave(s); };
    m.ChosenItems.clear();
    for (uint32_t i : d.chosenItems) m.ChosenItems.push_back(m.ChoiceItems[i]);
    m.ChoiceName = d.choiceName;
    m.ProbeCells.clear();
    for (const CellData& t : d.probeCells) m.ProbeCells.push_back({{t.x, t.y, t.w, t.h}, t.ch, t.color, t.background});

    TImage* back = m.Images[kBackgroundLayer];
    const std::vector<ImageData>& images = d.imageLists.at("Images");
    const ImageData& bd = images[kBackgroundLayer];
    if (bd.file.empty())
        back->ClearPicture();
    else if (bd.file != back->PictureFile())
        back->SetPicture(pictures.at(bd.file), bd.file);
    applyControl(program, *back, bd.c);
    // Sprites and pictures are made anew from their files, as sp and pi make them.
    for (size_t i = kFirstSpriteLayer; i < m.Images.size(); ++i)
        if (m.Images[i]) m.destroy(m.Images[i]);
    m.Images.resize(kFirstSpriteLayer);
    for (size_t i = kFirstSpriteLayer; i < images.size(); ++i) {
        const ImageData& id = images[i];
        if (!id.present) {
            m.Images.push_back(nullptr);
            continue;
        }
        TImage* layer = m.create<TImage>();
        m.Images.push_back(layer);
        layer->SetName(id.name);
        if (id.clickable) layer->OnClick = [&m](TControl* sender) { m.spriteClicked(sender); };
        layer->AutoSize = id.autoSize;
        if (!id.file.empty()) layer->SetPicture(pictures.at(id.file), id.file);
        layer->Transparent = id.transparent;
        applyControl(program, *layer, id.c);
    }

    if (d.soundFile != m.SoundFile || d.soundLooping != m.SoundLooping) {
        std::optional<StoryFiles::Source> real;
        try {
            if (!d.soundFile.empty()) real = program.app.files().source(d.soundFile);
        } catch (const std::exception&) {
            // A file the limits refuse plays no more than a missing one.
        }
        program.app.backend().playSound(real ? real->path : "", d.soundLooping, real ? real->read : nullptr);
        m.SoundFile = real ? d.soundFile : "";
        m.SoundLooping = real && d.soundLooping;
    }
    m.Backlog.assign(d.backlog.begin(), d.backlog.end());
    while (m.Backlog.size() > TOrvane_Demo::kBacklogPages) m.Backlog.pop_front();
    if (d.inputBound && !m.TextWindowInputBound()) m.BindTextWindowInput();
    if (d.bootState != kBootStart && !w.OnKeyPress) w.OnKeyPress = [&m](TForm*, char& k) { m.keyTyped(k); };

    // The stacking of each window's controls as it was.
    std::map<std::string, TControl*> keys;
    for (const auto& [k, c] : controlKeys(m)) keys[k] = c;
    const TForm* forms[] = {&m, &w};
    for (size_t f = 0; f < 2; ++f)
        for (const std::string& key : d.zorder[f])
            if (const auto it = keys.find(key); it != keys.end() && it->second->Parent() == forms[f])
                it->second->BringToFront();

    // The timers last: their countdowns go on from now.
    const auto timers = timersOf(m);
    for (size_t i = 0; i < timers.size(); ++i)
        timers[i]->RestoreCountdown(d.timers[i].enabled, d.timers[i].interval, d.timers[i].remaining,
                                    d.timers[i].idle);
    program.app.invalidate();
}

}  // namespace

namespace {

// The identity of a story in an archive: the same hash over the same files as for its
// unpacked folder (each file of script/ and its folders by its path below script/, its size
// and its bytes, in path order), so that a save of one loads in the other.
std::string archivedStoryIdentity(const StoryFiles& story) {
    uint64_t h = fnv1a("orvane story");
    const StoryArchive* a = story.archive();
    if (!a) return hex64(h);
    std::vector<const StoryArchive::File*> files;
    std::vector<std::string> rel;
    for (const auto& f : a->files()) {
        const size_t slash = f.path.find('/');
        std::string top = f.path.substr(0, slash == std::string::npos ? 0 : slash);
        std::transform(top.begin(), top.end(), top.begin(), [](unsigned char c) { return std::tolower(c); });
        if (slash == std::string::npos || top != "script") continue;
        files.push_back(&f);
        rel.push_back(f.path.substr(slash + 1));
    }
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&rel](size_t x, size_t y) { return rel[x] < rel[y]; });
    for (const size_t i : order) {
        std::string bytes, why;
        // A file that cannot be read counts as an empty one, as on disk.
        if (!a->read(*files[i], [&bytes](const char* p, size_t n) { bytes.append(p, n); }, why)) {
            h = fnv1a(rel[i] + '\0' + "0" + '\0', h);
            continue;
        }
        h = fnv1a(rel[i] + '\0' + std::to_string(bytes.size()) + '\0', h);
        h = fnv1a(bytes, h);
    }
    return hex64(h);
}

}  // namespace

std::string storyIdentity(const std::string& storyRoot) {
    namespace fs = std::filesystem;
    if (const StoryFiles story(storyRoot); story.isArchive()) return archivedStoryIdentity(story);
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code ec;
    for (const auto& top : fs::directory_iterator(storyRoot, ec)) {
        std::string name = top.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        // Links are never followed: nothing outside the story folder is opened, whatever the
        // story's folders hold (links to folders are not entered either).
        if (name != "script" || !fs::is_directory(top.symlink_status(ec))) continue;
        for (auto it = fs::recursive_directory_iterator(top.path(), ec); !ec && it != fs::end(it); it.increment(ec))
            if (fs::is_regular_file(it->symlink_status(ec)))
                files.emplace_back(fs::relative(it->path(), top.path(), ec).string(), it->path());
    }
    std::sort(files.begin(), files.end());
    uint64_t h = fnv1a("orvane story");
    // Each file is hashed as it is read, a piece at a time: a large file that the story never
    // uses costs its reading once, not its size in memory. Its length goes first, as always.
    std::vector<char> piece(1 << 16);
    for (const auto& [rel, path] : files) {
        std::ifstream in(path, std::ios::binary);
        const uint64_t size = fs::file_size(path, ec);
        if (ec || !in) {
            h = fnv1a(rel + '\0' + "0" + '\0', h);
            continue;
        }
        h = fnv1a(rel + '\0' + std::to_string(size) + '\0', h);
        uint64_t left = size;
        while (left > 0) {
            in.read(piece.data(), static_cast<std::streamsize>(std::min<uint64_t>(left, piece.size())));
            const auto got = static_cast<size_t>(in.gcount());
            if (got == 0) break;
            h = fnv1a(std::string_view(piece.data(), got), h);
            left -= got;
        }
    }
    return hex64(h);
}

std::string storyFolderId(const std::string& storyRoot) {
    std::error_code ec;
    std::string place = std::filesystem::weakly_canonical(storyRoot, ec).string();
    if (ec || place.empty()) place = storyRoot;
    // A story in an archive is known by the folder it unpacks to beside the archive: its own
    // folder in the archive, or the archive's name without ".zip" when it lies at the top. A
    // reader who unpacks it there finds the saves made from the archive, and the other way.
    if (const StoryFiles story(storyRoot); story.archive()) {
        const std::string beside = place.substr(0, place.find_last_of('/') + 1);
        const std::string& folder = story.archive()->folder();
        std::string name = folder.substr(folder.find_last_of('/') + 1);
        if (name.empty()) {
            name = place.substr(beside.size());
            const size_t dot = name.find_last_of('.');
            if (dot != std::string::npos && dot > 0) name.erase(dot);
        }
        place = beside + name;
    }
    std::string name = std::filesystem::path(place).filename().string();
    std::string safe;
    for (char c : name) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    if (safe.empty()) safe = "story";
    return safe.substr(0, 40) + "-" + hex64(fnv1a(place)).substr(0, 8);
}

std::string encodeSave(const Program& program, const std::string& storyHash) {
    SaveData d = capture(program);
    Writer w;
    w.out = kMagic;
    uint32_t version = kVersion;
    w(version);
    std::string hash = storyHash;
    w(hash);
    io(w, d, *program.Orvane_Demo);
    w.out += hex64(fnv1a(w.out));
    return w.out;
}

bool restoreSave(Program& program, const std::string& bytes, const std::string& storyHash, std::string& why) {
    const size_t magic = sizeof kMagic - 1;
    if (bytes.size() < magic + 8 + 16 || bytes.compare(0, magic, kMagic) != 0) {
        why = "the file is not an orvane save";
        return false;
    }
    const size_t body = bytes.size() - 16;
    if (bytes.compare(body, 16, hex64(fnv1a(bytes.substr(0, body)))) != 0) {
        why = "the save is damaged (cut short or changed)";
        return false;
    }
    SaveData d;
    PictureSet pictures;
    try {
        ReaderOf r(bytes, magic, body);
        uint32_t version = 0;
        r(version);
        if (version < kOldestVersion || version > kVersion) {
            why = "the save was made by another version of orvane (format " + std::to_string(version) + ")";
            return false;
        }
        std::string hash;
        r(hash);
        if (hash != storyHash) {
            why = "the save belongs to another story, or to another version of this one";
            return false;
        }
        r.version = version;
        io(r, d, d.state);
        if (!r.atEnd()) throw Damaged("it goes on past its last field");
        if (version < 2) derivedFromOlder(d);
        check(program, d, pictures);
    } catch (const Damaged& e) {
        why = std::string("the save is damaged: ") + e.what();
        return false;
    } catch (const Unshowable& e) {
        why = e.what();
        return false;
    } catch (const std::bad_alloc&) {
        why = "the save is damaged: it asks for more memory than there is";
        return false;
    }
    apply(program, d, pictures);
    return true;
}

std::string latestSaveIn(const std::string& folder) {
    std::string best;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return {};
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sav") == 0 && name > best) best = name;
    }
    closedir(dir);
    return best.empty() ? best : folder + "/" + best;
}

std::string newSaveName(const std::string& folder, const std::string& kind) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    // Names sort by time; two saves in one second are told apart by a counter after it.
    const std::string latest = latestSaveIn(folder);
    for (int n = 0; n < 1000; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "save-%s-%03d", stamp, n);
        const std::string whole = name + kind + ".sav";
        if (latest.empty() || folder + "/" + whole > latest) return whole;
    }
    return std::string("save-") + stamp + "-999" + kind + ".sav";
}

void pruneSaves(const std::string& folder, const std::string& kind, size_t keep) {
    const std::string ending = kind + ".sav";
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.rfind("save-", 0) == 0 && name.size() > ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            names.push_back(name);
    }
    closedir(dir);
    if (names.size() <= keep) return;
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i + keep < names.size(); ++i) unlink((folder + "/" + names[i]).c_str());
}

}  // namespace orv
