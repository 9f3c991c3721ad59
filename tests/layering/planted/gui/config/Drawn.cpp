// Planted: the layout records reaching up into the panel kinds and drawing with the window toolkit.
#include "gui/panels/PlotView.h"
#include <imgui.h>
#include "gui/canvas/CanvasModel.h"
