// orvane lint: a static pass over the stored lines of every script, made with the player's own
// line splitting (TStringList), command recognition (IsCommandHead), argument scan
// (ScanArgument) and command table, so that it reads a script exactly as the player will.
#include "authoring/lint.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "backend/render/Cp1251.h"
#include "script/CommandTable.h"
#include "shell/Unit1.h"
#include "toolkit/Controls.h"
#include "toolkit/IntConv.h"
#include "toolkit/StoryFiles.h"
#include "toolkit/StringList.h"

namespace orv {

int LintResult::errors() const {
    return static_cast<int>(std::count_if(findings.begin(), findings.end(), [](const LintFinding& f) { return f.error; }));
}
int LintResult::warnings() const { return static_cast<int>(findings.size()) - errors(); }

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool isIdentifier(const std::string& s) {
    if (s.empty()) return false;
    const unsigned char f = static_cast<unsigned char>(s[0]);
    if (!(std::isalpha(f) || f == '_') || f >= 0x80) return false;
    for (unsigned char c : s)
        if (c >= 0x80 || !(std::isalnum(c) || c == '_')) return false;
    return true;
}

// The names the main window's own members bear: a label or sprite may not take them.
const std::set<std::string> kReservedNames = {"label_next", "cursor", "cursor_timer", "text_timer",
                                              "string_timer", "dot_timer", "destructor_timer"};

const std::set<std::string> kLabelProperties = {"Top", "Y", "Left", "X", "Size", "Text", "Color",
                                                "Active color", "Font", "Attributes"};

// Files are as valid UTF-8 with at least one character beyond ASCII: then the file was saved
// in UTF-8, and every such character would show as two or three wrong letters.
bool looksLikeUtf8(const std::string& bytes, size_t& firstAt) {
    bool multi = false;
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int n = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (n < 0 || c == 0xC0 || c == 0xC1) return false;
        if (i + static_cast<size_t>(n) >= bytes.size()) return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return false;
        if (!multi) firstAt = i;
        multi = true;
        i += static_cast<size_t>(n) + 1;
    }
    return multi;
}

// The items of a menu text with the marker a click on each goes to, by the menu's own rules.
struct MenuItem {
    std::string text, marker;
};
std::vector<MenuItem> menuItems(const std::string& menuText) {
    std::vector<MenuItem> items;
    for (const std::string& text : TOrvane_Demo::SplitMenuText(menuText)) {
        std::string caption, target;
        TOrvane_Demo::SplitMenuItem(text, caption, target);
        items.push_back({text, TOrvane_Demo::MenuClickMarker(target)});
    }
    return items;
}

struct Arg {
    TArgText a;
    TArgKind kind;
    int col;  // where its first character stands, from 1
};

struct Command {
    int line, col;
    const TCommandInfo* info;
    std::string code;
    std::vector<Arg> args;
    bool closed = true;  // its closing brace is on the line
    int endCol = 0;      // the column just past the command's text
};

// Something the run meets on its way, in script order: typed text, a command that waits or
// leaves (the run cannot go round in a circle past it), a condition, or any other command.
struct Step {
    int line, col;
    enum Kind { Typed, Stop, Condition, Plain } kind;
};

struct ScriptFileInfo {
    std::string name;  // "script/apex.txt", as the folder spells it
    std::string bytes;
    TStringList lines;
    std::vector<Command> commands;
    std::vector<Step> steps;
    // Every text between a "{" and the next "}", with the first place it stands.
    std::unordered_map<std::string, std::pair<int, int>> markers;
    bool reached = false;

    // The first place of the marker {name}, as FindLexeme finds it; line 0 when none.
    std::pair<int, int> findMarker(const std::string& name) const {
        if (name.find('}') == std::string::npos) {
            const auto it = markers.find(name);
            return it == markers.end() ? std::make_pair(0, 0) : it->second;
        }
        const std::string m = "{" + name + "}";
        for (int j = 0; j < lines.Count(); ++j) {
            const size_t p = lines.Get(j).find(m);
            if (p != std::string::npos) return {j + 1, static_cast<int>(p) + 1};
        }
        return {0, 0};
    }
};

class Linter {
public:
    explicit Linter(const std::string& dir) : dir_(dir), files_(dir) {}

