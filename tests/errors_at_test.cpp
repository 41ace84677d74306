// Error reports that say where: the file, line, column and command text of the command being
// carried out, in the message box, the dump's errorsAt and the command line's stderr.
#include <gtest/gtest.h>

#include "support/TestPlayer.h"

namespace orv::test {

namespace {

struct PlaceCase {
    std::string name;
    std::map<std::string, std::string> files;
    std::string message;  // part of the report's text
    std::string file;
    int line, col;
    std::string command;
};

}  // namespace

TEST(ErrorsAtTest, EachReportKeepsItsMessageAndNamesWhereItHappened) {
    const std::vector<PlaceCase> cases = {
        {"a bad number after text", {{"script/apex.txt", "Hello\nab{ti 5}c{pa abc}d\nmore\n"}},
         "'' is not a valid integer value.", "script/apex.txt", 2, 10, "{pa abc}"},
        {"a return before any jump", {{"script/apex.txt", "x\n  {rt}\n"}},
         "Cannot open file", "script/apex.txt", 2, 3, "{rt}"},
        {"the file jumped to", {{"script/apex.txt", "a{jm 'b.txt'}\n"}, {"script/b.txt", "one\ntwo\n{eq 'v' 1}{vr 'v'}{eq 'v' v/0}\nend\n"}},
         "Division by zero.", "script/b.txt", 3, 19, "{eq 'v' v/0}"},
        {"columns count Windows-1251 characters", {{"script/apex.txt", "Ёлка{ti 'много'}x\ny\n"}},
         "is not a valid integer value.", "script/apex.txt", 1, 5, "{ti 'много'}"},
        {"a loop the runaway guard stops", {{"script/apex.txt", "a\n{x}{gt 'x'}\nb\n"}},
         "runs in a circle", "script/apex.txt", 2, 4, "{gt 'x'}"},
        {"the first script is missing", {{"script/other.txt", "x\n"}},
         "Cannot open file", "script/apex.txt", 0, 0, ""},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoryDir story(c.files);
        TestPlayer p(story.path());
        p.runUntil(3000);
        ASSERT_EQ(p.errors().size(), 1u) << p.dump()["errors"];
        const nlohmann::json d = p.dump();
        EXPECT_NE(d["errors"][0].get<std::string>().find(c.message), std::string::npos) << d["errors"];
        ASSERT_EQ(d["errorsAt"].size(), 1u);
        const nlohmann::json at = d["errorsAt"][0];
        EXPECT_EQ(at["message"], d["errors"][0]);
        EXPECT_EQ(at["file"], c.file);
        EXPECT_EQ(at["line"], c.line);
        EXPECT_EQ(at["col"], c.col);
        EXPECT_EQ(at["command"], c.command);
    }
}

TEST(ErrorsAtTest, TheMessageBoxShowsThePlaceOnASecondLine) {
    auto story = storyWith("Hi\n{ti 'x'}there\n");
    TestPlayer p(story->path());
    p.runUntil(2000);
    ASSERT_EQ(p.backend.boxes().size(), 1u);
    // Our own plain reason comes beneath the platform's words and the place.
    EXPECT_EQ(p.backend.boxes()[0].text,
              "'x' is not a valid integer value.\nscript/apex.txt, line 2: {ti 'x'}\n"
              "A whole number was wanted where the story has 'x'.");
    // The errors list keeps the report exactly as it was.
    EXPECT_EQ(p.errors(), std::vector<std::string>{"'x' is not a valid integer value."});
}

TEST(ErrorsAtTest, AnErrorAfterACommandFinishedIsNotBlamedOnIt) {
    // The first command completes and the second fails: the report names the second.
    auto story = storyWith("{ti 5}{ti 'a'}x\ny\n");
    TestPlayer p(story->path());
    p.runUntil(3000);
    const nlohmann::json d = p.dump();
    ASSERT_EQ(d["errorsAt"].size(), 1u) << d["errors"];
    EXPECT_EQ(d["errorsAt"][0]["command"], "{ti 'a'}");
    EXPECT_EQ(d["errorsAt"][0]["col"], 7);
    // An error report raised with no story command running has the file and no command.
    p.program->app.ShowException("Something outside");
    const nlohmann::json e = p.dump();
    ASSERT_EQ(e["errorsAt"].size(), 2u);
    EXPECT_EQ(e["errorsAt"][1]["file"], "script/apex.txt");
    EXPECT_EQ(e["errorsAt"][1]["command"], "");
    EXPECT_EQ(e["errorsAt"][1]["col"], 0);
}

TEST(ErrorsAtTest, ACleanRunHasAnEmptyList) {
    auto story = storyWith("Hello\n");
    TestPlayer p(story->path());
    p.runUntil(1000);
    const nlohmann::json d = p.dump();
    ASSERT_TRUE(d.contains("errorsAt"));
    EXPECT_TRUE(d["errorsAt"].is_array());
    EXPECT_TRUE(d["errorsAt"].empty());
}

}  // namespace orv::test
