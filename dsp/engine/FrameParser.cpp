/*
 * Turns back-to-back wire frames into float samples per channel and digital words, and locates the
 * sync word in a stream that has lost alignment. parse takes whole frames from the start of the
 * buffer and gives the sink the raw bytes first, then the analog channels in ascending order, then
 * the digital words if the layout has some. It does not check sync words itself; looksAligned and
 * resync do that. The sink gets pointers into scratch buffers, and the analog one is overwritten
 * by the next channel, so samples must be used or copied within the callback.
 */
#include "dsp/engine/FrameParser.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace dsp {

namespace {

constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

inline uint16_t byteSwap(uint16_t w) { return __builtin_bswap16(w); }
inline uint32_t byteSwap(uint32_t w) { return __builtin_bswap32(w); }
inline uint64_t byteSwap(uint64_t w) { return __builtin_bswap64(w); }

// Reads an unaligned word stored in the opposite byte order when `swap` is set.
template <typename Word>
inline Word loadWord(const uint8_t* p, bool swap) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return swap ? byteSwap(w) : w;
}

// Converts `count` samples `stride` bytes apart; the type and byte order are fixed per instance,
// so the loop carries no per-sample branch.
template <typename Raw, bool BigEndian>
void convertStrided(const uint8_t* src, size_t stride, uint32_t count, float* out) {
    using Word = std::conditional_t<sizeof(Raw) == 2, uint16_t, uint32_t>;
    constexpr bool kSwap = BigEndian != kHostBigEndian;
    auto one = [](const uint8_t* p) {
        const Word w = loadWord<Word>(p, kSwap);
        if constexpr (std::is_same_v<Raw, float>) {
            return std::bit_cast<float>(w);
        } else {
            // The cast to Raw restores the sign before the conversion: 0xFFFF becomes -1 as
            // int16_t and 65535 as uint16_t. 32-bit values beyond 24 significant bits are rounded
            // by float.
            return static_cast<float>(static_cast<Raw>(w));
        }
    };
    if (stride == sizeof(Raw)) {
        // Contiguous run (grouped by channel): a constant stride lets the compiler vectorise.
        for (uint32_t i = 0; i < count; ++i) out[i] = one(src + size_t(i) * sizeof(Raw));
        return;
    }
    // Four samples are converted per round and the last loop takes the rest: for a count of 10, i
    // stops at 8 and two samples remain.
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        out[i] = one(src);
        out[i + 1] = one(src + stride);
        out[i + 2] = one(src + 2 * stride);
        out[i + 3] = one(src + 3 * stride);
        src += 4 * stride;
    }
    for (; i < count; ++i, src += stride) out[i] = one(src);
}

using AnalogConverter = void (*)(const uint8_t*, size_t, uint32_t, float*);

AnalogConverter analogConverter(SampleType type, bool bigEndian) {
    // Rows are indexed by the numeric value of SampleType, so both orders must match. The index is
    // not checked here; parse validates the layout before it gets this far.
    static constexpr AnalogConverter kTable[5][2] = {
        {convertStrided<int16_t, false>, convertStrided<int16_t, true>},
        {convertStrided<uint16_t, false>, convertStrided<uint16_t, true>},
        {convertStrided<int32_t, false>, convertStrided<int32_t, true>},
        {convertStrided<uint32_t, false>, convertStrided<uint32_t, true>},
        {convertStrided<float, false>, convertStrided<float, true>},
    };
    return kTable[static_cast<uint8_t>(type)][bigEndian ? 1 : 0];
}

