/*
 * Turns columns of spectrum cells into coloured texels on the CPU and keeps an OpenGL texture in
 * step with them. A caller sizes the texture with resize, then calls paint for a view;
 * SpectroPixels::paint either shifts the earlier picture and converts the difference, or converts
 * the whole view, and the result is uploaded. SpectroTexture reaches OpenGL through g_gl, so a
 * replacement table affects creation, upload and deletion alike. A failed upload clears valid,
 * which makes the next resize build a new texture and start from a blank CPU copy.
 */
#include "gui/panels/SpectroTexture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "app/GlContext.h"
#include "gui/plot/Colormaps.h"
#include "gui/plot/PlotStyle.h"

namespace gui {

namespace {

uint32_t glCreate(uint32_t w, uint32_t h, const uint8_t* pixels) {
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0) return 0;
    glBindTexture(GL_TEXTURE_2D, name);
    // Only level 0 is supplied, while OpenGL's default minifying filter expects mipmaps; without
    // this setting the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // RGBA rows are whole words
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

// Writes into the storage made by glCreate, so w and h must fit the size given there.
bool glUpload(uint32_t name, uint32_t w, uint32_t h, const uint8_t* pixels) {
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return glGetError() == GL_NO_ERROR;
}

void glDestroy(uint32_t name) {
    const GLuint n = name;
    glDeleteTextures(1, &n);
}

const SpectroGl kRealGl{glCreate, glUpload, glDestroy};
const SpectroGl* g_gl = &kRealGl;

// Leaves out the top byte: the table's entries are opaque, so counting alpha would make each of
// them 255.
uint8_t brightest(uint32_t rgba) {
    return uint8_t(std::max({rgba & 0xffu, (rgba >> 8) & 0xffu, (rgba >> 16) & 0xffu}));
}

// Copies in host byte order; on a little-endian machine R, the lowest byte, comes first in memory,
// as GL_RGBA with unsigned bytes expects.
void putTexel(uint8_t* at, uint32_t rgba) { std::memcpy(at, &rgba, 4); }

uint8_t lutByte(float c) {
    const float v = c * 255.0f;
    if (v <= 0.0f) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(v + 0.5f);
}

}  // namespace

const SpectroGl& spectroOpenGl() { return kRealGl; }
void setSpectroGlForTest(const SpectroGl* gl) { g_gl = gl ? gl : &kRealGl; }

void SpectroPixels::reset(uint32_t columns, uint32_t rows) {
    width = columns;
    height = rows;
    originColumn = paintedWidth = convertedColumns = 0;
    maxBrightness = 0;
    pixels.assign(size_t(columns) * rows * 4, 0);
    columnPresent.assign(columns, 0);
}

void SpectroPixels::clear() {
    width = height = originColumn = paintedWidth = convertedColumns = 0;
    maxBrightness = 0;
    pixels.clear();
    columnPresent.clear();
}

// The cells run along one column while the picture is stored by rows, so successive cells land
// width x 4 bytes apart: at width 300, cell 1 of column 2 goes to byte 1208.
void SpectroPixels::convertColumn(uint32_t x, const dsp::SpectraCell* cells, uint32_t rows, const SpectroColor& color) {
    for (uint32_t y = 0; y < rows; ++y) {
        const uint32_t rgba = SpectroTexture::rgbaOfPower(cells[y], color);
        maxBrightness = std::max(maxBrightness, brightest(rgba));
        putTexel(&pixels[(size_t(y) * width + x) * 4], rgba);
    }
    columnPresent[x] = 1;
}

void SpectroPixels::emptyColumn(uint32_t x, uint32_t rgba) {
    for (uint32_t y = 0; y < height; ++y) putTexel(&pixels[(size_t(y) * width + x) * 4], rgba);
    columnPresent[x] = 0;
}

bool SpectroPixels::paint(const dsp::SpectraCell* cells, uint32_t rows, uint32_t firstColumn, uint32_t count,
                          const SpectroColor& color, const uint8_t* present, bool force) {
    convertedColumns = 0;
    if (width == 0 || height == 0 || !cells || count == 0 || rows != height) return false;
    maxBrightness = 0;
    const uint64_t last = uint64_t(firstColumn) + count - 1;
    // Takes an absolute column, which must not be below firstColumn; the full conversion therefore
    // tests the range first.
    const auto hasData = [&](uint64_t c) { return !present || present[c - firstColumn] != 0; };

    // Scrolling: the view moved on by d < width columns. The columns it shares with the last paint
    // keep their pixels, except those whose data flag changed (a live view's newest columns fill in
    // one frame later), which are converted alone; only the d new columns are converted besides.
    const uint64_t d = uint64_t(firstColumn) - originColumn;
    // With width 4, originColumn 10 and firstColumn 12, d is 2: texel columns 2 and 3 move to 0
    // and 1, and columns 14 and 15 are converted. A changed colour setting needs force, because
    // shifted pixels keep their old colours.
    if (paintedWidth == width && !force && count == width && originColumn < firstColumn && d < width) {
        const size_t rowBytes = size_t(width) * 4;
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = &pixels[y * rowBytes];
            std::memmove(row, row + d * 4, (width - d) * 4);
        }
        std::memmove(columnPresent.data(), columnPresent.data() + d, width - d);
        originColumn = firstColumn;
        uint32_t converted = 0;
        for (uint32_t x = 0; x < width; ++x) {
            const bool fresh = x >= width - d;
            const bool data = hasData(uint64_t(firstColumn) + x);
            // The last d flags are leftovers of the shift and say nothing about the new columns,
            // so only shared columns may be skipped.
            if (!fresh && (columnPresent[x] != 0) == data) continue;
            if (data)
                convertColumn(x, cells + size_t(x) * rows, rows, color);
            else
                emptyColumn(x, color.emptyRgba);
            ++converted;
        }
        convertedColumns = converted;
        paintedWidth = width;
        return true;
    }

