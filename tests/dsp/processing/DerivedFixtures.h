/*
 * Builds derived definitions, their operands and a power group in one expression each, and reads
 * back what a store slot holds. Each operand builder sets only the fields of its own kind and
 * leaves the rest at their defaults, so operands built alike compare equal. The reader copies
 * samples out, so its result stays valid while the store takes more.
 */
#pragma once

// Builders of derived definitions and a reader of store slots, shared by the derived-signal tests.
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/processing/DerivedSignals.h"
#include "dsp/processing/PowerConfig.h"

namespace derivedtest {

inline dsp::DerivedInput raw(uint32_t ch) {
    dsp::DerivedInput in;
    in.ch = ch;
    return in;
}

inline dsp::DerivedInput ref(const std::string& id) {
    dsp::DerivedInput in;
    in.derived = true;
    in.ref = id;
    return in;
}

inline dsp::DerivedInput powerRef(const std::string& id) {
    dsp::DerivedInput in;
    in.power = true;
    in.ref = id;
    return in;
}

// Names a store slot by number instead of a raw channel or an id. DerivedSignals takes such an
// operand directly, while the pipeline refuses it in a caller's definition.
inline dsp::DerivedInput absoluteSlot(uint32_t slot) {
    dsp::DerivedInput in;
    in.absolute = true;
    in.ch = slot;
    return in;
}

inline dsp::DerivedDef def(const std::string& id, const std::string& op, std::vector<dsp::DerivedInput> inputs,
                           const std::string& name = "") {
    dsp::DerivedDef d;
    d.id = id;
    d.name = name;
    d.op = op;
    d.inputs = std::move(inputs);
    return d;
}

inline dsp::DerivedDef filter(const std::string& id, const std::string& op, dsp::DerivedInput operand, double cutoff,
                              const std::string& name = "") {
    dsp::DerivedDef d = def(id, op, {std::move(operand)}, name);
    d.cutoff = cutoff;
    return d;
}

// A four-wire power group over raw channels 0 to 2 (voltages) and 3 to 5 (currents).
inline dsp::PowerGroup fourWireGroup(const std::string& id, const std::string& name = "") {
    dsp::PowerGroup group;
    group.id = id;
    group.name = name;
    group.config.wiring = 1;
    for (uint32_t ch = 0; ch < 6; ++ch)
        (ch < 3 ? group.config.voltage_inputs : group.config.current_inputs).push_back(raw(ch));
    return group;
}

// Every sample the slot's trace still holds, oldest first.
inline std::vector<float> held(const dsp::ChannelStore& store, uint32_t slot) {
    // A slot without a trace reads as empty, so a size check fails instead of a null access.
    const dsp::ChannelTrace* trace = store.trace(slot);
    if (!trace) return {};
    const uint64_t written = trace->samplesWritten();
    // Start and length both come from the one reading of written, so they agree.
    const uint64_t first = trace->oldestHeld(written);
    std::vector<float> out(written - first);
    trace->copySamples(first, out.size(), out.data());
    return out;
}

}  // namespace derivedtest
