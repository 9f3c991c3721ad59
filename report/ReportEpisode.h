#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/processing/TriggerCore.h"
#include "dsp/recording/TriggerRecorder.h"

// One trigger episode as a report needs it: a self-contained copy, built from a live snapshot or
// from an episode directory on disk, then shared read-only.
namespace report {

struct ReportEpisode {
    dsp::FrameLayout layout;
    double framePeriodUs = 50.0;
    double sampleRateHz = 0.0;  // sample points per second
    std::string interfaceText;  // empty when not recorded
    std::vector<std::string> analogNames;
    std::vector<std::string> digitalNames;
    std::vector<uint8_t> rawFrames;  // whole frames as received
    uint64_t frameCount = 0;
    uint64_t droppedBytes = 0;  // bytes not written to the episode's files; 0 = complete
    double preMs = 0.0;
    double postMs = 0.0;
    std::string timeText;
    std::string closeReason;  // as the trigger recorder tagged it
    std::string combine = "and";
    std::vector<dsp::TriggerDef> sources;
    uint64_t triggerFrame = 0;        // frames, counted from the episode's first frame
    std::vector<uint64_t> hitFrames;  // likewise
    uint64_t hitsTotal = 0;
    uint64_t hitsOmitted = 0;
    std::string saveDir;  // the report directory is made under it
    std::string episodeName;
};

// From an episode held in memory. False only for a null snapshot; `out` is then unchanged.
bool makeReportEpisode(const std::shared_ptr<const dsp::TriggerEpisodeSnapshot>& snapshot, ReportEpisode& out,
                       std::string& error);

// From an episode directory the trigger recorder wrote, read through the recording reader. On
// false `error` holds the sentence and `out` is unchanged.
bool makeReportEpisode(const std::string& episodeDir, ReportEpisode& out, std::string& error);

}  // namespace report
