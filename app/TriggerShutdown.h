#pragma once

#include <cstdint>

#include "dsp/engine/AcquisitionEngine.h"

namespace gui {

// How long shut-down waits for the engine to close an open trigger episode.
constexpr uint32_t kTriggerDisarmSyncMs = 5000;

// Disarms trigger recording and waits for it, so that an open episode is closed and handed to the
// report callback while the report service still takes it. True when the engine took the command in time.
bool disarmTriggerForShutdown(dsp::AcquisitionEngine& engine);

}  // namespace gui
