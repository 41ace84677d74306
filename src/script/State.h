// The interpreter state: one struct of plain fields, owned by the main window object. Every
// handler of the player reads and writes it directly; nothing else keeps a copy.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/Controls.h"
#include "toolkit/StringList.h"

namespace orv {

// A place in the current script: 1-based character, 0-based line; (-1, -1) is "none".
struct ScriptPos {
    int32_t Pos = 0;
    int32_t Line = 0;
};

struct TVar {
    std::string Name;
    int32_t Value = 0;
};

struct TSpriteState {
    int32_t Clicks = 0;
    int32_t Pinned = 0;
};

// The style of the next choice menu.
struct TCaseAttributes {
    std::unique_ptr<TFont> Font;  // made by the first ca
    bool Transparent = false;
    bool UseParent = false;
    bool FromRight = false;
    bool FromBottom = false;
    bool ParentRight = false;
    bool ParentBottom = false;
    bool AltStacking = false;
    int32_t X = 0;
    int32_t Y = 0;
    std::string ParentName;
    int32_t ColorTag = 0;
};

struct TInterpreterState {
    // Script and reading position.
    std::unique_ptr<TStringList> Script;  // absent until the first load, and again after close
    std::string ScriptFile;
    std::string CurLine;
    int32_t ReadPos = 0;
    int32_t LineIndex = 0;
    unsigned char CurChar = 0;

    // Run control.
    bool InCommand = false;
    bool StopRun = false;
    bool Returned = false;
    bool RunDone = false;
    bool HardBreak = false;
    bool WordFits = false;
    bool Held = false;
    bool AwaitSprite = false;
    bool PauseOff = false;
    bool TextWindowOn = false;
    bool AnchorFar = false;

    // Typing metrics.
    int32_t MaxStringLength = 0;
    int32_t TypeDelay = 0;
    int32_t CharWidthFix = 0;

    // Jump points.
    std::string ReturnFile;
    ScriptPos ReturnPoint{0, 0};
    ScriptPos ChoiceTarget{0, 0};

    // Collections; the controls belong to the main window, these only refer to them.
    std::vector<TVar> Vars;
    std::vector<TLabel*> Labels;
    std::vector<std::string> LabelTargets;
    std::vector<TLabel*> ChoiceItems;
    std::vector<std::string> ChoiceTargets;
    std::vector<TImage*> Images;
    std::vector<TSpriteState> SpriteState;
    TCaseAttributes CaseStyle;

    // Constant character sets, filled at start-up.
    std::string Separators;
    std::string Operators;

    // CurLine[p]: positions 1..Length are characters; everything else reads as NUL.
    unsigned char charAt(int32_t p) const {
        return (p >= 1 && p <= static_cast<int32_t>(CurLine.size()))
                   ? static_cast<unsigned char>(CurLine[static_cast<size_t>(p - 1)])
                   : 0;
    }
    int32_t lineLength() const { return static_cast<int32_t>(CurLine.size()); }
};

}  // namespace orv
