// A zip archive read where it lies, never unpacked to disk: its index (the central directory)
// at open, an entry's bytes when asked for. The zip library (minizip) is loaded when the first
// archive is opened: a player given a folder never loads it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv {

struct ZipEntry {
    std::string name;           // the bytes the archive stores
    bool utf8 = false;          // the archive says the name is UTF-8 (else it is in a DOS code page)
    bool encrypted = false;
    bool link = false;          // its attributes say a symbolic link
    uint64_t packedSize = 0;
    uint64_t size = 0;          // unpacked, as the index says
    uint64_t dirPos = 0, number = 0;  // where its index record is, to go straight to it
};

class ZipArchive {
public:
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Reads the index of the archive at `path`; null with the reason in `why` when the file
    // cannot be read, is no zip archive, or its index is damaged.
    static std::shared_ptr<ZipArchive> open(const std::string& path, std::string& why);

    const std::vector<ZipEntry>& entries() const { return entries_; }

    // Reads entry `i` whole, a piece at a time into `sink`. False with the reason when its data
    // is damaged, packed in a way that cannot be read, or not what the index says (a different
    // length or checksum). At most the index's size is ever unpacked.
    bool read(size_t i, const std::function<void(const char*, size_t)>& sink, std::string& why) const;

private:
    ZipArchive() = default;
    void* handle_ = nullptr;
    std::vector<ZipEntry> entries_;
    mutable std::mutex mutex_;  // one reader of the archive at a time (pictures are read ahead on another thread)
};

}  // namespace orv
