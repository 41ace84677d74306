// Image layers and sprites: bk sp pi fr cl br, CreateSprite, CreatePicture, FormMouseMove
// (the sprite hover) and Label1Click (the sprite click)
#include "shell/Unit1.h"

namespace orv {

void TOrvane_Demo::Cmd_bk() {
    std::string arg;
    GetArgument(arg);
    const std::string path = "graph/" + arg;
    TImage* back = Images[kBackgroundLayer];
    if (app().files().FileExists(path)) {
        back->LoadPicture(app().files(), path);
        back->Show();
    } else {
        back->ClearPicture();
    }
}

void TOrvane_Demo::Cmd_br() {}
void TOrvane_Demo::Cmd_cl() {}
void TOrvane_Demo::Cmd_fr() {}
void TOrvane_Demo::Cmd_pi() {}
void TOrvane_Demo::Cmd_sp() {}
void TOrvane_Demo::FormMouseMove(int, int) {}

}  // namespace orv
