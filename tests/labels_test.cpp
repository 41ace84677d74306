// Script labels, their colours and the Next prompt's style: lb lc le la lf hd sh ln, the
// pointer handlers, label clicks, the naming rule and the stacking on the main window.
//
// Commands at the start of the first line run at the boot tick (t = 1); a dump at t = 5 shows
// what they did before any character is typed.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/TestPlayer.h"

namespace orv::test {

namespace {

using json = nlohmann::json;

json font(const std::string& name, int size, const std::string& color, bool bold, bool italic) {
    return json{{"name", name}, {"size", size}, {"color", color}, {"bold", bold}, {"italic", italic}};
}

// Some line of the page holds this text (the last lines of a fixture may follow it).
bool hasPageLine(TestPlayer& p, const std::string& line) {
    const auto lines = p.pageLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(line) != std::string::npos; });
}

}  // namespace

// ---------------------------------------------------------------- lb

TEST(LabelsTest, LbSetsEveryPropertyInItsOrder) {
    Played p("{lb 'Go' 'bit' 100 200 12 'Вперёд' 'White' 'Red' 'Courier New'}x\n");
    json d = p.dump();
    ASSERT_EQ(d["labels"].size(), 1u);
    json l = d["labels"][0];
    EXPECT_EQ(l["name"], "Go");
    EXPECT_EQ(l["caption"], "Вперёд");
    EXPECT_EQ(l["left"], 100);
    EXPECT_EQ(l["top"], 200);
    EXPECT_GT(l["width"], 0);
    EXPECT_GT(l["height"], 0);
    EXPECT_EQ(l["visible"], true);
    EXPECT_EQ(l["parent"], "Orvane_Demo");
    EXPECT_EQ(l["color"], "#FFFFFF");
    EXPECT_EQ(l["tag"], 201);
    EXPECT_EQ(l["font"], font("Courier New", 12, "#FFFFFF", true, true));
    EXPECT_EQ(l["transparent"], true);
    EXPECT_EQ(l["target"], "");
    EXPECT_EQ(l["clickable"], false);
    EXPECT_FALSE(d["flags"]["AnchorFar"]);
    EXPECT_TRUE(d["errors"].empty());
}

TEST(LabelsTest, ANewLabelStartsWithTheMainWindowsFontAndShowsItsName) {
    Played p("{lb 'Plain' '' 0 0 '0' '' '' '' ''}{lb '' '' 0 0 '0' '' '' '' ''}x\n");
    json d = p.dump();
    ASSERT_EQ(d["labels"].size(), 2u);
    // An empty text leaves the name showing; a bare 0 puts it at 0.
    EXPECT_EQ(d["labels"][0]["caption"], "Plain");
    EXPECT_EQ(d["labels"][0]["font"], font("MS Sans Serif", 8, "#000000", false, false));
    EXPECT_EQ(d["labels"][0]["tag"], 0);
    EXPECT_EQ(d["labels"][0]["transparent"], false);
    EXPECT_EQ(d["labels"][1]["name"], "");
    EXPECT_EQ(d["labels"][1]["caption"], "");
    EXPECT_TRUE(d["errors"].empty());
}

