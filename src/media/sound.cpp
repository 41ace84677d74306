// The looping sound: pl
#include "shell/Unit1.h"

namespace orv {

void TOrvane_Demo::Cmd_pl() {
    std::string arg;
    GetArgument(arg);
    const std::string path = "sound/" + arg;
    const auto found = app().files().source(path);
    if (!found) return;  // a missing file leaves the current sound playing
    app().backend().playSound(found->path, true, found->read);
    SoundFile = path;
    SoundLooping = true;
}

}  // namespace orv
