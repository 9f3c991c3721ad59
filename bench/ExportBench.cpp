// Exporting an uncompressed recording of the virtual device's 8 Int16 sines (with a little noise) from a
// scratch folder in memory: CSV values per second (time points × channels) beside the outside peer
// turning the same samples, raw, into CSV; raw export bytes per second beside a plain read-and-write
// copy of the same data file; COMTRADE records per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RecordingStreams.h"
#include "dsp/export/ExportCore.h"
#include "dsp/recording/Recorder.h"
#include "platform/Spawn.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kvbench::die;

// Records one generated stream, then times its export to several formats and sets the CSV and raw
// results beside an outside program and a plain file copy. source() prepares the shared input on
// first use, and the benchmarks read from it and write their outputs into the same scratch folder.
// Durations are taken by hand and passed to the framework, so preparing and deleting files does
// not count. Rates are computed from the summed seconds of all iterations.
constexpr uint32_t kChannels = 8;
constexpr uint64_t kRecordingBytes = 64ull << 20;  // 3.3 M frames of 20 bytes: 26 M values

struct Source {
    std::string base;     // the scratch folder, removed at the end
    std::string dir;      // the recording
    std::string samples;  // the same samples without sync words, for the outside peer
    uint64_t frames = 0;
};

// The first caller pays for the recording; later calls return the same object. Callers that time
// something must therefore call it before starting their clock.
const Source& source() {
    static const Source made = [] {
        Source s;
        s.base = kvbench::scratchDir();
        const std::vector<uint8_t> stream = kvbench::noisySines(kRecordingBytes, kChannels);
        const dsp::FrameLayout layout = kvbench::int16Channels(kChannels);
        // The buffer is larger than the stream by 1 MiB because the whole stream is handed over in
        // one call, with no retry if the writer falls behind.
        dsp::Recorder recorder(kRecordingBytes + (1 << 20));
        dsp::Recorder::Config config;
        config.baseDir = s.base;
        config.layout = layout;
        config.framePeriodUs = 1;
        recorder.configure(config);
        std::string error;
        if (!recorder.start(error)) die(error);
        recorder.onRawFrames(stream.data(), uint32_t(stream.size()));
        recorder.stop();
        const dsp::Recorder::Stats stats = recorder.stats();
        // Comparing byte counts catches a recording that ended without an error but is short,
        // which would make every rate below wrong.
        if (stats.failed || stats.rawBytes != stream.size()) die("recording failed: " + stats.error);
        s.dir = stats.directory;
        s.frames = stream.size() / layout.frameBytes();
        s.samples = s.base + "/samples.raw";
        std::ofstream out(s.samples, std::ios::binary);
        // Skips the 4-byte sync word and keeps the 16 sample bytes of each 20-byte frame: bytes 4
        // to 19, then 24 to 39, and so on. The result is plain interleaved Int16, as the peer's
        // raw input expects.
        for (uint64_t f = 0; f < s.frames; ++f)
            out.write(reinterpret_cast<const char*>(stream.data() + f * layout.frameBytes() + 4), 2 * kChannels);
        return s;
    }();
    // Declared after made and so destroyed before it, which keeps made.base readable in the
    // destructor. The error_code overload stops a failed removal from throwing during exit.
    static const struct Cleanup {
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(made.base, ec);
        }
    } cleanup;
    return made;
}

double exportSeconds(uint8_t format, dsp::ExportResult& result) {
    const Source& s = source();
    dsp::ExportRequest request;
    request.sourcePath = s.dir;
    request.outputDir = s.base + "/out";
    request.format = format;
    request.startTimeUs = 1772665689000000;
    std::atomic<bool> cancel{false};
    const Clock::time_point start = Clock::now();
    if (!dsp::runExport(
            request, cancel, [](const dsp::ExportProgress&) {}, result))
        die(result.error);
    // Taken before the output folder is removed, so deletion is not timed and the next export
    // starts without old files.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove_all(request.outputDir);
    return seconds;
}

// Runs the export once per iteration; its seconds over all iterations and the last result.
double timeExports(benchmark::State& state, uint8_t format, dsp::ExportResult& result) {
    double seconds = 0;
    for (auto _ : state) {
        const double run = exportSeconds(format, result);
        // Has effect only with UseManualTime, which the benchmarks calling this function set when
        // they are registered.
        state.SetIterationTime(run);
        seconds += run;
    }
    return seconds;
}

