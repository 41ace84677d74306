// orvane explore: every answer at every wait is tried, states seen before are passed over,
// errors come with the answers that lead to them, and coverage counts the lines reached.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <set>

#include "authoring/explore.h"
#include "support/TestPlayer.h"

namespace orv::test {

namespace {

using Files = std::map<std::string, std::string>;

std::vector<std::string> actionsOf(const ExplorePath& p) {
    std::vector<std::string> out;
    for (const ExploreChoice& c : p.choices) out.push_back(c.action);
    return out;
}

ExploreResult explore(const StoryDir& story, int maxPaths = 1000) {
    ExploreOptions o;
    o.maxPaths = maxPaths;
    o.maxTimeMs = 120000;
    return exploreStory(story.path(), o);
}

}  // namespace

TEST(ExploreTest, ALinearStoryIsOnePathThroughItsNextPrompts) {
    StoryDir story(Files{{"script/apex.txt", "{ti 1}One{st}\nTwo{st}\nThree.{ex}\nNever typed\n"}});
    const ExploreResult r = explore(story);
    ASSERT_EQ(r.paths.size(), 1u);
    EXPECT_EQ(actionsOf(r.paths[0]), (std::vector<std::string>{"click next", "click next"}));
    EXPECT_EQ(r.paths[0].ending, "the story closed (ex)");
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(r.coverage.size(), 1u);
    EXPECT_EQ(r.coverage[0].file, "script/apex.txt");
    EXPECT_EQ(r.coverage[0].lines, 4);
    EXPECT_EQ(r.coverage[0].missed, std::vector<int>{4});
}

TEST(ExploreTest, EveryMenuItemIsTriedAndTheBranchWithAnErrorIsNamed) {
    StoryDir story(Files{{"script/apex.txt",
                     "{ti 1}{vr 'x'}Pick{cs 'Left#left|Right#right|Up#up'}\n"
                     "{left}Left side.{ex}\n"
                     "{right}Right side.{eq 'x' x/0}\n"
                     "stuck\n"
                     "{up}Up.{jm 'up.txt'}\n"
                     "not the last line\n"},
                    {"script/up.txt", "Above.{ex}\n"},
                    {"script/never.txt", "x\n"}});
    const ExploreResult r = explore(story);
    ASSERT_EQ(r.paths.size(), 3u);
    std::set<std::vector<std::string>> tried;
    for (const ExplorePath& p : r.paths) tried.insert(actionsOf(p));
    EXPECT_EQ(tried, (std::set<std::vector<std::string>>{{"click item 1"}, {"click item 2"}, {"click item 3"}}));
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].message.find("script/apex.txt:3:19: error: Division by zero."), std::string::npos)
        << r.errors[0].message;
    ASSERT_EQ(r.errors[0].choices.size(), 1u);
    EXPECT_EQ(r.errors[0].choices[0].action, "click item 2");
    EXPECT_EQ(r.endings.at("the story closed (ex)"), 2);
    // Coverage by hand: apex.txt reaches every line but "stuck" (line 4) and its last; up.txt
    // is reached whole; never.txt by no path.
    std::map<std::string, std::vector<int>> missed;
    for (const ExploreCoverage& c : r.coverage) missed[c.file] = c.missed;
    EXPECT_EQ(missed["script/apex.txt"], (std::vector<int>{4, 6}));
    EXPECT_EQ(missed["script/up.txt"], std::vector<int>{});
    EXPECT_EQ(missed["script/never.txt"], std::vector<int>{1});
}

TEST(ExploreTest, StatesSeenBeforeArePassedOver) {
    // Each answer leads back to the same menu with the same variables: one state, explored once.
    StoryDir story(Files{{"script/apex.txt",
                     "{ti 1}Start\n{menu}Choose{cs 'Again#menu|Stop#stop'}\n{stop}Done.{ex}\n"}});
    const ExploreResult r = explore(story);
    EXPECT_EQ(r.paths.size(), 1u);
    EXPECT_GE(r.pruned, 1);
    EXPECT_TRUE(r.complete);
}

