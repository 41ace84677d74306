// Choice menus: ca and its style, cs and the splitting of the menu text, the placement rules,
// the choice and the freeing of the items.
//
// Commands at the start of the first line run at the boot tick (t = 1).
#include <gtest/gtest.h>

#include <algorithm>

#include "support/TestPlayer.h"

namespace orv::test {

namespace {

using json = nlohmann::json;

// Collects each menu item's caption in the order of the dump's items array; an empty vector when
// no menu is open.
std::vector<std::string> captions(const json& d) {
    std::vector<std::string> out;
    for (const auto& i : d["menu"]["items"]) out.push_back(i["caption"]);
    return out;
}

// Some line of the page holds this text (the last lines of a fixture may follow it).
bool hasPageLine(TestPlayer& p, const std::string& line) {
    // The page is copied once, and the check is a substring search, so a short text such as "2"
    // also matches a longer line that contains it.
    const auto lines = p.pageLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(line) != std::string::npos; });
}

}  // namespace

// ---------------------------------------------------------------- ca

TEST(MenusTest, CaKeepsTheStyleOfTheNextMenus) {
    // Only the keys listed in expect are compared; any other style field may hold anything.
    struct Case {
        const char* commands;
        json expect;  // fields of menu.style that must have these values
    };
    // In the r and d rows, the expected 924 and 568 are 1024 − 100 and 768 − 200, the same
    // arithmetic the parentless placement test below shows with 724 and 668.
    const Case cases[] = {
        {"{ca 'bt' 100 200 14 'White' 'Red' 'Courier New'}",
         {{"Font", {{"name", "Courier New"}, {"size", 14}, {"color", "#000000"}, {"bold", true}, {"italic", false}}},
          {"Transparent", true}, {"UseParent", false}, {"X", 100}, {"Y", 200}, {"ColorTag", 201}}},
        {"{ca 'r' 100 200 '0' '' '' ''}", {{"FromRight", true}, {"X", 924}, {"Y", 200}, {"Font", {{"name", "MS Sans Serif"}, {"size", 8}, {"color", "#000000"}, {"bold", false}, {"italic", false}}}}},
        {"{ca 'd' 100 200 '0' '' '' ''}", {{"FromBottom", true}, {"X", 100}, {"Y", 568}}},
        {"{ca 'R' 100 200 '0' '' '' ''}", {{"ParentRight", true}, {"FromRight", false}, {"X", 100}}},
        {"{ca 'Dni' 1 2 '0' '' '' ''}", {{"ParentBottom", true}, {"AltStacking", true}, {"FromBottom", false}}},
        {"{ca 's' 'Text' 12 'Lime' 'Gray' ''}",
         {{"UseParent", true}, {"ParentName", "Text"}, {"X", 0}, {"Y", 0}, {"ColorTag", 603}}},
        // Empty attributes keep every switch, so one position argument follows an earlier s.
        {"{ca 's' 'Text' 12 '' '' ''}{ca '' 'Door' '0' '' '' ''}", {{"UseParent", true}, {"ParentName", "Door"}}},
        // Letters not given are cleared.
        {"{ca 'trdRDn' 1 2 '0' '' '' ''}{ca 'b' 3 4 '0' '' '' ''}",
         {{"Transparent", false}, {"FromRight", false}, {"FromBottom", false}, {"ParentRight", false},
          {"ParentBottom", false}, {"AltStacking", false}, {"X", 3}, {"Y", 4}}},
        // '0' keeps the size; empty colour names clear their codes.
        {"{ca '' 1 2 16 'White' 'Red' ''}{ca '' 1 2 '0' '' 'Lime' ''}", {{"ColorTag", 6}}},
        {"{ca '' 1 2 16 'White' 'Red' ''}{ca '' 1 2 '0' '' 'Lime' ''}",
         {{"Font", {{"name", "MS Sans Serif"}, {"size", 16}, {"color", "#000000"}, {"bold", false}, {"italic", false}}}}},
    };
    // Each case gets a fresh player, so the style one case leaves cannot leak into the next, and
    // every case must run without an error report.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands);
        // The trailing "x" gives the first line text after its commands.
        Played p(std::string(c.commands) + "x\n");
        json d = p.dump();
        EXPECT_TRUE(d["errors"].empty());
        // The key is streamed with the failure so a mismatch names the style field.
        for (const auto& [k, v] : c.expect.items()) EXPECT_EQ(d["menu"]["style"][k], v) << k;
    }
}

