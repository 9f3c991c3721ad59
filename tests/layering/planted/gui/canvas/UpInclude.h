#pragma once
// Planted: the canvas model reaching up into the panel kinds; its own headers are fine.
#include "gui/panels/PlotView.h"
#include "gui/canvas/CanvasModel.h"
