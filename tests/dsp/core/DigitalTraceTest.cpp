/*
 * Checks a ring of 64-bit words in which each bit is a separate digital channel, and the search
 * for level changes in one bit. Pushing words also records, per block of 16 samples, which bits
 * changed, and reset clears those records with the count. Small tests pin down the masks, span
 * limits and capacity handling. The last test compares random queries with a direct scan of the
 * pushed history.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dsp/core/DigitalTrace.h"

namespace {

struct Edges {
    dsp::EdgeScan scan;
    std::vector<uint64_t> at;
};

// Shrinks the list to the edges actually written, so it can be compared directly with an expected
// list. The scan's edgesFound may be larger when the capacity was too small.
Edges edges(const dsp::DigitalTrace& trace, uint64_t first, uint64_t end, uint8_t bit, uint64_t capacity = 1024) {
    Edges e;
    e.at.resize(capacity);
    e.scan = trace.fetchEdges(first, end, bit, e.at.data(), capacity);
    e.at.resize(e.scan.edgesWritten);
    return e;
}

TEST(DigitalTrace, SizesAndChangeMasks) {
    struct Case {
        uint64_t window, ring, masks;
    };
    // The ring is rounded up to a power of two, at least 2, with one mask per 16 samples: 1000
    // gives 1024 / 16 = 64 masks, and a ring of 8 has no full block and so none.
    const Case cases[] = {{0, 2, 0}, {8, 8, 0}, {10, 16, 1}, {16, 16, 1}, {1000, 1024, 64}};
    for (const Case& c : cases) {
        const dsp::DigitalTrace trace(c.window);
        EXPECT_EQ(trace.ringSize(), c.ring) << c.window;
        EXPECT_EQ(trace.changeMaskCount(), c.masks) << c.window;
    }
}

TEST(DigitalTrace, ChangeMasksRecordBitsThatChangedInTheirBlock) {
    dsp::DigitalTrace trace(64);
    std::vector<uint64_t> words(40, 0x3);
    // Sample 20 lies in block 1, which covers 16 to 31. Bits 0 and 1 stay high there, so they must
    // not appear in its mask.
    words[20] = 0x7;  // bit 2 up and down in block 1
    trace.push(words.data(), 10);
    trace.push(words.data() + 10, 30);       // the word before a push still counts
    EXPECT_EQ(trace.changeMaskOf(0), 0x3u);  // the first sample is compared with 0
    EXPECT_EQ(trace.changeMaskOf(1), 0x4u);
    EXPECT_EQ(trace.changeMaskOf(2), 0x0u);

    trace.reset();
    EXPECT_EQ(trace.samplesWritten(), 0u);
    // After the reset the first word is compared with 0 again. Had the last word, 0x3, been kept,
    // the mask would be 0x23 instead of 0x20, and block 1 must have lost its old 0x4.
    const uint64_t bit5 = 1u << 5;
    trace.push(&bit5, 1);
    EXPECT_EQ(trace.changeMaskOf(0), bit5);
    EXPECT_EQ(trace.changeMaskOf(1), 0u);
}

TEST(DigitalTrace, EdgesAndLevels) {
    dsp::DigitalTrace trace(64);
    const std::vector<uint64_t> words = {0, 1, 1, 0};
    trace.push(words.data(), words.size());
    const Edges e = edges(trace, 0, 4, 0);
    EXPECT_TRUE(e.scan.found);
    EXPECT_EQ(e.scan.firstSample, 0u);
    EXPECT_EQ(e.scan.endSample, 4u);
    EXPECT_EQ(e.scan.initialLevel, 0);
    // An edge is placed at the first sample with the new level. Sample 0 has nothing before it in
    // the span and is given as the initial level instead.
    EXPECT_EQ(e.at, (std::vector<uint64_t>{1, 3}));

    struct Case {
        uint64_t first, end;
        uint8_t bit;
        bool found;
    };
    // Refused are a bit above 63, an empty span and a start at the write position. The last entry
    // starts inside the data and is cut at sample 4 instead.
    const Case refused[] = {{0, 4, 64, false}, {2, 2, 0, false}, {4, 10, 0, false}, {1, 10, 0, true}};
    for (const Case& c : refused) EXPECT_EQ(edges(trace, c.first, c.end, c.bit).scan.found, c.found) << c.first;
    EXPECT_EQ(edges(trace, 1, 10, 0).scan.endSample, 4u);

    uint8_t level = 9;
    EXPECT_TRUE(trace.levelAt(2, 0, level));
    EXPECT_EQ(level, 1);
    EXPECT_FALSE(trace.levelAt(4, 0, level));  // not yet published
    EXPECT_FALSE(trace.levelAt(2, 64, level));
    const std::vector<uint64_t> more(100, 0);
    // 104 samples are now written to a ring of 64, so 40 is the oldest one still held.
    trace.push(more.data(), more.size());
    EXPECT_FALSE(trace.levelAt(2, 0, level));  // older than the ring
    EXPECT_TRUE(trace.levelAt(40, 0, level));
}

TEST(DigitalTrace, EdgesBeyondTheCapacityAreCounted) {
    dsp::DigitalTrace trace(64);
    const std::vector<uint64_t> words = {0, 1, 0, 1, 0, 1};
    trace.push(words.data(), words.size());
    // The search keeps counting after the list is full: one edge is stored, five are reported.
    // With no list at all, as below, it just counts.
    const Edges e = edges(trace, 0, 6, 0, 1);
    EXPECT_EQ(e.scan.edgesFound, 5u);
    EXPECT_EQ(e.at, (std::vector<uint64_t>{1}));
    EXPECT_EQ(trace.fetchEdges(0, 6, 0, nullptr, 0).edgesFound, 5u);
}

TEST(DigitalTrace, SlowBitFoundAmongBusyOnes) {
    dsp::DigitalTrace trace(1000);
    std::vector<uint64_t> words(1000);
    // Bits 0 to 2 and those from 20 up change all the time, so nearly every block has a nonzero
    // mask, while bit 3 rises once at 500. The search has to look at its own bit in the masks.
    for (uint64_t k = 0; k < words.size(); ++k) words[k] = (k & 0x7) | (k >= 500 ? 0x8 : 0) | ((k % 97) << 20);
    trace.push(words.data(), words.size());
    const Edges e = edges(trace, 0, 1000, 3);
    EXPECT_EQ(e.at, (std::vector<uint64_t>{500}));
    EXPECT_EQ(e.scan.initialLevel, 0);
}

// Random words with bits of very different toggle rates, pushed in random sizes through a small
// ring; every span and bit is checked against a scan of the full history.
TEST(DigitalTrace, EdgeSearchMatchesADirectScan) {
    std::mt19937_64 rng(5);
    std::vector<uint64_t> history;
    uint64_t word = 0;
    dsp::DigitalTrace trace(256);
    const uint8_t bits[] = {0, 3, 17, 63};
    const uint32_t oneIn[] = {2, 40, 300, 5000};  // chance of a toggle per sample
    for (int round = 0; round < 40; ++round) {
        // A chunk may be empty and is at most 199 samples, less than the ring of 256, so it takes
        // several rounds to overwrite the ring.
        std::vector<uint64_t> chunk(rng() % 200);
        for (uint64_t& w : chunk) {
            for (int i = 0; i < 4; ++i) {
                // The word carries over between rounds, so a change across two pushes comes from a
                // real toggle.
                if (rng() % oneIn[i] == 0) word ^= uint64_t(1) << bits[i];
            }
            w = word;
        }
        trace.push(chunk.data(), chunk.size());
        history.insert(history.end(), chunk.begin(), chunk.end());

        const uint64_t written = history.size();
        const uint64_t oldest = written > 256 ? written - 256 : 0;
        for (int query = 0; query < 30; ++query) {
            // Starts may lie up to 19 samples past the newest, so queries that find nothing occur
            // too.
            const uint64_t first = written == 0 ? 0 : rng() % (written + 20);
            const uint64_t end = first + rng() % 300;
            const uint8_t bit = bits[rng() % 4];
            const uint64_t capacity = rng() % 4 == 0 ? 2 : 1024;
            const Edges e = edges(trace, first, end, bit, capacity);
            // The same clamp the trace should apply: no earlier than the oldest held sample and no
            // later than the newest.
            const uint64_t f = std::max(first, oldest), stop = std::min(end, written);
            ASSERT_EQ(e.scan.found, f < stop) << first << ".." << end;
            if (!e.scan.found) continue;
            std::vector<uint64_t> expected;
            // Starts one after the first sample, because a change at f itself is not an edge of
            // this span; that sample supplies the initial level.
            for (uint64_t j = f + 1; j < stop; ++j) {
                if (((history[j] ^ history[j - 1]) >> bit) & 1) expected.push_back(j);
            }
            ASSERT_EQ(e.scan.firstSample, f);
            ASSERT_EQ(e.scan.endSample, stop);
            ASSERT_EQ(e.scan.initialLevel, (history[f] >> bit) & 1);
            ASSERT_EQ(e.scan.edgesFound, expected.size()) << "bit " << int(bit) << " in " << f << ".." << stop;
            // The full count was checked above; a capacity of 2 then leaves just the earliest two
            // edges to compare.
            expected.resize(std::min<uint64_t>(expected.size(), capacity));
            ASSERT_EQ(e.at, expected);
        }
    }
}

}  // namespace
