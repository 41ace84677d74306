// Picture decoding (BMP, icon, JPEG through SDL2_image / libjpeg; WMF through libwmf and EMF
// through libemf2svg, both drawn by SDL2_image's SVG rasteriser) into a Raster, and PNG output.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include "backend/render/Contained.h"
#include "backend/render/Raster.h"

namespace orv {

struct DecodedPicture {
    Raster pixels;
    bool isBitmap = false;    // BMP: transparency leaves out the bottom-left pixel's colour
    bool monochrome = false;  // a 1-bit BMP: transparency leaves out white instead
    bool hasAlpha = false;    // icons and metafiles keep their own transparency
};

// The largest picture decoded: each side at most this many pixels...
constexpr int64_t kMaxPictureSide = 16384;
// ...and at most this many bytes of decoded 32-bit pixels.
constexpr int64_t kMaxPictureBytes = int64_t{256} << 20;
// Picture files larger than this are not read at all.
constexpr int64_t kMaxPictureFileBytes = int64_t{256} << 20;

// bmp, ico, jpg, jpeg, wmf and emf: the formats read, chosen by the extension alone.
bool knownPictureExtension(const std::string& lowerExt);

// Decodes a picture held in memory by the format its extension (lower case) names. The size the
// file states is checked before anything is decoded. Throws std::runtime_error with the
// decoder's message when the content is not a valid picture of that format or is too large.
// The bytes are taken over and released once decoded, before the picture is converted.
std::shared_ptr<DecodedPicture> decodePictureData(std::string bytes, const std::string& lowerExt);

// Reads the file at realPath (a regular file of at most kMaxPictureFileBytes) and decodes it.
// Throws std::runtime_error: "Cannot open file ..." with the system's reason, or the decoder's message.
std::shared_ptr<DecodedPicture> decodePicture(const std::string& realPath, const std::string& lowerExt);

// Reads a whole picture file without ever waiting on it (a FIFO or a device is refused, not
// read). Returns false with the system's reason (or why the file is refused) in `why`.
bool readPictureFile(const std::string& realPath, std::string& bytes, std::string& why);

// The limits metafiles are drawn under (each in a child process of its own).
void setMetafileLimits(const ContainedLimits& limits);

// Writes the raster as a PNG file; returns false with a reason on failure.
bool savePng(const Raster& r, const std::string& path, std::string* why = nullptr);

}  // namespace orv
