// Colour names and codes, attribute letters, and label colours under the pointer:
//   GetColor, LbGetColor, LbGetActiveColor, SetFontAttributes, SetLabelAttributes,
//   MenuLabelMouseMove, MenuLabelMouseLeave, Label_NextMouseLeave
#include "shell/Unit1.h"

namespace orv {

namespace {
// A colour code of a label's Tag to its colour; unknown codes fall back to `otherwise`.
TColor colorOfCode(int32_t code, TColor otherwise) {
    switch (code) {
        case 1: return clRed;
        case 2: return clWhite;
        case 3: return clGray;
        case 4: return clMedGray;
        case 5: return clBlack;
        case 6: return clLime;
        default: return otherwise;
    }
}
struct NamedColor {
    const char* name;
    TColor color;
    int32_t code;
};
const NamedColor kColors[] = {{"Red", clRed, 1},     {"White", clWhite, 2}, {"Gray", clGray, 3},
                              {"MedGray", clMedGray, 4}, {"Black", clBlack, 5}, {"Lime", clLime, 6}};

const NamedColor* findColor(const std::string& name) {
    for (const NamedColor& c : kColors)
        if (name == c.name) return &c;
    return nullptr;
}
int32_t codeOf(const std::string& name) {
    const NamedColor* c = findColor(name);
    return c ? c->code : 0;
}
}  // namespace

// A name outside the table gives black, the colour a label without a colour code shows too.
TColor TOrvane_Demo::GetColor(const std::string& name) {
    const NamedColor* c = findColor(name);
    return c ? c->color : clBlack;
}

int32_t TOrvane_Demo::LbGetColor(int32_t tag, const std::string& name) { return tag % 100 + 100 * codeOf(name); }

int32_t TOrvane_Demo::LbGetActiveColor(int32_t tag, const std::string& name) {
    return (tag / 100) * 100 + codeOf(name);
}

void TOrvane_Demo::SetFontAttributes(TFont& font, const std::string& letters) {
    font.SetBold(letters.find('b') != std::string::npos);
    font.SetItalic(letters.find('i') != std::string::npos);
}

// The z sets a flag of the whole player, whatever label the letters go to: only ln reads it.
void TOrvane_Demo::SetLabelAttributes(TLabel* label, const std::string& letters) {
    SetFontAttributes(label->Font(), letters);
    label->SetTransparent(letters.find('t') != std::string::npos);
    AnchorFar = letters.find('z') != std::string::npos;
}

// Colouring a label by name: the normal colour shows at once, the hover colour waits for the
// pointer.
void TOrvane_Demo::applyLabelColor(TLabel* l, const std::string& name) {
    l->Tag = LbGetColor(l->Tag, name);
    l->Font().SetColor(GetColor(name));
}

void TOrvane_Demo::applyLabelActiveColor(TLabel* l, const std::string& name) {
    l->Tag = LbGetActiveColor(l->Tag, name);
}

void TOrvane_Demo::MenuLabelMouseMove(TControl* sender) {
    if (auto* l = dynamic_cast<TLabel*>(sender)) l->Font().SetColor(colorOfCode(l->Tag % 100, clMedGray));
}

void TOrvane_Demo::MenuLabelMouseLeave(TControl* sender) {
    if (auto* l = dynamic_cast<TLabel*>(sender)) l->Font().SetColor(colorOfCode(l->Tag / 100, clBlack));
}

void TOrvane_Demo::Label_NextMouseLeave(TControl* sender) {
    if (auto* l = dynamic_cast<TLabel*>(sender)) l->Font().SetColor(clBlack);
}

}  // namespace orv
