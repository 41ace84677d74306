// The run's steps over a stored line, worked out once per place: runSteps
#include <unordered_map>
#include <vector>

#include "script/ArgPlan.h"
#include "script/CommandTable.h"
#include "shell/Unit1.h"

namespace orv {

// What the run does at one place of a stored line, as far as the line alone decides it: a
// loop that comes back to the same place finds it here instead of reading the text again.
struct TRunStep {
    enum Kind : uint8_t {
        Slow,   // anything else: the run loop takes it the long way
        Close,  // a closing brace, not the line's last character, with an opening one after it
        Text,   // characters that start nothing, stepped over up to end
        Eq,     // eq 'name' number
        If,     // if 'name' number 'target'
        Gt,     // gt 'name'
    };
    Kind kind = Slow;
    int32_t end = 0;
    TNamePlan name, target;
    TIntPlan number;
    // Where the marker of gt or if stands and what finding it charges, once it has been looked
    // for (the script's lines are the same for as long as this step is kept).
    bool markerKnown = false;
    ScriptPos markerAt;
    int64_t markerWork = 0;
};

struct TRunStepLine {
    std::vector<int32_t> at;  // 1 + the index in steps of the step at a place; 0: not yet worked out
    std::vector<TRunStep> steps;
};

struct TRunSteps {
    uint64_t revision = 0;
    std::unordered_map<int32_t, TRunStepLine> lines;
    size_t places = 0;
    // Places kept across all lines: past this the steps are dropped and worked out anew.
    static constexpr size_t kPlacesKept = size_t{1} << 22;
    // A longer line is read the long way each time: its places would cost four times its
    // length in memory, for a line no loop runs over in a tight circle.
    static constexpr int32_t kLongestLineKept = 1 << 16;

