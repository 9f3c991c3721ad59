#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/FrameParser.h"

namespace {

constexpr uint64_t kWindow = 4096;  // small, so that the writer laps the readers all the time
constexpr uint64_t kTotal = 1500000;
constexpr uint64_t kMaxPush = 300;

// Sample k of slot 0 is k and digital word k is k. Raw fetches keep only samples the writer did not
// replace meanwhile, so each value is its index; a digital word only ever moves on to a word a
// whole number of rings later, so the low 12 bits of every digital word are those of its index.
// Half the pushes come as frames through the parser, which the store takes as rows.
void write(dsp::ChannelStore& store, std::atomic<bool>& done) {
    std::mt19937 rng(1);
    std::vector<float> ramp, noisy;
    std::vector<uint64_t> words;
    dsp::FrameLayout layout;
    layout.analogChannels = 2;
    layout.digitalBits = 16;
    layout.sampleType = dsp::SampleType::Float32;
    dsp::FrameParser parser(layout);
    parser.frameCap = uint32_t(kMaxPush);
    std::vector<uint8_t> frames;
    for (uint64_t k = 0; k < kTotal;) {
        const uint32_t n = uint32_t(std::min<uint64_t>(1 + rng() % kMaxPush, kTotal - k));
        ramp.resize(n);
        noisy.resize(n);
        words.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            ramp[i] = float(k + i);
            noisy[i] = rng() % 20 == 0 ? NAN : float(rng() % 1000);
            words[i] = k + i;
        }
        if (rng() % 2 == 0) {
            frames.resize(n * layout.frameBytes());
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t* frame = frames.data() + i * layout.frameBytes();
                const uint32_t sync = dsp::kDefaultSyncWord;
                const auto word = uint16_t(words[i]);
                std::memcpy(frame, &sync, 4);
                std::memcpy(frame + 4, &word, 2);
                std::memcpy(frame + 6, &ramp[i], 4);
                std::memcpy(frame + 10, &noisy[i], 4);
            }
            if (parser.parse(frames.data(), frames.size(), store) != frames.size()) std::abort();
        } else {
            store.onAnalog(0, ramp.data(), n);
            store.onAnalog(1, noisy.data(), n);
            store.onDigital(words.data(), n);
        }
        k += n;
    }
    done.store(true);
}

uint64_t below(std::mt19937& rng, uint64_t n) { return n == 0 ? 0 : rng() % n; }

void fetchSamples(const dsp::ChannelStore& store, const std::atomic<bool>& done) {
    const dsp::ChannelTrace& trace = *store.trace(0);
    std::mt19937 rng(2);
    std::vector<dsp::ChannelTrace::Point> points(8192);
    do {
        const uint64_t written = trace.samplesWritten();
        const uint64_t end = written - below(rng, std::min<uint64_t>(written, 100));
        const uint64_t start = end - std::min<uint64_t>(end, 1 + below(rng, kWindow));
        const uint32_t pixels = uint32_t(1 + below(rng, 2500));
        const uint64_t n = trace.fetch(start, end, pixels, 1, points.data(), points.size());
        const bool raw = end - start <= std::min<uint64_t>(points.size(), 2 * uint64_t(pixels));
        for (uint64_t i = 0; i < n; ++i) {
            const auto& p = points[i];
            ASSERT_GE(p.index, start);
            ASSERT_LT(p.index, end);
            if (i > 0) {
                ASSERT_GT(p.index, points[i - 1].index);
            }
            if (raw) {
                ASSERT_EQ(p.value, float(p.index)) << "a replaced sample at " << p.index;
            }
        }
    } while (!done.load());
}

// Slot 0 is a ramp, so a bucket's minimum is its first sample whatever the writer does to the bucket
// meanwhile: one read from a bucket the writer reused a ring later would show. The maximum may mix
// two states of its own bucket, but stays inside it.
void fetchBuckets(const dsp::ChannelStore& store, const std::atomic<bool>& done) {
    std::mt19937 rng(3);
    std::vector<wave::WaveformLod::BucketAgg> buckets(512);
    do {
        const uint16_t slot = uint16_t(below(rng, 2));
        const dsp::ChannelTrace& trace = *store.trace(slot);
        const uint64_t size = trace.lod().bucketSizeAt(uint32_t(below(rng, trace.lod().levelCount())));
        const uint64_t written = trace.samplesWritten();
        const uint64_t start = written - std::min<uint64_t>(written, below(rng, 2 * kWindow));
        const uint64_t n = trace.lod().getBuckets(start, written + 1, size, buckets.data(), buckets.size());
        for (uint64_t i = 0; i < n; ++i) {
            const wave::WaveformLod::BucketAgg& b = buckets[i];
            ASSERT_EQ(b.first % size, 0u);
            ASSERT_EQ(b.last, b.first + size - 1);
            if (i > 0) {
                ASSERT_GT(b.first, buckets[i - 1].first);
            }
            ASSERT_TRUE(b.minIndex >= b.first && b.minIndex <= b.last) << b.minIndex << " in bucket at " << b.first;
            ASSERT_TRUE(b.maxIndex >= b.first && b.maxIndex <= b.last) << b.maxIndex << " in bucket at " << b.first;
            ASSERT_LE(b.min, b.max);
            if (slot == 0) {
                ASSERT_EQ(b.minIndex, b.first);
                ASSERT_EQ(b.min, float(b.first)) << "level " << size << ", bucket at " << b.first;
                ASSERT_LE(b.max, float(b.last));
            }
        }
    } while (!done.load());
}

