/*
 * Plays a recorded run by loading spans of frames into a channel store and computing derived
 * channels beside them. Opening, changing run and changing definitions share one order: build the
 * derived chain, which also plans the capacity; choose the points to hold, which may drop the
 * chain again; then size the store from the channels that remain. Loading then reads chunks of
 * frames, parses them into the store and runs the pipeline over the new points. `notice` carries
 * the reason when derivation was switched off.
 */
#include "dsp/recording/PlaybackSource.h"

#include <algorithm>

#include "dsp/core/CapacityPlan.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/processing/DerivedChain.h"

namespace dsp {

namespace {

using korvessan::trFmt;
using korvessan::trText;

constexpr double kDefaultSeconds = 10.0;
constexpr uint64_t kMaxBlockPoints = 65536;
constexpr size_t kParseMessageBytes = 200;

double clampedSeconds(double seconds) {
    if (!(seconds > 0.0)) return kDefaultSeconds;
    return std::clamp(seconds, 0.05, 60.0);
}

uint64_t saturatingProduct(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

}  // namespace

// The previous recording is closed first, so a failed open leaves nothing loaded. Derived
// definitions that cannot be used do not fail the open; they end up in `notice`.
bool PlaybackSource::open(const std::string& path, std::string& error, uint64_t holdPoints,
                          const std::vector<DerivedDef>& definitions, double seconds,
                          const std::vector<PowerGroup>& groups, FileIndex::OpenScope scope) {
    close();
    if (!index.open(path, scope, error)) {
        index.close();
        return false;
    }
    context = index.ctx;
    context.capacity.requestedSeconds = clampedSeconds(seconds);
    definitions_ = definitions;
    groups_ = groups;
    std::string scratch;
    buildChain(definitions, groups, holdPoints, scratch);
    planStore(holdPoints);
    sizeStore();
    parser = std::make_unique<FrameParser>(context.layout);
    // Matches the largest chunk loadSpan passes to the parser.
    parser->frameCap = uint32_t(kPlaybackChunkFrames);
    pipeline.reset();
    return true;
}

void PlaybackSource::close() {
    parser.reset();
    store = ChannelStore();
    pipeline.clear();
    powerStages.clear();
    notice.clear();
    context = RunContext();
    index.close();
    capacityPoints = loadedCount = loadedStart = 0;
    definitions_.clear();
    groups_.clear();
    readBuffer_ = {};
}

// Derivation that does not fit the new run does not fail the selection; the run is shown without
// it. The definitions stay remembered, so selecting a longer run later can bring it back.
bool PlaybackSource::selectRun(uint64_t run, std::string& error) {
    if (!isOpen()) {
        error = trText("还没有打开录波文件");
        return false;
    }
    if (!index.selectRun(run, error)) return false;
    loadedCount = loadedStart = 0;
    // The new run has a length of its own: the chain, the store's capacity and the power-window check
    // follow it, as after a re-application of the same definitions.
    std::string scratch;
    reconfigureDerived(definitions_, groups_, scratch);
    planStore(0);
    sizeStore();
    pipeline.reset();
    error.clear();
    return true;
}

// False with an open recording means that derivation is off, not that the source is unusable: the
// store is still sized for the plain channels. The loaded span is given up in either case and has
// to be loaded again.
bool PlaybackSource::applyDerived(const std::vector<DerivedDef>& definitions, const std::vector<PowerGroup>& groups,
                                  std::string& error) {
    if (!isOpen()) {
        error = trText("还没有打开录波文件");
        return false;
    }
    definitions_ = definitions;
    groups_ = groups;
    loadedCount = loadedStart = 0;
    std::string scratch;
    reconfigureDerived(definitions, groups, scratch);
    // buildChain clears `notice` at its start, so a text here comes from this build. A window too
    // long to build leaves it empty and is reported by planStore below.
    if (!notice.empty()) {
        error = scratch;
        sizeStore();
        pipeline.reset();
        return false;
    }
    if (!planStore(0)) {
        error = notice;
        sizeStore();
        return false;
    }
    sizeStore();
    pipeline.reset();
    return true;
}

void PlaybackSource::reconfigureDerived(const std::vector<DerivedDef>& definitions,
                                        const std::vector<PowerGroup>& groups, std::string& error) {
    buildChain(definitions, groups, 0, error);
}

void PlaybackSource::buildChain(const std::vector<DerivedDef>& definitions, const std::vector<PowerGroup>& groups,
                                uint64_t holdPoints, std::string& error) {
    notice.clear();
    dropDerived();
    context.derivedDefinitions = uint32_t(definitions.size());
    if (definitions.empty() && groups.empty()) {
        replan(0);
        return;
    }
    // A stage's buffers are as long as its window, and a recording's frame period is outside input: a window
    // longer than the whole run, which no store of it holds, is not built at all; the power-window check
    // then switches derivation off as it would after building.
    if (holdPoints == 0) {
        // For 1000 frames at a ratio of 4 the run has 4000 points. A window of 4000 samples needs
        // 4001 and is not built, while one of 3999 is. Saturation keeps an enormous run from
        // wrapping to a short one.
        const uint64_t runPoints = saturatingProduct(index.runFrames, context.layout.oversampleRatio);
        for (const PowerGroup& group : groups)
            unbuiltWindow_ = std::max(unbuiltWindow_, powerWindowSamples(group.config, context.sampleRate) + 1);
        if (unbuiltWindow_ > runPoints) {
            replan(0);
            return;
        }
        // From here on planStore measures the windows of the built stages instead.
        unbuiltWindow_ = 0;
    }
    const uint32_t ratio = context.layout.oversampleRatio;
    const auto blockPoints =
        uint32_t(ratio == 0 ? kPlaybackChunkFrames
                            : std::min<uint64_t>(uint64_t(ratio) * kPlaybackChunkFrames, kMaxBlockPoints));
    DerivedChain chain;
    std::vector<std::string> problems;
    if (!buildDerivedChain(definitions, groups, context.layout.analogChannels, context.sampleRate, blockPoints, chain,
                           error, problems)) {
        notice = problems.empty() ? error : error + trText("：") + problems.front();
        error = notice;
        replan(0);
        return;
    }
    pipeline = std::move(chain.pipeline);  // before the stages it points to are replaced
    powerStages = std::move(chain.stages);
    describeDerivedChain(pipeline, powerStages, groups, context);
    replan(pipeline.outputCount());
}

// May load fewer frames than asked, so `loadedCount` is what tells how many are there. It is set
// only after the last chunk, and stays 0 after any failure.
bool PlaybackSource::loadSpan(uint64_t first, uint64_t count, std::string& error) {
    loadedCount = loadedStart = 0;
    if (!isOpen() || !parser) {
        error = trText("还没有打开录波文件");
        return false;
    }
    if (first >= index.runFrames) {
        error = trText("这份录制里没有帧，或者起始帧已经越过末尾");
        return false;
    }
    const uint32_t ratio = context.layout.oversampleRatio;
    if (ratio == 0) {
        error = trText("过采样倍率为 0，帧布局非法");
        return false;
    }
    // Only whole frames fit: a capacity of 1000 points at a ratio of 300 gives 3 frames.
    const uint64_t frames = std::min({count, index.runFrames - first, capacityPoints / ratio});
    if (frames == 0) {
        error = trText("缓冲区容量不足以容纳一帧（容量小于一帧的时间点数）");
        return false;
    }

    store.reset();
    pipeline.reset();
    loadedStart = first;
    // Nothing reads the store before the load returns: the pyramids publish once, at its end.
    store.holdPyramids(true);
    // Lifts the hold on each way out, including the early returns on a failed chunk.
    struct Release {
        ChannelStore& store;
        ~Release() { store.holdPyramids(false); }
    } release{store};
    const bool analog = context.layout.analogChannels > 0;
    for (uint64_t done = 0; done < frames;) {
        const uint64_t chunk = std::min(frames - done, kPlaybackChunkFrames);
        if (!index.readFrames(first + done, chunk, readBuffer_, error)) {
            store.reset();
            loadedStart = 0;
            return false;
        }
        // Taken before parsing adds samples, so it marks where the chunk's new points begin for
        // the pipeline. Without analog channels there is no such trace to ask.
        const uint64_t base = analog ? store.trace(0)->samplesWritten() : 0;
        const uint32_t consumed = parser->parse(readBuffer_.data(), readBuffer_.size(), store);
        pipeline.compute(store, base, uint32_t(uint64_t(ratio) * parser->lastFrameCount()));
        if (consumed < readBuffer_.size()) {
            error =
                korvessan::trFmtCut(kParseMessageBytes, "解析没有消耗整块字节（%u / %lu）：文件与它的元数据布局不符",
                                    consumed, (unsigned long)readBuffer_.size());
            store.reset();
            loadedStart = 0;
            return false;
        }
        done += chunk;
    }
    pipeline.finalize(store);
    // Copied after finalize, once the stages have seen the whole span. Both lengths bound the
    // loop.
    for (size_t i = 0; i < powerStages.size() && i < context.powerStages.size(); ++i)
        context.powerStages[i].validFrom = powerStages[i]->validFrom();
    loadedCount = frames;
    return true;
}

void PlaybackSource::replan(uint32_t derivedChannels) {
    context.capacity = planCapacity(context.layout, context.frameRate, context.capacity.requestedSeconds,
                                    derivedChannels, kDisplayMemoryBudget);
}

// Without a given hold, the planned points are cut to the run's length: 5000 planned and a run of
// 1200 give 1200. A window of 2000 samples then needs 2001, so derivation is dropped and false
// returned. The caller must still size the store afterwards.
bool PlaybackSource::planStore(uint64_t holdPoints) {
    const uint64_t runPoints = saturatingProduct(index.runFrames, context.layout.oversampleRatio);
    uint64_t hold = holdPoints;
    if (hold == 0) {
        hold = context.capacity.pointsHeld;
        if (runPoints != 0 && runPoints < hold) hold = runPoints;
    }
    capacityPoints = std::max<uint64_t>(hold, 2);

    uint64_t longest = unbuiltWindow_;
    for (const auto& stage : powerStages) longest = std::max(longest, stage->windowSamples() + 1);
    if (capacityPoints >= longest) return true;

    const double rate = context.sampleRate;
    notice = trFmt("这段录制只有 %.2f s，放不下 %.2f s 的电力分析窗；本次按无派生/无分析显示",
                   rate > 0.0 ? double(capacityPoints) / rate : 0.0, rate > 0.0 ? double(longest) / rate : 0.0);
    dropDerived();
    context.derivedDefinitions = 0;
    replan(0);
    return false;
}

// The pipeline goes first because it points to the stages. The descriptions in `context` are
// cleared with them so that they do not name channels that no longer exist.
void PlaybackSource::dropDerived() {
    pipeline.clear();
    powerStages.clear();
    unbuiltWindow_ = 0;
    context.derivedNames.clear();
    context.derivedIds.clear();
    context.outputStages.clear();
    context.powerStages.clear();
}

void PlaybackSource::sizeStore() {
    store.configure(context.layout.analogChannels + pipeline.outputCount(), context.layout.digitalBits, capacityPoints);
}

}  // namespace dsp
