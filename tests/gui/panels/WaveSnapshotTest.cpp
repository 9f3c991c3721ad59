/*
 * These tests cover how a frozen plot keeps its samples: a range is copied out of the live ring,
 * clipped to what the ring still holds, and kept until the plot follows again. Analog copies are
 * made per trace on request, while the digital copy covers the whole words of the store. A copy
 * counts its samples from zero, so each comes with the global index it starts at, and the tests
 * add the two to check the content.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "gui/panels/WaveSnapshot.h"

namespace {

// Each value equals its sample index plus a fixed start, so a value read back tells which sample
// it was.
std::vector<float> ramp(uint64_t from, uint64_t count) {
    std::vector<float> x(count);
    std::iota(x.begin(), x.end(), float(from));
    return x;
}

// Samples of a copy as global indices and values.
std::vector<float> held(const dsp::ChannelTrace& copy) {
    std::vector<float> out(copy.samplesWritten());
    const dsp::HeldCopy got = copy.copyHeld(0, out.size(), out.data(), out.size());
    out.resize(got.count);
    return out;
}

TEST(WaveSnapshot, ACopyHoldsWhatTheRingStillHeldOfTheRange) {
    dsp::ChannelTrace live(64, 5);
    const std::vector<float> x = ramp(0, 100);  // the ring holds 36..99
    live.push(x.data(), x.size());
    struct Case {
        const char* what;
        uint64_t start, end;
        uint64_t copyStart;
        std::vector<float> samples;
    };
    // A request is clipped at both ends: 30..38 loses 30 to 35 and starts at 36, and 98..120 ends
    // after 99. When nothing is left, the result is still a copy, only an empty one.
    const Case cases[] = {
        {"inside", 40, 45, 40, {40, 41, 42, 43, 44}},
        {"its start dropped", 30, 38, 36, {36, 37}},
        {"beyond the newest", 98, 120, 98, {98, 99}},
        {"not held", 0, 20, 36, {}},
        {"empty", 50, 50, 50, {}},
    };
    for (const Case& c : cases) {
        std::vector<float> scratch;
        uint64_t start = 0;
        const std::unique_ptr<dsp::ChannelTrace> copy = gui::copyTraceSamples(live, c.start, c.end, scratch, start);
        ASSERT_TRUE(copy) << c.what;
        EXPECT_EQ(copy->slot(), 5u) << c.what;
        EXPECT_EQ(start, c.copyStart) << c.what;
        EXPECT_EQ(held(*copy), c.samples) << c.what;
        // The ring is sized by the requested range, not by the samples found.
        EXPECT_GE(copy->ringSize(), c.end - c.start) << c.what;
    }
}

TEST(WaveSnapshot, TakenOnLeavingFollowModeKeptUntilFollowReturns) {
    gui::WaveWidget w;
    w.timeOrigin = 1.0;
    EXPECT_FALSE(gui::updateSnapshot(w, true, {10, 20}, 0.5, 3.0));
    // The range's start time 0.5 lies before the origin 1.0 and is raised to it; the sample range
    // is stored as given.
    EXPECT_TRUE(gui::updateSnapshot(w, false, {10, 20}, 0.5, 3.0));
    EXPECT_EQ(w.snapshotStart, 10u);
    EXPECT_EQ(w.snapshotEnd, 20u);
    EXPECT_EQ(w.snapshotT0, 1.0) << "not before the origin";
    EXPECT_EQ(w.snapshotT1, 3.0);
    w.snapshotOnFreeze = false;  // the source stopped: the snapshot stays
    EXPECT_TRUE(gui::updateSnapshot(w, false, {30, 40}, 4, 5));
    EXPECT_EQ(w.snapshotStart, 10u);
    // Placeholder copies, so that the return to follow mode has something to release.
    w.snapshotCopies.resize(1);
    w.digitalSnapshot = std::make_unique<dsp::DigitalTrace>(16);
    EXPECT_FALSE(gui::updateSnapshot(w, true, {30, 40}, 4, 5));
    EXPECT_FALSE(w.snapshotTaken);
    EXPECT_TRUE(w.snapshotCopies.empty());
    EXPECT_FALSE(w.digitalSnapshot);
    EXPECT_FALSE(gui::updateSnapshot(w, false, {30, 40}, 4, 5)) << "no snapshot of a stopped source";
}

// A copy serves the channel it was taken of; a slot whose trace was rebound is copied again.
TEST(WaveSnapshot, CopiesAreMatchedByTheirSlot) {
    dsp::ChannelStore store;
    store.configure(3, 0, 1000);
    // Slot k starts at 1000 k, so sample 100 reads 1100 in slot 1 and 2100 in slot 2: the value
    // names both the slot and the index.
    for (uint16_t slot = 0; slot < 3; ++slot) {
        const std::vector<float> x = ramp(1000 * slot, 500);
        store.onAnalog(slot, x.data(), uint32_t(x.size()));
    }
    gui::WaveWidget w;
    w.snapshotTaken = true;
    w.snapshotStart = 100;
    w.snapshotEnd = 110;
    const dsp::ChannelTrace& first = gui::snapshotCopyOf(w, 0, *store.trace(1));
    EXPECT_EQ(first.slot(), 1u);
    EXPECT_EQ(w.copyStarts[0], 100u);
    EXPECT_EQ(held(first).front(), 1100.0f);
    const std::vector<float> more = ramp(5000, 600);  // overwrites slot 1's snapshot range
    store.onAnalog(1, more.data(), uint32_t(more.size()));
    EXPECT_EQ(&gui::snapshotCopyOf(w, 0, *store.trace(1)), &first) << "kept while frozen";
    EXPECT_EQ(held(first).front(), 1100.0f);
    // Same trace index, other slot: the copy held at index 0 no longer fits and is taken anew. The
    // reference `first` must not be read from here on.
    const dsp::ChannelTrace& other = gui::snapshotCopyOf(w, 0, *store.trace(2));
    EXPECT_EQ(other.slot(), 2u);
    EXPECT_EQ(held(other).front(), 2100.0f);
}

TEST(WaveSnapshot, TheDigitalCopyStartsAtTheOldestWordStillHeld) {
    dsp::ChannelStore store;
    store.configure(1, 8, 1024);
    std::vector<uint64_t> words(3000);
    std::iota(words.begin(), words.end(), 0);
    store.onDigital(words.data(), uint32_t(words.size()));  // holds 1976..2999
    gui::WaveWidget w;
    w.snapshotStart = 1500;
    w.snapshotEnd = 2500;
    gui::buildDigitalSnapshot(w, store);
    ASSERT_TRUE(w.digitalSnapshot);
    // The range asked for was 1500..2500. Its first 476 words are gone, so the copy starts at 1976
    // and holds 524 words; word i of the copy is global word 1976 + i.
    EXPECT_EQ(w.digitalSnapshotStart, 1976u);
    EXPECT_EQ(w.digitalSnapshot->samplesWritten(), 2500u - 1976u);
    for (uint64_t i = 0; i < w.digitalSnapshot->samplesWritten(); i += 97)
        EXPECT_EQ(w.digitalSnapshot->wordAt(i), 1976 + i);

    // Cleared first, so that the check below can't be met or failed by the copy from above. The
    // range 100..900 ends before the oldest held word, 1976.
    w.digitalSnapshot.reset();
    w.snapshotStart = 100;
    w.snapshotEnd = 900;
    gui::buildDigitalSnapshot(w, store);
    EXPECT_FALSE(w.digitalSnapshot) << "nothing of the range is held";
    dsp::ChannelStore analogOnly;
    analogOnly.configure(1, 0, 1024);
    gui::buildDigitalSnapshot(w, analogOnly);
    EXPECT_FALSE(w.digitalSnapshot);
}

}  // namespace
