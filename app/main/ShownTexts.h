#pragma once

#include <string>
#include <vector>

// Test-only (builds with KV_GUI_TESTS): the texts of the frame just rendered, read back from the glyphs
// in its draw data, so that text drawn straight into a draw list is seen like a widget's label. A row
// is the text at one height in one window; where the pen moved on by more than a glyph's advance there
// is a blank. A glyph cut on its left or top edge is missing.
namespace gui {

struct ShownRow {
    std::string window;  // the name of the window that drew it
    std::string text;
    float y0 = 0, y1 = 0;  // its top and bottom in the main viewport's coordinates
    // Per glyph: where its bytes start in `text`, and its left and right edges.
    std::vector<size_t> glyphBytes;
    std::vector<float> glyphLeft, glyphRight;
};

std::vector<ShownRow> shownRows();

// Every row as its window's name, a tab and its text, one a line.
std::string shownTexts();

// The middle of `text` as shown, in the window drawn last that shows it (a popup before the window below
// it), tooltips aside: a row that is the text, else the first row that holds it; false when none does.
bool findShownText(const std::string& text, float& x, float& y);

}  // namespace gui
