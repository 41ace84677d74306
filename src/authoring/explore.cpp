// orvane explore: every answer at every wait of a story, tried depth first on headless players.
// A player cannot be copied, so a branch is reached again by replaying the answers that lead
// to it in a fresh player on the virtual clock: the same answers at the same virtual times
// give the same state. Only one player lives at a time; the branches still to try wait on a
// stack as their answer lists.
#include "authoring/explore.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>

#include "harness/Replay.h"
#include "backend/headless/HeadlessBackend.h"
#include "backend/render/Cp1251.h"
#include "shell/Program.h"
#include "toolkit/StringList.h"

namespace orv {

namespace {

// How far the virtual clock runs before the player is looked at again.
constexpr int64_t kStep = 25;

struct Player {
    HeadlessBackend backend{0};
    std::unique_ptr<Program> program;
    TOrvane_Demo& M() { return *program->Orvane_Demo; }

    Player(const std::string& dir, TLineVisits* visits) {
        program = std::make_unique<Program>(backend, StoryFiles(dir));
        Program* p = program.get();
        program->app.OnProgramEvent = [p](const InputEvent& ev) { runProgramEvent(*p, ev); };
        program->Orvane_Demo->Visits = visits;
    }
    void advanceTo(int64_t t) {
        backend.setUntil(t);
        program->Run();
    }
    void answer(const ExploreChoice& c) {
        std::string error;
        auto events = parseEvents(std::to_string(c.time) + " " + c.action + "\n", error);
        if (events)
            for (auto& e : *events) backend.schedule(e.time, e.event);
    }
};

// The player waits for the reader: nothing types, fetches a line or counts down a pause, and
// no menu is being taken down. A poll for a line that is not there waits too, and so does a
// pause of 0 ms, which never ends by itself.
bool waiting(TOrvane_Demo& m) {
    if (m.String_Timer.Enabled() || m.Destructor_Timer.Enabled()) return false;
    if (m.Dot_Timer.Enabled() && m.Dot_Timer.Interval() > 0) return false;
    if (m.Text_Timer.Enabled() && !m.Text_Timer.Idle) return false;
    return true;
}

// What the reader can answer now, in the order they are tried.
std::vector<std::string> answersOf(TOrvane_Demo& m) {
    std::vector<std::string> out;
    for (size_t k = 0; k < m.ChoiceItems.size(); ++k)
        if (m.ChoiceItems[k] && m.ChoiceItems[k]->Visible() && m.ChoiceItems[k]->OnClick)
            out.push_back("click item " + std::to_string(k + 1));
    for (size_t i = 0; i < m.Labels.size(); ++i) {
        const TLabel* l = m.Labels[i];
        if (l && l->Visible() && l->OnClick && i < m.LabelTargets.size() && !m.LabelTargets[i].empty() &&
            !l->Name().empty())
            out.push_back("click label " + l->Name());
    }
    if (m.AwaitSprite)
        for (size_t i = kFirstSpriteLayer; i < m.Images.size(); ++i) {
            if (!m.Images[i] || m.Images[i]->Name().empty() || i >= m.SpriteState.size()) continue;
            // Clicks only count up to the highest marker of the sprite in the script: a click
            // past it leads nowhere and would make new states for ever.
            const std::string head = "{as '" + m.Images[i]->Name() + "' ";
            long highest = 0;
            for (int j = 0; j < m.ScriptCount(); ++j) {
                const std::string& line = m.ScriptLine(j);
                for (size_t at = line.find(head); at != std::string::npos; at = line.find(head, at + 1))
                    highest = std::max(highest, std::strtol(line.c_str() + at + head.size(), nullptr, 10));
            }
            if (m.SpriteState[i].Clicks < highest) out.push_back("click sprite " + m.Images[i]->Name());
        }
    if (m.Label_Next->Visible()) out.push_back("click next");
    return out;
}

// A choice on the screen that the reader cannot click, said as a warning at the line where the
// story waits. A menu belongs to its wait; a label, the Next prompt and a sprite stay on the
// screen from one wait to the next, so each of them is one case wherever it is met.
struct HiddenChoice {
    std::string key;   // what makes it one case
    std::string text;  // "FILE:LINE: warning: what is how"
};

// The choices at this wait that are under the text window or off the screen.
std::vector<HiddenChoice> hiddenChoices(const Program& program) {
    TOrvane_Demo& m = *program.Orvane_Demo;
    std::vector<HiddenChoice> out;
    const std::string place = utf8Of1251(m.ScriptFile) + ":" + std::to_string(m.StandingLine()) + ": warning: ";
    auto check = [&](const TControl* c, const std::string& thing, bool offScreenToo, bool ownWait) {
        const Reach r = reachOf(program, c);
        if (r == Reach::UnderTextWindow || (r == Reach::OffScreen && offScreenToo)) {
            const std::string what = thing + " is " + reachText(r);
            out.push_back({ownWait ? place + what : what, place + what});
        }
    };
    for (const TLabel* item : m.ChoiceItems)
        if (item && item->Visible() && item->OnClick)
            check(item, "menu item \"" + utf8Of1251(item->Caption()) + "\"", true, true);
    for (const TLabel* l : m.Labels)
        if (l && l->Visible() && l->OnClick) check(l, "label " + utf8Of1251(l->Name()), true, false);
    if (m.Label_Next->Visible()) check(m.Label_Next, "the Next prompt", false, false);
    if (m.AwaitSprite)
        for (size_t i = kFirstSpriteLayer; i < m.Images.size(); ++i)
            if (m.Images[i] && m.Images[i]->Visible() && !m.Images[i]->Name().empty())
                check(m.Images[i], "sprite " + utf8Of1251(m.Images[i]->Name()), false, false);
    return out;
}

// A field of the state as the hash sees it.
void hashField(std::ostream& s, const std::string& v) { s << v; }
void hashField(std::ostream& s, int32_t v) { s << v; }
void hashField(std::ostream& s, bool v) { s << v; }
void hashField(std::ostream& s, const ScriptPos& p) { s << p.Pos << ',' << p.Line; }
void hashField(std::ostream& s, const TVarList& vars) {
    for (const TVar& v : vars) s << v.Name << '=' << v.Value << '\2';
}
void hashField(std::ostream& s, const std::vector<TSpriteState>& sprites) {
    for (const TSpriteState& st : sprites) s << st.Clicks << ',' << st.Pinned << '\2';
}

template <class T, class = void> struct Hashable : std::false_type {};
template <class T>
struct Hashable<T, std::void_t<decltype(hashField(std::declval<std::ostream&>(), std::declval<const T&>()))>>
    : std::true_type {};

// The state that decides what can happen next: the interpreter's fields marked for the hash
// in its field list, the line machine, and what the controls on the screen show and lead to.
// The page's text is left out, so two ways to the same place with the same variables count
// as one.
size_t stateHash(TOrvane_Demo& m) {
    std::ostringstream s;
    forEachStateField(
        [&s](const StateField& f, const auto& field) {
            if (!(f.use & kHashed)) return;
            if constexpr (Hashable<std::decay_t<decltype(field)>>::value) {
                hashField(s, field);
                s << '\1';
            } else {
                throw std::logic_error(std::string(f.name) + " is marked for the hash and has no hashField");
            }
        },
        static_cast<const TInterpreterState&>(m));
    s << m.BootState() << '\1' << m.Label_Next->Visible() << '\1';
    for (size_t i = 0; i < m.Labels.size(); ++i) {
        const TLabel* l = m.Labels[i];
        if (!l) {
            s << "-\2";
            continue;
        }
        s << l->Name() << '\3' << l->Caption() << '\3' << l->Visible() << '\3' << l->Left() << ',' << l->Top() << '\3'
          << static_cast<bool>(l->OnClick) << '\3' << (i < m.LabelTargets.size() ? m.LabelTargets[i] : "") << '\2';
    }
    s << '\1';
    for (size_t i = 0; i < m.ChoiceItems.size(); ++i) {
        const TLabel* l = m.ChoiceItems[i];
        s << (l ? l->Caption() : "-") << '\3' << (l && l->Visible()) << '\3'
          << (i < m.ChoiceTargets.size() ? m.ChoiceTargets[i] : "") << '\2';
    }
    s << '\1';
    for (const TImage* im : m.Images)
        s << (im ? im->PictureFile() + "\3" + im->Name() + "\3" + std::to_string(im->Visible()) : "-") << '\2';
    return std::hash<std::string>()(s.str());
}

std::string placeText(const ErrorReport& r) {
    std::string where = r.place.file.empty() ? std::string("orvane") : r.place.file;
    if (!r.place.file.empty() && r.place.line > 0) {
        where += ":" + std::to_string(r.place.line);
        if (r.place.col > 0) where += ":" + std::to_string(r.place.col);
    }
    return where + ": error: " + r.message + (r.place.command.empty() ? "" : " " + r.place.command);
}

// The answers of a path, one step a line, indented under what they lead to.
std::string choicesText(const std::vector<ExploreChoice>& choices, const char* indent) {
    if (choices.empty()) return std::string(indent) + "from the start, before any answer\n";
    std::string s;
    for (size_t i = 0; i < choices.size(); ++i)
        s += indent + std::to_string(i + 1) + ". " + choices[i].action + " at " + std::to_string(choices[i].time) + " ms\n";
    return s;
}

// The script files of the story with their lines, as the player splits them.
std::vector<std::pair<std::string, int>> scriptFiles(const std::string& dir) {
    std::vector<std::pair<std::string, int>> out;
    const StoryFiles files(dir);
    const auto listing = files.list("script");
    if (!listing) return out;
    const std::string& scriptDir = listing->folder;
    for (const std::string& n : listing->files) {
        TStringList lines;
        try {
            lines.SetText(files.readAll("script/" + n));
        } catch (const std::exception&) {
        }
        out.push_back({scriptDir + "/" + n, lines.Count()});
    }
    return out;
}

}  // namespace

std::string eventsOfPath(const ExplorePath& path) {
    std::string s = "# a path explored by orvane explore: " + path.ending + "\n";
    const int64_t last = path.choices.empty() ? 0 : path.choices.back().time;
    s += "# replay: orvane --headless --events THIS_FILE --until " + std::to_string(last + 60000) + " STORY_DIR\n";
    for (const ExploreChoice& c : path.choices) s += std::to_string(c.time) + " " + c.action + "\n";
    return s;
}

ExploreResult exploreStory(const std::string& dir, const ExploreOptions& o) {
    ExploreResult result;
    TLineVisits visits;
    std::unordered_set<size_t> seen;
    std::map<std::string, size_t> errorsSeen;  // message -> its entry in result.errors
    std::map<std::string, size_t> warningsSeen;  // case -> its entry in result.warnings
    const auto started = std::chrono::steady_clock::now();
    auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    };
    int64_t lastProgress = -1000;

