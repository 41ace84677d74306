// Command recognition and the table of the 38 two-letter commands: ReadInstruction
#include <algorithm>
#include <array>
#include <cstdint>

#include "script/CommandTable.h"
#include "shell/Unit1.h"
#include "toolkit/Errors.h"
#include "toolkit/IntConv.h"

namespace orv {

namespace {

using Handler = void (TOrvane_Demo::*)();

struct CommandEntry {
    TCommandInfo info;
    Handler run;
};

// Every command the player knows, by its two letters, with the arguments it reads.
const std::array<CommandEntry, 38> kCommands{{
    {{"bk", "P", false}, &TOrvane_Demo::Cmd_bk},         {{"br", "", true}, &TOrvane_Demo::Cmd_br},
    {{"ca", "annnccf", false}, &TOrvane_Demo::Cmd_ca},   {{"cl", "kn", false}, &TOrvane_Demo::Cmd_cl},
    {{"cs", "i", true}, &TOrvane_Demo::Cmd_cs},          {{"df", "", false}, &TOrvane_Demo::Cmd_df},
    {{"dh", "", false}, &TOrvane_Demo::Cmd_dh},          {{"dq", "", false}, &TOrvane_Demo::Cmd_dq},
    {{"eq", "vn", false}, &TOrvane_Demo::Cmd_eq},        {{"ex", "", true}, &TOrvane_Demo::Cmd_ex},
    {{"fr", "n", false}, &TOrvane_Demo::Cmd_fr},         {{"gt", "M", false}, &TOrvane_Demo::Cmd_gt},
    {{"hd", "L", false}, &TOrvane_Demo::Cmd_hd},         {{"if", "vnM", false}, &TOrvane_Demo::Cmd_if},
    {{"jm", "S", true}, &TOrvane_Demo::Cmd_jm},          {{"la", "Lt", false}, &TOrvane_Demo::Cmd_la},
    {{"lb", "Nannnxccf", false}, &TOrvane_Demo::Cmd_lb}, {{"lc", "Lnnnxccfa", false}, &TOrvane_Demo::Cmd_lc},
    {{"ld", "V", true}, &TOrvane_Demo::Cmd_ld},          {{"le", "Lrx", false}, &TOrvane_Demo::Cmd_le},
    {{"lf", "L", false}, &TOrvane_Demo::Cmd_lf},         {{"ln", "pannnxccf", false}, &TOrvane_Demo::Cmd_ln},
    {{"pa", "n", true}, &TOrvane_Demo::Cmd_pa},          {{"pi", "Pnn", false}, &TOrvane_Demo::Cmd_pi},
    {{"pl", "W", false}, &TOrvane_Demo::Cmd_pl},         {{"pz", "", false}, &TOrvane_Demo::Cmd_pz},
    {{"rt", "", true}, &TOrvane_Demo::Cmd_rt},           {{"sh", "L", false}, &TOrvane_Demo::Cmd_sh},
    {{"sp", "PKnn", false}, &TOrvane_Demo::Cmd_sp},      {{"st", "", true}, &TOrvane_Demo::Cmd_st},
    {{"sv", "", false}, &TOrvane_Demo::Cmd_sv},          {{"ta", "nccfa", false}, &TOrvane_Demo::Cmd_ta},
    {{"tb", "c", false}, &TOrvane_Demo::Cmd_tb},         {{"th", "", false}, &TOrvane_Demo::Cmd_th},
    {{"ti", "n", false}, &TOrvane_Demo::Cmd_ti},         {{"ts", "", false}, &TOrvane_Demo::Cmd_ts},
    {{"vr", "v", false}, &TOrvane_Demo::Cmd_vr},         {{"wt", "nnnn", false}, &TOrvane_Demo::Cmd_wt},
}};

// The commands by their letters: every code is two small Latin letters, so a 26 x 26 table
// of places in kCommands (0 for none) finds one with a single read.
const std::array<uint8_t, 26 * 26> kByLetters = [] {
    std::array<uint8_t, 26 * 26> t{};
    for (size_t i = 0; i < kCommands.size(); ++i)
        t[static_cast<size_t>((kCommands[i].info.code[0] - 'a') * 26 + (kCommands[i].info.code[1] - 'a'))] =
            static_cast<uint8_t>(i + 1);
    return t;
}();

const CommandEntry* findEntry(unsigned char a, unsigned char b) {
    const unsigned x = a - 'a', y = b - 'a';
    if (x >= 26 || y >= 26) return nullptr;
    const uint8_t i = kByLetters[x * 26 + y];
    return i ? &kCommands[i - 1u] : nullptr;
}

Handler findCommand(unsigned char a, unsigned char b) {
    const CommandEntry* e = findEntry(a, b);
    return e ? e->run : nullptr;
}

}  // namespace

const std::vector<TCommandInfo>& CommandInfos() {
    static const std::vector<TCommandInfo> infos = [] {
        std::vector<TCommandInfo> v;
        for (const CommandEntry& e : kCommands) v.push_back(e.info);
        return v;
    }();
    return infos;
}

const TCommandInfo* FindCommandInfo(unsigned char a, unsigned char b) {
    const CommandEntry* e = findEntry(a, b);
    return e ? &e->info : nullptr;
}

ERunawayScript TOrvane_Demo::runawayReport(int64_t limit, const std::string& what) const {
    return ERunawayScript("The story runs in a circle in " + ScriptFile + ", line " + IntToStr(LineIndex) + ": " +
                          IntToStr(static_cast<int32_t>(limit)) + " " + what +
                          " without any text or pause between them");
}

void TOrvane_Demo::markCommandAt(int32_t p) {
    CommandPlace.line = LineIndex;
    CommandPlace.col = p;
    CommandCarry = static_cast<int32_t>(PageCarry.size());
    CommandPlaceKept = false;
    CommandRunning = true;
}

void TOrvane_Demo::keepCommandText() {
    CommandPlace.file = ScriptFile;
    const int32_t p = CommandPlace.col;
    const size_t from = static_cast<size_t>(std::max(1, std::min(p, lineLength() + 1)) - 1);
    const size_t close = CurLine.find('}', from);
    CommandPlace.command = CurLine.substr(from, close == std::string::npos ? std::string::npos : close - from + 1);
    // The column counts in the line as the file holds it: characters a full page put back in
    // front of the working line are not part of it.
    if (p > CommandCarry) CommandPlace.col = p - CommandCarry;
    CommandPlaceKept = true;
}

ErrorPlace TOrvane_Demo::ErrorPlaceNow() {
    if (CommandRunning) {
        KeepCommandPlace();
        CommandRunning = false;
        return CommandPlace;
    }
    // Raised outside a command (loading the first script, a click, fetching a line): the file
    // and the line being read are what is known.
    ErrorPlace at;
    at.file = ScriptFile;
    at.line = Script && LineIndex >= 1 && LineIndex <= ScriptCount() ? LineIndex : 0;
    return at;
}

void TOrvane_Demo::ReadInstruction() { readInstructionWithHead(IsCommandHead(CurLine, ReadPos)); }

void TOrvane_Demo::readInstructionWithHead(bool head) {
    // A run of costly commands can take long before its limits stop it: the program still
    // ends soon after it is asked to.
    app().checkStop();
    if (Visits) Visits->note(ScriptFile, LineIndex - 1);
    // Commands differ in what they cost: text stepped over inside braces, a circle that makes
    // its own line longer on every round, a jump that loads a file again and again. Counting
    // commands alone would let such a circle run for minutes before it is stopped, so the work
    // of one run has a limit of its own, counted the same way on every machine.
    chargeWork(1);
    const int32_t p = ReadPos;
    if (RunWork() > kRunawayWorkLimit) {
        markCommandAt(p);
        throw runawayReport(kRunawayWorkLimit, "characters of commands were read");
    }
    if (!head) {
        ReadPos = p + 1;
        return;
    }
    ReadPos = p + 3;
    Handler h = findCommand(charAt(p + 1), charAt(p + 2));
    if (!h) return;  // a pair that names no command: the run steps over the rest of its braces
    startCommand(p);
    (this->*h)();
    finishCommand();
}

void TOrvane_Demo::stopForTooManyCommands() const { throw runawayReport(kRunawayLimit, "commands ran"); }

}  // namespace orv