TEST(ExploreTest, ThreeTwoWayChoicesGiveEightPathsAndLimitsStopEarly) {
    std::string apex = "{ti 1}{vr 'a'}{vr 'b'}{vr 'c'}Go\n";
    for (const char* v : {"a", "b", "c"}) {
        const std::string n = v;
        apex += "Q{cs 'One#" + n + "1|Two#" + n + "2'}\n{" + n + "1}{eq '" + n + "' 1}{gt '" + n + "n'}\n{" + n +
                "2}{eq '" + n + "' 2}\n{" + n + "n}.\n";
    }
    apex += "End.{ex}\n";
    StoryDir story(Files{{"script/apex.txt", apex}});
    const ExploreResult all = explore(story);
    EXPECT_EQ(all.paths.size(), 8u);
    EXPECT_TRUE(all.complete);
    const ExploreResult some = explore(story, 3);
    EXPECT_EQ(some.paths.size(), 3u);
    EXPECT_FALSE(some.complete);
}

TEST(ExploreTest, ASavedPathReplaysToItsEnding) {
    StoryDir story(Files{{"script/apex.txt",
                     "{ti 1}{vr 'x'}Pick{cs 'Left#left|Right#right'}\n{left}{eq 'x' 1}L{st}\nmore{ex}\n"
                     "{right}{eq 'x' 2}R{st}\nmore{ex}\n"}});
    const ExploreResult r = explore(story);
    ASSERT_EQ(r.paths.size(), 2u);
    for (const ExplorePath& p : r.paths) {
        SCOPED_TRACE(eventsOfPath(p));
        TestPlayer player(story.path());
        player.events(eventsOfPath(p));
        player.runUntil(p.choices.back().time + 5000);
        EXPECT_TRUE(player.program->app.Terminated());
        std::string page;
        for (const std::string& l : player.pageLines()) page += l + "|";
        const bool left = actionsOf(p)[0] == "click item 1";
        EXPECT_EQ(page.find(left ? "PickLmore" : "PickRmore") != std::string::npos, true) << page;
        EXPECT_EQ(page.find(left ? "PickR" : "PickL"), std::string::npos) << page;
    }
}

}  // namespace orv::test

namespace orv::test {

// A menu that comes back with a counter one higher every time never repeats a state: each of
// its paths is ended after the set number of answers, and the exploration still ends with
// its report instead of following the first path for ever.
TEST(ExploreTest, APathWhoseStateNeverRepeatsIsEndedByTheLimits) {
    StoryDir story(Files{{"script/apex.txt",
                          "{ti 1}{vr 'n'}Go\n{ask}Q{cs 'More#more|Stop#stop'}\n{more}{eq 'n' n+1}{gt 'ask'}\n"
                          "{stop}Bye.{ex}\n"}});
    ExploreOptions o;
    o.maxPaths = 5;
    o.maxTimeMs = 120000;
    o.maxAnswersPerPath = 20;
    const ExploreResult r = exploreStory(story.path(), o);
    EXPECT_FALSE(r.complete);
    ASSERT_FALSE(r.paths.empty());
    EXPECT_LE(r.paths.size(), 5u);
    EXPECT_EQ(r.paths.front().ending, "still going after 20 answers");
    EXPECT_EQ(r.paths.front().choices.size(), 20u);
}

// An error reached first by a long way is named with the shortest way found to it, and the
// command line prints the shortest path to each finding, one answer a line.
TEST(ExploreTest, EachFindingComesWithTheShortestWayToIt) {
    StoryDir story(Files{{"script/apex.txt",
                          "{ti 1}{ca '' 10 10 12 'White' 'Lime' ''}Pick{cs 'A#a|B#bad'}\n"
                          "{a}Again{cs 'C#bad|D#d'}\n"
                          "{d}Fine.{ex}\n"
                          "{bad}{ti 'zz'}Oops{st}\n"
                          "{ex}\n"}});
    const ExploreResult r = explore(story);
    ASSERT_EQ(r.errors.size(), 1u);
    ASSERT_EQ(r.errors[0].choices.size(), 1u);
    EXPECT_EQ(r.errors[0].choices[0].action, "click item 2");

    const std::string out = story.path() + "/.out";
    const std::string cmd = "'" ORVANE_BINARY "' explore '" + story.path() + "' >'" + out + "'";
    ASSERT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2);
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    EXPECT_NE(text.find("    the shortest way there:\n      1. click item 2 at "), std::string::npos) << text;
    // The ending by way of D takes two answers, and they stand on lines of their own.
    EXPECT_NE(text.find("  the story closed (ex): "), std::string::npos) << text;
    EXPECT_NE(text.find("      1. click item 1 at "), std::string::npos) << text;
    EXPECT_NE(text.find("      2. click item 2 at "), std::string::npos) << text;
}

