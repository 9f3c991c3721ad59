// One trigger report event of a 10 s, 20 kS/s, 16-channel Int16 episode with two curve groups
// (lanes and shared, overview and detail each), static and interactive, beside the frame parser
// alone over the same bytes (also in one run, as a ratio); drawing an image beside encoding the same
// canvas as PNG; the peak memory of an event against the episode's bytes; the producer's cost per
// enqueue with 64 jobs queued.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "app/services/OperationLog.h"
#include "app/services/PngWriter.h"
#include "dsp/core/FrameParser.h"
#include "report/ReportImages.h"
#include "report/ReportService.h"
#include "report/ReportStreamSink.h"
#include "report/TriggerReport.h"

// Bytes held by the heap now and at most since the last reset, for the memory figure.
namespace {
std::atomic<int64_t> g_heapNow{0}, g_heapPeak{0};
void noteAllocation(void* p) {
    const int64_t now = g_heapNow.fetch_add(int64_t(malloc_usable_size(p))) + int64_t(malloc_usable_size(p));
    int64_t peak = g_heapPeak.load();
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
}
}  // namespace

#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    noteAllocation(p);
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
    if (!p) return;
    g_heapNow.fetch_sub(int64_t(malloc_usable_size(p)));
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kChannels = 16;
constexpr uint64_t kFrames = 200000;  // 10 s at 20000 frames a second
constexpr size_t kChunk = 1 << 20;

// Sines of 50 Hz with a little noise, as the virtual device would send them.
const report::ReportEpisode& episode() {
    static const report::ReportEpisode e = [] {
        report::ReportEpisode ep;
        ep.layout.analogChannels = kChannels;
        ep.framePeriodUs = 50;
        ep.sampleRateHz = 20000;
        ep.frameCount = kFrames;
        ep.triggerFrame = kFrames / 4;
        ep.hitFrames = {kFrames / 4, kFrames / 2};
        ep.hitsTotal = 2;
        ep.preMs = 2500;
        ep.postMs = 7500;
        ep.saveDir = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                     ("kv-bench-trigger-" + std::to_string(::getpid()));
        ep.episodeName = "bench";
        ep.rawFrames.reserve(kFrames * ep.layout.frameBytes());
        uint32_t noise = 1;
        for (uint64_t f = 0; f < kFrames; ++f) {
            ep.rawFrames.insert(ep.rawFrames.end(), {0x5A, 0x5A, 0x5A, 0x5A});
            for (uint32_t c = 0; c < kChannels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double v = 12000 * std::sin(2 * M_PI * (double(f) / 400 + c / 16.0)) + double(noise >> 30);
                const auto code = uint16_t(int16_t(std::lround(v)));
                ep.rawFrames.push_back(uint8_t(code & 0xFF));
                ep.rawFrames.push_back(uint8_t(code >> 8));
            }
        }
        return ep;
    }();
    return e;
}

dsp::TriggerReportConfig settings() {
    dsp::TriggerReportConfig config;
    config.staticEnabled = true;
    config.interactiveEnabled = true;
    config.name = "bench";
    config.detailMs = 200;
    for (int g = 0; g < 2; ++g) {
        dsp::TriggerReportGroup group;
        group.id = "g" + std::to_string(g + 1);
        group.name = g ? "currents" : "voltages";
        group.style = uint8_t(g);
        for (uint16_t c = 0; c < 8; ++c) group.channels.push_back(uint16_t(8 * g + c));
        group.overview = true;
        group.detail = true;
        config.groups.push_back(group);
    }
    return config;
}

// The two overviews and the two details around T0, as generation lists them.
std::vector<report::ReportImage> imagesFor(const dsp::TriggerReportConfig& config) {
    std::vector<report::ReportImage> images;
    const uint64_t t0 = kFrames / 4, half = report::reportDetailHalfSamples(config.detailMs, 20000, kFrames);
    for (const dsp::TriggerReportGroup& group : config.groups) {
        report::ReportImage overview;
        overview.group = &group;
        overview.endSample = kFrames;
        overview.title = group.name + " Overview";
        report::ReportImage detail = overview;
        detail.firstSample = t0 - half;
        detail.endSample = t0 + half;
        detail.title = group.name + " Detail";
        images.push_back(overview);
        images.push_back(detail);
    }
    return images;
}

