// Parses the input as a trigger channel list; every channel appears once, and the list comes back
// unchanged from its own text.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/tabs/TriggerEditRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<uint16_t> channels = gui::parseTriggerChannels(text);
    std::vector<uint16_t> sorted = channels;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) std::abort();
    if (gui::parseTriggerChannels(gui::formatTriggerChannels(channels)) != channels) std::abort();
    return 0;
}
