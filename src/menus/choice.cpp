// Choice menus: ca cs, SetCaseAttributes, CreateCase, SplitMenuText, CreateSwitch (and the
// placement of the items), menuItemClicked, removeChosenMenu
#include <algorithm>

#include "shell/Unit1.h"
#include "toolkit/IntConv.h"

namespace orv {

namespace {
bool has(const std::string& letters, char c) { return letters.find(c) != std::string::npos; }
bool isBlank(unsigned char c) { return c >= 1 && c <= 32; }

// The font a menu gets when no ca has made one yet: the platform's default.
std::unique_ptr<TFont> defaultMenuFont() {
    auto f = std::make_unique<TFont>();
    f->SetName("MS Sans Serif");
    f->SetSize(8);
    return f;
}

// The reference rectangle of the menu's parent: the text window, or the first live script
// label of that name; none when there is no such label.
bool menuParentRect(const TOrvane_Demo& m, int64_t& l, int64_t& t, int64_t& w, int64_t& h) {
    if (m.CaseStyle.ParentName == "Text") {
        l = m.Form2->Left(), t = m.Form2->Top(), w = m.Form2->Width(), h = m.Form2->Height();
        return true;
    }
    if (const TLabel* parent = m.FindLabel(m.CaseStyle.ParentName)) {
        l = parent->Left(), t = parent->Top(), w = parent->Width(), h = parent->Height();
        return true;
    }
    return false;
}

// Rows of the vertical rule, as steps of 2 S from the reference A: where item i of a menu of
// n items stands.
int64_t itemSteps(const TCaseAttributes& st, int32_t i, int32_t n) {
    if (!st.AltStacking && !st.FromBottom) return i - 1;
    if (!st.AltStacking) return -int64_t{n - i + 1};
    if (!st.FromBottom) return st.ParentBottom ? -int64_t{n - i} : int64_t{n - i};
    return st.ParentBottom ? i - 1 : -int64_t{i - 1};
}

// The moves of earlier items that the rules make as a column grows, made once for all n items.
void settleItems(TOrvane_Demo& m, int32_t n) {
    const TCaseAttributes& st = m.CaseStyle;
    int64_t pl, pt, pw, ph;
    if (n < 2 || !st.UseParent || !menuParentRect(m, pl, pt, pw, ph)) return;
    const int32_t sharedLeft = m.ChoiceItems[static_cast<size_t>(n - 1)]->Left();
    const int64_t S = m.ChoiceItems[0]->Font().Size();
    const int64_t a = st.ParentBottom ? pt + ph : pt;
    // Only these rows move the items before the newest one.
    const bool reflow = st.AltStacking != st.FromBottom;
    for (int32_t i = 1; i < n; ++i) {
        TLabel* item = m.ChoiceItems[static_cast<size_t>(i - 1)];
        if (st.FromRight) item->SetLeft(sharedLeft);
        if (reflow) item->SetTop(wrap32(a + 2 * itemSteps(st, i, n) * S));
    }
}
}  // namespace

void TOrvane_Demo::SetCaseAttributes(const std::string& letters) {
    SetFontAttributes(*CaseStyle.Font, letters);
    CaseStyle.Transparent = has(letters, 't');
    CaseStyle.UseParent = has(letters, 's');
    CaseStyle.FromRight = has(letters, 'r');
    CaseStyle.FromBottom = has(letters, 'd');
    CaseStyle.ParentRight = has(letters, 'R');
    CaseStyle.ParentBottom = has(letters, 'D');
    CaseStyle.AltStacking = has(letters, 'n');
}

void TOrvane_Demo::Cmd_ca() {
    std::string arg;
    if (!CaseStyle.Font) CaseStyle.Font = defaultMenuFont();
    GetArgument(arg);
    if (!arg.empty()) SetCaseAttributes(arg);
    if (CaseStyle.UseParent) {
        GetArgument(arg);
        CaseStyle.ParentName = arg;
    } else {
        GetArgument(arg);
        const int32_t x = StrToInt(arg);
        CaseStyle.X = CaseStyle.FromRight ? wrap32(int64_t{Width()} - x) : x;
        GetArgument(arg);
        const int32_t y = StrToInt(arg);
        CaseStyle.Y = CaseStyle.FromBottom ? wrap32(int64_t{Height()} - y) : y;
    }
    GetArgument(arg);
    if (arg != "0") CaseStyle.Font->SetSize(StrToInt(arg));
    GetArgument(arg);
    CaseStyle.ColorTag = LbGetColor(CaseStyle.ColorTag, arg);
    GetArgument(arg);
    CaseStyle.ColorTag = LbGetActiveColor(CaseStyle.ColorTag, arg);
    GetArgument(arg);
    if (!arg.empty()) CaseStyle.Font->SetName(arg);
}

void TOrvane_Demo::Cmd_cs() {
    std::string arg;
    GetArgument(arg);
    CreateCase(arg);
    StopRun = true;
}

// Items are separated by a bar or by blanks (codes 1 to 32) outside double quotes; inside them
// a doubled quote stands for one. Empty items between bars and after a trailing bar count.
std::vector<std::string> TOrvane_Demo::SplitMenuText(const std::string& text) {
    std::vector<std::string> items;
    const size_t n = text.find('\0') == std::string::npos ? text.size() : text.find('\0');
    auto at = [&](size_t i) -> unsigned char { return i < n ? static_cast<unsigned char>(text[i]) : 0; };
    size_t p = 0;
    while (isBlank(at(p))) ++p;
    while (p < n) {
        std::string item;
        if (at(p) == '"') {
            const size_t start = p + 1;
            // Find the closing quote: the first one that is not doubled.
            size_t close = std::string::npos;
            for (size_t i = start; i < n; ++i) {
                if (at(i) != '"') continue;
                if (at(i + 1) == '"') {
                    ++i;
                    continue;
                }
                close = i;
                break;
            }
            // An unclosed quote takes the rest of the text but its last character.
            const size_t end = close != std::string::npos ? close : (n > start ? n - 1 : start);
            for (size_t i = start; i < end; ++i) {
                item += static_cast<char>(at(i));
                if (at(i) == '"' && i + 1 < end && at(i + 1) == '"') ++i;
            }
            p = close != std::string::npos ? close + 1 : n;
        } else {
            const size_t start = p;
            while (at(p) > ' ' && at(p) != '|') ++p;
            item = text.substr(start, p - start);
        }
        items.push_back(item);
        while (isBlank(at(p))) ++p;
        if (at(p) == '|') {
            if (p + 1 == n) items.emplace_back();
            do ++p;
            while (isBlank(at(p)));
        }
    }
    return items;
}

void TOrvane_Demo::SplitMenuItem(const std::string& itemText, std::string& caption, std::string& target) {
    const size_t hash = itemText.find('#');
    caption = hash == std::string::npos ? itemText : itemText.substr(0, hash);
    target = hash == std::string::npos ? itemText : itemText.substr(hash + 1);
}

// An item a#b#c keeps the target b#c and its click goes to the marker c.
std::string TOrvane_Demo::MenuClickMarker(const std::string& target) {
    const size_t hash = target.find('#');
    return hash == std::string::npos ? target : target.substr(hash + 1);
}

void TOrvane_Demo::CreateCase(const std::string& menuText) {
    // A menu before any ca gets the default font, as if a ca had made it.
    if (!CaseStyle.Font) CaseStyle.Font = defaultMenuFont();
    const std::vector<std::string> items = SplitMenuText(menuText);
    if (items.size() > static_cast<size_t>(INT32_MAX)) return;
    const int32_t count = static_cast<int32_t>(items.size());
    for (int32_t k = 1; k <= count; ++k) CreateSwitch(items[static_cast<size_t>(k - 1)], k);
    settleItems(*this, count);
    // Items whose corner falls inside the text window go into it and keep their place on the
    // screen, whether the window is shown or not.
    const int64_t wl = Form2->Left(), wt = Form2->Top(), ww = Form2->Width(), wh = Form2->Height();
    for (int32_t k = 1; k <= count; ++k) {
        TLabel* item = ChoiceItems[static_cast<size_t>(k - 1)];
        const int64_t l = item->Left(), t = item->Top();
        if (wl <= l && l < wl + ww && wt <= t && t < wt + wh) {
            item->SetParent(Form2);
            item->SetBounds(wrap32(l - wl), wrap32(t - wt), item->Width(), item->Height());
        }
    }
}

void TOrvane_Demo::CreateSwitch(const std::string& itemText, int32_t k) {
    const size_t slot = static_cast<size_t>(k - 1);
    ChoiceItems.resize(static_cast<size_t>(k));
    ChoiceTargets.resize(static_cast<size_t>(k));
    TLabel* item = create<TLabel>();
    item->Hide();
    item->SetParent(this);
    ChoiceItems[slot] = item;
    std::string caption;
    SplitMenuItem(itemText, caption, ChoiceTargets[slot]);
    item->SetCaption(caption);
    item->BringToFront();
    item->Font().Assign(*CaseStyle.Font);
    item->SetTransparent(CaseStyle.Transparent);
    item->Tag = CaseStyle.ColorTag;
    item->OnMouseMove = [this](TControl* s, int, int) { MenuLabelMouseMove(s); };
    item->OnMouseLeave = [this](TControl* s) { MenuLabelMouseLeave(s); };
    placeItem(k);
    item->OnClick = [this](TControl* s) { menuItemClicked(s); };
    item->Show();
    MenuLabelMouseLeave(item);
}

// Item k goes into a column beside a point, a script label or the text window; S, the font
// size in points, counts as pixels, two of it a row. Some rules move every earlier item again
// as each item is added; only where they end up can be seen, so those moves are made once,
// for the whole menu, by settleItems: a menu of thousands of items is not laid out again
// thousands of times.
void TOrvane_Demo::placeItem(int32_t k) {
    const TCaseAttributes& st = CaseStyle;
    TLabel* item = ChoiceItems[static_cast<size_t>(k - 1)];
    const int64_t S = item->Font().Size();
    if (!st.UseParent) {
        item->SetLeft(st.X);
        item->SetTop(wrap32(st.Y + 2 * int64_t{k - 1} * S));
        return;
    }
    int64_t pl, pt, pw, ph;
    if (!menuParentRect(*this, pl, pt, pw, ph)) return;  // no such label: the item stays where it was made

    // With FromRight all items share one left edge: the reference edge minus the width of the
    // first item, or of the last one wider than the item just before it.
    const int64_t e = st.ParentRight ? pl + pw : pl;
    const TLabel* previous = k > 1 ? ChoiceItems[static_cast<size_t>(k - 2)] : nullptr;
    if (!st.FromRight)
        item->SetLeft(wrap32(e));
    else if (previous && item->Width() <= previous->Width())
        item->SetLeft(previous->Left());
    else
        item->SetLeft(wrap32(e - item->Width()));

    const int64_t a = st.ParentBottom ? pt + ph : pt;
    item->SetTop(wrap32(a + 2 * itemSteps(st, k, k) * S));
}

// Items are told apart by caption: the first item with the clicked caption gives the target.
void TOrvane_Demo::menuItemClicked(TControl* sender) {
    const auto* clicked = dynamic_cast<TLabel*>(sender);
    if (!clicked) return;
    size_t found = ChoiceItems.size();
    for (size_t i = 0; i < ChoiceItems.size(); ++i)
        if (ChoiceItems[i] && ChoiceItems[i]->Caption() == clicked->Caption()) {
            found = i;
            break;
        }
    // An item left over from an earlier menu that matches nothing now leads nowhere.
    if (found == ChoiceItems.size()) return;
    const std::string target = MenuClickMarker(found < ChoiceTargets.size() ? ChoiceTargets[found] : std::string());
    ChoiceName = target;
    ChoiceTarget = FindLexeme(target);
    // A menu is remembered whole, once, however often it is clicked before the tick.
    if (!ChoiceItems.empty() && std::find(ChosenItems.begin(), ChosenItems.end(), ChoiceItems.front()) == ChosenItems.end())
        ChosenItems.insert(ChosenItems.end(), ChoiceItems.begin(), ChoiceItems.end());
    Destructor_Timer.SetEnabled(true);
    BootState() = kBootChoice;
    Text_Timer.SetEnabled(true);
}

// Items are freed here and never inside their own click. A menu built after the choice and
// before this tick is not the chosen one and stays.
void TOrvane_Demo::removeChosenMenu() {
    Destructor_Timer.SetEnabled(false);
    std::vector<TLabel*> chosen;
    chosen.swap(ChosenItems);
    const bool currentMenuChosen =
        !ChoiceItems.empty() && std::find(chosen.begin(), chosen.end(), ChoiceItems.front()) != chosen.end();
    for (TLabel* item : chosen) destroy(item);
    if (currentMenuChosen) ChoiceItems.clear();
}

}  // namespace orv
