// Replays that assert: the expect lines of an events file, checked at their moment against
// the player's state, failures reported with their line and the run going on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "backend/render/Cp1251.h"
#include "support/TestPlayer.h"

namespace orv::test {

namespace {

// Reads the whole file byte for byte into one string; here it collects the stderr that the shell
// command redirected into a file.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A label, a choice item or a sprite layer put in place the way the commands leave them.
TLabel* addLabel(TOrvane_Demo& m, const std::string& name, bool visible) {
    // The label is pushed onto Labels and an empty string onto LabelTargets in the same call, so
    // the two lists grow together.
    TLabel* l = m.create<TLabel>();
    l->SetName(name);
    l->SetParent(&m);
    l->SetVisible(visible);
    m.Labels.push_back(l);
    m.LabelTargets.push_back("");
    return l;
}

}  // namespace

// The story runs to its st by 1000 ms with count set to 3. The label, menu and sprite state is
// then built by hand, and every expectation is replayed at that same moment.
TEST(ExpectTest, PassingAndFailingChecksOfEveryKind) {
    auto story = storyWith("{vr 'count'}{eq 'count' 3}Привет, мир{st}\nnext line\n");
    TestPlayer p(story->path());
    p.runUntil(1000);
    TOrvane_Demo& m = p.M();
    addLabel(m, "door", true);
    addLabel(m, "window", false);
    for (const char* caption : {"Go left", "Go right"}) {
        TLabel* item = m.create<TLabel>();
        item->SetCaption(caption);
        m.ChoiceItems.push_back(item);
    }
    TImage* sprite = m.create<TImage>();
    sprite->SetName("cat");
    sprite->SetParent(&m);
    sprite->SetVisible(false);
    while (m.Images.size() < kFirstSpriteLayer) m.Images.push_back(nullptr);
    m.Images.push_back(sprite);

    struct Case {
        std::string what;
        bool passes;
        std::string report;  // the failure's text after "events:LINE: "
    };
    const std::vector<Case> cases = {
        {"text \"Привет, мир\"", true, ""},
        {"text \"мир\"", true, ""},
        {"text \"Goodbye\"", false, "expected text \"Goodbye\", got page \"TestПривет, мир\""},
        {"var count 3", true, ""},
        {"var count 4", false, "expected var count = 4, got 3"},
        {"var missing 0", false, "expected var missing = 0, got no variable missing"},
        // The run that ended with st has already fetched the next line; the player stands at
        // the st.
        {"at script/apex.txt 1", true, ""},
        {"at APEX.TXT 1", true, ""},
        {"at apex.txt 2", false, "expected at apex.txt line 2, got script/apex.txt line 1"},
        {"label door visible", true, ""},
        {"label window hidden", true, ""},
        {"label window visible", false, "expected label window visible, got hidden"},
        {"label roof hidden", false, "expected label roof hidden, got no label roof"},
        {"menu \"Go left|Go right\"", true, ""},
        {"menu \"Go left\"", false, "expected menu \"Go left\", got menu \"Go left|Go right\""},
        {"sprite cat hidden", true, ""},
        {"sprite cat visible", false, "expected sprite cat visible, got hidden"},
        {"no-errors", true, ""},
        {"error \"valid\"", false, "expected an error with \"valid\", got no errors"},
    };
    // Each case becomes one events line in order, so case i sits on line i+1 of the events text.
    std::string events;
    for (const Case& c : cases) events += "1000 expect " + c.what + "\n";
    p.events(events);
    p.runUntil(1000);
    // Every expect line is counted as checked, whether it passes or fails.
    EXPECT_EQ(p.expects.checked, static_cast<int>(cases.size()));
    std::vector<std::string> wanted;
    // Only failing cases are reported, each with its own line number. For example, "var count 4"
    // is the fifth case (index 4), so its report is "events:5: expected var count = 4, got 3".
    for (size_t i = 0; i < cases.size(); ++i)
        if (!cases[i].passes) wanted.push_back("events:" + std::to_string(i + 1) + ": " + cases[i].report);
    EXPECT_EQ(p.expects.failures, wanted);
}

// The story makes both labels and hides win before its menu. Clicking item 2 jumps to {n}, which
// never shows win again, so only the seventh line fails. Six of the seven lines are expectations,
// and the click is not counted.
TEST(ExpectTest, LabelsAndMenusMadeByTheStory) {
    auto story = storyWith(
        "{lb 'door' '' 10 10 8 'Door' 'White' 'Red' ''}{lb 'win' '' 10 40 8 'Win' 'White' 'Red' ''}{hd 'win'}"
        "Pick{cs 'Yes#y|No#n'}\n{y}Yes{st}\n{n}No{st}\nend\n");
    TestPlayer p(story->path());
    p.events("500 expect label door visible\n"
             "500 expect label win hidden\n"
             "500 expect menu \"Yes|No\"\n"
             "600 click item 2\n"
             "1500 expect text \"PickNo\"\n"
             "1500 expect menu \"\"\n"
             "1500 expect label win visible\n");
    p.runUntil(2000);
    EXPECT_EQ(p.expects.checked, 6);
    EXPECT_EQ(p.expects.failures, std::vector<std::string>{"events:7: expected label win visible, got hidden"});
}

TEST(ExpectTest, ErrorsAreCheckedAtTheirMoment) {
    auto story = storyWith("Hi{pa 500}{ti 'soon'}x\n");
    TestPlayer p(story->path());
    p.events("100 expect no-errors\n"
             "900 expect no-errors\n"
             "900 expect error \"'soon' is not\"\n"
             "900 expect error \"Division\"\n");
    p.runUntil(1000);
    ASSERT_EQ(p.expects.failures.size(), 2u);
    // rfind with position 0 equals 0 only when the failure text starts with the given prefix.
    EXPECT_EQ(p.expects.failures[0].rfind("events:2: expected no errors, got 1 error: 'soon'", 0), 0u)
        << p.expects.failures[0];
    EXPECT_EQ(p.expects.failures[1].rfind("events:4: expected an error with \"Division\"", 0), 0u)
        << p.expects.failures[1];
}

TEST(ExpectTest, MalformedExpectationsAreRefusedWithTheirLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0 expect", "unknown check ''"},
        {"0 expect colour red", "unknown check 'colour'"},
        {"0 expect text \"open", "quote is not closed"},
        {"0 expect var n", "var NAME VALUE"},
        {"0 expect var n lots", "'lots' is not a whole number"},
        {"0 expect at apex.txt", "at FILE LINE"},
        {"0 expect label door open", "visible or hidden"},
        {"0 expect sprite", "sprite NAME visible|hidden"},
        {"0 expect no-errors now", "no-errors"},
    };
    for (const auto& [line, why] : cases) {
        SCOPED_TRACE(line);
        std::string error;
        EXPECT_FALSE(parseEvents("# first\n" + line + "\n", error));
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
}

// Runs the real binary through the shell from inside the story folder, so the relative events path
// resolves there, with stderr captured to a file.
TEST(ExpectTest, TheCommandLineListsEveryFailureAndExitsWithOne) {
    auto story = storyWith("{vr 'n'}{eq 'n' 2}Hello{st}\nWorld\n");
    story->writeRaw("story-test.txt",
                    "500 expect text \"Hello\"\n"
                    "500 expect var n 5       # wrong on purpose\n"
                    "600 key Enter\n"
                    "1500 expect text \"Wrld\"\n"
                    "1500 expect no-errors\n");
    const std::string out = story->path() + "/.err";
    // ORVANE_BINARY is a string literal, so it joins the adjacent literals at compile time.
    const std::string cmd = "cd '" + story->path() + "' && '" ORVANE_BINARY
                            "' --headless --events story-test.txt --until 2000 2>'" + out + "'";
    const int rc = std::system(cmd.c_str());
    // WEXITSTATUS only means something when the child exited normally, so that is asserted first.
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    const std::string err = slurp(out);
    EXPECT_NE(err.find("story-test.txt:2: expected var n = 5, got 2\n"), std::string::npos) << err;
    EXPECT_NE(err.find("story-test.txt:4: expected text \"Wrld\", got page"), std::string::npos) << err;
    // The summary counts four expectations, because the key line is an event, not an expectation.
    EXPECT_NE(err.find("0 error reports, 2 of 4 expectations failed"), std::string::npos) << err;

    // All expectations met and no error: the run passes.
    story->writeRaw("ok.txt", "500 expect text \"Hello\"\n600 key Enter\n1500 expect text \"HelloWorld\"\n");
    const std::string ok = "cd '" + story->path() + "' && '" ORVANE_BINARY
                           "' --headless --events ok.txt --until 2000 2>/dev/null";
    const int rc2 = std::system(ok.c_str());
    ASSERT_TRUE(WIFEXITED(rc2));
    // A run with every expectation met and no error reports exits with status 0.
    EXPECT_EQ(WEXITSTATUS(rc2), 0);
}

}  // namespace orv::test
