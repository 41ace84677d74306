// Command recognition and the table of the 38 two-letter commands: ReadInstruction
#include <array>

#include "shell/Unit1.h"
#include "toolkit/Errors.h"
#include "toolkit/IntConv.h"

namespace orv {

namespace {

using Handler = void (TOrvane_Demo::*)();

struct CommandEntry {
    char code[3];
    Handler run;
};

// Every command the player knows, by its two letters.
const std::array<CommandEntry, 38> kCommands{{
    {"bk", &TOrvane_Demo::Cmd_bk}, {"br", &TOrvane_Demo::Cmd_br}, {"ca", &TOrvane_Demo::Cmd_ca},
    {"cl", &TOrvane_Demo::Cmd_cl}, {"cs", &TOrvane_Demo::Cmd_cs}, {"df", &TOrvane_Demo::Cmd_df},
    {"dh", &TOrvane_Demo::Cmd_dh}, {"dq", &TOrvane_Demo::Cmd_dq}, {"eq", &TOrvane_Demo::Cmd_eq},
    {"ex", &TOrvane_Demo::Cmd_ex}, {"fr", &TOrvane_Demo::Cmd_fr}, {"gt", &TOrvane_Demo::Cmd_gt},
    {"hd", &TOrvane_Demo::Cmd_hd}, {"if", &TOrvane_Demo::Cmd_if}, {"jm", &TOrvane_Demo::Cmd_jm},
    {"la", &TOrvane_Demo::Cmd_la}, {"lb", &TOrvane_Demo::Cmd_lb}, {"lc", &TOrvane_Demo::Cmd_lc},
    {"ld", &TOrvane_Demo::Cmd_ld}, {"le", &TOrvane_Demo::Cmd_le}, {"lf", &TOrvane_Demo::Cmd_lf},
    {"ln", &TOrvane_Demo::Cmd_ln}, {"pa", &TOrvane_Demo::Cmd_pa}, {"pi", &TOrvane_Demo::Cmd_pi},
    {"pl", &TOrvane_Demo::Cmd_pl}, {"pz", &TOrvane_Demo::Cmd_pz}, {"rt", &TOrvane_Demo::Cmd_rt},
    {"sh", &TOrvane_Demo::Cmd_sh}, {"sp", &TOrvane_Demo::Cmd_sp}, {"st", &TOrvane_Demo::Cmd_st},
    {"sv", &TOrvane_Demo::Cmd_sv}, {"ta", &TOrvane_Demo::Cmd_ta}, {"tb", &TOrvane_Demo::Cmd_tb},
    {"th", &TOrvane_Demo::Cmd_th}, {"ti", &TOrvane_Demo::Cmd_ti}, {"ts", &TOrvane_Demo::Cmd_ts},
    {"vr", &TOrvane_Demo::Cmd_vr}, {"wt", &TOrvane_Demo::Cmd_wt},
}};

Handler findCommand(unsigned char a, unsigned char b) {
    for (const CommandEntry& e : kCommands)
        if (static_cast<unsigned char>(e.code[0]) == a && static_cast<unsigned char>(e.code[1]) == b) return e.run;
    return nullptr;
}

}  // namespace

ERunawayScript TOrvane_Demo::runawayReport(int64_t limit, const std::string& what) const {
    return ERunawayScript("The story runs in a circle in " + ScriptFile + ", line " + IntToStr(LineIndex) + ": " +
                          IntToStr(static_cast<int32_t>(limit)) + " " + what +
                          " without any text or pause between them");
}

int64_t TOrvane_Demo::RunWork() const { return RunWorkCharged + (app().files().work() - RunFilesWorkAtStart); }

void TOrvane_Demo::ReadInstruction() {
    // Commands differ in what they cost: text stepped over inside braces, a circle that makes
    // its own line longer on every round, a jump that loads a file again and again. Counting
    // commands alone would let such a circle run for minutes before it is stopped, so the work
    // of one run has a limit of its own, counted the same way on every machine.
    chargeWork(1);
    if (RunWork() > kRunawayWorkLimit) throw runawayReport(kRunawayWorkLimit, "characters of commands were read");
    const int32_t p = ReadPos;
    auto isSeparator = [this](unsigned char c) { return c != 0 && Separators.find(static_cast<char>(c)) != std::string::npos; };
    const bool head = charAt(p) == '{' && p + 3 <= lineLength() && !isSeparator(charAt(p + 1)) &&
                      !isSeparator(charAt(p + 2)) && (charAt(p + 3) == ' ' || charAt(p + 3) == '}');
    if (!head) {
        ReadPos = p + 1;
        return;
    }
    ReadPos = p + 3;
    Handler h = findCommand(charAt(p + 1), charAt(p + 2));
    if (!h) return;  // a pair that names no command: the run steps over the rest of its braces
    // A run that has already carried out this many commands without typing or waiting is going
    // round in a circle (a gt or if back to a marker with nothing between): stop it with a report
    // instead of freezing the player. The limit itself is still allowed to run.
    if (RunCommands >= kRunawayLimit) throw runawayReport(kRunawayLimit, "commands ran");
    ++RunCommands;
    (this->*h)();
}

}  // namespace orv
