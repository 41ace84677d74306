// Careless and hostile stories: runs that go round through files, scripts read again only when
// they changed, look-ups that never touch anything outside the story folder, a bounded record
// of sounds, command positions after a full page in the middle of a line, and a story that
// stops without anything left to do saying where it stopped.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/TestPlayer.h"

namespace fs = std::filesystem;

namespace orv::test {

namespace {

using json = nlohmann::json;
using Page = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

std::string words(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " w" : "w") + std::to_string(i);
    return s;
}

bool pageHas(TestPlayer& p, const std::string& part) {
    for (const auto& l : p.pageLines())
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// Answers every Next prompt that shows up, stepping the virtual clock in small steps.
void playAnsweringPrompts(TestPlayer& p, int64_t until) {
    for (int64_t t = p.now() + 100; t <= until; t += 100) {
        p.runUntil(t);
        if (p.dump()["next"]["visible"]) p.key(t + 50, "Enter");
    }
}

// A folder beside the story, removed at the end; inotify tells whether anything opened or
// read anything in it.
class OutsideFolder {
public:
    explicit OutsideFolder(const StoryDir& story) {
        path_ = fs::path(story.path()).string() + "-outside";
        fs::create_directories(fs::path(path_) / "script");
        std::ofstream(fs::path(path_) / "apex.txt") << "Outside\n";
        std::ofstream(fs::path(path_) / "script" / "apex.txt") << "Outside\n";
        fd_ = inotify_init1(IN_NONBLOCK);
        for (const auto& d : {fs::path(path_), fs::path(path_) / "script"})
            inotify_add_watch(fd_, d.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OutsideFolder() {
        if (fd_ >= 0) close(fd_);
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    // How many opens and reads happened in the folder since it was made.
    int touches() const {
        alignas(inotify_event) char buf[4096];
        int n = 0;
        for (;;) {
            const ssize_t got = read(fd_, buf, sizeof buf);
            if (got <= 0) return n;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                ++n;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Runs that go round through files

TEST(HostileTest, AJumpRoundThroughScriptFilesIsStoppedByItsWork) {
    // Each round loads a script file: the run is stopped after a few thousand rounds by the
    // work it does, not after the half million rounds the command limit would allow.
    struct Case {
        std::string name;
        Files files;
        std::string stoppedIn;
    };
    const std::vector<Case> cases = {
        {"itself", {{"script/apex.txt", "{vr 'n'}\n{jm 'b.txt'}\n"}, {"script/b.txt", "{eq 'n' n+1}\n{jm 'b.txt'}\n"}},
         "script/b.txt"},
        {"another letter case",
         {{"script/apex.txt", "{vr 'n'}\n{jm 'b.txt'}\n"}, {"script/b.txt", "{eq 'n' n+1}\n{jm 'B.TXT'}\n"}},
         "script/B.TXT"},
        {"two files by turns",
         {{"script/apex.txt", "{vr 'n'}\n{jm 'a.txt'}\n"},
          {"script/a.txt", "{eq 'n' n+1}\n{jm 'b.txt'}\n"},
          {"script/b.txt", "{sv}\n{jm 'a.txt'}\n"}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoryDir story(c.files);
        TestPlayer p(story.path());
        p.runUntil(1000);
        const json d = p.dump();
        ASSERT_EQ(d["errors"].size(), 1u);
        const std::string error = d["errors"][0];
        EXPECT_EQ(error.rfind("The story runs in a circle in script/", 0), 0u) << error;
        if (!c.stoppedIn.empty()) {
            EXPECT_NE(error.find("in " + c.stoppedIn + ","), std::string::npos) << error;
        }
        EXPECT_NE(error.find("100000000 characters of commands were read"), std::string::npos) << error;
        const int rounds = d["vars"][0]["value"];
        EXPECT_GT(rounds, 100);
        EXPECT_LT(rounds, 20000);
        EXPECT_TRUE(typingTimersOff(d));
    }
}

TEST(HostileTest, ALongLineSearchedOverAndOverIsStoppedByItsWork) {
    // Every round searches a long line for a marker it does not hold before finding the
    // loop's own: far fewer rounds than the command limit allows.
    const std::string longLine = std::string(20000, '{');
    auto story = storyWith("Start\n{vr 'n'}\n" + longLine + "\n{x}{eq 'n' n+1}{gt 'x'}\nNever\n");
    TestPlayer p(story->path());
    p.runUntil(1000);
    const json d = p.dump();
    ASSERT_EQ(d["errors"].size(), 1u);
    EXPECT_NE(d["errors"][0].get<std::string>().find("characters of commands were read"), std::string::npos);
    const int rounds = d["vars"][0]["value"];
    EXPECT_LT(rounds, 5000);
}

TEST(HostileTest, AScriptReadAgainIsTheFileAsItIsNowAndAFreshCopy) {
    // b.txt inserts dots into its first line, stops, and jumps to itself. The second visit
    // shows the line as the file holds it (the dots of the first visit are gone), and after
    // the file is rewritten the next visit shows the new text.
    StoryDir story({{"script/apex.txt", "{jm 'b.txt'}\n"}, {"script/b.txt", "Old{dq}{st}\n{jm 'b.txt'}\n"}});
    TestPlayer p(story.path());
    p.runUntil(1000);
    json d = p.dump();
    ASSERT_TRUE(d["next"]["visible"]);
    const std::string edited = d["script"]["lines"][0];
    EXPECT_EQ(edited.rfind("Old{dq} ....", 0), 0u);

    p.key(1100, "Enter");
    p.runUntil(2000);
    d = p.dump();
    ASSERT_TRUE(d["next"]["visible"]);
    EXPECT_EQ(d["script"]["lines"][0], edited);  // the file's line with this visit's dots only

    story.writeRaw("script/b.txt", "New text{st}\n{jm 'b.txt'}\n");
    p.key(2100, "Enter");
    p.runUntil(3000);
    d = p.dump();
    EXPECT_EQ(d["script"]["lines"][0], "New text{st}");
    EXPECT_TRUE(pageHas(p, "New text"));
    EXPECT_TRUE(p.errors().empty());
}

// ---------------------------------------------------------------------------------------
// Nothing outside the story folder is opened, listed or read

TEST(HostileTest, AScriptFolderLinkedOutsideIsNeitherListedNorRead) {
    struct Case {
        std::string name;
        std::string link;   // story-relative
        std::string to;     // relative to the outside folder
    };
    const std::vector<Case> cases = {
        {"script folder", "script", "script"},
        {"script folder in another case", "Script", "script"},
        {"the start script", "script/apex.txt", "apex.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoryDir story(Files{});
        OutsideFolder outside(story);
        fs::remove_all(fs::path(story.path()) / "script");
        fs::create_directories((fs::path(story.path()) / c.link).parent_path());
        fs::create_symlink(fs::path(outside.path()) / c.to, fs::path(story.path()) / c.link);
        outside.touches();  // forget what making the folder did
        TestPlayer p(story.path());
        p.runUntil(2000);
        EXPECT_EQ(p.errors(), std::vector<std::string>{"Cannot open file \"script/apex.txt\". It is reached through "
                                                       "a link that leads outside the story folder."});
        EXPECT_FALSE(pageHas(p, "Outside"));
        EXPECT_EQ(outside.touches(), 0);
    }
}

TEST(HostileTest, LinksAreFollowedOnlyWhileTheyStayInside) {
    StoryDir story(Files{{"script/real/b.txt", "Inside\n"}});
    const fs::path root = fs::canonical(story.path());
    const fs::path script = root / "script";
    fs::create_directory_symlink("real", script / "alias");                    // relative, inside
    fs::create_symlink(root / "script" / "real" / "b.txt", script / "abs.txt");  // absolute, inside
    fs::create_symlink("../script/real/b.txt", script / "up.txt");             // climbs and comes back
    fs::create_symlink("loop1", script / "loop2");
    fs::create_symlink("loop2", script / "loop1");
    fs::create_symlink("self", script / "self");
    fs::create_symlink("/etc/hostname", script / "etc.txt");
    fs::create_symlink("../../..", script / "up3");
    const StoryFiles files(story.path());
    EXPECT_EQ(files.resolve("script/alias/b.txt"), (script / "real" / "b.txt").string());
    EXPECT_EQ(files.resolve("SCRIPT/ALIAS/B.TXT"), (script / "real" / "b.txt").string());
    EXPECT_EQ(files.resolve("script/abs.txt"), (script / "real" / "b.txt").string());
    EXPECT_EQ(files.resolve("script/up.txt"), (script / "real" / "b.txt").string());
    for (const char* out : {"script/loop1", "script/loop2", "script/self", "script/etc.txt", "script/up3/etc/hostname",
                            "script/alias", "script/real/b.txt/x"})
        EXPECT_FALSE(files.resolve(out).has_value()) << out;
    EXPECT_FALSE(files.resolve("script/" + std::string(5000, 'a')).has_value());
}

// A name that is there but is no regular file of the story gets its reason from the look-up:
// a folder, something else that is no regular file, or a link that leads out of the story.
TEST(HostileTest, LookUpsSayWhyANameIsNoFileOfTheStory) {
    StoryDir story(Files{{"script/real/b.txt", "Inside\n"}});
    const fs::path root = fs::canonical(story.path());
    const fs::path script = root / "script";
    ASSERT_EQ(mkfifo((script / "pipe").c_str(), 0644), 0);
    fs::create_directory_symlink("real", script / "alias");
    fs::create_symlink("pipe", script / "to-pipe");
    fs::create_symlink("/etc/hostname", script / "etc.txt");
    fs::create_symlink("../../outside.txt", script / "climbs.txt");
    fs::create_symlink("../..", script / "up2");
    fs::create_symlink("loop1", script / "loop2");
    fs::create_symlink("loop2", script / "loop1");
    using P = StoryFiles::Problem;
    const std::pair<std::string, P> cases[] = {
        {"script/real/b.txt", P::None},
        {"SCRIPT\\ALIAS\\B.TXT", P::None},
        {"script/missing.txt", P::Missing},
        {"script/real/b.txt/x", P::Missing},
        {"script/loop1", P::Missing},
        {"/etc/hostname", P::Missing},
        {"script/../../outside.txt", P::Missing},  // the path's own climb is refused before any look-up
        {"script/real", P::Folder},
        {"Script/Real", P::Folder},
        {"script/alias", P::Folder},
        {"script", P::Folder},
        {"script/pipe", P::NotRegular},
        {"script/to-pipe", P::NotRegular},
        {"script/etc.txt", P::LeadsOutside},
        {"script/climbs.txt", P::LeadsOutside},
        {"script/up2/etc/hostname", P::LeadsOutside},
    };
    const StoryFiles files(story.path());
    for (const auto& [path, problem] : cases) {
        SCOPED_TRACE(path);
        const auto found = files.locate(path);
        EXPECT_EQ(found.problem, problem);
        EXPECT_EQ(found.realPath, problem == P::None ? (script / "real" / "b.txt").string() : "");
        EXPECT_EQ(files.resolve(path).has_value(), problem == P::None);
    }
}

// The start picture, the start script and the pictures of sp and pi are opened without a look
// first: when the name is there but is no file, the report names it as the story does and says
// why. A FIFO is never opened (the player would wait for a writer for ever) and nothing
// outside the story is touched.
TEST(HostileTest, AStartFileOrPictureThatIsNoFileSaysWhy) {
    const std::string folder = "It is a folder, not a file.";
    const std::string notRegular = "It is not a regular file.";
    const std::string leadsOut = "It is reached through a link that leads outside the story folder.";
    struct Case {
        std::string name;
        std::string apex;
        std::function<void(const fs::path& story, const fs::path& outside)> make;
        std::string error;
    };
    const auto noStartPicture = [](const fs::path& story) { fs::remove(story / "graph" / "Menu1.jpg"); };
    const auto noStartScript = [](const fs::path& story) { fs::remove(story / "script" / "apex.txt"); };
    const std::vector<Case> cases = {
        {"start picture is a folder", "Text\n",
         [&](const fs::path& s, const fs::path&) {
             noStartPicture(s);
             fs::create_directory(s / "graph" / "Menu1.jpg");
         },
         "Cannot open file \"Graph/Menu1.jpg\". " + folder},
        {"start picture is a FIFO", "Text\n",
         [&](const fs::path& s, const fs::path&) {
             noStartPicture(s);
             ASSERT_EQ(mkfifo((s / "graph" / "Menu1.jpg").c_str(), 0644), 0);
         },
         "Cannot open file \"Graph/Menu1.jpg\". " + notRegular},
        {"start picture links outside", "Text\n",
         [&](const fs::path& s, const fs::path& out) {
             noStartPicture(s);
             fs::create_symlink(out / "apex.txt", s / "graph" / "Menu1.jpg");
         },
         "Cannot open file \"Graph/Menu1.jpg\". " + leadsOut},
        {"start script is a folder", "Text\n",
         [&](const fs::path& s, const fs::path&) {
             noStartScript(s);
             fs::create_directory(s / "script" / "apex.txt");
         },
         "Cannot open file \"script/apex.txt\". " + folder},
        {"start script is a FIFO", "Text\n",
         [&](const fs::path& s, const fs::path&) {
             noStartScript(s);
             ASSERT_EQ(mkfifo((s / "script" / "apex.txt").c_str(), 0644), 0);
         },
         "Cannot open file \"script/apex.txt\". " + notRegular},
        {"start script links outside", "Text\n",
         [&](const fs::path& s, const fs::path& out) {
             noStartScript(s);
             fs::create_symlink(out / "apex.txt", s / "script" / "apex.txt");
         },
         "Cannot open file \"script/apex.txt\". " + leadsOut},
        {"start script links up and out", "Text\n",
         [&](const fs::path& s, const fs::path& out) {
             noStartScript(s);
             fs::create_symlink("../../" + out.filename().string() + "/apex.txt", s / "script" / "apex.txt");
         },
         "Cannot open file \"script/apex.txt\". " + leadsOut},
        {"start script links to a folder inside", "Text\n",
         [&](const fs::path& s, const fs::path&) {
             noStartScript(s);
             fs::create_directory_symlink("../graph", s / "script" / "apex.txt");
         },
         "Cannot open file \"script/apex.txt\". " + folder},
        {"sprite picture is a folder", "{sp 'dir.bmp' 'a' 1 1}Text\n",
         [&](const fs::path& s, const fs::path&) { fs::create_directory(s / "graph" / "dir.bmp"); },
         "Cannot open file \"graph/dir.bmp\". " + folder},
        {"fixed picture is a FIFO", "{pi 'pipe.jpg' 1 1}Text\n",
         [&](const fs::path& s, const fs::path&) {
             ASSERT_EQ(mkfifo((s / "graph" / "pipe.jpg").c_str(), 0644), 0);
         },
         "Cannot open file \"graph/pipe.jpg\". " + notRegular},
        {"sprite picture links outside", "{sp 'Out.bmp' 'a' 1 1}Text\n",
         [&](const fs::path& s, const fs::path& out) { fs::create_symlink(out / "apex.txt", s / "graph" / "out.bmp"); },
         "Cannot open file \"graph/Out.bmp\". " + leadsOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryDir story(Files{{"script/apex.txt", c.apex}});
        OutsideFolder outside(story);
        c.make(story.path(), outside.path());
        outside.touches();  // forget what making the story did
        TestPlayer p(story.path());
        p.runUntil(2000);
        EXPECT_EQ(p.errors(), std::vector<std::string>{c.error});
        EXPECT_EQ(outside.touches(), 0);
    }
}

// jm, ld, bk and pl look before they load, and what is no file counts as no file there: the
// command does what it does for a missing one and nothing is reported.
TEST(HostileTest, CommandsThatLookFirstTakeWhatIsNoFileForNone) {
    struct Case {
        std::string name, apex;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"jm to a folder", "{jm 'dir.txt'}Went on\n", "Went on"},
        {"jm to a FIFO", "{jm 'pipe.txt'}Went on\n", "Went on"},
        {"jm through a link outside", "{jm 'out.txt'}Went on\n", "Went on"},
        {"ld of a folder", "{ld 'dir'}Went on\n", "Went on"},
        {"bk of a folder, a FIFO and a link outside", "{bk 'dir.bmp'}{bk 'pipe.jpg'}{bk 'out.jpg'}Went on\n",
         "Went on"},
        {"pl of a folder, a FIFO and a link outside", "{pl 'a.wav'}{pl 'dir.wav'}{pl 'pipe.wav'}{pl 'out.wav'}Went on\n",
         "Went on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryDir story(Files{{"script/apex.txt", c.apex + "More\n"}});
        OutsideFolder outside(story);
        const fs::path s = story.path();
        story.writeRaw("sound/a.wav", "RIFF");
        for (const char* dir : {"script/dir.txt", "script/Save dir", "graph/dir.bmp", "sound/dir.wav"})
            fs::create_directory(s / dir);
        for (const char* pipe : {"script/pipe.txt", "graph/pipe.jpg", "sound/pipe.wav"})
            ASSERT_EQ(mkfifo((s / pipe).c_str(), 0644), 0);
        for (const char* link : {"script/out.txt", "graph/out.jpg", "sound/out.wav"})
            fs::create_symlink(fs::path(outside.path()) / "apex.txt", s / link);
        outside.touches();
        TestPlayer p(story.path());
        p.runUntil(3000);
        const json d = p.dump();
        EXPECT_EQ(d["errors"], json::array());
        EXPECT_TRUE(pageHas(p, c.shown));
        EXPECT_EQ(d["script"]["file"], "script/apex.txt");
        if (c.apex.find("{bk") != std::string::npos) {
            EXPECT_EQ(d["images"][0]["file"], "");  // cleared, as for a missing file
        }
        if (c.apex.find("{pl") != std::string::npos) {
            // The sound playing before goes on.
            ASSERT_NE(p.backend.currentSound(), nullptr);
            EXPECT_NE(p.backend.currentSound()->path.find("a.wav"), std::string::npos);
            EXPECT_EQ(p.backend.soundsPlayed(), 1);
        }
        EXPECT_EQ(outside.touches(), 0);
    }
}

// ---------------------------------------------------------------------------------------
// Sounds

TEST(HostileTest, ASoundStartedOverAndOverKeepsABoundedRecord) {
    StoryDir story(Files{{"script/apex.txt", "Go\n{x}{pl 'Rain.wav'}{pa 10}{gt 'x'}\nNever\n"}});
    story.writeRaw("sound/Rain.wav", "RIFF");
    TestPlayer p(story.path());
    p.runUntil(60 * 1000);
    EXPECT_GT(p.backend.soundsPlayed(), 5000);
    EXPECT_EQ(p.backend.sounds().size(), HeadlessBackend::kSoundHistory);
    ASSERT_NE(p.backend.currentSound(), nullptr);
    EXPECT_NE(p.backend.currentSound()->path.find("Rain.wav"), std::string::npos);
    EXPECT_TRUE(p.backend.currentSound()->loop);
    EXPECT_TRUE(p.errors().empty());
}

// ---------------------------------------------------------------------------------------
// Commands behind a full page in the middle of a line, and a story that stops for good

namespace {
// A text window three screen lines high and 28 characters wide: the long line fills pages in
// its middle, and each full page puts a character back in front of the working line.
std::string smallWindowStory(const std::string& tail) {
    return "{wt 0 0 200 60}{vr 'n'}\n" + words(40) + tail;
}
}  // namespace

TEST(HostileTest, CommandsBehindAPageFilledInTheMiddleOfTheLineRunWhereTheyStand) {
    struct Case {
        std::string name;
        std::string story;
        std::vector<std::string> shown, notShown;
    };
    const std::vector<Case> cases = {
        {"if not taken, then gt", smallWindowStory("{if 'n' 1 'a'}{gt 'b'}\n{a}Alpha\n{b}Beta\nEnd\n"),
         {"Beta", "End"}, {"Alpha"}},
        {"if taken", smallWindowStory("{if 'n' 0 'a'}{gt 'b'}\n{a}Alpha\n{gt 'c'}\n{b}Beta\n{c}End\nFin\n"),
         {"Alpha", "End"}, {"Beta"}},
        {"eq then gt", smallWindowStory("{eq 'n' 5}{if 'n' 5 'b'}\n{a}Alpha\n{b}Beta\nEnd\n"), {"Beta", "End"},
         {"Alpha"}},
        {"text after the commands", smallWindowStory("{eq 'n' 3}{sv} tail\nEnd\n"), {"tail", "End"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto story = storyWith(c.story);
        TestPlayer p(story->path());
        std::vector<std::string> seen;
        for (int64_t t = 100; t <= 60000; t += 100) {
            p.runUntil(t);
            for (const auto& l : p.pageLines()) seen.push_back(l);
            if (p.dump()["next"]["visible"]) p.key(t + 50, "Enter");
        }
        std::string all;
        for (const auto& l : seen) all += l + "\n";
        for (const auto& s : c.shown) EXPECT_NE(all.find(s), std::string::npos) << s << " in\n" << all;
        for (const auto& s : c.notShown) EXPECT_EQ(all.find(s), std::string::npos) << s << " in\n" << all;
        // every word of the long line reached the screen, none lost at a page break
        for (const char* w : {"w0 ", "w20 ", "w39"}) EXPECT_NE(all.find(w), std::string::npos) << w;
        EXPECT_TRUE(p.errors().empty());
    }
}

TEST(HostileTest, APageFilledInTheMiddleOfALineKeepsItsLayout) {
    // Which characters land on which screen line, and where the Next prompts come, is the same
    // with and without commands behind the words: the commands only decide what follows them.
    auto pagesOf = [](const std::string& apex) {
        auto story = storyWith(apex);
        TestPlayer p(story->path());
        std::vector<Page> pages;
        for (int64_t t = 100; t <= 20000; t += 100) {
            p.runUntil(t);
            if (p.dump()["next"]["visible"]) {
                pages.push_back(p.pageLines());
                p.key(t + 50, "Enter");
            }
        }
        pages.push_back(p.pageLines());
        return pages;
    };
    const auto plain = pagesOf(smallWindowStory("\nEnd\n"));
    EXPECT_GE(plain.size(), 2u);
    EXPECT_EQ(pagesOf(smallWindowStory("{if 'n' 1 'a'}{sv}\nEnd\n")), plain);
    EXPECT_EQ(pagesOf(smallWindowStory("{eq 'n' 2}\nEnd\n")), plain);
}

TEST(HostileTest, AStoryThatStopsWithNothingLeftSaysWhere) {
    struct Case {
        std::string name;
        std::string apex;
        std::string error;  // empty: nothing to report
    };
    const std::vector<Case> cases = {
        {"a marker on the last line", "Hello\n{gt 'b'}\n{b}Bye\n",
         "The story stops in script/apex.txt, line 3: nothing follows there to type, to wait for or to click."},
        {"a command on the last line", "Hello\n{sv}\n",
         "The story stops in script/apex.txt, line 2: nothing follows there to type, to wait for or to click."},
        {"the script ends in text", "Hello\n{sv}\nBye\n", ""},
        {"a stop on the last line", "Hello\n{st}\n", ""},
        {"the end of the program", "Hello\n{ex}\n", ""},
        // A label given a target, even an empty one, still restarts typing when clicked.
        {"a label with an empty target", "{lb 'Go' '' 10 10 '0' 'Go' '' '' ''}{la 'Go' ''}Hello\n{sv}\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto story = storyWith(c.apex);
        TestPlayer p(story->path());
        p.runUntil(5000);
        if (c.error.empty())
            EXPECT_TRUE(p.errors().empty());
        else
            EXPECT_EQ(p.errors(), std::vector<std::string>{c.error});
    }
}

TEST(HostileTest, TheLongLineWithCommandsBehindItGoesOnAfterEveryPage) {
    // The reader's report: a long line with if and gt behind it in a small window. Every page
    // ends in a Next prompt, and the story reaches its end.
    auto story = storyWith(smallWindowStory("{if 'n' 1 'a'}{gt 'b'}\n{a}Alpha\n{b}Beta\nThe end\n"));
    TestPlayer p(story->path());
    playAnsweringPrompts(p, 60000);
    EXPECT_TRUE(pageHas(p, "The end"));
    EXPECT_TRUE(p.errors().empty());
}

}  // namespace orv::test

namespace orv::test {

// Stories the fuzzer found, kept as they were found.
TEST(HostileTest, FuzzFindingsEndWithAReport) {
    // An unknown command, an if on a variable that does not exist and a gt back to the marker:
    // a circle of two commands, stopped by the runaway guard.
    auto story = storyWith(
        "Start\n{vr 'n'}\n{x}{e; 'n' n+1}{if '%' 3 'y'}{gt 'x'}\n{y}Done{st}\n{jm 'b' 3 '.txt'}\nBack\n");
    TestPlayer p(story->path());
    p.runUntil(2000);
    ASSERT_EQ(p.errors().size(), 1u);
    EXPECT_EQ(p.errors()[0].rfind("The story runs in a circle in script/apex.txt, line 3: ", 0), 0u) << p.errors()[0];
    EXPECT_EQ(p.pageLines(), (Page{"TestStart"}));

    // What an hour of fuzzing found slowest: circles of gt with an if that never holds, among
    // stray bytes, a small window and a page filled in the middle of a line. Each ends with the
    // circle's report at its line, however the bytes around it are mangled.
    using namespace std::string_literals;
    const struct {
        std::string apex;
        int line;
    } found[] = {
        {"Start\n{vr 'n'}\n{x}{eq 'n' n+1}{ifn '' 3 'y'}{gt 'x'}\n{y}Done{st}\n{jm2'b.\x01\x00txt'}\nBack\n"s, 3},
        {"{w\xf4 0 0 200 60}{vr 'n'}\nw0 w1 w2 w3 z4 w5 w6 w7 wStart\n{vr 'n'}\n{x}{eq 'n' n+1}{i8 w9 w10 w11 w12 w13 w14 w15 w16 w17 w18 w19 w20 w21{if 'n' 1f 'n' 3 'y'}{gt 'x'}\n{y}Done{st}\n{jm 'b.tx 'a'}{gt t'}\nBack\n'b'}\n{a}Alpha\n{b}Beta\n\x14nd\n"s, 4},
        {"Start\n{vb 'n'}\n{x}{eq 'n' n+1}{if 'n' 1 'yMing(for ISO10646)3 'y'}{gt 'x'}\nDFKaiSho-SB}\nBack ''x}\n{y}Don.txt'}\nBack\n"s, 3},
    };
    for (const auto& f : found) {
        auto s = storyWith(f.apex);
        TestPlayer q(s->path());
        q.runUntil(600000);
        ASSERT_EQ(q.errors().size(), 1u) << f.apex;
        const std::string where = "The story runs in a circle in script/apex.txt, line " + std::to_string(f.line) + ": ";
        EXPECT_EQ(q.errors()[0].rfind(where, 0), 0u) << q.errors()[0];
    }
}

}  // namespace orv::test
