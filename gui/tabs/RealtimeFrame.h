#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/CanvasModel.h"

class SourceState;

// What the realtime tab does to its page every frame before anything is drawn: seeding the first
// canvas, dropping bindings the channel set lost, planning the recorded span, logging position changes,
// reacting to new data, toggling frozen canvases and setting the plots' flags. Values only, no window.
namespace gui {

// What the tab remembers between frames for these steps.
struct RealtimeFrameMemory {
    bool seeded = false;
    uint32_t lastAnalog = 0;
    uint32_t lastDigital = 0;
    double lastRate = 0.0;
    int32_t lastInfo = -2;  // differs from every context's value, so the first check always runs
    std::vector<double> lastSpans;
    std::vector<uint64_t> lastPosCounters;
    uint64_t seenData = 0;
    uint64_t seenSpan = 0;
    double fileSeconds = 0.0;
};

struct RealtimeFrameInput {
    bool playback = false;
    bool acquiring = false;
    bool recorderRunning = false;
    const dsp::RunContext* context = nullptr;
    const dsp::ChannelStore* store = nullptr;
    double timeOrigin = 0.0;  // playback: the start of the loaded span, seconds
};

struct RealtimeFrameOutcome {
    bool structureEditable = false;
    bool anyFrozen = false;
    // Playback saw new data: the recording's stored layout is to be adopted.
    bool adoptRecordingLayout = false;
};

// Steps 1 to 8 of a frame (the PNG requests excepted, which the page's saver serves after drawing).
// `source` is read and asked to load only in playback.
RealtimeFrameOutcome prepareRealtimeFrame(CanvasHost& page, RealtimeFrameMemory& memory, const RealtimeFrameInput& in,
                                          SourceState& source);

// The default page, once a configuration is in force and until the page is seeded or adopted: one
// canvas with a plot of the first analog signals.
void seedDefaultPage(CanvasHost& page, RealtimeFrameMemory& memory, const dsp::ChannelStore& store,
                     const dsp::RunContext& context);

// Resets the canvas's plots for data that replaced the old: following, no snapshot or cursors, the
// view back to the start, caches dropped, a fetch requested.
void resetPlotsForNewData(WaveCanvas& canvas);
// The view centre of a canvas whose span is `span` inside a run of `length` seconds.
double clampViewCentre(double centre, double span, double length);

}  // namespace gui