// The unchanged-number rule and the empty-text rule of lb, lc and ln, on a label made as
// (100, 200), size 12, "Hello", White over Red, Courier New, bold.
TEST(LabelsTest, UnchangedNumberAndEmptyTextRules) {
    struct Case {
        const char* change;
        int left, top, size;
        const char* caption;
        const char* color;
        int tag;
        const char* fontName;
        bool bold;
    };
    const Case cases[] = {
        // '0' in quotes keeps, a bare 0 sets 0.
        {"{lc 'A' '0' '0' '0' '' '' '' '' ''}", 100, 200, 12, "Hello", "#FFFFFF", 201, "Courier New", true},
        {"{lc 'A' 0 0 '0' '' '' '' '' ''}", 0, 0, 12, "Hello", "#FFFFFF", 201, "Courier New", true},
        // A variable or an expression whose value is 0 reads "0" and keeps.
        {"{lc 'A' zero zero+0 zero '' '' '' '' ''}", 100, 200, 12, "Hello", "#FFFFFF", 201, "Courier New", true},
        {"{lc 'A' 5 6 20 'Bye' 'Lime' 'Gray' 'Times New Roman' 'i'}", 5, 6, 20, "Bye", "#00FF00", 603,
         "Times New Roman", false},
        // Colour alone keeps the hover code; hover alone keeps the normal colour.
        {"{lc 'A' '0' '0' '0' '' 'Black' '' '' ''}", 100, 200, 12, "Hello", "#000000", 501, "Courier New", true},
        {"{lc 'A' '0' '0' '0' '' '' 'Lime' '' ''}", 100, 200, 12, "Hello", "#FFFFFF", 206, "Courier New", true},
        // A colour name in other letter case is no colour: code 0, shown black.
        {"{lc 'A' '0' '0' '0' '' 'white' '' '' ''}", 100, 200, 12, "Hello", "#000000", 1, "Courier New", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        Played p(std::string("{vr 'zero'}{lb 'A' 'b' 100 200 12 'Hello' 'White' 'Red' 'Courier New'}") + c.change +
                 "x\n");
        json l = p.dump()["labels"][0];
        EXPECT_EQ(l["left"], c.left);
        EXPECT_EQ(l["top"], c.top);
        EXPECT_EQ(l["font"]["size"], c.size);
        EXPECT_EQ(l["caption"], c.caption);
        EXPECT_EQ(l["color"], c.color);
        EXPECT_EQ(l["tag"], c.tag);
        EXPECT_EQ(l["font"]["name"], c.fontName);
        EXPECT_EQ(l["font"]["bold"], c.bold);
        EXPECT_TRUE(p.dump()["errors"].empty());
    }
}

// ---------------------------------------------------------------- le

TEST(LabelsTest, LeChangesOnePropertyWithoutTheRules) {
    struct Case {
        const char* change;
        const char* key;
        json value;
    };
    const Case cases[] = {
        {"{le 'A' 'Top' '0'}", "top", 0},
        {"{le 'A' 'Y' 33}", "top", 33},
        {"{le 'A' 'Left' '0'}", "left", 0},
        {"{le 'A' 'X' 44}", "left", 44},
        {"{le 'A' 'Text' ''}", "caption", ""},
        {"{le 'A' 'Text' 'New'}", "caption", "New"},
        {"{le 'A' 'Color' 'Gray'}", "tag", 301},
        {"{le 'A' 'Color' ''}", "tag", 1},
        {"{le 'A' 'Active color' 'Lime'}", "tag", 206},
        {"{le 'A' 'Active color' ''}", "tag", 200},
        {"{le 'A' 'Font' ''}", "font", font("Courier New", 12, "#FFFFFF", true, false)},
        {"{le 'A' 'Font' 'Times New Roman'}", "font", font("Times New Roman", 12, "#FFFFFF", true, false)},
        {"{le 'A' 'Size' 16}", "font", font("Courier New", 16, "#FFFFFF", true, false)},
        {"{le 'A' 'Attributes' 'it'}", "font", font("Courier New", 12, "#FFFFFF", false, true)},
        {"{le 'A' 'Attributes' 'it'}", "transparent", true},
        // Keywords are exact: these change nothing.
        {"{le 'A' 'top' 5}", "top", 200},
        {"{le 'A' 'Active Color' 'Lime'}", "tag", 201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        Played p(std::string("{lb 'A' 'b' 100 200 12 'Hello' 'White' 'Red' 'Courier New'}") + c.change + "x\n");
        json d = p.dump();
        EXPECT_EQ(d["labels"][0][c.key], c.value);
        EXPECT_TRUE(d["errors"].empty());
    }
    // "Color" changes what shows at once; an empty colour shows black.
    Played p("{lb 'A' '' 1 1 12 'Hello' 'White' 'Red' ''}{le 'A' 'Color' ''}x\n");
    EXPECT_EQ(p.dump()["labels"][0]["color"], "#000000");
}

// ---------------------------------------------------------------- lookup, la lf hd sh

TEST(LabelsTest, LookupTakesTheFirstLiveLabelExactlyAndReadsNothingWhenNoneMatches) {
    // A name in other letter case matches nothing, and the arguments after it are not read
    // (reading a/0 would be a division by zero).
    Played p("{vr 'a'}{lb 'Door' '' 10 10 '0' '' '' '' ''}{lc 'door' a/0 a/0 a/0}{le 'DOOR' 'Top' a/0}"
             "{la 'Doo' a/0}{hd 'door'}x\n");
    json d = p.dump();
    EXPECT_TRUE(d["errors"].empty());
    EXPECT_EQ(d["labels"][0]["left"], 10);
    EXPECT_EQ(d["labels"][0]["visible"], true);
    EXPECT_EQ(d["labels"][0]["clickable"], false);
}

TEST(LabelsTest, FreedSlotsStayEmptyAndTheNameIsFreeAgain) {
    Played p("{lb 'A' '' 10 10 '0' 'one' '' '' ''}{lb 'B' '' 20 20 '0' 'two' '' '' ''}{lf 'A'}"
             "{lc 'A' 5 5 '0' '' '' '' '' ''}{le 'A' 'Text' 'x'}{hd 'A'}{sh 'A'}{la 'A' 'm'}{lf 'A'}"
             "{lb 'A' '' 30 30 '0' 'three' '' '' ''}{hd 'B'}{lc 'A' 7 '0' '0' '' '' '' '' ''}x\n");
    json d = p.dump();
    ASSERT_EQ(d["labels"].size(), 3u);
    EXPECT_TRUE(d["labels"][0].is_null());
    EXPECT_EQ(d["labels"][1]["visible"], false);
    EXPECT_EQ(d["labels"][2]["name"], "A");
    EXPECT_EQ(d["labels"][2]["caption"], "three");
    EXPECT_EQ(d["labels"][2]["left"], 7);
    EXPECT_TRUE(d["errors"].empty());
    // Freed: no longer on the main window.
    size_t onWindow = 0;
    for (const TControl* c : p.player.M().Controls())
        if (dynamic_cast<const TLabel*>(c) && c != p.player.M().Label_Next) ++onWindow;
    EXPECT_EQ(onWindow, 2u);
}

TEST(LabelsTest, HideAndShow) {
    Played p("{lb 'A' '' 10 10 '0' '' '' '' ''}{hd 'A'}x{sh 'A'}\n", 5);
    EXPECT_EQ(p.dump()["labels"][0]["visible"], false);
    p.player.runUntil(110);
    EXPECT_EQ(p.dump()["labels"][0]["visible"], true);
}

// ---------------------------------------------------------------- naming

TEST(LabelsTest, NamingErrorsLeaveAnEmptyNamelessLabelAndReadNoFurther) {
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"1abc", "'1abc' is not a valid component name."},
        {"a b", "'a b' is not a valid component name."},
        {"label_next", "A component named label_next already exists."},
        {"CURSOR", "A component named CURSOR already exists."},
        {"text_timer", "A component named text_timer already exists."},
        {"first", "A component named first already exists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Played p(std::string("{lb 'First' '' 5 5 '0' '' '' '' ''}{lb '") + c.name +
                 "' 'b' 300 300 20 'Text' 'Red' '' ''}x\n");
        json d = p.dump();
        ASSERT_EQ(d["errors"], json::array({c.error}));
        ASSERT_EQ(d["labels"].size(), 2u);
        json l = d["labels"][1];
        EXPECT_EQ(l["name"], "");
        EXPECT_EQ(l["caption"], "");
        EXPECT_EQ(l["visible"], true);
        EXPECT_EQ(l["parent"], "Orvane_Demo");
        EXPECT_EQ(l["left"], 0);
        EXPECT_EQ(l["font"]["bold"], false);
    }
}

TEST(LabelsTest, ABadNumberStopsTheCommandWhereItStands) {
    Played p("{lb 'A' 'b' 40 'oops' 12 'Text' 'Red' '' ''}x\n");
    json d = p.dump();
    ASSERT_EQ(d["errors"], json::array({"'oops' is not a valid integer value."}));
    EXPECT_EQ(d["labels"][0]["left"], 40);
    EXPECT_EQ(d["labels"][0]["top"], 0);
    EXPECT_EQ(d["labels"][0]["font"]["bold"], true);
    EXPECT_EQ(d["labels"][0]["caption"], "A");
}

// ---------------------------------------------------------------- colours under the pointer

TEST(LabelsTest, HoverAndLeaveColoursFollowTheTag) {
    // White over Red; uncoloured; Lime without hover; lower-case red (code 0).
    Played p("{lb 'A' '' 100 100 12 'AAAA' 'White' 'Red' ''}{lb 'B' '' 100 200 12 'BBBB' '' '' ''}"
             "{lb 'C' '' 100 300 12 'CCCC' 'Lime' '' ''}{lb 'D' '' 100 400 12 'DDDD' 'red' '' ''}x\n");
    json d = p.dump();
    auto centre = [&](int i) {
        json l = d["labels"][i];
        return std::to_string(l["left"].get<int>() + l["width"].get<int>() / 2) + " " +
               std::to_string(l["top"].get<int>() + l["height"].get<int>() / 2);
    };
    struct Step {
        int label;
        const char* over;
        const char* after;
    };
    const Step steps[] = {{0, "#FF0000", "#FFFFFF"}, {1, "#A0A0A4", "#000000"}, {2, "#A0A0A4", "#00FF00"},
                          {3, "#A0A0A4", "#000000"}};
    int64_t t = 10;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        p.player.events(std::to_string(t) + " move " + centre(s.label) + "\n");
        p.player.runUntil(t);
        EXPECT_EQ(p.dump()["labels"][s.label]["color"], s.over);
        p.player.events(std::to_string(t + 1) + " move 1000 10\n");
        p.player.runUntil(t + 1);
        EXPECT_EQ(p.dump()["labels"][s.label]["color"], s.after);
        t += 10;
    }
}

