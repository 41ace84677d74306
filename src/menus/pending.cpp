// Label and choice-menu commands that are recognised but do not act yet:
//   ca cs hd la lb lc le lf ln sh, and the menu clean-up tick.
#include "shell/Unit1.h"

namespace orv {

void TOrvane_Demo::Cmd_ca() {}
void TOrvane_Demo::Cmd_cs() {}
void TOrvane_Demo::Cmd_hd() {}
void TOrvane_Demo::Cmd_la() {}
void TOrvane_Demo::Cmd_lb() {}
void TOrvane_Demo::Cmd_lc() {}
void TOrvane_Demo::Cmd_le() {}
void TOrvane_Demo::Cmd_lf() {}
void TOrvane_Demo::Cmd_ln() {}
void TOrvane_Demo::Cmd_sh() {}
void TOrvane_Demo::Destructor_TimerTimer() { Destructor_Timer.SetEnabled(false); }

}  // namespace orv
