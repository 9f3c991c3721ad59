#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "dsp/processing/TriggerCore.h"
#include "dsp/recording/TriggerRecorder.h"

namespace gui {

// The trigger settings as the interface edits them and as the trigger section of a configuration file
// stores them: sources and their combination, spans, hit limit, storage and report settings. A plain
// value: copies share nothing.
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

// Replaces `section` by the trigger section (format version 3) of `profile`. Cannot fail.
void triggerToJson(const TriggerProfile& profile, nlohmann::json& section);

// Reads a trigger section of version 1 to 3 into `profile`; members that are absent keep the profile's
// values. False with one sentence in `error` at the first member refused; `profile` may then hold part
// of the section and is meant to be dropped. Channel numbers above 65535 are refused, not cut.
bool triggerFromJson(const nlohmann::json& section, TriggerProfile& profile, std::string& error);

}  // namespace gui
