// Playback of the virtual device's 16 noisy Int16 sines, written by the recorder into a scratch folder in
// memory:
// - the whole-run contour index built over a 2 GiB recording, in sample points per second, beside a
//   plain sequential readFrames of the same recording in the index's steps;
// - the display store loaded with 10-second spans of a recording made at 500000 frames a second (the
//   fastest rate at which the store still holds 10 s of this layout), in recorded seconds per wall
//   second, beside the frame parser alone over the same bytes in memory (also in one run, as a ratio)
//   and beside the virtual device synthesising the layout.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "RecordingStreams.h"
#include "dsp/core/FrameParser.h"
#include "dsp/recording/AggregateIndex.h"
#include "dsp/recording/PlaybackSource.h"

namespace {

using kvbench::die;

constexpr uint64_t kPieceBytes = 64ull << 20;
constexpr uint64_t kIndexRecordingBytes = 2ull << 30;
constexpr uint64_t kIndexBudget = 16 << 20;   // what the realtime tab gives the contour
constexpr double kPlaybackFramePeriodUs = 2;  // 500000 frames a second
constexpr double kSpanSeconds = 10;
constexpr uint64_t kSpans = 3;  // the playback recording holds three spans

const std::vector<uint8_t>& piece() {
    static const std::vector<uint8_t> bytes = kvbench::noisySines(kPieceBytes);
    return bytes;
}

const std::string& indexRecording() {
    static const std::string dir =
        kvbench::recordRepeated(kvbench::programScratchDir(), piece(), kIndexRecordingBytes, false);
    return dir;
}

const std::string& playbackRecording() {
    static const std::string dir = [] {
        const uint64_t frameBytes = kvbench::sixteenInt16().frameBytes();
        const double frames = kSpans * kSpanSeconds * 1e6 / kPlaybackFramePeriodUs;
        const uint64_t bytes = (uint64_t(frames) * frameBytes + kPieceBytes - 1) / kPieceBytes * kPieceBytes;
        return kvbench::recordRepeated(kvbench::programScratchDir(), piece(), bytes, false, kPlaybackFramePeriodUs);
    }();
    return dir;
}

dsp::FileIndex openOrDie(const std::string& dir) {
    dsp::FileIndex index;
    std::string error;
    if (!index.open(dir, dsp::FileIndex::WholeDirectory, error)) die(error);
    return index;
}

std::vector<uint16_t> allAnalog() {
    std::vector<uint16_t> ids;
    for (uint16_t ch = 0; ch < 16; ++ch) ids.push_back(ch);
    return ids;
}

void indexBuild(benchmark::State& state) {
    const dsp::FileIndex recording = openOrDie(indexRecording());
    uint64_t points = 0;
    for (auto _ : state) {
        dsp::AggregateIndex index;
        std::string error;
        if (!index.build(recording, allAnalog(), kIndexBudget, error, {})) die(error);
        points += index.points;
        state.counters["base_bucket"] = double(index.baseBucket);
    }
    state.counters["points_per_s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations() * recording.runBytes));
}
BENCHMARK(indexBuild)->Name("index/build_16ch")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void sequentialRead(benchmark::State& state) {
    const dsp::FileIndex recording = openOrDie(indexRecording());
    std::vector<uint8_t> out;
    std::string error;
    uint64_t points = 0;
    for (auto _ : state) {
        for (uint64_t first = 0; first < recording.runFrames; first += dsp::AggregateIndex::kBuildStepFrames) {
            const uint64_t frames = std::min(dsp::AggregateIndex::kBuildStepFrames, recording.runFrames - first);
            if (!recording.readFrames(first, frames, out, error)) die(error);
            benchmark::DoNotOptimize(out.data());
        }
        points += recording.runFrames * recording.ctx.layout.oversampleRatio;
    }
    state.counters["points_per_s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations() * recording.runBytes));
}
BENCHMARK(sequentialRead)
    ->Name("baseline/read_frames_2048")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void loadSpans(benchmark::State& state) {
    dsp::PlaybackSource source;
    std::string error;
    if (!source.open(playbackRecording(), error, 0, {}, kSpanSeconds, {}, dsp::FileIndex::WholeDirectory)) die(error);
    const auto frames = uint64_t(kSpanSeconds * source.context.frameRate);
    if (source.capacityPoints < frames) die("the store holds less than one span");
    uint64_t span = 0;
    for (auto _ : state) {
        if (!source.loadSpan((span++ % kSpans) * frames, frames, error)) die(error);
        if (source.loadedCount != frames) die("a span was cut");
    }
    state.counters["recorded_s_per_s"] =
        benchmark::Counter(double(state.iterations()) * kSpanSeconds, benchmark::Counter::kIsRate);
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations() * frames), benchmark::Counter::kIsRate);
}
BENCHMARK(loadSpans)->Name("playback/load_10s_span")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

class Discard : public dsp::IParseSink {
public:
    void onAnalog(uint16_t, const float* samples, uint32_t) override { benchmark::DoNotOptimize(samples); }
    void onDigital(const uint64_t* words, uint32_t) override { benchmark::DoNotOptimize(words); }
    void onRawFrames(const uint8_t*, uint32_t) override {}
};

void parseInMemory(benchmark::State& state) {
    const dsp::FileIndex recording = openOrDie(playbackRecording());
    const auto frames = uint64_t(kSpanSeconds * recording.ctx.frameRate);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!recording.readFrames(0, frames, bytes, error)) die(error);
    dsp::FrameParser parser(recording.ctx.layout);
    parser.frameCap = uint32_t(dsp::kPlaybackChunkFrames);
    Discard sink;
    for (auto _ : state) {
        for (size_t at = 0; at < bytes.size();) at += parser.parse(bytes.data() + at, bytes.size() - at, sink);
    }
    state.counters["recorded_s_per_s"] =
        benchmark::Counter(double(state.iterations()) * kSpanSeconds, benchmark::Counter::kIsRate);
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations() * frames), benchmark::Counter::kIsRate);
}
BENCHMARK(parseInMemory)
    ->Name("baseline/parse_10s_in_memory")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(6);

