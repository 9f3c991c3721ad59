/*
 * Checks that raw bytes are cut into frames and handed out as float samples per channel, packed
 * digital words and raw frame blocks. An encoder written separately from the parser builds the
 * input, the parser runs over it, and a recording sink keeps what arrives for comparison with
 * values recomputed from the same frame, point and channel numbers. Other tests use hand-written
 * bytes, so that encoder and parser cannot agree on a shared mistake. The rest cover the frame
 * cap, error reporting, scratch buffer growth and the search for the sync word.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/core/FrameParser.h"

namespace {

using dsp::FrameLayout;
using dsp::FrameParser;
using dsp::SampleType;

// Keeps a copy of everything a parse call hands out, and the order of the calls.
struct CopySink : dsp::IParseSink {
    // Grows over the sink's whole life, while the sample and word copies below are replaced by
    // each new call. Tests that compare the list therefore use a fresh sink per case.
    std::vector<std::string> calls;
    std::vector<std::vector<float>> analog;
    std::vector<uint64_t> digital;
    uint32_t rawBytes = 0;

    void onAnalog(uint16_t channel, const float* samples, uint32_t count) override {
        calls.push_back("analog " + std::to_string(channel) + " " + std::to_string(count));
        // Channels may arrive in any order: the outer list grows to fit the highest index seen,
        // and a channel that never came stays empty.
        if (analog.size() <= channel) analog.resize(channel + 1u);
        analog[channel].assign(samples, samples + count);
    }
    void onDigital(const uint64_t* words, uint32_t count) override {
        calls.push_back("digital " + std::to_string(count));
        digital.assign(words, words + count);
    }
    void onRawFrames(const uint8_t*, uint32_t byteCount) override {
        calls.push_back("raw " + std::to_string(byteCount));
        rawBytes = byteCount;
    }
};

// The sync word and the bit order within a byte keep their defaults; tests that depend on the sync
// word set it afterwards.
FrameLayout makeLayout(uint32_t digitalBits, uint32_t channels, SampleType type, uint32_t ratio, bool bigEndian,
                       bool interleaved) {
    FrameLayout l;
    l.digitalBits = digitalBits;
    l.analogChannels = channels;
    l.sampleType = type;
    l.oversampleRatio = ratio;
    l.bigEndian = bigEndian;
    l.interleaved = interleaved;
    return l;
}

uint32_t typeBytes(SampleType type) { return type == SampleType::Int16 || type == SampleType::Uint16 ? 2 : 4; }

// Writes `bytes` low-order bytes of `value` at `p` in the given byte order.
void putBytes(std::vector<uint8_t>& out, size_t p, uint64_t value, uint32_t bytes, bool bigEndian) {
    for (uint32_t b = 0; b < bytes; ++b) {
        const uint8_t v = static_cast<uint8_t>(value >> (8 * b));
        // Byte b is the b-th lowest of the value, so big-endian order stores it from the far end:
        // 0x1234 in two bytes puts 0x34 at p + 1 and 0x12 at p. The buffer must already be large
        // enough, since nothing is appended.
        out[p + (bigEndian ? bytes - 1 - b : b)] = v;
    }
}

// Raw bit pattern of sample (frame f, point k, channel c) and the value it must be delivered as.
uint32_t rawSample(SampleType type, uint32_t f, uint32_t k, uint32_t c) {
    // Each position gets its own seed as long as c stays below 17 and k * 17 + c below 131,
    // because the multiplier is odd and so maps different inputs to different 32-bit results. A
    // swapped frame, point or channel then shows up as a wrong value. The + 1 keeps the very first
    // seed from being zero.
    const uint32_t seed = 0x9E3779B9u * (f * 131 + k * 17 + c + 1);
    switch (type) {
        case SampleType::Int16:
        case SampleType::Uint16:
            // The upper half gives the 16-bit pattern: the first sample is 0x9E37, which must
            // arrive as -25033 when signed and 40503 when unsigned.
            return seed >> 16;
        case SampleType::Float32: {
            // Going through an integer keeps NaN and infinity out, so the result can be compared
            // with ==. The raw seed used directly as float bits could hit either.
            const float v = static_cast<float>(static_cast<int32_t>(seed)) / 1024.0f;
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            return bits;
        }
        default:
            return seed;
    }
}

// Samples are delivered unscaled, as their plain integer value in a float. The cast decides the
// sign, and 32-bit values beyond 24 significant bits are rounded just as the parser is expected to
// round them.
float expectedValue(SampleType type, uint32_t raw) {
    switch (type) {
        case SampleType::Int16:
            return static_cast<float>(static_cast<int16_t>(raw));
        case SampleType::Uint16:
            return static_cast<float>(static_cast<uint16_t>(raw));
        case SampleType::Int32:
            return static_cast<float>(static_cast<int32_t>(raw));
        case SampleType::Uint32:
            return static_cast<float>(raw);
        default: {
            float v;
            std::memcpy(&v, &raw, 4);
            return v;
        }
    }
}

// Builds frames byte by byte from the wire format's offsets, independent of the parser.
std::vector<uint8_t> encodeFrames(const FrameLayout& l, uint32_t frames) {
    // Per frame: n points, m analog channels, d digital bytes per point and s bytes per sample.
    // With 16 digital bits, 6 Int16 channels and ratio 3 a frame takes 4 + 3 * (2 + 6 * 2) = 46
    // bytes.
    const uint32_t n = l.oversampleRatio, m = l.analogChannels, d = l.digitalBits / 8, s = typeBytes(l.sampleType);
    const size_t frameBytes = 4 + n * (d + m * s);
    std::vector<uint8_t> out(frameBytes * frames);
    for (uint32_t f = 0; f < frames; ++f) {
        const size_t base = f * frameBytes;
        putBytes(out, base, l.syncWord, 4, l.bigEndian);
        for (uint32_t k = 0; k < n; ++k) {
            // Digital bytes go out in wire order whatever the byte order setting, which only
            // changes how the parser joins them into a word. Neighbouring bytes differ by 0x11, so
            // a swap is visible.
            for (uint32_t i = 0; i < d; ++i) out[base + 4 + k * d + i] = static_cast<uint8_t>(0x11 * (i + 1) + f + k);
        }
        // The digital fields of all points come first, then one analog block for the whole frame.
        const size_t a = base + 4 + n * d;
        for (uint32_t k = 0; k < n; ++k) {
            for (uint32_t c = 0; c < m; ++c) {
                // Interleaved data holds all channels of a point together, grouped data all points
                // of a channel. With 6 channels and ratio 3, point 1 of channel 2 is sample 1 * 6
                // + 2 = 8 or 2 * 3 + 1 = 7.
                const size_t at = a + (l.interleaved ? (k * m + c) : (c * n + k)) * s;
                putBytes(out, at, rawSample(l.sampleType, f, k, c), s, l.bigEndian);
            }
        }
    }
    return out;
}

TEST(FrameParser, DecodesEveryTypeOrderAndArrangement) {
    // Five types, two byte orders, two arrangements and three ratios make 60 layouts, all checked
    // sample by sample.
    const SampleType types[] = {SampleType::Int16, SampleType::Uint16, SampleType::Int32, SampleType::Uint32,
                                SampleType::Float32};
    for (SampleType type : types) {
        for (bool bigEndian : {false, true}) {
            for (bool interleaved : {false, true}) {
                for (uint32_t ratio : {1u, 3u, 4u}) {
                    // Six channels: one group of four converted together, then two alone.
                    FrameLayout l = makeLayout(16, 6, type, ratio, bigEndian, interleaved);
                    l.syncWord = 0x12345678;
                    const uint32_t frames = 5;
                    const std::vector<uint8_t> bytes = encodeFrames(l, frames);
                    FrameParser parser(l);
                    CopySink sink;
                    const std::string where = std::string(dsp::sampleTypeName(type)) + (bigEndian ? " BE" : " LE") +
                                              (interleaved ? " interleaved" : " grouped") + " ratio " +
                                              std::to_string(ratio);
                    ASSERT_EQ(parser.parse(bytes.data(), bytes.size(), sink), bytes.size()) << where;
                    EXPECT_EQ(parser.lastFrameCount(), frames);
                    // Sizes are asserted, not just expected, because the loops below index into
                    // these vectors.
                    ASSERT_EQ(sink.analog.size(), 6u) << where;
                    for (uint32_t c = 0; c < 6; ++c) {
                        ASSERT_EQ(sink.analog[c].size(), frames * ratio) << where;
                        for (uint32_t f = 0; f < frames; ++f) {
                            for (uint32_t k = 0; k < ratio; ++k) {
                                // Points run on across frame borders: at ratio 3, point 2 of frame
                                // 1 is sample 5 of its channel.
                                EXPECT_EQ(sink.analog[c][f * ratio + k], expectedValue(type, rawSample(type, f, k, c)))
                                    << where << " f" << f << " k" << k << " c" << c;
                            }
                        }
                    }
                    for (uint32_t f = 0; f < frames; ++f) {
                        for (uint32_t k = 0; k < ratio; ++k) {
                            const uint64_t b0 = 0x11 + f + k, b1 = 0x22 + f + k;
                            // The first wire byte is the high one in big-endian order, so the
                            // first point reads 0x1122, and 0x2211 in little-endian order.
                            const uint64_t word = bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
                            EXPECT_EQ(sink.digital[f * ratio + k], word) << where;
                        }
                    }
                }
            }
        }
    }
}

TEST(FrameParser, SampleBytesDeliverTheirValues) {
    struct Case {
        SampleType type;
        bool bigEndian;
        std::vector<uint8_t> sample;
        float expected;
    };
    // The same two bytes FF FE give 0xFFFE or 0xFEFF depending on the order, hence -2 or -257 when
    // signed. The largest Uint32 becomes 4294967296 because a float cannot hold 4294967295 and
    // rounds up.
    const Case cases[] = {
        {SampleType::Int16, true, {0xFF, 0xFE}, -2.0f},
        {SampleType::Int16, false, {0xFF, 0xFE}, -257.0f},
        {SampleType::Uint16, true, {0xFF, 0xFE}, 65534.0f},
        {SampleType::Uint16, false, {0xFF, 0xFE}, 65279.0f},
        {SampleType::Int32, true, {0x80, 0x00, 0x00, 0x00}, -2147483648.0f},
        {SampleType::Int32, false, {0xFF, 0xFF, 0xFF, 0xFF}, -1.0f},
        {SampleType::Uint32, false, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967296.0f},
        {SampleType::Uint32, true, {0x00, 0x00, 0x01, 0x02}, 258.0f},
        {SampleType::Float32, true, {0x3F, 0x80, 0x00, 0x00}, 1.0f},
        {SampleType::Float32, false, {0x00, 0x00, 0xC0, 0xBF}, -1.5f},
        {SampleType::Float32, true, {0xFF, 0x80, 0x00, 0x00}, -INFINITY},
    };
    for (const Case& c : cases) {
        const FrameLayout l = makeLayout(0, 1, c.type, 1, c.bigEndian, true);
        // Four equal bytes read the same in both byte orders, so one sync prefix serves every
        // case.
        std::vector<uint8_t> frame = {0x5A, 0x5A, 0x5A, 0x5A};
        frame.insert(frame.end(), c.sample.begin(), c.sample.end());
        FrameParser parser(l);
        CopySink sink;
        ASSERT_EQ(parser.parse(frame.data(), frame.size(), sink), frame.size());
        EXPECT_EQ(sink.analog.at(0).at(0), c.expected) << dsp::sampleTypeName(c.type) << (c.bigEndian ? " BE" : " LE");
    }

    // NaN bit patterns pass through as they are.
    const FrameLayout l = makeLayout(0, 1, SampleType::Float32, 1, false, true);
    const uint8_t frame[] = {0x5A, 0x5A, 0x5A, 0x5A, 0x01, 0x00, 0xC0, 0x7F};
    FrameParser parser(l);
    CopySink sink;
    parser.parse(frame, sizeof frame, sink);
    // NaN never compares equal, even to itself, so only its kind can be tested this way.
    EXPECT_TRUE(std::isnan(sink.analog.at(0).at(0)));
}

TEST(FrameParser, DigitalWordsFollowTheByteOrder) {
    struct Case {
        uint32_t bits;
        bool bigEndian;
        uint64_t expected;
    };
    // Wire bytes count up from 1. Fields narrower than 64 bits end up in the low bits of the word
    // with zeros above: three bytes give 0x010203 in big-endian order, not a value shifted to the
    // top.
    const Case cases[] = {
        {8, false, 0x01},         {24, false, 0x030201},           {24, true, 0x010203},
        {40, true, 0x0102030405}, {64, false, 0x0807060504030201}, {64, true, 0x0102030405060708},
    };
    for (const Case& c : cases) {
        const FrameLayout l = makeLayout(c.bits, 0, SampleType::Int16, 1, c.bigEndian, true);
        std::vector<uint8_t> frame = {0x5A, 0x5A, 0x5A, 0x5A};
        for (uint32_t b = 0; b < c.bits / 8; ++b) frame.push_back(static_cast<uint8_t>(b + 1));
        FrameParser parser(l);
        CopySink sink;
        ASSERT_EQ(parser.parse(frame.data(), frame.size(), sink), frame.size());
        ASSERT_EQ(sink.digital.size(), 1u);
        EXPECT_EQ(sink.digital[0], c.expected) << c.bits << (c.bigEndian ? " BE" : " LE");
    }
}

TEST(FrameParser, ConsumesWholeFramesUpToTheCap) {
    // 8 digital bits, 2 channels, ratio 2: 14-byte frames.
    const FrameLayout l = makeLayout(8, 2, SampleType::Int16, 2, false, true);
    const std::vector<uint8_t> bytes = encodeFrames(l, 1000);
    struct Case {
        size_t length;
        uint32_t cap;
        uint32_t frames;
    };
    // An incomplete frame is left for the caller: 35 bytes hold two frames, so 28 are consumed and
    // 7 remain. The cap limits a single call, so 14000 bytes with a cap of 256 consume only 256 *
    // 14 = 3584.
    const Case cases[] = {{13, 256, 0},      {14, 256, 1},        {35, 256, 2},
                          {14000, 256, 256}, {14000, 1000, 1000}, {140, 3, 3}};
    for (const Case& c : cases) {
        FrameParser parser(l);
        parser.frameCap = c.cap;
        CopySink sink;
        EXPECT_EQ(parser.parse(bytes.data(), c.length, sink), c.frames * 14u) << c.length;
        EXPECT_EQ(parser.lastFrameCount(), c.frames);
        // Too few bytes for a frame is a normal result of zero, not an error.
        EXPECT_EQ(parser.lastError(), "");
        if (c.frames == 0) {
            EXPECT_TRUE(sink.calls.empty());
            continue;
        }
        const std::string n = std::to_string(c.frames * 2);
        // Raw frames come first, then the analog channels in ascending order, then the digital
        // words. Counts are points per channel, two per frame here, not frames.
        const std::vector<std::string> expected = {"raw " + std::to_string(c.frames * 14), "analog 0 " + n,
                                                   "analog 1 " + n, "digital " + n};
        EXPECT_EQ(sink.calls, expected) << c.length;
    }
}

TEST(FrameParser, CallsOnlyTheBlocksTheLayoutHas) {
    struct Case {
        uint32_t digitalBits, channels;
        std::vector<std::string> calls;
    };
    // A block the layout lacks gets no call at all, not one with a count of zero. Two frames of 4
    // + 2 bytes make 12 raw bytes in the first case, two of 4 + 2 * 2 make 16 in the second.
    const Case cases[] = {
        {16, 0, {"raw 12", "digital 2"}},
        {0, 2, {"raw 16", "analog 0 2", "analog 1 2"}},
    };
    for (const Case& c : cases) {
        const FrameLayout l = makeLayout(c.digitalBits, c.channels, SampleType::Int16, 1, false, true);
        const std::vector<uint8_t> bytes = encodeFrames(l, 2);
        FrameParser parser(l);
        CopySink sink;
        parser.parse(bytes.data(), bytes.size(), sink);
        EXPECT_EQ(sink.calls, c.calls);
    }
}

TEST(FrameParser, InvalidLayoutReportsAndRecovers) {
    // Construction accepts a bad layout; the failure shows up as zero consumed bytes and an error
    // text.
    FrameParser parser(FrameLayout{});  // no channels at all
    const std::vector<uint8_t> bytes(64, 0x5A);
    CopySink sink;
    EXPECT_EQ(parser.parse(bytes.data(), bytes.size(), sink), 0u);
    EXPECT_EQ(parser.lastError(), "数字通道与模拟通道不能同时为 0，帧内必须至少有一段数据");
    EXPECT_TRUE(sink.calls.empty());

    parser.setLayout(makeLayout(0, 1, SampleType::Int16, 1, false, true));
    // A good layout clears the old error at once, before any further parse.
    EXPECT_EQ(parser.lastError(), "");
    // Frames are 4 + 2 = 6 bytes, so 64 bytes hold ten and leave 4 unread.
    EXPECT_EQ(parser.parse(bytes.data(), bytes.size(), sink), 60u);
    EXPECT_EQ(parser.lastError(), "");
    EXPECT_EQ(parser.lastFrameCount(), 10u);

    // A ratio no frame can have must not make the constructor allocate for it.
    FrameLayout huge = makeLayout(8, 1, SampleType::Int16, 0xFFFFFFFFu, false, true);
    FrameParser hugeParser(huge);
    EXPECT_EQ(hugeParser.scratchCapacity(), 0u);
    EXPECT_EQ(hugeParser.parse(bytes.data(), bytes.size(), sink), 0u);
    EXPECT_EQ(hugeParser.lastError(), "单帧长度超过 1 MB，拒绝该配置（可能是通道数量或位宽填错）");
}

TEST(FrameParser, ScratchIsSizedAheadAndGrowsOnlyWhenNeeded) {
    const FrameLayout small = makeLayout(0, 1, SampleType::Int16, 2, false, true);
    FrameParser parser(small);
    // Room is made at construction for 256 frames, the cap in force by default, times the points
    // per frame.
    EXPECT_EQ(parser.scratchCapacity(), 256u * 2);

    const FrameLayout wide = makeLayout(8, 1, SampleType::Int16, 8, false, true);
    parser.setLayout(wide);
    EXPECT_EQ(parser.scratchCapacity(), 256u * 8);
    const std::vector<uint8_t> bytes = encodeFrames(wide, 600);
    CopySink sink;
    parser.parse(bytes.data(), bytes.size(), sink);
    // Although 600 frames are on offer, the cap of 256 still holds, so the buffer set up by the
    // layout change is enough.
    EXPECT_EQ(parser.scratchCapacity(), 256u * 8);

    parser.frameCap = 600;
    EXPECT_EQ(parser.parse(bytes.data(), bytes.size(), sink), bytes.size());
    // Parsing under the raised cap handles all 600 frames in one go and grows the buffer to 600 *
    // 8 = 4800 points.
    EXPECT_EQ(parser.scratchCapacity(), 600u * 8);
    parser.setLayout(small);  // never shrinks
    EXPECT_EQ(parser.scratchCapacity(), 600u * 8);
}

TEST(FrameParser, AlignmentAndResync) {
    struct Case {
        uint32_t syncWord;
        bool bigEndian;
        std::vector<uint8_t> bytes;
        bool aligned;
        uint32_t resync;
    };
    // Alignment looks at offset 0 alone, while the search returns the first offset whose four
    // bytes form the sync word in the layout's byte order. Fewer than four bytes can never match,
    // and with ten bytes the last offset that fits is 10 - 4 = 6.
    const Case cases[] = {
        {0x12345678, true, {0x12, 0x34, 0x56, 0x78}, true, 0},
        {0x12345678, true, {0x78, 0x56, 0x34, 0x12}, false, dsp::kNoSyncFound},
        {0x12345678, false, {0x78, 0x56, 0x34, 0x12}, true, 0},
        {0x12345678, false, {0x78, 0x78, 0x56, 0x34, 0x12, 0x00}, false, 1},
        // Only at the last possible offset.
        {0x5A5A5A5A, false, {0x5A, 0x00, 0x5A, 0x5A, 0x5A, 0x01, 0x5A, 0x5A, 0x5A, 0x5A}, false, 6},
        {0x5A5A5A5A, false, {0x5A, 0x5A, 0x5A}, false, dsp::kNoSyncFound},
        {0x5A5A5A5A, true, {}, false, dsp::kNoSyncFound},
        {0x00000000, false, {0x01, 0x00, 0x00, 0x00, 0x00}, false, 1},
    };
    for (const Case& c : cases) {
        FrameLayout l = makeLayout(0, 1, SampleType::Int16, 1, c.bigEndian, true);
        l.syncWord = c.syncWord;
        // Both lookups work on a const parser, straight after construction and without a parse.
        const FrameParser parser(l);
        EXPECT_EQ(parser.looksAligned(c.bytes.data(), c.bytes.size()), c.aligned) << c.bytes.size();
        EXPECT_EQ(parser.resync(c.bytes.data(), c.bytes.size()), c.resync) << c.bytes.size();
    }
}

}  // namespace