TEST(LabelsTest, AColourChangeRedrawsOnlyTheLabel) {
    Played p("{lb 'A' '' 300 300 12 'Hover me' 'White' 'Red' ''}{st}\n");
    TLabel* l = p.player.M().Labels[0];
    p.player.program->app.takeDirtyArea();
    p.player.M().MenuLabelMouseMove(l);
    const Rect r = p.player.program->app.takeDirtyArea();
    EXPECT_EQ(r.x, 300);
    EXPECT_EQ(r.y, 300);
    EXPECT_EQ(r.w, l->Width());
    EXPECT_EQ(r.h, l->Height());
    // The same colour again draws nothing.
    p.player.M().MenuLabelMouseMove(l);
    EXPECT_TRUE(p.player.program->app.takeDirtyArea().empty());
}

// ---------------------------------------------------------------- clicks

TEST(LabelsTest, AClickJumpsToAMarkerOrLoadsAFile) {
    struct Case {
        const char* target;
        const char* typed;
        const char* file;
    };
    const Case cases[] = {
        {"there", "T", "script/apex.txt"},
        {"next.txt", "N", "script/next.txt"},
        {"next.TXT", "U", "script/apex.txt"},  // upper case: a marker name
        {"txt", "X", "script/apex.txt"},        // shorter than four: compared whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        StoryDir story({{"script/apex.txt", std::string("{lb 'Go' '' 100 100 12 'Go' '' '' ''}{la 'Go' '") + c.target +
                                                "'}waiting{st}\n{there}T\n{next.TXT}U\n{txt}X\n.\n"},
                        {"script/next.txt", "N\n"}});
        TestPlayer p(story.path());
        p.click(1000, "label Go");
        p.runUntil(1000);
        json d = p.dump();
        EXPECT_EQ(d["labels"][0]["clickable"], true);
        EXPECT_EQ(d["labels"][0]["target"], c.target);
        // The line being typed is replaced by the jump; the Next prompt stays.
        const std::string jump = std::string(std::string(c.file) == "script/next.txt" ? "{jm '" : "{gt '") + c.target + "'}";
        EXPECT_EQ(d["script"]["curLine"], jump);
        EXPECT_EQ(d["script"]["readPos"], 1);
        EXPECT_TRUE(d["next"]["visible"]);
        EXPECT_TRUE(d["timers"]["String_Timer"]["enabled"]);
        p.runUntil(1200);
        d = p.dump();
        EXPECT_EQ(d["script"]["file"], c.file);
        EXPECT_TRUE(hasPageLine(p, std::string("waiting") + c.typed));
        EXPECT_TRUE(d["errors"].empty());
    }
}