class NullSink : public dsp::IParseSink {
public:
    void onAnalog(uint16_t, const float* samples, uint32_t count) override {
        benchmark::DoNotOptimize(samples + count);
    }
    void onDigital(const uint64_t*, uint32_t) override {}
    void onRawFrames(const uint8_t*, uint32_t) override {}
};

// The episode's frames through the parser into `sink` in chunks of 1 MiB, as generation parses them.
template <class Sink>
void parseInto(Sink& sink, const report::ReportEpisode& e) {
    dsp::FrameParser parser(e.layout);
    parser.frameCap = 4096;  // as generation parses
    uint64_t offset = 0, base = 0;
    while (offset < e.rawFrames.size()) {
        if constexpr (std::is_same_v<Sink, report::ReportStreamSink>) sink.position = base;
        const uint32_t used =
            parser.parse(e.rawFrames.data() + offset, std::min<size_t>(e.rawFrames.size() - offset, kChunk), sink);
        offset += used;
        base += parser.lastFrameCount();
    }
}

void parseAlone(benchmark::State& state) {
    const report::ReportEpisode& e = episode();
    NullSink sink;
    for (auto _ : state) parseInto(sink, e);
    state.SetBytesProcessed(int64_t(state.iterations() * e.rawFrames.size()));
}
BENCHMARK(parseAlone)->Name("baseline/frame_parser_alone")->Unit(benchmark::kMillisecond);

void parseAndBin(benchmark::State& state) {
    const report::ReportEpisode& e = episode();
    const dsp::TriggerReportConfig config = settings();
    const bool keepRaw = state.range(0) != 0;
    for (auto _ : state) {
        std::vector<report::ReportImage> images = imagesFor(config);
        report::ReportStreamSink sink(e.layout, kFrames, images, keepRaw);
        parseInto(sink, e);
        benchmark::DoNotOptimize(images.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * e.rawFrames.size()));
}
BENCHMARK(parseAndBin)->Name("trigger_report/parse_and_bin")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(parseAndBin)->Name("trigger_report/parse_bin_and_keep_raw")->Arg(1)->Unit(benchmark::kMillisecond);

// The table's ratio in one run: each iteration parses the episode alone and then parses and bins it,
// and the ratio is that of their total times, the parser's over the binning's.
void binBesideParse(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const report::ReportEpisode& e = episode();
    const dsp::TriggerReportConfig config = settings();
    NullSink alone;
    double parse = 0, bin = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        parseInto(alone, e);
        const Clock::time_point parsed = Clock::now();
        std::vector<report::ReportImage> images = imagesFor(config);
        report::ReportStreamSink sink(e.layout, kFrames, images, false);
        parseInto(sink, e);
        benchmark::DoNotOptimize(images.data());
        const Clock::time_point binned = Clock::now();
        parse += std::chrono::duration<double>(parsed - start).count();
        bin += std::chrono::duration<double>(binned - parsed).count();
        state.SetIterationTime(std::chrono::duration<double>(binned - start).count());
    }
    state.counters["parse_and_bin_vs_parser_alone"] = parse / bin;
}
BENCHMARK(binBesideParse)
    ->Name("ratio/parse_and_bin_vs_frame_parser_alone")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The binned images of the episode, once.
const std::vector<report::ReportImage>& binnedImages() {
    static const dsp::TriggerReportConfig config = settings();
    static const std::vector<report::ReportImage> images = [] {
        std::vector<report::ReportImage> list = imagesFor(config);
        report::ReportStreamSink sink(episode().layout, kFrames, list, false);
        parseInto(sink, episode());
        return list;
    }();
    return images;
}