TEST(MenusTest, ABadNumberInCaKeepsWhatWasSetBefore) {
    // The second ca has no s, so 'left' stands where X must be a number.
    Played p("{ca 'bs' 'Door' 10 '' '' ''}{ca 'b' 'left' 5 20 '' '' ''}x\n");
    json d = p.dump();
    ASSERT_EQ(d["errors"], json::array({"'left' is not a valid integer value."}));
    // UseParent is already false although the number failed: the second ca's letters take effect
    // before its position is read. Font size 10 and ParentName Door stay from the first ca.
    EXPECT_EQ(d["menu"]["style"]["UseParent"], false);
    EXPECT_EQ(d["menu"]["style"]["Font"]["size"], 10);
    EXPECT_EQ(d["menu"]["style"]["ParentName"], "Door");
}

// ---------------------------------------------------------------- the menu text

TEST(MenusTest, TheMenuTextIsSplitByTheDelimitedTextRule) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text;
        V items;
    };
    // Blanks, tabs and control characters such as \x01 part items as the bar does. Leading blanks
    // are skipped, and a blank run after a bar adds nothing ("a | " gives one item). A quote opens
    // a quoted item only at an item's start, and a doubled quote inside one is a single quote. The
    // unclosed "\"open" keeps "ope".
    const Case cases[] = {
        {"a|b|c", {"a", "b", "c"}},
        {"", {}},
        {"   ", {}},
        {"  a|b", {"a", "b"}},
        {"a b\tc", {"a", "b", "c"}},
        {std::string("a\x01") + "b", {"a", "b"}},
        {"a||b", {"a", "", "b"}},
        {"a|", {"a", ""}},
        {"|", {"", ""}},
        {"a | ", {"a"}},
        {"a  |  b", {"a", "b"}},
        {"\"go home#home\"|stay", {"go home#home", "stay"}},
        {"\"say \"\"hi\"\"\"|b", {"say \"hi\"", "b"}},
        {"\"\"|x", {"", "x"}},
        {"\"open", {"ope"}},
        {"\"", {""}},
        {"\"a\"b", {"a", "b"}},
        {"a\"b\"", {"a\"b\""}},
        {"ab#c d", {"ab#c", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // SplitMenuText is called on the class itself, with no player running.
        EXPECT_EQ(TOrvane_Demo::SplitMenuText(c.text), c.items);
    }
}

TEST(MenusTest, CsBuildsTheItemsAndStopsTheRun) {
    // The caption is the text before the first #, and the target is all after it ("a#b#c" targets
    // "b#c"). An item without # targets its own caption, and the trailing bar adds an empty item
    // with an empty target.
    Played p("{ca 't' 100 200 10 'White' 'Red' 'Courier New'}"
             "{cs '\"Go home#home\"|a#b#c|plain|stay#home|plain#other|'}never typed\n");
    json d = p.dump();
    EXPECT_EQ(captions(d), (std::vector<std::string>{"Go home", "a", "plain", "stay", "plain", ""}));
    EXPECT_EQ(d["menu"]["targets"], json::array({"home", "b#c", "plain", "home", "other", ""}));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        json item = d["menu"]["items"][i];
        EXPECT_EQ(item["left"], 100);
        // With font size 10 the column steps 20 pixels down from Y = 200; item 5 stands at 300.
        EXPECT_EQ(item["top"], 200 + 20 * i);
        EXPECT_EQ(item["visible"], true);
        EXPECT_EQ(item["parent"], "Orvane_Demo");
        EXPECT_EQ(item["color"], "#FFFFFF");
        // 201 is the tag the first ca case above gets for the same White and Red pair.
        EXPECT_EQ(item["tag"], 201);
    }
    TLabel* first = p.player.M().ChoiceItems[0];
    EXPECT_EQ(first->Font().Name(), "Courier New");
    EXPECT_EQ(first->Font().Size(), 10);
    EXPECT_TRUE(first->Transparent());
    EXPECT_TRUE(typingTimersOff(d));
    // Typing stays off long after the boot, so the text after cs is never shown until a choice is
    // made.
    p.player.runUntil(3000);
    EXPECT_TRUE(typingTimersOff(p.dump()));
    EXPECT_EQ(p.player.pageLines().size(), 1u);  // only the font probe's "Test"
}

