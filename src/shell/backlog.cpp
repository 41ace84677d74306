// The reader's backlog: what a page showed, kept when the page is cleared.
//   KeepPageForBacklog, PageText
#include <algorithm>

#include "shell/Unit1.h"

namespace orv {

namespace {
// Two cells count as the same only when their place, size, character, colour and background all
// match, so a probe cell is dropped only where the font test's text still stands unchanged.
bool sameCell(const TextCell& a, const TextCell& b) {
    return a.r.x == b.r.x && a.r.y == b.r.y && a.r.w == b.r.w && a.r.h == b.r.h && a.ch == b.ch &&
           a.color == b.color && a.background == b.background;
}
}  // namespace

// Keeps only the cells inside the surface's width and height and, when asked, drops those equal to
// a probe cell. It sorts what is left by row, then column, and joins the characters with a newline
// at each change of y. Cells at y 0, 0 and 18 give "ab\nc". Without a surface or canvas the result
// is empty.
std::string TOrvane_Demo::PageText(bool withoutProbe) const {
    const TImage* s = Surface();
    if (!s || !s->HasCanvas()) return {};
    std::vector<TextCell> cells;
    for (const TextCell& c : const_cast<TImage*>(s)->Canvas().cells()) {
        if (c.r.x >= s->Width() || c.r.y >= s->Height()) continue;
        if (withoutProbe && std::any_of(ProbeCells.begin(), ProbeCells.end(),
                                        [&](const TextCell& p) { return sameCell(p, c); }))
            continue;
        cells.push_back(c);
    }
    // A stable sort keeps cells drawn at the same place in the order they were drawn.
    std::stable_sort(cells.begin(), cells.end(), [](const TextCell& a, const TextCell& b) {
        return a.r.y != b.r.y ? a.r.y < b.r.y : a.r.x < b.r.x;
    });
    std::string text;
    int lastY = cells.empty() ? 0 : cells.front().r.y;
    for (const TextCell& c : cells) {
        if (c.r.y != lastY) {
            text += '\n';
            lastY = c.r.y;
        }
        text += static_cast<char>(c.ch);
    }
    return text;
}

void TOrvane_Demo::KeepPageForBacklog() {
    std::string page = PageText(true);
    // Cleared only after PageText has used the probe cells to filter this page.
    ProbeCells.clear();  // its page is gone
    // A page holding only spaces and newlines, or nothing, adds no entry.
    if (page.find_first_not_of(" \n") == std::string::npos) return;
    Backlog.push_back(std::move(page));
    while (Backlog.size() > kBacklogPages) Backlog.pop_front();
}

}  // namespace orv
