#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "bench/StreamingStores.h"
#include "dsp/core/AtomicRing.h"
#include "dsp/core/ChannelStore.h"
#include "dsp/core/FrameParser.h"

namespace {

using dsp::FrameLayout;
using dsp::SampleType;

struct Shape {
    const char* name;
    uint32_t digitalBits, channels;
    SampleType type;
    uint32_t ratio;
    bool bigEndian, interleaved;
};

const Shape kShapes[] = {
    {"16ch_int16_interleaved_le", 0, 16, SampleType::Int16, 1, false, true},
    {"200ch_int16_32bits", 32, 200, SampleType::Int16, 1, false, true},
    {"8ch_float32_be_grouped", 0, 8, SampleType::Float32, 16, true, false},
    {"64bits_only", 64, 0, SampleType::Int16, 1, false, true},
};

constexpr size_t kBufferBytes = 1 << 20;

FrameLayout layoutOf(const Shape& s) {
    FrameLayout l;
    l.digitalBits = s.digitalBits;
    l.analogChannels = s.channels;
    l.sampleType = s.type;
    l.oversampleRatio = s.ratio;
    l.bigEndian = s.bigEndian;
    l.interleaved = s.interleaved;
    return l;
}

// About 1 MiB of whole frames with plausible sample values.
std::vector<uint8_t> framesOf(const FrameLayout& l) {
    const size_t frameBytes = l.frameBytes();
    std::vector<uint8_t> bytes((kBufferBytes / frameBytes) * frameBytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 9));
    for (size_t at = 0; at < bytes.size(); at += frameBytes) std::memset(bytes.data() + at, 0x5A, 4);
    return bytes;
}

struct NullSink : dsp::IParseSink {
    void onAnalog(uint16_t, const float* samples, uint32_t) override { benchmark::DoNotOptimize(samples); }
    void onDigital(const uint64_t* words, uint32_t) override { benchmark::DoNotOptimize(words); }
    void onRawFrames(const uint8_t*, uint32_t) override {}
};

