// The bundled demo story, played from its first line to its last on the headless back end:
// a reader who starts it from the title screen, answers every Next prompt, in turn with
// Enter, Space and a click on it, and takes one way at each choice; and a reader who leaves
// from the title screen at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/TestPlayer.h"

namespace orv::test {

using nlohmann::json;

namespace {

const std::string kDemoDir = ORVANE_TEST_STORIES "/../../stories/demo";

// The whole story takes under three minutes of virtual time; the limit only keeps a
// broken story from looping for ever.
constexpr int64_t kStep = 100;
constexpr int64_t kLimit = 10 * 60 * 1000;

// What the reader had in front of them when the Next prompt appeared.
struct TPromptPage {
    int64_t time = 0;
    std::vector<std::string> lines;
    bool held = false;  // st (or a click) paused; false: the page was full
    std::string background;
    int maxStringLength = 0;
    json textWindow;
};

// A choice menu as the reader found it.
struct TMenuSeen {
    std::vector<std::string> captions;
    json items;
    std::vector<std::string> lines;  // the page beside it
    std::string background;
};

// A wait for a sprite click in the garden, as the reader found it.
struct TSpriteWait {
    std::vector<std::string> lines;  // the page when the wait began
    json images;                     // the layers before the pointer moved
    std::string sought;              // the sprite the reader then looked for...
    bool revealed = false;           // ...whether sweeping the pointer showed it
};

// The reader in the garden looks for these in turn, one at each wait: the owl, then the cat
// twice (its first and second clicks lead to different places).
const char* const kGardenClicks[] = {"owl", "cat", "cat"};

struct TPlaythrough {
    json title;  // the dump of the title screen
    std::vector<TMenuSeen> menus;
    std::vector<TPromptPage> prompts;
    std::vector<TSpriteWait> spriteWaits;
    bool sawOpenView = false;  // the text window hidden over the open night view
    std::vector<std::string> backgrounds;  // each new background, in order
    json lastDump;   // at the last prompt, before the player closed
    json finalDump;  // after it closed
    std::vector<std::string> errors;
};

size_t codePoints(const std::string& utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(),
                                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool contains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// The page as the reader sees it: the dump's runs inside the text window, one string per
// screen line. The drawing area is larger than the window, and text from an earlier, wider
// page stays in it beyond the window's edge after a wt narrows the window; that part is
// not on screen.
std::vector<std::string> visibleLines(const json& d) {
    const int width = d["text"]["width"];
    const int height = d["text"]["height"];
    std::vector<std::string> lines;
    int lastY = -1;
    for (const auto& run : d["text"]["runs"]) {
        const int x = run["x"];
        const int y = run["y"];
        if (x >= width || y >= height) continue;
        if (y != lastY) {
            lines.emplace_back();
            lastY = y;
        }
        lines.back() += run["text"].get<std::string>();
    }
    return lines;
}

bool spriteShown(TOrvane_Demo& m, const std::string& name) {
    for (size_t i = kFirstSpriteLayer; i < m.Images.size(); ++i)
        if (m.Images[i] && m.Images[i]->Name() == name && m.Images[i]->Visible()) return true;
    return false;
}

// The reader sweeps the pointer row by row over the garden above the text window until the
// sprite sought shows, then clicks it. Returns the time the sweep ended.
int64_t findAndClickSprite(TestPlayer& p, int64_t t, TPlaythrough& run) {
    TSpriteWait wait;
    const json d = p.dump();
    wait.lines = visibleLines(d);
    wait.images = d["images"];
    wait.sought = kGardenClicks[run.spriteWaits.size() % 3];
    int64_t at = t;
    for (int y = 8; y < 556 && !wait.revealed; y += 12)
        for (int x = 8; x < 1024 && !wait.revealed; x += 12) {
            ++at;
            p.events(std::to_string(at) + " move " + std::to_string(x) + " " + std::to_string(y));
            p.runUntil(at);
            wait.revealed = spriteShown(p.M(), wait.sought);
        }
    p.events(std::to_string(at + 5) + " click sprite " + wait.sought);
    run.spriteWaits.push_back(wait);
    return at + 5;
}

// `choices`: the item the reader clicks in each menu, in order (from 1).
TPlaythrough playDemo(const std::vector<int>& choices) {
    TPlaythrough run;
    TestPlayer p(kDemoDir);
    const char* answers[] = {"key Enter", "key Space", "click next"};
    for (int64_t t = kStep; t <= kLimit; t += kStep) {
        p.runUntil(t);
        // Cheap looks at the windows every step; the full dump only where a page is read.
        if (p.program->app.Terminated()) break;
        TOrvane_Demo& m = p.M();
        const bool waiting = !m.String_Timer.Enabled() && !m.Text_Timer.Enabled() && !m.Dot_Timer.Enabled();
        // The title screen: its labels wait for a click.
        if (waiting && m.FindLabel("Begin") && run.title.is_null()) {
            run.title = p.dump();
            p.events(std::to_string(t + 10) + " click label Begin");
            continue;
        }
        if (waiting && !m.ChoiceItems.empty() && !m.Label_Next->Visible()) {
            const json d = p.dump();
            TMenuSeen seen;
            for (const auto& item : d["menu"]["items"]) seen.captions.push_back(item["caption"]);
            seen.items = d["menu"]["items"];
            seen.lines = visibleLines(d);
            seen.background = m.Images[0]->PictureFile();
            run.menus.push_back(seen);
            const int choice = run.menus.size() <= choices.size() ? choices[run.menus.size() - 1] : 1;
            p.events(std::to_string(t + 10) + " click item " + std::to_string(choice));
            continue;
        }
        const std::string bg = m.Images[0]->Visible() ? m.Images[0]->PictureFile() : "";
        if (!bg.empty() && (run.backgrounds.empty() || run.backgrounds.back() != bg)) run.backgrounds.push_back(bg);
        if (!m.Form2->Visible() && bg == "graph/sky.jpg") run.sawOpenView = true;
        if (m.Label_Next->Visible()) {
            const json d = p.dump();
            run.lastDump = d;
            TPromptPage page;
            page.time = t;
            page.lines = visibleLines(d);
            page.held = d["flags"]["Held"];
            page.background = bg;
            page.maxStringLength = d["metrics"]["MaxStringLength"];
            page.textWindow = d["textWindow"];
            run.prompts.push_back(page);
            p.events(std::to_string(t + 10) + " " + answers[(run.prompts.size() - 1) % 3]);
        } else if (m.AwaitSprite && !m.String_Timer.Enabled()) {
            t = findAndClickSprite(p, t, run);
        }
    }
    run.finalDump = p.dump();
    run.errors = p.errors();
    return run;
}

// The first way: the logbook first, then the open view of the sea. The second: the gallery
// first, then the lamp.
class DemoStory : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        play = new TPlaythrough(playDemo({1, 1}));
        other = new TPlaythrough(playDemo({2, 2}));
    }
    static void TearDownTestSuite() {
        delete play;
        delete other;
        play = other = nullptr;
    }
    static TPlaythrough* play;
    static TPlaythrough* other;
};
TPlaythrough* DemoStory::play = nullptr;
TPlaythrough* DemoStory::other = nullptr;

}  // namespace