    LintResult run() {
        loadScripts();
        for (auto& [key, f] : scripts_) parse(f);
        collectNames();
        for (auto& [key, f] : scripts_) check(f);
        reach();
        std::stable_sort(result_.findings.begin(), result_.findings.end(), [](const LintFinding& a, const LintFinding& b) {
            return std::tie(a.file, a.line, a.col) < std::tie(b.file, b.line, b.col);
        });
        return std::move(result_);
    }

private:
    void report(const std::string& file, int line, int col, bool error, const std::string& message1251) {
        result_.findings.push_back({utf8Of1251(file), line, col, error, utf8Of1251(message1251)});
    }

    void loadScripts() {
        // Entries of an archive that are taken for none: the author sees why a file is missing.
        if (const StoryArchive* a = files_.archive())
            for (const auto& left : a->leftOut())
                report(files_.reportName(cp1251OfUtf8(left.name)), 0, 0, false, "this entry is left out: " + left.why);
        if (const StoryArchive* a = files_.archive())
            for (const auto& f : a->files())
                if (!f.refused.empty()) report(files_.reportName(f.path), 0, 0, true, f.refused);
        const auto listing = files_.list("script");
        if (!listing) {
            report("script", 0, 0, true, "the story has no script folder");
            return;
        }
        scriptDir_ = listing->folder;
        for (const std::string& n : listing->files) {
            ScriptFileInfo& f = scripts_[lower(n)];
            f.name = scriptDir_ + "/" + n;
            try {
                f.bytes = files_.readAll("script/" + n);
            } catch (const std::exception& e) {
                report(f.name, 0, 0, true, e.what());
            }
            f.lines.SetText(f.bytes);
            ++result_.files;
            result_.lines += f.lines.Count();
        }
    }

    // Reads the commands, markers and typed text of one file, line by line, the way the run
    // loop and the pump walk through it.
    void parse(ScriptFileInfo& f) {
        for (int j = 0; j < f.lines.Count(); ++j) {
            const std::string& line = f.lines.Get(j);
            const int len = static_cast<int>(line.size());
            // Markers: any text between a "{" and the next "}".
            for (size_t open = line.find('{'); open != std::string::npos; open = line.find('{', open + 1)) {
                const size_t close = line.find('}', open + 1);
                if (close == std::string::npos) break;
                f.markers.emplace(line.substr(open + 1, close - open - 1),
                                  std::make_pair(j + 1, static_cast<int>(open) + 1));
            }
            int p = 1;
            bool inBraces = false;  // in the rest of a command's braces, which the run passes over
            while (p <= len) {
                const char c = line[static_cast<size_t>(p - 1)];
                if (c == '{' && IsCommandHead(line, p)) {
                    p = parseCommand(f, j + 1, line, p);
                    inBraces = true;
                    continue;
                }
                if (c == '}') {
                    inBraces = false;
                    ++p;
                    continue;
                }
                if (inBraces) {
                    ++p;
                    continue;
                }
                if (c == '{') {
                    const size_t close = line.find('}', static_cast<size_t>(p));
                    if (close == std::string::npos) {
                        report(f.name, j + 1, p, true,
                               "unclosed brace: the run reads on into the next line looking for '}'");
                        break;
                    }
                    p = static_cast<int>(close) + 2;
                    continue;
                }
                if (c != ' ' && c != '\t' && c != '\r') f.steps.push_back({j + 1, p, Step::Typed});
                ++p;
            }
        }
    }

    // One command at position p of a line: its arguments as the player scans them. Returns
    // where the walk goes on.
    int parseCommand(ScriptFileInfo& f, int lineNo, const std::string& original, int p) {
        Command cmd;
        cmd.line = lineNo;
        cmd.col = p;
        cmd.code = original.substr(static_cast<size_t>(p), 2);
        cmd.info = FindCommandInfo(static_cast<unsigned char>(cmd.code[0]), static_cast<unsigned char>(cmd.code[1]));
        const std::string& line = original;
        const int shift = 0;
        int32_t pos = p + 3;
        const int len = static_cast<int>(original.size());
        if (cmd.info) {
            std::string kinds = cmd.info->args;
            for (size_t k = 0; k < kinds.size(); ++k) {
                if (pos >= static_cast<int32_t>(line.size()) || line[static_cast<size_t>(pos - 1)] == '}') break;
                Arg arg;
                arg.kind = static_cast<TArgKind>(kinds[k]);
                arg.col = pos + 1 + shift;
                arg.a = ScanArgument(line, pos);
                if (arg.a.empty) break;
                cmd.args.push_back(arg);
                if (cmd.code == "ca" && k == 0) {
                    // With the letter s the menu is placed by a parent's name instead of X and Y.
                    if (arg.a.form != TArgForm::Word && arg.a.text.find('s') != std::string::npos) kinds = "apnccf";
                }
                // pi reads X from one character further on than sp does.
                if (cmd.code == "pi" && k == 0 && line[static_cast<size_t>(pos - 1)] != '}') ++pos;
            }
        } else {
            pos = p + 3;
        }
        // Where the command's text ends: the player passes over what the handler did not read,
        // up to the next "}".
        const int at = pos + shift;
        const size_t close = original.find('}', static_cast<size_t>(std::max(at - 1, p + 2)));
        cmd.closed = close != std::string::npos;
        cmd.endCol = cmd.closed ? static_cast<int>(close) + 2 : len + 1;
        f.commands.push_back(cmd);
        Step::Kind kind = Step::Plain;
        if (cmd.info && cmd.info->stops) kind = Step::Stop;
        if (cmd.code == "if") kind = Step::Condition;
        if (cmd.code == "df" || cmd.code == "dh" || cmd.code == "dq") kind = Step::Typed;  // they type dots
        f.steps.push_back({lineNo, p, kind});
        if (!cmd.closed) return len + 1;
        // Text inside the braces that no argument took is walked as the run walks it: command
        // heads in it are carried out.
        return std::max(at, p + 3);
    }

