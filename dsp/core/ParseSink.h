#pragma once

#include <cstdint>
#include <vector>

namespace dsp {

// Consumer of parsed frames. One parse call delivers onRawFrames once, then onAnalog per
// channel in channel order, then onDigital once when the layout has digital bits. Pointers are
// valid only during the call, the raw bytes until the parse call that delivered them returns.
class IParseSink {
public:
    virtual ~IParseSink() = default;
    virtual void onAnalog(uint16_t channel, const float* samples, uint32_t count) = 0;
    virtual void onDigital(const uint64_t* words, uint32_t count) = 0;
    virtual void onRawFrames(const uint8_t* bytes, uint32_t byteCount) = 0;
};

// Forwards every call to its sinks in list order. Does not own them.
class SinkChain : public IParseSink {
public:
    std::vector<IParseSink*> sinks;

    void onAnalog(uint16_t channel, const float* samples, uint32_t count) override;
    void onDigital(const uint64_t* words, uint32_t count) override;
    void onRawFrames(const uint8_t* bytes, uint32_t byteCount) override;
};

}  // namespace dsp
