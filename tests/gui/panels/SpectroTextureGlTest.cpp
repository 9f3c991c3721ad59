// The texture on a real OpenGL context (Mesa on a private Xvfb).
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <vector>

#include "gui/panels/SpectroTexture.h"
#include "tests/support/PrivateDisplay.h"

// The OpenGL driver is unloaded when the display closes, while memory it still refers to from its own
// globals is alive; kept loaded, that memory stays reachable for the leak checker.
extern "C" int dlclose(void*) { return 0; }

namespace {

using gui::SpectroTexture;

// The real calls, counted.
struct CountedGl {
    // Calls made through the table since the test last set this to 0. It is static because the
    // table holds plain function pointers, which carry no object.
    static inline int calls = 0;
    // Must be set before the first call, since each wrapper goes through it without a null check.
    static inline const gui::SpectroGl* real = nullptr;
    // The comma operator counts first and then returns the real call's result, so a call that
    // fails is counted too.
    static uint32_t create(uint32_t w, uint32_t h, const uint8_t* p) { return ++calls, real->create(w, h, p); }
    static bool upload(uint32_t n, uint32_t w, uint32_t h, const uint8_t* p) {
        return ++calls, real->upload(n, w, h, p);
    }
    static void destroy(uint32_t n) { ++calls, real->destroy(n); }
};

// Gives each test its own display, hidden window and OpenGL 3.3 core context. The display is a
// member, so it opens before SetUp() and closes after TearDown(), when the window and GLFW are
// already gone.
class SpectroRealContext : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display.ok()) << "Xvfb did not start";
        ASSERT_TRUE(glfwInit());
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        window = glfwCreateWindow(64, 64, "spectro", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        glfwMakeContextCurrent(window);
    }
    void TearDown() override {
        // The ready flag and the call table outlive the test, so both are reset here, before the
        // context they refer to is destroyed.
        SpectroTexture::setContextReady(false);
        gui::setSpectroGlForTest(nullptr);
        // TearDown() also runs when an assertion in SetUp() failed, and then there may be no
        // window.
        if (window) glfwDestroyWindow(window);
        glfwTerminate();
    }

    // The texels OpenGL holds for the texture.
    static std::vector<uint8_t> texels(uint32_t name, uint32_t w, uint32_t h) {
        // Widened before the multiplication, so the byte count is not computed in 32 bits.
        std::vector<uint8_t> out(size_t(w) * h * 4);
        glBindTexture(GL_TEXTURE_2D, name);
        // Rows are read without padding, so the result can be compared byte for byte with the CPU
        // pixels.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }

    kvtest::PrivateDisplay display;
    GLFWwindow* window = nullptr;
};

TEST_F(SpectroRealContext, TheTextureHoldsTheCpuPixelsAfterEveryPaint) {
    SpectroTexture::setContextReady(true);
    std::vector<uint8_t> lut(1024);
    // Neighbouring bytes differ (3, 10, 17, 24 for the first entry), so swapped channels or a
    // shifted row would show.
    for (size_t i = 0; i < lut.size(); ++i) lut[i] = uint8_t(i * 7 + 3);
    const gui::SpectroColor color{1.0, 8, 1.0, -60, 60, &lut, gui::kSpectroEmptyRgba};
    constexpr uint32_t width = 37, rows = 5;  // odd sizes: rows of 148 bytes
    std::vector<dsp::SpectraCell> cells;
    // Cells lie column by column. Three spare columns (40 * 5 = 200 cells) let the second paint
    // start at column 3 and still find a full width.
    for (uint32_t i = 0; i < (width + 3) * rows; ++i) cells.push_back({float(i % 17) * 0.06f, 0});
    std::vector<uint8_t> present(width, 1);
    present[width - 1] = 0;

    SpectroTexture texture;
    ASSERT_TRUE(texture.resize(width, rows));
    ASSERT_NE(texture.glTexture, 0u);
    EXPECT_EQ(texels(texture.glTexture, width, rows), std::vector<uint8_t>(width * rows * 4, 0));
    for (uint32_t first : {0u, 3u}) {
        // The pointer moves on with the first column: for column 3 it skips 3 * 5 = 15 cells.
        texture.paint(cells.data() + size_t(first) * rows, rows, first, width, color, present.data(), false);
        ASSERT_TRUE(texture.valid);
        // The first paint converts all 37 columns. The scroll by 3 converts the 3 new ones and the
        // one that was absent at index 36, now at 33 and flagged present.
        EXPECT_EQ(texture.cpu.convertedColumns, first == 0 ? width : 3u + 1u);
        EXPECT_EQ(texels(texture.glTexture, width, rows), texture.cpu.pixels) << first;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Copied first, so the name can still be queried after the texture has given it up.
    const GLuint name = texture.glTexture;
    texture.destroy();
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(SpectroRealContext, WithoutTheReadyFlagNothingReachesOpenGl) {
    CountedGl::calls = 0;
    CountedGl::real = &gui::spectroOpenGl();
    // Static, because the installed pointer is used until TearDown() resets it, after the test's
    // locals are gone.
    static const gui::SpectroGl counted{CountedGl::create, CountedGl::upload, CountedGl::destroy};
    gui::setSpectroGlForTest(&counted);

    SpectroTexture texture;
    EXPECT_FALSE(texture.resize(8, 4));
    EXPECT_EQ(CountedGl::calls, 0);
    SpectroTexture::setContextReady(true);
    ASSERT_TRUE(texture.resize(8, 4));
    // Creating the texture takes one call; the initial pixels need no separate upload.
    EXPECT_EQ(CountedGl::calls, 1);
    const GLuint name = texture.glTexture;
    EXPECT_TRUE(glIsTexture(name));

    // Gone before the panels are: the release frees only memory and leaves the name to the context.
    SpectroTexture::setContextReady(false);
    texture.destroy();
    EXPECT_EQ(CountedGl::calls, 1);
    EXPECT_TRUE(texture.cpu.pixels.empty());
    EXPECT_TRUE(glIsTexture(name));
    // The texture no longer deletes this name, so the test does, while its context is still
    // current.
    glDeleteTextures(1, &name);
}

}  // namespace
