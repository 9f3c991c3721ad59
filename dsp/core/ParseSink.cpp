/*
 * Fans one parse call out to several sinks, noting in tookRows_ which of them accepted the
 * unconverted rows, so that the converted samples that follow pass those by.
 */
#include "dsp/core/ParseSink.h"

#include <algorithm>

namespace dsp {

bool IParseSink::onAnalogRows(const AnalogRows&) { return false; }

void SinkChain::onAnalog(uint16_t channel, const float* samples, uint32_t count) {
    for (IParseSink* sink : sinks) {
        if (std::find(tookRows_.begin(), tookRows_.end(), sink) == tookRows_.end())
            sink->onAnalog(channel, samples, count);
    }
}

void SinkChain::onDigital(const uint64_t* words, uint32_t count) {
    for (IParseSink* sink : sinks) sink->onDigital(words, count);
}

// Each parse call starts here, so what sinks took belongs to the call before.
void SinkChain::onRawFrames(const uint8_t* bytes, uint32_t byteCount) {
    tookRows_.clear();
    for (IParseSink* sink : sinks) sink->onRawFrames(bytes, byteCount);
}

bool SinkChain::onAnalogRows(const AnalogRows& rows) {
    tookRows_.clear();
    for (IParseSink* sink : sinks)
        if (sink->onAnalogRows(rows)) tookRows_.push_back(sink);
    // With no sinks this is true too (0 == 0), and a sink listed twice that accepts twice is
    // counted twice.
    return tookRows_.size() == sinks.size();
}

}  // namespace dsp
