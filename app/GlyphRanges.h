#pragma once

#include <imgui.h>

// Which glyphs the interface's fonts hold, taken from the texts the interface draws.
namespace gui {

// Signs the interface draws without a catalog row: the fold and move buttons of a panel's header,
// and U+FFFD, which stands for bytes that are not UTF-8 (received data, names from files).
extern const char kSignsBesideTheCatalog[];

// Every code point of the catalog in both languages and of the signs above, as glyph ranges
// (pairs of first and last, ending with 0).
const ImWchar* interfaceTextGlyphRanges();
// The 14 px font: the full Chinese ranges and the Greek letters for typed and received text, and
// the interface's own texts.
const ImWchar* interfaceGlyphRanges();
// The 30 px meter digits: Latin digits and signs, and the dash of a cell without a value.
const ImWchar* bigDigitGlyphRanges();

}  // namespace gui