    // The places of a line, or none for a line too long to keep them.
    TRunStepLine* line(int32_t index, int32_t length) {
        if (length > kLongestLineKept) return nullptr;
        const auto it = lines.find(index);
        if (it != lines.end()) return &it->second;
        const size_t n = static_cast<size_t>(length) + 2;
        if (places + n > kPlacesKept) {
            lines.clear();
            places = 0;
        }
        places += n;
        TRunStepLine& l = lines[index];
        l.at.assign(n, 0);
        return &l;
    }
};

namespace {

TRunStep stepAt(const std::string& line, int32_t a) {
    TRunStep s;
    const int32_t len = static_cast<int32_t>(line.size());
    const char c = line[static_cast<size_t>(a - 1)];
    if (c == '}') {
        if (a < len && line[static_cast<size_t>(a)] == '{') s.kind = TRunStep::Close;
        return s;
    }
    if (IsCommandHead(line, a)) {
        const char x = line[static_cast<size_t>(a)], y = line[static_cast<size_t>(a + 1)];
        const int32_t from = a + 3;  // where the command's reading starts
        if (x == 'e' && y == 'q') {
            if (!PlanQuotedName(line, from, s.name)) return s;
            s.number = PlanIntArgument(line, s.name.end);
            if (s.number.kind != TIntPlan::None) s.kind = TRunStep::Eq;
        } else if (x == 'i' && y == 'f') {
            if (!PlanQuotedName(line, from, s.name)) return s;
            s.number = PlanIntArgument(line, s.name.end);
            if (s.number.kind != TIntPlan::None && PlanQuotedName(line, s.number.end, s.target)) s.kind = TRunStep::If;
        } else if (x == 'g' && y == 't') {
            if (PlanQuotedName(line, from, s.target)) s.kind = TRunStep::Gt;
        }
        return s;
    }
    // The stretch stepOverText takes.
    if (a >= len) return s;
    s.kind = TRunStep::Text;
    s.end = TextRunEnd(line, a);
    return s;
}

}  // namespace

bool TOrvane_Demo::runSteps(int32_t& a) {
    // Only where the working line is the stored line itself, for the steps that the line's
    // text decides; whatever else comes up goes back to the run loop, before anything of it
    // has been done.
    if (Returned || StopRun || Visits || !PageCarry.empty() || !Script) return false;
    const int32_t count = Script->Count();
    if (LineIndex < 1 || LineIndex > count) return false;
    if (!RunStepCache) RunStepCache = std::make_shared<TRunSteps>();
    TRunSteps& cache = *RunStepCache;
    if (cache.revision != Script->Revision()) {
        cache.lines.clear();
        cache.places = 0;
        cache.revision = Script->Revision();
    }
    // None of these steps reads a file: the files' share of the run's work stays as it is.
    const int64_t workLimit = kRunawayWorkLimit - (app().files().work() - RunFilesWorkAtStart);
    int32_t len = lineLength();
    TRunStepLine* line = cache.line(LineIndex - 1, len);
    if (!line) return false;
    // The command's part of what ReadInstruction does around a handler: the place noted, the
    // command counted, the work charged, the reading position moved.
    auto done = [&](int64_t work, int32_t end) {
        RunWorkCharged += work;
        ReadPos = a = end;
        CommandRunning = false;
    };
    auto begin = [&] {
        markCommandAt(a);
        ++RunCommands;
    };
    // The variable named first and the number after it, as eq and if read them. A name that
    // names no variable ends the command there (read, charged and done); a number the long
    // way must report on is left to the run loop before anything is done.
    enum class Operands { Read, NoVariable, Slow };
    auto readOperands = [&](const TRunStep& s, TVar*& v, int32_t& value) {
        v = FindVar(s.name.in(CurLine));
        if (!v) {
            begin();
            done(1 + s.name.charge, s.name.end);
            return Operands::NoVariable;
        }
        return EvalIntPlan(s.number, CurLine, Vars, value) ? Operands::Read : Operands::Slow;
    };
    for (;;) {
        if (a < 1 || a > len) return false;
        int32_t slot = line->at[static_cast<size_t>(a)];
        if (slot == 0) {
            line->steps.push_back(stepAt(CurLine, a));
            slot = static_cast<int32_t>(line->steps.size());
            line->at[static_cast<size_t>(a)] = slot;
        }
        TRunStep& s = line->steps[static_cast<size_t>(slot - 1)];
        // A command is read only while the run's work and commands are within their limits:
        // otherwise the run loop reads it, and stops the run with its report.
        const bool commandAllowed = s.kind >= TRunStep::Eq && RunWorkCharged + 1 <= workLimit &&
                                    RunCommands < kRunawayLimit;
        switch (s.kind) {
            case TRunStep::Slow: return false;
            case TRunStep::Close:
                // The run stands on a closing brace with a command right after it on a line that
                // is not the script's last: on to that command.
                if (LineIndex >= count) return false;
                ReadPos = ++a;
                InCommand = true;
                RunWorkCharged += len;
                continue;
            case TRunStep::Text:
                if (RunWorkCharged + (s.end - a) > workLimit) return false;
                RunWorkCharged += s.end - a;
                ReadPos = a = s.end;
                break;
            case TRunStep::Eq: {
                if (!commandAllowed) return false;
                TVar* v = nullptr;
                int32_t value = 0;
                const Operands read = readOperands(s, v, value);
                if (read == Operands::Slow) return false;
                if (read == Operands::NoVariable) break;
                begin();
                v->Value = value;
                done(1 + s.name.charge + s.number.charge, s.number.end);
                break;
            }
            case TRunStep::If:
            case TRunStep::Gt: {
                if (!commandAllowed) return false;
                int64_t work = 1 + s.target.charge;
                if (s.kind == TRunStep::If) {
                    TVar* v = nullptr;
                    int32_t value = 0;
                    const Operands read = readOperands(s, v, value);
                    if (read == Operands::Slow) return false;
                    if (read == Operands::NoVariable) break;
                    if (value != v->Value) {
                        begin();
                        done(1 + s.name.charge + s.number.charge, s.number.end);
                        break;
                    }
                    work += s.name.charge + s.number.charge;
                    if (s.target.len == 0) {
                        begin();
                        done(work, s.target.end);
                        break;
                    }
                }
                begin();
                RunWorkCharged += work;
                if (!s.markerKnown) {
                    const int64_t before = RunWorkCharged;
                    s.markerAt = FindLexeme(s.target.in(CurLine));
                    s.markerWork = RunWorkCharged - before;
                    s.markerKnown = true;
                } else {
                    RunWorkCharged += s.markerWork;
                }
                const ScriptPos p = s.markerAt;
                if (p.Pos == -1 || p.Line == -1) {
                    done(0, s.target.end);
                    break;
                }
                if (p.Line == LineIndex - 1) {
                    // Back to a place on this very line, which the working line already holds.
                    done(len, p.Pos);
                    break;
                }
                MoveCursorTo(p);
                done(0, ReadPos);
                len = lineLength();
                line = cache.line(LineIndex - 1, len);
                if (!line) return false;
                break;
            }
        }
        // Past the line's last character, or on it and it is no closing brace: the run loop
        // goes on to the next line.
        if (a > len || (a == len && CurLine[static_cast<size_t>(len - 1)] != '}')) return true;
    }
}

}  // namespace orv
