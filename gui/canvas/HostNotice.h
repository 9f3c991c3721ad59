#pragma once

#include <string>

#include "gui/canvas/CanvasModel.h"

namespace gui {

// How long the strip keeps a notice readable when no other replaces it.
constexpr double kNoticeSeconds = 4.0;

// The notice the strip shows at `now` (seconds): a new one in `host.notice` replaces the shown one
// and is taken; the shown one is dropped once kNoticeSeconds have passed.
const std::string& takeNotice(CanvasHost& host, double now);

}  // namespace gui
