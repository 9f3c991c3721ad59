#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/SignalOption.h"

// Names, labels, keys and the list of bindable signals, from the run context in force.
namespace gui {

// The signal's bare name from the context; empty when it has none.
std::string chanName(bool analog, uint32_t id, const dsp::RunContext& context);
// "CH3 name", "派0 name ·前级", a power output's own name, or "D2 name".
std::string chanLabel(bool analog, uint32_t id, const dsp::RunContext& context);
// The one signal that carries this name, byte for byte; false (id 0) for none or several.
bool findChannelByName(bool analog, const std::string& name, const dsp::RunContext& context, uint16_t& id);
// Whether the analog id is a derived or power output, and its position among those outputs.
bool derivedPosOfChannel(uint32_t id, const dsp::RunContext& context, uint32_t& position);
// "A12" or "D7": stable across names and languages.
std::string signalKey(bool analog, uint32_t id);
// Every analog trace of the store but the information channel, then the digital bits (at most 64).
std::vector<SignalOption> listSignals(const dsp::ChannelStore& store, const dsp::RunContext& context);

}  // namespace gui
