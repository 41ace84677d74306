// An ordered list of 8-bit lines, loaded from a file the way story scripts are split:
// at CR, LF and CRLF; cut at a NUL byte; no empty last line for a final break.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace orv {

class StoryFiles;

class TStringList {
public:
    TStringList() = default;
    // A copy holds the same lines, so it keeps the revision of the list it was made from.
    TStringList(const TStringList&) = default;
    TStringList& operator=(const TStringList&) = default;
    TStringList(TStringList&& other) noexcept : lines_(std::move(other.lines_)), revision_(other.revision_) {
        other.lines_.clear();
        other.revision_ = 0;
    }
    TStringList& operator=(TStringList&& other) noexcept {
        if (this != &other) {
            lines_ = std::move(other.lines_);
            revision_ = other.revision_;
            other.lines_.clear();
            other.revision_ = 0;
        }
        return *this;
    }

    int Count() const { return static_cast<int>(lines_.size()); }
    // Both throw EListError when i is outside 0 .. Count - 1.
    const std::string& Get(int i) const {
        if (i < 0 || i >= Count()) throwIndexError(i);
        return lines_[static_cast<size_t>(i)];
    }
    void Put(int i, const std::string& s);
    void Add(const std::string& s) {
        lines_.push_back(s);
        changed();
    }
    void Clear() {
        lines_.clear();
        changed();
    }
    // Replace the lines by the text's lines (split as above).
    void SetText(const std::string& bytes);
    // Load a story file; throws EFOpenError (and leaves the list empty) when it cannot be opened.
    void LoadFromFile(const StoryFiles& files, const std::string& path);
    const std::vector<std::string>& lines() const { return lines_; }

    // Names what the lines hold: two lists with the same revision hold the same lines. Every
    // change gives the list a revision no list of the process has had before, and copies share
    // the revision of their original until one of them changes; so whatever was worked out
    // from the lines (where a marker stands) holds for as long as the revision stays. An empty
    // list that was never changed has revision 0.
    uint64_t Revision() const { return revision_; }

private:
    [[noreturn]] static void throwIndexError(int i);
    void changed();
    std::vector<std::string> lines_;
    uint64_t revision_ = 0;
};

}  // namespace orv