void BM_CsvExport(benchmark::State& state) {
    dsp::ExportResult result;
    const double seconds = timeExports(state, dsp::kExportCsv, result);
    // The time column is not counted as a value. With about 3.36 million frames of 8 channels,
    // three exports taking 6 s together would give some 13.4 million values a second.
    state.counters["values_per_s"] = double(state.iterations()) * double(source().frames) * kChannels / seconds;
    state.counters["csv_bytes"] = double(result.bytes);
}
BENCHMARK(BM_CsvExport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer's raw_analog input to its CSV output (with a time column, as ours has), minus its start-up.
double peerSeconds(const std::string& input, const std::string& output) {
    // The format must match samples.raw: kChannels interleaved little-endian Int16 values. The
    // rate of 1000000 corresponds to the recording's frame period of 1 µs.
    const std::vector<std::string> argv = {
        "sigrok-cli",
        "-I",
        "raw_analog:format=S16_LE:numchannels=" + std::to_string(kChannels) + ":samplerate=1000000",
        "-i",
        input,
        "-O",
        "csv:time=true:header=false",
        "-o",
        output};
    platform::RunResult result;
    std::string error;
    const Clock::time_point start = Clock::now();
    // A program that cannot be started and one that exits with an error both give -1, which a
    // measured duration cannot be.
    if (!platform::runProgram(argv, {}, result, error) || result.exitCode != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_PeerCsv(benchmark::State& state) {
    // Checked before source(), so a machine without the peer doesn't make the recording just for
    // this benchmark.
    if (platform::findProgram("sigrok-cli").empty()) {
        state.SkipWithError("sigrok-cli is not installed");
        return;
    }
    const Source& s = source();
    const std::string tiny = s.base + "/tiny.raw", out = s.base + "/peer.csv";
    // 1000 samples of silence, 16000 bytes, whose conversion time stands for the start-up. The
    // temporary stream closes at the end of the statement, so the file is complete before the peer
    // opens it.
    std::ofstream(tiny, std::ios::binary) << std::string(2 * kChannels * 1000, '\0');
    double seconds = 0;
    for (auto _ : state) {
        const double run = peerSeconds(s.samples, out);
        // The size has to be read here, because the start-up run below writes to the same output
        // path.
        if (run >= 0) state.counters["csv_bytes"] = double(fs::file_size(out));
        const double startup = peerSeconds(tiny, out);
        if (run < 0 || startup < 0) {
            state.SkipWithError("sigrok-cli failed");
            return;
        }
        // The subtraction also removes the cost of converting the 1000 silent samples, which is
        // tiny beside 3.3 million.
        state.SetIterationTime(run - startup);
        seconds += run - startup;
        fs::remove(out);
    }
    state.counters["values_per_s"] = double(state.iterations()) * double(s.frames) * kChannels / seconds;
}
BENCHMARK(BM_PeerCsv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawExport(benchmark::State& state) {
    dsp::ExportResult result;
    const double seconds = timeExports(state, dsp::kExportRaw, result);
    // Each iteration exports the same recording, so the last result's size multiplied by the
    // iterations gives the total.
    state.counters["bytes_per_s"] = double(state.iterations()) * double(result.bytes) / seconds;
}
BENCHMARK(BM_RawExport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same data file read and written in pieces of 8192 frames, then synced, as the export does.
void BM_PlainCopy(benchmark::State& state) {
    const Source& s = source();
    const std::string from = s.dir + "/wave_000.dat", to = s.base + "/copy.dat";
    // One piece is 8192 × 20 = 163840 bytes; the 4 is the sync word, which stays in this copy.
    std::vector<char> buffer(8192 * (4 + 2 * kChannels));
    double seconds = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const int in = ::open(from.c_str(), O_RDONLY), out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0) die("cannot copy");
        // Reset for each pass so that it ends as the size of one copy; the rate below multiplies
        // it by the iterations.
        bytes = 0;
        for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0; bytes += uint64_t(n))
            if (::write(out, buffer.data(), size_t(n)) != n) die("copy failed");
        ::fsync(out);
        ::close(in);
        ::close(out);
        // Includes opening, syncing and closing, but not the removal of the copy. Without the sync
        // inside the timing, data still waiting in the page cache would make the copy look faster.
        const double run = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(run);
        seconds += run;
        fs::remove(to);
    }
    state.counters["bytes_per_s"] = double(state.iterations()) * double(bytes) / seconds;
}
BENCHMARK(BM_PlainCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ComtradeExport(benchmark::State& state) {
    dsp::ExportResult result;
    const double seconds = timeExports(state, dsp::kExportComtrade, result);
    // A record is one time point across all channels, so the channel count is left out here,
    // unlike in the CSV rate.
    state.counters["records_per_s"] = double(state.iterations()) * double(source().frames) / seconds;
}
BENCHMARK(BM_ComtradeExport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
