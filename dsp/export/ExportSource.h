#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/export/ExportCore.h"

namespace dsp {

// What the export window knows of a recording, read from its descriptions only.
struct ExportSource {
    struct Run {
        uint32_t firstShard = 0;  // shard numbers
        uint32_t lastShard = 0;
        uint64_t frames = 0;
        uint64_t startPoint = 0;  // the run's first time point on the recording's time axis
        double seconds = 0.0;
    };

    bool ok = false;  // opened, with at least one run
    std::string error;
    std::string directory;
    FrameLayout layout;
    double framePeriodUs = 0.0;
    double frameRate = 0.0;
    double sampleRate = 0.0;
    std::vector<std::string> analogNames;  // empty for an unnamed channel; may be shorter than the count
    std::vector<std::string> digitalNames;
    std::vector<Run> runs;
    bool compressed = false;
    std::string compression;
    int32_t compressionLevel = 0;
    uint64_t droppedBytes = 0;
    uint64_t startTimeUs = 0;  // 0: the recording carries no start time
    // The time-axis point recorded at startTimeUs (the session's first point).
    uint64_t sessionStartPoint = 0;
    std::string notes;
};

struct ExportEstimate {
    uint64_t rows = 0;
    uint64_t bytes = 0;
};

// Describes the recording at `path` (a recording directory or a file inside one); `source` is reset
// first. False with the reason in source.error when it cannot be opened or holds no run.
bool inspectExportSource(const std::string& path, ExportSource& source);

// The rows and the approximate bytes an export will write; zero for a request that exports nothing.
ExportEstimate estimateExport(const ExportSource& source, const ExportRequest& request);

// The wall-clock time of a span's first sample, in microseconds: the start time belongs to the session's
// first time point, so a point lies (point − that point) ÷ rate after it; 0 without a start time or rate.
uint64_t exportSpanStartUs(uint64_t startTimeUs, uint64_t sessionStartPoint, uint64_t spanStartPoint,
                           double sampleRate);

}  // namespace dsp
