#pragma once

#include <cstdint>
#include <string>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"

// How a saved binding finds its signal among the channels in force: by its number, else by the
// name it had when it was saved.
namespace gui::LayoutFile {

enum class BindingOutcome : int {
    Kept = 0,          // at its number, silently
    Rebound = 1,       // found by name at another number
    KeptByNumber = 2,  // at its number, although the signal there now has another name
    Dropped = 3,
};

// `resolved` is the saved index unless the binding was rebound; `note` is empty only for Kept.
BindingOutcome resolveBinding(const dsp::ChannelStore& store, const dsp::RunContext& context, bool analog,
                              uint16_t index, const std::string& name, uint16_t& resolved, std::string& note);

// Appends `note` after "；" unless it is empty or `notes` already holds it.
void noteOnce(std::string& notes, const std::string& note);

}  // namespace gui::LayoutFile
