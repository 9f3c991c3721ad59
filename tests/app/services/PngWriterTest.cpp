/*
 * Writes a 3 x 2 RGB image into a per-process temporary directory, reads it back through the
 * platform's image reader and compares every pixel, then gives the writer sizes that do not match
 * the buffer and a path it cannot open. One error string serves all calls, so each check of it
 * depends on the call just before. The last refusal checks the message in English.
 */
#include "app/services/PngWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/services/LangCatalog.h"
#include "platform/ImageFile.h"

namespace {

namespace fs = std::filesystem;

TEST(PngWriter, WritesRgbRowsFromTheTopAndRefusesWhatDoesNotFit) {
    const fs::path dir = fs::temp_directory_path() / ("kv-png-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 3 * 2; ++i) rgb.insert(rgb.end(), {uint8_t(40 * i), uint8_t(255 - i), uint8_t(i * i)});
    // Not empty at the start, so the check below shows that success clears it.
    std::string error = "stale";
    ASSERT_TRUE(gui::writePngRgb((dir / "a.png").string(), 3, 2, rgb, error));
    EXPECT_EQ(error, "");
    platform::RgbaImage back;
    ASSERT_EQ(platform::readImageFile((dir / "a.png").string(), 8, back), platform::ImageRead::Ok);
    ASSERT_EQ(back.width, 3);
    ASSERT_EQ(back.height, 2);
    for (size_t p = 0; p < 6; ++p) {
        for (size_t c = 0; c < 3; ++c) EXPECT_EQ(back.rgba[p * 4 + c], rgb[p * 3 + c]) << p;
        EXPECT_EQ(back.rgba[p * 4 + 3], 255);
    }

    // Three bytes a pixel: 3 x 2 needs 18, so 17 is one short.
    const struct {
        int width, height;
        size_t bytes;
    } bad[] = {{0, 2, 18}, {3, 0, 18}, {-1, -1, 18}, {3, 2, 17}, {65536, 65536, 18}};
    for (const auto& b : bad) {
        EXPECT_FALSE(gui::writePngRgb((dir / "b.png").string(), b.width, b.height,
                                      std::vector<uint8_t>(b.bytes), error));
        EXPECT_EQ(error, "像素缓冲与宽高对不上") << b.width << "x" << b.height;
    }
    EXPECT_FALSE(fs::exists(dir / "b.png"));
    EXPECT_FALSE(gui::writePngRgb((dir / "missing" / "c.png").string(), 3, 2, rgb, error));
    EXPECT_EQ(error, "写 PNG 失败（路径打不开，或磁盘不允许写）");
    gui::setLang(gui::Lang::English);
    EXPECT_FALSE(gui::writePngRgb((dir / "d.png").string(), 4, 2, rgb, error));
    // The language outlives this test, so it is put back.
    gui::setLang(gui::Lang::Chinese);
    EXPECT_EQ(error, "The pixel buffer does not match the width and height");
    fs::remove_all(dir);
}

}  // namespace
