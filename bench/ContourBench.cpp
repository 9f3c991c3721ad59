// The whole-run contour over recordings of the free-running virtual device (16 Int16 channels and 8
// bits at 1000 frames a second) written by the recorder into a scratch folder in memory: 1 min, 1 h
// and, scaled down from 24 h to keep the recording quick to make, 4 h (533 MB instead of 3.2 GB).
// - index/<run>: the index built to its first band and to its end, each as a ratio to a plain
//   sequential readFrames of the same run measured in the same iteration, and the index's memory;
// - strip/<run>/<building|built>: one interface frame of a canvas's contour plot (query, band, boxes)
//   as a ratio to a frame with one 1200-point line of the plotting layer, measured alternately.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecordingStreams.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/recording/AggregateIndex.h"
#include "gui/plot/Plot.h"
#include "gui/plot/PlotItems.h"
#include "gui/plot/PlotStyle.h"
#include "gui/source/SourceState.h"
#include "gui/tabs/TabItemRealtime.h"
#include "tests/support/HeadlessImGui.h"

namespace {

using kvbench::die;
using Clock = std::chrono::steady_clock;

// Generates one minute of device frames, feeds it repeatedly through the recorder to make runs of
// any whole number of minutes, and measures index building and contour drawing on them. The
// generated minute and the finished recordings are cached in function statics, so both benchmarks
// work on the same files and making them stays outside the timed loops. Results are reported
// mainly as ratios of sums gathered in the same loop, which makes them less dependent on the
// machine than absolute times. The period of 1000 µs gives 1000 frames a second.
constexpr double kFramePeriodUs = 1000;
constexpr uint64_t kBudget = 16 << 20;
// Tied to kFramePeriodUs: 60000 frames × 1000 µs = 60 s. If one changes without the other, the
// minutes passed to record() are no longer minutes.
constexpr uint64_t kPieceFrames = 60000;  // one minute, repeated

dsp::FrameLayout layout() {
    dsp::FrameLayout l = kvbench::int16Channels(16);
    l.digitalBits = 8;
    return l;
}

const std::vector<uint8_t>& piece() {
    // Built on the first call and kept for the process, so recordings of different lengths repeat
    // identical bytes.
    static const std::vector<uint8_t> bytes = [] {
        dsp::VirtualDevice::Config config;
        config.layout = layout();
        config.framePeriodUs = kFramePeriodUs;
        config.framesPerRead = 4096;
        config.freeRun = true;
        config.wave.shape = dsp::kWaveSine;
        config.wave.amplitude = 10000;
        config.wave.phaseStep = 1.0 / 16;
        dsp::VirtualDevice device;
        device.configure(config);
        std::string error;
        if (!device.open(error)) die(error);
        std::vector<uint8_t> out(kPieceFrames * config.layout.frameBytes());
        // A read may deliver less than was asked for, so the position advances by what arrived,
        // and a read that brings nothing is simply tried again. Requests are capped at 1 MiB and
        // at the space left. The buffer holds whole frames, which lets the piece be repeated end
        // to end without breaking frame alignment.
        for (size_t at = 0; at < out.size();) {
            uint32_t got = 0;
            device.read(out.data() + at, uint32_t(std::min<size_t>(out.size() - at, 1 << 20)), got, 20);
            at += got;
        }
        return out;
    }();
    return bytes;
}

std::string record(uint64_t minutes) {
    dsp::Recorder recorder(64ull << 20);
    dsp::Recorder::Config config;
    config.baseDir = kvbench::programScratchDir();
    config.namePrefix = "contour" + std::to_string(minutes);
    config.layout = layout();
    config.framePeriodUs = kFramePeriodUs;
    recorder.configure(config);
    std::string error;
    if (!recorder.start(error)) die(error);
    // Chunks are whole frames. 60000 frames make 234 chunks of 256 and a last one of 96, which the
    // std::min below cuts to size.
    const uint64_t chunk = 256 * config.layout.frameBytes();
    const std::vector<uint8_t>& p = piece();
    for (uint64_t m = 0; m < minutes; ++m)
        for (uint64_t at = 0; at < p.size(); at += chunk) {
            const auto size = uint32_t(std::min<uint64_t>(chunk, p.size() - at));
            // The recorder is fed far faster than real time, so its buffer can fill. The drop
            // counter is read before each offer: if it is unchanged afterwards, the chunk was
            // taken; if it grew, the same chunk is offered again after 1 ms. This relies on a
            // chunk being dropped as a whole, since a partial drop would duplicate bytes.
            for (uint64_t dropped = recorder.stats().droppedBytes;; dropped = recorder.stats().droppedBytes) {
                recorder.onRawFrames(p.data() + at, size);
                if (recorder.stats().droppedBytes == dropped) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    recorder.stop();
    // Only the failure flag is checked. droppedBytes may well be above zero here, because refused
    // offers count in it even though they were repeated.
    if (recorder.stats().failed) die(recorder.stats().error);
    return recorder.stats().directory;
}

// Makes each length once per process. The returned reference stays valid when further lengths are
// added, because std::map does not move its elements.
const std::string& recording(uint64_t minutes) {
    static std::map<uint64_t, std::string> made;
    auto it = made.find(minutes);
    if (it == made.end()) it = made.emplace(minutes, record(minutes)).first;
    return it->second;
}

std::vector<uint16_t> allAnalog() {
    std::vector<uint16_t> ids;
    for (uint16_t ch = 0; ch < 16; ++ch) ids.push_back(ch);
    return ids;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Arg: minutes of recording.
void indexBuild(benchmark::State& state) {
    dsp::FileIndex file;
    std::string error;
    if (!file.open(recording(uint64_t(state.range(0))), dsp::FileIndex::WholeDirectory, error)) die(error);
    double read = 0, first = 0, end = 0, memory = 0;
    std::vector<uint8_t> out;
    for (auto _ : state) {
        // The baseline reads in the same steps as the build, with the last one shortened to the
        // frames left, so the ratios don't reflect different request sizes.
        auto start = Clock::now();
        for (uint64_t f = 0; f < file.runFrames; f += dsp::AggregateIndex::kBuildStepFrames)
            if (!file.readFrames(f, std::min(dsp::AggregateIndex::kBuildStepFrames, file.runFrames - f), out, error))
                die(error);
        read += seconds(start);

        // A new index in each iteration, so that no build starts from bands already made.
        dsp::AggregateIndex index;
        start = Clock::now();
        if (!index.prepare(file, allAnalog(), kBudget, error)) die(error);
        // A pump that returns 0 before any point is covered means the build cannot get to a first
        // band, so it ends the benchmark instead of looping forever.
        while (index.coveredPoints.load() == 0)
            if (index.pump(dsp::AggregateIndex::kBuildStepFrames, error) == 0) die("no first band: " + error);
        first += seconds(start);
        while (index.pump(dsp::AggregateIndex::kBuildStepFrames, error) != 0) {
        }
        index.finish();
        // Counted from the same start as the first band, so this time includes prepare, the first
        // band and finish.
        end += seconds(start);
        memory = double(index.memoryBytes);
    }
    state.counters["first_band_over_read"] = first / read;
    state.counters["end_over_read"] = end / read;
    state.counters["index_MiB"] = memory / 1048576.0;
}
BENCHMARK(indexBuild)->Name("index/minutes")->Arg(1)->Arg(60)->Arg(240)->Unit(benchmark::kMillisecond)->Iterations(2);

// Everything one contour frame needs, brought to a fixed index state before timing begins. Member
// order matters: source is opened with engine, so engine is declared first and destroyed last.
struct Strip {
    explicit Strip(uint64_t minutes, bool finished) : tab(std::make_unique<NoDialogs>()) {
        std::string error;
        if (!source.openFile(engine, recording(minutes), {}, {}, error)) die(error);
        source.startIndex(kBudget, allAnalog(), error);
        if (!error.empty()) die(error);
        // Waits for at least half of the index, or for the whole of it at 1000 permille. Stopping
        // it afterwards keeps background building out of the measured frames; the half is a lower
        // bound, as progress is polled once a millisecond.
        while (source.aggregate.permille.load() < (finished ? 1000u : 500u))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        source.stopIndex();
        tab.contourStarted = source.indexChannels;
        // stripFrame draws canvases[0], so the host needs a canvas before the first frame.
        gui::addCanvas(tab.host());
        toolbar.playback = true;
    }
    // Ignores requests and reports no chosen files, so the tab can be built without a desktop
    // dialog.
    struct NoDialogs : gui::FileDialogs {
        void open(const platform::DialogRequest&) override {}
        bool poll(std::vector<std::string>&) override { return false; }
    };
    dsp::AcquisitionEngine engine;
    SourceState source;
    TabItemRealtime tab;
    gui::ToolbarContext toolbar;
};

// Args: minutes of recording, whether the index is finished.
void stripFrame(benchmark::State& state) {
    kvtest::HeadlessImGui imgui;
    gui::plot::Context* plot = gui::plot::createContext();
    Strip strip(uint64_t(state.range(0)), state.range(1) != 0);
    std::vector<double> xs(1200), ys(1200);
    for (size_t i = 0; i < xs.size(); ++i) {
        xs[i] = double(i);
        ys[i] = std::sin(double(i) / 30);
    }
    // Times a complete interface frame, from beginFrame to endFrame. Both contents carry the same
    // fixed window cost, which pulls their ratio towards 1 compared with the drawing alone.
    auto frame = [&](auto&& draw) {
        const auto start = Clock::now();
        imgui.beginFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("bench");
        draw();
        ImGui::End();
        imgui.endFrame();
        return seconds(start);
    };
    const dsp::RunContext context = strip.source.source.context;
    double stripSeconds = 0, lineSeconds = 0;
    for (auto _ : state) {
        stripSeconds += frame([&] {
            strip.tab.drawContourPlot(strip.tab.host().canvases[0], strip.source, context, strip.toolbar, 200);
        });
        lineSeconds += frame([&] {
            if (gui::plot::beginPlot("##line", ImVec2(-1, 200))) {
                gui::plot::plotLine("line", xs.data(), ys.data(), int(xs.size()));
                gui::plot::endPlot();
            }
        });
    }
    // The framework's own time per iteration covers both frames; these counters separate the strip
    // from the line.
    state.counters["strip_over_line"] = stripSeconds / lineSeconds;
    state.counters["strip_us"] = 1e6 * stripSeconds / double(state.iterations());
    gui::plot::destroyContext(plot);
}
BENCHMARK(stripFrame)
    ->Name("strip/minutes_finished")
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({60, 0})
    ->Args({60, 1})
    ->Args({240, 0})
    ->Args({240, 1})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