    // Branches still to try: the answers that lead to each.
    std::vector<std::vector<ExploreChoice>> pending{{}};
    while (!pending.empty()) {
        if (static_cast<int>(result.paths.size()) >= o.maxPaths || elapsedMs() > o.maxTimeMs) {
            result.complete = false;
            break;
        }
        std::vector<ExploreChoice> choices = std::move(pending.back());
        pending.pop_back();
        Player p(dir, &visits);
        for (const ExploreChoice& c : choices) p.answer(c);
        if (!choices.empty()) p.advanceTo(choices.back().time);
        size_t errorsBefore = 0;
        bool hadError = false;
        std::string ending;
        for (;;) {
            // A path whose state never repeats (a counter that goes up on every round of a
            // menu) would never end by itself: the limits end it, so that the other branches
            // and the report still come.
            if (elapsedMs() > o.maxTimeMs) {
                result.complete = false;
                ending = "stopped by --max-time";
                break;
            }
            if (static_cast<int>(choices.size()) >= o.maxAnswersPerPath) {
                result.complete = false;
                ending = "still going after " + std::to_string(o.maxAnswersPerPath) + " answers";
                break;
            }
            // Run on to the next wait.
            const int64_t from = p.backend.now();
            TOrvane_Demo& m = p.M();
            while (!p.program->app.Terminated() && !waiting(m) && p.backend.now() - from <= o.maxStoryTimeMs)
                p.advanceTo(p.backend.now() + kStep);
            const auto& reports = p.program->app.errorsAt();
            for (size_t i = errorsBefore; i < reports.size(); ++i) {
                hadError = true;
                const std::string text = placeText(reports[i]);
                // Each error keeps the shortest way to it found.
                const auto [at, isNew] = errorsSeen.emplace(text, result.errors.size());
                if (isNew)
                    result.errors.push_back({text, choices});
                else if (choices.size() < result.errors[at->second].choices.size())
                    result.errors[at->second].choices = choices;
            }
            errorsBefore = reports.size();
            if (p.program->app.Terminated()) {
                ending = "the story closed (ex)";
                break;
            }
            if (!waiting(m)) {
                ending = "runs on for " + std::to_string(o.maxStoryTimeMs / 1000) + " s without waiting for the reader";
                break;
            }
            if (!seen.insert(stateHash(m)).second) {
                ++result.pruned;
                ending.clear();
                break;
            }
            ++result.states;
            for (const HiddenChoice& h : hiddenChoices(*p.program)) {
                // Each case keeps the shortest way to it found, and the place it was met there.
                const auto [at, isNew] = warningsSeen.emplace(h.key, result.warnings.size());
                if (isNew)
                    result.warnings.push_back({h.text, choices});
                else if (choices.size() < result.warnings[at->second].choices.size())
                    result.warnings[at->second] = {h.text, choices};
            }
            std::vector<std::string> answers = answersOf(m);
            if (answers.empty()) {
                ending = "waits with nothing to answer in " + utf8Of1251(m.ScriptFile) + " at line " +
                         std::to_string(m.StandingLine()) + (hadError ? " after an error" : "");
                break;
            }
            // The answer comes a millisecond after the wait was seen: a replay, which has the
            // answer queued from the start, then also runs every tick due at the moment of the
            // wait before it (input at the same moment as a tick goes first).
            const int64_t t = p.backend.now() + 1;
            // The first answer goes on in this player; the others wait their turn, tried in order.
            for (size_t k = answers.size(); k-- > 1;) {
                std::vector<ExploreChoice> branch = choices;
                branch.push_back({t, answers[k]});
                pending.push_back(std::move(branch));
            }
            choices.push_back({t, answers[0]});
            p.answer(choices.back());
            p.advanceTo(t);
            if (o.progress && elapsedMs() - lastProgress >= 250) {
                lastProgress = elapsedMs();
                std::fprintf(stderr, "\rexplore: %zu paths, %d states, %zu branches to try, %.1f s   ",
                             result.paths.size(), result.states, pending.size(), lastProgress / 1000.0);
            }
        }
        if (ending.empty()) continue;  // joined a state explored before
        result.paths.push_back({choices, ending, hadError});
        ++result.endings[ending];
    }
    if (o.progress) std::fprintf(stderr, "\r%*s\r", 70, "");

