// The script store: ReadTxtFile, MoveCursorTo, FindLexeme, ScriptLine
#include "shell/Unit1.h"
#include "toolkit/Errors.h"

namespace orv {

const std::string& TOrvane_Demo::ScriptLine(int32_t i) const {
    if (!Script) throw EListError(i);
    return Script->Get(i);
}

void TOrvane_Demo::ReadTxtFile(const std::string& path) {
    Script.reset();
    ScriptFile = path;
    Script = std::make_unique<TStringList>();
    Script->LoadFromFile(app().files(), path);
    LineIndex = 0;
}

void TOrvane_Demo::MoveCursorTo(ScriptPos p) {
    CurLine = ScriptLine(p.Line);
    ReadPos = p.Pos;
    LineIndex = p.Line + 1;
}

ScriptPos TOrvane_Demo::FindLexeme(const std::string& name) {
    const std::string marker = "{" + name + "}";
    // Line 0 is read even when the script has none, which is the list-index error.
    int32_t j = 0;
    do {
        const size_t p = ScriptLine(j).find(marker);
        if (p != std::string::npos) return {static_cast<int32_t>(p) + 1, j};
        ++j;
    } while (j < ScriptCount());
    return {-1, -1};
}

}  // namespace orv
