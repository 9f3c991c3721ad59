#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The software canvas report images are drawn on: RGB bytes, integer lines and a built-in 5x7
// font covering the space to "Z" (lower case drawn as upper case; every other byte, so every
// byte of a UTF-8 sequence, takes its place and draws nothing).
namespace report {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

class RgbCanvas {
public:
    RgbCanvas(int width, int height, Rgb background);

    // Pixels outside the canvas are not drawn.
    void pixel(int x, int y, Rgb colour);
    // Both ends included.
    void line(int x0, int y0, int x1, int y1, Rgb colour);
    // Top left corner at (x, y); only at non-negative positions. Glyph pixels beyond the right
    // or bottom edge land on the last column or row.
    void text(int x, int y, const std::string& text, Rgb colour);
    // The same at twice the size.
    void bigText(int x, int y, const std::string& text, Rgb colour);

    // The glyph rows of a byte (bit 4 the leftmost column), or null for a byte without one.
    static const uint8_t* glyphFor(unsigned char c);

    int width;
    int height;
    std::vector<uint8_t> pixels;  // width x height x 3, rows from the top

private:
    void glyphs(int x, int y, const std::string& text, Rgb colour, int scale);
    void clampedPixel(int x, int y, Rgb colour);
};

}  // namespace report