    bool literal(const Arg& a) const { return a.a.form != TArgForm::Word; }

    void collectNames() {
        for (auto& [key, f] : scripts_)
            for (const Command& c : f.commands) {
                if (!c.info) continue;
                for (const Arg& a : c.args) {
                    if (!literal(a)) continue;
                    if (c.code == "vr") variables_.insert(a.a.text);
                    if (a.kind == TArgKind::NewLabelName) labelNames_.insert(a.a.text);
                    if (a.kind == TArgKind::NewSpriteName) spriteNames_.insert(a.a.text);
                    if (c.code == "lf") freedLabels_.insert(lower(a.a.text));
                }
                if (c.code == "fr") spritesFreed_ = true;
            }
    }

    // The story file a name means, found as the player finds it (any letter case); empty
    // when there is none. `exact` tells whether the letter case matches as written.
    std::string scriptNamed(const std::string& name, bool& exact) const {
        exact = false;
        const auto it = scripts_.find(lower(name));
        if (it == scripts_.end() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
            return {};
        exact = it->second.name == scriptDir_ + "/" + name;
        return it->first;
    }

    void checkFile(const ScriptFileInfo& f, const Command& c, const Arg& a, const std::string& prefix,
                   const std::string& what) {
        bool exact = false;
        const std::string key = scriptNamed(prefix + a.a.text, exact);
        if (key.empty()) {
            report(f.name, c.line, c.col, true, what + " '" + prefix + a.a.text + "' does not exist in script/");
        } else {
            if (!exact)
                report(f.name, c.line, c.col, false,
                       "'" + prefix + a.a.text + "' matches " + scripts_.at(key).name + " only in another letter case");
            edges_[lower(f.name)].push_back(key);
        }
    }

    void checkMarker(const ScriptFileInfo& f, const Command& c, int col, const std::string& name,
                     const std::string& what, bool error) {
        if (f.findMarker(name).first) return;
        std::string elsewhere;
        for (const auto& [key, g] : scripts_)
            if (&g != &f && g.findMarker(name).first) {
                elsewhere = g.name;
                break;
            }
        report(f.name, c.line, col, error,
               what + " names no marker {" + name + "} in this file" +
                   (elsewhere.empty() ? std::string() : " (markers are looked for in the current file only; it is in " + elsewhere + ")"));
    }

    void checkNumber(const ScriptFileInfo& f, const Command& c, const Arg& a) {
        const std::string& t = a.a.text;
        if (a.a.form == TArgForm::Number) {
            if (!tryStrToInt(t)) report(f.name, c.line, c.col, true, "the number " + t.substr(1) + " does not fit in 32 bits");
            else if (a.a.dropped)
                report(f.name, c.line, c.col, false, "characters other than digits in a number are dropped: it reads " + t.substr(1));
            return;
        }
        if (a.a.form == TArgForm::Quoted) {
            if (a.a.closed && !tryStrToInt(t))
                report(f.name, c.line, c.col, true, "'" + t + "' is not a number (the player stops with a conversion error)");
            return;
        }
        checkWord(f, c, a);
    }

    // A bare word is a variable or a one-operator expression; anything else is kept from the
    // previous argument or fails the conversion.
    void checkWord(const ScriptFileInfo& f, const Command& c, const Arg& a) {
        const std::string& t = a.a.text;
        const size_t k = t.find_first_of("*+-/");
        if (k == std::string::npos) {
            if (!variables_.count(t))
                report(f.name, c.line, c.col, false,
                       "'" + t + "' names no variable (no vr declares it): the argument keeps the previous one's value; quote a text");
            return;
        }
        for (const std::string& operand : {t.substr(0, k), t.substr(k + 1)}) {
            if (operand.empty()) {
                report(f.name, c.line, c.col, true, "'" + t + "' has an empty operand (the player stops with a conversion error)");
                return;
            }
            if (std::isdigit(static_cast<unsigned char>(operand[0]))) {
                if (!tryStrToInt(operand))
                    report(f.name, c.line, c.col, true, "'" + operand + "' in '" + t + "' is not a number");
            } else if (!variables_.count(operand)) {
                report(f.name, c.line, c.col, true, "'" + operand + "' in '" + t + "' names no variable and is not a number");
            }
        }
    }

    void checkName(const ScriptFileInfo& f, const Command& c, const Arg& a, bool label) {
        const std::string& n = a.a.text;
        if (n.empty()) return;
        if (!isIdentifier(n)) {
            report(f.name, c.line, c.col, true,
                   "'" + n + "' is not a valid " + (label ? "label" : "sprite") +
                       " name (letters, digits and _, not starting with a digit)");
            return;
        }
        const std::string key = lower(n);
        if (kReservedNames.count(key)) {
            report(f.name, c.line, c.col, true, "the name '" + n + "' is taken by the player's own " + n);
            return;
        }
        const bool freed = label ? freedLabels_.count(key) > 0 : spritesFreed_;
        const auto it = created_.find(key);
        if (it != created_.end() && !freed) {
            report(f.name, c.line, c.col, true,
                   "a label or sprite named '" + it->second.first + "' already exists (made at " + it->second.second + ")");
            return;
        }
        if (it == created_.end())
            created_[key] = {n, utf8Of1251(f.name) + ":" + std::to_string(c.line) + ":" + std::to_string(c.col)};
    }

    // Said after a file that is not found when something else stands at its name (a folder, a
    // FIFO, a link leading out of the story): the author sees why a name that is there is taken
    // for none.
    std::string whyNoFile(const std::string& path) const {
        const auto found = files_.locate(path);
        if (found.problem == StoryFiles::Problem::None || found.problem == StoryFiles::Problem::Missing) return "";
        std::string reason = StoryFiles::reasonOf(found);
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
        return ": " + reason;
    }

    void checkPicture(const ScriptFileInfo& f, const Command& c, const Arg& a) {
        const std::string& n = a.a.text;
        if (n.empty() && c.code == "bk") return;  // clears the background on purpose
        const size_t dot = n.find_last_of('.');
        const std::string ext = dot == std::string::npos ? "" : n.substr(dot + 1);
        if (!PictureExtensionSupported(ext)) {
            report(f.name, c.line, c.col, true,
                   "the player cannot show '" + n + "': pictures are .bmp, .ico, .wmf, .emf, .jpg or .jpeg");
            return;
        }
        if (!files_.FileExists("graph/" + n))
            report(f.name, c.line, c.col, true,
                   "no picture graph/" + n + whyNoFile("graph/" + n) +
                       (c.code == "bk" ? " (the background is cleared)" : ""));
    }

    void checkColour(const ScriptFileInfo& f, const Command& c, const Arg& a) {
        const std::string& n = a.a.text;
        if (n.empty() || TOrvane_Demo::LbGetColor(0, n) != 0) return;
        std::string hint;
        for (const char* known : {"Red", "White", "Gray", "MedGray", "Black", "Lime"})
            if (lower(n) == lower(known)) hint = std::string(" (colour names are case-sensitive: write '") + known + "')";
        report(f.name, c.line, c.col, true,
               "'" + n + "' is no colour name" +
                   (hint.empty() ? std::string(" (Red, White, Gray, MedGray, Black, Lime)") : hint));
    }

    void check(ScriptFileInfo& f) {
        size_t first = 0;
        if (looksLikeUtf8(f.bytes, first)) {
            int line = 1, col = 1;
            for (size_t i = 0; i < first; ++i) {
                if (f.bytes[i] == '\n' || (f.bytes[i] == '\r' && (i + 1 >= f.bytes.size() || f.bytes[i + 1] != '\n'))) {
                    ++line;
                    col = 1;
                } else if (f.bytes[i] != '\r') {
                    ++col;
                }
            }
            report(f.name, line, col, true,
                   "the file looks like UTF-8; scripts are read as Windows-1251 (convert it with "
                   "iconv -f UTF-8 -t WINDOWS-1251)");
        }
        for (const Command& c : f.commands) {
            if (!c.info) {
                if (!isMarkerTarget(f, c))
                    report(f.name, c.line, c.col, true, "'{" + c.code + "}' is no command (it is passed over)");
                continue;
            }
            if (!c.closed) report(f.name, c.line, c.col, true, "unclosed brace: the command has no '}' on its line");
            size_t needed = c.info->args.size();
            if (c.code == "ca" && !c.args.empty() && literal(c.args[0]) && c.args[0].a.text.find('s') != std::string::npos)
                needed = 6;
            if (c.code == "le" && c.args.size() >= 2 && literal(c.args[1]) && !kLabelProperties.count(c.args[1].a.text))
                needed = 2;
            if (c.args.size() < needed)
                report(f.name, c.line, c.col, true,
                       c.code + " reads " + std::to_string(needed) + " argument" + (needed == 1 ? "" : "s") + ", " +
                           std::to_string(c.args.size()) + " given (the rest is read from what follows)");
            for (const Arg& a : c.args) {
                if (a.a.form == TArgForm::Quoted && !a.a.closed)
                    report(f.name, c.line, c.col, true, "unclosed quote: the argument reads as '0'");
                if (a.kind == TArgKind::Number) {
                    checkNumber(f, c, a);
                    continue;
                }
                if (a.a.form == TArgForm::Word) {
                    if (a.kind != TArgKind::Text) checkWord(f, c, a);
                    continue;
                }
                if (!a.a.closed) continue;
                switch (a.kind) {
                    case TArgKind::Marker:
                        if (!a.a.text.empty() || c.code == "gt") checkMarker(f, c, c.col, a.a.text, c.code, true);
                        break;
                    case TArgKind::ScriptFile: checkFile(f, c, a, "", "the script"); break;
                    case TArgKind::SaveFile: checkFile(f, c, a, "Save ", "the saved script"); break;
                    case TArgKind::Picture: checkPicture(f, c, a); break;
                    case TArgKind::Sound: {
                        const std::string& n = a.a.text;
                        if (lower(n.size() >= 4 ? n.substr(n.size() - 4) : n) != ".wav")
                            report(f.name, c.line, c.col, true, "the player plays .wav sounds only, not '" + n + "'");
                        else if (!files_.FileExists("sound/" + n))
                            report(f.name, c.line, c.col, true,
                                   "no sound sound/" + n + whyNoFile("sound/" + n) + " (nothing plays)");
                        break;
                    }
                    case TArgKind::Colour: checkColour(f, c, a); break;
                    case TArgKind::NewLabelName: checkName(f, c, a, true); break;
                    case TArgKind::NewSpriteName: checkName(f, c, a, false); break;
                    case TArgKind::LabelName:
                        if (!labelNames_.count(a.a.text))
                            report(f.name, c.line, c.col, false, "no lb makes a label named '" + a.a.text + "'");
                        break;
                    case TArgKind::SpriteName:
                        if (!spriteNames_.count(a.a.text))
                            report(f.name, c.line, c.col, false, "no sp makes a sprite named '" + a.a.text + "'");
                        break;
                    case TArgKind::Variable:
                        if (c.code != "vr" && !variables_.count(a.a.text))
                            report(f.name, c.line, c.col, false,
                                   "no vr declares '" + a.a.text + "': " + c.code + " does nothing");
                        break;
                    case TArgKind::LabelTarget: checkTarget(f, c, a); break;
                    case TArgKind::MenuItems:
                        for (const MenuItem& item : menuItems(a.a.text))
                            checkMarker(f, c, c.col, item.marker, "the menu item '" + item.text + "'", true);
                        break;
                    case TArgKind::Parent:
                        if (c.code == "ln" && a.a.text != "Main" && a.a.text != "Text")
                            report(f.name, c.line, c.col, false,
                                   "ln's parent is 'Main' or 'Text'; '" + a.a.text + "' leaves it where it is");
                        break;
                    case TArgKind::Property:
                        if (!kLabelProperties.count(a.a.text))
                            report(f.name, c.line, c.col, false, "'" + a.a.text + "' is no label property (le does nothing)");
                        break;
                    default: break;
                }
            }
            if (c.code == "pi" && c.args.size() >= 2 && literal(c.args[0])) checkPictureSeparation(f, c);
            if ((c.code == "jm" || c.code == "ld") && c.closed) {
                const std::string& line = f.lines.Get(c.line - 1);
                if (c.endCol - 1 < static_cast<int>(line.size()))
                    report(f.name, c.line, c.endCol, false,
                           "text after " + c.code + " on the same line is dropped: end the line after the command");
            }
            if (c.code == "gt" && !c.args.empty() && literal(c.args[0])) checkLoop(f, c);
            if (c.code == "jm" && c.closed && !c.args.empty() && literal(c.args[0])) checkReturnGuard(f, c);
        }
        checkSpriteMarkers(f);
        checkLastLine(f);
    }

    // A run on the script's last line ends after its first brace group: only the first
    // command of a run there is carried out, and what follows it is dropped. Only st and pa
    // let the line go on (typing resumes after the reader's answer or the pause). Each dropped
    // command and each dropped stretch of text is reported once.
    void checkLastLine(const ScriptFileInfo& f) {
        if (f.lines.Count() == 0) return;
        const int last = f.lines.Count();
        const std::string& line = f.lines.Get(last - 1);
        const int len = static_cast<int>(line.size());
        const std::string fix = ": end each script with an empty line";
        bool dropping = false, inStretch = false;
        int p = 1;
        while (p <= len) {
            const char c = line[static_cast<size_t>(p - 1)];
            if (c != '{') {
                if (dropping && !inStretch && c != ' ' && c != '\t' && c != '\r') {
                    report(f.name, last, p, false, "the script's last line types no text after a command" + fix);
                    inStretch = true;
                }
                ++p;
                continue;
            }
            inStretch = false;
            const Command* cmd = nullptr;
            for (const Command& k : f.commands)
                if (k.line == last && k.col == p) cmd = &k;
            int end;
            if (cmd) {
                end = cmd->endCol;
            } else {
                const size_t close = line.find('}', static_cast<size_t>(p));
                end = close == std::string::npos ? len + 1 : static_cast<int>(close) + 2;
            }
            if (dropping) {
                if (cmd && cmd->info)
                    report(f.name, last, p, false,
                           "the script's last line carries out only the first command of a run: " + cmd->code +
                               " here does not run" + fix);
            } else if (!(cmd && (cmd->code == "st" || cmd->code == "pa"))) {
                dropping = true;
            }
            p = std::max(end, p + 1);
        }
    }

    // rt goes back to the line of the last jm and runs it again from its start, the jm with
    // it: the story goes round again, and labels made there are made twice. The guard is an
    // if before the jm on that line testing a variable the file jumped to sets to that value
    // ({if 'seen' 1 'after'}{jm 'part.txt'}, part.txt holding {eq 'seen' 1}).
    void checkReturnGuard(const ScriptFileInfo& f, const Command& c) {
        bool exact = false;
        const std::string key = scriptNamed(c.args[0].a.text, exact);
        if (key.empty()) return;
        const ScriptFileInfo& target = scripts_.at(key);
        bool returns = false;
        for (const Command& d : target.commands) returns = returns || d.code == "rt";
        if (!returns) return;
        auto valueOf = [this](const Arg& a) { return literal(a) ? tryStrToInt(a.a.text) : std::nullopt; };
        for (const Command& guard : f.commands) {
            if (guard.line != c.line || guard.col >= c.col || guard.code != "if" || guard.args.size() < 2 ||
                !literal(guard.args[0]) || !valueOf(guard.args[1]))
                continue;
            for (const Command& set : target.commands)
                if (set.code == "eq" && set.args.size() >= 2 && literal(set.args[0]) &&
                    set.args[0].a.text == guard.args[0].a.text && valueOf(set.args[1]) == valueOf(guard.args[1]))
                    return;
        }
        report(f.name, c.line, c.col, false,
               "rt in " + target.name + " comes back to this line and runs it again from its start, this jm " +
                   "too: guard it, as in {if 'seen' 1 'after'}{jm '" + c.args[0].a.text +
                   "'}, with {eq 'seen' 1} in " + target.name);
    }

    // A brace group that starts like a command but names none is fine as a marker that a
    // jump, a menu item or a sprite click goes to.
    bool isMarkerTarget(const ScriptFileInfo& f, const Command& c) const {
        const std::string& line = f.lines.Get(c.line - 1);
        const size_t close = line.find('}', static_cast<size_t>(c.col));
        const std::string name = close == std::string::npos ? "" : line.substr(static_cast<size_t>(c.col), close - static_cast<size_t>(c.col));
        if (name.compare(0, 4, "as '") == 0) return true;
        for (const auto& [key, g] : scripts_)
            for (const Command& d : g.commands)
                for (const Arg& a : d.args) {
                    if (!literal(a)) continue;
                    if ((a.kind == TArgKind::Marker || a.kind == TArgKind::LabelTarget) && a.a.text == name) return true;
                    if (a.kind == TArgKind::MenuItems)
                        for (const MenuItem& item : menuItems(a.a.text))
                            if (item.marker == name) return true;
                }
        return false;
    }

    void checkTarget(const ScriptFileInfo& f, const Command& c, const Arg& a) {
        const std::string& t = a.a.text;
        const std::string end = t.size() >= 4 ? t.substr(t.size() - 4) : t;
        if (end == ".txt") {
            checkFile(f, c, a, "", "the label target");
            return;
        }
        if (lower(end) == ".txt") {
            report(f.name, c.line, c.col, true,
                   "the target '" + t + "' is taken as a marker, not a file: a script target ends in .txt exactly");
            return;
        }
        // The click comes later, in whatever file is current then: a marker in any file will do.
        for (const auto& [key, g] : scripts_)
            if (g.findMarker(t).first) return;
        report(f.name, c.line, c.col, true, "the label target names no marker {" + t + "} in any script");
    }

    // pi reads X one character later than sp: the working line loses its first character
    // after the file is read. Two characters must stand between the file and X.
    void checkPictureSeparation(const ScriptFileInfo& f, const Command& c) {
        const std::string& line = f.lines.Get(c.line - 1);
        const Arg& file = c.args[0];
        const size_t after = static_cast<size_t>(file.col - 1) + file.a.text.size() + 2;  // past the closing quote
        if (after + 1 < line.size() && line[after] == ' ' && line[after + 1] != ' ')
            report(f.name, c.line, c.col, true,
                   "pi reads X one character late: put two blanks between the file and X");
    }

    // A gt back to a marker with nothing typed, waited on or tested between them goes round
    // for ever (the runaway guard ends it with an error report).
    void checkLoop(const ScriptFileInfo& f, const Command& c) {
        const auto [ml, mc] = f.findMarker(c.args[0].a.text);
        if (!ml || std::make_pair(ml, mc) > std::make_pair(c.line, c.col)) return;
        auto it = std::upper_bound(f.steps.begin(), f.steps.end(), std::make_pair(ml, mc),
                                   [](const std::pair<int, int>& v, const Step& s) { return v < std::make_pair(s.line, s.col); });
        for (; it != f.steps.end() && std::make_pair(it->line, it->col) < std::make_pair(c.line, c.col); ++it)
            if (it->kind != Step::Plain) return;
        report(f.name, c.line, c.col, true,
               "gt '" + c.args[0].a.text + "' jumps back to {" + c.args[0].a.text +
                   "} with nothing typed or waited on the way: an endless loop");
    }

    // Markers {as 'NAME' N} that sprite clicks go to: the sprite must exist, and a sprite
    // waited on with br needs its first click's marker somewhere.
    void checkSpriteMarkers(const ScriptFileInfo& f) {
        bool waits = false;
        for (const auto& [key, g] : scripts_)
            for (const Command& c : g.commands) waits = waits || c.code == "br";
        for (const Command& c : f.commands) {
            if (c.code != "sp" || c.args.size() < 2 || !literal(c.args[1]) || !waits ||
                !isIdentifier(c.args[1].a.text) || kReservedNames.count(lower(c.args[1].a.text)))
                continue;
            const std::string marker = "as '" + c.args[1].a.text + "' 1";
            bool found = false;
            for (const auto& [key, g] : scripts_) found = found || g.findMarker(marker).first;
            if (!found)
                report(f.name, c.line, c.col, false,
                       "a click on sprite '" + c.args[1].a.text + "' leads nowhere: no marker {" + marker + "}");
        }
        for (int j = 0; j < f.lines.Count(); ++j) {
            const std::string& line = f.lines.Get(j);
            for (size_t at = line.find("{as '"); at != std::string::npos; at = line.find("{as '", at + 1)) {
                const size_t q = line.find('\'', at + 5);
                const size_t close = line.find('}', at + 1);
                if (q == std::string::npos || close == std::string::npos || q > close) continue;
                const std::string name = line.substr(at + 5, q - at - 5);
                const std::string count = line.substr(q + 1, close - q - 1);
                if (count.size() < 2 || count[0] != ' ' || !tryStrToInt(count.substr(1)) || count[1] == ' ')
                    report(f.name, j + 1, static_cast<int>(at) + 1, true,
                           "a sprite marker is written {as 'NAME' N}, one blank before the click count");
                else if (!spriteNames_.count(name))
                    report(f.name, j + 1, static_cast<int>(at) + 1, true,
                           "the marker {as '" + name + "' ...} names no sprite (no sp makes '" + name + "')");
            }
        }
    }

    void reach() {
        const auto apex = scripts_.find("apex.txt");
        if (apex == scripts_.end()) {
            if (!scriptDir_.empty()) report(scriptDir_ + "/apex.txt", 0, 0, true, "the story has no first script apex.txt");
            return;
        }
        std::vector<std::string> todo{"apex.txt"};
        apex->second.reached = true;
        while (!todo.empty()) {
            const std::string k = todo.back();
            todo.pop_back();
            for (const std::string& next : edges_[lower(scripts_[k].name)]) {
                ScriptFileInfo& g = scripts_[next];
                if (!g.reached) {
                    g.reached = true;
                    todo.push_back(next);
                }
            }
        }
        for (const auto& [key, f] : scripts_)
            if (!f.reached) report(f.name, 0, 0, false, "no jm, ld or label target from apex.txt leads to this file");
    }

    std::string dir_;
    StoryFiles files_;
    std::string scriptDir_;
    std::map<std::string, ScriptFileInfo> scripts_;  // by lower-case file name
    std::unordered_map<std::string, std::vector<std::string>> edges_;
    std::unordered_set<std::string> variables_, labelNames_, spriteNames_, freedLabels_;
    std::unordered_map<std::string, std::pair<std::string, std::string>> created_;  // lower name -> name, place
    bool spritesFreed_ = false;
    LintResult result_;
};

std::string placeOf(const LintFinding& f) {
    std::string s = f.file;
    if (f.line > 0) s += ":" + std::to_string(f.line);
    if (f.line > 0 && f.col > 0) s += ":" + std::to_string(f.col);
    return s;
}

}  // namespace

