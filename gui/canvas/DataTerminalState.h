#pragma once

#include <cstdint>
#include <string>

#include "dsp/core/DataTerminalCore.h"

namespace gui {

// The state of the data-terminal panel; these settings are what layouts store.
struct DataTerminalState {
    bool rxHex = false;
    bool rxTimestamp = true;
    bool autoscroll = true;
    uint32_t maxKb = 256;
    double sidebarShare = 0.34;
    double sendShare = 0.28;
    bool txHex = false;
    dsp::TerminalLineEnding lineEnding = dsp::TerminalLineEnding::None;
    bool periodic = false;
    uint32_t periodMs = 1000;
    std::string sendText;
};

}  // namespace gui
