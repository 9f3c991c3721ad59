#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ImageFile.h"

// The program's logo: decoded once for the window icon, shown in the about window as a white
// silhouette texture that reads well on dark and light themes. Interface thread only.
namespace gui {

// Decodes the PNG at `path` (UTF-8) into the process-wide logo image. On failure the image is
// unchanged and `error` holds the reason.
bool loadBrandLogoImage(const std::string& path, std::string& error);
const platform::RgbaImage& brandLogoImage();

// The logo as white with an alpha that grows with darkness: dark parts become opaque white,
// light parts transparent. Empty when the image has no pixels.
std::vector<uint8_t> logoSilhouette(const platform::RgbaImage& image);

// The silhouette texture, made on first use once the OpenGL context is ready; 0 for none.
unsigned brandLogoTexture();

}  // namespace gui
