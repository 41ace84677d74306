// An ordered list of 8-bit lines, loaded from a file the way story scripts are split:
// at CR, LF and CRLF; cut at a NUL byte; no empty last line for a final break.
#pragma once
#include <string>
#include <vector>

namespace orv {

class StoryFiles;

class TStringList {
public:
    int Count() const { return static_cast<int>(lines_.size()); }
    // Both throw EListError when i is outside 0 .. Count - 1.
    const std::string& Get(int i) const;
    void Put(int i, const std::string& s);
    void Add(const std::string& s) { lines_.push_back(s); }
    void Clear() { lines_.clear(); }
    // Replace the lines by the text's lines (split as above).
    void SetText(const std::string& bytes);
    // Load a story file; throws EFOpenError (and leaves the list empty) when it cannot be opened.
    void LoadFromFile(const StoryFiles& files, const std::string& path);
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

}  // namespace orv
