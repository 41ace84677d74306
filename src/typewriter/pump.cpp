// The character pump and the cursor:
//   typeOneCharacter, SpaceControl, MoveCursor, ClearScreen, ReturnCursor, TimerPause, ShowCursor,
//   blinkCursor, keyWentDown, keyWentUp, st, ti
#include <algorithm>
#include <cmath>

#include "shell/Unit1.h"
#include "toolkit/IntConv.h"

namespace orv {

bool TOrvane_Demo::PageFull() {
    return Canvas().PenPos().y > wrap32(Surface()->Height() - 3 * (int64_t{FontSize()} + 1));
}

void TOrvane_Demo::stopForNextPage() {
    TimerPause();
    Label_Next->Show();
    // A page that is full before a line is typed on it stays so after every answer: the text
    // window is lower than one line, and the story cannot go on (each answer would only take
    // the same character again). Said as for the other dead ends, once for each answer, so
    // that an author finds the place and a reader's skip stops here instead of going round.
    if (Canvas().PenPos().y <= 0 && 0 > wrap32(Surface()->Height() - 3 * (int64_t{FontSize()} + 1)) &&
        !app().Terminated())
        app().ShowException("The story stops in " + ScriptFile + ", line " + IntToStr(LineIndex) +
                            ": the text window is too low for one line of text");
}

void TOrvane_Demo::typeOneCharacter() {
    String_Timer.SetEnabled(false);

    if (lineLength() < ReadPos) {
        // The working line is used up: finish the screen line and hand over to Text_Timer.
        if (PageFull()) {
            stopForNextPage();
            return;
        }
        // The line is left: the characters a full page put back are no longer needed, and the
        // line end compares the position with the stored line as it is.
        PageCarry.clear();
        LookForward();
        if (!InCommand && ReadPos == lineLength() + 1 && !ScriptLine(LineIndex - 1).empty() && !HardBreak)
            MoveCursor(0);
        if (ScriptLine(LineIndex - 1).empty() && !InCommand && !RunDone && !HardBreak) MoveCursor(0);
        Text_Timer.SetEnabled(true);
        return;
    }

    SpaceControl();
    if (Visits) Visits->note(ScriptFile, LineIndex - 1);
    CurChar = charAt(ReadPos);
    if (CurChar == '{') {
        InCommand = true;
        runCommands();
        return;
    }
    ++ReadPos;
    if (PageFull()) {
        // The character goes back in front of the working line for the next page.
        CurLine.insert(CurLine.begin(), static_cast<char>(CurChar));
        PageCarry.insert(PageCarry.begin(), static_cast<char>(CurChar));
        stopForNextPage();
        return;
    }
    if (CurChar == '\t') {
        // skipped: nothing drawn, the cursor stays
    } else if (CurChar == ' ' && LineChars() == 0) {
        // no leading spaces on a screen line
    } else {
        MoveCursor(1);
        if (CurChar == '#') {
            MoveCursor(0);
            HardBreak = true;
        } else {
            TCanvas& c = Canvas();
            c.TextOut(c.PenPos().x, c.PenPos().y, std::string(1, static_cast<char>(CurChar)));
            ++LineChars();
            RunDone = false;
            HardBreak = false;
        }
    }
    String_Timer.SetEnabled(true);
}

void TOrvane_Demo::SpaceControl() {
    if (LineChars() == 1) {
        const int x = Canvas().PenPos().x;
        if (x > 0) {
            const double cells = std::trunc(static_cast<double>(Surface()->Width()) / x);
            MaxStringLength = static_cast<int32_t>(std::min(cells, 2147483647.0));
        }
    }
    if (WordFits && charAt(ReadPos) == ' ') WordFits = false;
    if (lineLength() <= MaxStringLength) return;
    if (WordFits) return;

    int32_t j = ReadPos + 1, count = 1;
    bool inBraces = false;
    while ((charAt(j) != ' ' || inBraces) && j <= lineLength()) {
        if (charAt(j) == '}') inBraces = false;
        if (charAt(j) == '{') inBraces = true;
        ++j;
        if (!inBraces && charAt(j) != '}') ++count;
    }
    if (count + LineChars() > MaxStringLength)
        MoveCursor(0);
    else
        WordFits = true;
}

void TOrvane_Demo::MoveCursor(int n) {
    TCanvas& c = Canvas();
    if (n > 0) {
        Cursor->SetLeft(wrap32(int64_t{c.PenPos().x} + int64_t{n} * FontSize() - CharWidthFix));
        return;
    }
    c.MoveTo(0, wrap32(c.PenPos().y + 2 * (int64_t{FontSize()} - CharWidthFix)));
    Cursor->SetTop(c.PenPos().y + Surface()->Top());
    Cursor->SetLeft(Surface()->Left());
    LineChars() = 0;
}

void TOrvane_Demo::ClearScreen() {
    if (!Canvas().cells().empty()) ++PagesCleared;  // a page that showed something
    KeepPageForBacklog();
    Canvas().Rectangle(0, 0, Surface()->Width(), Surface()->Height());
    // Filling pixels is work for the runaway guard too (a circle of wt clears the whole
    // surface on every round): sixteen pixels cost a character.
    const Raster& surface = Canvas().bitmap();
    chargeWork(int64_t{std::clamp(Surface()->Width(), 0, surface.width())} *
               std::clamp(Surface()->Height(), 0, surface.height()) / 16);
    ReturnCursor();
}

void TOrvane_Demo::ReturnCursor() {
    Cursor->SetLeft(Surface()->Left());
    Cursor->SetTop(Surface()->Top());
    Canvas().MoveTo(0, 0);
    LineChars() = 0;
}

void TOrvane_Demo::TimerPause() {
    Dot_Timer.SetEnabled(false);
    String_Timer.SetEnabled(false);
    Text_Timer.SetEnabled(false);
}

void TOrvane_Demo::ShowCursor() {
    Cursor->Show();
    Cursor_Timer.SetEnabled(true);
}

void TOrvane_Demo::blinkCursor() { Cursor->SetVisible(!Cursor->Visible()); }

void TOrvane_Demo::keyWentDown(Key) { String_Timer.SetInterval(std::max(1, TypeDelay / 10)); }

void TOrvane_Demo::keyWentUp(Key) { String_Timer.SetInterval(TypeDelay); }

void TOrvane_Demo::Cmd_st() {
    TimerPause();
    StopRun = true;
    Held = true;
    Label_Next->Show();
}

void TOrvane_Demo::Cmd_ti() {
    std::string arg;
    GetArgument(arg);
    TypeDelay = StrToInt(arg);
    if (TypeDelay < 1) TypeDelay = 1;
    String_Timer.SetInterval(TypeDelay);
}

}  // namespace orv
