#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/CanvasModel.h"

// How a saved binding finds its signal among the channels in force: by its number, else by the
// name it had when it was saved; and how a live binding follows its output through an apply.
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

// Where the derived and power outputs of a configuration begin, and which they are in slot order.
struct OutputMap {
    uint32_t rawCount = 0;
    std::vector<std::string> outputIds;  // derived definition ids, power group and quantity ids

    bool operator==(const OutputMap&) const = default;
};

OutputMap outputMapOf(const dsp::RunContext& context);

// Where a binding made under `before` binds under `now`: a raw channel stays at its number while
// the frame still has it, an output follows its id. Kept, Rebound (`resolved` moved) or Dropped
// (the channel or output is gone). A number beyond what `before` knew stays as it is.
BindingOutcome followOutput(const OutputMap& before, const OutputMap& now, uint16_t index, uint16_t& resolved);

// Every analog binding of the page, trend, histogram and XY sources included, moved from `before`
// to `now`; returns how many were removed.
uint64_t followOutputs(CanvasHost& host, const OutputMap& before, const OutputMap& now);

// Appends `note` after "；" unless it is empty or `notes` already holds it.
void noteOnce(std::string& notes, const std::string& note);

}  // namespace gui::LayoutFile
