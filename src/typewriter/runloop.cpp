// The run loop: runCommands, LookForward, EnterString, endPause, pa, pz
#include <cstring>

#include "script/CommandTable.h"
#include "shell/Unit1.h"
#include "toolkit/IntConv.h"

namespace orv {

namespace {

// The peek, told whether the working line is known to be the stored line it stands for (behind
// what a full page put back), so that the run loop need not have it compared.
bool peek(TOrvane_Demo& m, bool lineAsStored);

// The commands that leave the working line as they found it, or make it the stored line they
// move to (gt and if): when the line was the stored one before them, it still is after them.
// Stepping over a character that starts no command changes nothing either.
// (head: whether a command head stands at p.)
bool keepsLineAsStored(const std::string& line, int32_t p, bool head) {
    if (!head) return true;
    const char a = line[static_cast<size_t>(p)], b = line[static_cast<size_t>(p + 1)];
    return (a == 'e' && b == 'q') || (a == 'v' && b == 'r') || (a == 'i' && b == 'f') || (a == 'g' && b == 't');
}

}  // namespace

void TOrvane_Demo::LookForward() { peek(*this, false); }

namespace {

// Returns whether the working line is the stored line afterwards.
bool peek(TOrvane_Demo& m, bool lineAsStored) {
    std::string& CurLine = m.CurLine;
    const auto& Script = m.Script;
    const int32_t LineIndex = m.LineIndex;
    // The peek reads the working line and the stored lines after it where they are, without
    // copying any of them.
    const std::string* line = &CurLine;
    int32_t p = m.ReadPos, la = LineIndex;
    const int32_t count = m.ScriptCount();
    bool endOfScript = false;
    auto length = [&] { return static_cast<int32_t>(line->size()); };
    auto at = [&](int32_t i) -> unsigned char {
        return (i >= 1 && i <= length()) ? static_cast<unsigned char>((*line)[static_cast<size_t>(i - 1)]) : 0;
    };
    // Borrow the next stored line for the peek; past the last line the script has ended.
    auto borrow = [&] {
        if (la >= count) {
            endOfScript = true;
            return;
        }
        line = &Script->Get(la);
        ++la;
        p = 1;
    };
    if (p == length() + 1 && la < count) borrow();
    while (!endOfScript) {
        const unsigned char c = at(p);
        if (!line->empty() && (c == '\t' || c == '\r' || c == ' ' || c == '}')) {
            ++p;
            if (p == length()) borrow();
        } else if (line->empty()) {
            borrow();
        } else {
            break;
        }
    }
    m.InCommand = !endOfScript && at(p) == '{';
    if (!Script || LineIndex < 1 || LineIndex > count) return false;
    // The working line becomes the stored line again (behind what a full page put back);
    // most of the time it still is, and then nothing is written.
    const std::string& stored = Script->Get(LineIndex - 1);
    const std::string& carry = m.PageCarry;
    if (!lineAsStored &&
        (CurLine.size() != carry.size() + stored.size() ||
         std::memcmp(CurLine.data(), carry.data(), carry.size()) != 0 ||
         std::memcmp(CurLine.data() + carry.size(), stored.data(), stored.size()) != 0)) {
        CurLine.assign(carry);
        CurLine.append(stored);
    }
    m.chargeWork(m.lineLength());
    return true;
}

}  // namespace

void TOrvane_Demo::EnterString() {
    if (LineIndex < ScriptCount()) {
        CurLine = ScriptLine(LineIndex);
        PageCarry.clear();
        ReadPos = 1;
        ++LineIndex;
        if (Visits) Visits->note(ScriptFile, LineIndex - 1);
        LookForward();
        if (InCommand)
            runCommands();
        else
            String_Timer.SetEnabled(true);
    } else {
        BootState() = kBootRearm;
        Text_Timer.SetEnabled(true);
        // Polling for a line that no tick of its own can bring.
        Text_Timer.Idle = true;
    }
}

bool TOrvane_Demo::stepOverText(int32_t& a) {
    // Characters inside braces that start nothing (the rest of a command's text, a marker's
    // name and its opening brace) are stepped over one ReadInstruction each, a unit of work
    // each. A stretch of them up to a closing brace, the next command or the line's last
    // character is taken in one step when the work it adds stays within the run's limit
    // (nothing can happen between two of those steps); otherwise they go one by one, so that a
    // run is stopped at the very character it always was.
    // The caller has found that no command head and no closing brace stands at a, so the
    // character there is always stepped over: the scan starts at the next one.
    const int32_t len = lineLength();
    if (a < 1 || a >= len) return false;
    const int32_t b = TextRunEnd(CurLine, a);
    if (RunWork() + (b - a) > kRunawayWorkLimit) return false;
    if (Visits) Visits->note(ScriptFile, LineIndex - 1);
    chargeWork(b - a);
    ReadPos = a = b;
    return true;
}

bool TOrvane_Demo::fetchNextLine() {
    if (LineIndex >= ScriptCount()) return false;
    CurLine = ScriptLine(LineIndex);
    ++LineIndex;
    PageCarry.clear();
    chargeWork(lineLength());
    return true;
}

void TOrvane_Demo::runCommands() {
    RunDone = false;
    RunCommands = 0;
    RunWorkCharged = 0;
    RunFilesWorkAtStart = app().files().work();
    bool atScriptEnd = false;  // the run stopped because the script has no more lines
    // Whether the working line is known to be the stored line (behind what a full page put
    // back) for the line being read: after a peek, a line fetched, and the commands that keep
    // it so; the peek then has nothing to compare.
    bool lineAsStored = false;
    while (InCommand && !StopRun && !Returned) {
        int32_t a = ReadPos;
        if (CurLine.empty()) {
            // A run that reaches past the last line ends as on the last line.
            if (!fetchNextLine()) {
                StopRun = atScriptEnd = true;
                break;
            }
            lineAsStored = true;
            continue;
        }
        for (;;) {
            // On the stored line, the steps its places were found to hold before are taken
            // at once; runSteps stops at the top of a step it leaves to this loop, or right
            // after one that left the line's end behind.
            if (!lineAsStored || !runSteps(a)) {
                if (Returned || charAt(a) == '}' || StopRun) break;
                const bool head = IsCommandHead(CurLine, a);
                if (head || !stepOverText(a)) {  // the scan moves nothing when it says no
                    lineAsStored = lineAsStored && keepsLineAsStored(CurLine, a, head);
                    readInstructionWithHead(head);
                    a = ReadPos;
                }
            }
            // Standing past the end counts as standing on the last character: an empty line
            // fetched in the middle of an unclosed command has no last character, and stepping
            // through its end marker one place at a time would never meet a brace. After ex the
            // stop ends the scan instead.
            if (charAt(a) != '}' && (a == lineLength() || (a > lineLength() && !StopRun))) {
                if (!fetchNextLine()) {
                    StopRun = atScriptEnd = true;
                    break;
                }
                lineAsStored = true;
                ReadPos = 1;
                a = 1;
            }
        }
        if (a == lineLength() && LineIndex < ScriptCount()) {
            ReadPos = 1;
            fetchNextLine();
            lineAsStored = true;
            // A run stopped by the line's last command has already taken the next line; the
            // player still stands at that command until something happens on the new line.
            if (StopRun) {
                FetchedAheadTo = LineIndex;
                FetchedAheadIn = ScriptFile;
            }
        } else {
            // Past the character the scan stopped on. On the script's last line that may be the
            // line's closing brace: stepping past it too leaves the line used up, so a st, pa or
            // br there resumes at the end of the line instead of typing the brace.
            ReadPos = a + 1;
            if (!StopRun && LineIndex >= ScriptCount()) StopRun = atScriptEnd = true;
        }
        // The peek, when it has nothing to do but find the next command right where the run
        // stands on the stored line: inline, with what it charges.
        const int32_t at = ReadPos;
        if (lineAsStored && at >= 1 && at <= lineLength() && CurLine[static_cast<size_t>(at - 1)] == '{' &&
            LineIndex >= 1 && LineIndex <= ScriptCount()) {
            InCommand = true;
            chargeWork(lineLength());
        } else {
            lineAsStored = peek(*this, lineAsStored);
        }
    }
    if (!StopRun) String_Timer.SetEnabled(true);
    StopRun = false;
    if (Returned)
        Returned = false;
    else
        RunDone = true;
    if (atScriptEnd) reportDeadEnd();
}

void TOrvane_Demo::reportDeadEnd() {
    // The end of the script leaves the reader waiting for a click on a script label, a sprite
    // or a choice item; when none of them is there and nothing else runs or asks, the story
    // has stopped for good without a word. Say where, so the author can mend it.
    if (app().Terminated() || !Script || Label_Next->Visible()) return;
    if (String_Timer.Enabled() || Text_Timer.Enabled() || Dot_Timer.Enabled()) return;
    for (const TLabel* item : ChoiceItems)
        if (item) return;
    // A label given a target by la restarts typing when clicked, even with an empty target.
    for (const TLabel* label : Labels)
        if (label && label->OnClick && label->Visible()) return;
    for (size_t i = kFirstSpriteLayer; i < Images.size(); ++i)
        if (Images[i]) return;
    app().ShowException("The story stops in " + ScriptFile + ", line " + IntToStr(LineIndex) +
                        ": nothing follows there to type, to wait for or to click");
}

void TOrvane_Demo::endPause() {
    Dot_Timer.SetEnabled(false);
    runCommands();
}

void TOrvane_Demo::Cmd_pa() {
    if (PauseOff) return;
    std::string arg;
    GetArgument(arg);
    Dot_Timer.SetInterval(StrToInt(arg));
    StopRun = true;
    Dot_Timer.SetEnabled(true);
}

void TOrvane_Demo::Cmd_pz() { PauseOff = !PauseOff; }

}  // namespace orv
