#include "dsp/core/ChannelStore.h"

#include <algorithm>

namespace dsp {

void ChannelStore::configure(uint32_t slotCount, uint32_t digitalBits, uint64_t windowSamples) {
    install(prepare(slotCount, digitalBits, windowSamples));
}

ChannelStore::Prepared ChannelStore::prepare(uint32_t slotCount, uint32_t digitalBits, uint64_t windowSamples) const {
    Prepared p;
    p.slotCount = slotCount;
    p.digitalBits = digitalBits;
    p.window = std::max<uint64_t>(windowSamples, 2);
    // Same sizes: consumers holding a trace keep a valid one.
    p.keepTraces = slotCount == traces_.size() && p.window == window_;
    p.keepDigital = p.keepTraces && digitalBits == digitalBits_;
    if (!p.keepTraces) {
        p.traces.reserve(slotCount);
        for (uint32_t i = 0; i < slotCount; ++i)
            p.traces.push_back(std::make_unique<ChannelTrace>(p.window, uint16_t(i)));
    }
    if (!p.keepDigital && digitalBits > 0) p.digital = std::make_unique<DigitalTrace>(p.window);
    return p;
}

void ChannelStore::install(Prepared&& prepared) {
    if (prepared.keepTraces) {
        for (auto& trace : traces_) trace->reset();
    } else {
        window_ = prepared.window;
        traces_ = std::move(prepared.traces);
    }
    if (prepared.keepDigital) {
        if (digital_) digital_->reset();
    } else {
        digital_ = std::move(prepared.digital);
    }
    digitalBits_ = prepared.digitalBits;
}

void ChannelStore::reset() {
    for (auto& trace : traces_) trace->reset();
    if (digital_) digital_->reset();
}

void ChannelStore::onAnalog(uint16_t slot, const float* samples, uint32_t count) {
    if (slot < traces_.size()) traces_[slot]->push(samples, count);
}

void ChannelStore::onDigital(const uint64_t* words, uint32_t count) {
    if (digital_) digital_->push(words, count);
}

void ChannelStore::onRawFrames(const uint8_t*, uint32_t) {}

}  // namespace dsp
