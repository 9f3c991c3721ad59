/*
 * Writes PNG files with writePngFile and reads them back with readImageFile, checking pixels, the
 * limit on side length and the failure results. The fixture gives each test a temporary folder,
 * builds images with a computed pattern and removes the folder afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/ImageFile.h"

namespace {

namespace fs = std::filesystem;

class ImageFile : public ::testing::Test {
protected:
    // The process id keeps test programs running at the same time out of each other's folder.
    ImageFile() : dir(fs::temp_directory_path() / ("kv-image-" + std::to_string(::getpid()))) {
        fs::create_directories(dir);
    }
    ~ImageFile() override { fs::remove_all(dir); }

    static platform::RgbaImage image(int w, int h) {
        platform::RgbaImage img;
        img.width = w;
        img.height = h;
        // The channels change at different rates, so swapped channels or shifted pixels show up.
        // Pixel 1 is 1, 7, 254, 3. Pixel 0 has alpha 0 but blue 255, so a step that drops the
        // colour of transparent pixels would be noticed too.
        for (int i = 0; i < w * h; ++i)
            img.rgba.insert(img.rgba.end(), {uint8_t(i), uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)});
        return img;
    }
    std::string file(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

TEST_F(ImageFile, PngRoundTripKeepsEveryPixel) {
    const platform::RgbaImage original = image(5, 3);
    std::string error;
    ASSERT_TRUE(platform::writePngFile(file("a.png"), original, error)) << error;
    platform::RgbaImage read;
    ASSERT_EQ(platform::readImageFile(file("a.png"), 16, read), platform::ImageRead::Ok);
    EXPECT_EQ(read.width, 5);
    EXPECT_EQ(read.height, 3);
    EXPECT_EQ(read.rgba, original.rgba);
}

TEST_F(ImageFile, SidesAboveTheLimitAreRefusedBeforeDecoding) {
    std::string error;
    ASSERT_TRUE(platform::writePngFile(file("wide.png"), image(9, 1), error)) << error;
    platform::RgbaImage read;
    EXPECT_EQ(platform::readImageFile(file("wide.png"), 9, read), platform::ImageRead::Ok);
    // Clears the result of the successful read, so the width of 0 below proves that the refused
    // read filled nothing in.
    read = {};
    EXPECT_EQ(platform::readImageFile(file("wide.png"), 8, read), platform::ImageRead::BadSize);
    EXPECT_EQ(read.width, 0);
}

TEST_F(ImageFile, NonImagesAndMissingFiles) {
    std::ofstream(file("text.png")) << "not an image";
    platform::RgbaImage read;
    EXPECT_EQ(platform::readImageFile(file("text.png"), 16, read), platform::ImageRead::NotDecodable);
    EXPECT_EQ(platform::readImageFile(file("missing.png"), 16, read), platform::ImageRead::NotDecodable);
    std::string error;
    // An image without pixels cannot be written, and a missing parent folder is not created.
    EXPECT_FALSE(platform::writePngFile(file("empty.png"), platform::RgbaImage{}, error));
    EXPECT_FALSE(platform::writePngFile((dir / "no-such-dir" / "x.png").string(), image(1, 1), error));
}

}  // namespace
