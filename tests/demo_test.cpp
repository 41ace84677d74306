// The bundled demo story, played from its first line to its last on the headless back end:
// a reader who answers every Next prompt, in turn with Enter, Space and a click on it.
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

TPlaythrough playDemo() {
    TPlaythrough run;
    TestPlayer p(kDemoDir);
    const char* answers[] = {"key Enter", "key Space", "click next"};
    for (int64_t t = kStep; t <= kLimit; t += kStep) {
        p.runUntil(t);
        // Cheap looks at the windows every step; the full dump only where a page is read.
        if (p.program->app.Terminated()) break;
        TOrvane_Demo& m = p.M();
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

class DemoStory : public ::testing::Test {
protected:
    static void SetUpTestSuite() { play = new TPlaythrough(playDemo()); }
    static void TearDownTestSuite() {
        delete play;
        play = nullptr;
    }
    static TPlaythrough* play;
};
TPlaythrough* DemoStory::play = nullptr;

}  // namespace

TEST_F(DemoStory, PlaysToItsEndWithoutAnErrorReport) {
    EXPECT_EQ(play->errors, std::vector<std::string>{});
    EXPECT_EQ(play->finalDump["errors"], json::array());
    // The last page's prompt is answered and the story closes the player itself.
    EXPECT_TRUE(play->finalDump["exited"].get<bool>());
    EXPECT_LT(play->finalDump["time"].get<int64_t>(), kLimit);
    EXPECT_EQ(play->finalDump["sound"], (json{{"file", "sound/ambient.wav"}, {"looping", true}}));
}

TEST_F(DemoStory, ThePagesTheReaderIsAskedToLeave) {
    const auto& pr = play->prompts;
    ASSERT_EQ(pr.size(), 6u);

    // The title page, stopped by st under the painted title.
    EXPECT_EQ(pr[0].lines.at(0), "ВЕЧЕР У МАЯКА");
    EXPECT_EQ(pr[0].lines.at(1), "An Evening at the Lighthouse");
    EXPECT_EQ(pr[0].lines.back(), "Press Enter, Space or click «Дальше» at the bottom right.");
    EXPECT_TRUE(pr[0].held);
    EXPECT_EQ(pr[0].background, "graph/Menu1.jpg");
    EXPECT_EQ(pr[0].textWindow["left"], 64);
    EXPECT_EQ(pr[0].textWindow["width"], 672);

    // Chapter one runs over a full page: the player asks by itself, and the next page
    // begins with the paragraph that did not fit.
    EXPECT_FALSE(pr[1].held);
    EXPECT_EQ(pr[1].background, "graph/dusk.jpg");
    EXPECT_EQ(pr[1].lines.at(0), "Глава первая. Смотритель");
    EXPECT_TRUE(contains(pr[1].lines, "ступени: раз... два... три... сто семь!"));  // pauses inline
    EXPECT_EQ(pr[2].lines.at(0).rfind("Наверху тихо.", 0), 0u) << pr[2].lines.at(0);

    // The counted loop typed its line three times, one to a screen line.
    EXPECT_EQ(std::count(pr[2].lines.begin(), pr[2].lines.end(), "Вспышка! Flash!"), 3);
    EXPECT_TRUE(hasLine(pr[2].lines, "Три вспышки: лампа в порядке, и луч поплыл над морем."));
    EXPECT_TRUE(pr[2].held);

    // The garden, in its own file: the second click on the cat ends the scene.
    EXPECT_EQ(pr[3].background, "graph/garden.jpg");
    EXPECT_EQ(pr[3].lines.at(0), "Уголёк потягивается и идёт за хозяином к маяку.");
    EXPECT_TRUE(pr[3].held);

    // The logbook, in its own file, on a white page with dot rows: df, dq and dh on
    // 60-character lines give 58, 15 and 30 dots.
    EXPECT_EQ(pr[4].background, "graph/logbook.jpg");
    EXPECT_EQ(pr[4].maxStringLength, 60);
    EXPECT_EQ(pr[4].lines.at(0), "ВАХТЕННЫЙ ЖУРНАЛ");
    EXPECT_TRUE(hasLine(pr[4].lines, std::string(58, '.')));
    EXPECT_TRUE(hasLine(pr[4].lines, "Маяк / Light:        ............... Северный мыс"));
    EXPECT_TRUE(hasLine(pr[4].lines, std::string(30, '.')));
    EXPECT_TRUE(hasLine(pr[4].lines, "Подпись / Signature: ............... П. И."));

    // Back from the logbook: the replayed jump line went on to the night chapter.
    EXPECT_EQ(pr[5].background, "graph/night.jpg");
    EXPECT_EQ(pr[5].lines.at(0), "Глава третья. Ночь");
    for (const char* verse : {"Волна за волной,", "звезда за звездой —", "маяк до утра", "горит над водой."})
        EXPECT_TRUE(hasLine(pr[5].lines, verse)) << verse;
    const std::string dots(20, '.');
    EXPECT_TRUE(hasLine(pr[5].lines, dots + " Конец · The End " + dots));
    EXPECT_EQ(pr[5].lines.back(), "Нажмите Enter, чтобы закрыть. Press Enter to close.");
}

TEST_F(DemoStory, NoLineRunsPastTheRightEdgeOfItsWindow) {
    ASSERT_FALSE(play->prompts.empty());
    for (const auto& page : play->prompts) {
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