TEST(MenusTest, AMenuBeforeAnyCaHasTheDefaultFontAndWorks) {
    Played p("{cs 'one|two'}\n{one}#1\n{two}#2\n");
    json d = p.dump();
    ASSERT_EQ(d["menu"]["items"].size(), 2u);
    EXPECT_EQ(d["menu"]["items"][0]["left"], 0);
    // Without a ca the default 8-point font gives a step of 16, against 20 for size 10 above.
    EXPECT_EQ(d["menu"]["items"][1]["top"], 16);
    EXPECT_EQ(d["menu"]["items"][0]["color"], "#000000");
    EXPECT_EQ(p.player.M().ChoiceItems[0]->Font().Name(), "MS Sans Serif");
    EXPECT_EQ(p.player.M().ChoiceItems[0]->Font().Size(), 8);
    p.player.click(100, "item 2");
    // Item 2 leads to the marker {two}, whose line puts 2 on the page.
    p.player.runUntil(300);
    EXPECT_TRUE(hasPageLine(p.player, "2"));
    EXPECT_TRUE(p.dump()["errors"].empty());
}

TEST(MenusTest, AnEmptyMenuMakesNoItemsAndOnlyALabelClickGoesOn) {
    // la ties label Out to the marker {out}; cs with an empty text still stops typing although it
    // builds nothing.
    Played p("{lb 'Out' '' 10 10 '0' 'Out' '' '' ''}{la 'Out' 'out'}{cs ''}\n{out}#gone\n");
    EXPECT_TRUE(p.dump()["menu"]["items"].empty());
    p.player.runUntil(2000);
    EXPECT_TRUE(typingTimersOff(p.dump()));
    p.player.click(2000, "label Out");
    p.player.runUntil(2300);
    EXPECT_TRUE(hasPageLine(p.player, "gone"));
}

// ---------------------------------------------------------------- hover

TEST(MenusTest, ItemsChangeColourUnderThePointer) {
    Played p("{ca '' 100 200 12 'White' 'Lime' ''}{cs 'first|second'}\n");
    json item = p.dump()["menu"]["items"][1];
    // The pointer is moved to the middle of item 2 as the dump sizes it, so a different font size
    // would still hit the item.
    const std::string centre = std::to_string(item["left"].get<int>() + item["width"].get<int>() / 2) + " " +
                               std::to_string(item["top"].get<int>() + item["height"].get<int>() / 2);
    // Each event line is a time, the word move and x y; the second move, to 5 700, takes the
    // pointer off every item.
    p.player.events("10 move " + centre + "\n11 move 5 700\n");
    p.player.runUntil(10);
    // The hovered item takes ca's second colour (Lime), the other keeps the first (White).
    EXPECT_EQ(p.dump()["menu"]["items"][1]["color"], "#00FF00");
    EXPECT_EQ(p.dump()["menu"]["items"][0]["color"], "#FFFFFF");
    p.player.runUntil(11);
    EXPECT_EQ(p.dump()["menu"]["items"][1]["color"], "#FFFFFF");
}

// ---------------------------------------------------------------- placement

