#pragma once

// Installs the plot kind's operations for the canvas host: the toolbar and cursor row above the
// plot, the plot with its logic rows and the window slider below it, and the statistics a canvas
// snapshot report files.
namespace gui {

void registerPlotKind();

}  // namespace gui
