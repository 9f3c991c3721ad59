// Reading a 2 GiB recording front to back through the index, raw and zstd level 3, beside a plain
// sequential read of the same data files and beside the zstd tool decompressing the same blocks with one
// thread. The recordings are written once, by the recorder, into a scratch folder in memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RecordingStreams.h"
#include "dsp/recording/FileIndex.h"
#include "platform/Spawn.h"

namespace {

namespace fs = std::filesystem;
using kvbench::die;

constexpr uint64_t kPieceBytes = 64ull << 20;  // synthesised once, recorded again and again
// 32 repeats of the 64 MiB piece, so only the piece has to be held in memory to write the
// recording.
constexpr uint64_t kRecordingBytes = 2ull << 30;
constexpr uint64_t kReadBytes = 1 << 20;  // per call, for the index and the plain read alike

// An empty `dir` marks a recording that has not been written yet.
struct Recording {
    std::string dir;
    std::vector<std::string> dataFiles;
};

// Writes the recording on the first call for each `compress` value and hands back the same one
// afterwards: slot 0 is raw, slot 1 compressed. The benchmarks call it before their timed loops,
// so the writing is not measured, and the static array keeps the returned reference valid until
// the program ends.
const Recording& recording(bool compress) {
    static Recording recordings[2];
    Recording& r = recordings[compress];
    if (r.dir.empty()) {
        // Shared by both slots, so the raw and the compressed recording hold the same samples.
        static const std::vector<uint8_t> piece = kvbench::noisySines(kPieceBytes);
        r.dir = kvbench::recordRepeated(kvbench::programScratchDir(), piece, kRecordingBytes, compress);
        for (const auto& entry : fs::directory_iterator(r.dir))
            if (entry.path().extension() == ".dat") r.dataFiles.push_back(entry.path().string());
        // Directory iteration has no defined order; sorting makes the baselines take the files in
        // name order on every run.
        std::sort(r.dataFiles.begin(), r.dataFiles.end());
    }
    return r;
}

// The first two fields of statm are counted in pages: 1000 resident pages of 4096 bytes give 4000
// KiB.
uint64_t residentKiB() {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * uint64_t(::sysconf(_SC_PAGESIZE)) / 1024;
}

void readThroughIndex(benchmark::State& state, bool compress) {
    const Recording& r = recording(compress);
    dsp::FileIndex index;
    std::string error;
    if (!index.open(r.dir, dsp::FileIndex::WholeDirectory, error)) die(error);
    // Rounded down to whole frames: 48-byte frames would give 21845 a call, 1048560 bytes.
    const uint64_t framesPerRead = kReadBytes / index.ctx.layout.frameBytes();
    // Filled with zeros here, so its pages are already resident when the first pass takes its
    // starting value.
    std::vector<uint8_t> out(framesPerRead * index.ctx.layout.frameBytes());
    uint64_t growth = 0;
    for (auto _ : state) {
        const uint64_t before = residentKiB();
        for (uint64_t first = 0; first < index.runFrames; first += framesPerRead) {
            // The last call asks only for the frames that are left.
            if (!index.readFrames(first, std::min(framesPerRead, index.runFrames - first), out, error)) die(error);
            benchmark::DoNotOptimize(out.data());
        }
        // Compares the two ends of a pass, so memory taken and released within it does not show;
        // the largest pass counts.
        growth = std::max(growth, residentKiB() - std::min(before, residentKiB()));
    }
    state.SetBytesProcessed(int64_t(state.iterations() * index.runBytes));
    state.counters["rss_growth_KiB"] = double(growth);
}

void indexRaw(benchmark::State& state) { readThroughIndex(state, false); }
BENCHMARK(indexRaw)->Name("file_index/raw")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void indexZstd(benchmark::State& state) { readThroughIndex(state, true); }
BENCHMARK(indexZstd)->Name("file_index/zstd3")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void plainRead(benchmark::State& state) {
    const Recording& r = recording(false);
    std::vector<uint8_t> buffer(kReadBytes);
    // Sums what `read` returned over all iterations, so the rate is in file bytes, not in
    // `runBytes`.
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& path : r.dataFiles) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) die("cannot open " + path);
            for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
                benchmark::DoNotOptimize(buffer.data());
                bytes += uint64_t(n);
            }
            ::close(fd);
        }
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(plainRead)->Name("baseline/plain_read")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void zstdTool(benchmark::State& state) {
    const Recording& r = recording(true);
    // Opened only for `runBytes`, which gives this rate the same byte count as file_index/zstd3.
    dsp::FileIndex index;
    std::string error;
    if (!index.open(r.dir, dsp::FileIndex::WholeDirectory, error)) die(error);
    for (auto _ : state) {
        for (const std::string& path : r.dataFiles) {
            platform::RunResult result;
            // One process per file, its start included in the time. The whole file goes to the
            // tool, so all of it must be valid zstd input.
            if (!platform::runProgram({"zstd", "-d", "-T1", "-q", "-f", path, "-o", "/dev/null"}, {}, result, error) ||
                result.exitCode != 0)
                die("zstd failed: " + error);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * index.runBytes));
}
// The decompression runs in child processes, whose work this process's CPU time would miss; wall
// time covers it.
BENCHMARK(zstdTool)->Name("baseline/zstd_tool_d_T1")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
