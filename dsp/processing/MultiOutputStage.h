#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/processing/PowerEvents.h"

namespace dsp {

class ChannelStore;

// Span of output samples one advance/finalize call appended to every output of a stage.
struct StageWrite {
    uint64_t first = 0;  // output position before the call
    uint32_t count = 0;
};

// A stage that reads several input slots of the display store and appends several output slots,
// sample for sample in step with its inputs.
class IMultiOutputStage {
public:
    virtual ~IMultiOutputStage() = default;
    virtual uint32_t outputCount() const = 0;
    virtual std::vector<std::string> outputIds() const = 0;
    virtual std::vector<std::string> outputNames() const = 0;
    virtual bool configure(const std::vector<uint32_t>& inputSlots, uint32_t firstOutputSlot, double sampleRate,
                           uint32_t chunkHint, std::string& error, std::vector<std::string>& notes) = 0;
    // The input slots now hold samples up to start + count - 1.
    virtual StageWrite advance(ChannelStore& store, uint64_t start, uint32_t count) = 0;
    virtual StageWrite finalize(ChannelStore& store) = 0;
    virtual uint64_t validFrom() const { return 0; }
    virtual uint64_t invalidCount(uint32_t output) const {
        (void)output;
        return 0;
    }
    virtual const EventFit& lastEvent() const {
        static const EventFit none{};
        return none;
    }
    virtual void reset() = 0;
};

}  // namespace dsp