TEST_F(DemoStory, PlaysToItsEndWithoutAnErrorReport) {
    for (const TPlaythrough* run : {play, other}) {
        EXPECT_EQ(run->errors, std::vector<std::string>{});
        EXPECT_EQ(run->finalDump["errors"], json::array());
        // The last page's prompt is answered and the story closes the player itself.
        EXPECT_TRUE(run->finalDump["exited"].get<bool>());
        EXPECT_LT(run->finalDump["time"].get<int64_t>(), kLimit);
        EXPECT_EQ(run->finalDump["sound"], (json{{"file", "sound/ambient.wav"}, {"looping", true}}));
        // The title labels were freed when the story began.
        for (const auto& slot : run->lastDump["labels"]) EXPECT_TRUE(slot.is_null());
    }
}

TEST_F(DemoStory, TheTitleScreenLeadsIntoTheStory) {
    const json& d = play->title;
    ASSERT_FALSE(d.is_null());
    EXPECT_FALSE(d["textWindow"]["visible"]);
    EXPECT_EQ(d["images"][0]["file"], "graph/Menu1.jpg");
    ASSERT_EQ(d["labels"].size(), 4u);
    struct Expect {
        const char* name;
        const char* caption;
        int tag;
        const char* target;
    };
    const Expect labels[] = {{"Begin", "&Начать историю", 206, "prologue"},
                             {"BeginEn", "Begin the story", 206, "prologue"},
                             {"Quit", "Выйти", 201, "quit.txt"},
                             {"QuitEn", "Quit", 201, "quit.txt"}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(labels[i].name);
        const json& l = d["labels"][i];
        EXPECT_EQ(l["name"], labels[i].name);
        EXPECT_EQ(l["caption"], labels[i].caption);
        EXPECT_EQ(l["tag"], labels[i].tag);
        EXPECT_EQ(l["target"], labels[i].target);
        EXPECT_TRUE(l["clickable"]);
        EXPECT_TRUE(l["visible"]);
        EXPECT_TRUE(l["transparent"]);
        EXPECT_EQ(l["parent"], "Orvane_Demo");
    }
    // The Next prompt is placed for the whole story at the bottom right, on its own plate.
    EXPECT_EQ(d["next"]["caption"], "Дальше »");
    EXPECT_EQ(d["next"]["left"], 1024 - 118);
    EXPECT_EQ(d["next"]["top"], 768 - 40);
    EXPECT_EQ(d["next"]["tag"], 206);
    EXPECT_FALSE(d["next"]["transparent"]);
    EXPECT_FALSE(d["flags"]["AnchorFar"]);
    // Typing waits for a label: nothing runs, no prompt.
    EXPECT_TRUE(typingTimersOff(d));
    EXPECT_FALSE(d["next"]["visible"]);
}

