#pragma once

#include <string>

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

// What the device presence watch found for the applied device.
struct DeviceWatch {
    bool valid = false;  // false: nothing is watched
    bool present = true;
    std::string text;
};

// The status bar's input for the live source.
StatusInput liveStatus(const EngineFrame& frame, const DeviceWatch& watch);

}  // namespace gui