// Assembles the D-byte digital block of every sample point of `frames` frames.
template <unsigned D, bool BigEndian>
void gatherWords(const uint8_t* bytes, size_t frameBytes, uint32_t frames, uint32_t points, uint64_t* out) {
    for (uint32_t f = 0; f < frames; ++f) {
        // The digital block starts right after the 4-byte sync word. The position is computed anew
        // for each frame, which skips the analog bytes in between.
        const uint8_t* p = bytes + size_t(f) * frameBytes + 4;
        for (uint32_t k = 0; k < points; ++k, p += D) {
            uint64_t word = 0;
            if constexpr (D == 8 || D == 4 || D == 2) {
                using Word = std::conditional_t<D == 8, uint64_t, std::conditional_t<D == 4, uint32_t, uint16_t>>;
                word = loadWord<Word>(p, BigEndian != kHostBigEndian);
            } else {
                // Widths without a matching integer type are built byte by byte: 01 02 03 gives
                // 0x010203 in big-endian order and 0x030201 in little-endian order.
                for (unsigned b = 0; b < D; ++b) {
                    const unsigned shift = BigEndian ? 8 * (D - 1 - b) : 8 * b;
                    word |= uint64_t(p[b]) << shift;
                }
            }
            *out++ = word;
        }
    }
}

using DigitalGatherer = void (*)(const uint8_t*, size_t, uint32_t, uint32_t, uint64_t*);

DigitalGatherer digitalGatherer(uint32_t digitalBytes, bool bigEndian) {
    static constexpr DigitalGatherer kTable[8][2] = {
        {gatherWords<1, false>, gatherWords<1, true>}, {gatherWords<2, false>, gatherWords<2, true>},
        {gatherWords<3, false>, gatherWords<3, true>}, {gatherWords<4, false>, gatherWords<4, true>},
        {gatherWords<5, false>, gatherWords<5, true>}, {gatherWords<6, false>, gatherWords<6, true>},
        {gatherWords<7, false>, gatherWords<7, true>}, {gatherWords<8, false>, gatherWords<8, true>},
    };
    // The width must be 1 to 8. A width of 0 would index before the table, which is why parse
    // calls gatherDigital only when there are digital bytes.
    return kTable[digitalBytes - 1][bigEndian ? 1 : 0];
}

// The sync word as it appears on the wire, read back as a host-order integer.
uint32_t wireSyncWord(const FrameLayout& layout) {
    // Swapping the wanted value once lets raw 4-byte loads be compared directly. For a big-endian
    // layout on a little-endian host, 0x11223344 becomes 0x44332211.
    return layout.bigEndian != kHostBigEndian ? byteSwap(layout.syncWord) : layout.syncWord;
}

}  // namespace

FrameParser::FrameParser(const FrameLayout& layout) : layout_(layout) {
    // Sizing for a full batch up front spares parse from allocating later. The product is taken in
    // 64 bits so that it cannot wrap.
    growScratch(uint64_t(frameCap) * layout_.oversampleRatio);
}

void FrameParser::setLayout(const FrameLayout& layout) {
    layout_ = layout;
    lastError_.clear();
    lastFrameCount_ = 0;
    // growScratch validates layout_, so the new layout has to be assigned before this call.
    growScratch(uint64_t(frameCap) * layout_.oversampleRatio);
}

void FrameParser::growScratch(uint64_t samples) {
    // A layout that cannot be parsed gets no scratch: its ratio may be anything.
    std::string ignored;
    // Both buffers are resized together, so the size of one stands for both. They never shrink,
    // and a smaller layout reuses what is there.
    if (!layout_.isValid(ignored) || samples <= analogScratch_.size()) return;
    analogScratch_.resize(samples);
    digitalScratch_.resize(samples);
}

bool FrameParser::looksAligned(const uint8_t* bytes, size_t length) const {
    if (length < 4) return false;
    uint32_t head;
    std::memcpy(&head, bytes, 4);
    return head == wireSyncWord(layout_);
}

