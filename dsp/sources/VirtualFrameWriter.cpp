#include "dsp/sources/VirtualFrameWriter.h"

#include <bit>
#include <cstring>

namespace dsp {

// Where the slots of one channel lie, from the slot of the first point on.
struct SlotRun {
    uint8_t* slot = nullptr;
    uint32_t point = 0;  // within its frame
    uint32_t ratio = 1;
    uint64_t pointStep = 0;  // bytes to the slot of the next point of the same frame
    uint64_t frameStep = 0;  // bytes from the slot of a frame's last point to that of the next frame's first
};

namespace {

// `bytes` low-order bytes of `value` in the frame's byte order.
void putUnsigned(uint8_t* out, uint64_t value, uint32_t bytes, bool bigEndian) {
    for (uint32_t i = 0; i < bytes; ++i) {
        const uint32_t shift = 8 * (bigEndian ? bytes - 1 - i : i);
        out[i] = static_cast<uint8_t>(value >> shift);
    }
}

// kOnePoint: one point per frame, so every slot is a frame after the one before.
template <uint32_t kBytes, bool kFloat, bool kBigEndian, bool kOnePoint>
void encode(const SlotRun& run, const double* values, uint32_t count) {
    uint8_t* slot = run.slot;
    uint32_t point = run.point;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t bits = kFloat ? std::bit_cast<uint32_t>(static_cast<float>(values[i]))
                                     : static_cast<uint64_t>(static_cast<int64_t>(values[i]));
        for (uint32_t b = 0; b < kBytes; ++b)
            slot[b] = static_cast<uint8_t>(bits >> 8 * (kBigEndian ? kBytes - 1 - b : b));
        if (kOnePoint) {
            slot += run.frameStep;
        } else if (++point == run.ratio) {
            point = 0;
            slot += run.frameStep;
        } else {
            slot += run.pointStep;
        }
    }
}

template <bool kBigEndian, bool kOnePoint>
auto encoderFor(SampleType type) -> void (*)(const SlotRun&, const double*, uint32_t) {
    if (type == SampleType::Float32) return encode<4, true, kBigEndian, kOnePoint>;
    if (sampleTypeBytes(type) == 4) return encode<4, false, kBigEndian, kOnePoint>;
    if (sampleTypeBytes(type) == 2) return encode<2, false, kBigEndian, kOnePoint>;
    return nullptr;
}

auto encoderFor(const FrameLayout& layout) -> void (*)(const SlotRun&, const double*, uint32_t) {
    const bool onePoint = layout.oversampleRatio == 1;
    if (layout.bigEndian)
        return onePoint ? encoderFor<true, true>(layout.sampleType) : encoderFor<true, false>(layout.sampleType);
    return onePoint ? encoderFor<false, true>(layout.sampleType) : encoderFor<false, false>(layout.sampleType);
}

}  // namespace

VirtualFrameWriter::VirtualFrameWriter(const FrameLayout& layout)
    : layout_(layout),
      frameBytes_(layout.frameBytes()),
      analogOffset_(layout.analogOffset()),
      sampleBytes_(layout.sampleBytes()),
      encoder_(encoderFor(layout)) {}

void VirtualFrameWriter::writeSync(uint8_t* frames, uint64_t frameCount) const {
    // The layout's sync word in the frame's byte order, so the parser locks onto any sync word.
    uint8_t sync[4];
    putUnsigned(sync, layout_.syncWord, 4, layout_.bigEndian);
    for (uint64_t k = 0; k < frameCount; ++k) std::memcpy(frames + k * frameBytes_, sync, sizeof sync);
}

void VirtualFrameWriter::writeDigital(uint8_t* frames, uint64_t firstPoint, const uint64_t* words,
                                      uint32_t count) const {
    const uint32_t bytes = layout_.digitalBytes();
    const uint32_t ratio = layout_.oversampleRatio;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t point = firstPoint + i;
        uint8_t* at = frames + point / ratio * frameBytes_ + 4 + point % ratio * bytes;
        putUnsigned(at, words[i], bytes, layout_.bigEndian);
    }
}

void VirtualFrameWriter::writeAnalog(uint8_t* frames, uint64_t firstPoint, uint32_t channel, const double* values,
                                     uint32_t count) const {
    if (!encoder_) return;
    const uint32_t ratio = layout_.oversampleRatio;
    const uint32_t channels = layout_.analogChannels;
    // Interleaved: slot p × A + c; otherwise c × R + p.
    const uint64_t pointSlots = layout_.interleaved ? channels : 1;
    const uint64_t channelSlot = layout_.interleaved ? channel : uint64_t(channel) * ratio;
    SlotRun run;
    run.point = static_cast<uint32_t>(firstPoint % ratio);
    run.ratio = ratio;
    run.pointStep = pointSlots * sampleBytes_;
    run.frameStep = frameBytes_ - (ratio - 1) * run.pointStep;
    run.slot = frames + firstPoint / ratio * frameBytes_ + analogOffset_ +
               (channelSlot + run.point * pointSlots) * sampleBytes_;
    encoder_(run, values, count);
}

}  // namespace dsp
