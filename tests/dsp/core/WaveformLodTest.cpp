#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dsp/core/WaveformLod.h"
#include "tests/dsp/core/PlainPyramid.h"

namespace {

using Bucket = wave::WaveformLod::BucketAgg;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<Bucket> buckets(const wave::WaveformLod& lod, uint64_t first, uint64_t end, uint64_t size) {
    std::vector<Bucket> out(4096);
    out.resize(lod.getBuckets(first, end, size, out.data(), out.size()));
    return out;
}

// Independent scan of samples [first, end): finite minimum and maximum, earliest index on ties.
Bucket scan(const std::vector<float>& x, uint64_t first, uint64_t end) {
    Bucket b;
    for (uint64_t k = first; k < end && k < x.size(); ++k) {
        if (!std::isfinite(x[k])) continue;
        if (!b.valid || x[k] < b.min) b.min = x[k], b.minIndex = k;
        if (!b.valid || x[k] > b.max) b.max = x[k], b.maxIndex = k;
        b.valid = true;
    }
    return b;
}

TEST(WaveformLod, LevelAndRingSizes) {
    const wave::WaveformLod lod(1000, 16, 3);
    EXPECT_EQ(lod.levelCount(), 3u);
    const uint64_t sizes[] = {16, 32, 64}, rings[] = {64, 64, 32};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lod.bucketSizeAt(i), sizes[i]);
        EXPECT_EQ(lod.ringSizeAt(i), rings[i]);
    }
    EXPECT_EQ(lod.bucketSizeAt(3), 0u);

    const wave::WaveformLod degenerate(10, 0, 0);  // 0 counts as 1
    EXPECT_EQ(degenerate.levelCount(), 1u);
    EXPECT_EQ(degenerate.bucketSizeAt(0), 1u);
    EXPECT_EQ(degenerate.ringSizeAt(0), 16u);  // 10 + 2 rounded up
}

TEST(WaveformLod, CurrentBucketIsReportedBesideCommittedOnes) {
    wave::WaveformLod lod(1000, 16, 3);
    for (int i = 0; i < 20; ++i) lod.push(float(i));
    const std::vector<Bucket> got = buckets(lod, 0, 20, 16);
    ASSERT_EQ(got.size(), 2u);
    const uint64_t expected[2][6] = {{0, 15, 0, 15, 0, 15}, {16, 31, 16, 19, 16, 19}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].first, expected[i][0]);
        EXPECT_EQ(got[i].last, expected[i][1]);
        EXPECT_EQ(got[i].minIndex, expected[i][2]);
        EXPECT_EQ(got[i].maxIndex, expected[i][3]);
        EXPECT_EQ(got[i].min, float(expected[i][4]));
        EXPECT_EQ(got[i].max, float(expected[i][5]));
        EXPECT_TRUE(got[i].valid);
    }
}

TEST(WaveformLod, NonFiniteSamplesTakeIndicesButNeverAnExtreme) {
    wave::WaveformLod lod(1000, 16, 2);
    std::vector<float> x(16, kNaN);  // bucket 0: nothing finite
    const std::vector<float> second = {kInf, 5, -kInf, 3, kNaN, 3, 5, 4};
    x.insert(x.end(), second.begin(), second.end());
    lod.push(x);
    const std::vector<Bucket> got = buckets(lod, 0, 32, 16);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 16u);
    EXPECT_EQ(got[0].min, 3.0f);
    EXPECT_EQ(got[0].minIndex, 19u);  // the earliest of the two 3s
    EXPECT_EQ(got[0].max, 5.0f);
    EXPECT_EQ(got[0].maxIndex, 17u);  // the earliest of the two 5s
}