TEST(DemoQuit, TheExitLabelClosesThePlayer) {
    TestPlayer p(kDemoDir);
    p.events("500 move 80 430\n600 click label Quit\n");
    p.runUntil(520);
    // Red under the pointer.
    EXPECT_EQ(p.dump()["labels"][2]["color"], "#FF0000");
    p.runUntil(2000);
    const json d = p.dump();
    EXPECT_TRUE(d["exited"].get<bool>());
    EXPECT_TRUE(d["errors"].empty());
    EXPECT_EQ(d["script"]["file"], "script/quit.txt");
}

static bool anyPage(const TPlaythrough* run, const std::string& part) {
    return std::any_of(run->prompts.begin(), run->prompts.end(),
                       [&](const TPromptPage& p) { return contains(p.lines, part); });
}

TEST_F(DemoStory, TheChoicesBranchAndMeetAgain) {
    for (const TPlaythrough* run : {play, other}) {
        ASSERT_EQ(run->menus.size(), 2u);
        // The first menu: a column on the main window under the dusk page.
        const TMenuSeen& first = run->menus[0];
        EXPECT_EQ(first.captions, (std::vector<std::string>{"Открыть журнал · Open the logbook",
                                                            "Выйти на галерею · Step onto the gallery"}));
        EXPECT_EQ(first.background, "graph/dusk.jpg");
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(first.items[i]["left"], 40);
            EXPECT_EQ(first.items[i]["top"], 712 + 28 * i);
            EXPECT_EQ(first.items[i]["parent"], "Orvane_Demo");
            EXPECT_EQ(first.items[i]["tag"], 206);
        }
        // The second hangs under the text window of the night page.
        const TMenuSeen& second = run->menus[1];
        EXPECT_EQ(second.captions, (std::vector<std::string>{"Посмотреть на море · Look at the sea",
                                                             "Проверить лампу · See to the lamp"}));
        EXPECT_EQ(second.background, "graph/night.jpg");
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(second.items[i]["left"], 112);
            EXPECT_EQ(second.items[i]["top"], 84 + 600 + 28 * i);
        }
        EXPECT_TRUE(contains(second.lines, "Что дальше? What next?"));
        // Both ways meet at the verse and end on the same last page.
        for (const char* verse : {"Волна за волной,", "звезда за звездой —", "маяк до утра", "горит над водой."})
            EXPECT_TRUE(anyPage(run, verse)) << verse;
        const auto& last = run->prompts.back().lines;
        EXPECT_EQ(last.back(), "Нажмите Enter, чтобы закрыть. Press Enter to close.");
        const std::string dots(20, '.');
        EXPECT_TRUE(hasLine(last, dots + " Конец · The End " + dots));
    }
    // Only the second way went through the gallery and saw to the lamp; only the first had
    // the open view.
    EXPECT_FALSE(anyPage(play, "Пётр Ильич выходит на галерею."));
    EXPECT_TRUE(anyPage(other, "Пётр Ильич выходит на галерею."));
    EXPECT_FALSE(anyPage(play, "Лампа горит ровно."));
    EXPECT_TRUE(anyPage(other, "Лампа горит ровно."));
    EXPECT_TRUE(play->sawOpenView);
    EXPECT_FALSE(other->sawOpenView);
}

