#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/processing/AnalysisCore.h"
#include "gui/canvas/AnalysisPanels.h"
#include "gui/canvas/MeasureTable.h"

// The saved page of canvases: plain values that hold nothing of the live canvases, so a layout stays
// valid when the page changes. Every channel is saved by number and by the name it had, which lets a
// restore follow a renumbered channel. The records enforce no limit: what is accepted is the reader's
// business (LayoutLimits.h), what fits the page the restore's.
namespace gui {

// The channel set a layout was captured for.
struct ChannelFingerprint {
    uint32_t analogCount = 0;      // analog traces of the display store: raw, derived and power outputs
    uint32_t digitalBits = 0;      // of the frame layout, capped at 64
    double effectiveRateHz = 0.0;  // frame rate times oversampling ratio

    bool operator==(const ChannelFingerprint&) const = default;
};

// One analog trace of a plot, drawn as raw value * gain + offset.
struct TraceLayout {
    uint16_t channel = 0;
    std::string name;
    double gain = 1.0;
    double offset = 0.0;

    bool operator==(const TraceLayout&) const = default;
};

// One digital logic row of a plot.
struct DigitalLayout {
    uint16_t channel = 0;  // bit number
    std::string name;

    bool operator==(const DigitalLayout&) const = default;
};

// One cell of a meter row; the codes are those of MeterStat and MeterScope.
struct MeterCellLayout {
    bool analog = true;
    uint16_t channel = 0;
    std::string name;
    int32_t stat = 0;
    int32_t scope = 0;
    double tailMs = 100.0;
    int32_t digits = 3;
    bool alarmOn = false;
    double alarmLo = 0.0;
    double alarmHi = 0.0;

    bool operator==(const MeterCellLayout&) const = default;
};

// One row of a measure table.
struct MeasureRowLayout {
    bool analog = true;
    uint16_t channel = 0;
    std::string name;

    bool operator==(const MeasureRowLayout&) const = default;
};

// One panel: the common fields, then the fields of every kind side by side, of which only those of
// its own kind mean anything (the others stay at their defaults).
struct PanelLayout {
    std::string id;
    std::string title;
    std::string kind = "plot";  // the kind's tag (kPanelKindTags)
    double weight = 1.0;        // split weight in the canvas's stack
    bool collapsed = false;

    // Plot. windowSeconds is also a spectrogram's time width.
    double windowSeconds = 1.0;
    double refreshHz = 50.0;
    uint32_t pxPerBucket = 4;
    bool followLatest = true;
    bool yLocked = false;
    double yMin = 0.0;
    double yMax = 1.0;
    std::vector<TraceLayout> traces;
    std::vector<DigitalLayout> digitals;
    double laneShare = 0.0;  // of the plot height for the logic rows; 0 = sized by their count

    // Meter row.
    double meterRefreshHz = 2.0;
    std::vector<MeterCellLayout> cells;

    // Measure table; measureScope is a MeterScope code.
    std::vector<MeasureRowLayout> rows;
    int32_t measureScope = 0;
    double measureTailMs = 100.0;
    double measureRefreshHz = 2.0;
    int32_t digits = 3;
    MeasureColumns columns;

    // Spectrogram; window, style and unit are held as their tags.
    bool hasSignal = false;
    bool signalAnalog = true;
    uint16_t signalChannel = 0;
    std::string signalName;
    double freqResolutionHz = 20.0;
    double maxFreqHz = 1000.0;
    std::string window = "hann";
    double dbFloor = -90.0;
    double dbRange = 90.0;
    double fullScale = 0.0;  // 0 = half the range of the sample type
    std::string style = "waterfall";
    std::string yUnit = "dbfs";

    // Data terminal; lineEnding is a dsp::TerminalLineEnding code.
    bool rxHex = false;
    bool rxTimestamp = true;
    bool autoscroll = true;
    uint32_t maxKb = 256;
    double sidebarShare = 0.34;
    double sendShare = 0.28;
    bool txHex = false;
    int32_t lineEnding = 0;
    bool periodic = false;
    uint32_t periodMs = 1000;
    std::string sendText;

    // Trend; trendStat is a dsp::analysis::TrendStat code, the scopes below AnalysisScope codes.
    AnalysisSourceLayout trendSource;
    int32_t trendStat = static_cast<int32_t>(dsp::analysis::TrendStat::Rms);
    double windowMs = 250.0;
    double trendRefreshHz = 2.0;
    int32_t trendScope = 0;
    double trendTailMs = 250.0;

    // Histogram.
    AnalysisSourceLayout histogramSource;
    double histogramRefreshHz = 2.0;
    int32_t histogramScope = 0;
    double histogramTailMs = 250.0;

    // XY.
    AnalysisSourceLayout xSource;
    AnalysisSourceLayout ySource;
    double xyRefreshHz = 2.0;
    int32_t xyScope = 0;
    double xyTailMs = 250.0;

    bool operator==(const PanelLayout&) const = default;
};

struct CanvasLayout {
    std::string id;
    std::string title;
    bool shareWidth = true;     // the plot panels share one view width
    double contourShare = 0.0;  // of the canvas height for the whole-run contour; 0 = the default
    std::vector<PanelLayout> panels;

    bool operator==(const CanvasLayout&) const = default;
};

struct PageLayout {
    int32_t version = 2;  // what capture writes; the restore judges the rest
    ChannelFingerprint fingerprint;
    std::vector<CanvasLayout> canvases;
    // Layouts saved while one contour served the whole page kept its share here; read, never written.
    double pageContourShare = 0.0;

    bool operator==(const PageLayout&) const = default;
};

}  // namespace gui