// Random samples with ties, NaNs, infinities, the largest finite values and both zeros, pushed in
// the three forms; every level is checked against a direct scan. A committed bucket is exact; the
// newest bucket of a level may still lag its children.
TEST(WaveformLod, EveryLevelMatchesADirectScanWhicheverPushFormIsUsed) {
    std::mt19937 rng(7);
    const float special[] = {kNaN, kInf, -kInf, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                             -0.0f};
    std::vector<float> x(1500);
    for (float& v : x) v = (rng() % 9 == 0) ? special[rng() % 6] : float(rng() % 9);

    wave::WaveformLod single(1000, 16, 4), array(1000, 16, 4), vector(1000, 16, 4);
    for (float v : x) single.push(v);
    for (size_t at = 0; at < x.size();) {
        const size_t n = std::min<size_t>(1 + rng() % 40, x.size() - at);
        array.push(x.data() + at, n);
        array.push(nullptr, 0);
        at += n;
    }
    vector.push(std::vector<float>(x.begin(), x.begin() + 700));
    vector.push(std::vector<float>{});
    vector.push(std::vector<float>(x.begin() + 700, x.end()));

    for (const wave::WaveformLod* lod : {&single, &array, &vector}) {
        for (uint32_t level = 0; level < 4; ++level) {
            const uint64_t size = lod->bucketSizeAt(level);
            const std::vector<Bucket> got = buckets(*lod, 0, x.size(), size);
            ASSERT_FALSE(got.empty());
            // The rings keep at least the last 1000 samples' buckets, and nothing older than they hold.
            EXPECT_LE(got.front().first, x.size() - 1000);
            EXPECT_LE(got.size(), lod->ringSizeAt(level) + 1);
            for (size_t i = 0; i < got.size(); ++i) {
                const Bucket& b = got[i];
                ASSERT_EQ(b.last, b.first + size - 1);
                ASSERT_EQ(b.first % size, 0u);
                if (i > 0) {
                    ASSERT_GT(b.first, got[i - 1].last);
                }
                const Bucket want = scan(x, b.first, b.last + 1);
                if (i + 1 < got.size()) {
                    EXPECT_EQ(b.min, want.min) << "level " << level << " bucket at " << b.first;
                    EXPECT_EQ(b.max, want.max);
                    EXPECT_EQ(b.minIndex, want.minIndex);
                    EXPECT_EQ(b.maxIndex, want.maxIndex);
                } else {
                    // The newest bucket aggregates a prefix of its samples.
                    EXPECT_GE(b.min, want.min);
                    EXPECT_LE(b.max, want.max);
                    EXPECT_EQ(x[b.minIndex], b.min);
                    EXPECT_EQ(x[b.maxIndex], b.max);
                }
            }
        }
        // The newest level-0 bucket holds the newest samples.
        const std::vector<Bucket> base = buckets(*lod, x.size() - 1, x.size(), 16);
        ASSERT_EQ(base.size(), 1u);
        const Bucket want = scan(x, base[0].first, x.size());
        EXPECT_EQ(base[0].min, want.min);
        EXPECT_EQ(base[0].maxIndex, want.maxIndex);
    }
}

// Samples with ties, NaN, infinities, both zeros and the largest finite values, pushed in blocks of
// sizes that meet every path: one sample, a bucket less one, a bucket, eight buckets and more, pieces
// longer than a push works through at once and than the rings. After every block each level must
// be the per-sample reference's, the newest buckets included.
TEST(WaveformLod, FastPushMatchesThePerSampleReference) {
    struct Case {
        uint64_t capacity, base;
        uint32_t levels;
    };
    const Case cases[] = {{1000, 16, 6}, {100, 16, 4}, {300, 16, 9}, {500, 3, 5}, {64, 1, 3}};
    const float special[] = {kNaN,  kInf, -kInf, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                             -0.0f, 0.0f};
    std::mt19937 rng(21);
    for (const Case& c : cases) {
        wave::WaveformLod lod(c.capacity, c.base, c.levels);
        PlainPyramid plain(c.capacity, c.base, c.levels);
        const uint64_t sizes[] = {1, c.base - 1, c.base, c.base + 1, 8 * c.base, 9 * c.base + 5, 2049, 5000};
        std::vector<float> x;
        for (int block = 0; block < 150; ++block) {
            const uint64_t n = std::max<uint64_t>(1, rng() % 3 == 0 ? 1 + rng() % 300 : sizes[rng() % 8]);
            x.resize(n);
            for (float& v : x) v = rng() % 9 == 0 ? special[rng() % 7] : float(int(rng() % 9) - 4);
            lod.push(x.data(), n);
            for (float v : x) plain.push(v);
            expectSamePyramid(lod, plain,
                              "base " + std::to_string(c.base) + ", capacity " + std::to_string(c.capacity) +
                                  ", block " + std::to_string(block));
            if (HasFatalFailure()) return;
        }
    }
}

// Whole buckets aggregated elsewhere are taken only where the next sample starts a bucket of 16:
// anywhere else they are refused and the pyramid stays what its samples made it.
TEST(WaveformLod, WholeBucketsAreTakenOnlyAtABucketBoundary) {
    struct Case {
        uint64_t base;
        uint64_t samplesBefore;
        bool taken;
    };
    const Case cases[] = {{16, 0, true}, {16, 32, true}, {16, 5, false}, {16, 31, false}, {3, 48, false}};
    std::vector<float> whole(32);
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = float(100 + i);
    wave::Extremes buckets[2];
    wave::summarizeBuckets16(whole.data(), 2, buckets);
    for (const Case& c : cases) {
        wave::WaveformLod lod(1000, c.base, 3);
        PlainPyramid plain(1000, c.base, 3);
        for (uint64_t k = 0; k < c.samplesBefore; ++k) {
            lod.push(float(k));
            plain.push(float(k));
        }
        EXPECT_EQ(lod.appendBuckets(buckets, 2), c.taken) << "base " << c.base << " after " << c.samplesBefore;
        if (c.taken)
            for (float v : whole) plain.push(v);
        lod.publish();
        expectSamePyramid(lod, plain, "base " + std::to_string(c.base) + " after " + std::to_string(c.samplesBefore));
    }
}