void measureWindows(const dsp::ChannelStore& store, const std::atomic<bool>& done) {
    std::mt19937 rng(4);
    std::vector<float> scratch(7);  // many chunks per call, so the writer overtakes between them
    do {
        for (uint16_t slot : {0, 1}) {
            const dsp::ChannelTrace& trace = *store.trace(slot);
            const uint64_t written = trace.samplesWritten();
            const uint64_t start = written - std::min<uint64_t>(written, below(rng, 2 * kWindow));
            const uint64_t end = written + below(rng, 3);
            const uint64_t tail = below(rng, 4) == 0 ? below(rng, kWindow) : 0;
            const dsp::WindowStats s = dsp::windowStats(trace, start, end, 1.0, 0.0, tail, &scratch);
            // Each sample held at the call counts at most once, however far the writer ran meanwhile.
            const uint64_t span = end - std::max(start, trace.oldestHeld(written));
            ASSERT_LE(s.count + s.invalidCount, tail > 0 ? std::min(tail, span) : span);
            if (slot == 0 && s.valid) {
                ASSERT_EQ(s.invalidCount, 0u);
                ASSERT_GE(s.min, double(start));
                ASSERT_LE(s.min, s.max);
            }
        }
    } while (!done.load());
}

void findEdges(const dsp::ChannelStore& store, const std::atomic<bool>& done) {
    const dsp::DigitalTrace& trace = *store.digitalTrace();
    std::mt19937 rng(5);
    std::vector<uint64_t> edges(64);
    do {
        const uint8_t bit = uint8_t(below(rng, 12));
        const uint64_t written = trace.samplesWritten();
        const uint64_t first = written - std::min<uint64_t>(written, below(rng, 2 * kWindow));
        const dsp::EdgeScan scan = trace.fetchEdges(first, written, bit, edges.data(), edges.size());
        if (!scan.found) continue;
        const uint64_t period = uint64_t(1) << bit;
        for (uint64_t i = 0; i < scan.edgesWritten; ++i) {
            ASSERT_GT(edges[i], scan.firstSample);
            ASSERT_LT(edges[i], scan.endSample);
            if (i > 0) {
                ASSERT_GT(edges[i], edges[i - 1]);
            }
        }
        // Exact only where the writer cannot have reused a word or change mask meanwhile: it stores
        // at most one push beyond what it has published.
        const uint64_t reach = trace.samplesWritten() + kMaxPush + dsp::DigitalTrace::kBlock;
        if (reach <= scan.firstSample + trace.ringSize()) {
            ASSERT_EQ(scan.initialLevel, (scan.firstSample >> bit) & 1);
            // The bit changes at every multiple of its period.
            ASSERT_EQ(scan.edgesFound, (scan.endSample - 1) / period - scan.firstSample / period);
            for (uint64_t i = 0; i < scan.edgesWritten; ++i) ASSERT_EQ(edges[i] % period, 0u);
        }
        uint8_t level = 0;
        const uint64_t at = first + below(rng, written - first + 1);
        if (trace.levelAt(at, bit, level)) {
            ASSERT_EQ(level, (at >> bit) & 1);
        }
    } while (!done.load());
}

TEST(ChannelStoreThreaded, ReadersRunBesideTheWriter) {
    dsp::ChannelStore store;
    store.configure(2, 16, kWindow);
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (auto reader : {fetchSamples, fetchBuckets, measureWindows, findEdges}) {
        readers.emplace_back(reader, std::cref(store), std::cref(done));
    }
    write(store, done);
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(store.trace(0)->samplesWritten(), kTotal);
    EXPECT_EQ(store.digitalTrace()->samplesWritten(), kTotal);
}

}  // namespace
