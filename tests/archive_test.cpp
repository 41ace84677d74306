// Stories played from zip archives: archives made here (stored and deflated entries, names in
// UTF-8 and in the DOS Cyrillic code page, stories one folder down, names that try to climb
// out, archives that unpack to far more than they hold, damaged and foreign files), and the
// demo played from its archive as from its folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "reader/SaveState.h"
#include "backend/render/Cp1251.h"
#include "support/TestPlayer.h"
#include "support/ZipMaker.h"
#include "toolkit/Errors.h"
#include "toolkit/StoryFiles.h"

namespace orv::test {

namespace {

namespace fs = std::filesystem;

using Entry = ZipEntry;

// Every file of `dir`, named `prefix` + its path below it.
std::vector<Entry> entriesOf(const std::string& dir, const std::string& prefix) {
    std::vector<Entry> out;
    for (const auto& f : fs::recursive_directory_iterator(dir)) {
        if (!f.is_regular_file()) continue;
        std::ifstream in(f.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        out.push_back({prefix + fs::relative(f.path(), dir).string(), ss.str()});
    }
    return out;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class TempDir {
public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "orvane-zip-XXXXXX").string();
        if (!mkdtemp(t.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = t;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct RunResult {
    int status;
    std::string out, err;
};

RunResult runOrvane(const std::string& dir, const std::string& args) {
    const std::string out = dir + "/.out", err = dir + "/.err";
    const std::string cmd = "cd '" + dir + "' && '" ORVANE_BINARY "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), slurp(err)};
}

// Windows-1251 of UTF-8 text: how scripts name files.
std::string ansi(const std::string& utf8) { return cp1251OfUtf8(utf8); }

const std::string kApex = "{bk \"\"}Hello.\n.\n";

// Bytes as a test shows them: a run of one byte by its length, to keep failures short.
std::string shown(const std::string& bytes) {
    if (bytes.size() > 64 && bytes.find_first_not_of(bytes[0]) == std::string::npos)
        return std::to_string(bytes.size()) + " x " + std::to_string(static_cast<unsigned char>(bytes[0]));
    return bytes;
}

// What a story path gives: its bytes, or the report of a file that cannot be opened.
std::string outcome(const StoryFiles& files, const std::string& storyPath) {
    try {
        return "bytes:" + shown(files.readAll(storyPath));
    } catch (const EFOpenError& e) {
        return std::string("error:") + e.what();
    }
}

}  // namespace

TEST(ArchiveTest, TheDefaultLimitsAreTheOnesPublished) {
    const ArchiveLimits d;
    EXPECT_EQ(d.maxFileBytes, int64_t{256} << 20);
    EXPECT_EQ(d.maxRatio, 200);
    EXPECT_EQ(d.ratioFrom, int64_t{1} << 20);
    EXPECT_EQ(d.maxStoryBytes, int64_t{2} << 30);
}

// Each archive, and what the story in it gives for the paths its scripts would name.
TEST(ArchiveTest, ArchivesAndWhatTheyGive) {
    const std::string zeros2M(2 << 20, '\0');  // deflates to a few kilobytes: over 200 times
    const std::string zerosBelow(1 << 20, '\0');  // as packed, but not above 1 MiB
    ArchiveLimits small;  // the total and per-file limits, scaled down for the test
    small.maxFileBytes = 100000;
    small.maxStoryBytes = 150000;
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        ArchiveLimits limits;
        std::string problem;  // what the archive as a whole gives; empty: it plays
        std::vector<std::pair<std::string, std::string>> paths;  // story path -> outcome (a prefix of it)
        std::vector<std::string> leftOut;                        // entries left out, as named
    };
    const std::vector<Case> cases = {
        {"UTF-8 names, the archive's flag set",
         {{"script/apex.txt", kApex, true},
          {u8"graph/Кот.bmp", "cat", true},
          {u8"script/Глава.txt", "chapter", true, false}},
         {},
         "",
         {{"script/apex.txt", "bytes:" + kApex},
          {ansi(u8"graph/Кот.bmp"), "bytes:cat"},
          {ansi(u8"GRAPH\\Кот.BMP"), "bytes:cat"},  // the letter case of ASCII and "\" as on disk
          {ansi(u8"graph/кот.bmp"), "error:Cannot open file \"t.zip:" + ansi(u8"graph/кот.bmp") + "\". The system cannot find"},
          {ansi(u8"script/Глава.txt"), "bytes:chapter"}},
         {}},
        {"CP866 names, no flag",
         {{"script/apex.txt", kApex},
          {"sound/\x84\xAE\xA6\xA4\xEC.wav", "rain"},        // Дождь.wav
          {"script/\x83\xAB\xA0\xA2\xA0.txt", "chapter", false, false},  // Глава.txt, stored
          {"graph/\xF0\xA6.bmp", "hedgehog"}},                // Ёж.bmp
         {},
         "",
         {{ansi(u8"sound/Дождь.wav"), "bytes:rain"},
          {ansi(u8"script/Глава.txt"), "bytes:chapter"},
          {ansi(u8"Graph/Ёж.bmp"), "bytes:hedgehog"},
          // The same bytes read as UTF-8 or as Windows-1251 name nothing.
          {"sound/\x84\xAE\xA6\xA4\xEC.wav", "error:"}},
         {}},
        {"the story one folder down, in a folder with a Cyrillic name",
         {{"\x8C\xAE\xEF \xA8\xE1\xE2\xAE\xE0\xA8\xEF/Script/Apex.txt", kApex},  // Моя история/
          {"\x8C\xAE\xEF \xA8\xE1\xE2\xAE\xE0\xA8\xEF/Graph/a.bmp", "a"},
          {"readme.txt", "not part of the story"}},
         {},
         "",
         {{"script/apex.txt", "bytes:" + kApex},
          {"graph/a.bmp", "bytes:a"},
          {"graph", "error:Cannot open file \"t.zip:graph\". It is a folder, not a file"},
          {"../readme.txt", "error:"},
          {"readme.txt", "error:"}},
         {}},
        {"two stories", {{"a/script/apex.txt", kApex}, {"b/Script/APEX.TXT", kApex}}, {},
         "holds 2 stories, and plays only an archive of one: a/ b/", {}, {}},
        {"no story", {{"scripts/apex.txt", kApex}}, {}, "is not a story: it holds no script/apex.txt", {}, {}},
        {"names that climb out, absolute names, drive letters, backslash tricks and links",
         {{"script/apex.txt", kApex},
          {"../evil.txt", "evil"},
          {"script/../../evil2.txt", "evil"},
          {"/etc/evil3.txt", "evil"},
          {"C:\\evil4.txt", "evil"},
          {"script\\..\\..\\evil5.txt", "evil"},
          {"\\evil6.txt", "evil"},
          {"script/link.txt", "../../../etc/passwd", false, false, true},
          {"script\\ok.txt", "fine"}},
         {},
         "",
         {{"script/apex.txt", "bytes:" + kApex},
          {"script/ok.txt", "bytes:fine"},  // "\" separates folders, as in the scripts
          {"script/link.txt", "error:Cannot open file \"t.zip:script/link.txt\". The system cannot find"},
          {"../evil.txt", "error:"},
          {"evil.txt", "error:"},
          {"evil2.txt", "error:"},
          {"etc/evil3.txt", "error:"},
          {"evil4.txt", "error:"},
          {"evil5.txt", "error:"},
          {"evil6.txt", "error:"}},
         {"../evil.txt", "script/../../evil2.txt", "/etc/evil3.txt", "C:\\evil4.txt", "script\\..\\..\\evil5.txt",
          "\\evil6.txt", "script/link.txt"}},
        {"a bomb by ratio",
         {{"script/apex.txt", kApex}, {"graph/zeros.bmp", zeros2M}, {"graph/small.bmp", zerosBelow}},
         {},
         "",
         {{"graph/zeros.bmp",
           "error:Cannot open file \"t.zip:graph/zeros.bmp\". It unpacks to more than 200 times its packed size"},
          {"graph/small.bmp", "bytes:" + shown(zerosBelow)},
          {"script/apex.txt", "bytes:" + kApex}},
         {}},
        {"a bomb by size, one file and all of them",
         {{"script/apex.txt", kApex},
          {"graph/a.bmp", std::string(60000, 'a'), false, false},
          {"graph/big.bmp", std::string(100001, 'b'), false, false},
          {"graph/b.bmp", std::string(100000, 'b'), false, false},
          {"graph/c.bmp", std::string(20000, 'c'), false, false}},
         small,
         "",
         {{"graph/a.bmp", "bytes:" + shown(std::string(60000, 'a'))},
          {"graph/big.bmp", "error:Cannot open file \"t.zip:graph/big.bmp\". It unpacks to 100001 bytes, more than the 100000 "
           "bytes a file of an archive may"},
          {"graph/b.bmp",
           "error:Cannot open file \"t.zip:graph/b.bmp\". The story's files would unpack to more than 150000 bytes "
           "in all"},
          {"graph/c.bmp", "bytes:" + shown(std::string(20000, 'c'))}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        writeZip(tmp / "t.zip", c.entries);
        const StoryFiles files(tmp / "t.zip", c.limits);
        EXPECT_TRUE(files.isArchive());
        EXPECT_EQ(files.archiveProblem(), c.problem);
        EXPECT_EQ(files.archive() != nullptr, c.problem.empty());
        for (const auto& [path, want] : c.paths) {
            SCOPED_TRACE(path);
            const std::string got = outcome(files, path);
            EXPECT_EQ(got.substr(0, want.size()), want) << got;
        }
        std::vector<std::string> left;
        if (files.archive())
            for (const auto& l : files.archive()->leftOut()) left.push_back(l.name);
        EXPECT_EQ(left, c.leftOut);
    }
}

TEST(ArchiveTest, DamagedAndForeignFilesAreReportedNeverPlayed) {
    TempDir tmp;
    writeZip(tmp / "good.zip", {{"script/apex.txt", kApex}, {"script/marked.txt", "MARKER-MARKER-MARKER", false, false}});
    const std::string good = slurp(tmp / "good.zip");

    std::string central = good;
    const size_t dir = central.find("PK\x01\x02");
    ASSERT_NE(dir, std::string::npos);
    central[dir + 2] = 'X';  // the first record of the index no longer is one
    spit(tmp / "central.zip", central);

    std::string data = good;
    const size_t marker = data.find("MARKER-MARKER");
    ASSERT_NE(marker, std::string::npos);
    data[marker] = 'N';  // stored data that no longer matches its checksum
    spit(tmp / "data.zip", data);

    spit(tmp / "text.zip", "Just some text, no archive at all.\n");
    spit(tmp / "cut.zip", good.substr(0, good.size() / 2));
    spit(tmp / "empty.zip", "");

    struct Case {
        const char* file;
        std::string problem;
    };
    for (const Case& c : {Case{"central.zip", "is a damaged zip archive (its index cannot be read)"},
                          Case{"cut.zip", "is a damaged zip archive (its index cannot be read)"},
                          Case{"text.zip", "is not a zip archive"},
                          Case{"empty.zip", "is not a zip archive"}}) {
        SCOPED_TRACE(c.file);
        const StoryFiles files(tmp / c.file);
        EXPECT_EQ(files.archiveProblem(), c.problem);
        EXPECT_FALSE(files.FileExists("script/apex.txt"));
        const std::string want = "error:Cannot open file \"" + std::string(c.file) + ":script/apex.txt\". ";
        EXPECT_EQ(outcome(files, "script/apex.txt").substr(0, want.size()), want);
    }

    // A damaged entry: the rest of the story plays, the entry is reported by its name.
    const StoryFiles files(tmp / "data.zip");
    EXPECT_EQ(files.archiveProblem(), "");
    EXPECT_EQ(outcome(files, "script/apex.txt"), "bytes:" + kApex);
    EXPECT_EQ(outcome(files, "script/marked.txt"),
              "error:Cannot open file \"data.zip:script/marked.txt\". Its data in the archive is damaged");

    // The program refuses what it cannot play with one line and status 2.
    for (const auto& [file, line] : std::vector<std::pair<std::string, std::string>>{
             {"central.zip", "orvane: central.zip is a damaged zip archive (its index cannot be read)\n"},
             {"text.zip", "orvane: text.zip is a file, not a story folder or a zip archive\n"}}) {
        const RunResult r = runOrvane(tmp.path(), "--headless --until 100 " + file);
        EXPECT_EQ(r.status, 2) << file;
        EXPECT_EQ(r.err, line);
    }
}

TEST(ArchiveTest, TwoStoriesAreNamedAndNonePlays) {
    TempDir tmp;
    writeZip(tmp / "two.zip", {{"first/script/apex.txt", kApex}, {"second/Script/Apex.txt", kApex}});
    for (const std::string args : {"--headless --until 100 two.zip", "lint two.zip", "explore two.zip"}) {
        SCOPED_TRACE(args);
        const RunResult r = runOrvane(tmp.path(), args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("two.zip holds 2 stories, and plays only an archive of one: first/ second/"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(ArchiveTest, ReportsNameTheEntryInsideTheArchive) {
    TempDir tmp;
    struct Case {
        const char* apex;
        std::string error;
    };
    for (const Case& c : {
             Case{"{sp 'missing.bmp' 'm' 0 0}Text.",
                  "Cannot open file \"story.zip:graph/missing.bmp\". The system cannot find the file specified."},
             Case{"{bk 'x.bmp'}Text.",  // refused by ratio
                  "Cannot open file \"story.zip:graph/x.bmp\". It unpacks to more than 200 times its packed size."},
             Case{"{pl 'x.wav'}Text.",
                  "Cannot open file \"story.zip:sound/x.wav\". It unpacks to more than 200 times its packed size."},
             Case{"{jm 'Glava.txt'}Text.",
                  "Cannot open file \"story.zip:script/Glava.txt\". Its data in the archive is damaged."},
         }) {
        SCOPED_TRACE(c.apex);
        writeZip(tmp / "story.zip", {{"story/script/apex.txt", std::string(c.apex) + "\n.\n"},
                                     {"story/script/glava.txt", "GLAVA-GLAVA-GLAVA", false, false},
                                     {"story/graph/Menu1.jpg", slurp(ORVANE_TEST_STORIES "/common/Menu1.jpg")},
                                     {"story/graph/x.bmp", std::string(3 << 20, '\0')},
                                     {"story/sound/x.wav", std::string(3 << 20, '\0')}});
        std::string bytes = slurp(tmp / "story.zip");
        bytes[bytes.find("GLAVA-GLAVA")] = 'X';
        spit(tmp / "story.zip", bytes);
        TestPlayer p(tmp / "story.zip");
        p.runUntil(2000);
        EXPECT_EQ(p.errors(), std::vector<std::string>{c.error});
    }

    // lint names the same, and the entries it leaves out.
    writeZip(tmp / "odd.zip", {{"script/apex.txt", kApex}, {"../up.txt", "x"}, {"graph/zero.bmp", std::string(3 << 20, '\0')}});
    const RunResult r = runOrvane(tmp.path(), "lint odd.zip");
    EXPECT_NE(r.out.find("odd.zip:../up.txt: warning: this entry is left out: its name climbs out of the archive's folders"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("odd.zip:graph/zero.bmp: error: It unpacks to more than 200 times its packed size"),
              std::string::npos)
        << r.out;
}

// The demo from its folder and from an archive (at the top, and one folder down): the same
// replay gives the same dump, and the story is the same story to its saves.
TEST(ArchiveTest, TheDemoFromItsArchivePlaysAsFromItsFolder) {
    const std::string demo = fs::canonical(ORVANE_TEST_STORIES "/../../stories/demo").string();
    TempDir tmp;
    fs::copy(demo, tmp / "demo", fs::copy_options::recursive);
    writeZip(tmp / "demo.zip", entriesOf(tmp / "demo", ""));
    writeZip(tmp / "down.zip", entriesOf(tmp / "demo", "demo/"));
    const std::string events = tmp / "demo/tests/story-test.txt";
    std::string folderDump;
    for (const std::string story : {"demo", "demo.zip", "down.zip"}) {
        SCOPED_TRACE(story);
        const RunResult r = runOrvane(tmp.path(), "--headless --events '" + events + "' --until 240000 --dump '" + story +
                                                      ".json' " + story);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string dump = slurp(tmp / (story + ".json"));
        ASSERT_FALSE(dump.empty());
        if (folderDump.empty())
            folderDump = dump;
        else
            EXPECT_EQ(dump, folderDump);
    }

    // One identity: a save made from the archive loads in the folder, and the other way.
    const std::string id = storyIdentity(tmp / "demo");
    EXPECT_EQ(storyIdentity(tmp / "demo.zip"), id);
    EXPECT_EQ(storyIdentity(tmp / "down.zip"), id);
    // Saves are kept under the folder the archive unpacks to beside it.
    EXPECT_EQ(storyFolderId(tmp / "demo.zip"), storyFolderId(tmp / "demo"));
    EXPECT_EQ(storyFolderId(tmp / "down.zip"), storyFolderId(tmp / "demo"));

    TestPlayer fromZip(tmp / "down.zip");
    fromZip.runUntil(30000);
    const std::string save = encodeSave(*fromZip.program, storyIdentity(tmp / "down.zip"));
    TestPlayer fromFolder(tmp / "demo");
    std::string why;
    ASSERT_TRUE(restoreSave(*fromFolder.program, save, id, why)) << why;
    nlohmann::json a = fromFolder.dump(), b = fromZip.dump();
    a.erase("time");
    b.erase("time");
    EXPECT_EQ(a, b);

    // A changed script is another story.
    std::vector<Entry> changed = entriesOf(tmp / "demo", "");
    for (Entry& e : changed)
        if (e.name == "script/apex.txt") e.data += "\n";
    writeZip(tmp / "changed.zip", changed);
    EXPECT_NE(storyIdentity(tmp / "changed.zip"), id);
}

}  // namespace orv::test