TEST_F(DemoStory, ThePagesTheReaderIsAskedToLeave) {
    const auto& pr = play->prompts;
    ASSERT_EQ(pr.size(), 6u);

    // The first page, stopped by st under the painted title.
    EXPECT_EQ(pr[0].lines.at(0), "ВЕЧЕР У МАЯКА");
    EXPECT_EQ(pr[0].lines.at(1), "An Evening at the Lighthouse");
    EXPECT_EQ(pr[0].lines.back(), "Press Enter, Space or click «Дальше» at the bottom right.");
    EXPECT_TRUE(pr[0].held);
    EXPECT_EQ(pr[0].background, "graph/Menu1.jpg");
    EXPECT_EQ(pr[0].textWindow["left"], 64);
    EXPECT_EQ(pr[0].textWindow["width"], 672);
    EXPECT_TRUE(pr[0].textWindow["visible"]);

    // Chapter one runs over a full page: the player asks by itself, and the next page
    // begins with the paragraph that did not fit; it ends in the first menu.
    EXPECT_FALSE(pr[1].held);
    EXPECT_EQ(pr[1].background, "graph/dusk.jpg");
    EXPECT_EQ(pr[1].lines.at(0), "Глава первая. Смотритель");
    EXPECT_TRUE(contains(pr[1].lines, "ступени: раз... два... три... сто семь!"));  // pauses inline
    const auto& menuPage = play->menus[0].lines;
    EXPECT_EQ(menuPage.at(0).rfind("Наверху тихо.", 0), 0u) << menuPage.at(0);
    // The counted loop typed its line three times, one to a screen line.
    EXPECT_EQ(std::count(menuPage.begin(), menuPage.end(), "Вспышка! Flash!"), 3);
    EXPECT_TRUE(hasLine(menuPage, "Три вспышки: лампа в порядке, и луч поплыл над морем."));

    // The garden, in its own file: the second click on the cat ends the scene.
    EXPECT_EQ(pr[2].background, "graph/garden.jpg");
    EXPECT_EQ(pr[2].lines.at(0), "Уголёк потягивается и идёт за хозяином к маяку.");
    EXPECT_TRUE(pr[2].held);

    // The logbook, in its own file, on a white page with dot rows: df, dq and dh on
    // 60-character lines give 58, 15 and 30 dots.
    EXPECT_EQ(pr[3].background, "graph/logbook.jpg");
    EXPECT_EQ(pr[3].maxStringLength, 60);
    EXPECT_EQ(pr[3].lines.at(0), "ВАХТЕННЫЙ ЖУРНАЛ");
    EXPECT_TRUE(hasLine(pr[3].lines, std::string(58, '.')));
    EXPECT_TRUE(hasLine(pr[3].lines, "Маяк / Light:        ............... Северный мыс"));
    EXPECT_TRUE(hasLine(pr[3].lines, std::string(30, '.')));
    EXPECT_TRUE(hasLine(pr[3].lines, "Подпись / Signature: ............... П. И."));

    // Back from the logbook: the replayed jump line went on to the night chapter, whose
    // second menu comes under its first lines; the view fills the page.
    EXPECT_EQ(pr[4].background, "graph/night.jpg");
    EXPECT_EQ(pr[4].lines.at(0), "Глава третья. Ночь");
    EXPECT_FALSE(pr[4].held);
    EXPECT_TRUE(hasLine(pr[4].lines, "Посмотрите и вы. Have a look yourself."));
    EXPECT_TRUE(pr[5].held);
    EXPECT_EQ(pr[5].lines.back(), "Нажмите Enter, чтобы закрыть. Press Enter to close.");

    // The other way has one page more: the gallery, stopped by st before the garden.
    ASSERT_EQ(other->prompts.size(), 8u);
    EXPECT_TRUE(other->prompts[3].held);
    EXPECT_EQ(other->prompts[3].lines.at(0).rfind("Пётр Ильич выходит на галерею.", 0), 0u);
    EXPECT_EQ(other->prompts[4].background, "graph/garden.jpg");
    EXPECT_EQ(other->prompts[5].lines.at(0), "ВАХТЕННЫЙ ЖУРНАЛ");
}

