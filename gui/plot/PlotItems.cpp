/*
 * Draws the plot's data items straight into the window's draw list. The setNext functions only
 * fill the shared nextItem, which the following item takes through beginItem, so they must come
 * right before the item they are for. An item function then widens the fit bounds of the axes
 * being fitted, converts plot values to pixels through the axis transforms, skips what falls
 * outside the area, and asks hasRoom before adding shapes, giving up the rest of the item when
 * there is none.
 */
#include "gui/plot/PlotItems.h"

#include <algorithm>
#include <cmath>

#include "gui/plot/Colormaps.h"
#include "gui/plot/LineLod.h"
#include "gui/plot/PlotDraw.h"
#include "gui/plot/PlotItemFrame.h"
#include "gui/plot/Strided.h"

namespace gui::plot {

using namespace detail;

namespace {

bool finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// Pixels of the segment a0-a1 / b0-b1 band as triangles, split where the two edges cross.
void shadedSegment(ImDrawList* dl, ImVec2 a0, ImVec2 a1, ImVec2 b0, ImVec2 b1, ImU32 col) {
    const ImVec2 uv = dl->_Data->TexUvWhitePixel;
    const float d0 = a0.y - b0.y, d1 = a1.y - b1.y;
    // Where the edges change sides a quad would fold over itself, so the band becomes two
    // triangles meeting at the crossing c. With d0 = -2 and d1 = 6, t is 0.25, a quarter of the
    // way from a0 to a1. The opposite signs also keep d0 - d1 from being zero.
    if ((d0 < 0 && d1 > 0) || (d0 > 0 && d1 < 0)) {
        const float t = d0 / (d0 - d1);
        const ImVec2 c(a0.x + t * (a1.x - a0.x), a0.y + t * (a1.y - a0.y));
        // PrimVtx writes one index with each vertex, so six of both are reserved; the quad below
        // shares corners and needs only four vertices.
        dl->PrimReserve(6, 6);
        dl->PrimVtx(a0, uv, col);
        dl->PrimVtx(b0, uv, col);
        dl->PrimVtx(c, uv, col);
        dl->PrimVtx(c, uv, col);
        dl->PrimVtx(a1, uv, col);
        dl->PrimVtx(b1, uv, col);
        return;
    }
    dl->PrimReserve(6, 4);
    // Read after PrimReserve, which may begin a new draw command and set the current vertex index
    // back to 0.
    const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
    dl->PrimWriteVtx(a0, uv, col);
    dl->PrimWriteVtx(a1, uv, col);
    dl->PrimWriteVtx(b1, uv, col);
    dl->PrimWriteVtx(b0, uv, col);
    for (const int i : {0, 1, 2, 0, 2, 3}) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
}

// r is half the marker's extent, so a square of r = 4 is 8 pixels wide. Cross and plus have no
// inside and use only the outline colour and weight.
void drawMarker(ImDrawList* dl, Marker marker, ImVec2 p, float r, ImU32 fill, ImU32 outline, float weight) {
    switch (marker) {
        case Marker_Square:
            dl->AddRectFilled(ImVec2(p.x - r, p.y - r), ImVec2(p.x + r, p.y + r), fill);
            dl->AddRect(ImVec2(p.x - r, p.y - r), ImVec2(p.x + r, p.y + r), outline, 0.0f, 0, weight);
            break;
        case Marker_Diamond: {
            const ImVec2 a(p.x, p.y - r), b(p.x + r, p.y), c(p.x, p.y + r), d(p.x - r, p.y);
            dl->AddQuadFilled(a, b, c, d, fill);
            dl->AddQuad(a, b, c, d, outline, weight);
            break;
        }
        case Marker_Cross:
            dl->AddLine(ImVec2(p.x - r, p.y - r), ImVec2(p.x + r, p.y + r), outline, weight);
            dl->AddLine(ImVec2(p.x - r, p.y + r), ImVec2(p.x + r, p.y - r), outline, weight);
            break;
        case Marker_Plus:
            dl->AddLine(ImVec2(p.x - r, p.y), ImVec2(p.x + r, p.y), outline, weight);
            dl->AddLine(ImVec2(p.x, p.y - r), ImVec2(p.x, p.y + r), outline, weight);
            break;
        case Marker_None:
        case Marker_Circle:
        default:
            dl->AddCircleFilled(p, r, fill);
            dl->AddCircle(p, r, outline, 0, weight);
            break;
    }
}

// Upper bound of the vertices one marker takes.
constexpr int kMarkerVertices = 256;

template <class T>
void heatmap(const char* label, const T* values, int rows, int cols, double scaleMin, double scaleMax,
             PlotPoint boundsMin, PlotPoint boundsMax) {
    ItemFrame f;
    // beginItem stands first in the condition, so an item without data still takes its next-item
    // settings and keeps its legend entry and colour.
    if (!beginItem(label, f) || !values || rows <= 0 || cols <= 0) return;
    if (!finite(boundsMin.x, boundsMax.x) || !finite(boundsMin.y, boundsMax.y)) return;
    // Two opposite corners are enough to bring the whole grid into the fit, whatever the cells
    // hold.
    f.fit(boundsMin.x, boundsMin.y);
    f.fit(boundsMax.x, boundsMax.y);
    const double dx = (boundsMax.x - boundsMin.x) / cols, dy = (boundsMax.y - boundsMin.y) / rows;
    const double span = scaleMax - scaleMin;
    const int cmap = currentColormap();
    const ImRect& area = f.plot->area;
    for (int r = 0; r < rows; ++r) {
        // Both edges come from the row index instead of a running sum, so a row's upper edge is
        // computed just as the next row's lower edge and no gap builds up. Bounds 0 to 10 with 4
        // rows put row 1 at 2.5 to 5.
        const float y0 = static_cast<float>(f.y->transform.toPixels(boundsMin.y + r * dy));
        const float y1 = static_cast<float>(f.y->transform.toPixels(boundsMin.y + (r + 1) * dy));
        if (std::max(y0, y1) < area.Min.y || std::min(y0, y1) > area.Max.y) continue;
        for (int c = 0; c < cols; ++c) {
            // The index is widened to size_t before multiplying, so a large grid does not overflow
            // int.
            const double v = static_cast<double>(values[static_cast<size_t>(r) * cols + c]);
            if (std::isnan(v)) continue;
            const float x0 = static_cast<float>(f.x->transform.toPixels(boundsMin.x + c * dx));
            const float x1 = static_cast<float>(f.x->transform.toPixels(boundsMin.x + (c + 1) * dx));
            if (std::max(x0, x1) < area.Min.x || std::min(x0, x1) > area.Max.x) continue;
            if (!hasRoom(f.dl, 4)) return;
            // With a scale of 0 to 10 a value of 2.5 samples the colormap at 0.25. An empty or
            // reversed scale would divide by zero or flip the colours, so it gives 0 for each
            // cell.
            const float t = span > 0 ? static_cast<float>((v - scaleMin) / span) : 0.0f;
            // The corners are sorted because pixel y runs against plot y.
            f.dl->AddRectFilled(ImVec2(std::min(x0, x1), std::min(y0, y1)), ImVec2(std::max(x0, x1), std::max(y0, y1)),
                                ImGui::GetColorU32(sampleColormap(t, cmap)));
        }
    }
}

}  // namespace

void setNextItemKey(unsigned int key) {
    NextItem& n = plots().nextItem;
    n.hasKey = true;
    n.key = key;
}

// With a condition other than Cond_Always this only sets the state the item starts with; later
// calls leave the legend's state as it is.
void hideNextItem(bool hidden, Cond cond) {
    NextItem& n = plots().nextItem;
    n.hasHidden = true;
    n.hidden = hidden;
    n.hiddenCond = cond;
}

// Each call replaces both fields, so passing only a colour puts the weight back to automatic. The
// fill and marker setters work the same way.
void setNextLineStyle(const ImVec4& color, float weight) {
    NextItem& n = plots().nextItem;
    n.lineColor = color;
    n.lineWeight = weight;
}

void setNextFillStyle(const ImVec4& color, float alpha) {
    NextItem& n = plots().nextItem;
    n.fillColor = color;
    n.fillAlpha = alpha;
}

void setNextMarkerStyle(Marker marker, float size, const ImVec4& fill, float weight, const ImVec4& outline) {
    NextItem& n = plots().nextItem;
    n.marker = marker;
    n.markerSize = size;
    n.markerFill = fill;
    n.markerWeight = weight;
    n.markerOutline = outline;
}

// Finds only items plotted under their label; one plotted with a key has another id and needs
// itemHiddenByKey. A null label counts as the empty one, as in beginItem.
bool itemHidden(const char* label, bool* known) {
    const PlotState& plot = currentPlot();
    return knownItemHidden(plot, labelItemId(plot, label ? label : ""), known);
}

bool itemHiddenByKey(unsigned int key, bool* known) {
    const PlotState& plot = currentPlot();
    return knownItemHidden(plot, keyItemId(plot, key), known);
}

void plotLine(const char* label, const double* xs, const double* ys, int count, int stride) {
    ItemFrame f;
    if (!beginItem(label, f) || !xs || !ys || count <= 0) return;
    // The pass over all points is made only while an axis is fitting, and before linePixels
    // reduces them, so points outside the area count too.
    if (f.fitting()) {
        for (int i = 0; i < count; ++i) f.fit(stridedValue(xs, i, stride), stridedValue(ys, i, stride));
    }
    // One buffer shared by all lines, reused to save an allocation per call; its points are good
    // only until the next plotLine.
    std::vector<ImVec2>& points = plots().linePoints;
    linePixels(xs, ys, count, stride, f.x->transform, f.y->transform, f.plot->area.Min.x, f.plot->area.Max.x, points);
    drawLine(f.dl, points, f.line, f.weight);
}

void plotShaded(const char* label, const double* xs, const double* ys1, const double* ys2, int count, int stride) {
    ItemFrame f;
    if (!beginItem(label, f) || !xs || !ys1 || !ys2 || count <= 0) return;
    const ImRect& area = f.plot->area;
    // Fitted in a pass of its own, so segments skipped or left undrawn below still count. Each
    // edge is added separately: a gap in one does not drop the other's value.
    for (int i = 0; i < count; ++i) {
        const double x = stridedValue(xs, i, stride);
        f.fit(x, stridedValue(ys1, i, stride));
        f.fit(x, stridedValue(ys2, i, stride));
    }
    // Works on pairs of neighbours, so a single point draws nothing, and one non-finite value
    // removes the segments on both of its sides.
    for (int i = 0; i + 1 < count; ++i) {
        const double x0 = stridedValue(xs, i, stride), x1 = stridedValue(xs, i + 1, stride);
        const double a0 = stridedValue(ys1, i, stride), a1 = stridedValue(ys1, i + 1, stride);
        const double b0 = stridedValue(ys2, i, stride), b1 = stridedValue(ys2, i + 1, stride);
        if (!finite(x0, x1) || !finite(a0, a1) || !finite(b0, b1)) continue;
        const float p0 = static_cast<float>(f.x->transform.toPixels(x0));
        const float p1 = static_cast<float>(f.x->transform.toPixels(x1));
        if (std::max(p0, p1) < area.Min.x || std::min(p0, p1) > area.Max.x) continue;
        if (!hasRoom(f.dl, 6)) return;
        auto py = [&](double v) { return static_cast<float>(f.y->transform.toPixels(v)); };
        shadedSegment(f.dl, ImVec2(p0, py(a0)), ImVec2(p1, py(a1)), ImVec2(p0, py(b0)), ImVec2(p1, py(b1)), f.fill);
    }
}

void plotVLines(const char* label, const double* xs, int count, int stride) {
    ItemFrame f;
    if (!beginItem(label, f) || !xs || count <= 0) return;
    const ImRect& area = f.plot->area;
    for (int i = 0; i < count; ++i) {
        const double x = stridedValue(xs, i, stride);
        if (!std::isfinite(x)) continue;
        // Only x is extended, since the lines span the full height and have no y of their own to
        // fit.
        if (f.x->fitting) f.x->extend(x);
        const float px = static_cast<float>(f.x->transform.toPixels(x));
        // The margin of one line weight keeps a thick line whose centre is just outside but whose
        // edge still shows.
        if (px < area.Min.x - f.weight || px > area.Max.x + f.weight) continue;
        if (!hasRoom(f.dl, 8)) return;
        f.dl->AddLine(ImVec2(px, area.Min.y), ImVec2(px, area.Max.y), f.line, f.weight);
    }
}

void plotScatter(const char* label, const double* xs, const double* ys, int count, int stride) {
    ItemFrame f;
    if (!beginItem(label, f) || !xs || !ys || count <= 0) return;
    const float r = f.markerSize;
    // Grown by the marker size, so a marker centred 3 pixels outside still shows its inner part
    // when r is 4.
    const ImRect shown(f.plot->area.Min.x - r, f.plot->area.Min.y - r, f.plot->area.Max.x + r, f.plot->area.Max.y + r);
    for (int i = 0; i < count; ++i) {
        const double x = stridedValue(xs, i, stride), y = stridedValue(ys, i, stride);
        if (!finite(x, y)) continue;
        // Comes before the test against the shown area, or a fit could never widen the range to
        // points that are out of view.
        f.fit(x, y);
        const ImVec2 p(static_cast<float>(f.x->transform.toPixels(x)), static_cast<float>(f.y->transform.toPixels(y)));
        if (!shown.Contains(p)) continue;
        if (!hasRoom(f.dl, kMarkerVertices)) return;
        drawMarker(f.dl, f.marker, p, r, f.markerFill, f.markerOutline, f.markerWeight);
    }
}

void plotBars(const char* label, const double* xs, const double* heights, int count, double width, int stride) {
    ItemFrame f;
    // Written as !(width > 0) so that a NaN width is refused along with zero and negative ones.
    if (!beginItem(label, f) || !xs || !heights || count <= 0 || !(width > 0) || !std::isfinite(width)) return;
    const ImRect& area = f.plot->area;
    const double half = width * 0.5;
    for (int i = 0; i < count; ++i) {
        const double x = stridedValue(xs, i, stride), h = stridedValue(heights, i, stride);
        if (!finite(x, h)) continue;
        // The base at 0 is fitted too, so the bars stay visible down to their foot. A bar at 3 of
        // width 0.8 and height 5 adds 2.6 to 3.4 in x and 0 to 5 in y.
        f.fit(x - half, 0.0);
        f.fit(x + half, h);
        const ImVec2 a(static_cast<float>(f.x->transform.toPixels(x - half)),
                       static_cast<float>(f.y->transform.toPixels(0.0)));
        const ImVec2 b(static_cast<float>(f.x->transform.toPixels(x + half)),
                       static_cast<float>(f.y->transform.toPixels(h)));
        // Sorted, as a positive height ends above its base in pixels and a negative one below it.
        const ImVec2 lo(std::min(a.x, b.x), std::min(a.y, b.y)), hi(std::max(a.x, b.x), std::max(a.y, b.y));
        if (hi.x < area.Min.x || lo.x > area.Max.x || hi.y < area.Min.y || lo.y > area.Max.y) continue;
        if (!hasRoom(f.dl, 24)) return;
        f.dl->AddRectFilled(lo, hi, f.fill);
        f.dl->AddRect(lo, hi, f.line, 0.0f, 0, f.weight);
    }
}

void plotHeatmap(const char* label, const float* values, int rows, int cols, double scaleMin, double scaleMax,
                 PlotPoint boundsMin, PlotPoint boundsMax) {
    heatmap(label, values, rows, cols, scaleMin, scaleMax, boundsMin, boundsMax);
}

void plotHeatmap(const char* label, const double* values, int rows, int cols, double scaleMin, double scaleMax,
                 PlotPoint boundsMin, PlotPoint boundsMax) {
    heatmap(label, values, rows, cols, scaleMin, scaleMax, boundsMin, boundsMax);
}

void plotImage(const char* label, ImTextureID texture, PlotPoint boundsMin, PlotPoint boundsMax, ImVec2 uv0, ImVec2 uv1,
               const ImVec4& tint) {
    ItemFrame f;
    if (!beginItem(label, f)) return;
    if (!finite(boundsMin.x, boundsMax.x) || !finite(boundsMin.y, boundsMax.y)) return;
    f.fit(boundsMin.x, boundsMin.y);
    f.fit(boundsMax.x, boundsMax.y);
    // Pixel y grows downwards, so the top-left corner pairs the lowest x with the highest y.
    const ImVec2 topLeft(static_cast<float>(f.x->transform.toPixels(boundsMin.x)),
                         static_cast<float>(f.y->transform.toPixels(boundsMax.y)));
    const ImVec2 bottomRight(static_cast<float>(f.x->transform.toPixels(boundsMax.x)),
                             static_cast<float>(f.y->transform.toPixels(boundsMin.y)));
    if (!hasRoom(f.dl, 4)) return;
    f.dl->AddImage(texture, topLeft, bottomRight, uv0, uv1, ImGui::GetColorU32(tint));
}

}  // namespace gui::plot
