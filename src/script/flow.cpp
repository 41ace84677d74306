// Flow, variable and text-fill commands: gt if jm ld rt vr eq ex df dh dq sv
#include <algorithm>

#include "shell/Unit1.h"
#include "toolkit/Errors.h"
#include "toolkit/IntConv.h"

namespace orv {

// gt, if and eq read their arguments without building any text when they are written the
// usual way (names quoted, numbers plain or one operator between variables and numbers).
// Reading has no effect but the reading position and the work charged, so when an argument is
// written another way, the command goes back to where it began and reads everything with
// GetArgument, which decides and reports as it always has.
void TOrvane_Demo::Cmd_gt() {
    std::string_view name;
    std::string arg;
    if (!readNameArgument(name)) {
        GetArgument(arg);
        name = arg;
    }
    const ScriptPos p = FindLexeme(name);
    if (p.Pos != -1 && p.Line != -1) MoveCursorTo(p);
}

void TOrvane_Demo::Cmd_if() {
    const int32_t from = ReadPos;
    const int64_t charged = RunWorkCharged;
    std::string_view name, target;
    int32_t value = 0;
    TVar* v = nullptr;
    if (readNameArgument(name)) {
        v = FindVar(name);
        if (!v) return;
        if (readIntArgument(value)) {
            if (value != v->Value) return;
            if (readNameArgument(target)) {
                if (target.empty()) return;
                const ScriptPos p = FindLexeme(target);
                if (p.Pos != -1 && p.Line != -1) MoveCursorTo(p);
                return;
            }
        }
        ReadPos = from;
        RunWorkCharged = charged;
    }
    std::string arg;
    GetArgument(arg);
    v = FindVar(arg);
    if (!v) return;
    GetArgument(arg);
    if (StrToInt(arg) != v->Value) return;
    GetArgument(arg);
    if (arg.empty()) return;
    const ScriptPos p = FindLexeme(arg);
    if (p.Pos != -1 && p.Line != -1) MoveCursorTo(p);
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

void TOrvane_Demo::Cmd_eq() {
    const int32_t from = ReadPos;
    const int64_t charged = RunWorkCharged;
    std::string_view name;
    if (readNameArgument(name)) {
        TVar* v = FindVar(name);
        if (!v) return;
        int32_t value = 0;
        if (readIntArgument(value)) {  // may read variables, never declares one: v stays valid
            v->Value = value;
            return;
        }
        ReadPos = from;
        RunWorkCharged = charged;
    }
    std::string arg;
    GetArgument(arg);
    TVar* v = FindVar(arg);
    if (!v) return;
    GetArgument(arg);  // may read variables, never declares one: v stays valid
    v->Value = StrToInt(arg);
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
