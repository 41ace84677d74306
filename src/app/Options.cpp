/*
 * Turns the command line into an Options value and supplies the help text. parseOptions walks the
 * arguments once, left to right, and stops at the first error. Plain switches set flags. Options
 * that take a value consume the next argument and check its range. The first bare word becomes the
 * story folder. Checks that span several options run only after the whole line has been read, so
 * the order of options on the command line does not matter to them.
 */
#include "app/Options.h"

#include <cmath>
#include <cstdlib>

#include "reader/Settings.h"

namespace orv {

// Fixed text. The default shown for --until matches the 60000 that Options starts with, so the two
// must be changed together.
std::string usageText() {
    return "Usage:\n"
           "  orvane [--windowed] [--continue] [--text-speed X] [--volume N] [--stats] [--record FILE]\n"
           "         [--dump FILE] [STORY_DIR]\n"
           "  orvane --headless [--events FILE] [--until MS] [--dump FILE] [--screenshot FILE] [STORY_DIR]\n"
           "  orvane lint [--json] [--strict] [STORY_DIR]\n"
           "  orvane explore [--max-paths N] [--max-time S] [--save-paths DIR] [STORY_DIR]\n"
           "\n"
           "Plays a typewriter story: a folder with script/apex.txt, graph/ and sound/.\n"
           "Without STORY_DIR it plays the story in the current folder, or the bundled demo.\n"
           "\n"
           "Options:\n"
           "  --windowed          start in a window instead of full screen (F11 switches)\n"
           "  --continue          start from the latest save of the story (F5 saves, F9 loads)\n"
           "  --text-speed X      type X times as fast as the story asks (0.25 to 8)\n"
           "  --volume N          sound volume, 0 to 100\n"
           "  --stats             at the end, print timing figures (first frame, timer accuracy)\n"
           "  --record FILE       write the session (keys, clicks, moves) as an events file\n"
           "  --headless          run without a window on a virtual clock\n"
           "  --events FILE       headless: input to replay, one 'TIME ACTION [ARGS]' a line\n"
           "  --until MS          headless: stop at this virtual time (default 60000)\n"
           "  --dump FILE         write the player's state as JSON at the end (in a window:\n"
           "                      when the reader closes it)\n"
           "  --screenshot FILE   headless: write the screen as PNG at the end\n"
           "  --help              show this text\n"
           "  --version           show the version\n";
}

// Returns nothing, with `error` set, at the first bad argument, and the arguments after it are
// never read. A switch given twice is harmless. A value option given twice keeps the later value.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Advances i past the value so that it is not read again as an option or a folder.
        // Whatever follows is taken as the value, even text that starts with '-'. A value option
        // given as the last argument fails here.
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= argc) {
                error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--windowed") {
            o.windowed = true;
        } else if (a == "--continue") {
            o.continueSave = true;
        } else if (a == "--text-speed") {
            auto v = value("--text-speed");
            if (!v) return std::nullopt;
            char* end = nullptr;
            const double x = std::strtod(v->c_str(), &end);
            // The empty test is needed because strtod on "" leaves end at the terminator. The end
            // test rejects trailing text, e.g. "1.5x" stops at 'x'. isfinite rejects "inf" and
            // "nan", which strtod accepts.
            if (v->empty() || *end != '\0' || !std::isfinite(x) || x < Settings::kMinSpeed || x > Settings::kMaxSpeed) {
                error = "--text-speed needs a number from 0.25 to 8, not '" + *v + "'";
                return std::nullopt;
            }
            o.textSpeed = x;
        } else if (a == "--volume") {
            auto v = value("--volume");
            if (!v) return std::nullopt;
            char* end = nullptr;
            // A value beyond the range of long comes back clamped to LONG_MAX and fails the check
            // against 100.
            const long n = std::strtol(v->c_str(), &end, 10);
            if (v->empty() || *end != '\0' || n < 0 || n > 100) {
                error = "--volume needs a whole number from 0 to 100, not '" + *v + "'";
                return std::nullopt;
            }
            o.volume = static_cast<int>(n);
        } else if (a == "--stats") {
            o.stats = true;
        } else if (a == "--events") {
            auto v = value("--events");
            if (!v) return std::nullopt;
            o.eventsFile = *v;
        } else if (a == "--dump") {
            auto v = value("--dump");
            if (!v) return std::nullopt;
            o.dumpFile = *v;
        } else if (a == "--screenshot") {
            auto v = value("--screenshot");
            if (!v) return std::nullopt;
            o.screenshotFile = *v;
        } else if (a == "--record") {
            auto v = value("--record");
            if (!v) return std::nullopt;
            o.recordFile = *v;
        } else if (a == "--until") {
            auto v = value("--until");
            if (!v) return std::nullopt;
            char* end = nullptr;
            const long long ms = std::strtoll(v->c_str(), &end, 10);
            if (v->empty() || *end != '\0' || ms < 0) {
                error = "--until needs a whole number of milliseconds, not '" + *v + "'";
                return std::nullopt;
            }
            o.until = ms;
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option " + a;
            return std::nullopt;
        } else if (!o.storyDir) {
            o.storyDir = a;
        } else {
            error = "only one story folder can be played, got '" + *o.storyDir + "' and '" + a + "'";
            return std::nullopt;
        }
    }
    // These checks run after the loop, so "--events f --headless" is accepted just as "--headless
    // --events f" is.
    if (!o.headless && (!o.eventsFile.empty() || !o.screenshotFile.empty())) {
        error = "--events and --screenshot go with --headless";
        return std::nullopt;
    }
    if (o.headless && !o.recordFile.empty()) {
        error = "--record records a session in the window; a headless run replays one";
        return std::nullopt;
    }
    return o;
}

}  // namespace orv
