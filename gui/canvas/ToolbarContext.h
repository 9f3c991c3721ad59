#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "dsp/engine/EngineCommands.h"
#include "dsp/processing/PowerEvents.h"
#include "gui/canvas/CanvasModel.h"

namespace dsp {
class AcquisitionEngine;
}

// What the data source does this frame, as every canvas and panel toolbar reads it. The page
// builds one per frame; the canvas host copies it per canvas. Nothing keeps one beyond the frame.
namespace gui {

struct ToolbarContext {
    struct PowerEventMark {
        std::string groupId;
        std::string groupName;
        int32_t frequencyChannel = -1;
        int32_t phaseChannel = -1;
        double timeSeconds = 0.0;
        double freqBeforeHz = 0.0;
        double freqAfterHz = 0.0;
        double rampMs = 0.0;
        double phaseJumpDeg = 0.0;
        double confidence = 0.0;
    };

    bool running = false;
    bool playback = false;
    bool still = false;     // per canvas
    bool snapshot = false;  // per canvas
    bool configured = false;
    std::string sourceName;
    double sampleRateHz = 0.0;
    std::string sampleTypeName;
    double bufferSeconds = 10.0;
    double maxWindowSeconds = 10.0;  // per canvas
    double preRollSeconds = 0.0;     // per canvas
    double storeDepthSeconds = 0.0;
    bool anchored = false;       // per canvas
    double anchorSeconds = 0.0;  // per canvas
    bool squeezed = false;       // per canvas: playback, and the loader did not serve its request
    std::vector<PowerEventMark> powerEvents;
    double recordingSeconds = 0.0;
    double loadCapacitySeconds = 0.0;
    double framePeriodSeconds = 0.0;
    std::string crowdingCanvasTitle;
    double timeOriginSeconds = 0.0;
    dsp::AcquisitionEngine* engine = nullptr;  // borrowed for the frame; null during playback
    bool liveReady = false;
    uint8_t sourceKind = 0;
    bool terminalRawMode = false;
    int32_t infoChannel = -1;
    std::string deviceDetail;
};

// What the page knows this frame, gathered from the engine or the playback source.
struct ToolbarInputs {
    bool running = false;
    bool playback = false;
    dsp::RunContext context;  // of the current source
    uint64_t storeDepthSamples = 0;
    std::string deviceTypeName;                 // the engine's device information (live)
    std::vector<dsp::EventFit> powerFits;       // the engine's latest fit per power stage
    const dsp::ApplyConfig* applied = nullptr;  // the applied hardware configuration, when any
    double recordingSeconds = 0.0;
    double loadCapacitySeconds = 0.0;
    std::string crowdingCanvasTitle;  // playback: the canvas the loader served first and whole
    double loadedStartSeconds = 0.0;  // playback: the start of the loaded span
    dsp::AcquisitionEngine* engine = nullptr;
    bool terminalRawMode = false;
};

ToolbarContext buildToolbarContext(const ToolbarInputs& inputs);

// The copy one canvas reads: `still`, `snapshot`, `preRollSeconds`, `maxWindowSeconds`, `anchored`
// and `anchorSeconds` set for the canvas, everything else as the page built it.
ToolbarContext canvasToolbarContext(const ToolbarContext& page, const WaveCanvas& canvas);

// The live source's detail line by kind: the virtual device, the serial line, the bridge, or the
// TCP host and port; empty for other kinds.
std::string deviceDetailText(const dsp::ApplyConfig& config);

}  // namespace gui
