// The boot and continuation machine on Text_Timer, and the reader's keys and clicks:
//   Text_TimerTimer, FormKeyPress, Label_NextClick, Button2Click, FormClick
#include "shell/Unit1.h"

namespace orv {

void TOrvane_Demo::Text_TimerTimer() {
    Text_Timer.SetEnabled(false);
    switch (BootState()) {
        case kBootStart:
            Surface()->SetParent(Form2);
            Form2->OnKeyPress = [this](TForm*, char& k) { FormKeyPress(k); };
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
    Form2->OnKeyDown = [this](TForm*, Key k) { FormKeyDown(k); };
    Form2->OnKeyUp = [this](TForm*, Key k) { FormKeyUp(k); };
    Form2->OnClick = [this](TForm*) { Button2Click(); };
    Surface()->OnClick = [this](TControl*) { Button2Click(); };
}

bool TOrvane_Demo::TextWindowInputBound() const { return static_cast<bool>(Form2->OnKeyDown); }

void TOrvane_Demo::FormKeyPress(char& key) {
    if ((key == 13 || key == 32) && Label_Next->Visible()) Label_NextClick();
}

void TOrvane_Demo::Label_NextClick() {
    Label_Next->Hide();
    if (Held)
        Held = false;
    else
        ClearScreen();
    String_Timer.SetEnabled(true);
}

void TOrvane_Demo::Button2Click() {
    if (!Dot_Timer.Enabled() && !String_Timer.Enabled() && !Text_Timer.Enabled()) {
        Form2->Hide();
    } else {
        TimerPause();
        Held = true;
        Label_Next->Show();
    }
}

void TOrvane_Demo::FormClick() {
    if (!Form2->Visible() && TextWindowOn) Form2->Show();
}

}  // namespace orv
