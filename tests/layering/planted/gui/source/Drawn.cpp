// Planted: the source state reaching up into the canvas model and drawing with the window toolkit.
#include "gui/canvas/CanvasModel.h"
#include <imgui.h>
#include "dsp/recording/PlaybackSource.h"
#include "app/services/LangCatalog.h"
