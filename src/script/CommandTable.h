// The script syntax as one table and two pure rules, shared by the player and the authors'
// tools: which text starts a command (the rule ReadInstruction applies), how the next
// argument's text is scanned (the scan GetArgument makes before it evaluates a word), and the
// 38 commands with the kinds of the arguments they read, in reading order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace orv {

// What an argument of a command stands for, so that a tool can check it without running it.
enum class TArgKind : char {
    Number = 'n',         // converted to an integer
    Text = 'x',           // any text
    Marker = 'M',         // a marker of the current script (gt, if)
    Variable = 'v',       // a variable's name
    ScriptFile = 'S',     // "script/" + it (jm)
    SaveFile = 'V',       // "script/Save " + it (ld)
    Picture = 'P',        // "graph/" + it (bk, sp, pi)
    Sound = 'W',          // "sound/" + it (pl)
    Colour = 'c',         // a colour name
    LabelName = 'L',      // an existing script label's name
    NewLabelName = 'N',   // the name of a label being created (lb)
    SpriteName = 'k',     // an existing layer's name (cl)
    NewSpriteName = 'K',  // the name of a sprite being created (sp)
    Attributes = 'a',     // attribute letters
    Font = 'f',           // a font name
    MenuItems = 'i',      // items separated by | (cs)
    LabelTarget = 't',    // a marker, or a script file when it ends in ".txt" (la)
    Parent = 'p',         // "Main" or "Text" (ln), or a label name (ca with s)
    Property = 'r',       // a label property keyword (le)
};

struct TCommandInfo {
    char code[3];
    // The kinds of the arguments in the order they are read. For ca the two numbers X and Y
    // stand in place of one parent name when its attributes hold the letter s.
    std::string args;
    // The command ends the run of commands and waits (st, pa, br, cs, ex) or leaves the script
    // (jm, ld, rt).
    bool stops;
};

// Every command, in the order of the table.
const std::vector<TCommandInfo>& CommandInfos();
// The command of a letter pair, or nothing.
const TCommandInfo* FindCommandInfo(unsigned char a, unsigned char b);

// Whether a command head ("{", two letters that are no separators, then a blank or "}")
// starts at 1-based position p of line. (Inline: the run loop asks at every brace.)
inline bool IsCommandHead(const std::string& line, int32_t p) {
    const int32_t len = static_cast<int32_t>(line.size());
    if (p < 1 || p + 3 > len || line[static_cast<size_t>(p - 1)] != '{') return false;
    auto separator = [](char c) { return c == '\t' || c == '\r' || c == ' ' || c == '{' || c == '}'; };
    const char after = line[static_cast<size_t>(p + 2)];
    return !separator(line[static_cast<size_t>(p)]) && !separator(line[static_cast<size_t>(p + 1)]) &&
           (after == ' ' || after == '}');
}

// Where the text that starts at 1-based position a (no command head and no closing brace)
// ends: at the next closing brace, the next command head or the line's last character,
// whichever comes first. The character at a always belongs to it.
inline int32_t TextRunEnd(const std::string& line, int32_t a) {
    const int32_t len = static_cast<int32_t>(line.size());
    int32_t b = a + 1;
    for (; b < len; ++b) {
        const char c = line[static_cast<size_t>(b - 1)];
        if (c == '}' || (c == '{' && IsCommandHead(line, b))) break;
    }
    return b;
}

// How an argument is written, told by its first character.
enum class TArgForm { Number, Quoted, Word };

struct TArgText {
    TArgForm form = TArgForm::Word;
    std::string text;     // as delivered: a number with its leading "0", a quoted text, the raw word
    bool closed = true;   // a quoted argument found its closing quote
    bool dropped = false; // a number had characters other than digits, which were dropped
    bool empty = false;   // nothing was left to read on the line (the position stayed)
};

// Scans the next argument of line after 1-based position pos, moving pos as the player's
// reading position moves. A word is delivered raw: GetArgument evaluates it afterwards.
TArgText ScanArgument(const std::string& line, int32_t& pos);

}  // namespace orv
