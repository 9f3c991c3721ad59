#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "gui/panels/WaveSnapshot.h"

namespace {

// The writer pushes a ramp (sample k is k) into a small ring that it laps many times while snapshots
// are copied from it; every copied sample must be the one of its index.
TEST(WaveSnapshotThreaded, ACopyTakenBesideTheWriterHoldsNoForeignSample) {
    constexpr uint64_t kWindow = 2048, kTotal = 4000000;
    dsp::ChannelTrace live(kWindow, 2);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::mt19937 rng(1);
        std::vector<float> block;
        for (uint64_t k = 0; k < kTotal;) {
            const uint64_t n = std::min<uint64_t>(1 + rng() % 6000, kTotal - k);
            block.resize(n);
            for (uint64_t i = 0; i < n; ++i) block[i] = float(k + i);
            live.push(block.data(), n);
            k += n;
        }
        done.store(true);
    });
    std::mt19937 rng(2);
    std::vector<float> scratch, samples;
    uint64_t copies = 0, kept = 0;
    do {
        const uint64_t written = live.samplesWritten();
        const uint64_t end = written - std::min<uint64_t>(written, rng() % 100);
        const uint64_t start = end - std::min<uint64_t>(end, rng() % (2 * kWindow));
        uint64_t copyStart = 0;
        const std::unique_ptr<dsp::ChannelTrace> copy = gui::copyTraceSamples(live, start, end, scratch, copyStart);
        ++copies;
        samples.resize(copy->samplesWritten());
        const dsp::HeldCopy got = copy->copyHeld(0, samples.size(), samples.data(), samples.size());
        ASSERT_EQ(got.count, samples.size());
        if (samples.empty()) continue;
        ASSERT_GE(copyStart, start);
        ASSERT_LE(copyStart + samples.size(), end);
        for (uint64_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(samples[i], float(copyStart + i)) << "a foreign sample at " << copyStart + i;
        kept += samples.size();
        // A writer that laps the ring with most pushes leaves copies little to keep; under load
        // it may finish before one kept a sample, and the copies go on over the still ring.
    } while (!done.load() || kept == 0);
    writer.join();
    EXPECT_GT(copies, 0u);
}

}  // namespace
