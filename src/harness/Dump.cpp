/*
 * Builds one JSON snapshot of the player's state and writes it to a file. `dumpJson` first fills
 * every top-level key with null in a fixed order. It then lets `forEachStateField` place each
 * interpreter field that has a dump place, and finally fills the host-side values: timers, the
 * text surface, labels, images, errors and modes. The text surface is reduced to runs of
 * same-coloured, edge-to-edge characters by `runsOf`. `pageLines` reuses those runs to give the
 * visible page as plain lines.
 */
#include "harness/Dump.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <type_traits>
#include <nlohmann/json.hpp>

#include "backend/headless/HeadlessBackend.h"
#include "backend/render/Cp1251.h"

namespace orv {

namespace {

using json = nlohmann::ordered_json;

// Strings are held in CP1251 and converted to UTF-8 here, so every string in the JSON is valid
// UTF-8.
json text(const std::string& cp1251) { return utf8Of1251(cp1251); }

// A control without a parent dumps its parent as null rather than an empty name.
json parentOf(const TControl* c) { return c->Parent() ? json(c->Parent()->Name()) : json(nullptr); }

json fontOf(const TFont& f) {
    return json{{"name", text(f.Name())}, {"size", f.Size()}, {"color", colorText(f.Color())},
                {"bold", f.Bold()}, {"italic", f.Italic()}};
}

json labelOf(const TLabel* l) {
    return json{{"caption", text(l->Caption())}, {"left", l->Left()},     {"top", l->Top()},
                {"width", l->Width()},          {"height", l->Height()}, {"visible", l->Visible()},
                {"parent", parentOf(l)},        {"color", colorText(l->Font().Color())}, {"tag", l->Tag}};
}

// A script position is shown as the two-element array [Pos, Line].
json pos(const ScriptPos& p) { return json::array({p.Pos, p.Line}); }

// Drawn characters merged into runs: edge to edge on one line, in the same colours. Only what
// the layer shows counts: text left beyond its edges by a wider page earlier is not visible.
json runsOf(const TCanvas& c, int width, int height) {
    // A cell is kept when its top-left corner lies left of `width` and above `height`; its own
    // width is not checked against the edge.
    std::vector<TextCell> cells;
    for (const TextCell& cell : c.cells())
        if (cell.r.x < width && cell.r.y < height) cells.push_back(cell);
    // Cells are ordered by row, then column. The stable sort keeps cells that share a spot in the
    // order they were drawn, so the merge below sees them in that order.
    std::stable_sort(cells.begin(), cells.end(), [](const TextCell& a, const TextCell& b) {
        return a.r.y != b.r.y ? a.r.y < b.r.y : a.r.x < b.r.x;
    });
    json runs = json::array();
    size_t i = 0;
    while (i < cells.size()) {
        const TextCell& first = cells[i];
        std::string bytes(1, static_cast<char>(first.ch));
        // The edge is reckoned wide: a character may lie anywhere in the int range.
        int64_t end = int64_t{first.r.x} + first.r.w;
        size_t j = i + 1;
        for (; j < cells.size(); ++j) {
            const TextCell& n = cells[j];
            // A run ends at a new row, a gap or overlap, or a colour change. For example, 'H' at
            // x=0 w=8 and 'i' at x=8 w=8 in the same colours make "Hi", and a further cell at x=20
            // starts a new run.
            if (n.r.y != first.r.y || n.r.x != end || n.color != first.color || n.background != first.background) break;
            bytes += static_cast<char>(n.ch);
            end = int64_t{n.r.x} + n.r.w;
        }
        // The bytes are converted only once the run is complete, so each run's text is one UTF-8
        // string.
        runs.push_back({{"x", first.r.x}, {"y", first.r.y}, {"text", text(bytes)},
                        {"color", colorText(first.color)}, {"background", colorText(first.background)}});
        i = j;
    }
    return runs;
}

// The interpreter's fields as the dump shows them.
json dumpValue(const std::string& s) { return text(s); }
json dumpValue(int32_t v) { return v; }
json dumpValue(bool v) { return v; }
json dumpValue(const ScriptPos& p) { return pos(p); }
// A missing script list dumps as null, not as an empty array.
json dumpValue(const std::unique_ptr<TStringList>& script) {
    if (!script) return nullptr;
    json lines = json::array();
    for (const auto& l : script->lines()) lines.push_back(text(l));
    return lines;
}
json dumpValue(const TVarList& vars) {
    json out = json::array();
    for (const TVar& v : vars) out.push_back({{"name", text(v.Name)}, {"value", v.Value}});
    return out;
}
json dumpValue(const std::vector<std::string>& texts) {
    json out = json::array();
    for (const auto& t : texts) out.push_back(text(t));
    return out;
}
json dumpValue(const std::vector<TSpriteState>& sprites) {
    json out = json::array();
    // Each sprite is a pair [Clicks, Pinned], in the order of the vector.
    for (const TSpriteState& s : sprites) out.push_back(json::array({s.Clicks, s.Pinned}));
    return out;
}
json dumpValue(const TCaseAttributes& cs) {
    return {{"Font", cs.Font ? fontOf(*cs.Font) : json(nullptr)},
            {"Transparent", cs.Transparent},
            {"UseParent", cs.UseParent},
            {"FromRight", cs.FromRight},
            {"FromBottom", cs.FromBottom},
            {"ParentRight", cs.ParentRight},
            {"ParentBottom", cs.ParentBottom},
            {"AltStacking", cs.AltStacking},
            {"X", cs.X},
            {"Y", cs.Y},
            {"ParentName", text(cs.ParentName)},
            {"ColorTag", cs.ColorTag}};
}

// Detects whether a `dumpValue` overload accepts `const T&`. Keep new overloads above this point
// so that the check can see them.
template <class T, class = void> struct Dumpable : std::false_type {};
template <class T> struct Dumpable<T, std::void_t<decltype(dumpValue(std::declval<const T&>()))>> : std::true_type {};

// Every field of the interpreter that the dump shows, at its place (see StateField::dump).
void dumpStateFields(const TInterpreterState& m, json& d) {
    forEachStateField(
        [&d](const StateField& f, const auto& field) {
            const std::string place = f.dump;
            // An empty place marks a field that stays out of the dump.
            if (place.empty()) return;
            // `if constexpr` lets fields of any type pass through the visitor. A field that has a
            // place but no overload only fails when the dump is built, by throwing.
            if constexpr (Dumpable<std::decay_t<decltype(field)>>::value) {
                // Only the first slash splits a place. "script/lines" sets `d["script"]["lines"]`,
                // while "a/b/c" would set `d["a"]["b/c"]`.
                const size_t slash = place.find('/');
                if (slash == std::string::npos)
                    d[place] = dumpValue(field);
                else
                    d[place.substr(0, slash)][place.substr(slash + 1)] = dumpValue(field);
            } else {
                throw std::logic_error(std::string(f.name) + " has a place in the dump and no dumpValue");
            }
        },
        m);
}

json timerOf(const TTimer& t) { return json{{"enabled", t.Enabled()}, {"interval", t.Interval()}}; }

}  // namespace

// Returns the dump as JSON text indented by two spaces. Keys follow the seeding order below
// because `ordered_json` keeps insertion order.
std::string dumpJson(const Program& program) {
    const TOrvane_Demo& m = *program.Orvane_Demo;
    const TForm2& w = *program.Form2;
    const Application& app = program.app;
    // The dump's keys in their published order; the interpreter's fields take their values
    // from its field list, the others are filled in here.
    json d;
    // Assigning null first fixes each key's place. Later assignments replace the value in place,
    // and keys never filled stay null.
    for (const char* key : {"time", "exited", "errors", "messages", "script", "flags", "metrics", "timers", "vars",
                            "jump", "text", "cursor", "next", "mainWindow", "textWindow", "labels", "menu", "images",
                            "spriteState", "sound", "errorsAt", "backlog", "modes"})
        d[key] = nullptr;
    // Nested objects are seeded the same way, so fields placed as "script/..." or "menu/..." keep
    // this inner order.
    d["script"] = {{"file", nullptr}, {"lines", nullptr}, {"lineIndex", nullptr}, {"readPos", nullptr},
                   {"curLine", nullptr}};
    d["flags"] = json::object();
    d["metrics"] = json::object();
    d["jump"] = json::object();
    d["menu"] = {{"items", nullptr}, {"targets", nullptr}, {"style", nullptr}};
    // State fields go in before the host-side values. The metrics set by the two lines below come
    // after any placed metrics, and top-level keys set below overwrite placed values.
    dumpStateFields(m, d);

    d["time"] = const_cast<Application&>(app).backend().now();
    d["exited"] = app.Terminated();
    d["errors"] = app.errors();
    d["messages"] = app.messages();
    // Both values are read from the timers' Tag fields and shown under these metric names.
    d["metrics"]["LineChars"] = m.String_Timer.Tag;
    d["metrics"]["BootState"] = m.Text_Timer.Tag;
    d["timers"] = {{"Cursor_Timer", timerOf(m.Cursor_Timer)},
                   {"Text_Timer", timerOf(m.Text_Timer)},
                   {"String_Timer", timerOf(m.String_Timer)},
                   {"Dot_Timer", timerOf(m.Dot_Timer)},
                   {"Destructor_Timer", timerOf(m.Destructor_Timer)}};

    // The text surface is dumped only when it exists and has a canvas.
    if (const TImage* s = m.Surface(); s && s->HasCanvas()) {
        TCanvas& c = const_cast<TImage*>(s)->Canvas();
        d["text"] = {{"runs", runsOf(c, s->Width(), s->Height())},
                     {"pen", json::array({c.PenPos().x, c.PenPos().y})},
                     {"font", fontOf(c.Font())},
                     {"brush", colorText(c.BrushColor)},
                     {"width", s->Width()},
                     {"height", s->Height()}};
    } else {
        // Start-up stopped before the text surface was made.
        d["text"] = {{"runs", json::array()}, {"pen", json::array({0, 0})}, {"font", nullptr},
                     {"brush", nullptr},      {"width", 0},                 {"height", 0}};
    }
    d["cursor"] = {{"left", m.Cursor->Left()}, {"top", m.Cursor->Top()}, {"visible", m.Cursor->Visible()},
                   {"parent", parentOf(m.Cursor)}};
    json next = labelOf(m.Label_Next);
    next["font"] = fontOf(m.Label_Next->Font());
    next["transparent"] = m.Label_Next->Transparent();
    d["next"] = next;
    d["mainWindow"] = {{"color", colorText(m.Color())}, {"width", m.Width()}, {"height", m.Height()}};
    d["textWindow"] = {{"left", w.Left()},       {"top", w.Top()},         {"width", w.Width()},
                       {"height", w.Height()},   {"visible", w.Visible()}, {"color", colorText(w.Color())}};

    // A null label slot dumps as null, so array positions match the `Labels` indexes.
    json labels = json::array();
    for (size_t i = 0; i < m.Labels.size(); ++i) {
        const TLabel* l = m.Labels[i];
        if (!l) {
            labels.push_back(nullptr);
            continue;
        }
        json e = {{"name", l->Name()}};
        e.update(labelOf(l));
        e["font"] = fontOf(l->Font());
        e["transparent"] = l->Transparent();
        // The target comes from `LabelTargets` at the same index, or "" when that list is shorter.
        e["target"] = i < m.LabelTargets.size() ? text(m.LabelTargets[i]) : json("");
        // A label counts as clickable when it has an OnClick handler.
        e["clickable"] = static_cast<bool>(l->OnClick);
        labels.push_back(e);
    }
    d["labels"] = labels;

    json items = json::array();
    for (const TLabel* l : m.ChoiceItems) items.push_back(l ? labelOf(l) : json(nullptr));
    d["menu"]["items"] = items;

    json images = json::array();
    for (size_t i = 0; i < m.Images.size(); ++i) {
        const TImage* im = m.Images[i];
        if (!im) {
            images.push_back(nullptr);
            continue;
        }
        // The index is written so that each entry can be matched with its `Images` slot.
        images.push_back({{"index", i},
                          {"file", text(im->PictureFile())},
                          {"name", im->Name()},
                          {"left", im->Left()},
                          {"top", im->Top()},
                          {"width", im->Width()},
                          {"height", im->Height()},
                          {"visible", im->Visible()},
                          {"parent", parentOf(im)}});
    }
    d["images"] = images;
    // With no sound file, "sound" is null rather than an object.
    d["sound"] = m.SoundFile.empty() ? json(nullptr) : json{{"file", text(m.SoundFile)}, {"looping", m.SoundLooping}};
    json at = json::array();
    for (const ErrorReport& r : app.errorsAt())
        at.push_back({{"file", r.place.file},
                      {"line", r.place.line},
                      {"col", r.place.col},
                      {"command", r.place.command},
                      {"message", r.message}});
    d["errorsAt"] = at;
    // The reader's comforts: pages kept for the backlog, and the modes in force.
    d["backlog"] = m.Backlog.size();
    d["modes"] = {{"skip", program.Modes.skip}, {"auto", program.Modes.autoAdvance}};
    return d.dump(2);
}

// Runs come sorted by row, then column, so consecutive runs with the same y form one line. Runs on
// one row are joined without a separator: "Hi" at x=0 and "there" at x=100 give "Hithere". An
// absent surface gives an empty vector.
std::vector<std::string> pageLines(const Program& program) {
    std::vector<std::string> lines;
    const TImage* s = program.Orvane_Demo->Surface();
    if (!s || !s->HasCanvas()) return lines;
    const json runs = runsOf(const_cast<TImage*>(s)->Canvas(), s->Width(), s->Height());
    int lastY = -1;
    for (const json& run : runs) {
        const int y = run["y"];
        if (lines.empty() || y != lastY) lines.emplace_back();
        lastY = y;
        lines.back() += run["text"].get<std::string>();
    }
    return lines;
}

// Binary mode writes the trailing "\n" unchanged on every platform. The second check catches a
// failed open and a failed write alike.
bool writeDumpFile(const Program& program, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    if (out) out << dumpJson(program) << "\n";
    if (!out) {
        std::cerr << "orvane: cannot write the dump to " << path << "\n";
        return false;
    }
    return true;
}

}  // namespace orv
