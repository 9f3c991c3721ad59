#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

// Wrapping of interface texts that never breaks inside a number or a word. Dear ImGui 1.86 wraps
// after any full stop ("10.\n00 s") and cuts a run of Chinese characters only where it overflows;
// these lines break at blanks and between Chinese characters instead, keeping closing punctuation
// with what it closes and opening punctuation with what it opens.
namespace gui {

struct TextLine {
    size_t begin = 0, end = 0;  // bytes of the text, blanks at the break left out
};

// The lines of `text` no wider than `width` by `measure` (the width of a piece of the text). An
// explicit line break always breaks; a piece wider than the whole width is cut where it overflows.
std::vector<TextLine> wrapLines(std::string_view text, float width,
                                const std::function<float(std::string_view)>& measure);

// Draws the text wrapped at the region's right edge by wrapLines, in the current text colour.
void wrappedText(const char* text);
// The same in the disabled colour.
void wrappedTextDisabled(const char* text);
// The height wrappedText takes for the text in the current region.
float wrappedTextHeight(const char* text);

}  // namespace gui