    // A view wider than the picture shows its newest columns: firstColumn 100, count 500 and width
    // 300 start at column 300. A narrower view leaves the texels on the right empty.
    originColumn = count > width ? firstColumn + (count - width) : firstColumn;
    for (uint32_t x = 0; x < width; ++x) {
        const uint64_t c = uint64_t(originColumn) + x;
        if (c < firstColumn || c > last || !hasData(c))
            emptyColumn(x, color.emptyRgba);
        else
            convertColumn(x, cells + size_t(c - firstColumn) * rows, rows, color);
    }
    convertedColumns = width;
    paintedWidth = width;
    return true;
}

SpectroTexture::~SpectroTexture() {
    if (glTexture != 0 && contextReady()) g_gl->destroy(glTexture);
}

void SpectroTexture::setContextReady(bool ready) { setGlContextReady(ready); }
bool SpectroTexture::contextReady() { return glContextReady(); }

bool SpectroTexture::resize(uint32_t columns, uint32_t rows) {
    if (!contextReady() || columns == 0 || rows == 0) return false;
    // An unchanged size keeps texture and pixels, but only while valid; after an upload error the
    // same size is built anew.
    if (valid && cpu.width == columns && cpu.height == rows) return true;
    if (glTexture != 0) g_gl->destroy(glTexture);
    glTexture = 0;
    textureId = nullptr;
    valid = false;
    cpu.clear();
    cpu.reset(columns, rows);
    const uint32_t name = g_gl->create(columns, rows, cpu.pixels.data());
    if (name == 0) {
        cpu.clear();
        return false;
    }
    glTexture = name;
    textureId = reinterpret_cast<ImTextureID>(uintptr_t(name));
    valid = true;
    return true;
}

void SpectroTexture::paint(const dsp::SpectraCell* cells, uint32_t rows, uint32_t firstColumn, uint32_t count,
                           const SpectroColor& color, const uint8_t* present, bool force) {
    cpu.convertedColumns = 0;
    if (!valid) return;
    if (!cpu.paint(cells, rows, firstColumn, count, color, present, force)) return;
    if (!g_gl->upload(glTexture, cpu.width, cpu.height, cpu.pixels.data())) valid = false;
}

void SpectroTexture::destroy() {
    if (glTexture != 0 && contextReady()) g_gl->destroy(glTexture);
    glTexture = 0;
    textureId = nullptr;
    valid = false;
    cpu.clear();
}

uint32_t SpectroTexture::rgbaOfPower(const dsp::SpectraCell& cell, const SpectroColor& color) {
    // The negated comparisons also turn away NaN. 1024 bytes are the 256 entries of four bytes
    // that the index below can reach.
    if (!color.lut || color.lut->size() < 1024 || !(color.windowSum > 0.0) || !(color.dbRange > 0.0)) return 0;
    const double amplitude = dsp::spectraAmplitude(cell.value, cell.bin, color.fftSize, color.windowSum);
    const double db = dsp::spectraDbfs(amplitude, color.fullScale);
    const double t = (db - color.dbFloor) / color.dbRange;
    // Rounds to the nearest entry: with floor -100 and range 100, -80 dB gives t = 0.2 and entry
    // 51. Values at or below the floor take entry 0, those above the top entry 255.
    const uint32_t index = t > 0.0 ? uint32_t(0.5 + std::min(t, 1.0) * 255.0) : 0;
    const uint8_t* e = color.lut->data() + size_t(index) * 4;
    return uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24;
}

bool buildSpectroLut(std::vector<uint8_t>& out) {
    if (!plot::currentContext()) return false;
    out.assign(1024, 0);
    plot::pushColormap(spectroColormapIndex());
    for (int i = 0; i < 256; ++i) {
        // Dividing by 255 puts entries 0 and 255 exactly on the two ends of the colormap.
        const ImVec4 c = plot::sampleColormap(float(i) / 255.0f);
        uint8_t* e = out.data() + size_t(i) * 4;
        e[0] = lutByte(c.x);
        e[1] = lutByte(c.y);
        e[2] = lutByte(c.z);
        e[3] = 255;
    }
    plot::popColormap();
    return true;
}

int spectroColormapIndex() { return plot::Colormap_Plasma; }

}  // namespace gui
