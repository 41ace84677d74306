// Image layers: bk
#include "shell/Unit1.h"

namespace orv {

void TOrvane_Demo::Cmd_bk() {
    std::string arg;
    GetArgument(arg);
    const std::string path = "graph/" + arg;
    // An existing file under graph/ is loaded into Images[0] and shown.
    if (app().files().FileExists(path)) {
        Images[0]->LoadPicture(app().files(), path);
        Images[0]->Show();
    } else {
        // A missing file empties Images[0] instead of failing the command.
        Images[0]->ClearPicture();
    }
}

}  // namespace orv
