// The text window and the text style: ts th wt ta tb
#include "shell/Unit1.h"
#include "toolkit/IntConv.h"

namespace orv {

void TOrvane_Demo::Cmd_ts() {
    Form2->Show();
    Form2->BringToFront();
    // TextWindowOn follows Form2's shown state: set with Show here, cleared with Hide in th.
    TextWindowOn = true;
}

void TOrvane_Demo::Cmd_th() {
    Form2->Hide();
    TextWindowOn = false;
}

void TOrvane_Demo::Cmd_wt() {
    std::string arg;
    GetArgument(arg);
    Form2->SetLeft(StrToInt(arg));
    GetArgument(arg);
    Form2->SetTop(StrToInt(arg));
    GetArgument(arg);
    Form2->SetWidth(StrToInt(arg));
    GetArgument(arg);
    Form2->SetHeight(StrToInt(arg));
    // The surface takes Form2's size as it stands after the four sets, before the clear.
    Surface()->SetWidth(Form2->Width());
    Surface()->SetHeight(Form2->Height());
    ClearScreen();
}

// Arguments come as size, text colour, back colour, font name, attribute letters; the cursor
// copies the size and colours.
void TOrvane_Demo::Cmd_ta() {
    TCanvas& c = Canvas();
    std::string arg;
    GetArgument(arg);
    c.Font().SetSize(StrToInt(arg));
    Cursor->Font().SetSize(c.Font().Size());
    GetArgument(arg);
    c.Font().SetColor(GetColor(arg));
    Cursor->Font().SetColor(c.Font().Color());
    GetArgument(arg);
    c.BrushColor = GetColor(arg);
    c.PenColor = c.BrushColor;
    Form2->SetColor(c.BrushColor);
    Cursor->SetColor(c.BrushColor);
    GetArgument(arg);
    // An empty name keeps the current font.
    if (!arg.empty()) c.Font().SetName(arg);
    GetArgument(arg);
    SetFontAttributes(c.Font(), arg);
}

void TOrvane_Demo::Cmd_tb() {
    TCanvas& c = Canvas();
    std::string arg;
    GetArgument(arg);
    c.BrushColor = GetColor(arg);
    c.PenColor = c.BrushColor;
    SetColor(c.BrushColor);
    Cursor->SetColor(c.BrushColor);
    Form2->SetColor(c.BrushColor);
    // The brush colour, copied to the main window, cursor and Form2, is what the clear fills with.
    ClearScreen();
}

}  // namespace orv
