// Picture, text-window and sound commands that are recognised but do not act yet:
//   bk br cl fr pi pl sp ta tb th ts wt, and the sprite hover.
#include "shell/Unit1.h"

namespace orv {

void TOrvane_Demo::Cmd_bk() {}
void TOrvane_Demo::Cmd_br() {}
void TOrvane_Demo::Cmd_cl() {}
void TOrvane_Demo::Cmd_fr() {}
void TOrvane_Demo::Cmd_pi() {}
void TOrvane_Demo::Cmd_pl() {}
void TOrvane_Demo::Cmd_sp() {}
void TOrvane_Demo::Cmd_ta() {}
void TOrvane_Demo::Cmd_tb() {}
void TOrvane_Demo::Cmd_th() {}
void TOrvane_Demo::Cmd_ts() {}
void TOrvane_Demo::Cmd_wt() {}
void TOrvane_Demo::FormMouseMove(int, int) {}

}  // namespace orv
