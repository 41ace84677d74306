#include "toolkit/StringList.h"

#include "toolkit/Errors.h"
#include "toolkit/StoryFiles.h"

namespace orv {

const std::string& TStringList::Get(int i) const {
    if (i < 0 || i >= Count()) throw EListError(i);
    return lines_[static_cast<size_t>(i)];
}

void TStringList::Put(int i, const std::string& s) {
    if (i < 0 || i >= Count()) throw EListError(i);
    lines_[static_cast<size_t>(i)] = s;
}

void TStringList::SetText(const std::string& bytes) {
    lines_.clear();
    const size_t end = bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0');
    size_t start = 0, i = 0;
    while (i < end) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines_.emplace_back(bytes, start, i - start);
            if (c == '\r' && i + 1 < end && bytes[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < end) lines_.emplace_back(bytes, start, end - start);
}

void TStringList::LoadFromFile(const StoryFiles& files, const std::string& path) {
    lines_.clear();
    SetText(files.readAll(path));
}

}  // namespace orv
