// Derives a frame layout from the first bytes, then resynchronises and parses the rest, checking
// every call against the wire format decoded sample by sample, and the display store's pass over the
// call's rows against its plain twin.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dsp/core/FrameParser.h"
#include "dsp/core/RowStaging.h"
#include "tests/support/StagePassTargets.h"

namespace {

// Walks the input as a receiver would: finds the next sync position, parses the whole frames from
// there and moves on by the bytes used. Before each parse the entry point gives the sink the frame
// pointer and the expected frame count; the sink then checks the callbacks as they arrive, and the
// loop checks what the parser reports afterwards. For interleaved layouts the same frames also go
// through the wide and the plain row pass, whose outputs must agree.
constexpr size_t kHeaderBytes = 9;

void require(bool condition) {
    if (!condition) std::abort();
}

// Assembles up to eight bytes: 12 34 gives 0x1234 in big-endian order and 0x3412 otherwise. With n
// = 0 the result is 0.
uint64_t readBytes(const uint8_t* p, uint32_t n, bool bigEndian) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * (bigEndian ? n - 1 - i : i));
    return v;
}

float referenceSample(const dsp::FrameLayout& l, const uint8_t* p) {
    // The casts below drop the unused upper bytes and restore the sign. 32-bit integers beyond
    // 2^24 may be rounded by the conversion to float.
    const uint64_t raw = readBytes(p, l.sampleBytes(), l.bigEndian);
    switch (l.sampleType) {
        case dsp::SampleType::Int16:
            return float(int16_t(raw));
        case dsp::SampleType::Uint16:
            return float(uint16_t(raw));
        case dsp::SampleType::Int32:
            return float(int32_t(raw));
        case dsp::SampleType::Uint32:
            return float(uint32_t(raw));
        default: {
            const auto bits = uint32_t(raw);
            float v;
            std::memcpy(&v, &bits, 4);
            return v;
        }
    }
}

bool sameFloat(float a, float b) {
    // Any NaN matches any other, whatever its payload. Other values are compared by bits, so 0.0
    // and -0.0 count as different.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, 4) == 0;
}

// Checks the order and the counts of one parse call and every value handed out.
struct CheckingSink : dsp::IParseSink {
    // A reference, so the layout must outlive the sink.
    const dsp::FrameLayout& layout;
    const uint8_t* frames = nullptr;
    uint32_t frameCount = 0;
    // The channel the next analog callback must carry; after a complete call it equals the channel
    // count.
    uint32_t nextChannel = 0;
    bool sawRaw = false, sawDigital = false;

    explicit CheckingSink(const dsp::FrameLayout& l) : layout(l) {}

    // Must run before every parse: the callbacks compare against these values, and a sawRaw left
    // set would fail the next call.
    void begin(const uint8_t* bytes, uint32_t count) {
        frames = bytes;
        frameCount = count;
        nextChannel = 0;
        sawRaw = sawDigital = false;
    }
    void onRawFrames(const uint8_t* bytes, uint32_t byteCount) override {
        // The raw callback comes first, once, and must point at the input itself rather than at a
        // copy.
        require(!sawRaw && bytes == frames);
        sawRaw = true;
        require(byteCount == frameCount * layout.frameBytes());
    }
    void onAnalog(uint16_t channel, const float* samples, uint32_t count) override {
        // Channels must arrive in ascending order without gaps, after the raw frames and before
        // the digital words.
        require(sawRaw && !sawDigital && channel == nextChannel++);
        const uint32_t n = layout.oversampleRatio, m = layout.analogChannels, s = layout.sampleBytes();
        require(count == frameCount * n);
        for (uint32_t f = 0; f < frameCount; ++f) {
            for (uint32_t k = 0; k < n; ++k) {
                // With 3 channels, ratio 2 and two-byte samples, channel 1 at k = 1 lies (1 * 3 +
                // 1) * 2 = 8 bytes into the samples when interleaved, and (1 * 2 + 1) * 2 = 6 when
                // not.
                const size_t at = f * layout.frameBytes() + layout.analogOffset() +
                                  (layout.interleaved ? (k * m + channel) : (channel * n + k)) * s;
                require(sameFloat(samples[f * n + k], referenceSample(layout, frames + at)));
            }
        }
    }
    void onDigital(const uint64_t* words, uint32_t count) override {
        // Digital words come last, after every channel; a layout without analog channels passes
        // here straight after the raw callback.
        require(sawRaw && !sawDigital && nextChannel == layout.analogChannels);
        sawDigital = true;
        const uint32_t n = layout.oversampleRatio, d = layout.digitalBytes();
        require(count == frameCount * n);
        for (uint32_t f = 0; f < frameCount; ++f) {
            for (uint32_t k = 0; k < n; ++k) {
                // One word for each point, put together by byte order alone; msbFirst plays no
                // part in it.
                require(words[f * n + k] ==
                        readBytes(frames + f * layout.frameBytes() + 4 + k * d, d, layout.bigEndian));
            }
        }
    }
};


