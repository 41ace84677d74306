// Choice menus: ca cs, SetCaseAttributes, CreateCase, CreateSwitch, Button1Click,
// Destructor_TimerTimer
#include "shell/Unit1.h"

namespace orv {

void TOrvane_Demo::Cmd_ca() {}
void TOrvane_Demo::Cmd_cs() {}
void TOrvane_Demo::Destructor_TimerTimer() { Destructor_Timer.SetEnabled(false); }

}  // namespace orv
