/*
 * Implements the list's changes: each change stamps the list with a fresh revision from a counter
 * shared by the whole process, so no two changes anywhere get the same number. SetText splits
 * bytes at CR, LF or CRLF up to the first NUL, and LoadFromFile reads the whole file through
 * StoryFiles and hands the bytes to SetText.
 */
#include "toolkit/StringList.h"

#include <atomic>

#include "toolkit/Errors.h"
#include "toolkit/StoryFiles.h"

namespace orv {

namespace {
// Shared by every list of the process (tests run many players side by side).
std::atomic<uint64_t> lastRevision{0};
}  // namespace

void TStringList::throwIndexError(int i) { throw EListError(i); }

// fetch_add returns the old value, so the first change gives revision 1 and 0 stays for a list
// never changed.
void TStringList::changed() { revision_ = lastRevision.fetch_add(1, std::memory_order_relaxed) + 1; }

void TStringList::Put(int i, const std::string& s) {
    if (i < 0 || i >= Count()) throw EListError(i);
    lines_[static_cast<size_t>(i)] = s;
    changed();
}

void TStringList::SetText(const std::string& bytes) {
    lines_.clear();
    changed();
    // Bytes after the first NUL are ignored; with no NUL the whole string is split.
    const size_t end = bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0');
    size_t start = 0, i = 0;
    while (i < end) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines_.emplace_back(bytes, start, i - start);
            // CRLF counts as one break, so "a\r\nb\n" gives "a" and "b".
            if (c == '\r' && i + 1 < end && bytes[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    // A final break leaves start equal to end, so no empty last line is added.
    if (start < end) lines_.emplace_back(bytes, start, end - start);
}

void TStringList::LoadFromFile(const StoryFiles& files, const std::string& path) {
    // Clearing before reading leaves the list empty if readAll throws.
    lines_.clear();
    changed();
    SetText(files.readAll(path));
}

}  // namespace orv
