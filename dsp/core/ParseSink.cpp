#include "dsp/core/ParseSink.h"

namespace dsp {

void SinkChain::onAnalog(uint16_t channel, const float* samples, uint32_t count) {
    for (IParseSink* sink : sinks) sink->onAnalog(channel, samples, count);
}

void SinkChain::onDigital(const uint64_t* words, uint32_t count) {
    for (IParseSink* sink : sinks) sink->onDigital(words, count);
}

void SinkChain::onRawFrames(const uint8_t* bytes, uint32_t byteCount) {
    for (IParseSink* sink : sinks) sink->onRawFrames(bytes, byteCount);
}

}  // namespace dsp