// The table's ratio in one run: each iteration loads a span and parses the same span in memory, and
// the ratio is that of their total times, the parse's over the load's.
void loadBesideParse(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    dsp::PlaybackSource source;
    std::string error;
    if (!source.open(playbackRecording(), error, 0, {}, kSpanSeconds, {}, dsp::FileIndex::WholeDirectory)) die(error);
    const auto frames = uint64_t(kSpanSeconds * source.context.frameRate);
    std::vector<uint8_t> bytes;
    if (!source.index.readFrames(0, frames, bytes, error)) die(error);
    dsp::FrameParser parser(source.context.layout);
    parser.frameCap = uint32_t(dsp::kPlaybackChunkFrames);
    Discard sink;
    double load = 0, parse = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!source.loadSpan(0, frames, error)) die(error);
        const Clock::time_point loaded = Clock::now();
        for (size_t at = 0; at < bytes.size();) at += parser.parse(bytes.data() + at, bytes.size() - at, sink);
        const Clock::time_point parsed = Clock::now();
        load += std::chrono::duration<double>(loaded - start).count();
        parse += std::chrono::duration<double>(parsed - loaded).count();
        state.SetIterationTime(std::chrono::duration<double>(parsed - start).count());
    }
    state.counters["load_vs_parse_in_memory"] = parse / load;
    state.counters["load_recorded_s_per_s"] = double(state.iterations()) * kSpanSeconds / load;
}
BENCHMARK(loadBesideParse)
    ->Name("ratio/load_10s_span_vs_parse_in_memory")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);

// The virtual device synthesising the same layout as fast as it can: the most frames a second it sustains.
void virtualDevice(benchmark::State& state) {
    uint64_t frames = 0;
    for (auto _ : state) frames += kvbench::noisySines(256ull << 20).size() / kvbench::sixteenInt16().frameBytes();
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(virtualDevice)
    ->Name("baseline/virtual_device_16ch")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
