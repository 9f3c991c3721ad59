/*
 * Keeps the decoded logo and the texture made from it in process-wide globals. loadBrandLogoImage
 * fills the image, logoSilhouette turns it into white pixels with a computed alpha, and
 * brandLogoTexture uploads those once and then returns the same name. The image must be loaded
 * before the texture is first made, because a later load does not rebuild it.
 */
#include "app/Branding.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "app/GlContext.h"

namespace gui {

namespace {

// The size message in loadBrandLogoImage spells this limit out, so change both together.
constexpr int kMaxLogoSide = 4096;

platform::RgbaImage g_logo;
GLuint g_texture = 0;
bool g_textureMade = false;

// The lead byte tells how many continuation bytes must follow. For C3 A9, C3 asks for one, A9 has
// the top bits 10, and i moves on by 2.
bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
            extra = 1;
        else if ((c & 0xF0) == 0xE0)
            extra = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        // The length is tested before the byte is read, so a sequence cut off at the end of the
        // string is refused.
        for (size_t k = 1; k <= extra; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// The signs are checked before the casts, and the product is formed in size_t so that large sides
// do not overflow int.
bool hasPixels(const platform::RgbaImage& image) {
    return image.width > 0 && image.height > 0 &&
           image.rgba.size() >= static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
}

}  // namespace

bool loadBrandLogoImage(const std::string& path, std::string& error) {
    error.clear();
    if (path.empty() || !validUtf8(path)) {
        error = "logo path is empty or is not valid UTF-8";
        return false;
    }
    // Decoded into a local and moved to g_logo only on success, which keeps the earlier image
    // after a failure.
    platform::RgbaImage image;
    switch (platform::readImageFile(path, kMaxLogoSide, image)) {
        case platform::ImageRead::Ok:
            break;
        case platform::ImageRead::NotDecodable:
            error = "could not decode the logo file";
            return false;
        case platform::ImageRead::BadSize:
            error = "logo is empty or larger than 4096x4096";
            return false;
        case platform::ImageRead::NoMemory:
            error = "could not read the logo pixels";
            return false;
    }
    g_logo = std::move(image);
    return true;
}

const platform::RgbaImage& brandLogoImage() { return g_logo; }

std::vector<uint8_t> logoSilhouette(const platform::RgbaImage& image) {
    if (!hasPixels(image)) return {};
    const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    std::vector<uint8_t> out(n * 4);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &image.rgba[i * 4];
        const float y = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
        // Opaque black gives alpha 255, opaque white 0, and opaque grey 128 gives 127. The source
        // alpha scales the result, so transparent pixels stay transparent.
        const float a = std::round((1.0f - y / 255.0f) * p[3]);
        out[i * 4 + 0] = 255;
        out[i * 4 + 1] = 255;
        out[i * 4 + 2] = 255;
        out[i * 4 + 3] = static_cast<uint8_t>(std::clamp(a, 0.0f, 255.0f));
    }
    return out;
}

unsigned brandLogoTexture() {
    if (!glContextReady()) return 0;
    if (g_textureMade) return g_texture;
    const std::vector<uint8_t> pixels = logoSilhouette(g_logo);
    // Failures leave g_textureMade false, so the next call tries again.
    if (pixels.empty()) return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return 0;
    glBindTexture(GL_TEXTURE_2D, name);
    // No mipmaps are uploaded, and the default minifying filter needs them; without this line the
    // texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g_logo.width, g_logo.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    g_texture = name;
    g_textureMade = true;
    return g_texture;
}

}  // namespace gui
