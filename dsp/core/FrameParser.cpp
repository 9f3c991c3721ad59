/*
 * Cuts a buffer of whole frames into samples and digital words and feeds them to a sink. A parse
 * call hands over the raw bytes first, then the analog data, then the digital words. Analog data
 * goes out as rows when the layout is interleaved and the sink takes them, otherwise as converted
 * columns, one callback per channel. The columns share one scratch array that the next channels
 * overwrite, so a sink must use or copy them inside its callback. Parsing does not check sync
 * words; looksAligned and resync are there to find the frame boundary it relies on.
 */
#include "dsp/core/FrameParser.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dsp/core/SampleConverters.h"

namespace dsp {

namespace {

constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

inline uint16_t byteSwap(uint16_t w) { return __builtin_bswap16(w); }
inline uint32_t byteSwap(uint32_t w) { return __builtin_bswap32(w); }
inline uint64_t byteSwap(uint64_t w) { return __builtin_bswap64(w); }

// Reads an unaligned word stored in the opposite byte order when `swap` is set.
template <typename Word>
inline Word loadWord(const uint8_t* p, bool swap) {
    // Frame fields can sit at odd addresses, so the word is copied out instead of read through a
    // cast pointer.
    Word w;
    std::memcpy(&w, p, sizeof w);
    return swap ? byteSwap(w) : w;
}

// Widths of 2, 4 and 8 bytes load as one word, the others byte by byte, with the unused high bits
// zero. For D = 3 the bytes 01 02 03 give 0x010203 in big endian and 0x030201 in little endian.
template <unsigned D, bool BigEndian>
inline uint64_t loadDigitalWord(const uint8_t* p) {
    if constexpr (D == 8 || D == 4 || D == 2) {
        using Word = std::conditional_t<D == 8, uint64_t, std::conditional_t<D == 4, uint32_t, uint16_t>>;
        return loadWord<Word>(p, BigEndian != kHostBigEndian);
    } else {
        uint64_t word = 0;
        for (unsigned b = 0; b < D; ++b) word |= uint64_t(p[b]) << (BigEndian ? 8 * (D - 1 - b) : 8 * b);
        return word;
    }
}

// Assembles the D-byte digital block of every sample point of `frames` frames.
template <unsigned D, bool BigEndian>
void gatherWords(const uint8_t* bytes, size_t frameBytes, uint32_t frames, uint32_t points, uint64_t* out) {
    const uint8_t* block = bytes + 4;
    if (points == 1) {
        for (uint32_t f = 0; f < frames; ++f) out[f] = loadDigitalWord<D, BigEndian>(block + size_t(f) * frameBytes);
        return;
    }
    for (uint32_t f = 0; f < frames; ++f, block += frameBytes) {
        for (uint32_t k = 0; k < points; ++k) *out++ = loadDigitalWord<D, BigEndian>(block + size_t(k) * D);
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
    // `digitalBytes` must be 1 to 8. The caller skips layouts without digital data, and validation
    // refuses more than 64 bits.
    return kTable[digitalBytes - 1][bigEndian ? 1 : 0];
}

// The sync word as it appears on the wire, read back as a host-order integer.
uint32_t wireSyncWord(const FrameLayout& layout) {
    // Swapping the wanted word once lets the searches compare raw loads. On a little-endian host,
    // a big-endian layout with sync word 0x12345678 has 12 34 56 78 on the wire, which loads as
    // 0x78563412.
    return layout.bigEndian != kHostBigEndian ? byteSwap(layout.syncWord) : layout.syncWord;
}

// One channel's points of every frame, `pointStride` bytes apart inside a frame.
void convertPoints(detail::ChannelConverter convert, const uint8_t* first, size_t frameBytes, size_t pointStride,
                   uint32_t frames, uint32_t points, float* out) {
    // With one point per frame the samples are a whole frame apart, so a single call covers all
    // frames instead of one call for each.
    if (points == 1) {
        convert(first, frameBytes, frames, out);
        return;
    }
    for (uint32_t f = 0; f < frames; ++f)
        convert(first + size_t(f) * frameBytes, pointStride, points, out + size_t(f) * points);
}

}  // namespace

FrameParser::FrameParser(const FrameLayout& layout) : layout_(layout) { prepareScratch(); }

void FrameParser::setLayout(const FrameLayout& layout) {
    layout_ = layout;
    lastError_.clear();
    lastFrameCount_ = 0;
    prepareScratch();
}

void FrameParser::prepareScratch() {
    // A layout that cannot be parsed gets no scratch: its ratio may be anything.
    std::string ignored;
    if (layout_.isValid(ignored)) growScratch(uint64_t(frameCap) * layout_.oversampleRatio);
}

namespace {

// Interleaved layouts convert four channels per pass and need four columns.
uint64_t analogColumns(const FrameLayout& layout) { return layout.interleaved && layout.analogChannels >= 4 ? 4 : 1; }

}  // namespace

// Must agree with what growScratch allocates. Ratio 4 with 8 interleaved channels takes 4 * (8 + 4
// * 4) = 96 bytes.
uint64_t FrameParser::scratchBytesPerFrame(const FrameLayout& layout) {
    return uint64_t(layout.oversampleRatio) * (sizeof(uint64_t) + analogColumns(layout) * sizeof(float));
}

// Only ever enlarges. The two arrays are checked apart because a new layout can need more analog
// columns for the same number of samples.
void FrameParser::growScratch(uint64_t samples) {
    const uint64_t columns = analogColumns(layout_);
    if (samples > digitalScratch_.size()) digitalScratch_.resize(samples);
    if (samples * columns > analogScratch_.size()) analogScratch_.resize(samples * columns);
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
    const auto first = static_cast<uint8_t>(kHostBigEndian ? want >> 24 : want);
    const uint8_t* p = bytes;
    // One past the last offset that still has four bytes after it: for length 10, offsets 0 to 6
    // are tried. This keeps the four-byte copy below inside the buffer.
    const uint8_t* end = bytes + last + 1;
    while (p < end) {
        p = static_cast<const uint8_t*>(std::memchr(p, first, size_t(end - p)));
        if (!p) break;
        uint32_t word;
        std::memcpy(&word, p, 4);
        if (word == want) return static_cast<uint32_t>(p - bytes);
        // Moves on by one byte, not four, as a real sync word may begin inside the failed
        // candidate.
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
    if (frames64 == 0) return 0;
    const auto frames = static_cast<uint32_t>(frames64);
    const auto consumed = static_cast<uint32_t>(frames64 * frameBytes);
    // Cannot wrap: each sample point takes at least one byte of its frame, and the bytes of all
    // frames together were just limited to 32 bits.
    const uint32_t samples = frames * layout_.oversampleRatio;
    // Needed here as well as in setLayout, since frameCap may have been raised in between.
    growScratch(samples);

    sink.onRawFrames(bytes, consumed);
    if (layout_.analogChannels > 0) {
        // A layout grouped by channel never offers rows, and a sink that answers false gets the
        // columns instead.
        const bool taken =
            layout_.interleaved && sink.onAnalogRows(AnalogRows::of(layout_, bytes, bytes + length, frames));
        if (!taken) gatherAnalog(bytes, frames, sink);
    }
    if (layout_.digitalBytes() > 0) {
        gatherDigital(bytes, frames);
        sink.onDigital(digitalScratch_.data(), samples);
    }
    // Set after the callbacks, so a sink that asks during the call reads 0.
    lastFrameCount_ = frames;
    return consumed;
}

void FrameParser::gatherAnalog(const uint8_t* bytes, uint32_t frames, IParseSink& sink) {
    const detail::SampleConverter convert = detail::sampleConverter(layout_.sampleType, layout_.bigEndian);
    const size_t frameBytes = layout_.frameBytes();
    const size_t sampleBytes = layout_.sampleBytes();
    const uint32_t channels = layout_.analogChannels;
    const uint32_t points = layout_.oversampleRatio;
    const size_t samples = size_t(frames) * points;
    const uint8_t* analog = bytes + layout_.analogOffset();
    float* scratch = analogScratch_.data();
    uint32_t c = 0;
    if (layout_.interleaved) {
        // Sample point k of a frame holds every channel side by side.
        const size_t pointStride = size_t(channels) * sampleBytes;
        // Column j starts at scratch + j * samples. Six channels go as one pass for 0 to 3, then 4
        // and 5 singly in the loop below.
        for (; c + 4 <= channels; c += 4) {
            convert.fourChannels(analog + c * sampleBytes, frameBytes, pointStride, frames, points, scratch, samples);
            for (uint32_t j = 0; j < 4; ++j)
                sink.onAnalog(static_cast<uint16_t>(c + j), scratch + j * samples, uint32_t(samples));
        }
        for (; c < channels; ++c) {
            convertPoints(convert.channel, analog + c * sampleBytes, frameBytes, pointStride, frames, points, scratch);
            sink.onAnalog(static_cast<uint16_t>(c), scratch, uint32_t(samples));
        }
        return;
    }
    // Grouped by channel: each channel's points of a frame are one contiguous run.
    for (; c < channels; ++c) {
        // With 4 points of 2 bytes, channel 3 starts 3 * 4 * 2 = 24 bytes into the analog block,
        // its points 2 bytes apart.
        convertPoints(convert.channel, analog + size_t(c) * points * sampleBytes, frameBytes, sampleBytes, frames,
                      points, scratch);
        sink.onAnalog(static_cast<uint16_t>(c), scratch, uint32_t(samples));
    }
}

// Writes frames * oversampleRatio words, so the scratch must have been grown first.
void FrameParser::gatherDigital(const uint8_t* bytes, uint32_t frames) {
    const DigitalGatherer gather = digitalGatherer(layout_.digitalBytes(), layout_.bigEndian);
    gather(bytes, layout_.frameBytes(), frames, layout_.oversampleRatio, digitalScratch_.data());
}

}  // namespace dsp
