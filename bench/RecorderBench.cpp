// The recorder writing the virtual device's 16-channel Int16 sines (with noise), raw and zstd, beside a plain write
// of the same bytes and beside the zstd tool compressing them with one thread.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RecordingStreams.h"
#include "dsp/recording/Recorder.h"
#include "platform/OutputFile.h"
#include "platform/Spawn.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kStreamBytes = 48ull << 20;
constexpr uint32_t kChunkFrames = 256;  // what one parse call hands the sinks at these rates

using kvbench::die;
using kvbench::scratchDir;
using kvbench::sixteenInt16;

// Built on the first call, which each benchmark makes before its timed loop, and then shared, so
// that all of them handle the same bytes.
const std::vector<uint8_t>& stream() {
    static const std::vector<uint8_t> bytes = kvbench::noisySines(kStreamBytes);
    return bytes;
}

void record(benchmark::State& state, bool compress, int level) {
    const std::vector<uint8_t>& bytes = stream();
    // In bytes, and a whole number of frames, so no call splits a frame.
    const uint64_t chunk = kChunkFrames * sixteenInt16().frameBytes();
    const std::string dir = scratchDir();
    dsp::Recorder recorder(64ull << 20);  // holds the whole stream: nothing is dropped
    uint64_t raw = 0, packed = 0;
    for (auto _ : state) {
        // Each iteration makes a complete recording of its own, with configuring, starting and
        // stopping inside the timed part.
        dsp::Recorder::Config config;
        config.baseDir = dir;
        config.layout = sixteenInt16();
        config.compress = compress;
        config.compressionLevel = level;
        recorder.configure(config);
        std::string error;
        if (!recorder.start(error)) die(error);
        // The last chunk is cut to what is left of the stream, so a length that is no multiple of
        // the chunk is still fed to its end.
        for (uint64_t at = 0; at < bytes.size(); at += chunk)
            recorder.onRawFrames(bytes.data() + at, uint32_t(std::min<uint64_t>(chunk, bytes.size() - at)));
        recorder.stop();
        const dsp::Recorder::Stats stats = recorder.stats();
        // Dropped bytes would mean less work and a flattering time, so a drop ends the program
        // just as a failure does.
        if (stats.failed || stats.droppedBytes != 0) die("recording failed: " + stats.error);
        raw += stats.rawBytes;
        packed += stats.compressedBytes;
        // Deleting is not part of recording, so the clock stands still. Without the deletion each
        // iteration would leave another recording behind, in memory when the scratch folder is
        // there.
        state.PauseTiming();
        fs::remove_all(stats.directory);
        state.ResumeTiming();
    }
    fs::remove_all(dir);
    // Counts the bytes before compression, so the raw and zstd rates can be compared directly.
    state.SetBytesProcessed(int64_t(raw));
    // Raw size over packed size, summed over all iterations: 48 MiB packed into 16 MiB would show
    // as 3.
    if (compress) state.counters["ratio"] = double(raw) / double(packed);
}

void recorderRaw(benchmark::State& state) { record(state, false, 0); }
BENCHMARK(recorderRaw)->Name("recorder/raw")->Unit(benchmark::kMillisecond)->UseRealTime();

void recorderZstd(benchmark::State& state) { record(state, true, int(state.range(0))); }
BENCHMARK(recorderZstd)->Name("recorder/zstd")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void plainWrite(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = stream();
    const std::string dir = scratchDir();
    for (auto _ : state) {
        platform::OutputFile file;
        std::string error;
        int code = 0;
        // The chain stops at the first step that fails, with its message in error. Closing belongs
        // to the timed work, so a failure reported only then counts too.
        if (!file.create(dir + "/plain.dat", error, code) || !file.write(bytes.data(), bytes.size(), error) ||
            !file.close(error))
            die(error);
    }
    fs::remove_all(dir);
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}
BENCHMARK(plainWrite)->Name("baseline/plain_write")->Unit(benchmark::kMillisecond)->UseRealTime();

void zstdTool(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = stream();
    // The input file is written once, before the timing. The inner block ends the file object's
    // life before zstd opens the file.
    const std::string dir = scratchDir();
    {
        platform::OutputFile file;
        std::string error;
        int code = 0;
        if (!file.create(dir + "/in.dat", error, code) || !file.write(bytes.data(), bytes.size(), error)) die(error);
    }
    // -T1 keeps zstd to one compression thread, and -f lets every iteration overwrite the output
    // of the one before.
    const std::vector<std::string> argv = {
        "zstd", "-" + std::to_string(state.range(0)), "-T1", "-q", "-f", dir + "/in.dat", "-o", dir + "/out.zst"};
    // The time covers the whole run of the tool: starting the process, reading the input and
    // writing the output.
    for (auto _ : state) {
        platform::RunResult result;
        std::string error;
        if (!platform::runProgram(argv, {}, result, error) || result.exitCode != 0) die("zstd failed: " + error);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
    // Taken from the last iteration's output, so it has to be read before the folder is removed.
    state.counters["ratio"] = double(bytes.size()) / double(fs::file_size(dir + "/out.zst"));
    fs::remove_all(dir);
}
BENCHMARK(zstdTool)->Name("baseline/zstd_tool_T1")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
