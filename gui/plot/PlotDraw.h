#pragma once

// Drawing helpers of the plotting layer, for its own files (and its tests).
#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

namespace gui::plot::detail {

// Whether `dl` takes `vertices` more in one primitive without its 16-bit indices running over: with
// vertex offsets (the renderer supports them) every call may start a new command; without, the whole
// list must stay below 64 Ki vertices, with room left for the text drawn after the items.
bool hasRoom(const ImDrawList* dl, int vertices);

// The stretches of `points` (split at line breaks, see LineLod.h) as separate segments `weight`
// pixels wide, anti-aliased as the draw list's flags ask. Segments do not join: a spike one pixel wide
// keeps its full height, where mitred joints would cut its tip. Written in batches small enough for
// 16-bit indices; stops where the list has no room left.
void drawLine(ImDrawList* dl, const std::vector<ImVec2>& points, ImU32 color, float weight);

// Text turned a quarter left, read upwards from `origin` (its lower-left corner on screen).
void addTextVertical(ImDrawList* dl, ImVec2 origin, ImU32 color, const char* text, const char* end);
// The size on screen of such text.
ImVec2 verticalTextSize(const char* text, const char* end);

// Where an annotation box of `size` goes for an anchor pixel: `offset` away, to the right of the
// anchor for a positive x, to the left for a negative one, centred for 0 (below, above, centred for
// y); `clamp` moves it inside `plot`.
ImRect annotationRect(ImVec2 anchor, ImVec2 size, ImVec2 offset, bool clamp, const ImRect& plot);

// The columns a legend of `count` entries, each `entry` big with `spacing` between them and `inner`
// padding inside its box, takes in a plot area of `area` with `margin` to its edges: one column while
// that box covers at most a third of the area's height, else entries fold into the fewest columns
// that bring it there and still fit the width (as many as fit when none brings it there).
int legendColumns(int count, ImVec2 entry, float spacing, ImVec2 inner, ImVec2 margin, ImVec2 area);

// Black or white, whichever reads better on `background`.
ImU32 contrastingText(const ImVec4& background);

}  // namespace gui::plot::detail
