#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/RunContext.h"
#include "dsp/processing/TriggerCore.h"
#include "dsp/recording/TriggerRecorder.h"
#include "gui/config/TriggerProfile.h"

// The trigger editor's decisions over values: which signals may trigger, report curve-group ids and
// channel lists, and how the editor's two columns share the width.
namespace gui {

// One signal a trigger source may read; `kind` is coded as in dsp::TriggerDef.
struct TriggerSignalChoice {
    uint8_t kind = 0;
    uint16_t channel = 0;
    std::string label;
};

// Raw analog channels without the information channel, then at most 64 digital bits.
std::vector<TriggerSignalChoice> triggerSignalChoices(const dsp::RunContext& context);
// The first choice of the source's kind and channel, -1 when there is none.
int findTriggerSignal(const std::vector<TriggerSignalChoice>& choices, const dsp::TriggerDef& source);
// Points the source at the choice; mode, threshold and invert stay.
void applyTriggerSignal(const TriggerSignalChoice& choice, dsp::TriggerDef& source);
bool armAllowed(const TriggerProfile& profile, bool blocked);
// The status chip's text (Chinese, for gui::tr) and theme role number; role -1 is the neutral chip.
const char* triggerChipText(const dsp::TriggerRecorder::Stats& stats, int& role);

// "g" and the smallest number from 1 no group uses.
std::string newTriggerGroupId(const std::vector<dsp::TriggerReportGroup>& groups);
// Comma-separated channel numbers: each piece read as strtoul does, kept when it has a digit and is at
// most 65535, repeats dropped.
std::vector<uint16_t> parseTriggerChannels(const std::string& text);
std::string formatTriggerChannels(const std::vector<uint16_t>& channels);

struct TriggerColumns {
    bool twoColumns = false;
    float leftWidth = 0;   // the whole width in one column
    float fieldWidth = 0;  // input fields of the settings
};
TriggerColumns triggerColumnFit(float width, float labelWidth, float spacing);

}  // namespace gui
