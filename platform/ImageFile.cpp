/*
 * Converts between image files and pixel arrays in memory through stb_image and stb_image_write.
 * Reading takes the size from the header before decoding, and writing checks the dimensions before
 * the encoder touches the pixels.
 */
#include "platform/ImageFile.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {

ImageRead readImageFile(const std::string& path, int maxSide, RgbaImage& image) {
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return ImageRead::NotDecodable;
    int w = 0, h = 0, channels = 0;
    // Reads only the header and puts the file position back, so the load below starts at the
    // beginning again.
    if (!stbi_info_from_file(file.get(), &w, &h, &channels)) return ImageRead::NotDecodable;
    if (w <= 0 || h <= 0 || w > maxSide || h > maxSide) return ImageRead::BadSize;
    // The 4 asks for RGBA whatever the file holds; channels still receives the file's own count.
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(stbi_load_from_file(file.get(), &w, &h, &channels, 4),
                                                                stbi_image_free);
    if (!pixels) {
        const char* why = stbi_failure_reason();
        // stb_image gives its reason only as text, so running out of memory is told apart by
        // comparing strings.
        return why && std::strcmp(why, "outofmem") == 0 ? ImageRead::NoMemory : ImageRead::NotDecodable;
    }
    // The caller's image is first touched here, so a failed read leaves it as it was.
    image.width = w;
    image.height = h;
    image.rgba.assign(pixels.get(), pixels.get() + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    return ImageRead::Ok;
}

bool writePngFile(const std::string& path, const RgbaImage& image, std::string& error) {
    error.clear();
    // Computed in size_t, as 30000 x 30000 x 4 is 3.6 billion and exceeds an int. Negative sides
    // give a meaningless value here but are refused by the tests below.
    const size_t need = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
    if (image.width <= 0 || image.height <= 0 || image.rgba.size() < need) {
        error = "no pixels to write";
        return false;
    }
    if (!stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4)) {
        error = "could not write " + path;
        return false;
    }
    return true;
}

bool writeRgbPngFile(const std::string& path, int width, int height, const uint8_t* rgb) {
    // The row length width * 3 is passed as an int, so it must not exceed INT_MAX.
    if (width <= 0 || height <= 0 || width > INT_MAX / 3) return false;
    return stbi_write_png(path.c_str(), width, height, 3, rgb, width * 3) != 0;
}

}  // namespace platform
