#pragma once

#include <imgui.h>

#include "gui/plot/Plot.h"

// Items of the current plot (between beginPlot and endPlot) and their legend.
//
// An item's label works as in Dear ImGui: it is shown up to a "##", the whole label is its identity,
// and a label starting with "##" gives no legend entry. Names that come from outside (a trace named
// in a configuration file) go through setNextItemKey instead: the label is then shown whole, verbatim,
// and the key alone is its identity, so a "##" in a name hides nothing and two items of one name keep
// two legend entries. Labels are text, never formats.
//
// Each item gets a colour of the current colormap when the plot first sees it (in order of arrival)
// and keeps that entry; hidden items (switched off in the legend) still hold their legend entry but
// draw nothing and take no part in fits. Arrays are read `stride` bytes apart.
namespace gui::plot {

// Use this colour to keep the item's automatic colour.
inline const ImVec4 kAutoColor = ImVec4(0, 0, 0, -1);

enum Marker : int { Marker_None = 0, Marker_Circle, Marker_Square, Marker_Diamond, Marker_Cross, Marker_Plus };

// For the next item only.
void setNextItemKey(unsigned int key);
void hideNextItem(bool hidden = true, Cond cond = Cond_Once);
void setNextLineStyle(const ImVec4& color = kAutoColor, float weight = -1.0f);
void setNextFillStyle(const ImVec4& color = kAutoColor, float alpha = -1.0f);
void setNextMarkerStyle(Marker marker, float size = -1.0f, const ImVec4& fill = kAutoColor, float weight = -1.0f,
                        const ImVec4& outline = kAutoColor);

// Legend state of an item the plot has seen (in an earlier frame, or earlier in this one); false (and
// *known false) for an item it has not.
bool itemHidden(const char* label, bool* known = nullptr);
bool itemHiddenByKey(unsigned int key, bool* known = nullptr);

// A line through the points; a non-finite coordinate leaves a gap. X should not decrease: points
// outside the plot are culled and each pixel column keeps only its lowest and highest point.
void plotLine(const char* label, const double* xs, const double* ys, int count, int stride = sizeof(double));
// The area between ys1 and ys2; a non-finite value leaves a gap.
void plotShaded(const char* label, const double* xs, const double* ys1, const double* ys2, int count,
                int stride = sizeof(double));
// Vertical lines across the plot at each x.
void plotVLines(const char* label, const double* xs, int count, int stride = sizeof(double));
// Markers at the points (a circle unless setNextMarkerStyle says otherwise).
void plotScatter(const char* label, const double* xs, const double* ys, int count, int stride = sizeof(double));
// Bars from 0 to each height, centred on their x, all `width` plot units wide.
void plotBars(const char* label, const double* xs, const double* heights, int count, double width,
              int stride = sizeof(double));
// A grid of rows x cols cells over [boundsMin, boundsMax], values row by row with row 0 at the
// bottom (lowest y), coloured by the current colormap from scaleMin to scaleMax; NaN cells stay empty.
void plotHeatmap(const char* label, const float* values, int rows, int cols, double scaleMin, double scaleMax,
                 PlotPoint boundsMin, PlotPoint boundsMax);
void plotHeatmap(const char* label, const double* values, int rows, int cols, double scaleMin, double scaleMax,
                 PlotPoint boundsMin, PlotPoint boundsMax);
// A texture over [boundsMin, boundsMax]. As with ImGui::Image, uv0 is the texture coordinate at the
// image's top-left corner (boundsMin.x, boundsMax.y) and uv1 at its bottom-right; uv0 (0, 1) with
// uv1 (1, 0) puts texel row 0 at the bottom.
void plotImage(const char* label, ImTextureID texture, PlotPoint boundsMin, PlotPoint boundsMax,
               ImVec2 uv0 = ImVec2(0, 0), ImVec2 uv1 = ImVec2(1, 1), const ImVec4& tint = ImVec4(1, 1, 1, 1));

// A vertical line at *x the user can drag; true when it moved this frame. `id` tells the plot's drag
// lines apart; `held` receives whether the line is held.
bool dragLineX(int id, double* x, const ImVec4& color, float thickness = 1.0f, bool* held = nullptr);

// A label at (x, y), `offset` pixels away (right of the point for a positive x offset, left for a
// negative one, centred for 0; likewise below, above, centred for y), on a box of `color`, drawn over
// every item; `clamp` keeps it inside the plot. The text is shown verbatim.
void annotation(double x, double y, const ImVec4& color, ImVec2 offset, bool clamp, const char* text);

}  // namespace gui::plot
