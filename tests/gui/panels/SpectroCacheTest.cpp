/*
 * Checks the ring of spectrogram columns: which columns ensure() computes and in what order, which
 * ones it evicts or leaves missing, and when adopt() drops them. The fixture adopts a plan of 256
 * rows; ensure() then asks a CountingFetch for the raw span of a missing column and has the
 * analyzer turn it into cells. Since the signal is a pure function of the position, expected() can
 * compute the same column without the cache for an exact comparison. The last test covers
 * spectroFillColumns, which limits the work of one frame by columns and by time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gui/panels/SpectroCache.h"
#include "gui/panels/SpectroFrame.h"
#include "tests/gui/panels/SpectroFixtures.h"

namespace {

using gui::SpectroCache;

// Raw sample i of an endless test signal.
float signalAt(uint64_t i) { return float(std::sin(0.3 * double(i % 100000)) * 1000.0); }

// A fetch over the endless signal that records each request and can refuse or cut some.
struct CountingFetch {
    // Start positions in the order asked for, including requests that came back short.
    std::vector<uint64_t> starts;
    uint64_t shortBefore = 0;  // requests starting below this raw position come back one sample short
    int shortCalls = 0;        // the first this many requests come back short
    std::function<void()> onCall;

    // The callback keeps a pointer to this object, so the object must outlive it; its settings can
    // be changed between calls.
    gui::SpectroFetch callback() {
        return [this](uint64_t start, uint64_t count, float* out) -> uint64_t {
            starts.push_back(start);
            // Runs before the samples are delivered, so a test can let its clock advance during
            // the fetch.
            if (onCall) onCall();
            uint64_t n = count;
            if (start < shortBefore || shortCalls > 0) n = count - 1;
            if (shortCalls > 0) --shortCalls;
            for (uint64_t k = 0; k < n; ++k) out[k] = signalAt(start + k);
            return n;
        };
    }
};

// A plan of 256 rows: 1 Hz spacing at 1 kHz (N 1024, hop 128, no decimation).
struct SpectroColumns : ::testing::Test {
    SpectroColumns() {
        plan = spectrotest::planOf(1.0, 400, dsp::SpectraWindow::Hann, 1000, 768);
        EXPECT_TRUE(plan.ok);
        EXPECT_EQ(plan.rows, 256u);
        EXPECT_TRUE(analyzer.configure(plan));
        // The first adoption returns false, because there are no earlier columns to keep. The key
        // 7 is the one later tests repeat or change.
        EXPECT_FALSE(cache.adopt(plan, 7));
    }
    // The column computed directly from the signal, for comparison.
    std::vector<dsp::SpectraCell> expected(uint32_t c) {
        uint64_t start = 0, count = 0;
        analyzer.rawSpanForColumn(uint64_t(c) * plan.hop, start, count);
        std::vector<float> raw(count);
        for (uint64_t k = 0; k < count; ++k) raw[k] = signalAt(start + k);
        std::vector<dsp::SpectraCell> cells(plan.rows);
        EXPECT_TRUE(analyzer.columnFromRaw(raw.data(), count, start, uint64_t(c) * plan.hop, cells.data()));
        return cells;
    }
    // Raw position of the first sample that column c needs, as the fetch should be asked for it.
    uint64_t startOf(uint32_t c) {
        uint64_t start = 0, count = 0;
        analyzer.rawSpanForColumn(uint64_t(c) * plan.hop, start, count);
        return start;
    }
    // The cached columns of [first, end) in rising order, so front() is the oldest one present.
    std::vector<uint32_t> cached(uint32_t first, uint32_t end) const {
        std::vector<uint32_t> out;
        for (uint32_t c = first; c < end; ++c)
            if (cache.column(c)) out.push_back(c);
        return out;
    }

    dsp::SpectraPlan plan;
    dsp::SpectraAnalyzer analyzer;
    SpectroCache cache;
};

TEST(SpectroCacheCapacity, FollowsTheBudgetPerColumn) {
    const struct {
        // A column costs 8 bytes per row plus 4. At 256 rows that is 2052 bytes, and 4088 columns
        // take 8388576. A single column of 2^20 rows takes 8388612, yet the capacity stays at 1
        // instead of falling to 0.
        uint32_t rows, capacity;
    } cases[] = {{256, 4088}, {100, 10433}, {1000, 1048}, {4096, 255}, {1u << 20, 1}};
    for (const auto& c : cases) EXPECT_EQ(SpectroCache::capacityFor(c.rows), c.capacity) << c.rows;
}

TEST_F(SpectroColumns, FillsNewestFirstWithinTheBudgetAndContinuesLater) {
    CountingFetch fetch;
    // The end is exclusive and the fourth argument caps the columns computed in this call, so the
    // first pass covers 1299 down to 1172.
    EXPECT_EQ(cache.ensure(analyzer, 1000, 1300, 128, fetch.callback()), 128u);
    EXPECT_TRUE(cache.budgetHit);
    EXPECT_FALSE(cache.clipped);
    ASSERT_EQ(fetch.starts.size(), 128u);
    // One request per column, stepping down from the newest.
    for (size_t k = 0; k < fetch.starts.size(); ++k) EXPECT_EQ(fetch.starts[k], startOf(uint32_t(1299 - k))) << k;
    EXPECT_EQ(cached(1000, 1300).front(), 1172u);
    EXPECT_EQ(cache.filled, 128u);
    EXPECT_EQ(cache.minColumn, 1172u);
    EXPECT_EQ(cache.maxColumn, 1299u);

    // Columns already present do not use up the budget: this pass continues with 1171 down to
    // 1044, and the next computes the 44 that remain, 300 - 128 - 128.
    EXPECT_EQ(cache.ensure(analyzer, 1000, 1300, 128, fetch.callback()), 128u);
    EXPECT_EQ(cached(1000, 1300).front(), 1044u);
    EXPECT_EQ(cache.ensure(analyzer, 1000, 1300, 128, fetch.callback()), 44u);
    EXPECT_FALSE(cache.budgetHit);
    // Fully cached: nothing is fetched or computed, and the flag says every column was visited.
    fetch.starts.clear();
    EXPECT_EQ(cache.ensure(analyzer, 1000, 1300, 128, fetch.callback()), 0u);
    // A budget of 0 means no limit, and here too there is nothing left to compute.
    EXPECT_EQ(cache.ensure(analyzer, 1000, 1300, 0, fetch.callback()), 0u);
    EXPECT_TRUE(fetch.starts.empty());
    EXPECT_FALSE(cache.budgetHit);
    // One column from each of the three passes: 1299 from the first, 1150 from the second, 1000
    // from the third.
    for (uint32_t c : {1000u, 1150u, 1299u}) {
        const std::vector<dsp::SpectraCell> want = expected(c);
        const dsp::SpectraCell* got = cache.column(c);
        ASSERT_NE(got, nullptr);
        for (uint32_t r = 0; r < plan.rows; ++r) {
            EXPECT_EQ(got[r].value, want[r].value) << c << " row " << r;
            EXPECT_EQ(got[r].bin, want[r].bin) << c << " row " << r;
        }
    }
}

TEST_F(SpectroColumns, ARangeWiderThanTheRingKeepsItsNewestColumns) {
    CountingFetch fetch;
    EXPECT_EQ(cache.capacity, 4088u);
    // The ring holds 4088 columns, so of 5000 the oldest 912 are left out. That sets clipped but
    // not budgetHit: later calls could not add them without evicting newer ones.
    EXPECT_EQ(cache.ensure(analyzer, 0, 5000, 0, fetch.callback()), 4088u);
    EXPECT_TRUE(cache.clipped);
    EXPECT_FALSE(cache.budgetHit);
    EXPECT_EQ(cached(0, 5000).front(), 5000u - 4088u);
    EXPECT_EQ(cache.filled, 4088u);
    // 8 bytes for each cell of 256 rows, and 4 more for each column.
    EXPECT_EQ(cache.bytesUsed(), 4088u * 256u * 8u + 4088u * 4u);
    EXPECT_LE(cache.bytesUsed(), SpectroCache::kBudgetBytes);
}

TEST_F(SpectroColumns, AColumnEvictsTheOneThatSharedItsSlot) {
    CountingFetch fetch;
    ASSERT_EQ(cache.ensure(analyzer, 10, 11, 0, fetch.callback()), 1u);
    ASSERT_NE(cache.column(10), nullptr);
    // Columns 10 and 4098 lie one capacity apart and share a slot. A lookup must tell them apart,
    // or it would return column 10's cells for 4098.
    EXPECT_EQ(cache.column(10 + cache.capacity), nullptr);
    ASSERT_EQ(cache.ensure(analyzer, 10 + cache.capacity, 11 + cache.capacity, 0, fetch.callback()), 1u);
    EXPECT_EQ(cache.column(10), nullptr);
    EXPECT_NE(cache.column(10 + cache.capacity), nullptr);
    EXPECT_EQ(cache.filled, 1u) << "the slot was taken before";
}

TEST_F(SpectroColumns, AShortReadLeavesTheColumnMissingUntilItIsWhole) {
    CountingFetch fetch;
    fetch.shortCalls = 1;
    // Column 51 is tried first and gets one sample too few; the call still goes on to column 50
    // and counts just that one.
    EXPECT_EQ(cache.ensure(analyzer, 50, 52, 0, fetch.callback()), 1u);
    EXPECT_EQ(cache.column(51), nullptr) << "the newest came back short";
    EXPECT_NE(cache.column(50), nullptr);
    // Only the missing column is computed again.
    EXPECT_EQ(cache.ensure(analyzer, 50, 52, 0, fetch.callback()), 1u);
    EXPECT_NE(cache.column(51), nullptr);
    // A source that never delivers a whole span computes nothing.
    fetch.shortBefore = ~uint64_t(0);
    EXPECT_EQ(cache.ensure(analyzer, 60, 64, 0, fetch.callback()), 0u);
    EXPECT_TRUE(cached(60, 64).empty());
}

TEST_F(SpectroColumns, RawPositionsAreExactBeyondThirtyTwoBits) {
    // c x hop passes 2^32 here: a 32-bit product would read a column from another place.
    const uint32_t c = uint32_t((uint64_t(1) << 32) / plan.hop + 5);
    CountingFetch fetch;
    ASSERT_EQ(cache.ensure(analyzer, c, c + 1, 0, fetch.callback()), 1u);
    ASSERT_EQ(fetch.starts.size(), 1u);
    EXPECT_EQ(fetch.starts[0], uint64_t(c) * plan.hop);
    // The test signal repeats after 100000 samples and 2^32 is not a multiple of that, so samples
    // read from 640 would give different values.
    const std::vector<dsp::SpectraCell> want = expected(c);
    for (uint32_t r = 0; r < plan.rows; ++r) EXPECT_EQ(cache.column(c)[r].value, want[r].value) << r;
}

TEST_F(SpectroColumns, AdoptingKeepsTheColumnsOnlyForTheSamePlanAndKey) {
    CountingFetch fetch;
    // An ASSERT inside the lambda leaves just the lambda, not the test.
    const auto fill = [&] {
        cache.ensure(analyzer, 0, 20, 0, fetch.callback());
        ASSERT_EQ(cached(0, 20).size(), 20u);
    };
    fill();
    EXPECT_TRUE(cache.adopt(plan, 7));
    EXPECT_EQ(cached(0, 20).size(), 20u);

    EXPECT_FALSE(cache.adopt(plan, 8)) << "another signal or data generation";
    EXPECT_TRUE(cached(0, 20).empty());
    EXPECT_EQ(cache.filled, 0u);

    fill();
    // The key stays 8 here, so the different plan alone has to empty the cache.
    const dsp::SpectraPlan coarser = spectrotest::planOf(2.0, 400, dsp::SpectraWindow::Hann, 1000, 768);
    ASSERT_NE(coarser.fingerprint(), plan.fingerprint());
    EXPECT_FALSE(cache.adopt(coarser, 8));
    EXPECT_TRUE(cached(0, 20).empty());

    // Valid in its other fields, so the missing rows alone must make the cache refuse it.
    dsp::SpectraPlan noRows = plan;
    noRows.rows = 0;
    // Adopting an unusable plan leaves a cache of capacity 0, in which lookups and fills must
    // still work and find or compute nothing.
    for (const dsp::SpectraPlan& bad : {dsp::SpectraPlan{}, noRows}) {
        EXPECT_FALSE(cache.adopt(bad, 8));
        EXPECT_EQ(cache.capacity, 0u);
        EXPECT_EQ(cache.column(0), nullptr);
        EXPECT_EQ(cache.ensure(analyzer, 0, 20, 0, fetch.callback()), 0u);
        EXPECT_EQ(cache.bytesUsed(), 0u);
    }
}

TEST_F(SpectroColumns, OneFrameStopsAfter128ColumnsOrAboutFourMilliseconds) {
    CountingFetch fetch;
    double clock = 0;
    // The clock stands still, so the time limit cannot end the call and the cap of 128 does:
    // columns 299 down to 172.
    EXPECT_EQ(gui::spectroFillColumns(cache, analyzer, 0, 300, fetch.callback(), [&] { return clock; }), 128u);
    EXPECT_TRUE(cache.budgetHit);
    EXPECT_EQ(cached(0, 300).front(), 172u) << "newest first";

    // Each column takes a millisecond: the frame ends after the slice that crossed 4 ms.
    fetch.onCall = [&] { clock += 0.001; };
    const uint64_t computed = gui::spectroFillColumns(cache, analyzer, 0, 300, fetch.callback(), [&] { return clock; });
    // At 1 ms a column, at least four are needed to reach 4 ms. The upper bound leaves room for a
    // slice that was already under way.
    EXPECT_GE(computed, 4u);
    EXPECT_LE(computed, 8u);
    EXPECT_TRUE(cache.budgetHit);
    EXPECT_EQ(cached(0, 300).front(), 172u - computed);

    // What is left follows in later frames; the last one clears the flag.
    fetch.onCall = nullptr;
    // The clock now stands at 4 ms or later and no longer moves, so the limit must be measured
    // from the start of this call for 128 columns to fit.
    EXPECT_EQ(gui::spectroFillColumns(cache, analyzer, 0, 300, fetch.callback(), [&] { return clock; }), 128u);
    EXPECT_TRUE(cache.budgetHit);
    // 300 - 128 leaves 172, less the timed frame and the 128 just done; if the timed frame
    // computed 4, this one computes 40.
    EXPECT_EQ(gui::spectroFillColumns(cache, analyzer, 0, 300, fetch.callback(), [&] { return clock; }),
              172u - computed - 128u);
    EXPECT_FALSE(cache.budgetHit);
}

}  // namespace
