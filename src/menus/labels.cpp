// Script labels and the Next prompt's style:
//   lb lc le la lf hd sh ln, Labels_sClick
#include "shell/Unit1.h"

namespace orv {

void TOrvane_Demo::Cmd_hd() {}
void TOrvane_Demo::Cmd_la() {}
void TOrvane_Demo::Cmd_lb() {}
void TOrvane_Demo::Cmd_lc() {}
void TOrvane_Demo::Cmd_le() {}
void TOrvane_Demo::Cmd_lf() {}
void TOrvane_Demo::Cmd_ln() {}
void TOrvane_Demo::Cmd_sh() {}

}  // namespace orv
