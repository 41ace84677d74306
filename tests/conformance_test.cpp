// Small rules across labels, menus and layers that a story can see in the dump: how a label
// with no text measures itself, the colour codes' arithmetic, and commands that must not read
// further than their rules allow.
//
// Commands at the start of the first line run at the boot tick (t = 1).
#include <gtest/gtest.h>

#include <algorithm>

#include "support/TestPlayer.h"

namespace orv::test {

namespace {

using json = nlohmann::json;

bool hasPageLine(TestPlayer& p, const std::string& line) {
    const auto lines = p.pageLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(line) != std::string::npos; });
}

}  // namespace

// A label measures an empty text, or a lone accelerator mark, as one blank: it keeps the
// height of its font and the width of a blank, so it can still be pointed at and clicked.
TEST(ConformanceTest, ALabelWithoutTextMeasuresAsOneBlank) {
    Played p("{lb '' '' 10 10 '0' '' '' '' ''}{lb 'B' '' 10 40 '0' ' ' '' '' ''}{lb 'C' '' 10 70 '0' '&' '' '' ''}"
             "{lb 'D' '' 10 100 '0' 'x' '' '' ''}{le 'D' 'Text' ''}x\n");
    json d = p.dump();
    ASSERT_EQ(d["labels"].size(), 4u);
    const json blank = d["labels"][1];
    ASSERT_GT(blank["width"].get<int>(), 0);
    for (int i : {0, 2, 3}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d["labels"][i]["width"], blank["width"]);
        EXPECT_EQ(d["labels"][i]["height"], blank["height"]);
    }
    EXPECT_EQ(d["labels"][0]["caption"], "");
    EXPECT_EQ(d["labels"][3]["caption"], "");
}

// An empty menu item is an item like the others: it can be clicked, and it leads to the
// marker made of nothing in braces.
TEST(ConformanceTest, AnEmptyMenuItemCanBeChosen) {
    Played p("{ca '' 100 100 12 '' '' ''}{cs 'a||b'}\n{a}#A\n{}#empty\n{b}#B\n");
    json d = p.dump();
    ASSERT_EQ(d["menu"]["items"].size(), 3u);
    EXPECT_GT(d["menu"]["items"][1]["width"].get<int>(), 0);
    p.player.click(100, "item 2");
    p.player.runUntil(1000);
    EXPECT_TRUE(hasPageLine(p.player, "empty"));
    EXPECT_EQ(p.dump()["jump"]["ChoiceTarget"], json::array({1, 2}));
    EXPECT_TRUE(p.dump()["errors"].empty());
}

TEST(ConformanceTest, ColourCodesKeepTheOtherDigit) {
    struct Case {
        int32_t tag;
        const char* name;
        bool active;
        int32_t result;
    };
    const Case cases[] = {
        {201, "Black", false, 501}, {501, "Lime", true, 506}, {506, "", false, 6},   {506, "", true, 500},
        {0, "MedGray", false, 400}, {0, "Gray", true, 3},     {666, "red", false, 66}, {-105, "Red", false, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + " " + c.name);
        const int32_t got =
            c.active ? TOrvane_Demo::LbGetActiveColor(c.tag, c.name) : TOrvane_Demo::LbGetColor(c.tag, c.name);
        EXPECT_EQ(got, c.result);
    }
    EXPECT_EQ(TOrvane_Demo::GetColor("MedGray"), 0xA4A0A0u);
    EXPECT_EQ(TOrvane_Demo::GetColor("Lime "), clBlack);
}

// Commands stop reading where their rules say: an unknown keyword of le, a label or a layer
// that does not exist. Reading on would divide by zero.
TEST(ConformanceTest, CommandsReadNoFurtherThanTheirRules) {
    const char* cases[] = {
        "{lb 'A' '' 5 5 '0' '' '' '' ''}{le 'A' 'top' a/0}",
        "{lb 'A' '' 5 5 '0' '' '' '' ''}{le 'A' 'Active Color' a/0}",
        "{lb 'A' '' 5 5 '0' '' '' '' ''}{la 'a' a/0}",
        "{cl 'nobody' a/0}",
        "{lc 'A' a/0}",
        "{sh 'A'}{hd 'A'}{lf 'A'}",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        Played p(std::string("{vr 'a'}") + c + "x\n");
        json d = p.dump();
        EXPECT_TRUE(d["errors"].empty()) << d["errors"];
    }
}

}  // namespace orv::test
