#pragma once

#include <imgui.h>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/panels/MeterModel.h"

// A meter-row panel: its header line, the row's settings popup, and the cells as equal bordered
// boxes with big digits, each with its own menu and drop target. It decides when the row refreshes.
namespace gui {

constexpr float kMeterMinCellWidth = 60.0f;
constexpr float kMeterMinCellHeight = 26.0f;  // below it a row shows its height note instead of cells
constexpr double kMeterSlowestRefreshHz = 0.2;

// The font of the digits (the interface font at 30 px); without one the current font is scaled.
void setBigDigitFont(ImFont* font);
// Pixel size of the digits for the free height of a cell: 0.72 of it within 1.4 to 3.2 base sizes,
// 2.2 base sizes when there is no free height.
float meterDigitSize(float freeHeight, float baseSize);
// The smallest cell in which the label, the digits at their smallest size and a note line all show.
float meterUsableCellHeight(float lineHeight, float baseSize, float paddingY);

// What a cell's contents measure: the interface font's size and line heights, the frame's and the
// cell's vertical padding.
struct MeterCellMetrics {
    float baseSize = 14;
    float lineHeight = 16;       // a text line
    float lineWithSpacing = 20;  // a text line and the space below it
    float framePaddingY = 3;
    float windowPaddingY = 8;
};
// The digits' size in a cell `height` pixels tall: meterDigitSize of its free height, but no more
// than the label and note lines leave, so that a short cell shows smaller digits, not a scrollbar.
float meterCellDigitSize(float height, const MeterCellMetrics& m);
// The cell height at which the digits reach their biggest size: a taller cell only adds empty space.
float meterFullCellHeight(const MeterCellMetrics& m);
// The width of each of `cells` cells across `available` pixels, at least 60.
float meterCellWidth(float available, size_t cells, float spacing);

// Draws the panel's body in `height` pixels (the rest of the region when not above 0); messages go
// to the host's notice. Binding and the cell count change only while `editable`.
void drawMeterPanel(Panel& panel, CanvasHost& host, const dsp::ChannelStore& store, const dsp::RunContext& context,
                    const MeterFeed& feed, float height, bool editable);

}  // namespace gui