// Three items of size 10 beside a parent, for every row of the vertical rule, with the parent
// a script label and the text window.
TEST(MenusTest, EveryRowOfTheVerticalRule) {
    // tops are offsets from A, so one table serves both parents.
    struct Row {
        const char* letters;
        // Final top of item i (1..3) of 3, from the reference A.
        int tops[3];
        bool bottom;  // A is the parent's bottom edge
    };
    // d ends the column above A, n reverses the order, and D measures from the parent's bottom
    // edge. For example, nD puts item 3 on the bottom edge and items 1 and 2 above it.
    const Row rows[] = {
        {"", {0, 20, 40}, false},      {"D", {0, 20, 40}, true},      {"d", {-60, -40, -20}, false},
        {"dD", {-60, -40, -20}, true}, {"n", {40, 20, 0}, false},     {"nD", {-40, -20, 0}, true},
        {"nd", {0, -20, -40}, false},  {"ndD", {0, 20, 40}, true},
    };
    for (const Row& r : rows) {
        // On a label of the main window.
        {
            SCOPED_TRACE(std::string("label, letters ") + r.letters);
            Played p(std::string("{lb 'P' '' 40 400 20 'Parent' '' '' ''}{ca 's") + r.letters +
                     "' 'P' 10 '' '' ''}{cs 'a|bb|ccc'}\n");
            json d = p.dump();
            // A label's height comes from the dump because it depends on its font.
            const int a = 400 + (r.bottom ? d["labels"][0]["height"].get<int>() : 0);
            ASSERT_EQ(d["menu"]["items"].size(), 3u);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(d["menu"]["items"][i]["top"], a + r.tops[i]) << i;
                EXPECT_EQ(d["menu"]["items"][i]["left"], 40) << i;
                EXPECT_EQ(d["menu"]["items"][i]["parent"], "Orvane_Demo") << i;
            }
        }
        // On the text window (234, 190, 688 x 453): items whose corner lies inside go into it.
        {
            SCOPED_TRACE(std::string("text window, letters ") + r.letters);
            Played p(std::string("{ca 's") + r.letters + "' 'Text' 10 '' '' ''}{cs 'a|bb|ccc'}\n");
            json d = p.dump();
            // The text window's top is 190, and its bottom is 190 + 453 = 643.
            const int a = 190 + (r.bottom ? 453 : 0);
            for (int i = 0; i < 3; ++i) {
                const int top = a + r.tops[i];
                // Only an item whose top lies inside moves into the window. With nD the tops are
                // 603, 623 and 643, so items 1 and 2 go into Form2 and item 3, at the bottom edge,
                // stays on the main window.
                const bool inside = top >= 190 && top < 190 + 453;
                json item = d["menu"]["items"][i];
                EXPECT_EQ(item["parent"], inside ? "Form2" : "Orvane_Demo") << i;
                // An item inside the window is placed in its coordinates: the top less 190, and
                // left 0 instead of 234.
                EXPECT_EQ(item["top"], inside ? top - 190 : top) << i;
                EXPECT_EQ(item["left"], inside ? 0 : 234) << i;
            }
        }
    }
}

TEST(MenusTest, TheHorizontalRuleComparesEachWidthWithThePreviousOne) {
    // Widths wide, narrow, middle: the last one wider than the item before it sets the edge.
    for (const char* letters : {"sr", "srR", "s", "sR"}) {
        SCOPED_TRACE(letters);
        Played p(std::string("{lb 'P' '' 500 100 20 'Parent' '' '' ''}{ca '") + letters +
                 "' 'P' 10 '' '' ''}{cs 'WWWWWWWW|ii|WWWW'}\n");
        json d = p.dump();
        const int pw = d["labels"][0]["width"];
        // The edge e is the parent's left side, or its right side when R is given.
        const int e = 500 + (std::string(letters).find('R') != std::string::npos ? pw : 0);
        json items = d["menu"]["items"];
        const int w1 = items[0]["width"], w2 = items[1]["width"], w3 = items[2]["width"];
        // These guard the premise that the font gives wide > middle > narrow; without it the
        // expectation below would test nothing.
        ASSERT_GT(w1, w3);
        ASSERT_GT(w3, w2);
        const bool fromRight = std::string(letters).find('r') != std::string::npos;
        // With r every item's right side meets the edge at the third item's width, since the third
        // is the last one wider than the item before it.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i]["left"], fromRight ? e - w3 : e) << i;
    }
    // Widths growing then shrinking: the second item sets the edge, the third keeps it.
    Played p("{lb 'P' '' 500 100 20 'Parent' '' '' ''}{ca 'sr' 'P' 10 '' '' ''}{cs 'ii|WWWWWWWW|WWWW'}\n");
    json items = p.dump()["menu"]["items"];
    // The second item is wider than the first and sets the edge; the third is narrower than the
    // second, so it changes nothing.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i]["left"], 500 - items[1]["width"].get<int>()) << i;
}

