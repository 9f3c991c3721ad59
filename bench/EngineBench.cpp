#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/FrameParser.h"
#include "dsp/engine/AcquisitionEngine.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kChannels = 16;
constexpr double kFramePeriodUs = 1.0;  // a nominal million frames a second: reads as large as the plan allows
constexpr double kWindowSeconds = 1.0;
constexpr uint64_t kFramesPerIteration = 4000000;

dsp::FrameLayout benchLayout() {
    dsp::FrameLayout layout;
    layout.analogChannels = kChannels;
    return layout;
}

// About 1 MiB of whole 16-channel Int16 frames with varying sample values.
std::vector<uint8_t> frameBlock() {
    const size_t frameBytes = benchLayout().frameBytes();
    std::vector<uint8_t> bytes(((1 << 20) / frameBytes) * frameBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 9));
    for (size_t at = 0; at < bytes.size(); at += frameBytes) std::memset(bytes.data() + at, 0x5A, 4);
    return bytes;
}

// Delivers the frame block over and over, as fast as it is read.
class FloodSource : public dsp::IByteSource {
public:
    explicit FloodSource(std::shared_ptr<const std::vector<uint8_t>> block) : block_(std::move(block)) {}
    bool open(std::string&) override { return true; }
    bool read(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t) override {
        const std::vector<uint8_t>& block = *block_;
        got = 0;
        while (got < capacity) {
            const size_t n = std::min<size_t>(capacity - got, block.size() - offset_);
            std::memcpy(buffer + got, block.data() + offset_, n);
            got += uint32_t(n);
            offset_ = (offset_ + n) % block.size();
        }
        return true;
    }
    void close() override {}
    const char* typeName() const override { return "flood"; }

private:
    std::shared_ptr<const std::vector<uint8_t>> block_;
    size_t offset_ = 0;
};

// Seconds the in-process parse of `frames` frames of the block into a store of the same size takes.
double inProcessSeconds(const std::vector<uint8_t>& block, uint64_t frames, dsp::ChannelStore& store,
                        dsp::FrameParser& parser) {
    const uint64_t frameBytes = benchLayout().frameBytes();
    uint64_t left = frames * frameBytes;
    const Clock::time_point start = Clock::now();
    while (left > 0) {
        size_t offset = 0;
        const size_t span = size_t(std::min<uint64_t>(left, block.size()));
        while (offset < span) offset += parser.parse(block.data() + offset, span - offset, store);
        left -= span;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Source -> reader thread -> ring -> parser thread -> store, beside the same bytes parsed in process.
void BM_EngineEndToEnd(benchmark::State& state) {
    auto block = std::make_shared<const std::vector<uint8_t>>(frameBlock());
    dsp::AcquisitionEngine engine(
        [block](const dsp::ApplyConfig&, const dsp::ReadChunkPlan&) { return std::make_unique<FloodSource>(block); });
    dsp::ApplyConfig config;
    config.layout = benchLayout();
    config.framePeriodUs = kFramePeriodUs;
    config.windowSeconds = kWindowSeconds;
    engine.post(config);
    if (!engine.sync(8000) || !engine.lastError().empty()) {
        state.SkipWithError("apply failed");
        return;
    }
    const dsp::RunContext context = engine.context();

    dsp::ChannelStore store;
    store.configure(kChannels, 0, context.capacity.pointsHeld);
    dsp::FrameParser parser(benchLayout());
    parser.frameCap = std::clamp<uint32_t>(uint32_t(store.window()), 1, 16384);  // as the engine sets it

    double engineSeconds = 0, parseSeconds = 0;
    uint64_t frames = 0;
    dsp::RunStats running;  // the last snapshot before each stop: a stop abandons what the reader holds
    for (auto _ : state) {
        engine.post(dsp::StartAcquire{});
        engine.sync(8000);
        const uint64_t first = engine.stats().frames;
        const Clock::time_point start = Clock::now();
        uint64_t now = first;
        while (now - first < kFramesPerIteration) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            running = engine.stats();
            now = running.frames;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        engine.post(dsp::StopAcquire{});
        engine.sync(2000);
        state.SetIterationTime(seconds);
        engineSeconds += seconds;
        frames += now - first;
        parseSeconds += inProcessSeconds(*block, now - first, store, parser);
    }
    const double frameBytes = double(benchLayout().frameBytes());
    state.SetBytesProcessed(int64_t(double(frames) * frameBytes));
    state.counters["engine_MBps"] = double(frames) * frameBytes / engineSeconds / 1e6;
    state.counters["in_process_MBps"] = double(frames) * frameBytes / parseSeconds / 1e6;
    state.counters["ratio"] = parseSeconds / engineSeconds;
    state.counters["ring_stalls"] = double(running.ringStalls);
    state.counters["dropped_bytes"] = double(running.droppedBytes);
    state.counters["resyncs"] = double(running.initialResyncs + running.resyncs);
}
BENCHMARK(BM_EngineEndToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