TEST_F(DemoStory, NoLineRunsPastTheRightEdgeOfItsWindow) {
    ASSERT_FALSE(play->prompts.empty());
    std::vector<TPromptPage> pages = play->prompts;
    pages.insert(pages.end(), other->prompts.begin(), other->prompts.end());
    for (const auto& page : pages) {
        // MaxStringLength is the number of characters that fit across the window, as the
        // typewriter measured it on this page.
        EXPECT_GT(page.maxStringLength, 0) << "prompt at " << page.time;
        for (const auto& line : page.lines)
            EXPECT_LE(codePoints(line), static_cast<size_t>(page.maxStringLength)) << line;
    }
}

TEST_F(DemoStory, VariablesAndTheJumpToTheLogbookAndBack) {
    const json& d = play->lastDump;
    // n counted the three flashes; visited was set in the logbook and stopped the replayed
    // jump line from jumping again (the logbook page came only once).
    EXPECT_EQ(d["vars"], (json::array({{{"name", "visited"}, {"value", 1}},
                                       {{"name", "n"}, {"value", 3}},
                                       {{"name", "gardenSeen"}, {"value", 1}}})));
    EXPECT_EQ(d["jump"]["ReturnFile"], "script/apex.txt");
    const auto logbookPages = std::count_if(play->prompts.begin(), play->prompts.end(),
                                            [](const TPromptPage& p) { return contains(p.lines, "ЖУРНАЛ"); });
    EXPECT_EQ(logbookPages, 1);
}

TEST_F(DemoStory, BackgroundsFollowTheStoryAndTheWindowStepsAsideForTheView) {
    EXPECT_EQ(play->backgrounds,
              (std::vector<std::string>{"graph/Menu1.jpg", "graph/dusk.jpg", "graph/garden.jpg", "graph/logbook.jpg",
                                        "graph/night.jpg", "graph/sky.jpg", "graph/night.jpg"}));
    EXPECT_TRUE(play->sawOpenView);
    EXPECT_EQ(other->backgrounds, (std::vector<std::string>{"graph/Menu1.jpg", "graph/dusk.jpg", "graph/garden.jpg",
                                                            "graph/logbook.jpg", "graph/night.jpg"}));
}

TEST_F(DemoStory, TheGardenHidesSpritesThatThePointerFindsAndClicksLeadOn) {
    const auto& w = play->spriteWaits;
    ASSERT_EQ(w.size(), 3u);
    // Placed by the scene: the two metafile pictures shown at once, the two sprites hidden.
    const json& first = w[0].images;
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(first[2]["file"], "graph/lantern.wmf");
    EXPECT_EQ(first[2]["width"], 80);
    EXPECT_EQ(first[2]["height"], 200);
    EXPECT_TRUE(first[2]["visible"]);
    EXPECT_EQ(first[3]["file"], "graph/bench.emf");
    EXPECT_EQ(first[3]["width"], 200);
    EXPECT_EQ(first[3]["height"], 90);
    EXPECT_TRUE(first[3]["visible"]);
    EXPECT_EQ(first[4]["name"], "cat");
    EXPECT_FALSE(first[4]["visible"]);
    EXPECT_EQ(first[5]["name"], "owl");
    EXPECT_FALSE(first[5]["visible"]);
    EXPECT_EQ(w[0].lines.at(0), "Сад у маяка");

    // Every sprite the reader looked for showed under the pointer before it was clicked.
    for (const auto& wait : w) EXPECT_TRUE(wait.revealed) << wait.sought;
    // The owl's first click, then the cat's first: each led to its own marker.
    EXPECT_EQ(w[1].lines.at(0), "Сова на старой яблоне: «Уху!» Но смотритель ищет не её.");
    EXPECT_EQ(w[2].lines.at(0), "У скамейки в траве блестят два зелёных глаза. Уголёк! Щёлкните ещё раз, чтобы позвать его.");
    // The scene freed its layers before it returned.
    EXPECT_EQ(play->lastDump["images"].size(), 2u);
    EXPECT_EQ(play->lastDump["spriteState"], json::parse("[[0,0],[0,0],[0,1],[0,1],[2,0],[1,0]]"));
}

}  // namespace orv::test
