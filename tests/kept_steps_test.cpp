// The run's kept steps (runSteps) and the plans of eq, if and gt are shortcuts: a story must
// play exactly the same without them. Random looping scripts, with the odd error among their
// commands, are played three ways on the headless player (everything on; the kept steps off;
// the kept steps and the plans off, so that every argument is read by GetArgument) and their
// dumps, work and command counts compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/TestPlayer.h"

namespace orv::test {

namespace {

using json = nlohmann::json;

// A small generator with a fixed sequence on every platform (splitmix64).
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T>
    const T& pick(const std::vector<T>& v) {
        return v[static_cast<size_t>(below(static_cast<int>(v.size())))];
    }

private:
    uint64_t state_;
};

// A random story of loops that end: each loop has a counter of its own, set before its
// marker and changed only by its own step and test; the rest of its body works on the plain
// variables and jumps only forward (to a marker further on, or to none). Now and then a
// command is written an unusual way, names a variable nobody declared, or fails.
class ScriptMaker {
public:
    explicit ScriptMaker(uint64_t seed) : r_(seed) {}

    // runaway: end with a circle that never ends.
    std::string make(bool runaway) {
        std::string s = "Begin\n{ti 1}";
        for (const char* v : {"a", "b", "c"}) s += "{vr '" + std::string(v) + "'}";
        if (r_.chance(30)) s += "{vr 'a'}";  // a second a, never found by name
        s += "\n";
        const int blocks = 1 + r_.below(4);
        for (int b = 0; b < blocks; ++b) {
            if (r_.chance(65))
                loop(s, b);
            else
                statements(s, 1 + r_.below(4), "");
            breakLine(s, 40);
        }
        if (runaway) circle(s);
        s += "\nEnd.\n";
        return s;
    }

private:
    void breakLine(std::string& s, int percent) {
        if (r_.chance(percent)) s += "\n";
    }

    std::string plainVar() { return r_.pick(std::vector<std::string>{"a", "b", "c"}); }

    // A value as eq and if read it.
    std::string value(const std::string& counter) {
        const std::string v = plainVar();
        switch (r_.below(14)) {
            case 0: return std::to_string(r_.below(20));
            case 1: return "'" + std::to_string(r_.below(20) - 5) + "'";
            case 2: return v;
            case 3: return v + "+" + std::to_string(r_.below(9));
            case 4: return v + "-" + plainVar();
            case 5: return v + "*" + std::to_string(r_.below(5) + 1);
            case 6: return v + "/" + std::to_string(r_.below(4) + 1);
            case 7: return v + "*" + v;
            case 8: return counter.empty() ? v : counter;
            case 9: return counter.empty() ? v + "+1" : counter + "*" + v;
            case 10: return v + "/" + (r_.chance(30) ? plainVar() : "3");  // may divide by zero
            case 11: return "1" + std::to_string(r_.below(10)) + "x";  // digits with a letter dropped
            case 12: return v + "-" + std::to_string(r_.below(3));
            default: return v + "+" + plainVar();
        }
    }

    // Something odd: an unusual form, a name nobody declared, a value that fails.
    std::string oddCommand(const std::string& forward) {
        const std::string v = plainVar();
        switch (r_.below(16)) {
            case 0: return "{eq 'nobody' 3}";
            case 1: return "{if 'nobody' 1 '" + forward + "'}";
            case 2: return "{eq '" + v + "' nobody+1}";   // fails: 'nobody' is no number
            case 3: return "{eq '" + v + "' nobody}";     // fails on the name before it
            case 4: return "{eq '" + v + "' 'abc'}";      // fails
            case 5: return "{eq '" + v + "' " + v + "/0}";  // division by zero
            case 6: return "{eq '" + v + "' 99999999999}";  // too big
            case 7: return "{eq '" + v + "' a+b+c}";      // one operator only
            case 8: return "{eq " + v + " 4}";            // a word for the name
            case 9: return "{gt 'nowhere'}";
            case 10: return "{if '" + v + "' 0 ''}";
            case 11: return "{eq '" + v + "'  5}";        // two blanks: an empty word
            case 12: return "{gt '" + forward + "}\n";    // a quote never closed on its line
            case 13: return "{if '" + v + "' '0' " + forward + "}";  // a word for the marker
            case 14: return "{eq '" + v + "' 7 {vr 'w'}}";  // a head inside the leftovers
            default: return "{if '" + v + "' -1 'x'}";   // fails: '' is no number
        }
    }

