// The script store: ReadTxtFile, MoveCursorTo, FindLexeme, ScriptLine
#include <algorithm>
#include <cstring>
#include <vector>

#include "shell/Unit1.h"
#include "toolkit/Errors.h"

namespace orv {

const std::string& TOrvane_Demo::ScriptLine(int32_t i) const {
    if (!Script) throw EListError(i);
    return Script->Get(i);
}

namespace {
// Scripts kept in memory after loading, and the bytes they may hold together.
constexpr size_t kCachedScripts = 8;
constexpr int64_t kCachedBytes = 32 << 20;
}  // namespace

void TOrvane_Demo::ReadTxtFile(const std::string& path) {
    KeepCommandPlace();
    Script.reset();
    ScriptFile = path;
    PageCarry.clear();
    Script = std::make_unique<TStringList>();
    // A script read before and unchanged since (same file, size and time of change) is copied
    // from memory: a story that jumps to the script already playing does not read it anew on
    // every jump. The store is always a fresh copy, so edits made by df, dh and dq are dropped
    // by a reload as they are when the file is read.
    const auto file = app().files().lookup(path);
    if (file) {
        for (auto it = ScriptCache.begin(); it != ScriptCache.end(); ++it) {
            if (!it->file.sameFile(*file)) continue;
            *Script = it->lines;
            chargeWork(file->size);
            std::rotate(ScriptCache.begin(), it, it + 1);  // the latest used first
            LineIndex = 0;
            return;
        }
    }
    Script->LoadFromFile(app().files(), path);
    LineIndex = 0;
    if (!file || file->size > kCachedBytes) return;
    ScriptCache.insert(ScriptCache.begin(), CachedScript{*file, *Script});
    int64_t bytes = 0;
    size_t keep = 0;
    while (keep < ScriptCache.size() && keep < kCachedScripts && bytes + ScriptCache[keep].file.size <= kCachedBytes)
        bytes += ScriptCache[keep++].file.size;
    ScriptCache.resize(keep);
}

void TOrvane_Demo::MoveCursorTo(ScriptPos p) {
    // A loop jumps back to the line it is on: then the working line already holds it.
    const std::string& line = ScriptLine(p.Line);
    if (CurLine.size() != line.size() || std::memcmp(CurLine.data(), line.data(), line.size()) != 0) CurLine = line;
    PageCarry.clear();
    chargeWork(lineLength());
    ReadPos = p.Pos;
    LineIndex = p.Line + 1;
}

ScriptPos TOrvane_Demo::FindLexeme(std::string_view name) {
    // A story that goes round a loop jumps to the same few markers over and over: each name's
    // place is kept for as long as the lines stay as they are (a load or a df, dh or dq
    // changes the revision), and finding it again costs the run the work the search did.
    const bool memo = Script && Script->Count() > 0;
    if (memo) {
        if (Script->Revision() != MarkersRevision) {
            Markers.clear();
            for (RecentMarker& r : RecentMarkers) r.used = false;
            MarkersRevision = Script->Revision();
        }
        for (const RecentMarker& r : RecentMarkers)
            if (r.used && r.name == name) {
                chargeWork(r.place.work);
                return r.place.at;
            }
        MarkerKey.assign(name.data(), name.size());  // its storage is used again: no allocation
        const auto it = Markers.find(MarkerKey);
        if (it != Markers.end()) {
            rememberRecentMarker(name, it->second);
            chargeWork(it->second.work);
            return it->second.at;
        }
    }
    std::string marker;
    marker.reserve(name.size() + 2);
    marker.append(1, '{').append(name).append(1, '}');
    // Searched with the prefix table of the marker (Knuth, Morris and Pratt): each line is
    // read once whatever the marker holds, where a plain search of a long marker made of braces
    // along a line of braces would compare it again at every brace.
    const size_t m = marker.size();
    std::vector<size_t> border(m + 1, 0);
    for (size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && marker[i] != marker[k]) k = border[k];
        if (marker[i] == marker[k]) ++k;
        border[i + 1] = k;
    }
    int64_t work = static_cast<int64_t>(m);
    chargeWork(work);
    auto find = [&](const std::string& line) -> int32_t {
        for (size_t i = 0, k = 0; i < line.size(); ++i) {
            while (k > 0 && line[i] != marker[k]) k = border[k];
            if (line[i] == marker[k]) ++k;
            if (k == m) return static_cast<int32_t>(i + 1 - m) + 1;
        }
        return -1;
    };
    // Line 0 is read even when the script has none, which is the list-index error.
    ScriptPos found{-1, -1};
    int32_t j = 0;
    do {
        const std::string& line = ScriptLine(j);
        const int64_t lineWork = static_cast<int64_t>(line.size()) + 1;
        chargeWork(lineWork);
        work += lineWork;
        const int32_t p = find(line);
        if (p != -1) {
            found = {p, j};
            break;
        }
        ++j;
    } while (j < ScriptCount());
    if (memo) {
        // Names made up as the story goes (a marker per counter value) must not pile up.
        constexpr size_t kMarkersKept = 4096;
        if (Markers.size() >= kMarkersKept) Markers.clear();
        Markers.emplace(std::string(name), MarkerPlace{found, work});
        rememberRecentMarker(name, MarkerPlace{found, work});
    }
    return found;
}

void TOrvane_Demo::rememberRecentMarker(std::string_view name, const MarkerPlace& place) {
    RecentMarker& r = RecentMarkers[RecentMarkerNext];
    RecentMarkerNext = (RecentMarkerNext + 1) % RecentMarkers.size();
    r.used = true;
    r.name.assign(name.data(), name.size());
    r.place = place;
}

}  // namespace orv
