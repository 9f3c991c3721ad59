// Columns computed from a ring while its writer laps it: none may hold a sample the writer replaced
// during the copy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "dsp/core/ChannelTrace.h"
#include "gui/panels/SpectroCache.h"
#include "gui/panels/SpectroFrame.h"
#include "tests/gui/panels/SpectroFixtures.h"

namespace {

// Sample i of the writer's stream: an integer, exact as a float, that differs from its neighbours.
float sampleAt(uint64_t i) { return float((i * 2654435761u) & 0xFFFFu) - 32768.0f; }

TEST(SpectroCacheThreaded, ColumnsNeverMixSamplesTheWriterReplaced) {
    // N 64 without decimation: a column needs 64 samples of a 128-sample ring.
    const dsp::SpectraPlan plan = spectrotest::planOf(16, 400, dsp::SpectraWindow::Hann, 1000, 30);
    ASSERT_TRUE(plan.ok);
    ASSERT_EQ(plan.fftSize, 64u);
    dsp::SpectraAnalyzer analyzer, reference;
    ASSERT_TRUE(analyzer.configure(plan));
    ASSERT_TRUE(reference.configure(plan));
    dsp::ChannelTrace trace(128, 0);

    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<float> chunk(96);
        uint64_t next = 0, pushes = 0;
        while (!done.load(std::memory_order_relaxed)) {
            for (float& v : chunk) v = sampleAt(next++);
            trace.push(chunk.data(), chunk.size());
            // A push claims its whole chunk before it stores, so a copy of the newest samples survives
            // only between pushes: every other push pauses, so that copies both finish and get lapped.
            if (++pushes % 2 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            else
                std::this_thread::yield();
        }
    });

    gui::SpectroCache cache;
    cache.adopt(plan, 1);
    uint64_t computed = 0;
    std::vector<float> raw(64);
    std::vector<dsp::SpectraCell> want(plan.rows);
    // Enough rounds to see many laps and many whole columns; the deadline only bounds a slow machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int round = 0; round < 4000 || (computed < 1000 && std::chrono::steady_clock::now() < deadline); ++round) {
        gui::SpectroSource source;
        source.trace = &trace;
        source.limit = trace.samplesWritten();
        source.base = trace.oldestHeld(source.limit);
        const uint64_t hop = plan.hop;
        // The newest columns whose windows are complete: their samples are the next the writer replaces.
        const uint32_t end = source.limit >= 64 ? uint32_t((source.limit - 64) / hop + 1) : 0;
        const uint32_t first = end > 4 ? end - 4 : 0;
        computed += cache.ensure(analyzer, first, end, 0, source.callback());
        for (uint32_t c = first; c < end; ++c) {
            const dsp::SpectraCell* got = cache.column(c);
            if (!got) continue;
            uint64_t start = 0, count = 0;
            reference.rawSpanForColumn(uint64_t(c) * hop, start, count);
            for (uint64_t k = 0; k < count; ++k) raw[k] = sampleAt(start + k);
            ASSERT_TRUE(reference.columnFromRaw(raw.data(), count, start, uint64_t(c) * hop, want.data()));
            for (uint32_t r = 0; r < plan.rows; ++r) ASSERT_EQ(got[r].value, want[r].value) << "column " << c;
        }
    }
    done = true;
    writer.join();
    EXPECT_GE(computed, 1000u);
}

}  // namespace
