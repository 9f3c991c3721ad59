// The recorder's writer thread: shards, blocks and descriptions.
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "dsp/core/JsonText.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/recording/JsonFile.h"
#include "dsp/recording/Recorder.h"
#include "dsp/recording/RecordingDir.h"
#include "dsp/recording/ShardDescription.h"

namespace dsp {

namespace {

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

uint64_t nextThreshold(uint64_t shardRawBytes) {
    return (shardRawBytes / kDescriptionRewriteBytes + 1) * kDescriptionRewriteBytes;
}

const char* diskFull() { return korvessan::trText("写盘失败（可能为磁盘空间不足），录波已停止"); }

// A text that parses as a JSON object, or null.
nlohmann::json objectOrNull(const std::string& text) {
    nlohmann::json value;
    std::string ignored;
    if (text.empty() || !parseJson(text, value, ignored) || !value.is_object()) return nullptr;
    return value;
}

}  // namespace

void Recorder::threadMain() {
    std::string error;
    if (!openShard(error)) {
        latchError(error);
        failed_.store(true);
        running_.store(false);
        return;
    }
    for (;;) {
        if (ring_.readable() == 0) {
            // The producer and stop() share a thread: once stop is seen, every accepted chunk is in the ring.
            if (stopRequested_.load() && ring_.readable() == 0) break;
            pause();
            continue;
        }
        const ByteRing::View view = ring_.readView();
        if (config_.compress) {
            const bool ok = ingestRaw(view.data, view.length, error);
            ring_.advance(view.length);
            if (!ok) {
                latchError(error);
                failed_.store(true);
                break;
            }
            continue;
        }
        bool wait = false;
        if (!writeRawSpan(view, wait, error)) {
            latchError(error);
            failed_.store(true);
            break;
        }
        if (wait) pause();
    }
    if (shardOpen_ && !closeShard(error)) {
        latchError(error);
        failed_.store(true);
    }
    running_.store(false);
}

// Writes whole frames of the view (or the one frame that straddles the ring's end) to the shard.
bool Recorder::writeRawSpan(const ByteRing::View& view, bool& wait, std::string& error) {
    const uint64_t room = shardLimit_ - shardRawBytes_.load();  // whole frames, never 0 while a shard is open
    uint64_t length = std::min(view.length - view.length % frameBytes_, room);
    const uint8_t* source = view.data;
    if (length == 0) {
        // The span ends at the ring's end inside a frame. The producer may still be copying the frame's
        // second piece to the ring's start: that is a wait, not a broken ring, until stop was asked for.
        const bool stopping = stopRequested_.load();
        const uint64_t copied = ring_.copyOut(oneFrame_.data(), frameBytes_);
        if (copied < frameBytes_) {
            if (!stopping) {
                wait = true;
                return true;
            }
            ring_.advance(copied);
            error = korvessan::trText("录波环里出现了不足一帧的残留（整帧不变量破了），录波已停止");
            return false;
        }
        length = frameBytes_;
        source = oneFrame_.data();
    }
    std::string systemText;
    const uint64_t sizeBefore = data_.size();
    const bool written = data_.write(source, size_t(length), systemText);
    ring_.advance(length);
    if (!written) {
        // The whole frames that reached the file before it filled up stay part of the recording.
        const uint64_t landed = data_.size() - sizeBefore;
        countRaw(landed - landed % frameBytes_);
        error = diskFull();
        return false;
    }
    const uint64_t shardRaw = countRaw(length);
    if (shardRaw >= rewriteThreshold_) {
        if (!writeShardJson(error)) return false;
        rewriteThreshold_ = nextThreshold(shardRaw);
    }
    if (shardRaw >= shardLimit_) return rotateShard(error);
    return true;
}

uint64_t Recorder::countRaw(uint64_t bytes) {
    rawBytes_.fetch_add(bytes);
    streamBytes_.fetch_add(bytes);
    return shardRawBytes_.fetch_add(bytes) + bytes;
}

bool Recorder::ingestRaw(const uint8_t* bytes, uint64_t count, std::string& error) {
    while (count > 0) {
        // A whole block straight from the ring needs no copy.
        if (blockBuffer_.empty() && count >= blockRawSize_) {
            if (!compressBlock(bytes, blockRawSize_, error) || !afterBlock(error, true)) return false;
            bytes += blockRawSize_;
            count -= blockRawSize_;
            continue;
        }
        const uint64_t take = std::min<uint64_t>(blockRawSize_ - blockBuffer_.size(), count);
        blockBuffer_.insert(blockBuffer_.end(), bytes, bytes + take);
        bytes += take;
        count -= take;
        if (blockBuffer_.size() == blockRawSize_ && !flushBlock(error, true)) return false;
    }
    return true;
}

bool Recorder::flushBlock(std::string& error, bool allowRotation) {
    if (blockBuffer_.empty()) return true;
    const bool written = compressBlock(blockBuffer_.data(), uint32_t(blockBuffer_.size()), error);
    blockBuffer_.clear();  // before a rotation, whose close flushes again
    return written && afterBlock(error, allowRotation);
}

bool Recorder::compressBlock(const uint8_t* bytes, uint32_t size, std::string& error) {
    const size_t packed = ZSTD_compress2(cctx_, compressBuffer_.data(), compressBuffer_.size(), bytes, size);
    if (ZSTD_isError(packed)) {
        error = korvessan::trFmt("压缩失败：%s，录波已停止", ZSTD_getErrorName(packed));
        return false;
    }
    std::string systemText;
    if (!data_.write(compressBuffer_.data(), packed, systemText)) {
        error = diskFull();
        return false;
    }
    blocks_.push_back({shardRawOffset_, shardCompBytes_, size, uint32_t(packed)});
    shardRawOffset_ += size;
    shardCompBytes_ += packed;
    countRaw(size);
    compressedBytes_.fetch_add(packed);
    return true;
}

bool Recorder::afterBlock(std::string& error, bool allowRotation) {
    if (allowRotation && shardRawBytes_.load() >= shardLimit_) return rotateShard(error);
    return noteLedger(error);
}

bool Recorder::noteLedger(std::string& error) {
    const uint64_t shardRaw = shardRawBytes_.load();
    if (shardRaw < rewriteThreshold_) return true;
    if (!writeShardJson(error)) return false;
    rewriteThreshold_ = nextThreshold(shardRaw);
    return true;
}

bool Recorder::rotateShard(std::string& error) {
    if (!closeShard(error)) return false;
    shardRawBytes_.store(0);
    shardIndex_.fetch_add(1);
    return openShard(error);
}

bool Recorder::openShard(std::string& error) {
    const std::string name = shardFileName(shardIndex_.load(), ".dat");
    std::string systemText;
    int code = 0;
    if (!data_.create(directory_ + name, systemText, code)) {
        error = korvessan::trFmt("打开 %s%s 失败：%s（errno=%d）", directory_.c_str(), name.c_str(), systemText.c_str(),
                                 code);
        return false;
    }
    shardOpen_ = true;
    shardRawBytes_.store(0);
    blocks_.clear();
    blockBuffer_.clear();
    shardRawOffset_ = 0;
    shardCompBytes_ = 0;
    rewriteThreshold_ = kDescriptionRewriteBytes;
    return writeShardJson(error);
}

// Closes the current shard. Whatever it holds is described even after a failed write, so the recording
// stays readable up to its last whole block; false (with the first failure) when something could not be
// written, which ends the recording: a next shard would no longer continue this one.
bool Recorder::closeShard(std::string& error) {
    shardOpen_ = false;
    bool ok = true;
    std::string stepError;
    const auto note = [&](const std::string& text) {
        if (ok) error = text;
        ok = false;
    };
    if (config_.compress && !flushBlock(stepError, false)) note(stepError);
    const uint32_t shard = shardIndex_.load();
    std::string systemText;
    if (shardRawBytes_.load() > 0) {
        if (!writeShardJson(stepError)) note(stepError);
        if (!data_.close(systemText)) note(diskFull());
        shardsClosed_.store(shard + 1);
        return ok;
    }
    data_.close(systemText);
    std::remove((directory_ + shardFileName(shard, ".dat")).c_str());
    std::remove((directory_ + shardFileName(shard, ".json")).c_str());
    shardsClosed_.store(shard);
    return ok;
}

bool Recorder::writeShardJson(std::string& error) {
    // The data the description lists must reach the disk before the description does.
    std::string systemText;
    if (shardRawBytes_.load() > 0 && !data_.syncData(systemText)) {
        error = diskFull();
        return false;
    }
    std::string trigger;
    {
        std::lock_guard<std::mutex> lock(triggerLock_);
        trigger = triggerJson_;
    }
    ShardProgress shard;
    shard.shardIndex = shardIndex_.load();
    shard.rawBytes = shardRawBytes_.load();
    shard.startByte = streamBytes_.load() - shard.rawBytes;
    shard.droppedBytes = droppedBytes_.load();
    shard.startTimeUs = startTimeUs_.load();
    shard.blockRawSize = blockRawSize_;
    shard.compBytes = shardCompBytes_;
    shard.blocks = &blocks_;
    const std::string path = directory_ + shardFileName(shard.shardIndex, ".json");
    const nlohmann::json description =
        shardDescription(config_, shard, objectOrNull(trigger), objectOrNull(config_.extraRootJson));
    if (JsonFile::write_atomic(path, description) == 3) {
        error = korvessan::trFmt("写 %s 失败", path.c_str());
        return false;
    }
    return true;
}

}  // namespace dsp