LintResult lintStory(const std::string& storyDir) { return Linter(storyDir).run(); }

int runLint(int argc, char** argv) {
    bool json = false, strict = false;
    std::string dir;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--strict") {
            strict = true;
        } else if (a == "--help" || a == "-h") {
            std::cout << "Usage: orvane lint [--json] [--strict] [STORY_DIR]\n"
                         "Checks every script of the story and reports FILE:LINE:COL: error|warning: message.\n"
                         "Exit status: 0 clean (or warnings only), 1 warnings only with --strict, 2 errors.\n";
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "orvane lint: unknown option " << a << "\n";
            return 2;
        } else if (dir.empty()) {
            dir = a;
        } else {
            std::cerr << "orvane lint: only one story folder, got '" << dir << "' and '" << a << "'\n";
            return 2;
        }
    }
    if (dir.empty()) dir = ".";
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
        std::cerr << "orvane lint: " << dir << " is not a folder\n";
        return 2;
    }
    // A file is a story's archive, or nothing to work on.
    if (S_ISREG(st.st_mode)) {
        const StoryFiles files(dir);
        if (!files.archiveProblem().empty()) {
            std::cerr << "orvane lint: " << dir << " " << files.archiveProblem() << "\n";
            return 2;
        }
    }
    const LintResult r = lintStory(dir);
    const int errors = r.errors(), warnings = r.warnings();
    if (json) {
        nlohmann::ordered_json out;
        out["files"] = r.files;
        out["lines"] = r.lines;
        out["errors"] = errors;
        out["warnings"] = warnings;
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const LintFinding& f : r.findings)
            list.push_back({{"file", f.file},
                            {"line", f.line},
                            {"col", f.col},
                            {"severity", f.error ? "error" : "warning"},
                            {"message", f.message}});
        out["findings"] = list;
        std::cout << out.dump(2) << "\n";
    } else {
        for (const LintFinding& f : r.findings)
            std::cout << placeOf(f) << ": " << (f.error ? "error" : "warning") << ": " << f.message << "\n";
        std::cout << errors << " error" << (errors == 1 ? "" : "s") << ", " << warnings << " warning"
                  << (warnings == 1 ? "" : "s") << " in " << r.files << " script file" << (r.files == 1 ? "" : "s")
                  << " (" << r.lines << " lines)\n";
    }
    if (errors > 0) return 2;
    if (warnings > 0 && strict) return 1;
    return 0;
}

}  // namespace orv