TEST(LabelsTest, TheTargetIsTakenAtTheClickAndAFreedLabelDoesNothing) {
    // The target changes after la; then the label is freed between the press and the release.
    auto story = storyWith("{lb 'Go' '' 100 100 12 'Go' '' '' ''}{la 'Go' 'one'}{la 'Go' 'two'}waiting{st}\n{one}1\n{two}2\n.\n");
    TestPlayer p(story->path());
    p.click(1000, "label Go");
    p.runUntil(1200);
    EXPECT_TRUE(hasPageLine(p, "waiting2"));

    TOrvane_Demo& m = p.M();
    TLabel* l = m.Labels[0];
    m.Labels[0] = nullptr;  // as lf leaves the slot; the control is still there for the call
    const std::string before = m.CurLine;
    m.labelClicked(l);
    EXPECT_EQ(m.CurLine, before);
}

TEST(LabelsTest, ALabelFreedBetweenPressAndReleaseTakesNoClick) {
    // The text window is hidden but meant to be shown: a click on the main window would
    // bring it back.
    Played p("{ts}{th}{lb 'Go' '' 100 100 12 'Go' '' '' ''}{la 'Go' 'm'}x{st}\n{m}y\n", 500);
    TOrvane_Demo& m = p.player.M();
    m.TextWindowOn = true;
    TLabel* l = m.Labels[0];
    const std::string line = m.CurLine;
    InputEvent e;
    e.x = l->Left() + 2;
    e.y = l->Top() + 2;
    e.type = InputEvent::Type::MouseDown;
    p.player.program->app.dispatch(e);
    m.Labels[0] = nullptr;
    m.destroy(l);
    e.type = InputEvent::Type::MouseUp;
    p.player.program->app.dispatch(e);
    json d = p.dump();
    EXPECT_FALSE(d["textWindow"]["visible"]);
    EXPECT_TRUE(typingTimersOff(d));
    EXPECT_EQ(m.CurLine, line);
}

