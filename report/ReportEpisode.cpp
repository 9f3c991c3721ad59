/*
 * Brings a trigger episode into the one form the report works on, from a snapshot in memory or
 * from a recorded directory. Both ways fill a local episode and move it to the output as the last
 * step, so a failure leaves the caller's object untouched.
 */
#include "report/ReportEpisode.h"

#include <algorithm>
#include <filesystem>

#include "dsp/recording/FileIndex.h"
#include "report/ReportText.h"

namespace report {

namespace {

// "dir/ep_0003/" names the same episode as "dir/ep_0003".
std::filesystem::path withoutTrailingSeparators(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // A lone "/" survives, as the loop stops at one character.
    return dir;
}

}  // namespace

bool makeReportEpisode(const std::shared_ptr<const dsp::TriggerEpisodeSnapshot>& snapshot, ReportEpisode& out,
                       std::string& error) {
    if (!snapshot) {
        error = reportText("报告输入快照为空");
        return false;
    }
    const dsp::TriggerEpisodeSnapshot& s = *snapshot;
    ReportEpisode e;
    e.layout = s.layout;
    e.framePeriodUs = s.framePeriodUs;
    e.sampleRateHz = s.sampleRateHz;
    e.interfaceText = s.sourceType;
    e.analogNames = s.channelNames;
    e.digitalNames = s.digitalChannelNames;
    // A copy, since the snapshot is shared and const; the directory version can move its frames
    // instead.
    e.rawFrames = s.raw;
    e.frameCount = s.frames;
    e.droppedBytes = 0;  // an episode held in memory loses nothing on its way to the report
    e.preMs = s.preMs;
    e.postMs = s.postMs;
    e.timeText = s.systemTime;
    e.closeReason = s.closeReason;
    e.combine = s.combine;
    e.sources = s.sources;
    e.triggerFrame = s.triggerFrame;
    e.hitFrames = s.hitFrames;
    e.hitsTotal = s.hitsTotal;
    e.hitsOmitted = s.hitsOmitted;
    e.saveDir = s.baseDir;
    e.episodeName = s.episodeName;
    // Fallback for a missing or NaN rate. A 100 us frame period with an oversample ratio of 4
    // gives 4 * 10000 = 40000 Hz; a ratio of 0 counts as 1.
    if (!(e.sampleRateHz > 0) && e.framePeriodUs > 0) {
        const uint32_t m = e.layout.oversampleRatio ? e.layout.oversampleRatio : 1;
        e.sampleRateHz = m * (1000000.0 / e.framePeriodUs);
    }
    // Whole frames only: the division drops a partial frame at the end.
    if (e.frameCount == 0 && !e.rawFrames.empty()) e.frameCount = e.rawFrames.size() / e.layout.frameBytes();
    out = std::move(e);
    return true;
}

bool makeReportEpisode(const std::string& episodeDir, ReportEpisode& out, std::string& error) {
    dsp::FileIndex index;
    if (!index.open(episodeDir, dsp::FileIndex::WholeDirectory, error) || index.shards.empty()) {
        // An index that opens but holds no shards may leave no message, so a general one is
        // supplied.
        if (error.empty()) error = reportText("打开触发段失败");
        return false;
    }
    if (index.runFrames == 0) {
        error = reportText("触发段没有可报告的样本");
        return false;
    }
    std::vector<uint8_t> frames;
    if (!index.readFrames(0, index.runFrames, frames, error)) {
        if (error.empty()) error = reportText("读取触发段原始帧失败");
        return false;
    }
    ReportEpisode e;
    e.layout = index.ctx.layout;
    e.framePeriodUs = index.ctx.framePeriodUs;
    e.sampleRateHz = index.ctx.sampleRate;
    e.analogNames = index.ctx.analogNames;
    e.digitalNames = index.ctx.digitalNames;
    e.interfaceText = index.sourceLabel;
    e.rawFrames = std::move(frames);
    e.frameCount = index.runFrames;
    e.droppedBytes = index.droppedBytes;
    const dsp::FileIndex::TriggerEpisode& t = index.episode;
    e.preMs = t.preMs;
    e.postMs = t.postMs;
    e.timeText = t.systemTime;
    e.closeReason = t.closeReason;
    e.combine = t.combine;
    e.triggerFrame = t.triggerFrame;
    e.hitFrames = t.hitFrames;
    e.hitsTotal = t.hitsTotal;
    e.hitsOmitted = t.hitsOmitted;
    e.sources.reserve(t.sources.size());
    for (const dsp::FileIndex::TriggerSource& recorded : t.sources) {
        dsp::TriggerDef def;
        def.kind = recorded.kind == 2 ? 1 : 0;
        // Clamped before narrowing: 70000 becomes 65535, where a bare cast would wrap to 4464 and
        // name a different channel.
        def.channel = static_cast<uint16_t>(std::min<uint32_t>(recorded.channel, 65535));
        def.mode = recorded.mode;
        def.threshold = static_cast<float>(recorded.threshold);
        def.invert = recorded.invert;
        e.sources.push_back(std::move(def));
    }
    // With the trailing slash left on, filename() would be empty. "dir/ep_0003/" now splits into
    // "dir" and "ep_0003".
    const std::filesystem::path dir = withoutTrailingSeparators(episodeDir);
    e.saveDir = dir.parent_path().string();
    e.episodeName = dir.filename().string();
    // `t` refers into the index, so everything needed from it is copied before closing.
    index.close();
    out = std::move(e);
    return true;
}

}  // namespace report
