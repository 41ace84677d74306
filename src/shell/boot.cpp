// The boot and continuation machine on Text_Timer, and the reader's keys and clicks:
//   advanceScript, keyTyped, nextPromptClicked, textWindowClicked, mainWindowClicked
#include "shell/Unit1.h"

namespace orv {

void TOrvane_Demo::advanceScript() {
    Text_Timer.SetEnabled(false);
    switch (BootState()) {
        case kBootStart:
            Surface()->SetParent(Form2);
            Form2->OnKeyPress = [this](TForm*, char& k) { keyTyped(k); };
            Cursor->SetParent(Form2);
            BootState() = kBootContinue;
            ReadTxtFile("script/apex.txt");
            EnterString();
            BindTextWindowInput();
            break;
        case kBootContinue:
            EnterString();
            break;
        case kBootRearm:
            BootState() = kBootContinue;
            Text_Timer.SetEnabled(true);
            Text_Timer.Idle = true;  // still polling
            break;
        case kBootChoice:
            // A choice whose marker is missing is reported once; the machine goes back to
            // handing over lines, and typing waits for a label or sprite click.
            if (ChoiceTarget.Line < 0) {
                BootState() = kBootContinue;
                throw EChoiceError("The choice leads to no marker {" + ChoiceName + "} in " + ScriptFile);
            }
            MoveCursorTo(ChoiceTarget);
            BootState() = kBootContinue;
            String_Timer.SetEnabled(true);
            break;
        default:
            break;
    }
}

void TOrvane_Demo::BindTextWindowInput() {
    Form2->OnKeyDown = [this](TForm*, Key k) { keyWentDown(k); };
    Form2->OnKeyUp = [this](TForm*, Key k) { keyWentUp(k); };
    Form2->OnClick = [this](TForm*) { textWindowClicked(); };
    Surface()->OnClick = [this](TControl*) { textWindowClicked(); };
}

bool TOrvane_Demo::TextWindowInputBound() const { return static_cast<bool>(Form2->OnKeyDown); }

void TOrvane_Demo::keyTyped(char& key) {
    if ((key == 13 || key == 32) && Label_Next->Visible()) nextPromptClicked();
}

void TOrvane_Demo::nextPromptClicked() {
    Label_Next->Hide();
    if (Held)
        Held = false;
    else
        ClearScreen();
    String_Timer.SetEnabled(true);
}

void TOrvane_Demo::textWindowClicked() {
    if (!Dot_Timer.Enabled() && !String_Timer.Enabled() && !Text_Timer.Enabled()) {
        Form2->Hide();
    } else {
        TimerPause();
        Held = true;
        Label_Next->Show();
    }
}

void TOrvane_Demo::mainWindowClicked() {
    if (!Form2->Visible() && TextWindowOn) Form2->Show();
}

}  // namespace orv
