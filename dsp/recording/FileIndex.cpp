// Opening a recording: listing its shard descriptions, checking them against each other, keeping what
// the disk really holds and dividing it into runs.
#include "dsp/recording/FileIndex.h"

#include <zstd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "dsp/core/CapacityPlan.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/recording/RecordingDir.h"

namespace dsp {

namespace {

namespace fs = std::filesystem;
using korvessan::trFmt;
using korvessan::trFmtCut;
using korvessan::trText;

// The notes with numbers are formatted into buffers of these sizes (texts cut there, on a whole character).
constexpr size_t kNoteBytes = 200;
// Only the note about several runs is cut at this size; its text is the longest and carries five
// numbers.
constexpr size_t kRunsNoteBytes = 280;
constexpr double kContextSeconds = 10.0;

// The number is parsed from the name and the name is kept beside it, since more than one name can
// give the same number.
struct ListedDescription {
    uint32_t shard = 0;
    std::string name;
};

// The first character of shardFileName's result is dropped, because the rest is compared with bare
// names as the directory listing gives them.
std::string canonicalDescriptionName(uint32_t shard) { return shardFileName(shard, ".json").substr(1); }

// The shard descriptions of `directory`; with `only` set, those of shard `selected`. Entries that are no
// regular file (also through a link that cannot be followed) are skipped; a listing that breaks off fails.
bool listDescriptions(const fs::path& directory, bool only, uint32_t selected, std::vector<ListedDescription>& out,
                      std::string& error) {
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec) return true;  // nothing to list
    // A failing increment(ec) turns the iterator into the end iterator, so the loop simply stops;
    // the test of ec after the loop tells a broken listing from a finished one.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        uint32_t shard = 0;
        // Kept apart from ec, which after the loop must hold nothing but the outcome of increment.
        std::error_code typeError;
        // The order matters: shard is compared only after shardIndexOfFile has filled it, and the
        // file system is asked for the type only when the name has passed.
        if (shardIndexOfFile(name, shard) && name.ends_with(".json") && (!only || shard == selected) &&
            it->is_regular_file(typeError))
            out.push_back({shard, name});
    }
    if (ec) {
        error = trFmt("列出目录 %s 时出错：%s", directory.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

// Two names of one shard: the canonical one is kept, otherwise the first by name.
void dropDuplicateShards(std::vector<ListedDescription>& listed, std::vector<std::string>& notes) {
    // Sorting by number puts the names of one shard side by side for the grouping below. It also
    // fixes the order in which open reads the descriptions and in which runsOf later joins the
    // shards.
    std::sort(listed.begin(), listed.end(), [](const ListedDescription& a, const ListedDescription& b) {
        return a.shard != b.shard ? a.shard < b.shard : a.name < b.name;
    });
    std::vector<ListedDescription> kept;
    for (size_t first = 0; first < listed.size();) {
        size_t last = first;
        while (last + 1 < listed.size() && listed[last + 1].shard == listed[first].shard) ++last;
        const std::string canonical = canonicalDescriptionName(listed[first].shard);
        size_t keep = first;
        for (size_t i = first; i <= last; ++i)
            if (listed[i].name == canonical) keep = i;
        for (size_t i = first; i <= last; ++i) {
            if (i == keep) continue;
            notes.push_back(trFmt("「%s」与「%s」都是第 %u 片的元数据：用的是前者，后者已跳过",
                                  listed[keep].name.c_str(), listed[i].name.c_str(), listed[i].shard));
        }
        // The notes above still read listed[keep].name, so the entry may be moved out only after
        // they are written.
        kept.push_back(std::move(listed[keep]));
        first = last + 1;
    }
    listed = std::move(kept);
}

// The first non-empty text; a later one that differs gets one note.
std::string pickText(const std::vector<FileIndex::Meta>& metas, std::string FileIndex::Meta::*text, const char* label,
                     std::vector<std::string>& notes) {
    const std::string* chosen = nullptr;
    for (const FileIndex::Meta& meta : metas) {
        const std::string& candidate = meta.*text;
        // An empty text counts as not recorded, not as a disagreement: such a shard is neither
        // chosen nor a reason for a note.
        if (candidate.empty()) continue;
        if (!chosen) {
            chosen = &candidate;
        } else if (candidate != *chosen) {
            notes.push_back(trFmt("各片记录的「%s」不一致，用的是第一个有的那片", trText(label)));
            break;
        }
    }
    return chosen ? *chosen : std::string();
}

// Among shards with the trigger configuration of the first one, the one listing the most hits.
const FileIndex::Meta* chooseTrigger(const std::vector<FileIndex::Meta>& metas, std::vector<std::string>& notes) {
    // The result points into `metas`, which must stay unchanged while it is used; it is null when
    // no shard has a readable trigger.
    const FileIndex::Meta* chosen = nullptr;
    for (const FileIndex::Meta& meta : metas) {
        if (!meta.trigger.present) continue;
        if (!chosen) {
            // This shard fixes the configuration for good: a later one can replace it only with an
            // equal key, so the key compared against never changes.
            chosen = &meta;
        } else if (meta.triggerKey != chosen->triggerKey) {
            notes.push_back(trText(
                "各分片记录的触发配置不一致（同一次录制中只可能是手动修改过 JSON），已采用条目最完整的分片配置"));
        } else if (meta.trigger.hits.size() > chosen->trigger.hits.size()) {
            // Only a strictly larger count replaces the choice, so the earliest shard wins a tie:
            // with 2, 5 and 5 hits under one key the second shard is taken.
            chosen = &meta;
        }
    }
    return chosen;
}

// What of the description's bytes the data file of `size` bytes really holds.
void keepWhatTheDiskHolds(const FileIndex::Meta& meta, uint64_t size, uint32_t frameBytes, RecordShard& shard,
                          std::vector<std::string>& notes) {
    uint64_t usable = 0;
    // %llu needs exactly unsigned long long, which uint64_t is not on every platform.
    const auto bytesOf = [](uint64_t value) { return (unsigned long long)value; };
    if (!shard.compressed) {
        // Without compression a raw byte is a file byte, so the usable length is the smaller of
        // the recorded and the real size, then rounded down to whole frames.
        usable = meta.rawBytes;
        if (size < meta.rawBytes) {
            notes.push_back(trFmtCut(
                kNoteBytes,
                "分片 %u 被截断：元数据记 %llu 字节，磁盘上只有 %llu，已按实际长度使用（末尾不足一帧的部分不计入帧数）",
                meta.shardIndex, bytesOf(meta.rawBytes), bytesOf(size)));
            usable = size;
        } else if (size > meta.rawBytes) {
            notes.push_back(trFmtCut(kNoteBytes, "分片 %u 比元数据长 %llu 字节，多出的部分已忽略", meta.shardIndex,
                                     bytesOf(size - meta.rawBytes)));
        }
        // readMeta accepts only a raw size of whole frames, so a remainder comes from a file cut
        // short. With 12-byte frames, 1200 bytes recorded and 1000 on disk, the remainder is 4,
        // which leaves 996 bytes or 83 frames. A frame size of 0 skips the division.
        const uint64_t remainder = frameBytes ? usable % frameBytes : 0;
        if (remainder != 0) {
            notes.push_back(trFmtCut(kNoteBytes, "分片 %u 末尾 %llu 字节凑不满一帧（帧长 %u），已丢掉，不计入帧数",
                                     meta.shardIndex, bytesOf(remainder), frameBytes));
            usable -= remainder;
        }
    } else {
        // A block cut short would decompress to garbage, and every later one lies beyond it.
        for (const RawBlock& block : meta.blocks) {
            // readBlocks has checked that the blocks follow one another without gaps, so the first
            // one that does not fit ends the usable part. With compressed sizes 100, 80 and 90 and
            // a file of 200 bytes, the first two blocks (180 bytes) are kept.
            if (block.compOff + block.compSize > size) break;
            shard.blocks.push_back(block);
            // The compressed size decides whether a block fits, but what is counted is its raw
            // size. Each block holds whole frames (checkConsistency), so this branch needs no
            // rounding.
            usable += block.rawSize;
        }
        if (shard.blocks.size() < meta.blocks.size()) {
            notes.push_back(trFmtCut(kNoteBytes,
                                     "分片 %u 被截断：块表 %zu 块，磁盘上只够前 %zu 块，丢掉最后 %llu "
                                     "个原始字节（半块不认，认了就解出垃圾）",
                                     meta.shardIndex, meta.blocks.size(), shard.blocks.size(),
                                     bytesOf(meta.rawBytes - usable)));
        } else if (size > meta.compBytes) {
            notes.push_back(trFmtCut(kNoteBytes, "分片 %u 比元数据长 %llu 字节，多出的部分已忽略", meta.shardIndex,
                                     bytesOf(size - meta.compBytes)));
        }
    }
    // This may be 0; open removes shards without a frame before it forms the runs.
    shard.bytes = usable;
    shard.frames = frameBytes ? usable / frameBytes : 0;
}

// Expects the shards in stream order and joins each one to the last run or starts a new run with
// it. Start bytes 0, 600 and 1800 with 600 bytes each give two runs: the first two shards, then
// the third.
std::vector<RecordRun> runsOf(const std::vector<RecordShard>& shards) {
    std::vector<RecordRun> runs;
    for (uint32_t i = 0; i < shards.size(); ++i) {
        const RecordShard& shard = shards[i];
        if (!runs.empty()) {
            RecordRun& last = runs.back();
            // firstShard is a position in `shards`, not a shard number, so this finds the run's
            // last shard even where numbers are absent.
            const RecordShard& previous = shards[last.firstShard + last.shardCount - 1];
            // The usable bytes are compared, not the recorded ones: a shard that lost its tail
            // ends its run, and frame positions inside a run stay free of gaps.
            if (previous.startByte + previous.bytes == shard.startByte) {
                ++last.shardCount;
                last.lastIndex = shard.index;
                last.bytes += shard.bytes;
                last.frames += shard.frames;
                continue;
            }
        }
        // The values follow the field order of RecordRun: position, count, first and last shard
        // number, then the first shard's own figures. The time axis start is not changed when more
        // shards join.
        runs.push_back(
            {i, 1, shard.index, shard.index, shard.startByte, shard.bytes, shard.frames, shard.timeAxisStart});
    }
    return runs;
}

std::string joined(const std::vector<std::string>& notes) {
    std::string text;
    for (const std::string& note : notes) {
        if (!text.empty()) text += "；";
        text += note;
    }
    return text;
}

}  // namespace

// Defined here because the header only declares ZSTD_DCtx_s and does not include zstd.h.
void FileIndex::FreeDCtx::operator()(ZSTD_DCtx_s* context) const { ZSTD_freeDCtx(context); }

// The source is dropped afterwards, or its shard and block numbers would still claim a cached
// block whose bytes have moved away.
FileIndex::BlockCache::BlockCache(BlockCache&& other) noexcept
    : dctx(std::move(other.dctx)), shard(other.shard), block(other.block), data(std::move(other.data)) {
    other.drop();
}

FileIndex::BlockCache& FileIndex::BlockCache::operator=(BlockCache&& other) noexcept {
    dctx = std::move(other.dctx);
    shard = other.shard;
    block = other.block;
    data = std::move(other.data);
    other.drop();
    return *this;
}

// The context stays, and clear() keeps the vector's capacity.
void FileIndex::BlockCache::drop() {
    shard = -1;
    block = -1;
    data.clear();
}

void FileIndex::close() {
    // Everything back to a new index's state but the decompression context, which later opens reuse.
    auto context = std::move(cache_.dctx);
    *this = FileIndex();
    // Assigning the new index also replaced cache_ and would have freed a context still held
    // there, so it was taken out first and goes back now.
    cache_.dctx = std::move(context);
}

// The narrowing loses nothing for a layout accepted by readMeta, whose frame is at most 1 MiB.
uint32_t FileIndex::frameBytes() const { return uint32_t(ctx.layout.frameBytes()); }

bool FileIndex::buildContext(const Meta& meta, std::string& error) {
    ctx = RunContext();
    ctx.layout = meta.layout;
    ctx.framePeriodUs = meta.framePeriodUs;
    startTimeUs = meta.startTimeUs;
    sessionStartTimePoint = meta.sessionStartTimePoint;
    // Written as a negation so that NaN is refused along with zero and negative values, before the
    // division below.
    if (!(meta.framePeriodUs > 0.0)) {
        error = trText("元数据里的帧周期不是正数");
        return false;
    }
    // Microseconds per frame become frames per second: a period of 50 gives 20000, and with an
    // oversample ratio of 4 the sample rate is 80000.
    ctx.frameRate = 1000000.0 / meta.framePeriodUs;
    ctx.sampleRate = double(meta.layout.oversampleRatio) * ctx.frameRate;
    ctx.capacity = planCapacity(meta.layout, ctx.frameRate, kContextSeconds, 0, kDisplayMemoryBudget);
    ctx.infoChannel = meta.infoChannel;
    storedAnalogNames = meta.channelNames;
    // The list is only ever extended; surplus names are kept.
    if (storedAnalogNames.size() < meta.layout.analogChannels) storedAnalogNames.resize(meta.layout.analogChannels);
    // Copied before the defaults are filled in, so storedAnalogNames still shows which channels
    // have no name of their own.
    ctx.analogNames = storedAnalogNames;
    for (size_t i = 0; i < ctx.analogNames.size(); ++i)
        if (ctx.analogNames[i].empty()) ctx.analogNames[i] = "CH" + std::to_string(i + 1);
    ctx.digitalNames = meta.digitalChannelNames;
    ctx.configured = true;
    return true;
}

// The previous recording is given up before the path is looked at, so a failed open does not bring
// it back.
bool FileIndex::open(const std::string& path, OpenScope scope, std::string& error) {
    close();
    error.clear();
    std::vector<std::string> notes;
    // Every failure from here on goes through this helper, which also publishes the notes gathered
    // so far.
    const auto fail = [&](std::string message) {
        warnings = joined(notes);
        error = std::move(message);
        return false;
    };

    std::error_code ec;
    fs::path directory = path;
    bool selected = false;
    // With SelectedShard this number limits the listing; with WholeDirectory it only picks the run
    // that becomes current.
    uint32_t selectedShard = 0;
    if (fs::is_regular_file(fs::status(path, ec))) {
        // A data file selects its shard just as a description does; a file with another kind of
        // name only leads to its directory.
        selected = shardIndexOfFile(directory.filename().string(), selectedShard);
        directory = directory.parent_path();
    }
    if (!fs::is_directory(directory, ec)) return fail(trText("既不是目录，也不是目录里的文件：") + path);
    if (scope == SelectedShard && !selected) {
        return fail(trText("只导入选中的分片：请选择录制目录里的某个 wave_NNN.json（给目录时没有「选中的分片」可言）"));
    }
    std::vector<ListedDescription> listed;
    std::string listError;
    if (!listDescriptions(directory, scope == SelectedShard, selectedShard, listed, listError)) return fail(listError);
    if (listed.empty()) {
        return fail((scope == SelectedShard ? trText("选中的分片在目录里找不到它的元数据（wave_NNN.json）：")
                                            : trText("目录里没有找到 wave_NNN.json：")) +
                    path);
    }
    dropDuplicateShards(listed, notes);
    dir = directory.string();

    std::vector<Meta> metas;
    metas.reserve(listed.size());
    for (const ListedDescription& file : listed) {
        const std::string descriptionPath = dir + "/" + file.name;
        Meta meta;
        std::string why;
        if (!readMeta(descriptionPath, meta, why)) return fail(descriptionPath + trText("：") + why);
        // Comparing neighbours is enough: if each description agrees with the one before it, they
        // all agree, and the first may stand for all in buildContext.
        if (!metas.empty()) {
            const Meta& previous = metas.back();
            if (meta.layout != previous.layout) return fail(trText("分片之间的帧布局不一致，这份录制不可解释"));
            if (meta.compression != previous.compression) {
                return fail(trFmt("分片之间的压缩方式不一致（%s 与 %s）", previous.compression.c_str(),
                                  meta.compression.c_str()));
            }
        }
        metas.push_back(std::move(meta));
    }

    std::string why;
    if (!buildContext(metas.front(), why)) return fail(why);
    // The value is read from a count named as running so far, so the last shard's is taken and
    // nothing is summed.
    droppedBytes = metas.back().droppedBytes;
    compression = metas.front().compression;
    compressed = compression == "zstd";
    compressionLevel = compressed ? metas.front().compressionLevel : 0;
    layoutJson = pickText(metas, &Meta::layoutJson, korvessan::trKey("画布布局"), notes);
    // Unlike in pickText, a differing label in a later shard gives no note.
    for (const Meta& meta : metas) {
        if (meta.sourceLabel.empty()) continue;
        sourceLabel = meta.sourceLabel;
        break;
    }
    derivedJson = pickText(metas, &Meta::derivedJson, korvessan::trKey("派生信号"), notes);
    if (const Meta* chosen = chooseTrigger(metas, notes)) {
        episode = chosen->trigger;
        triggerKey = chosen->triggerKey;
    }
    // Each shard with a newer trigger version has a note of its own; the first one speaks for all.
    for (const Meta& meta : metas) {
        if (meta.triggerNote.empty()) continue;
        notes.push_back(meta.triggerNote);
        break;
    }

    const uint32_t frame = frameBytes();
    uint64_t recordedBytes = 0;
    uint64_t usableBytes = 0;
    for (const Meta& meta : metas) {
        RecordShard shard;
        shard.datPath = dir + "/" + meta.dataFile;
        shard.index = meta.shardIndex;
        shard.startByte = meta.startByte;
        shard.timeAxisStart = meta.timeAxisStart;
        shard.compressed = meta.compression == "zstd";
        // A missing data file fails the whole open, while one that is merely too short loses its
        // tail and gets a note.
        if (!fs::is_regular_file(fs::status(shard.datPath, ec))) {
            return fail(trText("元数据在、数据文件却不在：") + shard.datPath);
        }
        const uintmax_t size = fs::file_size(shard.datPath, ec);
        if (ec) return fail(trText("读不到数据文件长度：") + shard.datPath);
        keepWhatTheDiskHolds(meta, size, frame, shard, notes);
        recordedBytes += meta.rawBytes;
        usableBytes += shard.bytes;
        shards.push_back(std::move(shard));
    }
    // Must run before runsOf, since a RecordShard promises at least one frame. If the removed
    // shard had recorded bytes, its place in the stream stays empty and the next shard starts a
    // new run.
    std::erase_if(shards, [&](const RecordShard& shard) {
        if (shard.frames > 0) return false;
        notes.push_back(trFmtCut(kNoteBytes, "分片 %u 没有可用的一帧（磁盘上只剩 %llu 字节），已跳过", shard.index,
                                 (unsigned long long)shard.bytes));
        return true;
    });
    if (shards.empty()) return fail(trText("这个目录中的分片都没有可用的帧（可能已被截断，或未录到数据）"));

    runs = runsOf(shards);
    currentRun = 0;
    // With runs of shards 0 to 3 and 6 to 9, selecting 7 makes the second run current; a selected
    // shard that lies in no run leaves the first one.
    if (selected) {
        for (size_t i = 0; i < runs.size(); ++i) {
            if (runs[i].firstIndex <= selectedShard && selectedShard <= runs[i].lastIndex) {
                currentRun = i;
                break;
            }
        }
    }
    applyRun();
    const RecordRun& run = runs[currentRun];
    if (runs.size() > 1) {
        notes.push_back(trFmtCut(kRunsNoteBytes,
                                 "该目录包含 %zu 段（中间有分片被删除），当前载入第 %zu 段：分片 %u~%u，共 %llu "
                                 "帧。其余段的数据不在当前段内，切换「段」即可查看",
                                 runs.size(), size_t(currentRun + 1), run.firstIndex, run.lastIndex,
                                 (unsigned long long)run.frames));
    } else if (scope == WholeDirectory && run.firstIndex != 0) {
        // Shard numbers start at 0, so the first number present is also the count of shards before
        // it: 5 means that 0 to 4 are absent.
        notes.push_back(trFmtCut(
            kNoteBytes,
            "这个目录是从第 %u 片开始的（前面 %u 片不在这儿），能回看的时间比整次录制短；时间轴仍按录制当时的序号显示",
            run.firstIndex, run.firstIndex));
    }
    // Both sums were taken before the shards without a frame were removed, so what those lost
    // counts here too.
    if (recordedBytes != usableBytes)
        notes.push_back(trText("各片实际字节之和与元数据记账不一致，已按磁盘上的实际长度解释"));
    singleShard = scope == SelectedShard;
    warnings = joined(notes);
    return true;
}

}  // namespace dsp