// The vectorised pairwise merge against its plain twin, bit for bit: ties, empty buckets, signed
// zeros and odd numbers of pairs.
TEST(WaveformLod, PairsMergeAsThePlainMergeDoes) {
    std::mt19937 rng(4);
    std::vector<wave::Extremes> children(2 * 37);
    for (wave::Extremes& e : children) {
        if (rng() % 6 == 0) {
            e = wave::Extremes{};  // no finite sample
            continue;
        }
        const float values[] = {-0.0f, 0.0f, 1, 2, -3, 1e30f};
        e.min = values[rng() % 6];
        e.max = std::max(e.min, values[rng() % 6]);
        e.minOffset = rng() % 64;
        e.maxOffset = rng() % 64;
    }
    for (uint64_t pairs : {0u, 1u, 2u, 3u, 36u, 37u}) {
        std::vector<wave::Extremes> wide(pairs + 1), plain(pairs + 1);
        wave::mergePairs(children.data(), pairs, 64, wide.data());
        wave::mergePairsPlain(children.data(), pairs, 64, plain.data());
        for (uint64_t p = 0; p < pairs; ++p)
            ASSERT_EQ(std::memcmp(&wide[p], &plain[p], sizeof(wave::Extremes)), 0) << pairs << " pairs, pair " << p;
    }
}

TEST(WaveformLod, RequestsThatFindNothing) {
    wave::WaveformLod lod(100, 16, 2);
    EXPECT_TRUE(buckets(lod, 0, 100, 16).empty());  // nothing pushed
    for (int i = 0; i < 1000; ++i) lod.push(float(i));
    Bucket out[4];
    struct Case {
        uint64_t first, end, size, capacity;
        Bucket* out;
    };
    const Case cases[] = {
        {0, 1000, 24, 4, out},   // no level has that size
        {0, 100, 16, 4, out},    // wholly older than the ring holds
        {500, 500, 16, 4, out},  // empty span
        {0, 1000, 0, 4, out},   {0, 1000, 16, 0, out}, {0, 1000, 16, 4, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lod.getBuckets(c.first, c.end, c.size, c.out, c.capacity), 0u) << c.first << ".." << c.end;
    }
    EXPECT_EQ(lod.getBuckets(0, 1000, 16, out, 4), 4u);  // capacity bounds the answer
}

TEST(WaveformLod, PickBucketSize) {
    const wave::WaveformLod lod(100000, 16, 4);  // 16, 32, 64, 128
    struct Case {
        uint64_t span;
        uint32_t pixels, factor;
        uint64_t expected;
    };
    const Case cases[] = {
        {10000, 100, 1, 64},    {10000, 100, 2, 128}, {10000, 0, 1, 16},
        {10000, 100, 0, 16},    {50, 100, 1, 16},  // fewer samples than pixels: one per pixel, below the base
        {1000000, 100, 1, 128},                    // capped by the top level
        {3200, 100, 1, 32},     {3199, 100, 1, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lod.pickBucketSize(c.span, c.pixels, c.factor), c.expected)
            << c.span << " samples, " << c.pixels << " px, factor " << c.factor;
    }
}

TEST(WaveformLod, ClearForgetsEverythingPushedBefore) {
    wave::WaveformLod lod(1000, 16, 4);
    for (int i = 0; i < 5000; ++i) lod.push(100.0f + float(i % 7));
    lod.clear();
    lod.push(std::vector<float>{3, 1, 5, 2, 4});
    for (uint32_t level = 0; level < 4; ++level) {
        const std::vector<Bucket> got = buckets(lod, 0, 5000, lod.bucketSizeAt(level));
        if (level == 0) {
            ASSERT_EQ(got.size(), 1u);
        }
        for (const Bucket& b : got) {
            EXPECT_EQ(b.first, 0u);
            EXPECT_EQ(b.min, 1.0f);
            EXPECT_EQ(b.minIndex, 1u);
            EXPECT_EQ(b.max, 5.0f);
            EXPECT_EQ(b.maxIndex, 2u);
        }
    }
}

}  // namespace
