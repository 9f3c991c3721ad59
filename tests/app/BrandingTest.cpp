/*
 * Checks how the brand logo is loaded, turned into a white silhouette and offered as a texture.
 * The decoded image is state shared by the whole process, read through brandLogoImage, so the
 * tests can observe that a failed load leaves the previous picture in place. The file tests work
 * in a temporary directory of their own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/Branding.h"
#include "app/GlContext.h"

namespace {

namespace fs = std::filesystem;

platform::RgbaImage pixels(std::initializer_list<std::array<uint8_t, 4>> list) {
    platform::RgbaImage img;
    img.width = static_cast<int>(list.size());
    img.height = 1;
    for (const auto& p : list) img.rgba.insert(img.rgba.end(), p.begin(), p.end());
    return img;
}

TEST(Branding, SilhouetteIsWhiteWithAlphaFromDarkness) {
    const std::vector<uint8_t> out = gui::logoSilhouette(
        pixels({{255, 255, 255, 255}, {0, 0, 0, 255}, {0, 0, 0, 128}, {255, 0, 0, 255}, {0, 0, 0, 0}}));
    ASSERT_EQ(out.size(), 20u);
    // Darkness is scaled by the source alpha: white gives 0, opaque black 255, and black at alpha
    // 128 gives 128. Pure red keeps 0.7874 of 255, which is 200.8 and rounds to 201.
    const uint8_t expectedAlpha[] = {0, 255, 128, static_cast<uint8_t>(std::lround((1 - 0.2126) * 255)), 0};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i * 4], 255);
        EXPECT_EQ(out[i * 4 + 1], 255);
        EXPECT_EQ(out[i * 4 + 2], 255);
        EXPECT_EQ(out[i * 4 + 3], expectedAlpha[i]) << i;
    }
    EXPECT_TRUE(gui::logoSilhouette(platform::RgbaImage{}).empty());
}

class BrandingFiles : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time out of each other's directory.
    BrandingFiles() : dir(fs::temp_directory_path() / ("kv-brand-" + std::to_string(::getpid()))) {
        fs::create_directories(dir);
    }
    ~BrandingFiles() override { fs::remove_all(dir); }
    std::string png(const char* name, int w, int h) const {
        platform::RgbaImage img;
        img.width = w;
        img.height = h;
        img.rgba.assign(static_cast<size_t>(w) * h * 4, 200);
        std::string error;
        const std::string path = (dir / name).string();
        EXPECT_TRUE(platform::writePngFile(path, img, error)) << error;
        return path;
    }
    fs::path dir;
};

TEST_F(BrandingFiles, ShippedLogoDecodes) {
    std::string error;
    ASSERT_TRUE(gui::loadBrandLogoImage(std::string(KV_SOURCE_DIR) + "/resources/image/logo.png", error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(gui::brandLogoImage().width, 256);
    EXPECT_EQ(gui::brandLogoImage().height, 256);
    EXPECT_EQ(gui::brandLogoImage().rgba.size(), 256u * 256 * 4);
}

TEST_F(BrandingFiles, FailuresKeepTheImageDecodedBefore) {
    std::string error;
    // 4096 is the largest accepted width, so this also tests the limit from the inside. The width
    // then marks the picture that must survive each failure below.
    ASSERT_TRUE(gui::loadBrandLogoImage(png("ok.png", 4096, 1), error)) << error;
    EXPECT_EQ(gui::brandLogoImage().width, 4096);

    const std::string text = (dir / "logo.txt").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // loaded.
    std::ofstream(text) << "not a picture";
    const struct {
        std::string path;
        const char* error;
    } cases[] = {
        {png("wide.png", 4097, 1), "logo is empty or larger than 4096x4096"},
        {text, "could not decode the logo file"},
        {(dir / "missing.png").string(), "could not decode the logo file"},
        {"", "logo path is empty or is not valid UTF-8"},
        {"logo\xff.png", "logo path is empty or is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(gui::loadBrandLogoImage(c.path, error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_EQ(gui::brandLogoImage().width, 4096) << c.path;
    }
}

TEST(Branding, NoTextureWithoutAnOpenGLContext) {
    // The flag is global, so it is cleared here instead of relying on its state after other tests.
    // 0 is the OpenGL name for no texture.
    gui::setGlContextReady(false);
    EXPECT_EQ(gui::brandLogoTexture(), 0u);
}

}  // namespace
