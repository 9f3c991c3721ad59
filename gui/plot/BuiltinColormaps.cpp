/*
 * Turns a fixed table of packed RGB palettes into float colours and registers them through
 * addColormap in the current plot context. In a context without colormaps a row's position becomes
 * its index, so the rows must stay in the order of the Colormap_ constants.
 */
#include <cstdint>
#include <vector>

#include "gui/plot/Colormaps.h"

namespace gui::plot {

namespace {

struct Builtin {
    const char* name;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, opaque
    bool qualitative;
};

// Public palettes: four for series, then two perceptually uniform scales from dark to bright.
const Builtin kBuiltins[Colormap_BuiltinCount] = {
    {"Deep",
     {0x4C72B0, 0xDD8452, 0x55A868, 0xC44E52, 0x8172B3, 0x937860, 0xDA8BC3, 0x8C8C8C, 0xCCB974, 0x64B5CD},
     true},
    {"Dark", {0x1B9E77, 0xD95F02, 0x7570B3, 0xE7298A, 0x66A61E, 0xE6AB02, 0xA6761D, 0x666666}, true},
    {"Pastel",
     {0xA1C9F4, 0xFFB482, 0x8DE5A1, 0xFF9F9B, 0xD0BBFF, 0xDEBB9B, 0xFAB0E4, 0xCFCFCF, 0xFFFEA3, 0xB9F2F0},
     true},
    {"Paired",
     {0xA6CEE3, 0x1F78B4, 0xB2DF8A, 0x33A02C, 0xFB9A99, 0xE31A1C, 0xFDBF6F, 0xFF7F00, 0xCAB2D6, 0x6A3D9A, 0xFFFF99,
      0xB15928},
     true},
    {"Viridis",
     {0x440154, 0x482878, 0x3E4A89, 0x31688E, 0x26828E, 0x1F9E89, 0x35B779, 0x6DCD59, 0xB4DE2C, 0xFDE725},
     false},
    {"Plasma",
     {0x0D0887, 0x47039F, 0x7301A8, 0x9C179E, 0xBD3786, 0xD8576B, 0xED7953, 0xFA9E3B, 0xFDC926, 0xF0F921},
     false},
};

// Takes red from the top byte: 0xDD8452 gives 221, 132 and 82, so about 0.87, 0.52 and 0.32.
ImVec4 fromRgb(uint32_t rgb) {
    return ImVec4(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                  static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f);
}

}  // namespace

// Needs a current context. A repeated call adds nothing, because addColormap refuses names already
// in use.
void addBuiltinColormaps() {
    for (const Builtin& b : kBuiltins) {
        std::vector<ImVec4> colors;
        for (const uint32_t rgb : b.rgb) colors.push_back(fromRgb(rgb));
        addColormap(b.name, colors.data(), static_cast<int>(colors.size()), b.qualitative);
    }
}

}  // namespace gui::plot