    // Coverage: what any path typed or ran, by the file it belongs to.
    const StoryFiles files(dir);
    std::map<std::string, std::vector<bool>> byReal;
    for (const auto& [name, lines] : visits.lines()) {
        const auto real = files.resolve(name);
        if (!real) continue;
        std::vector<bool>& v = byReal[*real];
        if (v.size() < lines.size()) v.resize(lines.size(), false);
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i]) v[i] = true;
    }
    for (const auto& [name, count] : scriptFiles(dir)) {
        ExploreCoverage c;
        c.file = name;
        c.lines = count;
        const auto real = files.resolve(name);
        const std::vector<bool>* v = nullptr;
        if (real && byReal.count(*real)) v = &byReal[*real];
        for (int i = 0; i < count; ++i)
            if (!v || static_cast<size_t>(i) >= v->size() || !(*v)[static_cast<size_t>(i)]) c.missed.push_back(i + 1);
        result.coverage.push_back(c);
    }
    return result;
}

namespace {

// Lines as ranges: 3, 5-9, 12.
std::string rangesOf(const std::vector<int>& lines) {
    std::string s;
    for (size_t i = 0; i < lines.size();) {
        size_t j = i;
        while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) ++j;
        s += (s.empty() ? "" : ", ") + std::to_string(lines[i]) + (j > i ? "-" + std::to_string(lines[j]) : "");
        i = j + 1;
    }
    return s;
}

}  // namespace

