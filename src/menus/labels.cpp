// Script labels and the Next prompt's style:
//   FindLabel, lb lc le la lf hd sh ln, labelClicked
#include "shell/Unit1.h"
#include "toolkit/IntConv.h"

namespace orv {

namespace {
// "0" as the text of a number argument keeps the value; a written 0 arrives as "00".
bool keepsNumber(const std::string& arg) { return arg == "0"; }
}  // namespace

TLabel* TOrvane_Demo::FindLabel(const std::string& name) const {
    for (TLabel* l : Labels)
        if (l && l->Name() == name) return l;
    return nullptr;
}

// Every label command reads its arguments into one string, as a word that names no variable
// leaves the previous argument's text in place.

// The arguments lb, lc and ln share, in the order all three read them: size, text, colour and
// hover colour (with the pointer handlers set between them), font.
void TOrvane_Demo::readLabelStyle(TLabel* l, std::string& arg) {
    GetArgument(arg);
    if (!keepsNumber(arg)) l->Font().SetSize(StrToInt(arg));
    GetArgument(arg);
    if (!arg.empty()) l->SetCaption(arg);
    GetArgument(arg);
    if (!arg.empty()) applyLabelColor(l, arg);
    l->OnMouseLeave = [this](TControl* s) { MenuLabelMouseLeave(s); };
    GetArgument(arg);
    if (!arg.empty()) applyLabelActiveColor(l, arg);
    l->OnMouseMove = [this](TControl* s, int, int) { MenuLabelMouseMove(s); };
    GetArgument(arg);
    if (!arg.empty()) l->Font().SetName(arg);
}

void TOrvane_Demo::Cmd_lb() {
    std::string arg;
    Labels.push_back(nullptr);
    LabelTargets.emplace_back();
    TLabel* l = create<TLabel>();
    Labels.back() = l;
    l->SetParent(this);

    GetArgument(arg);
    // A label without name and text shows its new name until it is given a text.
    const bool captionFollowsName = l->Name().empty() && l->Caption().empty();
    l->SetName(arg);
    if (captionFollowsName && !arg.empty()) l->SetCaption(arg);

    GetArgument(arg);
    if (!arg.empty()) SetLabelAttributes(l, arg);
    GetArgument(arg);
    if (!keepsNumber(arg)) l->SetLeft(StrToInt(arg));
    GetArgument(arg);
    if (!keepsNumber(arg)) l->SetTop(StrToInt(arg));
    readLabelStyle(l, arg);
}

void TOrvane_Demo::Cmd_lc() {
    std::string arg;
    GetArgument(arg);
    TLabel* l = FindLabel(arg);
    if (!l) return;
    GetArgument(arg);
    if (!keepsNumber(arg)) l->SetLeft(StrToInt(arg));
    GetArgument(arg);
    if (!keepsNumber(arg)) l->SetTop(StrToInt(arg));
    readLabelStyle(l, arg);
    GetArgument(arg);
    if (!arg.empty()) SetLabelAttributes(l, arg);
}

// One property at a time, applied as given: "0" sets 0 and an empty text is applied too.
void TOrvane_Demo::Cmd_le() {
    std::string arg;
    GetArgument(arg);
    TLabel* l = FindLabel(arg);
    if (!l) return;
    GetArgument(arg);
    const std::string keyword = arg;
    if (keyword == "Top" || keyword == "Y") {
        GetArgument(arg);
        l->SetTop(StrToInt(arg));
    } else if (keyword == "Left" || keyword == "X") {
        GetArgument(arg);
        l->SetLeft(StrToInt(arg));
    } else if (keyword == "Size") {
        GetArgument(arg);
        l->Font().SetSize(StrToInt(arg));
    } else if (keyword == "Text") {
        GetArgument(arg);
        l->SetCaption(arg);
    } else if (keyword == "Color") {
        GetArgument(arg);
        applyLabelColor(l, arg);
    } else if (keyword == "Active color") {
        GetArgument(arg);
        applyLabelActiveColor(l, arg);
    } else if (keyword == "Font") {
        GetArgument(arg);
        if (!arg.empty()) l->Font().SetName(arg);
    } else if (keyword == "Attributes") {
        GetArgument(arg);
        l->Font().ClearStyle();
        SetLabelAttributes(l, arg);
    }
}

void TOrvane_Demo::Cmd_la() {
    std::string arg;
    GetArgument(arg);
    TLabel* l = FindLabel(arg);
    if (!l) return;
    GetArgument(arg);
    for (size_t i = 0; i < Labels.size(); ++i)
        if (Labels[i] == l) LabelTargets[i] = arg;
    l->OnClick = [this](TControl* s) { labelClicked(s); };
}

void TOrvane_Demo::Cmd_lf() {
    std::string arg;
    GetArgument(arg);
    TLabel* l = FindLabel(arg);
    if (!l) return;
    for (TLabel*& slot : Labels)
        if (slot == l) slot = nullptr;
    destroy(l);
}

void TOrvane_Demo::Cmd_hd() {
    std::string arg;
    GetArgument(arg);
    if (TLabel* l = FindLabel(arg)) l->Hide();
}

void TOrvane_Demo::Cmd_sh() {
    std::string arg;
    GetArgument(arg);
    if (TLabel* l = FindLabel(arg)) l->Show();
}

void TOrvane_Demo::Cmd_ln() {
    std::string arg;
    TLabel* n = Label_Next;
    GetArgument(arg);
    if (arg == "Main")
        n->SetParent(this);
    else if (arg == "Text")
        n->SetParent(Form2);
    n->BringToFront();

    GetArgument(arg);
    if (!arg.empty()) SetLabelAttributes(n, arg);
    // Far-anchored values count from the parent's right and bottom edges to the label's own
    // left and top edges.
    GetArgument(arg);
    if (!keepsNumber(arg)) {
        const int32_t v = StrToInt(arg);
        n->SetLeft(AnchorFar ? wrap32(int64_t{n->Parent()->Width()} - v) : v);
    }
    GetArgument(arg);
    if (!keepsNumber(arg)) {
        const int32_t v = StrToInt(arg);
        if (AnchorFar) {
            AnchorFar = false;
            n->SetTop(wrap32(int64_t{n->Parent()->Height()} - v));
        } else {
            n->SetTop(v);
        }
    }
    readLabelStyle(n, arg);
}

// The target is read when the click comes, so a later la counts; a label that has been freed
// in the meantime is in no slot and its click does nothing.
void TOrvane_Demo::labelClicked(TControl* sender) {
    size_t slot = Labels.size();
    for (size_t i = 0; i < Labels.size(); ++i)
        if (Labels[i] && Labels[i] == sender) {
            slot = i;
            break;
        }
    if (slot == Labels.size()) return;
    ReadPos = 1;
    const std::string& target = LabelTargets[slot];
    const bool file = target.size() >= 4 && target.compare(target.size() - 4, 4, ".txt") == 0;
    CurLine = (file ? "{jm '" : "{gt '") + target + "'}";
    AwaitSprite = false;
    String_Timer.SetEnabled(true);
}

}  // namespace orv