TEST(MenusTest, WithoutAParentTheColumnGoesDownFromThePoint) {
    // r and d acted on X and Y already; D, R and n play no part.
    Played p("{ca 'rdRDn' 300 100 10 '' '' ''}{cs 'a|b|c'}\n");
    json items = p.dump()["menu"]["items"];
    for (int i = 0; i < 3; ++i) {
        // 724 = 1024 − 300 and 668 = 768 − 100; the column then steps 20 down.
        EXPECT_EQ(items[i]["left"], 724);
        EXPECT_EQ(items[i]["top"], 668 + 20 * i);
        EXPECT_EQ(items[i]["parent"], "Orvane_Demo");
    }
}

TEST(MenusTest, AMissingParentLeavesTheItemsAtTheCorner) {
    // No control is named Nobody; the items stay at 0, 0 and no error is reported.
    Played p("{ca 's' 'Nobody' 10 '' '' ''}{cs 'a|b'}\n");
    json d = p.dump();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(d["menu"]["items"][i]["left"], 0);
        EXPECT_EQ(d["menu"]["items"][i]["top"], 0);
    }
    EXPECT_TRUE(d["errors"].empty());
}

TEST(MenusTest, ItemsInsideAHiddenTextWindowGoIntoItAndAreNotSeen) {
    Played p("{th}{ca '' 300 300 10 '' '' ''}{cs 'a|b'}\n");
    json d = p.dump();
    EXPECT_FALSE(d["textWindow"]["visible"]);
    EXPECT_EQ(d["menu"]["items"][0]["parent"], "Form2");
    // The corner 300, 300 lies inside the window at 234, 190, so the item is placed at 300 − 234 =
    // 66 and 300 − 190 = 110.
    EXPECT_EQ(d["menu"]["items"][0]["left"], 66);
    EXPECT_EQ(d["menu"]["items"][0]["top"], 110);
    EXPECT_EQ(d["menu"]["items"][0]["visible"], true);
    // The item is visible itself, but the hidden window does not claim the point, so the main form
    // is found there.
    EXPECT_EQ(p.player.program->app.formAt(310, 312), p.player.program->Orvane_Demo.get());
}

// ---------------------------------------------------------------- choosing

