// Planted: reports drawing with the window toolkit.
#include <imgui.h>
#include "dsp/core/FrameLayout.h"
