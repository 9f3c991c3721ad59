#pragma once

#include <vector>

#include "dsp/processing/DownstreamTrim.h"
#include "gui/config/AppConfig.h"

namespace gui {

// The derived definitions and power groups that fit a hardware configuration, with one note per change.
// When the hardware's layout is invalid both lists come back unchanged and without notes: the apply that
// follows fails with the layout's sentence.
dsp::DownstreamTrim trimForHardware(const AppConfig& hardware, const std::vector<dsp::DerivedDef>& derived,
                                    const std::vector<dsp::PowerGroup>& power);

}  // namespace gui