void parseFrames(benchmark::State& state, const Shape& shape) {
    const FrameLayout layout = layoutOf(shape);
    const std::vector<uint8_t> bytes = framesOf(layout);
    dsp::FrameParser parser(layout);
    // The frame cap the engine sets for this oversampling ratio.
    parser.frameCap = std::clamp<uint32_t>(65536 / shape.ratio, 256, 16384);
    NullSink sink;
    for (auto _ : state) {
        size_t offset = 0;
        while (offset < bytes.size()) offset += parser.parse(bytes.data() + offset, bytes.size() - offset, sink);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void copyBytes(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out(bytes.size());
    for (auto _ : state) {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void copyFrames(benchmark::State& state, const Shape& shape) { copyBytes(state, framesOf(layoutOf(shape))); }

// 16 Int16 channels through the parser into the display store, beside copies of the same 8 MiB of
// frames and beside the parse into a sink that discards the samples. The store holds one second at a
// million frames a second, as the engine plans it for that rate, and the frame cap is the engine's.
//
// The copies go into a destination as large as the store's sample rings (16 rings of 2^20 floats,
// 64 MiB), a further 8 MiB of it each time: like the store's writes, they go to memory beyond the
// last-level cache (32 MiB here), not to a destination that stays in it, which would make every
// ratio against them look worse than it is. The store streams its writes past the caches: its
// yardsticks stream too, a copy of the bytes the parse reads and a write of as many bytes as the
// store writes (each sample into its ring, each completed bucket into its pyramid level), the
// physical limit of this path. glibc's memcpy, kept for comparison, streams only above a threshold
// that follows the cache size the processor reports, here not.
constexpr size_t kLargeBufferBytes = 8 << 20;
constexpr uint64_t kStoreWindow = 1000000;

std::vector<uint8_t> largeFrames(const FrameLayout& l) {
    const std::vector<uint8_t> block = framesOf(l);
    std::vector<uint8_t> bytes;
    while (bytes.size() + block.size() <= kLargeBufferBytes) bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
}

// The ways over the same bytes; each call of a pass does one of them once.
class LargePass {
public:
    LargePass()
        : layout_(layoutOf(kShapes[0])),
          bytes_(largeFrames(layout_)),
          parser_(layout_),
          copy_(uint64_t(kShapes[0].channels) * dsp::ringSizeFor(kStoreWindow) * sizeof(float)) {
        parser_.frameCap = 16384;
        store_.configure(kShapes[0].channels, 0, kStoreWindow);
        const uint64_t before = storedBytes();
        intoStore();
        writtenBytes_ = (storedBytes() - before) / 16 * 16;
        written_.resize(writtenBytes_ * (copy_.size() / bytes_.size()));
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    double samples() const { return double(bytes_.size() / layout_.frameBytes()) * layout_.analogChannels; }
    // Bytes the store writes to memory per pass.
    uint64_t writtenBytes() const { return writtenBytes_; }

    void intoStore() { parseAll(store_); }
    void intoNullSink() { parseAll(null_); }
    void memcpyBeyondTheCache() {
        std::memcpy(copy_.data() + at_, bytes_.data(), bytes_.size());
        finishCopy();
    }
    void streamingCopyBeyondTheCache() {
        bench::streamCopy(copy_.data() + at_, bytes_.data(), bytes_.size());
        finishCopy();
    }
    void streamingWriteOfTheStoresBytes() {
        bench::streamWrite(written_.data() + writtenAt_, writtenBytes_);
        writtenAt_ = writtenAt_ + 2 * writtenBytes_ <= written_.size() ? writtenAt_ + writtenBytes_ : 0;
        benchmark::DoNotOptimize(written_.data());
        benchmark::ClobberMemory();
    }

private:
    // What the store has written so far: four bytes a sample into the rings and two words a
    // completed bucket into the pyramid levels.
    uint64_t storedBytes() const {
        constexpr uint64_t kBucketBytes = 2 * sizeof(uint64_t);
        uint64_t bytes = 0;
        for (uint32_t slot = 0; slot < store_.traceCount(); ++slot) {
            const dsp::ChannelTrace& trace = *store_.trace(slot);
            bytes += trace.samplesWritten() * sizeof(float);
            const auto& lod = trace.lod();
            for (uint32_t level = 0; level < lod.levelCount(); ++level)
                bytes += lod.completedBuckets(lod.bucketSizeAt(level)) * kBucketBytes;
        }
        return bytes;
    }
    void finishCopy() {
        at_ = at_ + 2 * bytes_.size() <= copy_.size() ? at_ + bytes_.size() : 0;
        benchmark::DoNotOptimize(copy_.data());
        benchmark::ClobberMemory();
    }

    template <class Sink>
    void parseAll(Sink& sink) {
        size_t offset = 0;
        while (offset < bytes_.size()) offset += parser_.parse(bytes_.data() + offset, bytes_.size() - offset, sink);
        benchmark::ClobberMemory();
    }

    FrameLayout layout_;
    std::vector<uint8_t> bytes_;
    dsp::FrameParser parser_;
    dsp::ChannelStore store_;
    NullSink null_;
    std::vector<uint8_t> copy_;
    uint64_t at_ = 0;
    uint64_t writtenBytes_ = 0;
    std::vector<uint8_t> written_;  // as large, in proportion, as copy_
    uint64_t writtenAt_ = 0;
};

template <void (LargePass::*kWay)()>
void large(benchmark::State& state) {
    LargePass pass;
    for (auto _ : state) (pass.*kWay)();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pass.bytes().size()));
    state.counters["samples_per_second"] =
        benchmark::Counter(double(state.iterations()) * pass.samples(), benchmark::Counter::kIsRate);
}
BENCHMARK(large<&LargePass::intoStore>)->Name("BM_ParseIntoStore")->Unit(benchmark::kMillisecond);
BENCHMARK(large<&LargePass::intoNullSink>)->Name("BM_ParseIntoNullSink")->Unit(benchmark::kMillisecond);
BENCHMARK(large<&LargePass::memcpyBeyondTheCache>)->Name("BM_MemcpyLarge")->Unit(benchmark::kMillisecond);
BENCHMARK(large<&LargePass::streamingCopyBeyondTheCache>)->Name("BM_StreamingCopyLarge")->Unit(benchmark::kMillisecond);

// The ratios in one run: each iteration times the ways one after the other, and the ratios are those
// of their total times, each yardstick's over the parse's.
void ratios(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    LargePass pass;
    double store = 0, null = 0, copy = 0, streamCopy = 0, streamWrite = 0;
    const auto timed = [](auto&& run) {
        const Clock::time_point start = Clock::now();
        run();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    for (auto _ : state) {
        const double s = timed([&] { pass.intoStore(); });
        const double n = timed([&] { pass.intoNullSink(); });
        const double c = timed([&] { pass.memcpyBeyondTheCache(); });
        const double sc = timed([&] { pass.streamingCopyBeyondTheCache(); });
        const double sw = timed([&] { pass.streamingWriteOfTheStoresBytes(); });
        state.SetIterationTime(s + n + c + sc + sw);
        store += s;
        null += n;
        copy += c;
        streamCopy += sc;
        streamWrite += sw;
    }
    const double read = double(state.iterations()) * double(pass.bytes().size());
    state.counters["store_vs_plain_memcpy"] = copy / store;
    state.counters["null_sink_vs_plain_memcpy"] = copy / null;
    state.counters["store_vs_streaming_copy"] = streamCopy / store;
    state.counters["store_vs_streaming_write"] = streamWrite / store;
    state.counters["written_per_read_byte"] = double(pass.writtenBytes()) / double(pass.bytes().size());
    state.counters["store_GBps"] = read / store / 1e9;
    state.counters["plain_memcpy_GBps"] = read / copy / 1e9;
    state.counters["streaming_copy_GBps"] = read / streamCopy / 1e9;
}
BENCHMARK(ratios)
    ->Name("ratios/parse_into_store_and_null_sink_vs_copies")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

const bool kRegistered = [] {
    for (const Shape& shape : kShapes) {
        benchmark::RegisterBenchmark((std::string("parse/") + shape.name).c_str(), parseFrames, shape);
        benchmark::RegisterBenchmark((std::string("memcpy/") + shape.name).c_str(), copyFrames, shape);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
