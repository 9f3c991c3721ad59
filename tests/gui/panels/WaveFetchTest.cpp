#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "gui/panels/WaveFetch.h"

namespace {

using Point = dsp::ChannelTrace::Point;

// Noise with rare spikes, so that every bucket's extremes and ends are distinct points.
void pushNoise(dsp::ChannelTrace& trace, uint64_t count, std::mt19937& rng) {
    std::vector<float> x(count);
    for (float& v : x) v = rng() % 97 == 0 ? float(rng() % 100000) : float(rng() % 1000) / 10.0f;
    trace.push(x.data(), x.size());
}

// What dsp::ChannelTrace::fetch gives for the range, as global indices and values.
void fresh(const dsp::ChannelTrace& trace, const gui::FetchRequest& r, std::vector<uint64_t>& indices,
           std::vector<double>& values) {
    std::vector<Point> points(gui::pointBufferSize(r.pixels));
    const uint64_t n = trace.fetch(r.first, r.end, r.pixels, r.factor, points.data(), points.size());
    indices.clear();
    values.clear();
    for (uint64_t i = 0; i < n; ++i) {
        indices.push_back(points[i].index + r.base);
        values.push_back(points[i].value);
    }
}

// A following view keeps the points of its complete buckets and fetches the rest: the points are
// those of a fetch of the whole range, frame after frame, whatever the pushes and the view's start.
TEST(WaveFetch, AViewThatMovesOnFetchesOnlyTheNewPartAndGetsTheSamePoints) {
    struct Case {
        const char* what;
        uint64_t window, span, pixels;
        uint32_t factor;
        uint64_t minPush, maxPush;
    };
    const Case cases[] = {
        {"small pushes, 4 px per bucket", 1 << 20, 500000, 1000, 4, 1, 2000},
        {"pushes longer than a push piece", 1 << 20, 500000, 1000, 4, 3000, 20000},
        {"1 px per bucket", 1 << 18, 200000, 700, 1, 10, 5000},
        {"a window of a whole ring", 1 << 16, 1 << 16, 400, 4, 100, 3000},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(7);
        dsp::ChannelTrace trace(c.window, 3);
        pushNoise(trace, c.span + 1234, rng);
        gui::WaveWidget::Cache cache;
        std::vector<Point> buffer;
        std::vector<uint64_t> indices;
        std::vector<double> values;
        uint64_t reused = 0;
        for (int frame = 0; frame < 40; ++frame) {
            pushNoise(trace, c.minPush + rng() % (c.maxPush - c.minPush + 1), rng);
            const uint64_t written = trace.samplesWritten();
            gui::FetchRequest r;
            r.end = written;
            r.first = written - c.span + rng() % 7;  // starts inside a bucket as often as not
            r.pixels = uint32_t(c.pixels);
            r.factor = c.factor;
            r.channel = 3;
            const uint64_t keptBefore = cache.indices.size();
            const uint64_t n = gui::fetchTracePoints(trace, r, buffer, cache);
            fresh(trace, r, indices, values);
            ASSERT_EQ(n, indices.size()) << c.what << ", frame " << frame;
            ASSERT_EQ(cache.indices, indices) << c.what << ", frame " << frame;
            ASSERT_EQ(cache.values, values) << c.what << ", frame " << frame;
            if (keptBefore > 0 && cache.bucket > 0) ++reused;
        }
        EXPECT_GT(cache.bucket, 0u) << c.what << ": decimated";
        EXPECT_GT(reused, 30u) << c.what;
    }
}

// A view panned back and forth over held data keeps the points of the buckets it still shows: a
// point marked in the cache survives every pan that keeps its bucket inside, and the points always
// equal a fetch of the whole range, also while the writer goes on.
TEST(WaveFetch, APanFetchesOnlyWhatTheNewViewAdds) {
    for (const bool writing : {false, true}) {
        std::mt19937 rng(11);
        dsp::ChannelTrace trace(1 << 20, 2);
        pushNoise(trace, 900000, rng);
        gui::WaveWidget::Cache cache;
        std::vector<Point> buffer;
        std::vector<uint64_t> indices;
        std::vector<double> values;
        const uint64_t span = 300000;
        gui::FetchRequest r{400000, 400000 + span, 0, 1000, 4, 2, false};
        gui::fetchTracePoints(trace, r, buffer, cache);
        for (int frame = 0; frame < 60; ++frame) {
            if (writing) pushNoise(trace, 1 + rng() % 3000, rng);
            const int64_t step = int64_t(rng() % 20001) - 10000;  // up to ~30 px either way
            r.first = uint64_t(int64_t(r.first) + step);
            r.end = r.first + span;
            // Mark the middle point: the middle of the view stays inside it after this pan.
            const size_t middle = cache.indices.size() / 2;
            const uint64_t markedAt = cache.indices[middle];
            cache.values[middle] = -12345.0;
            gui::fetchTracePoints(trace, r, buffer, cache);
            const auto kept = std::find(cache.indices.begin(), cache.indices.end(), markedAt);
            ASSERT_NE(kept, cache.indices.end()) << "frame " << frame;
            EXPECT_EQ(cache.values[size_t(kept - cache.indices.begin())], -12345.0)
                << "frame " << frame << ": a point the view still shows was fetched again";
            fresh(trace, r, indices, values);
            ASSERT_EQ(cache.indices, indices) << "frame " << frame;
            const size_t at = size_t(kept - cache.indices.begin());
            cache.values[at] = values[at];  // the mark undone, the rest compared
            ASSERT_EQ(cache.values, values) << "frame " << frame;
        }
    }
}

TEST(WaveFetch, OtherRequestsFetchTheWholeRange) {
    std::mt19937 rng(3);
    dsp::ChannelTrace trace(1 << 20, 0);
    pushNoise(trace, 800000, rng);
    std::vector<Point> buffer;
    std::vector<uint64_t> indices;
    std::vector<double> values;
    struct Case {
        const char* what;
        uint64_t first, end;
        uint32_t pixels, factor;
        uint16_t channel;
        uint64_t base;
    };
    const Case start{"start", 300000, 700000, 1000, 4, 0, 0};
    const Case cases[] = {
        {"back in time", 290000, 690000, 1000, 4, 0, 0},     {"an end before the last", 310000, 690000, 1000, 4, 0, 0},
        {"a wider view", 100000, 700000, 1000, 4, 0, 0},     {"another width", 300000, 700000, 1300, 4, 0, 0},
        {"another channel", 300000, 700000, 1000, 4, 1, 0},  {"a copy's base", 300000, 700000, 1000, 4, 0, 5},
        {"few samples: raw", 699000, 700000, 1000, 4, 0, 0},
    };
    for (const Case& c : cases) {
        gui::WaveWidget::Cache cache;
        gui::FetchRequest r{start.first, start.end, 0, start.pixels, start.factor, 0, false};
        gui::fetchTracePoints(trace, r, buffer, cache);
        r = {c.first, c.end, c.base, c.pixels, c.factor, c.channel, false};
        gui::fetchTracePoints(trace, r, buffer, cache);
        fresh(trace, r, indices, values);
        EXPECT_EQ(cache.indices, indices) << c.what;
        EXPECT_EQ(cache.values, values) << c.what;
    }
}

// At one pixel per bucket a range spans up to twice the width in buckets of four points: the buffer
// holds them all, so the newest samples are never cut off.
TEST(WaveFetch, TheBufferHoldsAWholeWindowAtOnePixelPerBucket) {
    dsp::ChannelTrace trace(1 << 20, 0);
    std::mt19937 rng(5);
    pushNoise(trace, 1 << 20, rng);
    for (const uint32_t pixels : {400u, 999u, 2000u}) {
        gui::WaveWidget::Cache cache;
        std::vector<Point> buffer;
        const gui::FetchRequest r{0, trace.samplesWritten(), 0, pixels, 1, 0, false};
        gui::fetchTracePoints(trace, r, buffer, cache);
        ASSERT_FALSE(cache.indices.empty());
        EXPECT_EQ(cache.indices.back(), trace.samplesWritten() - 1) << pixels << " px";
        EXPECT_GT(cache.indices.size(), 4u * pixels) << "more than the 4 x width + 64 the buffer was";
    }
}

TEST(WaveFetch, PlotPointsScaleFiniteValuesAndKeepGaps) {
    dsp::ChannelTrace trace(1 << 16, 0);
    std::vector<float> x(60000, 1.0f);
    for (uint64_t i = 20000; i < 30000; ++i) x[i] = NAN;  // many buckets without a valid sample
    x[100] = NAN;
    x[40000] = 50;
    trace.push(x.data(), x.size());
    gui::WaveWidget::Cache cache;
    std::vector<Point> buffer;
    gui::fetchTracePoints(trace, gui::FetchRequest{0, 60000, 0, 500, 4, 0, false}, buffer, cache);
    ASSERT_GT(cache.bucket, 0u);
    std::vector<double> xs, ys;
    const uint64_t n = gui::cachePlotPoints(cache, 2.0, 1.0, 1000.0, 10.0, xs, ys);
    ASSERT_EQ(n, xs.size());
    bool gapAcross = false, spike = false;
    for (size_t i = 0; i < xs.size(); ++i) {
        if (std::isnan(xs[i])) {
            EXPECT_TRUE(std::isnan(ys[i]));
            gapAcross = gapAcross || (i > 0 && i + 1 < xs.size() && xs[i - 1] < 31.0 && xs[i + 1] > 39.0);
            continue;
        }
        EXPECT_TRUE(std::isnan(ys[i]) || ys[i] == 3.0 || ys[i] == 101.0) << ys[i];
        spike = spike || ys[i] == 101.0;
    }
    EXPECT_TRUE(gapAcross) << "the invalid stretch is not bridged";
    EXPECT_TRUE(spike);
    EXPECT_DOUBLE_EQ(xs.front(), 10.0);
    EXPECT_DOUBLE_EQ(xs.back(), 10.0 + 59999 / 1000.0);

    gui::fetchTracePoints(trace, gui::FetchRequest{0, 300, 0, 500, 4, 0, false}, buffer, cache);
    ASSERT_EQ(cache.bucket, 0u) << "raw samples";
    gui::cachePlotPoints(cache, 1.0, 0.0, 1000.0, 0.0, xs, ys);
    ASSERT_EQ(xs.size(), 300u);
    EXPECT_TRUE(std::isnan(ys[100])) << "a raw NaN is a gap";
    EXPECT_EQ(ys[99], 1.0);
}

}  // namespace
