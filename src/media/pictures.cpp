// Image layers and sprites: bk sp pi fr cl br, CreateSprite, CreatePicture, pointerMovedOnMainWindow
// (the sprite hover), pointerMovedOnTextSurface (the text surface's moves in main-window terms) and
// spriteClicked (the sprite click)
#include <algorithm>
#include <climits>

#include "shell/Unit1.h"
#include "toolkit/IntConv.h"

namespace orv {

void TOrvane_Demo::Cmd_bk() {
    std::string arg;
    GetArgument(arg);
    const std::string path = "graph/" + arg;
    TImage* back = Images[kBackgroundLayer];
    if (app().files().FileExists(path)) {
        // Decoding is work like any other: a circle that shows a photograph on every round
        // is stopped by the runaway guard as soon as one that reads text would be.
        chargeWork(back->LoadPicture(app().files(), path));
        back->Show();
    } else {
        back->ClearPicture();
    }
}

// The slot, its click state and the layer exist before the picture is read: a file that
// cannot be read leaves them behind, a layer that no window shows.
TImage* TOrvane_Demo::CreateLayer(const std::string& file, bool pinned) {
    const size_t n = Images.size();
    Images.resize(n + 1, nullptr);
    SpriteState.resize(n + 1);
    SpriteState[n] = TSpriteState{0, pinned ? 1 : 0};
    TImage* layer = create<TImage>();
    Images[n] = layer;
    if (!pinned) layer->OnClick = [this](TControl* sender) { spriteClicked(sender); };
    layer->AutoSize = true;
    chargeWork(layer->LoadPicture(app().files(), "graph/" + file));
    layer->Transparent = true;
    if (!pinned) layer->Hide();
    layer->SetParent(this);
    layer->Tag = static_cast<int32_t>(n);
    layer->BringToFront();
    return layer;
}

void TOrvane_Demo::CreateSprite(const std::string& file) { CreateLayer(file, false); }

void TOrvane_Demo::CreatePicture(const std::string& file) { CreateLayer(file, true); }

void TOrvane_Demo::Cmd_sp() {
    std::string arg;
    GetArgument(arg);
    CreateSprite(arg);
    TImage* sprite = Images.back();
    GetArgument(arg);
    sprite->SetName(arg);
    GetArgument(arg);
    sprite->SetLeft(StrToInt(arg));
    GetArgument(arg);
    sprite->SetTop(StrToInt(arg));
}

void TOrvane_Demo::Cmd_pi() {
    std::string arg;
    GetArgument(arg);
    CreatePicture(arg);
    TImage* picture = Images.back();
    // Stored scripts put two characters between the file and X, so X is read from one
    // character further on than in sp. Only the reading position moves: the line itself
    // stays whole, so the command's closing brace is never typed as text.
    ++ReadPos;
    GetArgument(arg);
    picture->SetLeft(StrToInt(arg));
    GetArgument(arg);
    picture->SetTop(StrToInt(arg));
}

void TOrvane_Demo::Cmd_fr() {
    std::string arg;
    GetArgument(arg);
    const int32_t n = StrToInt(arg);
    if (n != 0) {
        // n counts sprites and pictures from 1; freed slots keep their numbers.
        const int64_t index = int64_t{n} + 1;
        if (index < static_cast<int64_t>(kFirstSpriteLayer) || index >= static_cast<int64_t>(Images.size())) return;
        TImage*& slot = Images[static_cast<size_t>(index)];
        if (!slot) return;
        TImage* layer = slot;
        slot = nullptr;
        destroy(layer);
        return;
    }
    for (size_t i = kFirstSpriteLayer; i < Images.size(); ++i) {
        TImage* layer = Images[i];
        if (!layer) continue;
        Images[i] = nullptr;
        destroy(layer);
    }
    Images.resize(kFirstSpriteLayer);
}

void TOrvane_Demo::Cmd_cl() {
    std::string arg;
    GetArgument(arg);
    size_t index = 0;
    while (index < Images.size() && !(Images[index] && Images[index]->Name() == arg)) ++index;
    if (index == Images.size()) return;  // no such layer: the count is not read
    GetArgument(arg);
    const int32_t count = StrToInt(arg);
    // The background and the text surface have no entry until a sprite or picture was placed.
    if (index < SpriteState.size()) SpriteState[index].Clicks = count;
}

void TOrvane_Demo::Cmd_br() {
    TimerPause();
    AwaitSprite = true;
    StopRun = true;
}

void TOrvane_Demo::pointerMovedOnMainWindow(int x, int y) {
    if (Images.size() <= kFirstSpriteLayer) return;
    for (size_t i = kFirstSpriteLayer; i < Images.size(); ++i) {
        TImage* layer = Images[i];
        if (!layer) continue;
        // Strictly inside: the layer's own left column and top row count as outside.
        const bool inside = layer->Left() < x && x < int64_t{layer->Left()} + layer->Width() && layer->Top() < y &&
                            y < int64_t{layer->Top()} + layer->Height();
        if (inside)
            layer->Show();
        else if (i < SpriteState.size() && SpriteState[i].Pinned == 0)
            layer->Hide();
    }
}

// The text surface reports moves in its own coordinates, and after the boot it lives in the
// text window; the sprites are placed in the main window's. Comparing the two unchanged
// would reveal sprites far from the pointer, so the point is carried over first.
void TOrvane_Demo::pointerMovedOnTextSurface(TControl* surface, int x, int y) {
    int64_t mx = int64_t{x} + surface->Left(), my = int64_t{y} + surface->Top();
    if (const TForm* holder = surface->Parent()) {
        mx += int64_t{holder->Left()} - Left();
        my += int64_t{holder->Top()} - Top();
    }
    auto clamp = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    pointerMovedOnMainWindow(clamp(mx), clamp(my));
}

void TOrvane_Demo::spriteClicked(TControl* sprite) {
    if (!AwaitSprite) return;
    const int32_t tag = sprite->Tag;
    if (tag < 0 || static_cast<size_t>(tag) >= SpriteState.size()) throw EListError(tag);
    int32_t& clicks = SpriteState[static_cast<size_t>(tag)].Clicks;
    clicks = wrap32(int64_t{clicks} + 1);
    const ScriptPos p = FindLexeme("as '" + sprite->Name() + "' " + IntToStr(clicks));
    if (p.Pos == -1 || p.Line == -1) return;  // the raised count stays for the next click
    MoveCursorTo(p);
    String_Timer.SetEnabled(true);
    AwaitSprite = false;
}

}  // namespace orv
