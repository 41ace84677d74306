#include "backend/archive/ZipArchive.h"

#include <sys/stat.h>
#include <unzip.h>

#include <cstdio>
#include <cstring>

#include "backend/render/LoadedLater.h"

namespace orv {

namespace {

// The library's functions, looked up once when the first archive is opened.
struct ZipLibrary {
    bool ok = false;
    std::string why;
    decltype(&unzOpen64) Open = nullptr;
    decltype(&unzClose) Close = nullptr;
    decltype(&unzGetGlobalInfo64) GetGlobalInfo = nullptr;
    decltype(&unzGoToFirstFile) GoToFirstFile = nullptr;
    decltype(&unzGoToNextFile) GoToNextFile = nullptr;
    decltype(&unzGetCurrentFileInfo64) GetCurrentFileInfo = nullptr;
    decltype(&unzGetFilePos64) GetFilePos = nullptr;
    decltype(&unzGoToFilePos64) GoToFilePos = nullptr;
    decltype(&unzOpenCurrentFile) OpenCurrentFile = nullptr;
    decltype(&unzReadCurrentFile) ReadCurrentFile = nullptr;
    decltype(&unzCloseCurrentFile) CloseCurrentFile = nullptr;

    ZipLibrary() {
        void* lib = loadFirst({"libminizip.so.1", "libminizip.so"});
        if (!lib) {
            why = std::string("cannot be opened: the zip library (libminizip) cannot be loaded: ") + lastLoadError();
            return;
        }
        ok = findIn(lib, Open, "unzOpen64") && findIn(lib, Close, "unzClose") &&
             findIn(lib, GetGlobalInfo, "unzGetGlobalInfo64") && findIn(lib, GoToFirstFile, "unzGoToFirstFile") &&
             findIn(lib, GoToNextFile, "unzGoToNextFile") &&
             findIn(lib, GetCurrentFileInfo, "unzGetCurrentFileInfo64") &&
             findIn(lib, GetFilePos, "unzGetFilePos64") && findIn(lib, GoToFilePos, "unzGoToFilePos64") &&
             findIn(lib, OpenCurrentFile, "unzOpenCurrentFile") && findIn(lib, ReadCurrentFile, "unzReadCurrentFile") &&
             findIn(lib, CloseCurrentFile, "unzCloseCurrentFile");
        if (!ok) why = std::string("cannot be opened: the zip library (libminizip) lacks a function: ") + lastLoadError();
    }
};

const ZipLibrary& zipLibrary() {
    static const ZipLibrary library;
    return library;
}

// Whether the file starts as a zip archive does (a local file header, or the end record of an
// empty archive): tells a damaged archive from a file of another kind.
bool startsAsZip(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char head[4] = {};
    const size_t n = std::fread(head, 1, 4, f);
    std::fclose(f);
    return n == 4 && head[0] == 'P' && head[1] == 'K' &&
           ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6) || (head[2] == 7 && head[3] == 8));
}

// Made on a Unix system (the high byte of "version made by"), whose attributes keep the file
// type in their upper half.
constexpr unsigned kMadeOnUnix = 3;

}  // namespace

ZipArchive::~ZipArchive() {
    if (handle_) zipLibrary().Close(static_cast<unzFile>(handle_));
}

std::shared_ptr<ZipArchive> ZipArchive::open(const std::string& path, std::string& why) {
    const ZipLibrary& z = zipLibrary();
    if (!z.ok) {
        why = z.why;
        return nullptr;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "cannot be read";
        return nullptr;
    }
    std::shared_ptr<ZipArchive> a(new ZipArchive);
    a->handle_ = z.Open(path.c_str());
    if (!a->handle_) {
        why = startsAsZip(path) ? "is a damaged zip archive (its index cannot be read)" : "is not a zip archive";
        return nullptr;
    }
    const unzFile h = static_cast<unzFile>(a->handle_);
    unz_global_info64 global{};
    if (z.GetGlobalInfo(h, &global) != UNZ_OK) {
        why = "is a damaged zip archive (its index cannot be read)";
        return nullptr;
    }
    // The count is what the archive says: entries are added as they are read, never reserved
    // for, so a lying count costs nothing.
    int rc = global.number_entry == 0 ? UNZ_END_OF_LIST_OF_FILE : z.GoToFirstFile(h);
    while (rc == UNZ_OK) {
        unz_file_info64 info{};
        char name[65536];
        if (z.GetCurrentFileInfo(h, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            rc = UNZ_BADZIPFILE;
            break;
        }
        ZipEntry e;
        e.name.assign(name, std::min<size_t>(info.size_filename, sizeof name));
        e.utf8 = (info.flag & (1u << 11)) != 0;
        e.encrypted = (info.flag & 1u) != 0;
        e.link = (info.version >> 8) == kMadeOnUnix && S_ISLNK(static_cast<mode_t>(info.external_fa >> 16));
        e.packedSize = info.compressed_size;
        e.size = info.uncompressed_size;
        unz64_file_pos pos{};
        if (z.GetFilePos(h, &pos) != UNZ_OK) {
            rc = UNZ_BADZIPFILE;
            break;
        }
        e.dirPos = pos.pos_in_zip_directory;
        e.number = pos.num_of_file;
        a->entries_.push_back(std::move(e));
        rc = z.GoToNextFile(h);
    }
    if (rc != UNZ_END_OF_LIST_OF_FILE) {
        why = "is a damaged zip archive (its index cannot be read)";
        return nullptr;
    }
    return a;
}

bool ZipArchive::read(size_t i, const std::function<void(const char*, size_t)>& sink, std::string& why) const {
    const ZipLibrary& z = zipLibrary();
    if (i >= entries_.size()) {
        why = "There is no such entry in the archive";
        return false;
    }
    const ZipEntry& e = entries_[i];
    if (e.encrypted) {
        why = "It is encrypted";
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const unzFile h = static_cast<unzFile>(handle_);
    unz64_file_pos pos{e.dirPos, e.number};
    if (z.GoToFilePos(h, &pos) != UNZ_OK || z.OpenCurrentFile(h) != UNZ_OK) {
        why = "Its entry in the archive is damaged or packed in a way that cannot be read";
        return false;
    }
    uint64_t got = 0;
    char piece[1 << 16];
    bool fine = true;
    for (;;) {
        const int n = z.ReadCurrentFile(h, piece, sizeof piece);
        if (n < 0) {
            fine = false;
            break;
        }
        if (n == 0) break;
        got += static_cast<uint64_t>(n);
        if (got > e.size) {  // the library stops at the index's size; this is only a guard
            fine = false;
            break;
        }
        sink(piece, static_cast<size_t>(n));
    }
    // Closing checks the checksum of what was unpacked.
    if (z.CloseCurrentFile(h) != UNZ_OK) fine = false;
    if (!fine || got != e.size) {
        why = "Its data in the archive is damaged";
        return false;
    }
    return true;
}

}  // namespace orv