void drawImage(benchmark::State& state) {
    const report::ReportImage& image = binnedImages()[size_t(state.range(0))];
    dsp::RunContext context;
    std::vector<report::ChannelStat> stats;
    for (auto _ : state) {
        stats.clear();
        const report::ReportPicture picture =
            report::drawReportImage(image, *image.group, context, 20000, {double(kFrames / 4)}, &stats);
        benchmark::DoNotOptimize(picture.rgb.data());
    }
}
BENCHMARK(drawImage)->Name("trigger_report/draw_lanes_overview")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(drawImage)->Name("trigger_report/draw_shared_overview")->Arg(2)->Unit(benchmark::kMillisecond);

void encodePng(benchmark::State& state) {
    const report::ReportImage& image = binnedImages()[size_t(state.range(0))];
    const report::ReportPicture picture =
        report::drawReportImage(image, *image.group, dsp::RunContext(), 20000, {double(kFrames / 4)}, nullptr);
    const fs::path file = episode().saveDir + ".png";
    std::string error;
    for (auto _ : state)
        if (!gui::writePngRgb(file.string(), picture.width, picture.height, picture.rgb, error))
            state.SkipWithError(error.c_str());
    fs::remove(file);
}
BENCHMARK(encodePng)->Name("baseline/png_encode_lanes")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(encodePng)->Name("baseline/png_encode_shared")->Arg(2)->Unit(benchmark::kMillisecond);

// One whole event into a fresh report directory; the peak heap above what was held before, against
// the episode's bytes.
void wholeEvent(benchmark::State& state) {
    const auto shared = std::make_shared<const report::ReportEpisode>(episode());
    const dsp::TriggerReportConfig config = settings();
    const fs::path base = shared->saveDir;
    double peakRatio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(base);
        const int64_t before = g_heapNow.load();
        g_heapPeak.store(before);
        state.ResumeTiming();
        std::string error;
        if (!report::generateReportFromEpisode(shared, config, error)) state.SkipWithError(error.c_str());
        peakRatio = std::max(peakRatio, double(g_heapPeak.load() - before) / double(shared->rawFrames.size()));
    }
    state.counters["peak_heap_over_episode_bytes"] = peakRatio;
    fs::remove_all(base);
}
BENCHMARK(wholeEvent)->Name("trigger_report/whole_event")->Unit(benchmark::kMillisecond)->Iterations(3);

// The producer's side with 64 jobs queued and no worker: a job merged into the newest (the longest
// search), and a new job that pushes the oldest out (with its warning).
void enqueueWithFullQueue(benchmark::State& state) {
    const bool merge = state.range(0) != 0;
    dsp::TriggerReportConfig config = settings();
    auto snapshotNamed = [](const std::string& name) {
        auto s = std::make_shared<dsp::TriggerEpisodeSnapshot>();
        s->baseDir = "/dev/null/trigger";  // a job that reaches the worker fails at once
        s->episodeName = name;
        return std::shared_ptr<const dsp::TriggerEpisodeSnapshot>(std::move(s));
    };
    while (report::processOneTriggerReport()) {
    }
    for (int i = 0; i < 64; ++i) report::enqueueTriggerReport(snapshotNamed("ep_" + std::to_string(i)), config);
    std::vector<std::shared_ptr<const dsp::TriggerEpisodeSnapshot>> fresh;
    const auto newest = snapshotNamed("ep_63");
    int64_t n = 0;
    std::deque<LogEntry> drained;
    for (auto _ : state) {
        if (merge) {
            report::enqueueTriggerReport(newest, config);
        } else {
            state.PauseTiming();
            auto next = snapshotNamed("new_" + std::to_string(n++));
            if (n % 4096 == 0) OperationLog::Instance().Fetch(drained, 0);
            state.ResumeTiming();
            report::enqueueTriggerReport(std::move(next), config);
        }
    }
    OperationLog::Instance().Fetch(drained, 0);
    // Jobs of the queue are dropped unprocessed: their sources would not exist.
    report::ReportQueueStats stats = report::reportQueueStats();
    state.counters["queued"] = double(stats.pending);
}
BENCHMARK(enqueueWithFullQueue)->Name("report_queue/enqueue_merging_into_64")->Arg(1);
BENCHMARK(enqueueWithFullQueue)->Name("report_queue/enqueue_dropping_oldest_of_64")->Arg(0);

}  // namespace

BENCHMARK_MAIN();