TEST(LabelsTest, AClickGivesUpASpriteWait) {
    auto story = storyWith("{lb 'Go' '' 100 100 12 'Go' '' '' ''}{la 'Go' 'm'}x{st}\n{m}y\n.\n");
    TestPlayer p(story->path());
    p.runUntil(500);
    p.M().AwaitSprite = true;
    p.click(600, "label Go");
    p.runUntil(600);
    EXPECT_FALSE(p.dump()["flags"]["AwaitSprite"]);
}

// ---------------------------------------------------------------- stacking

TEST(LabelsTest, ANewLabelLiesAboveEverythingBeforeIt) {
    Played p("{lb 'Low' '' 100 100 20 'XXXXXXXX' '' '' ''}{lb 'High' '' 110 105 20 'YYYYYYYY' '' '' ''}x\n");
    TOrvane_Demo& m = p.player.M();
    const auto& cs = m.Controls();
    ASSERT_FALSE(cs.empty());
    EXPECT_EQ(cs.front(), m.Images[0]);  // the background lowest
    EXPECT_EQ(cs.back(), m.Labels[1]);
    EXPECT_EQ(m.ControlAt(120, 110), m.Labels[1]);
    EXPECT_EQ(m.ControlAt(102, 102), m.Labels[0]);
    // The text window floats above them all.
    EXPECT_EQ(p.player.program->app.formAt(300, 300), m.Form2);
}

// ---------------------------------------------------------------- ln