TEST(MenusTest, AChoiceGoesToTheMarkerOfItsTarget) {
    struct Case {
        const char* menu;
        int item;
        const char* typed;
    };
    const Case cases[] = {
        {"left#L|right#R", 2, "r"},
        {"L|R", 1, "l"},             // no #: the caption names the marker
        {"a#b#L|x#R", 1, "l"},       // the part after the first # of the target
        {"same#L|same#R", 2, "l"},   // equal captions: the first one's target
        {"\"with blank#R\"", 1, "r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        // Marker L types l and marker R types r; the check is a substring search on the page.
        Played p(std::string("{ca '' 100 100 12 '' '' ''}{cs '") + c.menu + "'}\n{L}#l\n{R}#r\n");
        p.player.click(100, "item " + std::to_string(c.item));
        p.player.runUntil(300);
        EXPECT_TRUE(hasPageLine(p.player, c.typed));
        EXPECT_TRUE(p.dump()["errors"].empty());
    }
}

TEST(MenusTest, TheDestructorFreesTheItemsTwentyMillisecondsLater) {
    Played p("{ca '' 100 100 12 '' '' ''}{cs 'one#A|two#B'}\n{A}aaaa\n{B}bbbb\n");
    const size_t controlsBefore = p.player.M().Controls().size();
    p.player.click(100, "item 2");
    p.player.runUntil(100);
    json d = p.dump();
    // Right after the click the jump is recorded (BootState 5), Text_Timer runs at 1 ms and
    // Destructor_Timer at 20 ms, while both items are still there.
    EXPECT_EQ(d["jump"]["ChoiceTarget"], json::array({1, 2}));
    EXPECT_EQ(d["metrics"]["BootState"], 5);
    EXPECT_EQ(d["timers"]["Text_Timer"], timer(true, 1));
    EXPECT_EQ(d["timers"]["Destructor_Timer"], timer(true, 20));
    EXPECT_EQ(d["menu"]["items"].size(), 2u);
    // One tick later the run has moved to {B}'s line and typing resumes, yet the items remain.
    p.player.runUntil(101);
    d = p.dump();
    EXPECT_EQ(d["metrics"]["BootState"], 1);
    EXPECT_EQ(d["script"]["curLine"], "{B}bbbb");
    EXPECT_EQ(d["timers"]["String_Timer"]["enabled"], true);
    EXPECT_EQ(d["menu"]["items"].size(), 2u);
    p.player.runUntil(119);
    EXPECT_EQ(p.dump()["menu"]["items"].size(), 2u);
    // At 120 = 100 + 20 the items are removed from the form, while the targets list is kept.
    p.player.runUntil(120);
    d = p.dump();
    EXPECT_TRUE(d["menu"]["items"].empty());
    EXPECT_EQ(d["menu"]["targets"], json::array({"A", "B"}));
    EXPECT_FALSE(d["timers"]["Destructor_Timer"]["enabled"]);
    EXPECT_EQ(p.player.M().Controls().size(), controlsBefore - 2);
}

TEST(MenusTest, AMissingMarkerIsReportedOnceAndTypingWaits) {
    Played p("{lb 'Out' '' 10 10 '0' 'Out' '' '' ''}{la 'Out' 'out'}{ca '' 100 100 12 '' '' ''}{cs 'go#nowhere'}\n"
             "{out}#back\n");
    p.player.click(100, "item 1");
    p.player.runUntil(2000);
    json d = p.dump();
    // The report names the file whose markers were searched.
    EXPECT_EQ(d["errors"], json::array({"The choice leads to no marker {nowhere} in script/apex.txt."}));
    EXPECT_EQ(d["metrics"]["BootState"], 1);
    // −1, −1 marks that no jump was recorded; the items are freed all the same.
    EXPECT_EQ(d["jump"]["ChoiceTarget"], json::array({-1, -1}));
    EXPECT_TRUE(d["menu"]["items"].empty());
    EXPECT_TRUE(typingTimersOff(d));
    // A label click still goes on, and later lines are handed over without further reports.
    p.player.click(2000, "label Out");
    p.player.runUntil(4000);
    EXPECT_TRUE(hasPageLine(p.player, "back"));
    EXPECT_EQ(p.dump()["errors"].size(), 1u);
}

TEST(MenusTest, ALabelClickLeavesTheMenuOpenUntilALaterChoice) {
    Played p("{lb 'Out' '' 10 10 '0' 'Out' '' '' ''}{la 'Out' 'out'}{ca '' 100 100 12 '' '' ''}{cs 'p#P|q#P'}\n"
             "{out}{ca '' 500 100 12 '' '' ''}{cs 'r#P|s#P'}\n{P}#chosen\n");
    // These pointers are kept because the list is replaced; they are used to probe the first
    // menu's labels later.
    std::vector<TLabel*> first = p.player.M().ChoiceItems;
    p.player.click(100, "label Out");
    p.player.runUntil(300);
    json d = p.dump();
    // The second menu replaced the first in the list; the first stays on the screen for good.
    EXPECT_EQ(captions(d), (std::vector<std::string>{"r", "s"}));
    // The point is 2 pixels inside the label's corner, so ControlAt hits the label and not its
    // edge.
    EXPECT_EQ(p.player.M().ControlAt(first[0]->Left() + 2, first[0]->Top() + 2), first[0]);
    // Its items no longer match a current caption: a click does nothing.
    p.player.click(400, first[1]->Left() + 2, first[1]->Top() + 2);
    p.player.runUntil(450);
    d = p.dump();
    EXPECT_EQ(d["metrics"]["BootState"], 1);
    EXPECT_FALSE(d["timers"]["Destructor_Timer"]["enabled"]);
    EXPECT_TRUE(typingTimersOff(d));
    p.player.click(500, "item 1");
    p.player.runUntil(1000);
    EXPECT_TRUE(hasPageLine(p.player, "chosen"));
    EXPECT_TRUE(p.dump()["menu"]["items"].empty());
    EXPECT_EQ(p.player.M().ControlAt(first[0]->Left() + 2, first[0]->Top() + 2), first[0]);
}

TEST(MenusTest, AMenuBuiltBeforeTheDestructorTickStaysWhole) {
    Played p("{ca '' 100 100 12 '' '' ''}{cs 'one#A|two#A'}\n{A}a\n");
    p.player.click(100, "item 1");
    // This runs after the click at 100 but before its 20 ms free at 120.
    p.player.runUntil(105);
    TOrvane_Demo& m = p.player.M();
    // X = 600 keeps the new column clear of the chosen one at 100, so each can be probed on its
    // own.
    m.CaseStyle.X = 600;
    m.CreateCase("three#A|four#A");
    p.player.runUntil(120);
    json d = p.dump();
    EXPECT_EQ(captions(d), (std::vector<std::string>{"three", "four"}));
    // The chosen menu is gone from the screen, the new one still answers.
    EXPECT_EQ(dynamic_cast<TLabel*>(m.ControlAt(102, 102)), nullptr);
    EXPECT_EQ(m.ControlAt(602, 102), m.ChoiceItems[0]);
    p.player.click(200, "item 2");
    p.player.runUntil(200);
    EXPECT_EQ(p.dump()["metrics"]["BootState"], 5);
    // This is 200 + 20, the second choice's own free.
    p.player.runUntil(220);
    EXPECT_TRUE(p.dump()["menu"]["items"].empty());
    EXPECT_EQ(dynamic_cast<TLabel*>(m.ControlAt(602, 102)), nullptr);
}

TEST(MenusTest, AMenuOfThousandsOfItemsIsBuiltAndFreed) {
    // The one-item menu built here is dropped from the list when CreateCase builds the large menu
    // below.
    Played p("{ca 'sd' 'Text' 1 '' '' ''}{cs 'x'}\n{A}a\n");
    TOrvane_Demo& m = p.player.M();
    // Both forms are counted, because items inside the text window belong to Form2.
    const size_t before = m.Controls().size() + m.Form2->Controls().size();
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "item" + std::to_string(i) + "#A|";
    m.CreateCase(text);
    ASSERT_EQ(m.ChoiceItems.size(), 3001u);  // the trailing bar gives an empty last item
    // Upward from the text window's top: item 1 highest, the last one step above the top.
    EXPECT_EQ(m.ChoiceItems.back()->Top(), 190 - 2);
    // With a step of 2 for size 1, item 1 stands at 190 − 2 × 3001 = −5812.
    EXPECT_EQ(m.ChoiceItems.front()->Top(), 190 - 2 * 3001);
    // The click handler is called directly on item 6, with no pointer event.
    m.menuItemClicked(m.ChoiceItems[5]);
    p.player.runUntil(100);
    EXPECT_TRUE(m.ChoiceItems.empty());
    // The one item of the first menu stays: it was dropped from the list, not chosen.
    EXPECT_EQ(m.Controls().size() + m.Form2->Controls().size(), before);
    EXPECT_TRUE(p.dump()["errors"].empty());
}

}  // namespace orv::test
