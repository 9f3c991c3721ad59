#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "dsp/core/BucketExtremes.h"
#include "dsp/core/WaveformLod.h"

namespace {

constexpr uint64_t kCapacity = 256;  // rings of 32 base buckets and fewer above: every push laps them
constexpr uint32_t kLevels = 4;
constexpr uint64_t kTotal = 4000000;  // below 2^24, so that every index is exact as a float

// Sample k since the last clear is k, pushed in every form: single samples, arrays that publish,
// and whole buckets aggregated beforehand where the pyramid takes them; now and then a clear starts
// the numbering again under the reads.
void write(wave::WaveformLod& lod, std::atomic<bool>& done) {
    std::mt19937 rng(1);
    std::vector<float> ramp;
    std::vector<wave::Extremes> buckets;
    for (uint64_t k = 0, pushed = 0; pushed < kTotal;) {
        if (rng() % 500 == 0) {
            lod.clear();
            k = 0;
        }
        const uint64_t n = rng() % 8 == 0 ? 1 : 1 + rng() % 700;
        ramp.resize(n);
        for (uint64_t i = 0; i < n; ++i) ramp[i] = float(k + i);
        if (lod.takesWholeBuckets() && n >= wave::kBucket16 && rng() % 2 == 0) {
            const uint64_t whole = n / wave::kBucket16;
            buckets.resize(whole);
            wave::summarizeBuckets16(ramp.data(), whole, buckets.data());
            if (!lod.appendBuckets(buckets.data(), whole)) {
                ADD_FAILURE() << "whole buckets refused at sample " << k;
                break;
            }
            lod.publish();
            k += whole * wave::kBucket16;
            pushed += whole * wave::kBucket16;
        } else {
            lod.push(ramp.data(), n);
            k += n;
            pushed += n;
        }
    }
    done.store(true);
}

// Every bucket handed out must hold states of that bucket since the same clear only: its minimum is its first sample in
// every state, and its maximum a sample inside it (the maximum and its offset may come from two
// states). An entry a later bucket took one ring later would show other extremes.
void read(const wave::WaveformLod& lod, const std::atomic<bool>& done, unsigned seed, uint64_t& seen) {
    std::mt19937 rng(seed);
    std::vector<wave::WaveformLod::BucketAgg> out(64);
    do {
        const uint64_t size = lod.bucketSizeAt(uint32_t(rng() % kLevels));
        const uint64_t newest = lod.completedBuckets(size) * size;
        const uint64_t first = newest - std::min<uint64_t>(newest, rng() % (3 * kCapacity));
        const uint64_t n = lod.getBuckets(first, first + 4 * kCapacity, size, out.data(), out.size());
        for (uint64_t i = 0; i < n; ++i) {
            const wave::WaveformLod::BucketAgg& b = out[i];
            ASSERT_EQ(b.first % size, 0u);
            ASSERT_EQ(b.min, float(b.first)) << "bucket of " << size << " at " << b.first;
            ASSERT_EQ(b.minIndex, b.first);
            ASSERT_TRUE(b.maxIndex >= b.first && b.maxIndex <= b.last) << b.maxIndex << " in bucket at " << b.first;
            ASSERT_TRUE(b.max >= float(b.first) && b.max <= float(b.last)) << b.max << " in bucket at " << b.first;
        }
        seen += n;
    } while (!done.load());
}

TEST(WaveformLodThreaded, ReadsBesideALappingWriterReturnOneStateOfEachBucket) {
    wave::WaveformLod lod(kCapacity, wave::kBucket16, kLevels);
    std::atomic<bool> done{false};
    uint64_t seen[2] = {0, 0};
    std::thread first(read, std::cref(lod), std::cref(done), 2u, std::ref(seen[0]));
    std::thread second(read, std::cref(lod), std::cref(done), 3u, std::ref(seen[1]));
    write(lod, done);
    first.join();
    second.join();
    EXPECT_GT(seen[0] + seen[1], 0u);
}

}  // namespace
