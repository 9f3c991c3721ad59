#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/RunContext.h"
#include "dsp/processing/DerivedSignals.h"
#include "dsp/processing/PowerConfig.h"

// The power-group editor's decisions over values: labels and availability of the output groups, the
// draft check of one group with what the apply will do about it, inputs and ids of new groups.
namespace gui {

// 0 no problem; 1 the apply adjusts the group; 2 the apply deletes it; 3 the apply is refused.
enum class PowerDraftVerdict : int { None = 0, Adjust = 1, Delete = 2, Refuse = 3 };

// The Chinese label of an output-group tag, for gui::tr; the tag's own text when unknown.
const char* powerGroupLabel(const std::string& tag);
// The Chinese label of an IEEE 1459 output id (the id itself when unknown).
const char* power1459Label(const std::string& id);
// Why the tag cannot be chosen for these settings (a Chinese text), or null when it can.
const char* powerTagUnavailable(const dsp::PowerConfig& config, const std::string& tag);

// The first problem of group `index` as a sentence, empty when none; `outputCount` is what the group
// would produce (0 when it cannot be configured).
std::string powerDraftProblem(size_t index, const std::vector<dsp::PowerGroup>& groups,
                              const std::vector<dsp::DerivedDef>& derivedDefs, const dsp::RunContext& context,
                              uint32_t& outputCount, PowerDraftVerdict* verdict);
const char* powerVerdictPrefix(PowerDraftVerdict verdict);

// Brings the list to n inputs: new ones on raw channels from `startChannel` on, skipping the
// information channel, the last channel once the walk runs out; existing ones stay.
void powerFillInputs(std::vector<dsp::DerivedInput>& inputs, size_t n, uint32_t startChannel,
                     const dsp::RunContext& context);
// "pa" for 0, "pa" + (n + 1) otherwise; the counter moves on.
std::string nextPowerGroupId(uint64_t& counter);

}  // namespace gui
