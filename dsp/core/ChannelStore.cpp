#include "dsp/core/ChannelStore.h"

#include <algorithm>

namespace dsp {

void ChannelStore::configure(uint32_t slotCount, uint32_t digitalBits, uint64_t windowSamples) {
    const uint64_t window = std::max<uint64_t>(windowSamples, 2);
    if (slotCount == traces_.size() && window == window_) {
        // Same sizes: consumers holding a trace keep a valid one.
        for (auto& trace : traces_) trace->reset();
        if (digitalBits == digitalBits_) {
            if (digital_) digital_->reset();
            return;
        }
    } else {
        window_ = window;
        traces_.clear();
        traces_.reserve(slotCount);
        for (uint32_t i = 0; i < slotCount; ++i) traces_.push_back(std::make_unique<ChannelTrace>(window, uint16_t(i)));
    }
    digital_.reset();
    if (digitalBits > 0) digital_ = std::make_unique<DigitalTrace>(window_);
    digitalBits_ = digitalBits;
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
