#include "backend/archive/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "backend/render/LoadedLater.h"

namespace orv {

namespace {

// The library's functions, looked up once when the first archive is opened.
struct ZipLibrary {
    bool ok = false;
    std::string why;
    decltype(&unzOpen2_64) Open = nullptr;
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
        ok = findIn(lib, Open, "unzOpen2_64") && findIn(lib, Close, "unzClose") &&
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

// The archive's bytes as the library reads them. The library's own file functions make a
// seek and a read for each small piece of the index (two system calls a piece, hundreds for a
// small story, tens of thousands for a large archive); these keep a window of the file and
// seek without a call. Only reading is offered.
struct ArchiveFile {
    static constexpr size_t kWindow = 64 * 1024;
    int fd = -1;
    uint64_t size = 0;
    uint64_t pos = 0;
    uint64_t windowStart = 0;
    std::vector<unsigned char> window;  // the bytes from windowStart on
    int error = 0;
};

voidpf openArchiveFile(voidpf, const void* name, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    const int fd = ::open(static_cast<const char*>(name), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto* f = new ArchiveFile;
    f->fd = fd;
    f->size = static_cast<uint64_t>(st.st_size);
    return f;
}

uLong readArchiveFile(voidpf, voidpf stream, void* buf, uLong size) {
    auto* f = static_cast<ArchiveFile*>(stream);
    auto* out = static_cast<unsigned char*>(buf);
    uLong done = 0;
    while (done < size) {
        const uint64_t end = f->windowStart + f->window.size();
        if (f->pos >= f->windowStart && f->pos < end) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(end - f->pos, size - done));
            std::memcpy(out + done, f->window.data() + (f->pos - f->windowStart), n);
            f->pos += n;
            done += n;
            continue;
        }
        if (f->pos >= f->size) break;
        if (size - done >= ArchiveFile::kWindow) {
            // A large piece (an entry's data) goes straight to the caller.
            const ssize_t n = pread(f->fd, out + done, size - done, static_cast<off_t>(f->pos));
            if (n <= 0) {
                if (n < 0) f->error = errno;
                break;
            }
            f->pos += static_cast<uint64_t>(n);
            done += static_cast<uLong>(n);
            continue;
        }
        f->window.resize(ArchiveFile::kWindow);
        const ssize_t n = pread(f->fd, f->window.data(), ArchiveFile::kWindow, static_cast<off_t>(f->pos));
        if (n <= 0) {
            if (n < 0) f->error = errno;
            f->window.clear();
            break;
        }
        f->window.resize(static_cast<size_t>(n));
        f->windowStart = f->pos;
    }
    return done;
}

uLong writeArchiveFile(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T tellArchiveFile(voidpf, voidpf stream) { return static_cast<ArchiveFile*>(stream)->pos; }

long seekArchiveFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* f = static_cast<ArchiveFile*>(stream);
    uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = f->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END) base = f->size;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
    if (offset > UINT64_MAX - base) return -1;
    f->pos = base + offset;
    return 0;
}

int closeArchiveFile(voidpf, voidpf stream) {
    auto* f = static_cast<ArchiveFile*>(stream);
    const int rc = ::close(f->fd);
    delete f;
    return rc;
}

int archiveFileError(voidpf, voidpf stream) { return static_cast<ArchiveFile*>(stream)->error; }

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
    zlib_filefunc64_def io{};
    io.zopen64_file = openArchiveFile;
    io.zread_file = readArchiveFile;
    io.zwrite_file = writeArchiveFile;
    io.ztell64_file = tellArchiveFile;
    io.zseek64_file = seekArchiveFile;
    io.zclose_file = closeArchiveFile;
    io.zerror_file = archiveFileError;
    a->handle_ = z.Open(path.c_str(), &io);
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
