// The window toolkit under the player: integer conversion, string lists, story files,
// timers, labels, the canvas's record of drawn text, component names and event routing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "backend/headless/HeadlessBackend.h"
#include "backend/render/Pictures.h"
#include "backend/render/Raster.h"
#include "support/TestPlayer.h"
#include "toolkit/Application.h"
#include "toolkit/Errors.h"
#include "toolkit/IntConv.h"
#include "toolkit/StoryFiles.h"
#include "toolkit/StringList.h"
#include "toolkit/Timer.h"

namespace orv::test {

// Decimal may have leading zeros, leading blanks or a sign. Hex takes a $, x, X or 0x prefix.
// "$FFFFFFFF" wraps to -1, while "2147483648" and "$100000000" overflow and give nullopt. A
// trailing blank, a leading tab, a bare sign or prefix, a fraction and a doubled sign are all
// rejected.
TEST(IntConvTest, AcceptsWhatScriptsWriteAndRejectsTheRest) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    const Case cases[] = {
        {"0", 0},           {"00", 0},          {"0500", 500},       {"  42", 42},         {"+7", 7},
        {"-3", -3},         {"$1F", 31},        {"x1f", 31},         {"X10", 16},          {"0x10", 16},
        {"0X1a", 26},       {"-$10", -16},      {"$FFFFFFFF", -1},   {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},             {"2147483648", std::nullopt},           {"$100000000", std::nullopt},
        {"", std::nullopt}, {"-", std::nullopt}, {"12a", std::nullopt}, {"5 ", std::nullopt}, {"\t5", std::nullopt},
        {"$", std::nullopt}, {"1.5", std::nullopt}, {"--1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tryStrToInt(c.text), c.value);
    }
    // Where tryStrToInt gives nullopt, StrToInt throws EConvertError, quoting the text.
    try {
        StrToInt("abc");
        FAIL() << "no conversion error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(IntToStr(-3), "-3");
}

TEST(StringListTest, SplitsLinesAsStoryFilesAreWritten) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // Each CR, LF or CRLF ends a line, and a break at the very end adds no empty line. "a\r\r\nb"
    // is a lone CR followed by a CRLF, so it gives an empty line between; "a\n\r b" is two breaks
    // too, and the blank after them is kept.
    const std::vector<Case> cases = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\r b", {"a", "", " b"}},
        {"ab\0cd\nef", {"ab"}},
        {"", {}},
        {"\n", {""}},
        {"x\n\n", {"x", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        TStringList l;
        l.SetText(c.bytes);
        EXPECT_EQ(l.lines(), c.lines);
    }
}

TEST(StringListTest, GetAndPutOutsideTheListRaiseTheListIndexError) {
    TStringList l;
    l.SetText("a\nb\n");
    EXPECT_EQ(l.Get(1), "b");
    l.Put(0, "z");
    EXPECT_EQ(l.Get(0), "z");
    // In a two-line list, -1 and 2 sit just outside the list. Get reports the bad index in its
    // message, and Put raises the same error type.
    for (int i : {-1, 2}) {
        try {
            l.Get(i);
            FAIL();
        } catch (const EListError& e) {
            EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(i) + ")");
        }
        EXPECT_THROW(l.Put(i, "x"), EListError);
    }
}

TEST(StoryFilesTest, FindsFilesAsAWindowsStoryExpectsAndNeverLeavesTheFolder) {
    // The second file lives under differently cased folders, so case-insensitive lookup has to
    // reach through subfolders as well.
    StoryDir story(std::map<std::string, std::string>{{"script/apex.txt", "x"}, {"Script/Sub/Deep.TXT", "y"}});
    // A secret beside the story folder and a link pointing at it from inside.
    const std::string outside = story.path() + "-outside.txt";
    // The "../" prefix puts the file next to the story folder, at the path held in outside.
    story.writeRaw("../" + std::filesystem::path(outside).filename().string(), "secret");
    // A link inside the story that points outside it must not be followed.
    ASSERT_EQ(0, symlink(outside.c_str(), (story.path() + "/script/link.txt").c_str()));
    StoryFiles files(story.path());
    struct Case {
        const char* path;
        bool found;
    };
    // Case and backslashes are ignored, and "." or ".." are accepted while the path stays inside.
    // graph/menu1.JPG is found because StoryDir copies Menu1.jpg by default. Escaping paths,
    // absolute paths, drive paths, a folder, the outward link and an empty name are all not found.
    const Case cases[] = {
        {"script/apex.txt", true},  {"SCRIPT/APEX.TXT", true},     {"script\\apex.txt", true},
        {"graph/menu1.JPG", true},  {"Graph/Menu1.jpg", true},     {"script/sub/deep.txt", true},
        {"script/./apex.txt", true}, {"script/../script/apex.txt", true},
        {"script", false},          {"script/missing.txt", false}, {"../x", false},
        {"script/../../x", false},  {"/etc/passwd", false},        {"\\etc\\passwd", false},
        {"C:\\x.txt", false},       {"script/link.txt", false},    {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(files.FileExists(c.path), c.found);
    }
    // readAll resolves names the same way FileExists does.
    EXPECT_EQ(files.readAll("script\\SUB\\deep.txt"), "y");
    try {
        // A read that escapes the folder fails with the same open error as a missing file, naming
        // the path as written.
        files.readAll("script/../../etc/passwd");
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot open file \"script/../../etc/passwd\". The system cannot find the file specified");
    }
    // The StoryDir destructor removes only its own folder, so the file beside it is deleted here.
    std::filesystem::remove(outside);
}

TEST(TimerTest, FollowsThePlatformTimerRules) {
    int64_t clock = 0;
    // The scheduler reads the time through this callback, so assigning to clock moves time.
    Scheduler s([&] { return clock; });
    std::vector<std::string> fired;
    TTimer a(s, "a", 10, [&] { fired.push_back("a"); });
    TTimer b(s, "b", 10, [&] { fired.push_back("b"); });
    EXPECT_EQ(s.nextDeadline(), -1);  // disabled timers are not due

    // Enabled at 0 with interval 10, a is due at 10. At 5, enabling it again or setting the same
    // interval keeps 10, while interval 20 restarts from 5 and gives 25.
    a.SetEnabled(true);
    clock = 5;
    a.SetEnabled(true);  // enabling again keeps the countdown
    EXPECT_EQ(s.nextDeadline(), 10);
    a.SetInterval(10);  // the same interval keeps it too
    EXPECT_EQ(s.nextDeadline(), 10);
    a.SetInterval(20);  // a new interval restarts it
    EXPECT_EQ(s.nextDeadline(), 25);

    // b is enabled at clock 5 with interval 10.
    b.SetEnabled(true);  // due at 15
    clock = 25;
    // At 25, b's interval is unchanged, but disabling and enabling restarts it from 25.
    b.SetInterval(10);
    b.SetEnabled(false);
    b.SetEnabled(true);  // re-enabling starts afresh: due at 35
    // At 25, only a is due.
    EXPECT_EQ(s.dueAt(25), &a);
    a.SetInterval(10);  // a due at 35 as well, created first, so it ticks first
    EXPECT_EQ(s.dueAt(35), &a);
    clock = 35;
    // Once a has fired it is no longer due at 35, so b comes next.
    s.dueAt(35)->fire();
    EXPECT_EQ(s.dueAt(35), &b);
    s.dueAt(35)->fire();
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "b"}));

    // A zero-interval timer, even when enabled, is never returned as due.
    TTimer zero(s, "zero", 0, [&] { fired.push_back("zero"); });
    zero.SetEnabled(true);
    EXPECT_NE(s.dueAt(1000000), &zero);  // interval 0 never fires
}

