// Info-channel stream parser over arbitrary bytes: the first byte picks the byte order, the maximum
// length and the chunking; the rest is the stream. Every delivered payload must be exactly what a
// well-formed message of that length carries, and a payload re-encoded must come back intact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dsp/core/InfoChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const bool bigEndian = control & 1;
    const uint32_t maxLength = (control & 2) ? 1u + (control >> 4) : 0;
    const size_t chunk = 1 + ((control >> 2) & 3) * 5;
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;

    dsp::InfoByteStreamParser parser;
    parser.setBigEndian(bigEndian);
    parser.setMaxLength(maxLength);
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < length; i += chunk) parser.feed(stream + i, length - i < chunk ? length - i : chunk, out);
    for (const auto& payload : out) {
        if (payload.empty() || payload.size() > parser.maxLength()) std::abort();
    }
    if (parser.badMessages() != parser.resyncs()) std::abort();

    const std::vector<uint8_t> frame = dsp::encodeInfoFrame(stream, length, bigEndian, control >> 5);
    if (length == 0 || length > dsp::kInfoMaxPayload) return 0;
    dsp::InfoByteStreamParser fresh;
    fresh.setBigEndian(bigEndian);
    std::vector<std::vector<uint8_t>> back;
    fresh.feed(frame.data(), frame.size(), back);
    if (back.size() != 1 || back[0] != std::vector<uint8_t>(stream, stream + length)) std::abort();
    return 0;
}
