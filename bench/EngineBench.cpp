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
#include "platform/Spawn.h"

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
double inProcessSeconds(const std::vector<uint8_t>& block, uint64_t frames, uint64_t frameBytes,
                        dsp::ChannelStore& store, dsp::FrameParser& parser) {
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

// Starts a run, waits until at least `frames` more frames are parsed and stops it: the seconds
// that took, the frames parsed and the last statistics before the stop (a stop abandons what the
// reader holds).
struct TimedRun {
    double seconds = 0;
    uint64_t frames = 0;
    dsp::RunStats last;
};

TimedRun runFor(dsp::AcquisitionEngine& engine, uint64_t frames) {
    TimedRun run;
    engine.post(dsp::StartAcquire{});
    engine.sync(8000);
    const uint64_t first = engine.stats().frames;
    const Clock::time_point start = Clock::now();
    while (run.frames < frames) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        run.last = engine.stats();
        run.frames = run.last.frames - first;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    engine.post(dsp::StopAcquire{});
    engine.sync(2000);
    return run;
}

// Applies the configuration; false, with the benchmark skipped, when it is refused.
bool applied(benchmark::State& state, dsp::AcquisitionEngine& engine, const dsp::ApplyConfig& config) {
    engine.post(config);
    if (engine.sync(8000) && engine.lastError().empty()) return true;
    state.SkipWithError("apply failed");
    return false;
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
    if (!applied(state, engine, config)) return;
    const dsp::RunContext context = engine.context();

    dsp::ChannelStore store;
    store.configure(kChannels, 0, context.capacity.pointsHeld);
    dsp::FrameParser parser(benchLayout());
    parser.frameCap = std::clamp<uint32_t>(uint32_t(store.window()), 1, 16384);  // as the engine sets it

    double engineSeconds = 0, parseSeconds = 0;
    uint64_t frames = 0;
    dsp::RunStats running;
    for (auto _ : state) {
        const TimedRun run = runFor(engine, kFramesPerIteration);
        state.SetIterationTime(run.seconds);
        engineSeconds += run.seconds;
        frames += run.frames;
        running = run.last;
        parseSeconds += inProcessSeconds(*block, run.frames, benchLayout().frameBytes(), store, parser);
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

// The outside peer, where it is installed: its demo device unpaced into a wav file on /dev/null, the
// start-up (a run of 1000 samples) subtracted; seconds, or a negative value when it cannot run.
double peerSeconds(uint32_t channels, uint64_t samples) {
    const auto run = [channels](uint64_t n) {
        std::vector<std::string> argv = {"sigrok-cli", "-d",
                                         "demo:analog_channels=" + std::to_string(channels) + ":logic_channels=0"};
        std::string list;
        for (uint32_t c = 0; c < channels; ++c) list += (c ? ",A" : "A") + std::to_string(c);
        argv.insert(argv.end(), {"--channels", list, "--config", "samplerate=1000000000", "--samples",
                                 std::to_string(n), "-O", "wav", "-o", "/dev/null"});
        platform::RunResult result;
        std::string error;
        const Clock::time_point start = Clock::now();
        if (!platform::runProgram(argv, {}, result, error) || result.exitCode != 0) return -1.0;
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    const double whole = run(samples), startup = run(1000);
    return whole < 0 || startup < 0 ? -1 : whole - startup;
}

// The virtual device in free run, a sine on every channel, through the engine into the store, by
// channel count: points per second beside the in-process parse of frames the same device wrote into
// a store of the same size, and beside the outside peer's demo device making as many points, where
// it is installed (vs_peer is the engine's rate over the peer's, all in one run).
dsp::ApplyConfig virtualConfig(uint32_t channels) {
    dsp::ApplyConfig config;
    config.layout.analogChannels = channels;
    config.framePeriodUs = kFramePeriodUs;
    config.windowSeconds = kWindowSeconds;
    config.freeRun = true;
    config.wave.shape = dsp::kWaveSine;
    config.wave.amplitude = 10000;
    config.wave.phaseStep = 1.0 / 16;
    return config;
}

void BM_VirtualDeviceEngine(benchmark::State& state) {
    const auto channels = uint32_t(state.range(0));
    const dsp::ApplyConfig config = virtualConfig(channels);
    dsp::AcquisitionEngine engine;
    if (!applied(state, engine, config)) return;
    const dsp::RunContext context = engine.context();

    // About 8 MiB of the device's own frames, parsed in process as often as the engine ran.
    dsp::ReadChunkPlan plan;
    plan.framesPerRead = context.framesPerRead;
    std::unique_ptr<dsp::IByteSource> device = dsp::makeByteSource(config, plan);
    std::string error;
    if (!device->open(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const uint64_t frameBytes = config.layout.frameBytes();
    std::vector<uint8_t> frames((8 << 20) / frameBytes * frameBytes);
    for (size_t got = 0; got < frames.size();) {
        uint32_t n = 0;
        device->read(frames.data() + got, uint32_t(frames.size() - got), n, 20);
        got += n;
    }
    dsp::ChannelStore store;
    store.configure(channels, 0, context.capacity.pointsHeld);
    dsp::FrameParser parser(config.layout);
    parser.frameCap = std::clamp<uint32_t>(uint32_t(store.window()), 1, 16384);

    const bool peer = !platform::findProgram("sigrok-cli").empty();
    double engineSeconds = 0, parseSeconds = 0, peerTotal = 0;
    uint64_t points = 0, peerPoints = 0;
    for (auto _ : state) {
        const TimedRun run = runFor(engine, 4 * kFramesPerIteration);
        state.SetIterationTime(run.seconds);
        engineSeconds += run.seconds;
        points += run.frames * channels;
        parseSeconds += inProcessSeconds(frames, run.frames, frameBytes, store, parser);
        if (peer) {
            const double seconds = peerSeconds(channels, run.frames);
            if (seconds > 0) {
                peerTotal += seconds;
                peerPoints += run.frames * channels;
            }
        }
    }
    state.counters["engine_points_per_s"] = double(points) / engineSeconds;
    state.counters["in_process_points_per_s"] = double(points) / parseSeconds;
    if (peerPoints > 0) {
        state.counters["peer_points_per_s"] = double(peerPoints) / peerTotal;
        state.counters["vs_peer"] = (double(points) / engineSeconds) / (double(peerPoints) / peerTotal);
    } else {
        state.SetLabel("the outside peer (sigrok-cli) is not installed");
    }
}
BENCHMARK(BM_VirtualDeviceEngine)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
