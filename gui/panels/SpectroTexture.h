#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "dsp/processing/SpectraCore.h"

// The waterfall's picture: one RGBA texel column per spectrum column and one texel row per display
// row (row 0 the lowest frequency). The pixels are worked out on the CPU (SpectroPixels: scrolling,
// conversion, column flags) and uploaded whole to an OpenGL texture (SpectroTexture).
namespace gui {

// The colour-mapping inputs of one paint.
struct SpectroColor {
    double windowSum = 0.0;  // sum of the analysis window's coefficients
    uint32_t fftSize = 0;
    double fullScale = 0.0;                     // the amplitude that is 0 dBFS
    double dbFloor = 0.0;                       // dB of the darkest table entry
    double dbRange = 0.0;                       // dB from the darkest to the brightest entry
    const std::vector<uint8_t>* lut = nullptr;  // 256 entries of R, G, B, A
    uint32_t emptyRgba = 0;                     // columns without data; R in the lowest byte
};

inline constexpr uint32_t kSpectroEmptyRgba = 0xff342e2e;  // R 46, G 46, B 52: a dark grey

// The CPU copy of a waterfall texture; texel (x, y) at byte (y x width + x) x 4.
struct SpectroPixels {
    uint32_t width = 0;         // view columns
    uint32_t height = 0;        // display rows
    uint32_t originColumn = 0;  // absolute column shown at texel column 0
    uint32_t paintedWidth = 0;  // the width the last paint covered; 0 forces a full conversion
    uint32_t convertedColumns = 0;
    uint8_t maxBrightness = 0;  // the largest R, G or B converted from data by the last paint
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> columnPresent;  // per texel column: 1 drawn from data, 0 drawn empty

    // A transparent picture of that size; every field else 0.
    void reset(uint32_t columns, uint32_t rows);
    // Every field 0 and both stores empty (their memory kept).
    void clear();
    // Fills the picture from the view's `count` columns (column j at j x rows, absolute index
    // firstColumn + j; present[j] non-zero when it holds data, null: all do). A view that moved on by
    // fewer columns than the width shifts the pixels and converts only the new columns and those whose
    // data flag changed; anything else (or force) converts every column. False when it drew nothing
    // (rows differ from the height, no cells, no columns).
    bool paint(const dsp::SpectraCell* cells, uint32_t rows, uint32_t firstColumn, uint32_t count,
               const SpectroColor& color, const uint8_t* present, bool force);

private:
    void convertColumn(uint32_t x, const dsp::SpectraCell* cells, uint32_t rows, const SpectroColor& color);
    void emptyColumn(uint32_t x, uint32_t rgba);
};

// The OpenGL calls of a texture, replaceable in tests.
struct SpectroGl {
    // A texture of w x h RGBA texels from `pixels` (nearest filtering, clamped edges); 0 on failure,
    // leaving no texture behind.
    uint32_t (*create)(uint32_t w, uint32_t h, const uint8_t* pixels);
    // Replaces all texels; false when OpenGL reports an error.
    bool (*upload)(uint32_t name, uint32_t w, uint32_t h, const uint8_t* pixels);
    void (*destroy)(uint32_t name);
};
// The real OpenGL calls; null restores them.
const SpectroGl& spectroOpenGl();
void setSpectroGlForTest(const SpectroGl* gl);

// A waterfall texture and its CPU copy. Textures exist only while the OpenGL context does: without
// it nothing is created, and a texture released after it is gone frees only its memory.
class SpectroTexture {
public:
    SpectroTexture() = default;
    ~SpectroTexture();
    SpectroTexture(const SpectroTexture&) = delete;
    SpectroTexture& operator=(const SpectroTexture&) = delete;

    // The one flag of the main window's context (app/GlContext.h).
    static void setContextReady(bool ready);
    static bool contextReady();

    // True when a texture of that size exists afterwards; a new size starts transparent and the next
    // paint converts every column. Without the context it fails and makes no OpenGL call.
    bool resize(uint32_t columns, uint32_t rows);
    // SpectroPixels::paint, then the whole picture is uploaded; an upload error makes it not valid.
    void paint(const dsp::SpectraCell* cells, uint32_t rows, uint32_t firstColumn, uint32_t count,
               const SpectroColor& color, const uint8_t* present, bool force);
    void destroy();

    // Packed RGBA (R in the lowest byte) of a cell's dB value through the table; 0 (transparent
    // black) without a full table, or with a window sum or range that is not positive.
    static uint32_t rgbaOfPower(const dsp::SpectraCell& cell, const SpectroColor& color);

    uint32_t glTexture = 0;
    ImTextureID textureId = nullptr;  // the same texture for Dear ImGui
    bool valid = false;
    SpectroPixels cpu;
};

// The 256-entry table sampled from the spectrogram colormap; false (the table as it was) without a
// current plot context.
bool buildSpectroLut(std::vector<uint8_t>& out);
// The plot colormap of spectrograms and their colour scale: the built-in "Plasma".
int spectroColormapIndex();

}  // namespace gui
