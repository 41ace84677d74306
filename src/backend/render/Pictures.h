// Picture decoding (BMP, icon, JPEG through SDL2_image / libjpeg) into a Raster, and PNG output.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include "backend/render/Raster.h"

namespace orv {

struct DecodedPicture {
    Raster pixels;
    bool isBitmap = false;  // BMP: transparency leaves out the bottom-left pixel's colour
    bool hasAlpha = false;  // icons keep their own transparency
};

// Throws std::runtime_error with the decoder's message when the file is not a valid picture.
std::shared_ptr<DecodedPicture> decodePicture(const std::string& realPath, const std::string& lowerExt);

// Writes the raster as a PNG file; returns false with a reason on failure.
bool savePng(const Raster& r, const std::string& path, std::string* why = nullptr);

}  // namespace orv
