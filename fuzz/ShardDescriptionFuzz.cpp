// A shard description of arbitrary bytes through readMeta: it never crashes or throws, a refusal gives a
// sentence, and what it accepts can place frames within the bounds the reader sizes its buffers by.
#include <zstd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ScratchDir.h"
#include "dsp/recording/FileIndex.h"
#include "dsp/recording/RecordingDir.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = (kvfuzz::scratchDir("shard-description") / "wave_000.json").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), long(size));
    dsp::FileIndex::Meta meta;
    std::string error;
    if (!dsp::FileIndex::readMeta(path, meta, error)) {
        require(!error.empty());
        return 0;
    }
    require(error.empty());
    std::string layoutError;
    require(meta.layout.isValid(layoutError));
    const uint64_t frame = meta.layout.frameBytes();
    require(meta.startByte % frame == 0 && meta.frames * frame == meta.rawBytes);
    uint32_t shard = 0;
    require(dsp::shardIndexOfFile(meta.dataFile, shard) && meta.dataFile.ends_with(".dat"));
    require(meta.compression == "none" || meta.compression == "zstd");
    require(meta.blockRawSize <= (64u << 20));
    uint64_t raw = 0;
    for (const dsp::RawBlock& block : meta.blocks) {
        require(block.rawSize > 0 && block.rawSize <= meta.blockRawSize && block.rawSize % frame == 0);
        require(block.compSize > 0 && block.compSize <= ZSTD_compressBound(block.rawSize));
        require(block.rawOff == raw);
        raw += block.rawSize;
    }
    require(meta.compression == "none" || raw == meta.rawBytes);
    require(meta.infoChannel < int32_t(meta.layout.analogChannels));
    return 0;
}
