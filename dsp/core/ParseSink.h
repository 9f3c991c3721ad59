#pragma once

#include <cstdint>
#include <vector>

#include "dsp/core/AnalogRows.h"

namespace dsp {

// Consumer of parsed frames. One parse call delivers onRawFrames once, then onAnalog per
// channel in channel order, then onDigital once when the layout has digital bits. Pointers are
// valid only during the call, the raw bytes until the parse call that delivered them returns.
//
// For an interleaved layout the parser first offers the call's analog samples unconverted
// (onAnalogRows, after onRawFrames): a sink that takes them from the rows returns true and gets no
// onAnalog for the call, so that it converts each sample where it uses it.
class IParseSink {
public:
    virtual ~IParseSink() = default;
    virtual void onAnalog(uint16_t channel, const float* samples, uint32_t count) = 0;
    virtual void onDigital(const uint64_t* words, uint32_t count) = 0;
    virtual void onRawFrames(const uint8_t* bytes, uint32_t byteCount) = 0;
    // The default takes nothing.
    virtual bool onAnalogRows(const AnalogRows& rows);
};

// Forwards every call to its sinks in list order. Does not own them. onAnalog of a parse call goes
// only to the sinks that did not take the call's rows.
class SinkChain : public IParseSink {
public:
    std::vector<IParseSink*> sinks;

    void onAnalog(uint16_t channel, const float* samples, uint32_t count) override;
    void onDigital(const uint64_t* words, uint32_t count) override;
    void onRawFrames(const uint8_t* bytes, uint32_t byteCount) override;
    // True when every sink took them.
    bool onAnalogRows(const AnalogRows& rows) override;

private:
    std::vector<IParseSink*> tookRows_;  // of the current parse call
};

}  // namespace dsp