TEST(LabelsTest, LnPlacesAndStylesTheNextPrompt) {
    struct Case {
        const char* commands;
        const char* parent;
        int left, top;
        bool anchorFar;
    };
    // The text window is 688 x 453 until a script sizes it.
    const Case cases[] = {
        {"{ln 'Main' '' 100 50 '0' '' '' '' ''}", "Orvane_Demo", 100, 50, false},
        {"{ln 'Text' '' 100 50 '0' '' '' '' ''}", "Form2", 100, 50, false},
        {"{ln 'Main' 'z' 100 50 '0' '' '' '' ''}", "Orvane_Demo", 924, 718, false},
        {"{ln 'Text' 'z' 100 50 '0' '' '' '' ''}", "Form2", 588, 403, false},
        // A top of '0' keeps the flag for the next ln, which then measures from the far edges.
        {"{ln 'Main' 'z' 100 '0' '0' '' '' '' ''}", "Orvane_Demo", 924, 724, true},
        {"{ln 'Main' 'z' 100 '0' '0' '' '' '' ''}{ln 'Text' '' 10 20 '0' '' '' '' ''}", "Form2", 678, 433, false},
        // Another parent name keeps the parent; z from a script label counts as well.
        {"{ln 'Text' '' 1 2 '0' '' '' '' ''}{ln 'main' '' 3 '0' '0' '' '' '' ''}", "Form2", 3, 2, false},
        {"{lb 'L' 'z' 0 0 '0' '' '' '' ''}{ln 'Other' '' 30 40 '0' '' '' '' ''}", "Orvane_Demo", 994, 728, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands);
        Played p(std::string(c.commands) + "x\n");
        json d = p.dump();
        EXPECT_EQ(d["next"]["parent"], c.parent);
        EXPECT_EQ(d["next"]["left"], c.left);
        EXPECT_EQ(d["next"]["top"], c.top);
        EXPECT_EQ(d["flags"]["AnchorFar"], c.anchorFar);
        EXPECT_TRUE(d["errors"].empty());
        // Brought to the front of its parent.
        const TForm* parent = p.player.M().Label_Next->Parent();
        EXPECT_EQ(parent->Controls().back(), p.player.M().Label_Next);
    }
}

TEST(LabelsTest, LnStylesThePromptAndGivesItTheNormalLeaveColour) {
    // Below the text window, which lies above the main window's controls.
    Played p("{ln 'Main' 'bi' 40 680 14 'Next' 'White' 'Lime' 'Times New Roman'}x{st}\n", 200);
    json d = p.dump();
    EXPECT_EQ(d["next"]["caption"], "Next");
    EXPECT_EQ(d["next"]["font"], font("Times New Roman", 14, "#FFFFFF", true, true));
    EXPECT_EQ(d["next"]["tag"], 206);
    EXPECT_EQ(d["next"]["transparent"], false);
    ASSERT_TRUE(d["next"]["visible"]);
    const std::string centre = std::to_string(40 + d["next"]["width"].get<int>() / 2) + " " +
                               std::to_string(680 + d["next"]["height"].get<int>() / 2);
    p.player.events("300 move " + centre + "\n301 move 1000 10\n");
    p.player.runUntil(300);
    EXPECT_EQ(p.dump()["next"]["color"], "#00FF00");
    p.player.runUntil(301);
    EXPECT_EQ(p.dump()["next"]["color"], "#FFFFFF");
}

TEST(LabelsTest, BeforeAnyLnThePromptLeavesToBlack) {
    Played p("{lb 'A' '' 0 0 '0' '' '' '' ''}{le 'A' 'Text' ''}x{st}\n", 200);
    TOrvane_Demo& m = p.player.M();
    m.Label_Next->Tag = 201;
    m.Label_Next->Font().SetColor(clWhite);
    const std::string centre = std::to_string(m.Label_Next->Left() + m.Label_Next->Width() / 2) + " " +
                               std::to_string(m.Label_Next->Top() + m.Label_Next->Height() / 2);
    p.player.events("300 move " + centre + "\n301 move 10 10\n");
    p.player.runUntil(300);
    EXPECT_EQ(p.dump()["next"]["color"], "#FF0000");
    p.player.runUntil(301);
    EXPECT_EQ(p.dump()["next"]["color"], "#000000");
}

}  // namespace orv::test