int runExplore(int argc, char** argv) {
    ExploreOptions o;
    o.progress = isatty(2);
    std::string dir, saveDir;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        auto number = [&](const char* name, int64_t& to) {
            if (i + 1 >= argc) {
                std::cerr << "orvane explore: " << name << " needs a value\n";
                return false;
            }
            char* end = nullptr;
            const long long v = std::strtoll(argv[++i], &end, 10);
            if (*end != '\0' || v <= 0) {
                std::cerr << "orvane explore: " << name << " needs a positive whole number\n";
                return false;
            }
            to = v;
            return true;
        };
        if (a == "--max-paths") {
            int64_t v;
            if (!number("--max-paths", v)) return 2;
            o.maxPaths = static_cast<int>(std::min<int64_t>(v, 1000000000));
        } else if (a == "--max-time") {
            int64_t v;
            if (!number("--max-time", v)) return 2;
            o.maxTimeMs = v * 1000;
        } else if (a == "--save-paths") {
            if (i + 1 >= argc) {
                std::cerr << "orvane explore: --save-paths needs a folder\n";
                return 2;
            }
            saveDir = argv[++i];
        } else if (a == "--help" || a == "-h") {
            std::cout << "Usage: orvane explore [--max-paths N] [--max-time SECONDS] [--save-paths DIR] [STORY_DIR]\n"
                         "Plays the story and tries every answer at every wait (menu items, labels, sprites, Next).\n"
                         "Exit status 2 when a path meets an error report; warnings (a choice under the text\n"
                         "window or off the screen) do not change it.\n";
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "orvane explore: unknown option " << a << "\n";
            return 2;
        } else if (dir.empty()) {
            dir = a;
        } else {
            std::cerr << "orvane explore: only one story folder\n";
            return 2;
        }
    }
    if (dir.empty()) dir = ".";
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
        std::cerr << "orvane explore: " << dir << " is not a folder\n";
        return 2;
    }
    // A file is a story's archive, or nothing to work on.
    if (S_ISREG(st.st_mode)) {
        const StoryFiles files(dir);
        if (!files.archiveProblem().empty()) {
            std::cerr << "orvane explore: " << dir << " " << files.archiveProblem() << "\n";
            return 2;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    const ExploreResult r = exploreStory(dir, o);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    if (!saveDir.empty()) {
        mkdir(saveDir.c_str(), 0777);
        for (size_t i = 0; i < r.paths.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/path-%04zu.txt", i + 1);
            std::ofstream out(saveDir + name, std::ios::binary);
            out << eventsOfPath(r.paths[i]);
            if (!out) {
                std::cerr << "orvane explore: cannot write " << saveDir << name << "\n";
                return 2;
            }
        }
    }

    std::printf("%zu path%s, %zu ending%s, %zu error%s, %zu warning%s, %d state%s (%d answers joined a state seen "
                "before), %.2f s%s\n",
                r.paths.size(), r.paths.size() == 1 ? "" : "s", r.endings.size(), r.endings.size() == 1 ? "" : "s",
                r.errors.size(), r.errors.size() == 1 ? "" : "s", r.warnings.size(), r.warnings.size() == 1 ? "" : "s",
                r.states, r.states == 1 ? "" : "s", r.pruned, seconds,
                r.complete ? "" : " (stopped by --max-paths or --max-time)");
    std::printf("\nEndings:\n");
    for (const auto& [ending, n] : r.endings) {
        const ExplorePath* shortest = nullptr;
        for (const ExplorePath& p : r.paths)
            if (p.ending == ending && (!shortest || p.choices.size() < shortest->choices.size())) shortest = &p;
        std::printf("  %s: %d path%s; the shortest:\n%s", ending.c_str(), n, n == 1 ? "" : "s",
                    choicesText(shortest->choices, "      ").c_str());
    }
    if (!r.errors.empty()) {
        std::printf("\nErrors:\n");
        for (const ExploreError& e : r.errors)
            std::printf("  %s\n    the shortest way there:\n%s", e.message.c_str(), choicesText(e.choices, "      ").c_str());
    }
    if (!r.warnings.empty()) {
        std::printf("\nWarnings (choices the reader cannot click; they do not change the exit status):\n");
        for (const ExploreError& w : r.warnings)
            std::printf("  %s\n    the shortest way there:\n%s", w.message.c_str(), choicesText(w.choices, "      ").c_str());
    }
    std::printf("\nCoverage (lines typed or run):\n");
    int total = 0, reached = 0;
    for (const ExploreCoverage& c : r.coverage) {
        const int got = c.lines - static_cast<int>(c.missed.size());
        total += c.lines;
        reached += got;
        std::printf("  %-28s %5d/%-5d %6.1f%%%s%s\n", c.file.c_str(), got, c.lines,
                    c.lines ? 100.0 * got / c.lines : 100.0, c.missed.empty() ? "" : "  not reached: ",
                    rangesOf(c.missed).c_str());
    }
    std::printf("  %-28s %5d/%-5d %6.1f%%\n", "all scripts", reached, total, total ? 100.0 * reached / total : 100.0);
    return r.errors.empty() ? 0 : 2;
}

}  // namespace orv
