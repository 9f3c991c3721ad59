#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/services/LangCatalog.h"
#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/layout/BindingMigration.h"

class SourceState;

// What the realtime tab does to its page every frame before anything is drawn: seeding the first
// canvas, dropping bindings the channel set lost, planning the recorded span, logging position changes,
// reacting to new data, toggling frozen canvases and setting the plots' flags. Values only, no window.
namespace gui {

// What the bindings were last checked against: the counts, rate and information channel, where the
// outputs began and which they were, and what their labels are made of.
struct BindingFingerprint {
    uint32_t analog = 0;
    uint32_t digital = 0;
    double rate = 0.0;
    int32_t info = -2;  // differs from every context's value, so the first check always runs
    LayoutFile::OutputMap outputs;
    std::vector<std::string> analogNames;
    std::vector<std::string> digitalNames;
    std::vector<std::string> derivedNames;
    std::vector<int8_t> stages;
    Lang lang = Lang::Chinese;

    bool operator==(const BindingFingerprint&) const = default;
};

BindingFingerprint bindingFingerprintOf(const dsp::ChannelStore& store, const dsp::RunContext& context);

// What the tab remembers between frames for these steps.
struct RealtimeFrameMemory {
    bool seeded = false;
    BindingFingerprint bindings;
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

// The binding check: after a change of the channel set, bindings to derived and power outputs
// follow their outputs, then what no longer fits is pruned and the labels renewed; the removals
// are logged as one warning.
void checkBindings(CanvasHost& page, BindingFingerprint& last, const dsp::ChannelStore& store,
                   const dsp::RunContext& context);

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
