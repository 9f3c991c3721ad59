#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/ChannelTrace.h"
#include "dsp/core/DigitalTrace.h"
#include "dsp/core/ParseSink.h"
#include "dsp/core/RowStaging.h"

namespace dsp {

// Recent samples of every channel slot for display and measurement: one ChannelTrace per slot (raw
// channels, then derived and power outputs) and one DigitalTrace for all digital bits. The parser
// thread writes it (as a parse sink, and the derived stages through onAnalog) and runs configure
// and reset; the interface thread reads the traces without a lock.
class ChannelStore : public IParseSink {
public:
    // The traces a configuration needs beyond those the store has, built before it takes effect.
    struct Prepared {
        uint32_t slotCount = 0;
        uint32_t digitalBits = 0;
        uint64_t window = 0;
        bool keepTraces = false;   // same slot count and window: the traces are emptied in place
        bool keepDigital = false;  // and the same digital bit count
        std::vector<std::unique_ptr<ChannelTrace>> traces;
        std::unique_ptr<DigitalTrace> digital;
    };

    // Rebuilds the traces when the slot count or window changes, otherwise only empties them; the
    // digital trace is rebuilt unless nothing changed. A window below 2 counts as 2.
    void configure(uint32_t slotCount, uint32_t digitalBits, uint64_t windowSamples);
    // configure in two steps: prepare allocates (and may throw std::bad_alloc, leaving the store as
    // it is); install takes what was prepared and cannot fail.
    Prepared prepare(uint32_t slotCount, uint32_t digitalBits, uint64_t windowSamples) const;
    void install(Prepared&& prepared);
    // Empties every trace, keeping the sizes.
    void reset();
    // ChannelTrace::holdPyramid for every trace: a loader that alone reads the store lets the
    // pyramids publish once, when it releases them.
    void holdPyramids(bool hold);

    void onAnalog(uint16_t slot, const float* samples, uint32_t count) override;
    void onDigital(const uint64_t* words, uint32_t count) override;
    void onRawFrames(const uint8_t* bytes, uint32_t byteCount) override;
    // Rows of raw channels go straight into their traces (channel c into slot c), each sample
    // converted, stored and reduced into its base bucket in one pass; false, taking nothing, when
    // the raw traces do not move in step, a call would lap a ring or a pyramid would not take the
    // pass's whole base buckets.
    bool onAnalogRows(const AnalogRows& rows) override;

    uint32_t traceCount() const { return uint32_t(traces_.size()); }
    // nullptr for a slot at or beyond traceCount().
    const ChannelTrace* trace(uint32_t slot) const { return slot < traces_.size() ? traces_[slot].get() : nullptr; }
    // nullptr when the layout has no digital bits.
    const DigitalTrace* digitalTrace() const { return digital_.get(); }
    // Samples per trace the store was asked to keep (each ring rounds it up to a power of two).
    uint64_t window() const { return window_; }
    uint32_t digitalBits() const { return digitalBits_; }

private:
    // The base buckets of a pass over rows; made at the first pass.
    struct Staging {
        std::vector<wave::Extremes> buckets;
    };

    // Rows [first, first + count) of each raw trace, a channel at a time (a bucket's start or end).
    void pushColumns(const AnalogRows& rows, uint32_t channels, uint64_t first, uint32_t count);

    std::vector<std::unique_ptr<ChannelTrace>> traces_;
    std::unique_ptr<Staging> staging_;
    std::unique_ptr<DigitalTrace> digital_;
    uint64_t window_ = 0;
    uint32_t digitalBits_ = 0;
};

}  // namespace dsp