// Every whole bucket of rows of the call, each group of channels, as the store's wide pass and as
// its plain twin: the same samples and base buckets, and nothing read beyond the buffer.
void checkRowPasses(const dsp::FrameLayout& layout, const uint8_t* frames, const uint8_t* end, uint32_t frameCount) {
    // The end given here is that of the whole input, which may lie beyond the frames of this call.
    const dsp::AnalogRows rows = dsp::AnalogRows::of(layout, frames, end, frameCount);
    kvtest::StagePassTargets wide, plain;
    for (uint64_t first = 0; first + 16 <= rows.count(); first += dsp::kStageRows) {
        // Rounded down to whole buckets of 16 rows: if 50 rows remain and a pass can hold them, 48
        // are staged and the last two are left out.
        const auto count = uint32_t(std::min<uint64_t>(dsp::kStageRows, rows.count() - first) / 16 * 16);
        for (uint32_t c0 = 0; c0 < layout.analogChannels; c0 += dsp::kStageChannels) {
            dsp::stageRowsWide(rows, first, count, c0, wide.targets());
            dsp::stageRowsPlain(rows, first, count, c0, plain.targets());
            // The last group may have fewer channels than a pass handles, so only the slots of
            // existing channels are compared; the targets are reused and the other slots have no
            // defined content here.
            for (uint32_t k = 0; k < dsp::kStageChannels && c0 + k < layout.analogChannels; ++k) {
                const std::vector<float> w = wide.samples(k, count), p = plain.samples(k, count);
                require(std::memcmp(w.data(), p.data(), count * sizeof(float)) == 0);  // bit for bit, NaN too
                require(std::memcmp(wide.buckets.data() + k * dsp::kStageBuckets,
                                    plain.buckets.data() + k * dsp::kStageBuckets,
                                    count / 16 * sizeof(wave::Extremes)) == 0);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) return 0;
    dsp::FrameLayout layout;
    layout.digitalBits = (data[0] % 10) * 8;  // 72 is refused
    layout.analogChannels = data[1] % 24;
    layout.sampleType = static_cast<dsp::SampleType>(data[2] % 6);  // 5 is refused
    layout.bigEndian = data[3] & 1;
    layout.msbFirst = data[3] & 2;
    layout.interleaved = data[3] & 4;
    layout.oversampleRatio = data[4] % 9;  // 0 is refused
    // Without this flag the default sync word stays in place. Byte 5 serves twice, as part of the
    // sync word and as the source of the frame cap.
    if (data[3] & 8) std::memcpy(&layout.syncWord, data + 5, 4);
    const uint32_t cap = 1 + data[5] % 32;

    const uint8_t* bytes = data + kHeaderBytes;
    const size_t length = size - kHeaderBytes;
    dsp::FrameParser parser(layout);
    // Set even for a refused layout, which is parsed all the same and must yield no frames and an
    // error.
    parser.frameCap = cap;
    std::string error;
    const bool valid = layout.isValid(error);
    CheckingSink sink(layout);

    size_t pos = 0;
    while (pos < length) {
        const uint32_t skip = parser.resync(bytes + pos, length - pos);
        if (skip == dsp::kNoSyncFound) {
            // Giving up is allowed only if fewer than four bytes are left or the current position
            // is not aligned.
            require(length - pos < 4 || !parser.looksAligned(bytes + pos, length - pos));
            break;
        }
        require(skip <= length - pos - 4);
        // The skip must lead to the first aligned position, so none of the bytes passed over may
        // look aligned.
        for (uint32_t i = 0; i < skip; ++i) require(!parser.looksAligned(bytes + pos + i, length - pos - i));
        pos += skip;
        require(parser.looksAligned(bytes + pos, length - pos));

        // The count follows from the lengths alone, whatever the sync bytes of later frames hold:
        // 100 bytes with 24-byte frames and a cap of 3 give min(4, 3) = 3 frames, so 72 bytes are
        // used.
        const uint64_t expectedFrames = valid ? std::min<uint64_t>((length - pos) / layout.frameBytes(), cap) : 0;
        sink.begin(bytes + pos, uint32_t(expectedFrames));
        const uint32_t used = parser.parse(bytes + pos, length - pos, sink);
        require(parser.lastFrameCount() == expectedFrames);
        require(used == expectedFrames * (valid ? layout.frameBytes() : 0));
        // Too few bytes for a frame is not an error; only a refused layout leaves a message.
        require(valid == parser.lastError().empty());
        require(sink.sawRaw == (expectedFrames > 0));
        if (expectedFrames > 0) {
            require(sink.nextChannel == layout.analogChannels);
            require(sink.sawDigital == (layout.digitalBits > 0));
            if (layout.interleaved && layout.analogChannels > 0)
                checkRowPasses(layout, bytes + pos, bytes + length, uint32_t(expectedFrames));
        }
        // When nothing was used, one byte is stepped over; otherwise resync would find the same
        // position again and the loop would not end.
        pos += used == 0 ? 1 : used;
    }
    return 0;
}
