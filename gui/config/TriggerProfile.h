#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/processing/TriggerCore.h"
#include "dsp/recording/TriggerRecorder.h"

namespace gui {

// The trigger settings as the interface edits them and as the trigger section of a configuration file
// stores them: sources and their combination, spans, hit limit, storage and report settings.
struct TriggerProfile {
    std::vector<dsp::TriggerDef> sources;
    dsp::TriggerCombine combine = dsp::TriggerCombine::And;
    double preMs = 500.0;
    double postMs = 2000.0;
    uint32_t maxHitsPerEpisode = 10;
    std::string baseDir;
    std::string namePrefix = "trigger";
    bool compress = true;
    int32_t compressionLevel = 3;
    bool recordData = true;
    dsp::TriggerReportConfig report;
};

}  // namespace gui
