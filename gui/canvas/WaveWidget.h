#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/ChannelTrace.h"
#include "dsp/core/DigitalTrace.h"
#include "gui/canvas/SignalOption.h"

namespace gui {

// The state of a plot panel: the traces and logic rows it shows over a time window. The page sets
// the follow and snapshot flags and the time origin every frame; the toolbar raises one-shot
// requests; the plot leaves its outputs (the visible range, the plot rectangle, the fetched range,
// the cursors, the frame's counts) for the toolbar, the canvas and the page. Fields marked "not
// saved" are view state that layouts do not store.
struct WaveWidget {
    // One trace's fetched points, re-plotted while nothing new is in view.
    struct Cache {
        std::vector<uint64_t> indices;  // global sample indices
        std::vector<double> values;     // raw sample values, NaN where invalid
        uint64_t storeCount = 0;        // the store's sample count at the fetch
        bool stale = true;              // fetched for another range (hidden meanwhile)
        // What the points were fetched for, so that a view that only moved on fetches only the
        // new part.
        uint16_t channel = 0;
        bool fromCopy = false;
        uint64_t base = 0;  // global index of the source's sample 0
        uint64_t first = 0;
        uint64_t end = 0;
        uint64_t bucket = 0;       // 0: raw samples
        uint64_t completeEnd = 0;  // the source's buckets before it were complete at the fetch
        uint32_t pixels = 0;
        uint32_t factor = 0;
    };

    std::string id = "wave_1";
    std::string title = "波形";
    std::vector<TraceBind> traces;  // legend order
    std::vector<DigitalBind> digitalRows;
    uint16_t scaleSelection = 0;  // channel whose gain and offset the toolbar edits
    bool scaleSelectionValid = false;
    double windowSeconds = 1.0;  // one screen
    double refreshHz = 50.0;     // re-fetches of an unchanged range while following
    bool followLatest = true;
    bool followedLastFrame = true;
    double timeOrigin = 0.0;  // seconds of the display store's sample 0
    bool snapshotOnFreeze = true;
    uint8_t yLocked = 0;
    double yMin = 0.0;  // while locked
    double yMax = 1.0;
    // While unlocked, Y is fitted to the data every frame until the user pans or zooms it (not saved).
    bool yFitArmed = true;
    uint32_t pxPerBucket = 4;
    float allottedHeight = 0;  // plot and logic rows, set by the canvas body each frame
    double laneShare = 0.0;    // logic rows' share of the height; 0: automatic
    float plotHeightPx = 0;    // this frame's heights
    float lanesHeightPx = 0;
    std::array<float, 4> plotRect{};   // min x, min y, max x, max y of the plot area this frame
    std::array<float, 4> logicRect{};  // the same of the logic rows' plot area
    std::array<float, 4> toolbarRect{};
    std::array<float, 4> snapshotButtonRect{};
    std::array<float, 4> copyButtonRect{};
    std::array<float, 4> scaleComboRect{};
    float toolbarRowWidth = 0;
    bool inMainViewport = true;
    double sampleRate = 0.0;  // of the last frame drawn
    double dataYSpan = 0.0;   // max - min of the finite values shown in the last frame
    double viewYMin = 0.0;    // the Y axis of the last frame
    double viewYMax = 1.0;
    // Private copies of the traces while frozen, one slot per trace (null when none), with the global
    // index of each copy's first sample.
    std::vector<std::unique_ptr<dsp::ChannelTrace>> snapshotCopies;
    std::vector<uint64_t> copyStarts;
    uint64_t snapshotStart = 0;  // global sample range [start, end) of the snapshot
    uint64_t snapshotEnd = 0;
    bool snapshotTaken = false;
    double snapshotT0 = 0.0;  // the view's times when the snapshot was taken
    double snapshotT1 = 0.0;
    std::unique_ptr<dsp::DigitalTrace> digitalSnapshot;
    uint64_t digitalSnapshotStart = 0;
    bool snapshotOutlivedStore = false;  // the store it was copied from has been emptied since
    bool cursorsOn = false;              // not saved
    double cursorA = 0.0;                // seconds
    double cursorB = 0.0;
    bool cursorsPlaced = false;
    double cursorFractionA = 0.25;  // of the visible span
    double cursorFractionB = 0.75;
    bool fractionsTrackView = false;
    double recordedViewT0 = 0.0;  // the view the fractions were last taken in while frozen
    double recordedViewT1 = 0.0;
    bool recordedViewValid = false;
    bool cursorAInside = false;  // the cursor's sample exists in the data shown
    bool cursorBInside = false;
    uint64_t cursorASample = 0;
    uint64_t cursorBSample = 0;
    double deltaX = 0.0;
    double inverseDeltaX = 0.0;
    // One-shot requests of the toolbar.
    bool resetRequest = false;
    bool unlockYRequest = false;
    bool fitLockYRequest = false;
    bool freezeRequest = false;     // served by the page
    bool pngRequest = false;        // served by the page's snapshot handler
    uint8_t visibilityRequest = 0;  // 1 hide all traces, 2 show all
    double panOffset = 0.0;         // seconds dragged during playback; the canvas body takes it
    bool cursorDragging = false;
    double visibleT0 = 0.0;  // the X axis of this frame, seconds
    double visibleT1 = 0.0;
    uint64_t bucketSize = 0;  // level-of-detail bucket of the first trace
    double pxPerBucketAchieved = 0.0;
    uint32_t linesDrawn = 0;
    uint32_t tracesListed = 0;
    uint64_t pointsPlotted = 0;
    int32_t toolbarRows = 0;
    uint64_t logicRowsDrawn = 0;
    uint64_t edgesNotDrawn = 0;  // most edges one logic row had to leave out
    uint64_t fetchFirst = 0;     // sample range [first, end) of the last data fetch
    uint64_t fetchEnd = 0;
    std::array<float, 4> sliderMinusRect{};  // x, y, width, height
    std::array<float, 4> sliderPlusRect{};
    // Scratch, grown only and reused every frame.
    std::vector<Cache> caches;
    std::vector<dsp::ChannelTrace::Point> pointBuffer;
    std::vector<double> xBuffer;
    std::vector<double> yBuffer;
    std::vector<uint64_t> edgeBuffer;
    std::vector<double> logicX;
    std::vector<double> logicY;
    std::vector<float> copyScratch;
    double nextRefetchTime = 0.0;  // interface clock
    uint64_t storeSeen = 0;        // the store's sample count at the last draw; fewer: it was emptied
    bool forceRedraw = true;       // the next frame fetches every trace again
};

}  // namespace gui
