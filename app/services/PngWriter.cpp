/*
 * Checks that the pixel buffer covers the image before handing it to the platform writer; errors
 * use the current language.
 */
#include "app/services/PngWriter.h"

#include "app/services/LangCatalog.h"
#include "platform/ImageFile.h"

namespace gui {

bool writePngRgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, std::string& error) {
    error.clear();
    // Dividing avoids overflow: 4 x 2 needs 24 bytes, and 23 / 3 / 4 = 1 fails.
    if (width < 1 || height < 1 || rgb.size() / 3 / static_cast<uint64_t>(width) < static_cast<uint64_t>(height)) {
        error = tr("像素缓冲与宽高对不上");
        return false;
    }
    if (!platform::writeRgbPngFile(path, width, height, rgb.data())) {
        error = tr("写 PNG 失败（路径打不开，或磁盘不允许写）");
        return false;
    }
    return true;
}

}  // namespace gui
