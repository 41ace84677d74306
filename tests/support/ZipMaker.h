// Zip archives made by the tests, entry by entry, with minizip: names stored as given (in
// UTF-8 or in another code page), stored or deflated data, links.
#pragma once
#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <vector>

namespace orv::test {

struct ZipEntry {
    std::string name;  // the bytes the archive stores
    std::string data;
    bool utf8 = false;     // the archive's flag for UTF-8 names
    bool deflate = true;   // else stored
    bool link = false;     // Unix attributes of a symbolic link
};

inline void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const ZipEntry& e : entries) {
        zip_fileinfo zi{};
        // Made on Unix (3): the upper half of the attributes is the file's mode.
        const unsigned long mode = e.link ? 0120777 : 0100644;
        zi.external_fa = mode << 16;
        ASSERT_EQ(zipOpenNewFileInZip4_64(zf, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                          e.deflate ? Z_DEFLATED : 0, e.deflate ? 9 : 0, 0, -MAX_WBITS,
                                          DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (3ul << 8) | 20,
                                          e.utf8 ? (1ul << 11) : 0, 0),
                  ZIP_OK);
        if (!e.data.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

}  // namespace orv::test
