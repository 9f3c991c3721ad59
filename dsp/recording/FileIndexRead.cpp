// Reading the current run: plain data files directly, zstd blocks through the one-block cache. No file
// stays open between calls.
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "dsp/core/TranslationHook.h"
#include "dsp/recording/FileIndex.h"
#include "platform/InputFile.h"

namespace dsp {

namespace {

using korvessan::trFmt;
using korvessan::trFmtCut;
using korvessan::trText;

constexpr size_t kRunMessageBytes = 120;
constexpr size_t kRangeMessageBytes = 200;

// Only feeds message text. With an index of 2^64 - 1, adding 1 stays at the maximum instead of
// printing 0.
unsigned long long saturatedSum(uint64_t a, uint64_t b) {
    uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? ~0ull : sum;
}

std::string outOfMemory(uint64_t bytes) {
    return trFmt("内存不足：%llu 字节的读缓冲分配失败", (unsigned long long)bytes);
}

}  // namespace

// Falls back to `noRun` when `currentRun` is past the list, so the methods below get a valid
// reference even when there are no runs.
const RecordRun& FileIndex::current() const { return currentRun < runs.size() ? runs[currentRun] : noRun; }

// Copies the run's figures into the members that the range checks read. The cache key is a shard
// position and a block number and says nothing about the list they index, so the cached block is
// dropped as well.
void FileIndex::applyRun() {
    const RecordRun& run = current();
    runBytes = run.bytes;
    runFrames = run.frames;
    runTimeAxisStart = run.timeAxisStart;
    cache_.drop();
}

// `index` counts from 0 while the message counts from 1. A refused index leaves the current run
// and the cached block as they were.
bool FileIndex::selectRun(uint64_t index, std::string& error) {
    if (index >= runs.size()) {
        error = trFmtCut(kRunMessageBytes, "没有第 %zu 段（这个目录里一共 %zu 段）", size_t(saturatedSum(index, 1)),
                         runs.size());
        return false;
    }
    currentRun = index;
    applyRun();
    error.clear();
    return true;
}

uint64_t FileIndex::runBaseByte() const { return current().startByte; }

bool FileIndex::readFrames(uint64_t first, uint64_t count, std::vector<uint8_t>& out, std::string& error) const {
    const uint32_t frame = frameBytes();
    if (frame == 0) {
        out.clear();
        error = trText("帧长为 0，无法按帧读");
        return false;
    }
    // Subtracting after the first test avoids a sum that could wrap. In a run of 100 frames, first
    // 90 and count 20 leave 100 - 90 = 10, less than 20, and are refused. A count of 0 skips this
    // test and leaves the offset to the check in readBytes.
    if (count > 0 && (first >= runFrames || runFrames - first < count)) {
        out.clear();
        error = trFmtCut(kRangeMessageBytes, "帧区间越界：要 [%llu, %llu)，而这一段只有 %llu 帧",
                         (unsigned long long)first, saturatedSum(first, count), (unsigned long long)runFrames);
        return false;
    }
    // A first frame far beyond the run must not wrap around to a byte inside it.
    uint64_t offset = 0;
    if (__builtin_mul_overflow(first, uint64_t(frame), &offset)) offset = UINT64_MAX;
    return readBytes(offset, count * frame, out, error);
}

// `offset` counts from the start of the current run. The range is put together piece by piece,
// each ending at a shard's end, a block's end or the end of the request, so one read may cross
// shards of both kinds. After a failure `out` is empty, even if earlier pieces had arrived.
bool FileIndex::readBytes(uint64_t offset, uint64_t length, std::vector<uint8_t>& out, std::string& error) const {
    const auto fail = [&](std::string message) {
        out.clear();
        error = std::move(message);
        return false;
    };
    if (shards.empty()) return fail(trText("还没有打开任何录波目录"));
    if (offset > runBytes || runBytes - offset < length) {
        return fail(trFmtCut(kRangeMessageBytes,
                             "读区间越界：从这段的第 %llu 字节起要 %llu 字节，而这一段只有 %llu 字节",
                             (unsigned long long)offset, (unsigned long long)length, (unsigned long long)runBytes));
    }
    // Sized once; bytes the output already holds are overwritten rather than cleared first.
    try {
        out.resize(length);
    } catch (const std::bad_alloc&) {
        return fail(outOfMemory(length));
    }
    // Comes after the resize, so an empty request also leaves `out` empty. An offset exactly at
    // the run's end is accepted for it.
    if (length == 0) return true;

    const RecordRun& run = current();
    const size_t firstShard = run.firstShard;
    const size_t endShard = std::min<size_t>(shards.size(), size_t(run.firstShard) + run.shardCount);
    uint64_t done = 0;
    while (done < length) {
        // Run and shard starts share one axis. With a run start of 1000, offset 50 and 30 bytes
        // done, the position is 1080; a plain shard starting at 1024 with 100 bytes gives `within`
        // 56 and at most 44 bytes for this piece.
        const uint64_t position = run.startByte + offset + done;
        size_t s = firstShard;
        // The start is compared first so that the unsigned subtraction cannot wrap. A shard of 0
        // bytes matches no position.
        while (s < endShard && !(shards[s].startByte <= position && position - shards[s].startByte < shards[s].bytes))
            ++s;
        if (s == endShard) return fail(trText("内部错误：这一段里的一个字节偏移没有落在任何分片内"));
        const RecordShard& shard = shards[s];
        const uint64_t within = position - shard.startByte;
        if (!shard.compressed) {
            const uint64_t take = std::min(shard.bytes - within, length - done);
            platform::InputFile file;
            if (file.open(shard.datPath) != 0) return fail(trFmt("打开失败：%s", shard.datPath.c_str()));
            // The piece was cut to the shard's recorded size, so a short read means the file no
            // longer agrees with the index.
            if (file.readAt(within, out.data() + done, size_t(take)) != take) {
                return fail(trText("读到的字节少于预期（文件可能已被并发修改）：") + shard.datPath);
            }
            done += take;
            continue;
        }
        // Needs the blocks in ascending raw order. It finds the first block that ends beyond
        // `within`: with blocks 0 to 100 and 100 to 200, offset 100 selects the second, at
        // `inBlock` 0.
        const auto block = std::partition_point(shard.blocks.begin(), shard.blocks.end(),
                                                [&](const RawBlock& b) { return b.rawOff + b.rawSize <= within; });
        // The search looks at block ends only; the second test catches a gap before the block that
        // was found.
        if (block == shard.blocks.end() || block->rawOff > within) {
            return fail(trText("内部错误：块表里没有覆盖这个原始偏移的块（块表与账面不一致）"));
        }
        std::string why;
        if (!blockAt(s, size_t(block - shard.blocks.begin()), why)) return fail(why);
        const uint64_t inBlock = within - block->rawOff;
        const uint64_t take = std::min<uint64_t>(block->rawSize - inBlock, length - done);
        std::memcpy(out.data() + done, cache_.data.data() + inBlock, size_t(take));
        done += take;
    }
    return true;
}

// Hands out a pointer into the cache, not a copy: it holds only until another block is loaded or
// the cache is dropped. `data` and `size` are set only on success.
bool FileIndex::blockRaw(const RecordShard& shard, uint64_t block, std::string& error, const uint8_t*& data,
                         uint32_t& size) const {
    // The shard's position is worked out from its address, so it must be an element of `shards`
    // and not a copy. std::less orders unrelated pointers too, where the built-in comparison gives
    // no guaranteed result.
    const std::less<const RecordShard*> before;
    if (shards.empty() || before(&shard, shards.data()) || !before(&shard, shards.data() + shards.size())) {
        error = trText("内部错误：给出的分片不属于这个录波索引");
        return false;
    }
    if (block >= shard.blocks.size()) {
        error = trFmt("内部错误：分片 %u 的块表没有第 %llu 块", shard.index, (unsigned long long)block);
        return false;
    }
    if (!blockAt(size_t(&shard - shards.data()), size_t(block), error)) return false;
    data = cache_.data.data();
    size = shard.blocks[block].rawSize;
    return true;
}

// Makes the given block the cached one; both indices must already be in range. The cache changes
// inside const methods without a lock, so calls on one index must not overlap.
bool FileIndex::blockAt(size_t shardPosition, size_t block, std::string& error) const {
    if (cache_.shard == int64_t(shardPosition) && cache_.block == int64_t(block)) return true;
    const RecordShard& shard = shards[shardPosition];
    const RawBlock& entry = shard.blocks[block];
    platform::InputFile file;
    if (file.open(shard.datPath) != 0) {
        error = trFmt("打开失败：%s", shard.datPath.c_str());
        return false;
    }
    std::unique_ptr<uint8_t[]> packed;
    try {
        packed = std::make_unique_for_overwrite<uint8_t[]>(entry.compSize);
        // Reserving here keeps the possible allocation failure inside the try; the later resize
        // then fits the capacity. Until the key is cleared below, a failure leaves the previous
        // block cached and valid.
        if (cache_.data.capacity() < entry.rawSize) cache_.data.reserve(entry.rawSize);
    } catch (const std::bad_alloc&) {
        error = outOfMemory(uint64_t(entry.compSize) + entry.rawSize);
        return false;
    }
    if (file.readAt(entry.compOff, packed.get(), entry.compSize) != entry.compSize) {
        error = trText("读取压缩块时字节不足（文件可能已被并发修改）：") + shard.datPath;
        return false;
    }
    if (!cache_.dctx) {
        cache_.dctx.reset(ZSTD_createDCtx());
        if (!cache_.dctx) {
            error = trText("无法创建解压器上下文（可能为内存不足）");
            return false;
        }
    }
    // The old key goes before its bytes are overwritten, so a failed decompression cannot later
    // count as a hit for the previous block.
    cache_.shard = -1;
    cache_.block = -1;
    cache_.data.resize(entry.rawSize);
    const size_t result =
        ZSTD_decompressDCtx(cache_.dctx.get(), cache_.data.data(), entry.rawSize, packed.get(), entry.compSize);
    if (ZSTD_isError(result)) {
        error = trFmt("解压失败：%s（在 %s 里第 %zu 块）", ZSTD_getErrorName(result), shard.datPath.c_str(), block);
        cache_.drop();
        return false;
    }
    // zstd reports output that would not fit as an error, so this catches a block that unpacks to
    // fewer bytes than the table says.
    if (result != entry.rawSize) {
        error = trFmt("解出来的字节数与块表不符（块表 %llu，实际 %llu）：%s", (unsigned long long)entry.rawSize,
                      (unsigned long long)result, shard.datPath.c_str());
        cache_.drop();
        return false;
    }
    cache_.shard = int64_t(shardPosition);
    cache_.block = int64_t(block);
    return true;
}

}  // namespace dsp
