// Throughput of the derived-signal stage: a chain of five operations with a low-pass filter, computed
// block by block over the display store as the parser thread does after each parse.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/processing/DerivedSignals.h"

namespace {

dsp::DerivedInput raw(uint32_t ch) {
    dsp::DerivedInput in;
    in.ch = ch;
    return in;
}

dsp::DerivedInput ref(const char* id) {
    dsp::DerivedInput in;
    in.derived = true;
    in.ref = id;
    return in;
}

dsp::DerivedDef def(const char* id, const char* op, std::vector<dsp::DerivedInput> inputs) {
    dsp::DerivedDef d;
    d.id = id;
    d.op = op;
    d.inputs = std::move(inputs);
    d.k = 0.5;
    d.b = 1.0;
    d.cutoff = 50.0;
    return d;
}

void BM_DerivedChainOfFive(benchmark::State& state) {
    const uint32_t batch = static_cast<uint32_t>(state.range(0));
    const std::vector<dsp::DerivedDef> defs = {
        def("d1", "sub", {raw(0), raw(1)}),    def("d2", "lowpass", {ref("d1")}), def("d3", "scale", {ref("d2")}),
        def("d4", "mul", {ref("d3"), raw(0)}), def("d5", "abs", {ref("d4")}),
    };
    dsp::DerivedSignals stage;
    std::string error;
    std::vector<std::string> problems;
    // Block length as the engine sets it for one sample point per frame.
    if (!stage.configure(defs, 2, 20000.0, 16384, error, problems)) {
        state.SkipWithError(error.c_str());
        return;
    }
    dsp::ChannelStore store;
    store.configure(7, 0, 1 << 20);
    std::vector<float> a(batch), b(batch);
    for (uint32_t i = 0; i < batch; ++i) {
        a[i] = std::sin(0.01f * float(i));
        b[i] = std::cos(0.013f * float(i));
    }
    uint64_t start = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store.onAnalog(0, a.data(), batch);
        store.onAnalog(1, b.data(), batch);
        state.ResumeTiming();
        stage.compute(store, start, batch);
        start += batch;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * batch);
}

}  // namespace

BENCHMARK(BM_DerivedChainOfFive)->Arg(1024)->Arg(16384)->Arg(65536);

BENCHMARK_MAIN();
