#pragma once

// Display stores filled by hand on the test's thread, and run contexts that say a configuration is
// in force.
#include <cstdint>
#include <functional>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"

namespace panelstest {

inline dsp::RunContext appliedContext(double sampleRate, uint32_t analogChannels = 2, uint32_t digitalBits = 8) {
    dsp::RunContext context;
    context.configured = true;
    context.sampleRate = sampleRate;
    context.frameRate = sampleRate;
    context.layout.analogChannels = analogChannels;
    context.layout.digitalBits = digitalBits;
    return context;
}

// Appends `count` samples value(i), i counting on from the trace's head.
inline void pushSamples(dsp::ChannelStore& store, uint16_t slot, uint64_t count,
                        const std::function<double(uint64_t)>& value) {
    const uint64_t head = store.trace(slot)->samplesWritten();
    std::vector<float> samples(count);
    for (uint64_t i = 0; i < count; ++i) samples[i] = float(value(head + i));
    store.onAnalog(slot, samples.data(), uint32_t(count));
}

// Appends `count` digital words word(i), i counting on from the digital trace's head.
inline void pushWords(dsp::ChannelStore& store, uint64_t count, const std::function<uint64_t(uint64_t)>& word) {
    const uint64_t head = store.digitalTrace()->samplesWritten();
    std::vector<uint64_t> words(count);
    for (uint64_t i = 0; i < count; ++i) words[i] = word(head + i);
    store.onDigital(words.data(), uint32_t(count));
}

}  // namespace panelstest
