// Label colours under the pointer: MenuLabelMouseMove, MenuLabelMouseLeave, Label_NextMouseLeave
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
}  // namespace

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
