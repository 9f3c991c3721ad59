#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/core/RowStaging.h"
#include "tests/support/StagePassTargets.h"

namespace {

using dsp::FrameLayout;
using dsp::SampleType;

// Frames of random samples; Float32 samples are often NaN, infinities, signed zeros or repeats,
// 16-bit ones often the extreme codes. The buffer ends with the last frame, so that reading past it
// would show under AddressSanitizer.
std::vector<uint8_t> randomFrames(const FrameLayout& layout, uint32_t frames, std::mt19937& rng) {
    std::vector<uint8_t> bytes(frames * layout.frameBytes());
    const float specials[] = {NAN, INFINITY, -INFINITY, 0.0f, -0.0f, 1.5f, 1.5f, -3.0f};
    const uint32_t size = layout.sampleBytes();
    for (size_t at = 0; at + size <= bytes.size(); at += size) {
        uint32_t bits = rng();
        if (layout.sampleType == SampleType::Float32) {
            bits = rng() % 3 == 0 ? std::bit_cast<uint32_t>(specials[rng() % 8])
                                  : std::bit_cast<uint32_t>(float(int(rng() % 20) - 10));
        } else if (rng() % 4 == 0) {
            bits = rng() % 2 ? 0xFFFFFFFFu : 0x80008000u;
        }
        std::memcpy(bytes.data() + at, &bits, size);
    }
    return bytes;
}


// The wide kernel against its plain twin: every channel's samples and base buckets, bit for bit, for
// every sample type and byte order, channel counts around a group of 16, several points per frame,
// and the last rows of the buffer.
TEST(RowStaging, TheWideKernelMatchesItsPlainTwin) {
    std::mt19937 rng(5);
    const SampleType types[] = {SampleType::Int16, SampleType::Uint16, SampleType::Int32, SampleType::Uint32,
                                SampleType::Float32};
    for (SampleType type : types) {
        for (bool bigEndian : {false, true}) {
            for (uint32_t channels : {1u, 5u, 16u, 19u, 40u}) {
                for (uint32_t ratio : {1u, 3u}) {
                    FrameLayout layout;
                    layout.analogChannels = channels;
                    layout.sampleType = type;
                    layout.bigEndian = bigEndian;
                    layout.oversampleRatio = ratio;
                    layout.digitalBits = ratio == 3 ? 8 : 0;
                    const uint32_t frames = 1100;
                    const std::vector<uint8_t> bytes = randomFrames(layout, frames, rng);
                    const dsp::AnalogRows rows =
                        dsp::AnalogRows::of(layout, bytes.data(), bytes.data() + bytes.size(), frames);
                    const std::string where = std::string(dsp::sampleTypeName(type)) + (bigEndian ? " BE" : " LE") +
                                              ", " + std::to_string(channels) + " channels, ratio " +
                                              std::to_string(ratio);
                    // Blocks that start at row 0, mid-frame, and end at the buffer's last row.
                    const uint64_t total = rows.count();
                    const uint64_t firsts[] = {0, 16, total - dsp::kStageRows, total - 32};
                    for (uint64_t first : firsts) {
                        const auto count = uint32_t(std::min<uint64_t>(dsp::kStageRows, total - first) / 16 * 16);
                        for (uint32_t c0 = 0; c0 < channels; c0 += dsp::kStageChannels) {
                            kvtest::StagePassTargets wide, plain;
                            dsp::stageRowsWide(rows, first, count, c0, wide.targets());
                            dsp::stageRowsPlain(rows, first, count, c0, plain.targets());
                            for (uint32_t k = 0; k < dsp::kStageChannels && c0 + k < channels; ++k) {
                                const std::vector<float> wideSamples = wide.samples(k, count);
                                const std::vector<float> plainSamples = plain.samples(k, count);
                                ASSERT_EQ(std::memcmp(wideSamples.data(), plainSamples.data(), count * sizeof(float)), 0)
                                    << where << ", channel " << c0 + k << ", rows from " << first;
                                for (uint32_t b = 0; b < count / 16; ++b) {
                                    const wave::Extremes& w = wide.buckets[k * dsp::kStageBuckets + b];
                                    const wave::Extremes& p = plain.buckets[k * dsp::kStageBuckets + b];
                                    ASSERT_EQ(std::memcmp(&w, &p, sizeof w), 0)
                                        << where << ", channel " << c0 + k << ", bucket " << b << " from row " << first
                                        << ": min " << w.min << " @" << w.minOffset << " max " << w.max << " @"
                                        << w.maxOffset << ", plain min " << p.min << " @" << p.minOffset << " max "
                                        << p.max << " @" << p.maxOffset;
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