// A choice the reader cannot click is a warning at the wait where it shows: under the text
// window (it stays above the main window and takes the click) or off the screen. Each comes
// once, however many paths meet it, and warnings leave the exit status alone.
TEST(ExploreTest, ChoicesUnderTheTextWindowOrOffTheScreenAreWarnings) {
    const std::string window = "{wt 64 48 896 560}{tb 'Black'}{ta 14 'White' 'Black' 'Courier New' ''}";
    const std::string next = "{ln 'Main' 'b' 840 620 14 'Next >' 'White' 'Lime' 'Courier New'}";
    struct Case {
        const char* name;
        std::string dir;  // a fixture story, or
        std::string apex;  // a story of its own
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"a menu item under the window, a label off the screen", ORVANE_TEST_STORIES "/hidden-choices", "",
         {"script/apex.txt:3: warning: menu item \"Under\" is covered by the text window",
          "script/apex.txt:6: warning: label far is off the screen"}},
        {"the Next prompt under the window", "",
         window + "{ts}{ln 'Main' 'b' 500 300 14 'Next >' 'White' 'Lime' 'Courier New'}\nText{st}\n{ex}\n",
         {"script/apex.txt:2: warning: the Next prompt is covered by the text window"}},
        {"the same places with the text window hidden", "",
         window + "{th}{ln 'Main' 'b' 500 300 14 'Next >' 'White' 'Lime' 'Courier New'}{ca 'b' 40 580 16 'White' "
                  "'Lime' 'Arial'}\nPick{cs 'A#a|B#a'}\n{a}Text{st}\n{ex}\n",
         {}},
        {"a label under the window, one beside it, an item off the screen", "",
         window + "{ts}" + next + "{ca 'b' 96 900 16 'White' 'Lime' 'Arial'}\n"
                  "{lb 'under' 'b' 300 300 14 'Under' 'White' 'Lime' 'Arial'}{la 'under' 'go'}"
                  "{lb 'beside' 'b' 300 650 14 'Beside' 'White' 'Lime' 'Arial'}{la 'beside' 'go'}Look{cs ''}\n"
                  "{go}Pick{cs 'Low#end|Lower#end'}\n{end}Done{st}\n{ex}\n",
         {"script/apex.txt:2: warning: label under is covered by the text window",
          "script/apex.txt:3: warning: menu item \"Low\" is off the screen",
          "script/apex.txt:3: warning: menu item \"Lower\" is off the screen"}},
        {"nothing hidden", "", window + "{ts}" + next + "\nText{st}\n{ex}\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<StoryDir> own;
        if (c.dir.empty()) own = std::make_unique<StoryDir>(Files{{"script/apex.txt", c.apex}});
        ExploreOptions o;
        o.maxTimeMs = 120000;
        const ExploreResult r = exploreStory(own ? own->path() : c.dir, o);
        EXPECT_TRUE(r.errors.empty()) << r.errors[0].message;
        std::vector<std::string> got;
        for (const ExploreError& w : r.warnings) got.push_back(w.message);
        EXPECT_EQ(got, c.warnings);
    }

    // On the command line: a section of their own, counted in the summary, and the exit status
    // is still that of a story without errors.
    const std::string out = testing::TempDir() + "explore-warnings.out";
    const std::string cmd = "'" ORVANE_BINARY "' explore '" ORVANE_TEST_STORIES "/hidden-choices' >'" + out + "'";
    ASSERT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0);
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    EXPECT_NE(text.find(", 0 errors, 2 warnings, "), std::string::npos) << text;
    EXPECT_NE(text.find("\nWarnings (choices the reader cannot click; they do not change the exit status):\n"
                        "  script/apex.txt:3: warning: menu item \"Under\" is covered by the text window\n"
                        "    the shortest way there:\n      from the start, before any answer\n"
                        "  script/apex.txt:6: warning: label far is off the screen\n"
                        "    the shortest way there:\n      1. click item 2 at "),
              std::string::npos)
        << text;
}

}  // namespace orv::test
