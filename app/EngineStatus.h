#pragma once

#include "app/StatusBar.h"
#include "dsp/engine/AcquisitionEngine.h"

namespace gui {

// One interface frame's copies of the engine's state, taken in this order.
struct EngineFrame {
    dsp::RunStats stats;
    dsp::Recorder::Stats record;
    dsp::TriggerRecorder::Stats trigger;
    dsp::RunContext context;
    dsp::DeviceInfo device;
    bool acquiring = false;
    bool deviceOpen = false;
};

// Takes the snapshots; once per frame (stats() advances the rate baseline).
EngineFrame takeEngineFrame(dsp::AcquisitionEngine& engine);

// The status bar's input for the live source. Until the device presence watch exists, the device
// counts as checked and present exactly while the engine acquires (its read path is the check).
StatusInput liveStatus(const EngineFrame& frame);

}  // namespace gui
