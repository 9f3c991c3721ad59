// The analysis panels' input from the display store: 65536 contiguous samples against a range of
// four million thinned to 65536 (every sample is copied through the held-sample copy, so none the
// writer replaced is kept).
#include <benchmark/benchmark.h>

#include <vector>

#include "gui/panels/AnalysisPanelsCommon.h"

namespace {

constexpr uint64_t kHeld = uint64_t(1) << 22;

const dsp::ChannelStore& store() {
    static const dsp::ChannelStore filled = [] {
        dsp::ChannelStore s;
        s.configure(1, 0, kHeld);
        std::vector<float> values(65536);
        for (uint64_t at = 0; at < kHeld; at += values.size()) {
            for (size_t i = 0; i < values.size(); ++i) values[i] = float(at + i);
            s.onAnalog(0, values.data(), uint32_t(values.size()));
        }
        return s;
    }();
    return filled;
}

void buildOver(benchmark::State& bench, uint64_t span) {
    gui::AnalysisFeed feed;
    feed.begin = kHeld - span;
    feed.end = kHeld;
    feed.rate = 1e6;
    feed.valid = true;
    std::vector<float> scratch;
    dsp::analysis::AnalysisInput input;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(gui::buildInput(store(), 0, feed, scratch, input));
        benchmark::DoNotOptimize(input.values[input.count - 1]);
    }
    bench.counters["stride"] = double(input.stride);
}

void BM_Input65536Contiguous(benchmark::State& s) { buildOver(s, 65536); }
void BM_Input4MiThinned(benchmark::State& s) { buildOver(s, kHeld); }

}  // namespace

BENCHMARK(BM_Input65536Contiguous)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Input4MiThinned)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
