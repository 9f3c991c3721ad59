/*
 * Checks a ring-buffered sample trace on a single thread: samples go in through push, and come
 * back as raw or decimated points, held copies, chunked reads or window statistics. Sample
 * positions count from the last reset and keep growing after the ring wraps, so most expectations
 * follow from the number written and the ring size. Many tests push a ramp whose values equal its
 * indices, which makes a misplaced sample show up as a wrong value. Random data is compared with a
 * simple reference pyramid or with the pushed history. Every test builds its own traces, so no
 * state carries over between tests.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "dsp/core/ChannelTrace.h"
#include "tests/dsp/core/PlainPyramid.h"

namespace {

using Point = dsp::ChannelTrace::Point;
// NaN compares unequal even to itself, so tests that push it check with isnan or compare bit
// patterns instead of using plain equality.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Gives sample k the value from + k. A float holds integers exactly up to 2^24, far above the
// largest value used here, so the ramp can be compared with exact equality.
std::vector<float> ramp(uint64_t from, uint64_t count) {
    std::vector<float> x(count);
    std::iota(x.begin(), x.end(), float(from));
    return x;
}

// Calls the trace's fetch with a factor of 1 and shrinks the buffer to the returned count, so
// callers can read the number of points from size(). The default capacity of 4096 leaves the
// choice between raw and decimated to the pixel count in the small tests.
std::vector<Point> fetch(const dsp::ChannelTrace& trace, uint64_t start, uint64_t end, uint32_t pixels,
                         uint64_t capacity = 4096) {
    std::vector<Point> out(capacity);
    out.resize(trace.fetch(start, end, pixels, 1, out.data(), out.size()));
    return out;
}

TEST(ChannelTrace, SizesFollowTheWindow) {
    struct Case {
        uint64_t window, ring;
        uint32_t levels;
    };
    // The ring is the window rounded up to a power of two, at least 2, so 1025 gives 2048. The
    // level counts fit the base-2 logarithm of window / 16, rounded up and at least 1: 47 / 16 = 2
    // gives 1 level, 48 / 16 = 3 gives 2, and 100 / 16 = 6 gives 3.
    const Case cases[] = {
        {0, 2, 1},     {1, 2, 1},       {2, 2, 1},       {3, 4, 1},       {47, 64, 1},           {48, 64, 2},
        {100, 128, 3}, {1000, 1024, 6}, {1024, 1024, 6}, {1025, 2048, 6}, {1000000, 1048576, 16}};
    for (const Case& c : cases) {
        const dsp::ChannelTrace trace(c.window, 3);
        EXPECT_EQ(trace.ringSize(), c.ring) << c.window;
        // With a power-of-two ring, position & mask equals position % ring, which is why the mask
        // must be exactly one less than the size.
        EXPECT_EQ(trace.mask(), c.ring - 1);
        EXPECT_EQ(dsp::ChannelTrace::levelsFor(c.window), c.levels) << c.window;
        EXPECT_EQ(trace.lod().levelCount(), c.levels);
        // The pyramid's capacity follows the requested window, not the rounded ring: a window of
        // 1000 has a ring of 1024 but a capacity of 1000.
        EXPECT_EQ(trace.lod().capacity(), std::max<uint64_t>(c.window, 2));
        EXPECT_EQ(trace.slot(), 3);
    }
    EXPECT_EQ(dsp::ChannelTrace::levelsFor(uint64_t(1) << 62), 40u);  // capped
}

TEST(ChannelTrace, RingKeepsTheNewestSamplesWhateverThePushSizes) {
    struct Case {
        std::vector<uint64_t> pushes;
    };
    // Each list adds up to 3000 samples, so the same final state is expected from all of them. The
    // splits stop one sample short of the ring's end (1023), exactly on it (1024), or run past it,
    // and 3000 in one push is longer than the whole ring.
    const Case cases[] = {{{3000}}, {{1000, 100, 900, 1000}}, {{1023, 1, 1, 1024, 951}}, {{1024, 1976}}};
    for (const Case& c : cases) {
        dsp::ChannelTrace trace(1000, 0);
        uint64_t written = 0;
        for (uint64_t n : c.pushes) {
            const std::vector<float> x = ramp(written, n);
            trace.push(x.data(), n);
            written += n;
        }
        ASSERT_EQ(trace.samplesWritten(), 3000u);
        // A window of 1000 gives a ring of 1024, so the oldest sample left after 3000 is 3000 -
        // 1024 = 1976.
        EXPECT_EQ(trace.oldestHeld(3000), 1976u);
        const std::vector<Point> raw = fetch(trace, 0, 3000, 1000);  // 1024 held <= 2 x 1000: raw
        ASSERT_EQ(raw.size(), 1024u);
        for (uint64_t i = 0; i < raw.size(); ++i) {
            ASSERT_EQ(raw[i].index, 1976 + i);
            ASSERT_EQ(raw[i].value, float(1976 + i));
        }
        // 1024 held samples exceed 2 x 10 pixels, so this takes the decimated path. It must still
        // begin and end on the first and last held samples, although the request started at 0.
        const std::vector<Point> decimated = fetch(trace, 0, 3000, 10);
        ASSERT_FALSE(decimated.empty());
        EXPECT_EQ(decimated.front().index, 1976u);
        EXPECT_EQ(decimated.back().index, 2999u);
    }
}

// Pushes of random sizes, many straddling the ring's end or longer than the ring: the held samples
// are the newest ones, bit for bit, and the pyramid is the per-sample reference's.
TEST(ChannelTrace, PushesOfAnySizeKeepRingAndPyramidExact) {
    std::mt19937 rng(5);
    // These windows give rings of 1024, 128 and 2. With a ring of 2, nearly every push is longer
    // than the ring.
    for (uint64_t window : {1000, 100, 2}) {
        dsp::ChannelTrace trace(window, 0);
        const uint64_t ring = trace.ringSize();
        // The reference gets the same window, base bucket and level count as the trace, otherwise
        // the two pyramids could not be compared level by level.
        PlainPyramid plain(dsp::ChannelTrace::windowFor(window), dsp::ChannelTrace::kBaseBucket,
                           dsp::ChannelTrace::levelsFor(window));
        // Sizes on both sides of the 16-sample bucket and of the ring length, where an off-by-one
        // in splitting a push would show.
        const uint64_t sizes[] = {1, 15, 16, 17, ring - 1, ring, ring + 1, 4099};
        std::vector<float> all;
        for (int block = 0; block < 200; ++block) {
            const uint64_t n = std::max<uint64_t>(1, rng() % 2 == 0 ? 1 + rng() % 700 : sizes[rng() % 8]);
            std::vector<float> x(n);
            // About one sample in 13 is NaN. The others are multiples of 1/8 between -125 and 125,
            // which a float holds exactly.
            for (float& v : x) v = rng() % 13 == 0 ? kNaN : float(int(rng() % 2001) - 1000) / 8.0f;
            trace.push(x.data(), n);
            for (float v : x) plain.push(v);
            all.insert(all.end(), x.begin(), x.end());

            // Positions are absolute, so the held range runs from oldest to all.size(), and the
            // size check below also verifies oldestHeld: it must be the smaller of the history
            // length and the ring.
            const uint64_t oldest = trace.oldestHeld(all.size());
            std::vector<float> held(all.size() - oldest);
            trace.copySamples(oldest, held.size(), held.data());
            ASSERT_EQ(held.size(), std::min<uint64_t>(all.size(), ring));
            for (uint64_t i = 0; i < held.size(); ++i) {
                // The bits are compared because a NaN would fail a float comparison even when it
                // was stored correctly.
                ASSERT_EQ(std::bit_cast<uint32_t>(held[i]), std::bit_cast<uint32_t>(all[oldest + i]))
                    << "window " << window << ", sample " << oldest + i;
                ASSERT_EQ(std::bit_cast<uint32_t>(trace.sampleAt(oldest + i)),
                          std::bit_cast<uint32_t>(all[oldest + i]));
            }
            expectSamePyramid(trace.lod(), plain,
                              "window " + std::to_string(window) + ", block " + std::to_string(block));
            // A fatal assertion inside the helper returns only from the helper. Without this check
            // the loop would go on and report the same damage for each later block.
            if (HasFatalFailure()) return;
        }
    }
}

// A held pyramid publishes nothing new until its release (its samples are published as ever), and is
// then what the per-sample rules give; a full set of pending buckets publishes on its own meanwhile.
TEST(ChannelTrace, AHeldPyramidPublishesAtItsRelease) {
    dsp::ChannelTrace trace(100000, 0);
    PlainPyramid plain(dsp::ChannelTrace::windowFor(100000), dsp::ChannelTrace::kBaseBucket,
                       dsp::ChannelTrace::levelsFor(100000));
    trace.holdPyramid(true);
    const std::vector<float> x = ramp(0, 700);
    trace.push(x.data(), x.size());
    for (float v : x) plain.push(v);
    EXPECT_EQ(trace.samplesWritten(), 700u);
    // The 700 samples hold 43 full buckets of 16 with 12 samples left over, yet none may be
    // visible while the pyramid is held.
    EXPECT_EQ(trace.lod().completedBuckets(16), 0u);
    trace.holdPyramid(false);
    EXPECT_EQ(trace.lod().completedBuckets(16), 700u / 16);
    expectSamePyramid(trace.lod(), plain, "released");

    trace.holdPyramid(true);
    const std::vector<float> more = ramp(700, 40000);
    // 40000 samples are 2500 more buckets, enough to exhaust the pending space during the hold.
    // The check below asks only for more than 43, because how many get published early is not part
    // of the rule being tested.
    trace.push(more.data(), more.size());
    for (float v : more) plain.push(v);
    EXPECT_GT(trace.lod().completedBuckets(16), 700u / 16) << "the pending buckets filled up";
    trace.holdPyramid(false);
    expectSamePyramid(trace.lod(), plain, "released again");
}

// Samples a writer stored itself count only in whole buckets of 16, starting at a bucket boundary.
TEST(ChannelTrace, StoredBucketsCountOnlyWhole) {
    struct Case {
        uint64_t samplesBefore, stored;
        bool taken;
    };
    // 20 is refused because it ends inside a bucket, and 16 after 5 samples because it starts
    // inside one. The accepted pairs start at 0 or 16 and span whole buckets.
    const Case cases[] = {{0, 32, true}, {16, 16, true}, {0, 20, false}, {5, 16, false}};
    const std::vector<float> x = ramp(0, 64);
    // Two summaries cover 32 samples, the largest count any case offers.
    wave::Extremes buckets[2];
    wave::summarizeBuckets16(x.data(), 2, buckets);
    for (const Case& c : cases) {
        dsp::ChannelTrace trace(1000, 0);
        trace.push(x.data(), c.samplesBefore);
        EXPECT_EQ(trace.addStoredBuckets(buckets, c.stored), c.taken) << c.stored << " after " << c.samplesBefore;
        // A refused call must leave the count as it was, so a writer can still push those samples
        // in the ordinary way.
        EXPECT_EQ(trace.samplesAdded(), c.samplesBefore + (c.taken ? c.stored : 0));
    }
}

TEST(ChannelTrace, FetchChoosesRawOrDecimated) {
    dsp::ChannelTrace trace(1000, 0);
    const std::vector<float> x = ramp(0, 500);
    trace.push(x.data(), x.size());
    struct Case {
        uint64_t start, end;
        uint32_t pixels;
        uint64_t capacity;
        bool raw;
    };
    // Raw needs the clamped span to be at most twice the pixels and to fit the capacity. For 100
    // samples, 50 pixels just allow it, 49 allow only 98, and a capacity of 99 is one point short,
    // so both of those fall back to decimation.
    const Case cases[] = {
        {200, 300, 50, 1000, true},
        {200, 300, 49, 1000, false},
        {200, 300, 50, 99, false},
        {450, 600, 25, 1000, true},  // clamped to the 50 samples held
    };
    for (const Case& c : cases) {
        const std::vector<Point> got = fetch(trace, c.start, c.end, c.pixels, c.capacity);
        // Repeats the clamp to the 500 samples written, so that the expected size of the last case
        // is 500 - 450 = 50.
        const uint64_t end = std::min<uint64_t>(c.end, 500);
        if (c.raw) {
            ASSERT_EQ(got.size(), end - c.start);
            for (uint64_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].index, c.start + i);
        } else {
            EXPECT_LT(got.size(), end - c.start);
            EXPECT_EQ(got.front().index, c.start);
            EXPECT_EQ(got.back().index, end - 1);
        }
    }
    Point out[4];
    // An empty span, zero pixels, zero capacity and a start at the write position each return 0
    // points.
    EXPECT_EQ(trace.fetch(100, 100, 10, 1, out, 4), 0u);
    EXPECT_EQ(trace.fetch(100, 200, 0, 1, out, 4), 0u);
    EXPECT_EQ(trace.fetch(100, 200, 10, 1, out, 0), 0u);
    EXPECT_EQ(trace.fetch(500, 600, 10, 1, out, 4), 0u);  // nothing written there yet
}

// A rising ramp: every bucket's first sample is its minimum and its last its maximum, so each
// bucket gives two points, also the newest samples that only the raw tail covers.
TEST(ChannelTrace, RampDecimatesToTwoPointsPerBucket) {
    dsp::ChannelTrace trace(1000, 0);
    const std::vector<float> x = ramp(0, 1000);
    trace.push(x.data(), x.size());
    // 1000 samples over 10 pixels are 100 per pixel, and 64 is the largest bucket size not above
    // that.
    ASSERT_EQ(trace.pickBucketSize(1000, 10, 1), 64u);
    std::vector<Point> got(100);
    got.resize(trace.fetchM4X(0, 1000, 10, 1, got.data(), got.size()));
    std::vector<uint64_t> expected;
    // The buckets start at 0, 64, up to 960, which makes 16 buckets and 32 points. The last would
    // end at 1023 but is cut at 999, so it covers 40 samples.
    for (uint64_t first = 0; first < 1000; first += 64) {
        expected.push_back(first);
        expected.push_back(std::min<uint64_t>(first + 63, 999));
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].index, expected[i]);
        EXPECT_EQ(got[i].value, float(expected[i]));
    }
}

// Random samples with NaNs: decimated points ascend, carry the samples at their indices, begin and
// end with the span, keep each bucket's first and last sample, never use NaN for an extreme, and
// keep every finite extreme of the span.
TEST(ChannelTrace, DecimationKeepsTheShapeOfTheSpan) {
    std::mt19937 rng(11);
    std::vector<float> x(20000);
    for (float& v : x) v = (rng() % 50 == 0) ? kNaN : float(int(rng() % 2001) - 1000) / 10.0f;
    dsp::ChannelTrace trace(16384, 0);
    // Random pieces of up to 300 samples make pushes end inside buckets. After 20000 samples the
    // ring of 16384 holds 3616 to 19999, and the third case starts exactly there.
    for (size_t at = 0; at < x.size();) {
        const size_t n = std::min<size_t>(1 + rng() % 300, x.size() - at);
        trace.push(x.data() + at, n);
        at += n;
    }
    struct Case {
        uint64_t start, end;
        uint32_t pixels;
    };
    // The bucket sizes come out as 32, 32, 16 and 16. Of the four starts only 5000 lies inside a
    // bucket, since 5000 % 32 = 8.
    const Case cases[] = {{4096, 20000, 300}, {5000, 19999, 300}, {3616, 20000, 1000}, {6000, 6100, 20}};
    for (const Case& c : cases) {
        const uint64_t bucket = trace.pickBucketSize(c.end - c.start, c.pixels, 1);
        const std::vector<Point> got = fetch(trace, c.start, c.end, c.pixels);
        ASSERT_GT(got.size(), 2u);
        // A bucket gives at most four points: first, last, minimum and maximum. The extra 2 allows
        // for partial buckets at both ends of the span; the first case may return up to 4 x (497 +
        // 2) = 1996 points.
        EXPECT_LE(got.size(), 4 * ((c.end - c.start) / bucket + 2));
        EXPECT_EQ(got.front().index, c.start);
        EXPECT_EQ(got.back().index, c.end - 1);
        float lo = INFINITY, hi = -INFINITY;
        for (uint64_t k = c.start; k < c.end; ++k) {
            // NaN is left out of the reference extremes, as it must not count as a minimum or
            // maximum in the trace either.
            if (std::isfinite(x[k])) lo = std::min(lo, x[k]), hi = std::max(hi, x[k]);
        }
        bool sawLo = false, sawHi = false;
        for (size_t i = 0; i < got.size(); ++i) {
            const Point& p = got[i];
            if (i > 0) {
                // Strictly ascending also means that a sample with two roles, such as both first
                // and minimum of its bucket, is given once.
                ASSERT_GT(p.index, got[i - 1].index);
            }
            // A NaN can appear only because of its position, as the first or last sample of a
            // bucket or of the span.
            if (std::isnan(x[p.index])) {
                EXPECT_TRUE(std::isnan(p.value));
                const uint64_t offset = p.index % bucket;
                EXPECT_TRUE(p.index == c.start || p.index == c.end - 1 || offset == 0 || offset == bucket - 1)
                    << "NaN at " << p.index << " inside a bucket";
            } else {
                EXPECT_EQ(p.value, x[p.index]);
            }
            // Comparing a NaN with lo or hi gives false, so NaN points cannot set these flags.
            sawLo |= p.value == lo;
            sawHi |= p.value == hi;
        }
        // M4 keeps the first and last sample of every bucket.
        std::vector<bool> present(c.end - c.start);
        for (const Point& p : got) present[p.index - c.start] = true;
        // Starts at the first boundary after the span's start: for 5000 and buckets of 32 that is
        // (156 + 1) x 32 = 5024. Both neighbours are checked, k as the first sample of its bucket
        // and k - 1 as the last of the one before.
        for (uint64_t k = (c.start / bucket + 1) * bucket; k < c.end; k += bucket) {
            EXPECT_TRUE(present[k - c.start] && present[k - 1 - c.start]) << "bucket boundary " << k;
        }
        if (c.start % bucket == 0) {  // a partial first bucket may hide its extreme outside the span
            EXPECT_TRUE(sawLo && sawHi) << c.start << ".." << c.end;
        }
    }
}

TEST(ChannelTrace, RawFetchKeepsNaN) {
    dsp::ChannelTrace trace(64, 0);
    const std::vector<float> x = {1, kNaN, 3, -kNaN};
    trace.push(x.data(), x.size());
    // Four samples for 100 pixels take the raw path, which must keep NaNs in place instead of
    // dropping them. Just the fact of being NaN is checked, not the sign.
    const std::vector<Point> got = fetch(trace, 0, 4, 100);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].value, 1.0f);
    EXPECT_TRUE(std::isnan(got[1].value));
    EXPECT_EQ(got[2].value, 3.0f);
    EXPECT_TRUE(std::isnan(got[3].value));
}

TEST(ChannelTrace, PickBucketSize) {
    const dsp::ChannelTrace wide(10000, 0);   // levels up to 8192
    const dsp::ChannelTrace narrow(1000, 0);  // levels up to 512
    struct Case {
        const dsp::ChannelTrace* trace;
        uint64_t span;
        uint32_t pixels, factor;
        uint64_t expected;
    };
    // The size is the largest level not above span x factor / pixels, but at least 16: 1000 / 100
    // = 10 gives 16, and a factor of 4 makes it 40, giving 32. In the second case 2048 would still
    // need 4883 buckets, so 4096 with 2442 is the first that fits. A zero span or zero pixels
    // gives 0.
    const Case cases[] = {
        {&wide, 10000000, 1000, 1, 8192},
        {&wide, 10000000, 100000, 1, 4096},  // 64 would need more than 4096 buckets
        {&wide, 1000, 100, 1, 16},
        {&wide, 1000, 100, 4, 32},
        {&narrow, 10000000, 1000, 1, 512},  // top level too fine: stays at the top
        {&wide, 0, 100, 1, 0},
        {&wide, 1000, 0, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.trace->pickBucketSize(c.span, c.pixels, c.factor), c.expected)
            << c.span << " samples, " << c.pixels << " px";
    }
}

TEST(ChannelTrace, ResetStartsCountingAgain) {
    dsp::ChannelTrace trace(100, 0);
    // The values start at 10, so they differ from their indices, and 300 samples wrap the ring of
    // 128 before the reset.
    const std::vector<float> x = ramp(10, 300);
    trace.push(x.data(), x.size());
    trace.reset();
    EXPECT_EQ(trace.samplesWritten(), 0u);
    EXPECT_TRUE(fetch(trace, 0, 300, 100).empty());
    const float next = -5;
    trace.push(&next, 1);
    const std::vector<Point> got = fetch(trace, 0, 300, 100);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].index, 0u);
    EXPECT_EQ(got[0].value, -5.0f);
    // The pyramid must restart too: one new sample gives one, still partial, bucket and nothing
    // from before the reset. The temporary vector lives until the end of the full expression, so
    // its pointer stays valid during the call.
    EXPECT_EQ(trace.lod().getBuckets(0, 300, 16, std::vector<wave::WaveformLod::BucketAgg>(4).data(), 4), 1u);
}

// The writer overtaking the read position between two chunks must not make a sample visited twice.
TEST(ChannelTrace, ReadHeldNeverRevisitsSamplesAfterTheWriterOvertook) {
    dsp::ChannelTrace trace(64, 0);
    std::vector<float> x = ramp(0, 64);
    trace.push(x.data(), x.size());
    float buffer[8];
    std::vector<uint64_t> visited;
    // Pushing from inside the callback places the overtaking exactly between two chunks, without
    // needing a second thread.
    trace.readHeld(0, 64, buffer, 8, [&](uint64_t first, const float* samples, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) {
            EXPECT_EQ(samples[i], float(first + i));
            visited.push_back(first + i);
        }
        // The size is 8 only after the first chunk, so the push happens once. Writing 64 to 83
        // reuses the slots of 0 to 19 in the ring of 64.
        if (visited.size() == 8) {  // samples 0..19 are overwritten before the next chunk
            x = ramp(64, 20);
            trace.push(x.data(), x.size());
        }
    });
    // Samples 0 to 7 were delivered before the push and 8 to 19 were lost, so reading resumes at
    // 20. The requested end of 64 keeps the newly pushed samples out.
    std::vector<uint64_t> expected(8);
    std::iota(expected.begin(), expected.end(), 0);
    for (uint64_t k = 20; k < 64; ++k) expected.push_back(k);
    EXPECT_EQ(visited, expected);
}

TEST(ChannelTrace, CopyHeldClampsToWhatIsHeld) {
    dsp::ChannelTrace trace(64, 0);
    const std::vector<float> x = ramp(0, 100);  // ring holds 36..99
    trace.push(x.data(), x.size());
    struct Case {
        const char* what;
        uint64_t first, end, capacity;
        uint64_t keptFirst, keptCount;
    };
    // A request is cut to 36..99 first, then to the capacity, keeping its oldest part: 50..90 with
    // room for 7 gives 50 to 56. When nothing is left, both first and count are 0.
    const Case cases[] = {
        {"inside", 40, 50, 64, 40, 10},
        {"older than the ring", 0, 40, 64, 36, 4},
        {"beyond the newest", 90, 500, 64, 90, 10},
        {"the whole ring across its end", 0, 1000, 64, 36, 64},
        {"capacity short: oldest first", 50, 90, 7, 50, 7},
        {"capacity beyond any span", 98, 100, UINT64_MAX, 98, 2},
        {"all overwritten", 0, 36, 64, 0, 0},
        {"after the newest", 100, 120, 64, 0, 0},
        {"empty", 40, 40, 64, 0, 0},
        {"reversed", 50, 40, 64, 0, 0},
        {"no room", 40, 50, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The buffer is limited to 128 because the largest capacity could not be allocated; the
        // ring holds 64, so no copy needs more. The ramp has no -1, so a slot that was not written
        // fails the value check.
        std::vector<float> out(std::min<uint64_t>(c.capacity, 128), -1.0f);
        const dsp::HeldCopy got = trace.copyHeld(c.first, c.end, out.data(), c.capacity);
        EXPECT_EQ(got.first, c.keptFirst) << c.what;
        ASSERT_EQ(got.count, c.keptCount) << c.what;
        for (uint64_t k = 0; k < got.count; ++k) EXPECT_EQ(out[k], float(got.first + k)) << c.what << " at " << k;
    }
    float one = 0;
    // A null destination copies nothing, even with a nonzero capacity.
    EXPECT_EQ(trace.copyHeld(40, 50, nullptr, 10).count, 0u);
    trace.reset();
    EXPECT_EQ(trace.copyHeld(0, 100, &one, 1).count, 0u);
    const float next = -5;
    trace.push(&next, 1);
    const dsp::HeldCopy fresh = trace.copyHeld(0, 100, &one, 1);
    EXPECT_EQ(fresh.first, 0u);
    EXPECT_EQ(fresh.count, 1u);
    EXPECT_EQ(one, -5.0f);
}

TEST(WindowStats, ScaledStatisticsOfTheHeldWindow) {
    dsp::ChannelTrace trace(16, 0);
    const std::vector<float> x = {1, 2, 3};
    trace.push(x.data(), x.size());
    // With scale 2 and offset 1 the samples 1, 2, 3 become 3, 5, 7. The squares add up to 9 + 25 +
    // 49 = 83, hence the rms below. A tail of 0 means the whole window, and ending exactly at the
    // newest sample does not count as past it.
    const dsp::WindowStats s = dsp::windowStats(trace, 0, 3, 2.0, 1.0, 0);
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.count, 3u);
    EXPECT_EQ(s.invalidCount, 0u);
    EXPECT_FALSE(s.pastNewest);
    EXPECT_EQ(s.min, 3.0);
    EXPECT_EQ(s.max, 7.0);
    EXPECT_EQ(s.peakToPeak, 4.0);
    EXPECT_EQ(s.mean, 5.0);
    EXPECT_EQ(s.last, 7.0);
    EXPECT_DOUBLE_EQ(s.rms, std::sqrt(83.0 / 3.0));
}

TEST(WindowStats, WindowsClampedSkippedAndShortened) {
    dsp::ChannelTrace trace(64, 0);
    std::vector<float> x = ramp(0, 100);  // ring holds 36..99
    for (uint64_t k = 50; k < 60; ++k) x[k] = kNaN;
    // Finite as stored, but times 1e300 it exceeds the double range, so the "scaled to infinity"
    // case must count it as invalid: 68, 69 and 71 remain.
    x[70] = 1e10f;
    trace.push(x.data(), x.size());
    std::vector<float> small(3);  // chunks of three samples
    struct Case {
        const char* what;
        uint64_t start, end, tail;
        double scale;
        bool valid, pastNewest;
        uint64_t count, invalid;
        double min, max, last;
    };
    // A tail keeps the last samples of the window, so 60..70 with a tail of 2 uses 68 and 69, and
    // a tail longer than the window uses all of it. Cutting off overwritten samples does not set
    // pastNewest; a window reaching beyond the newest sample does. Without a valid sample the
    // values are 0.
    const Case cases[] = {
        {"after the newest", 100, 120, 0, 1, false, true, 0, 0, 0, 0, 0},
        {"NaN only", 50, 60, 0, 1, false, false, 0, 10, 0, 0, 0},
        {"tail", 60, 70, 2, 1, true, false, 2, 0, 68, 69, 69},
        {"tail longer than window", 60, 62, 5, 1, true, false, 2, 0, 60, 61, 61},
        {"end beyond newest", 95, 200, 0, 1, true, true, 5, 0, 95, 99, 99},
        {"start older than the ring", 0, 40, 0, 1, true, false, 4, 0, 36, 39, 39},
        {"scaled to infinity", 68, 72, 0, 1e300, true, false, 3, 1, 68e300, 71e300, 71e300},
        {"empty", 40, 40, 0, 1, false, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Each case runs without a scratch buffer and with one of three samples, since the result
        // must not depend on where the chunks end.
        for (std::vector<float>* scratch : {static_cast<std::vector<float>*>(nullptr), &small}) {
            const dsp::WindowStats s = dsp::windowStats(trace, c.start, c.end, c.scale, 0.0, c.tail, scratch);
            EXPECT_EQ(s.valid, c.valid) << c.what;
            EXPECT_EQ(s.pastNewest, c.pastNewest) << c.what;
            EXPECT_EQ(s.count, c.count) << c.what;
            EXPECT_EQ(s.invalidCount, c.invalid) << c.what;
            EXPECT_DOUBLE_EQ(s.min, c.min) << c.what;
            EXPECT_DOUBLE_EQ(s.max, c.max) << c.what;
            EXPECT_DOUBLE_EQ(s.last, c.last) << c.what;
        }
    }
    EXPECT_EQ(small.size(), 3u);  // a given scratch is reused, not grown

    std::vector<float> empty;
    // An empty scratch is sized to 4096 even though this window has 64 samples.
    const dsp::WindowStats s = dsp::windowStats(trace, 36, 100, 1.0, 0.5, 0, &empty);
    EXPECT_EQ(empty.size(), 4096u);
    // The reference applies the offset in double before summing, and skips the ten NaNs, which
    // leaves 54 of the 64 samples.
    double sum = 0, squares = 0;
    uint64_t n = 0;
    for (uint64_t k = 36; k < 100; ++k) {
        if (!std::isfinite(x[k])) continue;
        const double y = double(x[k]) + 0.5;
        sum += y, squares += y * y, ++n;
    }
    EXPECT_EQ(s.count, n);
    EXPECT_DOUBLE_EQ(s.mean, sum / double(n));
    EXPECT_DOUBLE_EQ(s.rms, std::sqrt(squares / double(n)));

    const dsp::ChannelTrace blank(16, 0);
    const dsp::WindowStats none = dsp::windowStats(blank, 0, 10, 1.0, 0.0, 0);
    EXPECT_FALSE(none.valid);
    // With nothing written at all, a window beyond the data is merely invalid and not reported as
    // past the newest.
    EXPECT_FALSE(none.pastNewest);
}

}  // namespace
