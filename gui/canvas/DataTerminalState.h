#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "dsp/core/DataTerminalCore.h"
#include "dsp/core/TerminalLineSplitter.h"

namespace gui {

// What the display has measured of its lines for one wrapping width: each line's unwrapped width
// (independent of the wrapping width), its height at that width, and the running top of every line,
// so a frame only draws the lines in view. After a width change the lines wider than the display
// have estimated heights until they are measured again, a budget of them per frame.
struct TerminalWrapCache {
    uint64_t generation = 0;  // the state's `displayGeneration` the entries belong to
    uint64_t first = 0;       // line number of the first entry
    float wrapWidth = -1;
    std::deque<float> natural;  // unwrapped width per line
    std::deque<float> heights;  // at wrapWidth
    std::deque<uint8_t> exact;  // 0 while the height is an estimate
    uint64_t estimated = 0;     // entries still estimated
    std::deque<double> tops;    // running top per line; the shown top is tops[i] - tops.front()
    double end = 0.0;           // running bottom of the last line
};

// The state of the data-terminal panel. The first eleven fields are the settings layouts store.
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

    std::deque<std::string> lines;      // oldest first, each shown as it is
    uint64_t displayBytes = 0;          // sum of line lengths + 1
    std::string displayText;            // every line followed by "\n", for copying
    dsp::TerminalLineSplitter pending;  // received text not yet ended by a newline
    uint64_t pendingSinceUs = 0;
    std::string status;  // the last failure of an engine operation
    uint64_t lastChunkUs = 0;
    bool follow = true;
    bool lastRawMode = false;
    uint64_t txBytes = 0;
    std::vector<uint8_t> periodicPayload;
    uint64_t periodicEchoed = 0;
    uint64_t lastDropped = 0;

    // The display's bookkeeping: the number of the first line (lines trimmed off the front so far)
    // and a count that every clear advances.
    uint64_t firstLine = 0;
    uint64_t displayGeneration = 0;
    TerminalWrapCache wrap;
};

}  // namespace gui
