// The one executor of eq, if and gt: what their arguments came to (a TFlowAct, read by a plan
// or by GetArgument) carried out. The command handlers (flow.cpp) and the run's kept steps
// (steps.cpp) both come here; it is inline because the kept steps run it in their tightest
// loops.
#pragma once
#include "script/ArgPlan.h"
#include "shell/Unit1.h"

namespace orv {

// The work of reading the arguments is charged and the reading position put after them; eq
// sets its variable; if and gt go on after the first marker of the name, when there is one.
// A kept step's memo keeps where the marker stands and what finding it charged; onStoredLine
// says the working line is the stored line itself, nothing put in front of it, so that a jump
// to a place on it need not copy or compare it.
inline void TOrvane_Demo::carryOutFlow(const TFlowAct& act, TMarkerMemo* memo, bool onStoredLine) {
    chargeWork(act.charge);
    ReadPos = act.end;
    if (act.var) act.var->Value = act.value;
    if (!act.jump) return;
    ScriptPos p;
    if (memo && memo->known) {
        chargeWork(memo->work);
        p = memo->at;
    } else {
        const int64_t before = RunWorkCharged;
        p = FindLexeme(act.target);
        if (memo) *memo = TMarkerMemo{true, p, RunWorkCharged - before};
    }
    if (p.Pos == -1 || p.Line == -1) return;
    if (onStoredLine && p.Line == LineIndex - 1) {
        // Back to a place on this very line, which the working line already holds as stored.
        chargeWork(lineLength());
        ReadPos = p.Pos;
        return;
    }
    MoveCursorTo(p);
}

}  // namespace orv
