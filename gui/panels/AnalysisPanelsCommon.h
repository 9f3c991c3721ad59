#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/processing/AnalysisCore.h"
#include "gui/canvas/AnalysisPanels.h"
#include "gui/canvas/PanelKindOps.h"

// What the trend, histogram and XY panels share without drawing: the sample range of a scope, the
// bounded input of the kernels, the frozen copy, and the texts of their notes.
namespace gui {

// The range an analysis panel analyses this frame; rebuilt every frame, never stored.
struct AnalysisFeed {
    uint64_t begin = 0;
    uint64_t end = 0;  // one past the last sample
    double rate = 0.0;
    double t0 = 0.0;  // s, time of sample 0: sample i lies at i / rate + t0
    bool valid = false;
    bool clipped = false;  // the wanted range reached beyond the held samples
    bool frozen = false;   // the canvas stands still
    std::string why;       // translated, when not valid
    // Playback, a canvas the loader did not serve: the times its range asks for, beyond the samples
    // held too, which a time axis spans so that it shows blank there.
    bool ownSpan = false;
    double spanT0 = 0.0;
    double spanT1 = 0.0;
};

// What the canvas gathers for one panel's range.
struct AnalysisRangeInputs {
    AnalysisScope scope = AnalysisScope::Screen;
    double tailMs = 250.0;
    uint64_t held = 0;  // written count, lowered to every bound channel's
    double rate = 0.0;
    double t0 = 0.0;
    bool screenValid = false;
    uint64_t screenBegin = 0;
    uint64_t screenEnd = 0;
    bool cursorsValid = false;
    uint64_t cursorA = 0;
    uint64_t cursorB = 0;
    bool anchorAvailable = false;
    double anchorSeconds = 0.0;
    bool playback = false;
};

// begin, end, valid and clipped of the feed for the scope. Positions are clamped to [0, held]; a
// position outside it sets `clipped`. Windows from layouts are bounded before they are rounded.
AnalysisFeed analysisRange(const AnalysisRangeInputs& inputs);
// Why a feed of that scope is not valid (translated).
std::string analysisRangeWhy(AnalysisScope scope, bool playback, double rate);
// The store's first channel's written count lowered to that of each given channel inside the store.
uint64_t analysisHeldCount(const dsp::ChannelStore& store, const std::vector<uint16_t>& channels);
// The whole feed of a panel for this frame, from the canvas's ranges and context.
AnalysisFeed analysisFeedFor(AnalysisScope scope, double tailMs, const std::vector<uint16_t>& channels,
                             const PanelFrame& frame);

// Input samples handed to the kernels at most.
constexpr uint64_t kAnalysisInputLimit = 65536;

// One channel's feed range as at most 65536 samples in `scratch` (every stride-th one), copied only
// where the ring still holds them after the copy; `input` points into `scratch`.
bool buildInput(const dsp::ChannelStore& store, uint16_t channel, const AnalysisFeed& feed, std::vector<float>& scratch,
                dsp::analysis::AnalysisInput& input);
// buildInput over [begin, end) of the feed instead of its own range (the XY panel's common range).
bool buildInputOver(const dsp::ChannelStore& store, uint16_t channel, const AnalysisFeed& feed, uint64_t begin,
                    uint64_t end, std::vector<float>& scratch, dsp::analysis::AnalysisInput& input);
// A private copy of the channel's input; on failure the copy stays reset.
bool captureFrozenInput(const dsp::ChannelStore& store, uint16_t channel, const AnalysisFeed& feed,
                        AnalysisFrozenInput& frozen);
// The kernels' input over a frozen copy.
dsp::analysis::AnalysisInput frozenInput(const AnalysisFrozenInput& frozen);

// The sampling and cutting note of the toolbar; `text` is left alone when there is nothing to say.
void toolbarNoteText(const dsp::analysis::AnalysisBudget& budget, bool clipped, std::string& text);
// The translated message for a kernel's error tag.
const char* whyText(const std::string& tag);

// Refresh choices: 1, 2 and 5 Hz.
constexpr double kChoices[] = {1.0, 2.0, 5.0};
constexpr const char* kChoiceLabels[] = {"1 Hz", "2 Hz", "5 Hz"};
// The entry a rate shows: the first within 0.01 of it, else 1 ("2 Hz").
int refreshChoiceIndex(double hz);

// Whether to compute now: always when dirty, otherwise when the refresh time has come, the range
// moved and the panel does not show a frozen copy. Re-arms `nextDue` whenever the time came.
bool analysisDue(double& nextDue, bool dirty, double refreshHz, double now, bool rangeMoved, bool held);

}  // namespace gui
