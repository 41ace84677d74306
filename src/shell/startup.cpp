// Start-up and shutdown of the main window:
//   TOrvane_Demo (layout), FormCreate, FullScreen, GraphInit, FontTest, InterfaceInit, FormClose
#include "toolkit/Charset.h"
#include "shell/Unit1.h"

namespace orv {

// Each timer gets its interval in ms and the handler it runs. Text_Timer's 1 ms tick drives
// advanceScript, and String_Timer types one character a tick.
TOrvane_Demo::TOrvane_Demo(Application& app)
    : TForm(app, "Orvane_Demo"),
      Cursor_Timer(app.scheduler(), "Cursor_Timer", 500, [this] { blinkCursor(); }),
      Text_Timer(app.scheduler(), "Text_Timer", 1, [this] { advanceScript(); }),
      String_Timer(app.scheduler(), "String_Timer", 5, [this] { typeOneCharacter(); }),
      Dot_Timer(app.scheduler(), "Dot_Timer", 5, [this] { endPause(); }),
      Destructor_Timer(app.scheduler(), "Destructor_Timer", 20, [this] { removeChosenMenu(); }) {
    // The layout: a borderless black window covering the 1024x768 screen.
    Caption = "Orvane - v.0.3";
    SetColor(clBlack);
    SetLeft(0);
    SetTop(0);
    SetWidth(1024);
    SetHeight(768);
    for (const char* n : {"Cursor_Timer", "Text_Timer", "String_Timer", "Dot_Timer", "Destructor_Timer"})
        reserveName(n);

    // Label_Next stays hidden until textWindowClicked holds the text and shows it. A click on it,
    // or Enter or Space while it is visible, goes on through nextPromptClicked.
    Label_Next = create<TLabel>();
    Label_Next->SetName("Label_Next");
    Label_Next->SetParent(this);
    Label_Next->Hide();
    Label_Next->SetLeft(928);
    Label_Next->SetTop(724);
    Label_Next->Font().SetName("Courier New");
    Label_Next->Font().SetBold(true);
    Label_Next->Font().SetColor(clBlack);
    Label_Next->Font().SetSize(8);
    Label_Next->SetTransparent(true);
    Label_Next->SetCaption(AnsiOf("Дальше"));
    Label_Next->OnClick = [this](TControl*) { nextPromptClicked(); };
    Label_Next->OnMouseMove = [this](TControl* s, int, int) { MenuLabelMouseMove(s); };
    Label_Next->OnMouseLeave = [this](TControl* s) { Label_NextMouseLeave(s); };

    // The cursor starts on the main window and hidden. The boot's first step moves it onto Form2.
    Cursor = create<TStaticText>();
    Cursor->SetName("Cursor");
    Cursor->SetParent(this);
    Cursor->Hide();
    Cursor->SetBounds(56, 56, 6, 18);
    Cursor->SetCaption("|");
    Cursor->Font().SetName("Times New Roman");
    Cursor->Font().SetColor(clLime);
    Cursor->Font().SetSize(8);
    Cursor->SetColor(clBlack);

    OnClick = [this](TForm*) { mainWindowClicked(); };
    OnClose = [this](TForm*) { FormClose(); };
    OnKeyDown = [this](TForm*, Key k) { keyWentDown(k); };
    OnKeyUp = [this](TForm*, Key k) { keyWentUp(k); };
    OnKeyPress = [this](TForm*, char& k) { keyTyped(k); };
    OnMouseMove = [this](TForm*, int x, int y) { pointerMovedOnMainWindow(x, y); };
    // The hook captures this, so the destructor clears it before the window goes away.
    app.OnErrorPlace = [this] { return ErrorPlaceNow(); };
    Show();

    // FormCreate runs inside handle, so an exception thrown during start-up becomes an error box
    // rather than leaving the constructor.
    app.handle([this] { FormCreate(); });
}

TOrvane_Demo::~TOrvane_Demo() { app().OnErrorPlace = nullptr; }

// FullScreen and FontTest call Close when they fail, and the Terminated checks then skip the later
// steps. Enabling Text_Timer last starts the boot machine.
void TOrvane_Demo::FormCreate() {
    FullScreen();
    if (app().Terminated()) return;
    GraphInit();
    if (app().Terminated()) return;
    InterfaceInit();
    ShowCursor();
    Text_Timer.SetEnabled(true);
}

void TOrvane_Demo::FullScreen() {
    if (!app().backend().openScreen(1024, 768)) {
        app().ShowMessage(AnsiOf("Требуемый видеорежим не поддерживается"));
        Close();
    }
}

void TOrvane_Demo::GraphInit() {
    // Slots up to kFirstSpriteLayer hold the fixed layers, the background and the text surface.
    Images.resize(kFirstSpriteLayer);

    TImage* back = create<TImage>();
    Images[kBackgroundLayer] = back;
    back->OnMouseMove = [this](TControl*, int x, int y) { pointerMovedOnMainWindow(x, y); };
    back->Hide();
    back->Align = TImage::TAlign::Client;
    back->Center = true;
    back->SetParent(this);
    back->SendToBack();
    back->LoadPicture(app().files(), kStartPicture);

    TImage* surface = create<TImage>();
    Images[kTextSurfaceLayer] = surface;
    SurfaceLayer = surface;
    surface->OnMouseMove = [this](TControl* sender, int x, int y) { pointerMovedOnTextSurface(sender, x, y); };
    surface->SetParent(this);
    surface->BringToFront();
    surface->SetHeight(768);
    surface->SetWidth(1024);
    TCanvas& c = surface->Canvas();
    c.BrushColor = clBlack;
    c.PenColor = clBlack;
    c.Font().SetColor(clLime);
    c.Font().SetName("Courier New");
    c.Font().SetSize(8);
    // Pen and brush are both black, so this clears the whole surface before any text is drawn.
    c.Rectangle(0, 0, 1024, 768);
    c.MoveTo(0, 0);

    surface->OnClick = [this](TControl*) { mainWindowClicked(); };
    back->OnClick = [this](TControl*) { mainWindowClicked(); };
    FontTest();
}

// Draws "Test" and keeps its cells as ProbeCells for the backlog to leave out. d is four times
// FontSize() less the pen's x after the four characters. If FontSize() gave 8 and the pen stood at
// 28, d would be 4 and CharWidthFix 1. A pen at 30 gives d 2, which is refused.
void TOrvane_Demo::FontTest() {
    CurLine = "Test";
    Canvas().TextOut(0, 0, CurLine);
    ProbeCells = Canvas().cells();
    const int d = FontSize() * 4 - Canvas().PenPos().x;
    if (d % 4 != 0) {
        app().ShowMessage(AnsiOf("Что-то не так со шрифтом... Не могу запуститься. :("));
        Close();
        return;
    }
    CharWidthFix = d / 4;
}

void TOrvane_Demo::InterfaceInit() {
    MaxStringLength = 120;
    String_Timer.SetInterval(50);
    Separators = std::string("\t\r {}");
    Operators = "*+-/";
    // The second SetInterval makes TypeDelay the typing pace, 50 ms a character.
    TypeDelay = 50;
    String_Timer.SetInterval(TypeDelay);
    AwaitSprite = false;
}

// Drops the script, the image layers and the story's tables when the main window closes.
void TOrvane_Demo::FormClose() {
    Script.reset();
    Images.clear();
    ChoiceItems.clear();
    Vars.clear();
    Labels.clear();
    LabelTargets.clear();
    SpriteState.clear();
    CaseStyle.Font.reset();
    ChoiceTargets.clear();
}

}  // namespace orv