TEST(TimerTest, InputAtTheSameMomentGoesBeforeTheTick) {
    auto story = storyWith("{st}\n");
    TestPlayer p(story->path());
    p.runUntil(10);  // the st has shown the Next prompt; nothing runs
    ASSERT_TRUE(p.dump()["next"]["visible"]);
    // At 500 the cursor blinks; a key at 500 is handled first, so the cursor blink and the
    // answered prompt are both seen and the pump's first tick comes 50 ms after the key.
    p.key(500, "Enter");
    // The key and the cursor's blink tick are both due at 500.
    p.runUntil(500);
    const auto d = p.dump();
    EXPECT_FALSE(d["next"]["visible"]);
    EXPECT_TRUE(d["timers"]["String_Timer"]["enabled"]);
    EXPECT_FALSE(d["cursor"]["visible"]);
}

TEST(LabelTest, AcceleratorsAndAutoSize) {
    struct Case {
        std::string caption, shown;
        int underline;
    };
    // One & is dropped and marks the next character, giving its index in the shown text. "&&"
    // shows a single &, and a trailing & stays. In "&&&x" the pair gives "&" and the third &
    // underlines x at index 1.
    const std::vector<Case> cases = {
        {"&File", "File", 0}, {"Fi&le", "File", 2}, {"a&&b", "a&b", -1}, {"a&", "a&", -1}, {"&&&x", "&x", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // u starts at -2 so that the check fails unless shownText writes -1 or an index.
        int u = -2;
        EXPECT_EQ(TLabel::shownText(c.caption, &u), c.shown);
        EXPECT_EQ(u, c.underline);
    }
    auto story = storyWith("x\n");
    TestPlayer p(story->path());
    TLabel* l = p.M().create<TLabel>();
    l->SetParent(&p.M());
    l->Font().SetName("Courier New");
    l->Font().SetSize(8);
    l->SetCaption("&Hello");
    // Courier New at 8 advances 7 pixels per character, as in the canvas check below, so the five
    // letters give 35.
    EXPECT_EQ(l->Width(), 5 * 7);  // the & takes no room
    EXPECT_EQ(l->Height(), textHeight(l->Font().face()));
    // A size change refits the auto-sized label without another SetCaption.
    l->Font().SetSize(16);
    EXPECT_GT(l->Width(), 5 * 7);
}

TEST(CanvasTest, KeepsWhatTheDrawnTextStillShows) {
    TCanvas c(100, 50);
    c.Font().SetName("Courier New");
    c.Font().SetSize(8);
    c.Font().SetColor(clLime);
    c.TextOut(0, 0, "abc");
    // The pen ends after three 7-pixel cells: 3 * 7 = 21.
    EXPECT_EQ(c.PenPos().x, 21);
    ASSERT_EQ(c.cells().size(), 3u);
    // A character drawn over another replaces it.
    c.TextOut(7, 0, "X");
    ASSERT_EQ(c.cells().size(), 3u);
    std::string shown;
    for (const auto& cell : c.cells()) shown += static_cast<char>(cell.ch);
    EXPECT_NE(shown.find('X'), std::string::npos);
    EXPECT_EQ(shown.find('b'), std::string::npos);
    // A filled rectangle removes what it covers.
    c.Rectangle(0, 0, 10, 20);
    for (const auto& cell : c.cells()) EXPECT_GE(cell.r.x, 10);
    // Text past the drawing area is not drawn at all.
    c.TextOut(98, 0, "yz");
    for (const auto& cell : c.cells()) EXPECT_NE(cell.ch, 'z');
    // The pen still advances over the text it did not draw: 98 + 2 * 7 = 112.
    EXPECT_EQ(c.PenPos().x, 112);
    // Pixels: the rectangle's outline takes the pen colour, its inside the brush colour.
    const uint32_t beyond = c.bitmap().at(30, 30);
    c.BrushColor = clRed;
    c.PenColor = clGray;
    c.Rectangle(20, 20, 30, 30);
    EXPECT_EQ(c.bitmap().at(20, 20), pixelOf(clGray));
    EXPECT_EQ(c.bitmap().at(29, 29), pixelOf(clGray));
    EXPECT_EQ(c.bitmap().at(25, 25), pixelOf(clRed));
    EXPECT_EQ(c.bitmap().at(30, 30), beyond);  // the right and bottom edges are exclusive
}

TEST(ComponentTest, NamesFollowTheNamingRule) {
    auto story = storyWith("x\n");
    TestPlayer p(story->path());
    TLabel* a = p.M().create<TLabel>();
    TLabel* b = p.M().create<TLabel>();
    a->SetName("Hero_1");
    struct Case {
        const char* name;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {"", nullptr},
        {"villain", nullptr},
        {"HERO_1", "A component named HERO_1 already exists"},
        {"label_next", "A component named label_next already exists"},
        {"String_Timer", "A component named String_Timer already exists"},
        {"cursor", "A component named cursor already exists"},
        {"1abc", "'1abc' is not a valid component name"},
        {"a b", "'a b' is not a valid component name"},
        {"\xd0\xb8", "'\xd0\xb8' is not a valid component name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.error) {
            EXPECT_NO_THROW(b->SetName(c.name));
            b->SetName("");
            continue;
        }
        try {
            b->SetName(c.name);
            FAIL() << "accepted";
        } catch (const EComponentError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(b->Name(), "");
    }
    // A component may take its own name in other letters; the name stays taken.
    EXPECT_NO_THROW(a->SetName("HERO_1"));
    EXPECT_THROW(b->SetName("hero_1"), EComponentError);
    // A renamed component's old name is free again, its new one taken.
    a->SetName("Other");
    EXPECT_THROW(b->SetName("OTHER"), EComponentError);
    EXPECT_NO_THROW(b->SetName("hero_1"));
    b->SetName("");
    // So is a freed component's.
    p.M().destroy(a);
    EXPECT_NO_THROW(b->SetName("other"));
}

TEST(ApplicationTest, ErrorReportEndsWithOneFullStop) {
    HeadlessBackend backend;
    Application app(backend, StoryFiles("."));
    // A full stop is added only when the message does not already end with one. Each message is
    // kept in errors() and shown in its own error box.
    app.ShowException("Division by zero");
    app.ShowException("Ends with a stop.");
    app.ShowException("Unknown picture file extension (.txt)");
    EXPECT_EQ(app.errors(), (std::vector<std::string>{"Division by zero.", "Ends with a stop.",
                                                      "Unknown picture file extension (.txt)."}));
    ASSERT_EQ(backend.boxes().size(), 3u);
    EXPECT_EQ(backend.boxes()[0].title, "Orvane Demo");
    EXPECT_TRUE(backend.boxes()[0].error);
}

TEST(ApplicationTest, ClicksReachTheTopmostVisibleThing) {
    HeadlessBackend backend;
    Application app(backend, StoryFiles("."));
    TForm main(app, "Main"), top(app, "Top");
    main.SetWidth(1024);
    main.SetHeight(768);
    main.Show();
    top.StayOnTop = true;
    top.SetLeft(100);
    top.SetTop(100);
    top.SetWidth(200);
    top.SetHeight(100);
    top.Show();
    main.BringToFront();  // a stay-on-top window stays above all the same
    std::vector<std::string> hits;
    main.OnClick = [&](TForm*) { hits.push_back("main"); };
    top.OnClick = [&](TForm*) { hits.push_back("top"); };
    TLabel* l = main.create<TLabel>();
    l->SetParent(&main);
    l->SetBounds(10, 10, 50, 20);
    l->AutoSize = false;
    l->OnClick = [&](TControl*) { hits.push_back("label"); };
    TLabel* hidden = main.create<TLabel>();
    hidden->SetParent(&main);
    hidden->SetBounds(10, 10, 50, 20);
    hidden->Hide();
    hidden->OnClick = [&](TControl*) { hits.push_back("hidden"); };
    TLabel* deaf = main.create<TLabel>();  // a control without a click handler swallows the click
    deaf->SetParent(&main);
    deaf->SetBounds(500, 500, 20, 20);

    // A click is a mouse-down followed by a mouse-up, both sent through dispatch.
    auto click = [&](int x, int y) {
        for (auto t : {InputEvent::Type::MouseDown, InputEvent::Type::MouseUp}) {
            InputEvent e;
            e.type = t;
            e.x = x;
            e.y = y;
            app.dispatch(e);
        }
    };
    // (150, 150) lands on top. (20, 20) lands on the label, because the hidden label at the same
    // place is skipped. (600, 600) lands on main. (510, 510) lands on deaf and records nothing.
    // After top is hidden, (150, 150) reaches main.
    click(150, 150);
    click(20, 20);
    click(600, 600);
    click(510, 510);
    top.Hide();
    click(150, 150);
    EXPECT_EQ(hits, (std::vector<std::string>{"top", "label", "main", "main"}));
}

namespace {

// Every visible layer drawn in full, one over another, back to front: what the screen must
// show whatever the composition leaves out.
void composeEveryLayer(const Application& app, Raster& screen, const Rect& clip) {
    // The clip starts opaque black, so only the layers painted here decide its pixels.
    screen.fillRect(clip, 0xFF000000u);
    for (TForm* f : app.Stacking()) {
        if (!f->Visible() || f == app.concealed()) continue;
        // Each form paints only where its bounds, the clip and the screen all overlap.
        const Rect c = f->BoundsRect().intersection(clip).intersection({0, 0, screen.width(), screen.height()});
        if (c.empty()) continue;
        screen.fillRect(c, pixelOf(f->Color()));
        // Non-windowed controls are painted in pass 0 and windowed ones in pass 1, so windowed
        // controls cover the others whatever their order in Controls.
        for (int pass = 0; pass < 2; ++pass)
            for (TControl* k : f->Controls())
                if (k->Visible() && k->windowed() == (pass == 1)) k->paint(screen, f->Left(), f->Top(), c);
    }
}

std::shared_ptr<DecodedPicture> noisePicture(std::mt19937& rng, int w, int h, bool alpha) {
    auto p = std::make_shared<DecodedPicture>();
    p->pixels = Raster(w, h);
    const uint32_t alphas[] = {0, 0x40, 0xFF};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->pixels.set(x, y, (rng() & 0xFFFFFFu) | (alpha ? alphas[rng() % 3] : 0xFFu) << 24);
    p->hasAlpha = alpha;
    return p;
}

}  // namespace

TEST(ComposeTest, LayersHiddenUnderOthersAreLeftOutWithoutChangingThePicture) {
    // A fixed seed makes every scene, change and clip repeat from one run to the next.
    std::mt19937 rng(20261217);
    HeadlessBackend backend;
    Application app(backend, StoryFiles("."));
    TForm main(app, "Main"), text(app, "Text"), top(app, "Top"), other(app, "Other");
    main.SetWidth(1024);
    main.SetHeight(768);
    main.SetColor(0x102030);
    main.Show();
    TImage* back = main.create<TImage>();  // the background picture over the whole form
    back->SetParent(&main);
    back->Align = TImage::TAlign::Client;
    back->realign();
    back->SetPicture(noisePicture(rng, 1024, 768, false), "back.jpg");
    TImage* small = main.create<TImage>();  // a centred picture smaller than its place
    small->SetParent(&main);
    small->Center = true;
    small->SetBounds(600, 50, 200, 150);
    small->SetPicture(noisePicture(rng, 120, 90, false), "small.jpg");
    TImage* icon = main.create<TImage>();  // an icon blended over what lies under it
    icon->SetParent(&main);
    icon->SetBounds(620, 60, 64, 64);
    icon->SetPicture(noisePicture(rng, 64, 64, true), "icon.ico");
    TImage* keyed = main.create<TImage>();  // a bitmap that leaves its key colour out
    keyed->SetParent(&main);
    keyed->Transparent = true;
    keyed->SetBounds(300, 500, 80, 60);
    auto bitmap = noisePicture(rng, 80, 60, false);
    bitmap->isBitmap = true;
    // Even rows take the colour of pixel (0, 59), a row this loop leaves alone, so half the bitmap
    // shares one colour.
    for (int y = 0; y < 60; y += 2)
        for (int x = 0; x < 80; ++x) bitmap->pixels.set(x, y, bitmap->pixels.at(0, 59));
    keyed->SetPicture(bitmap, "keyed.bmp");
    TLabel* opaque = main.create<TLabel>();
    opaque->SetParent(&main);
    opaque->SetCaption("Opaque label");
    opaque->SetBounds(40, 600, 160, 30);
    TLabel* clear = main.create<TLabel>();
    clear->SetParent(&main);
    clear->SetTransparent(true);
    clear->SetCaption("Transparent label");
    clear->SetBounds(60, 610, 180, 30);

    text.SetLeft(100);
    text.SetTop(120);
    text.SetWidth(500);
    text.SetHeight(300);
    text.SetColor(0x000000);
    text.Show();
    TImage* page = text.create<TImage>();  // a canvas made smaller than its control ends up
    page->SetParent(&text);
    page->SetBounds(10, 10, 300, 200);
    page->Canvas().BrushColor = 0x00FF00;
    page->Canvas().TextOut(5, 5, "Typed text");
    page->Canvas().Rectangle(100, 100, 180, 150);
    // The control grows to 420x260 after drawing on a 300x200 canvas.
    page->SetBounds(10, 10, 420, 260);
    TStaticText* prompt = text.create<TStaticText>();
    prompt->SetParent(&text);
    prompt->SetCaption("Next");
    prompt->SetColor(0xFFFFFF);
    prompt->SetBounds(400, 250, 60, 20);
    TLabel* over = text.create<TLabel>();  // a label above the canvas, under the static text
    over->SetParent(&text);
    over->SetCaption("Over");
    over->SetBounds(380, 240, 50, 24);

    top.StayOnTop = true;
    top.SetLeft(500);
    top.SetTop(380);
    top.SetWidth(200);
    top.SetHeight(100);
    top.SetColor(0x808080);
    top.Show();
    other.SetLeft(0);
    other.SetTop(0);
    other.SetWidth(300);
    other.SetHeight(200);
    other.SetColor(0x0000FF);

    // Clips that fall on things where they are now: exactly, just inside or over their edges,
    // or on a quarter of them (a corner, or the middle).
    auto randomClip = [&] {
        // One clip in four is random and may hang off the screen, since x starts at -40 and y at
        // -40.
        if (rng() % 4 == 0) {
            const int x = static_cast<int>(rng() % 1100) - 40, y = static_cast<int>(rng() % 820) - 40;
            return Rect{x, y, static_cast<int>(rng() % 300) + 1, static_cast<int>(rng() % 200) + 1};
        }
        const TForm* f = std::vector<const TForm*>{&main, &text, &top, &other}[rng() % 4];
        Rect r = f->BoundsRect();
        // When a form has controls, three times in four the clip comes from one of them, moved to
        // screen coordinates.
        if (!f->Controls().empty() && rng() % 4) {
            const TControl* k = f->Controls()[rng() % f->Controls().size()];
            r = {f->Left() + k->Left(), f->Top() + k->Top(), k->Width(), k->Height()};
        }
        // A quarter is at least 1x1, so corner clips of tiny things are never empty.
        const int qw = std::max(1, r.w / 4), qh = std::max(1, r.h / 4);
        const Rect variants[] = {r,
                                 {r.x + 1, r.y + 1, r.w - 2, r.h - 2},
                                 {r.x - 1, r.y, r.w + 2, r.h},
                                 {r.x, r.y, qw, qh},
                                 {r.x + r.w - qw, r.y, qw, qh},
                                 {r.x, r.y + r.h - qh, qw, qh},
                                 {r.x + r.w - qw, r.y + r.h - qh, qw, qh},
                                 {r.x + r.w / 4, r.y + r.h / 4, r.w / 2, r.h / 2}};
        return variants[rng() % 8];
    };
    // The scene changes between rounds: windows move, show and hide, controls come and go.
    std::vector<std::function<void()>> changes = {
        [&] { text.SetLeft(static_cast<int>(rng() % 700)); },
        [&] { text.SetTop(static_cast<int>(rng() % 500)); },
        [&] { text.BringToFront(); },
        [&] { main.BringToFront(); },
        [&] { other.Visible() ? other.Hide() : other.Show(); },
        [&] { top.Visible() ? top.Hide() : top.Show(); },
        [&] { app.conceal(app.concealed() ? nullptr : &text); },
        [&] { back->SetVisible(!back->Visible()); },
        [&] { page->SetVisible(!page->Visible()); },
        [&] { prompt->SetVisible(!prompt->Visible()); },
        [&] { opaque->SetTransparent(!opaque->Transparent()); },
        [&] { keyed->Transparent = !keyed->Transparent; },
        [&] { small->Center = !small->Center; },
        [&] { icon->BringToFront(); },
        [&] { back->BringToFront(); },
        [&] { back->SendToBack(); },
    };
    // Both rasters start from the same random pixels, so any pixel that compose fails to write, or
    // writes wrongly, shows up as a difference.
    Raster before(1024, 768);
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) before.set(x, y, rng());
    for (int round = 0; round < 60; ++round) {
        // Each of the 60 rounds applies one random change and then compares 20 clips against the
        // full back-to-front reference.
        changes[rng() % changes.size()]();
        for (int i = 0; i < 20; ++i) {
            const Rect clip = randomClip();
            Raster got = before, want = before;
            app.compose(got, clip);
            composeEveryLayer(app, want, clip);
            bool same = true;
            for (int y = 0; y < 768 && same; ++y)
                same = std::memcmp(got.row(y), want.row(y), 1024 * sizeof(uint32_t)) == 0;
            // The round and the clip are reported, so a failure can be replayed from the fixed
            // seed.
            ASSERT_TRUE(same) << "round " << round << ", clip " << clip.x << "," << clip.y << " " << clip.w << "x"
                              << clip.h;
        }
    }
}

}  // namespace orv::test
