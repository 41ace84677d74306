#include "shell/Unit2.h"

namespace orv {

TForm2::TForm2(Application& app) : TForm(app, "Form2") {
    Caption = "Form2";
    StayOnTop = true;
    SetColor(clBlack);
    // Where the window stands before a script places it: its designed place and client size.
    SetLeft(234);
    SetTop(190);
    SetWidth(688);
    SetHeight(453);
    OnClose = [this](TForm* s) { FormClose(s); };
    Show();
}

void TForm2::FormClose(TForm*) { app().Terminate(); }

}  // namespace orv
