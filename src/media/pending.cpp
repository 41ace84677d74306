// Picture, text-window and sound commands that are recognised but do not act yet:
//   br cl fr pi sp, and the sprite hover.
#include "shell/Unit1.h"

namespace orv {

void TOrvane_Demo::Cmd_br() {}
void TOrvane_Demo::Cmd_cl() {}
void TOrvane_Demo::Cmd_fr() {}
void TOrvane_Demo::Cmd_pi() {}
void TOrvane_Demo::Cmd_sp() {}
void TOrvane_Demo::FormMouseMove(int, int) {}

}  // namespace orv
