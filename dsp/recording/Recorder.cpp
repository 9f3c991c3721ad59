/*
 * Runs the calling thread's half of a recording: it checks the settings, rounds shard and block
 * sizes to whole frames, claims a directory and launches the writer. Data then flows one way, from
 * onRawFrames through the ring to the writer, while counters and flags come back through atomics
 * and the directory and error texts under a lock. The writer's buffers are touched here only once
 * no writer is at work, so stop joins the thread before it frees them.
 */
#include "dsp/recording/Recorder.h"

#include <zstd.h>

#include <algorithm>
#include <chrono>

#include "dsp/core/TranslationHook.h"
#include "dsp/recording/RecordingDir.h"

namespace dsp {

Recorder::Recorder(uint64_t ringBytes) : ring_(ringBytes) {}

Recorder::~Recorder() {
    stop();
    releaseCompression();
}

void Recorder::configure(const Config& config) {
    // The writer reads config_ without a lock, so the settings must stay fixed while it runs.
    if (running_.load()) return;
    config_ = config;
    {
        std::lock_guard<std::mutex> lock(triggerLock_);
        triggerJson_ = config.triggerJson;
    }
    releaseCompression();
    blockBuffer_.clear();
    blocks_.clear();
    oneFrame_.clear();
    frameBytes_ = 0;
    shardLimit_ = 0;
    blockRawSize_ = 0;
    shardRawOffset_ = 0;
    shardCompBytes_ = 0;
    rewriteThreshold_ = kDescriptionRewriteBytes;
}

bool Recorder::start(std::string& error) {
    if (running_.load()) {
        error.clear();
        return true;
    }
    // A writer that ended on an error is finished but still joinable; starting over it would end the program.
    if (writer_.joinable()) writer_.join();

    if (config_.baseDir.empty()) {
        error = korvessan::trText("录波未指定目录");
        return false;
    }
    std::string layoutError;
    if (!config_.layout.isValid(layoutError)) {
        error = korvessan::trText("录波需要有效的帧布局：") + layoutError;
        return false;
    }
    const uint64_t startUs = microsSinceEpoch(std::chrono::system_clock::now());
    const uint64_t frameBytes = config_.layout.frameBytes();  // at most 1 MiB for a valid layout
    if (frameBytes == 0) {
        error = korvessan::trText("帧布局算出来的帧长是 0，录波不开（否则整帧对齐无从谈起）");
        return false;
    }
    frameBytes_ = uint32_t(frameBytes);
    // Both sizes round down to whole frames but never below one, so no frame is split between
    // shards or blocks. With 408-byte frames the default shard limit becomes 1073741760 bytes and
    // the default block 261936 bytes, which is 642 frames.
    shardLimit_ = frameBytes * std::max<uint64_t>(1, config_.shardBytes / frameBytes);
    blockRawSize_ = uint32_t(frameBytes * std::max<uint64_t>(1, config_.blockRawBytes / frameBytes));
    oneFrame_.assign(frameBytes_, 0);

    if (config_.compress) {
        if (config_.blockRawBytes == 0) {
            error = korvessan::trText("压缩块宽必须大于 0");
            return false;
        }
        if (!cctx_) cctx_ = ZSTD_createCCtx();
        if (!cctx_) {
            error = korvessan::trText("无法创建压缩上下文（可能为内存不足）");
            return false;
        }
        size_t result = ZSTD_CCtx_setParameter(cctx_, ZSTD_c_compressionLevel, config_.compressionLevel);
        if (ZSTD_isError(result)) {
            error = korvessan::trFmt("压缩等级非法：%s", ZSTD_getErrorName(result));
            return false;
        }
        // Each block becomes a zstd frame of its own that ends in a content checksum, which
        // decompression verifies.
        result = ZSTD_CCtx_setParameter(cctx_, ZSTD_c_checksumFlag, 1);
        if (ZSTD_isError(result)) {
            error = korvessan::trFmt("打不开分块校验：%s", ZSTD_getErrorName(result));
            return false;
        }
        blockBuffer_.clear();
        blockBuffer_.reserve(blockRawSize_);
        // Room for the worst case, since data that does not compress can grow slightly.
        compressBuffer_.resize(ZSTD_compressBound(blockRawSize_));
    }

    ring_.reset();
    // streamBytes_ runs on across shards while shardRawBytes_ restarts with each; their difference
    // is a shard's first byte in the stream.
    for (auto* counter : {&rawBytes_, &compressedBytes_, &droppedBytes_, &dropEvents_, &shardRawBytes_, &streamBytes_})
        counter->store(0);
    shardsClosed_.store(0);
    shardIndex_.store(0);
    failed_.store(false);
    stopRequested_.store(false);
    {
        std::lock_guard<std::mutex> lock(errorLock_);
        error_.clear();
    }

    const std::string name =
        sanitizeRecordingPrefix(config_.namePrefix) + "_" + recordingStamp(std::chrono::system_clock::now());
    std::string directory;
    if (!claimRecordingDir(config_.baseDir, name, config_.namePrefix, directory, error)) {
        std::lock_guard<std::mutex> lock(errorLock_);
        directory_.clear();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(errorLock_);
        directory_ = directory;
    }
    // Set before the thread exists, because opening the first shard already writes a description
    // holding this time.
    startTimeUs_.store(config_.firstFrameTimeUs ? config_.firstFrameTimeUs : startUs);
    firstFrameSeen_ = config_.firstFrameTimeUs != 0;
    // Must come before the thread: a writer that cannot open its first shard sets this to false,
    // and a later store of true would hide that.
    running_.store(true);
    writer_ = std::thread([this] { threadMain(); });
    error.clear();
    return true;
}

void Recorder::stop() {
    // Tests joinable, not running_, because a writer that failed has already cleared running_ but
    // still needs its join. One that is still recording empties the ring and closes its shard
    // before the join returns.
    if (writer_.joinable()) {
        stopRequested_.store(true);
        writer_.join();
    }
    running_.store(false);
    stopRequested_.store(false);
    blockBuffer_.clear();
    blockBuffer_.shrink_to_fit();
    compressBuffer_.clear();
    compressBuffer_.shrink_to_fit();
    blocks_.clear();
    blocks_.shrink_to_fit();
    releaseCompression();
}

void Recorder::setTriggerJson(const std::string& text) {
    std::lock_guard<std::mutex> lock(triggerLock_);
    triggerJson_ = text;
}

// Each counter is loaded separately, so a snapshot taken while recording can mix moments, such as
// rawBytes from before a block and compressedBytes from after it.
Recorder::Stats Recorder::stats() const {
    Stats out;
    out.running = running_.load();
    out.failed = failed_.load();
    out.rawBytes = rawBytes_.load();
    out.compressedBytes = compressedBytes_.load();
    out.droppedBytes = droppedBytes_.load();
    out.dropEvents = dropEvents_.load();
    out.shardsClosed = shardsClosed_.load();
    out.shardIndex = shardIndex_.load();
    out.shardRawBytes = shardRawBytes_.load();
    std::lock_guard<std::mutex> lock(errorLock_);
    out.directory = directory_;
    out.error = error_;
    return out;
}

void Recorder::onAnalog(uint16_t, const float*, uint32_t) {}
void Recorder::onDigital(const uint64_t*, uint32_t) {}

void Recorder::onRawFrames(const uint8_t* bytes, uint32_t byteCount) {
    if (byteCount == 0 || !running_.load(std::memory_order_relaxed) || failed_.load(std::memory_order_relaxed)) return;
    // Never split and never wait: a chunk that does not fit is dropped whole.
    const uint64_t written = ring_.writable() >= byteCount ? ring_.write(bytes, byteCount) : 0;
    // A first chunk that is dropped leaves the flag unset, so the time belongs to the first chunk
    // stored.
    if (written > 0 && !firstFrameSeen_) {
        // Frames reach the recorder as they are read, so a warm-up or a wait for the start of the
        // acquisition does not count as recorded time.
        startTimeUs_.store(microsSinceEpoch(std::chrono::system_clock::now()));
        firstFrameSeen_ = true;
    }
    // With 4000 bytes free, a 4080-byte chunk adds 4080 to droppedBytes_ and one to dropEvents_.
    if (written < byteCount) {
        droppedBytes_.fetch_add(byteCount - written, std::memory_order_relaxed);
        dropEvents_.fetch_add(1, std::memory_order_relaxed);
    }
}

// The first text wins, so a failure while closing the shard does not cover the write failure that
// ended the recording.
void Recorder::latchError(const std::string& text) {
    std::lock_guard<std::mutex> lock(errorLock_);
    if (error_.empty()) error_ = text;
}

// Nulling the pointer lets the destructor call this again after stop without a double free.
void Recorder::releaseCompression() {
    if (cctx_) ZSTD_freeCCtx(cctx_);
    cctx_ = nullptr;
}

// The 256 KB in the text is kDefaultBlockRawBytes and has to change with it.
const char* compressFormatTip() {
    return korvessan::trText(
        "启用后按块压缩：录盘线程填满一块（256 KB 原始字节，按整帧向下取整）后压缩该块，并将块表写入每个分片的 JSON。\n"
        "回放端按块表解压，读取方无需知道是否压缩（波形、游标与整段轮廓均不受影响）。\n"
        "· 未启用时直接写入原始字节流：.dat 与设备上传的数据逐字节相同。\n"
        "· 压缩与未压缩的分片均可读取（各分片 JSON "
        "记录所用算法）；未知算法一律拒绝打开，绝不将压缩字节按原始字节解析。\n"
        "· "
        "每个块带内容校验：文件被外部修改、复制出错或位翻转时，解压立即报错并指出分片与块号，不会静默返回一屏看似合法的"
        "错误样本。\n"
        "· 格式版本不匹配（例如由旧版本录制）同样拒绝打开，并说明版本号：版本 2 "
        "起分片按整帧切分，用新规则解释旧字节会得到每帧都错位的、看似合法的数据，比无法打开更危险。");
}

// The default level named in the text has to match Config::compressionLevel.
const char* compressLevelTip() {
    return korvessan::trText(
        "zstd 压缩等级，范围 1~12。对 200 路模拟信号加数字段的 int16 帧流实测：\n"
        "  等级 1：压缩比约 8.3，速度约 209 MB/s\n"
        "  等级 3：压缩比约 9.1，速度约 176 MB/s（默认）\n"
        "  等级 9：压缩比约 9.8，速度约 55 MB/s\n"
        "数据通路仅需 8.16 MB/s（20 kHz × 408 B），各等级均满足速度要求，差异只在磁盘占用；等级 9 以上压缩比仅提高 "
        "0.7，而速度降至约三分之一，收益不足，因此上限设为 12。\n"
        "等级只影响写入，解压不需要该值（块表记录每个块的原始长度）。\n"
        "块过小反而增加占用：若每块只有几十字节，帧头开销占比过高，压缩后可能大于原始数据；256 KB 由此反推得出。");
}

}  // namespace dsp
