#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "dsp/core/ChannelTrace.h"

namespace {

constexpr uint64_t kWindow = 1024;  // small, so that the writer laps the copies all the time
constexpr uint64_t kTotal = 3000000;

// Sample k since the last reset is k, so every copied value must equal its index. Pushes of up to
// three rings overwrite the oldest samples before their count is published; pushes longer than a
// push piece publish samples that only their later pieces store; resets now and then start the
// numbering again under the copies.
void write(dsp::ChannelTrace& trace, std::atomic<bool>& done) {
    std::mt19937 rng(1);
    std::vector<float> ramp;
    uint64_t sinceReset = 0;
    for (uint64_t pushed = 0; pushed < kTotal;) {
        if (rng() % 100 == 0) {
            trace.reset();
            sinceReset = 0;
        }
        const uint32_t kind = rng() % 16;
        const uint64_t n = kind == 0 ? 1 + rng() % 12000 : kind < 3 ? 1 + rng() % (3 * kWindow) : 1 + rng() % 64;
        ramp.resize(n);
        for (uint64_t i = 0; i < n; ++i) ramp[i] = float(sinceReset + i);
        trace.push(ramp.data(), n);
        sinceReset += n;
        pushed += n;
    }
    done.store(true);
}

void copy(const dsp::ChannelTrace& trace, const std::atomic<bool>& done, unsigned seed, uint64_t& kept) {
    std::mt19937 rng(seed);
    std::vector<float> out(2 * kWindow);
    do {
        const uint64_t written = trace.samplesWritten();
        const uint64_t first = written - std::min<uint64_t>(written, rng() % (2 * kWindow));
        const uint64_t end = first + 1 + rng() % (2 * kWindow);
        const uint64_t capacity = 1 + rng() % out.size();
        const dsp::HeldCopy got = trace.copyHeld(first, end, out.data(), capacity);
        ASSERT_LE(got.count, capacity);
        if (got.count == 0) continue;
        ASSERT_GE(got.first, first);
        ASSERT_LE(got.first + got.count, end);
        for (uint64_t k = 0; k < got.count; ++k) {
            ASSERT_EQ(out[k], float(got.first + k)) << "a foreign sample at " << got.first + k;
        }
        kept += got.count;
    } while (!done.load());
}

TEST(ChannelTraceThreaded, CopiesBesideTheWriterHoldNoForeignSample) {
    dsp::ChannelTrace trace(kWindow, 0);
    std::atomic<bool> done{false};
    uint64_t kept[2] = {0, 0};
    std::thread first(copy, std::cref(trace), std::cref(done), 2u, std::ref(kept[0]));
    std::thread second(copy, std::cref(trace), std::cref(done), 3u, std::ref(kept[1]));
    write(trace, done);
    first.join();
    second.join();
    EXPECT_GT(kept[0] + kept[1], 0u);
}

}  // namespace
