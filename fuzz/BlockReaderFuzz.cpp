// A one-shard recording of arbitrary bytes, opened and read: the input is the description's text, a NUL
// byte and the data file. Nothing crashes or throws, every failure is a sentence, a read that succeeds
// gives exactly the bytes asked for, and no buffer grows beyond what the description's bounds allow.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "dsp/recording/FileIndex.h"

namespace {

// Enough to cross several blocks and shards of the seeds, little enough to keep every input fast.
constexpr uint64_t kReadBudget = 1 << 20;
constexpr uint64_t kMaxBlockRaw = 64u << 20;

void require(bool condition) {
    if (!condition) std::abort();
}

void write(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), long(size));
}

// Reads the current run front to back in uneven pieces until the budget is spent or a read fails.
void readRun(const dsp::FileIndex& index) {
    const uint64_t frame = index.ctx.layout.frameBytes();
    std::vector<uint8_t> out;
    std::string error;
    uint64_t spent = 0;
    for (uint64_t first = 0, count = 1; first < index.runFrames && spent < kReadBudget; first += count, count += 3) {
        count = std::min(count, index.runFrames - first);
        if (!index.readFrames(first, count, out, error)) {
            require(!error.empty() && out.empty());
            return;
        }
        require(out.size() == count * frame);
        spent += out.size();
    }
    // Past the end is refused.
    require(!index.readFrames(index.runFrames, 1, out, error) && !error.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (!nul) return 0;
    const std::string dir = kvfuzz::scratchDir("block-reader").string();
    write(dir + "/wave_000.json", data, size_t(nul - data));
    write(dir + "/wave_000.dat", nul + 1, size - size_t(nul - data) - 1);

    dsp::FileIndex index;
    std::string error;
    if (!index.open(dir, dsp::FileIndex::WholeDirectory, error)) {
        require(!error.empty() && index.runs.empty());
        return 0;
    }
    require(error.empty() && !index.runs.empty() && index.runFrames > 0);
    for (const dsp::RecordShard& shard : index.shards) {
        require(shard.frames > 0 && shard.bytes == shard.frames * index.ctx.layout.frameBytes());
        for (size_t b = 0; b < shard.blocks.size() && b < 8; ++b) {
            require(shard.blocks[b].rawSize <= kMaxBlockRaw);
            const uint8_t* raw = nullptr;
            uint32_t rawSize = 0;
            if (index.blockRaw(shard, b, error, raw, rawSize)) {
                require(rawSize == shard.blocks[b].rawSize && raw);
            } else {
                require(!error.empty());
            }
        }
    }
    readRun(index);
    return 0;
}
