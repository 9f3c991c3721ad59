#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reading and writing image files (stb_image, stb_image_write).
namespace platform {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes per pixel, straight alpha
};

enum class ImageRead {
    Ok,
    NotDecodable,  // missing, unreadable or not an image format we read
    BadSize,       // empty, or a side above the caller's limit
    NoMemory,
};

// Decodes a PNG, JPEG, BMP, GIF or TGA file into RGBA. The size is checked before the pixels
// are decoded, so an oversized file never allocates its pixels.
ImageRead readImageFile(const std::string& path, int maxSide, RgbaImage& image);

// Writes RGBA pixels as a PNG file; false with a short detail on failure.
bool writePngFile(const std::string& path, const RgbaImage& image, std::string& error);

// Writes RGB pixels (3 bytes each, rows top to bottom, no padding) as an 8-bit RGB PNG file.
// The caller has checked that `rgb` holds width x height x 3 bytes; false when the file cannot
// be written or the row is too long for the encoder.
bool writeRgbPngFile(const std::string& path, int width, int height, const uint8_t* rgb);

}  // namespace platform
