/*
 * Turns signal ids into names, labels and keys, and names back into ids, from the name tables of
 * the run context. Analog ids form one run, raw channels first and derived outputs after them;
 * derivedPosOfChannel decides on which side an id falls, and chanName and chanLabel both follow
 * it. Nothing is cached here, so each call reflects the context it is given.
 */
#include "gui/canvas/SignalLabels.h"

#include <algorithm>

#include "app/services/LangCatalog.h"

namespace gui {

namespace {

constexpr uint32_t kMaxDigitalBits = 64;

const std::string* nameAt(const std::vector<std::string>& names, uint64_t index) {
    return index < names.size() ? &names[index] : nullptr;
}

// "prefix" followed by " name" when the name exists and is not empty.
std::string withName(std::string prefix, const std::string* name) {
    if (name && !name->empty()) prefix += " " + *name;
    return prefix;
}

}  // namespace

bool derivedPosOfChannel(uint32_t id, const dsp::RunContext& context, uint32_t& position) {
    const uint32_t raw = context.layout.analogChannels;
    // The lower bound has to be tested first, because id - raw is unsigned and would wrap. With 8
    // raw channels and 3 derived names, id 9 gives position 1 and id 11 is refused; on refusal
    // position keeps its old value.
    if (id < raw || id - raw >= context.derivedNames.size()) return false;
    position = id - raw;
    return true;
}

std::string chanName(bool analog, uint32_t id, const dsp::RunContext& context) {
    const std::string* name = nullptr;
    uint32_t position = 0;
    if (!analog)
        name = nameAt(context.digitalNames, id);
    else if (derivedPosOfChannel(id, context, position))
        name = nameAt(context.derivedNames, position);
    else
        name = nameAt(context.analogNames, id);
    return name ? *name : std::string();
}

std::string chanLabel(bool analog, uint32_t id, const dsp::RunContext& context) {
    if (!analog) return withName("D" + std::to_string(id), nameAt(context.digitalNames, id));
    uint32_t position = 0;
    // Ids beyond the derived range also end up here. The shown number is one-based, so id 2 reads
    // CH3, and the 64-bit sum keeps the largest id from wrapping to 0.
    if (!derivedPosOfChannel(id, context, position))
        return withName("CH" + std::to_string(uint64_t(id) + 1), nameAt(context.analogNames, id));

    const std::string& name = context.derivedNames[position];
    // outputStages may be shorter than derivedNames: a missing entry counts as stage 0. When the
    // list is empty, no stage suffix is added at all.
    const int stage = position < context.outputStages.size() ? context.outputStages[position] : 0;
    if (stage == 1) return name;  // a power output is known by its own name
    std::string label = withName("派" + std::to_string(position), &name);
    if (stage == 2)
        label += tr(" ·后级");
    else if (!context.outputStages.empty())
        label += tr(" ·前级");
    return label;
}

bool findChannelByName(bool analog, const std::string& name, const dsp::RunContext& context, uint16_t& id) {
    id = 0;
    if (name.empty()) return false;
    // Counted across both analog lists, so a name shared by a raw and a derived channel is
    // ambiguous. candidate holds the last match and is meaningful only when there is exactly one.
    uint64_t matches = 0;
    uint64_t candidate = 0;
    const auto scan = [&](const std::vector<std::string>& names, uint64_t firstId) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] != name) continue;
            ++matches;
            candidate = firstId + i;
        }
    };
    if (analog) {
        scan(context.analogNames, 0);
        // Derived ids start at the layout's raw channel count, whatever the length of analogNames.
        scan(context.derivedNames, context.layout.analogChannels);
    } else {
        scan(context.digitalNames, 0);
    }
    // An id that does not fit 16 bits is refused rather than cut down to another channel's id.
    if (matches != 1 || candidate > UINT16_MAX) return false;
    id = uint16_t(candidate);
    return true;
}

std::string signalKey(bool analog, uint32_t id) { return (analog ? "A" : "D") + std::to_string(id); }

std::vector<SignalOption> listSignals(const dsp::ChannelStore& store, const dsp::RunContext& context) {
    std::vector<SignalOption> options;
    const uint32_t traces = store.traceCount();
    const uint32_t bits = std::min(context.layout.digitalBits, kMaxDigitalBits);
    options.reserve(traces + bits);
    // The 16-bit bound keeps the cast below from wrapping into ids already listed.
    for (uint32_t id = 0; id < traces && id <= UINT16_MAX; ++id) {
        if (context.infoChannel >= 0 && id == uint32_t(context.infoChannel)) continue;
        options.push_back({true, uint16_t(id), chanLabel(true, id, context)});
    }
    for (uint32_t bit = 0; bit < bits; ++bit) options.push_back({false, uint16_t(bit), chanLabel(false, bit, context)});
    return options;
}

}  // namespace gui