    void statements(std::string& s, int n, const std::string& counter) {
        for (int i = 0; i < n; ++i) {
            const int at = markers_++;
            const std::string forward = "fw" + std::to_string(at);
            if (r_.chance(6)) {
                s += oddCommand(forward);
            } else {
                switch (r_.below(6)) {
                    case 0:
                    case 1:
                    case 2: s += "{eq '" + plainVar() + "' " + value(counter) + "}"; break;
                    case 3:
                        s += "{if '" + plainVar() + "' " + value(counter) + " '" + forward + "'}";
                        break;
                    case 4:
                        s += "{gt '" + forward + "'}";
                        s += r_.chance(50) ? "skipped" : "{eq 'c' 99}";
                        break;
                    default: s += r_.chance(50) ? " word" : "{sv}"; break;
                }
            }
            s += "{" + forward + "}";
            breakLine(s, 15);
        }
    }

    void loop(std::string& s, int b) {
        const std::string k = "k" + std::to_string(b);
        const std::string top = "top" + std::to_string(b), out = "out" + std::to_string(b);
        // Rounds: few when the body types text, many when it only computes.
        const bool quiet = r_.chance(60);
        const int rounds = quiet ? 1 + r_.below(400) : 1 + r_.below(6);
        const bool down = r_.chance(30);
        s += "{vr '" + k + "'}{eq '" + k + "' " + (down ? std::to_string(rounds) : "0") + "}";
        breakLine(s, 20);
        s += "{" + top + "}";
        if (quiet) {
            statements(s, r_.below(4), k);
        } else {
            s += r_.chance(50) ? "x" : " round";
            statements(s, r_.below(3), k);
        }
        breakLine(s, 25);
        const std::string step = down ? "{eq '" + k + "' " + k + "-1}" : "{eq '" + k + "' " + k + "+1}";
        const std::string until = down ? "0" : r_.chance(20) ? "'" + std::to_string(rounds) + "'" : std::to_string(rounds);
        s += step + "{if '" + k + "' " + until + " '" + out + "'}";
        breakLine(s, 20);
        s += "{gt '" + top + "'}{" + out + "}";
    }

    // A circle the runaway guard stops: by its commands, or on a long line by its work.
    void circle(std::string& s) {
        s += "\n{spin}{eq 'a' a+1}";
        if (r_.chance(50)) s += "{sv " + std::string(static_cast<size_t>(100 + r_.below(300)), '.') + "}";
        s += "{gt 'spin'}";
    }

    Random r_;
    int markers_ = 0;
};

struct Outcome {
    json early, late;
    int64_t work = 0, commands = 0;
};

enum class Shortcuts { All, NoKeptSteps, None };

Outcome play(const std::string& path, Shortcuts shortcuts) {
    TestPlayer p(path);
    p.M().KeptSteps = shortcuts == Shortcuts::All;
    p.M().ArgumentPlans = shortcuts != Shortcuts::None;
    Outcome o;
    p.runUntil(300);
    o.early = p.dump();
    p.runUntil(4000);
    o.late = p.dump();
    o.work = p.M().RunWorkCharged;
    o.commands = p.M().RunCommands;
    return o;
}

}  // namespace

TEST(KeptStepsTest, RandomLoopsPlayAlikeWithAndWithoutTheShortcuts) {
    // Every script is played with the kept steps on and off; every third also without the
    // plans. A few end in a circle for the runaway guard (a million commands each way).
    constexpr int kScripts = 300;
    int errorsSeen = 0, runawaysSeen = 0;
    for (int i = 0; i < kScripts; ++i) {
        const bool circle = i % 100 == 42;
        const std::string script = ScriptMaker(0x5eed0000u + static_cast<uint64_t>(i)).make(circle);
        SCOPED_TRACE("script " + std::to_string(i) + ":\n" + script);
        auto story = storyWith(script);
        const Outcome fast = play(story->path(), Shortcuts::All);
        std::vector<Shortcuts> others{Shortcuts::NoKeptSteps};
        if (i % 3 == 0 || circle) others.push_back(Shortcuts::None);
        for (const Shortcuts other : others) {
            SCOPED_TRACE(other == Shortcuts::None ? "without kept steps and plans" : "without kept steps");
            const Outcome slow = play(story->path(), other);
            EXPECT_EQ(fast.early, slow.early);
            EXPECT_EQ(fast.late, slow.late);
            EXPECT_EQ(fast.work, slow.work);
            EXPECT_EQ(fast.commands, slow.commands);
        }
        if (!fast.late["errors"].empty()) ++errorsSeen;
        for (const auto& e : fast.late["errors"])
            if (e.get<std::string>().find("runs in a circle") != std::string::npos) ++runawaysSeen;
        if (HasFailure()) break;  // one script's report is enough to read
    }
    // The scripts reach what they are made for: errors, and circles the guard stops.
    EXPECT_GT(errorsSeen, kScripts / 10);
    EXPECT_EQ(runawaysSeen, kScripts / 100);
}

}  // namespace orv::test
