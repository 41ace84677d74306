// The run's steps over a stored line, worked out once per place: runSteps. Its eq, if and gt
// are read by the plans of ArgPlan.h and carried out by carryOutFlow (FlowExec.h), as the
// command handlers read and carry them out.
#include <unordered_map>
#include <vector>

#include "script/CommandTable.h"
#include "script/FlowExec.h"

namespace orv {

// What the run does at one place of a stored line, as far as the line alone decides it: a
// loop that comes back to the same place finds it here instead of reading the text again.
struct TRunStep {
    enum Kind : uint8_t {
        Slow,   // anything else: the run loop takes it the long way
        Close,  // a closing brace, not the line's last character, with an opening one after it
        Text,   // characters that start nothing, stepped over up to end
        Flow,   // eq, if or gt whose arguments plan reads
    };
    Kind kind = Slow;
    int32_t end = 0;
    TFlowPlan plan;
    TMarkerMemo marker;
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
        TFlowKind kind;
        if (x == 'e' && y == 'q')
            kind = TFlowKind::Eq;
        else if (x == 'i' && y == 'f')
            kind = TFlowKind::If;
        else if (x == 'g' && y == 't')
            kind = TFlowKind::Gt;
        else
            return s;
        // Its reading starts after the letters.
        if (PlanFlowCommand(kind, line, a + 3, s.plan)) s.kind = TRunStep::Flow;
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
    if (!KeptSteps || Returned || StopRun || Visits || !PageCarry.empty() || !Script) return false;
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
    for (;;) {
        if (a < 1 || a > len) return false;
        int32_t slot = line->at[static_cast<size_t>(a)];
        if (slot == 0) {
            line->steps.push_back(stepAt(CurLine, a));
            slot = static_cast<int32_t>(line->steps.size());
            line->at[static_cast<size_t>(a)] = slot;
        }
        TRunStep& s = line->steps[static_cast<size_t>(slot - 1)];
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
            case TRunStep::Flow: {
                // A command is read only while the run's work is within its limit: otherwise
                // the run loop reads it, and stops the run with its report.
                if (RunWorkCharged + 1 > workLimit) return false;
                TFlowAct act;
                if (!DecideFlow(s.plan, CurLine, Vars, act)) return false;
                // What readInstructionWithHead does around the handler (the head charged, the
                // reading position after the letters, the command started, which stops a run
                // past its limit of commands), with carryOutFlow for the handler.
                const int32_t lineBefore = LineIndex;
                chargeWork(1);
                ReadPos = a + 3;
                startCommand(a);
                carryOutFlow(act, &s.marker, true);
                finishCommand();
                a = ReadPos;
                if (LineIndex != lineBefore) {
                    len = lineLength();
                    line = cache.line(LineIndex - 1, len);
                    if (!line) return false;
                }
                break;
            }
        }
        // Past the line's last character, or on it and it is no closing brace: the run loop
        // goes on to the next line.
        if (a > len || (a == len && CurLine[static_cast<size_t>(len - 1)] != '}')) return true;
    }
}

}  // namespace orv
