// Flow, variable and text-fill commands: gt if jm ld rt vr eq ex df dh dq sv
#include <algorithm>

#include "script/FlowExec.h"
#include "toolkit/Errors.h"
#include "toolkit/IntConv.h"

namespace orv {

// eq, if and gt: the commands a story's loops are made of, and the ones the run's kept steps
// take (steps.cpp). Both ways come here: their arguments are read by a plan made from the line
// alone (PlanFlowCommand, DecideFlow) or, when one of them is written another way, one by one
// with GetArgument, which is what decides and reports; either reading comes to a TFlowAct,
// which carryOutFlow carries out.
void TOrvane_Demo::Cmd_eq() { flowCommand(TFlowKind::Eq); }
void TOrvane_Demo::Cmd_if() { flowCommand(TFlowKind::If); }
void TOrvane_Demo::Cmd_gt() { flowCommand(TFlowKind::Gt); }

void TOrvane_Demo::flowCommand(TFlowKind kind) {
    TFlowAct act;
    std::string arg;  // the long way's arguments; act.target may stand in it
    TFlowPlan plan;
    if (!ArgumentPlans || !PlanFlowCommand(kind, CurLine, ReadPos, plan) || !DecideFlow(plan, CurLine, Vars, act))
        readFlowArguments(kind, arg, act);
    carryOutFlow(act, nullptr, false);
}

void TOrvane_Demo::readFlowArguments(TFlowKind kind, std::string& arg, TFlowAct& act) {
    // GetArgument charges its reading and moves the reading position itself.
    if (kind != TFlowKind::Gt) {
        GetArgument(arg);
        TVar* const v = FindVar(arg);
        act.end = ReadPos;
        if (!v) return;
        GetArgument(arg);  // may read variables, never declares one: v stays valid
        const int32_t value = StrToInt(arg);
        act.end = ReadPos;
        if (kind == TFlowKind::Eq) {
            act.var = v;
            act.value = value;
            return;
        }
        if (value != v->Value) return;
    }
    GetArgument(arg);
    act.end = ReadPos;
    act.jump = kind == TFlowKind::Gt || !arg.empty();
    act.target = arg;
}

// jm and ld: the loaded file goes on from its first line. Whatever follows the command on its
// own line is dropped, so the run steps straight to line 0 instead of asking for a line of
// the new file that does not exist yet; a file without lines waits like the end of a script.
void TOrvane_Demo::loadScriptAndGo(const std::string& path) {
    ReadTxtFile(path);
    if (ReadPos >= 1 && ReadPos <= lineLength()) {
        CurLine.resize(static_cast<size_t>(ReadPos));
        CurLine.back() = '}';
    }
    if (ScriptCount() == 0) {
        StopRun = true;
        BootState() = kBootRearm;
        Text_Timer.SetEnabled(true);
        Text_Timer.Idle = true;  // the end-of-script poll
    }
}

void TOrvane_Demo::Cmd_jm() {
    std::string arg;
    GetArgument(arg);
    const std::string path = "script/" + arg;
    if (!app().files().FileExists(path)) return;
    ReturnFile = ScriptFile;
    ReturnPoint = {ReadPos, LineIndex};
    loadScriptAndGo(path);
}

void TOrvane_Demo::Cmd_ld() {
    std::string arg;
    GetArgument(arg);
    const std::string path = "script/Save " + arg;
    if (!app().files().FileExists(path)) return;
    loadScriptAndGo(path);
}

void TOrvane_Demo::Cmd_rt() {
    ReadTxtFile(ReturnFile);
    ClearScreen();
    CurLine = ScriptLine(ReturnPoint.Line - 1);
    LineIndex = ReturnPoint.Line;
    ReadPos = -1;
    Returned = true;
}

void TOrvane_Demo::Cmd_vr() {
    std::string arg;
    GetArgument(arg);
    Vars.push_back({arg, 0});
}

void TOrvane_Demo::Cmd_ex() {
    KeepCommandPlace();
    CurLine = "}@ ";
    PageCarry.clear();
    StopRun = true;
    Close();
}

void TOrvane_Demo::fillWithDots(int32_t n) {
    KeepCommandPlace();
    const size_t at = static_cast<size_t>(std::max<int32_t>(0, std::min(ReadPos, lineLength())));
    CurLine = CurLine.substr(0, at) + " " + std::string(static_cast<size_t>(std::max<int32_t>(0, n)), '.') +
              CurLine.substr(at);
    chargeWork(lineLength());
    if (Script) {
        Script->Put(LineIndex - 1, CurLine);
        PageCarry.clear();  // the stored line now holds the working line as it is
    }
}

void TOrvane_Demo::Cmd_df() { fillWithDots(MaxStringLength - 2); }
void TOrvane_Demo::Cmd_dh() { fillWithDots(MaxStringLength / 2); }
void TOrvane_Demo::Cmd_dq() { fillWithDots(MaxStringLength / 4); }

// A save point: whoever keeps saves (the reader's comforts) is told, and writes one once the
// run of commands is over. Nothing the story shows or reads changes.
void TOrvane_Demo::Cmd_sv() {
    if (OnSavePoint) OnSavePoint();
}

}  // namespace orv
