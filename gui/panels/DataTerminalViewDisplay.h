#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "gui/canvas/DataTerminalState.h"

// The terminal's display: its lines wrapped at the display's width in a scrolling child, only the
// lines in view drawn, each with explicit ends. Dear ImGui 1.86's multi-line text field cannot wrap,
// so the lines are laid out here, with their heights kept in the state's wrap cache.
namespace gui {

// How the display measures a line: its unwrapped width, and its height when wrapped at a width
// it exceeds. A line that fits is one `lineHeight` high.
struct TerminalTextMeasure {
    std::function<float(const std::string&)> natural;
    std::function<float(const std::string&, float)> wrapped;
    float lineHeight = 0;
};

// Brings the cache up to the state's lines for this wrapping width: entries of trimmed lines go and
// new lines are measured once. A width change keeps the lines that fit at one row and estimates the
// wider ones from their unwrapped width, so it costs no measuring.
void syncWrapCache(DataTerminalState& state, float wrapWidth, const TerminalTextMeasure& measure);
// Measures estimated lines exactly: all of [from, to) (the lines in view), then the newest others
// while fewer than `budgetBytes` of text were measured. True when a height changed.
bool refineWrapCache(DataTerminalState& state, size_t from, size_t to, uint64_t budgetBytes,
                     const TerminalTextMeasure& measure);
// Top of line i in the laid-out display, and the display's whole height.
double wrapTop(const TerminalWrapCache& cache, size_t i);
double wrapHeight(const TerminalWrapCache& cache);
// The first line whose bottom lies below `scrollY`; the line count when none does.
size_t firstLineInView(const TerminalWrapCache& cache, double scrollY);

// The child "##sa_disp" of `size`. An upward wheel over it stops following; while following (and
// `autoscroll`) it keeps the newest line in view. A right click offers "复制全部" (the display
// text to the clipboard).
void drawTerminalDisplay(DataTerminalState& state, ImVec2 size);

}  // namespace gui
