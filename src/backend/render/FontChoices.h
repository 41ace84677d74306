// The font files fontconfig chose for face names, kept between runs. Reading the system's
// font configuration takes longer than all the rest of a headless replay's start-up, and its
// answers only change when that configuration, the installed fonts or the environment it
// reads change: the kept answers carry a stamp of all of those and are only used while the
// stamp still holds.
#pragma once
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace orv {

// Emboldening and slanting still to be synthesised for a chosen file. The values are the
// ones kept files have always been written with: they must not change.
constexpr int kSynthesiseBold = 1;
constexpr int kSynthesiseItalic = 2;

struct FontChoice {
    std::string file;
    int index = 0;
    int style = 0;  // kSynthesiseBold | kSynthesiseItalic
    bool operator==(const FontChoice& o) const { return file == o.file && index == o.index && style == o.style; }
};

class FontChoices {
public:
    using Key = std::tuple<std::string, bool, bool>;  // family, bold, italic

    // Where the choices are kept: $XDG_CACHE_HOME/orvane/font-choices, else
    // $HOME/.cache/orvane/font-choices; empty when neither variable is set.
    static std::string defaultPath();

    // Reads the choices kept at `path`. They are taken only when they were made under the same
    // `rules` (a name for the program's own font rules), every watched file is as it was and
    // the environment fontconfig reads is the same; false otherwise (nothing taken).
    bool load(const std::string& path, const std::string& rules);
    const FontChoice* find(const Key& key) const;
    // Kept for the next save. A family name that the file's lines cannot hold is not kept.
    void put(const Key& key, const FontChoice& choice);
    // Writes every choice with the stamp of `watched` (files and folders whose change may
    // change a choice; a missing one is stamped as missing). Replaces the file in one step,
    // so a run reading it at the same time sees the old or the new one whole.
    bool save(const std::string& path, const std::string& rules, const std::vector<std::string>& watched) const;

private:
    std::map<Key, FontChoice> choices_;
};

}  // namespace orv