uint32_t FrameParser::resync(const uint8_t* bytes, size_t length) const {
    if (length < 4) return kNoSyncFound;
    // Offsets must stay below the "none" answer.
    const size_t last = std::min<size_t>(length - 4, kNoSyncFound - 1);
    const uint32_t want = wireSyncWord(layout_);
    // This is the byte that lies first in memory, so memchr can jump between candidates instead of
    // comparing a word at every offset.
    const auto first = static_cast<uint8_t>(kHostBigEndian ? want >> 24 : want);
    const uint8_t* p = bytes;
    // One past the last offset where four bytes still fit: for a length of 10 that offset is 6,
    // and the read there ends with the buffer.
    const uint8_t* end = bytes + last + 1;
    while (p < end) {
        p = static_cast<const uint8_t*>(std::memchr(p, first, size_t(end - p)));
        if (!p) break;
        uint32_t word;
        std::memcpy(&word, p, 4);
        if (word == want) return static_cast<uint32_t>(p - bytes);
        // After a false candidate the search moves on by a single byte, since the real sync word
        // may begin inside the four bytes just compared.
        ++p;
    }
    return kNoSyncFound;
}

uint32_t FrameParser::parse(const uint8_t* bytes, size_t length, IParseSink& sink) {
    lastError_.clear();
    lastFrameCount_ = 0;
    if (!layout_.isValid(lastError_)) return 0;
    const uint64_t frameBytes = layout_.frameBytes();
    // The consumed byte count must fit the sink's 32-bit length.
    const uint64_t frames64 = std::min<uint64_t>({length / frameBytes, frameCap, UINT32_MAX / frameBytes});
    // Less than one whole frame consumes nothing and leaves the sink uncalled.
    if (frames64 == 0) return 0;
    const auto frames = static_cast<uint32_t>(frames64);
    // Trailing bytes are left to the caller: 1000 bytes of 300-byte frames give 3 frames and 900
    // consumed, if frameCap allows 3.
    const auto consumed = static_cast<uint32_t>(frames64 * frameBytes);
    const uint32_t samples = frames * layout_.oversampleRatio;
    growScratch(samples);

    sink.onRawFrames(bytes, consumed);
    for (uint32_t c = 0; c < layout_.analogChannels; ++c) {
        gatherAnalog(bytes, frames, c);
        sink.onAnalog(static_cast<uint16_t>(c), analogScratch_.data(), samples);
    }
    if (layout_.digitalBytes() > 0) {
        gatherDigital(bytes, frames);
        sink.onDigital(digitalScratch_.data(), samples);
    }
    lastFrameCount_ = frames;
    return consumed;
}

void FrameParser::gatherAnalog(const uint8_t* bytes, uint32_t frames, uint32_t channel) {
    const AnalogConverter convert = analogConverter(layout_.sampleType, layout_.bigEndian);
    const size_t frameBytes = layout_.frameBytes();
    const size_t sampleBytes = layout_.sampleBytes();
    const uint32_t points = layout_.oversampleRatio;
    // With 4 channels, 2-byte samples and 8 points, channel 2 starts 4 bytes into the analog area
    // when interleaved, with samples 8 bytes apart. When grouped it starts at byte 32, with
    // samples 2 bytes apart.
    const size_t first =
        layout_.analogOffset() + (layout_.interleaved ? channel * sampleBytes : size_t(channel) * points * sampleBytes);
    const size_t step = layout_.interleaved ? size_t(layout_.analogChannels) * sampleBytes : sampleBytes;
    float* out = analogScratch_.data();
    // With one point per frame, a channel's samples lie exactly one frame apart, so a single
    // converter call covers the batch instead of one call per frame.
    if (points == 1) {
        convert(bytes + first, frameBytes, frames, out);
        return;
    }
    for (uint32_t f = 0; f < frames; ++f)
        convert(bytes + size_t(f) * frameBytes + first, step, points, out + size_t(f) * points);
}

void FrameParser::gatherDigital(const uint8_t* bytes, uint32_t frames) {
    const DigitalGatherer gather = digitalGatherer(layout_.digitalBytes(), layout_.bigEndian);
    gather(bytes, layout_.frameBytes(), frames, layout_.oversampleRatio, digitalScratch_.data());
}

}  // namespace dsp
