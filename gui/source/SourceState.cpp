/*
 * Manages a recording as the data source: opening and closing it, switching runs, building the
 * outline index in a background job and loading the span the canvases need. ensureLoaded merges
 * the canvases' requests into one span, adds lead-in history, converts it to whole frames and
 * loads it only if it differs from the one held. Setting loadedFrames to 0 is how the other
 * methods force the next load. The job works on aggregate and indexRecording, so it has to be
 * stopped before either is changed.
 */
#include "gui/source/SourceState.h"

#include <algorithm>
#include <cmath>

#include "app/services/LangCatalog.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "gui/source/LoadedSegmentPlan.h"
#include "gui/source/StopStream.h"

namespace {

constexpr uint32_t kMaxDigitalBits = 64;

}  // namespace

// The cancel flag is set before waiting, so the wait need not last until the whole index is built.
void SourceState::stopJob() {
    indexJob.cancel.store(true);
    indexJob.wait();
}

bool SourceState::openFile(dsp::AcquisitionEngine& engine, const std::string& path,
                           const std::vector<dsp::DerivedDef>& derived, const std::vector<dsp::PowerGroup>& groups,
                           std::string& error, dsp::FileIndex::OpenScope scope) {
    lastError.clear();
    const dsp::RunContext live = engine.context();
    const double seconds = live.configured ? live.capacity.requestedSeconds : 0.0;
    // Opened into a local object, so a failed open leaves the present source and the live stream
    // running as they were; only the error text changes.
    dsp::PlaybackSource opened;
    if (!opened.open(path, error, 0, derived, seconds, groups, scope)) {
        lastError = error;
        return false;
    }
    // The reader refuses a recording without a whole frame already; kept as a guard.
    if (opened.index.runFrames == 0) {
        error = gui::tr("这份录制里没有一整帧数据，没有什么可放的");
        lastError = error;
        return false;
    }
    stopStream(engine);
    // Must come before the move below, since closeFile closes source and would close the new
    // recording. It also raises fileGeneration, so replacing a file raises it twice: compare the
    // counter for change, not for a step of one.
    if (isFile) closeFile();
    source = std::move(opened);
    filePath = source.index.dir;
    isFile = true;
    loadedFirst = loadedFrames = 0;
    unservedViews.clear();
    hasPrimaryView = false;
    ++fileGeneration;
    return true;
}

void SourceState::closeFile() {
    // Comes first because the job may still be using the aggregate and the recording that are
    // released below.
    stopJob();
    isFile = false;
    filePath.clear();
    lastError.clear();
    indexNotice.clear();
    indexChannels.clear();
    unservedViews.clear();
    loadedFirst = loadedFrames = 0;
    hasPrimaryView = false;
    indexEnabled = false;
    aggregate.clear();
    indexRecording.close();
    source.close();
    ++fileGeneration;
}

bool SourceState::applyDerived(const std::vector<dsp::DerivedDef>& derived, const std::vector<dsp::PowerGroup>& groups,
                               std::string& error) {
    if (!isFileSource()) {
        error = gui::tr("当前不是文件源");
        return false;
    }
    std::string why;
    const bool applied = source.applyDerived(derived, groups, why);
    // Reset on failure too, so the next ensureLoaded loads again even if it works out the same
    // span.
    loadedFrames = 0;
    if (applied) {
        lastError.clear();
        error.clear();
        return true;
    }
    lastError = error = why;
    return false;
}

bool SourceState::selectRun(uint64_t run, std::string& error) {
    if (!isFileSource()) {
        error = gui::tr("当前不是文件源，没有段可切");
        return false;
    }
    // Choosing the run already open keeps its loaded span and its index.
    if (run == source.index.currentRun) {
        error.clear();
        return true;
    }
    // Done before the job is stopped, so a refused switch leaves the index intact. The job reads
    // its own copy of the recording, not source.
    if (!source.selectRun(run, error)) return false;
    stopJob();
    aggregate.clear();
    // The old outline belonged to the previous run; the flag stays set until startIndex is called.
    reindexPending = true;
    indexNotice.clear();
    indexChannels.clear();
    ++spanGeneration;
    loadedFrames = 0;
    error.clear();
    return true;
}

// Filters the asked channels down to those stored in the file, then prepares the aggregate and
// starts the job. Dropping some channels is only a notice; it becomes an error when none is left.
void SourceState::startIndex(uint64_t budgetBytes, std::vector<uint16_t> ids, std::string& error) {
    stopJob();
    reindexPending = false;
    lastError.clear();
    indexNotice.clear();
    indexChannels.clear();
    if (!isFileSource()) {
        error = lastError = gui::tr("只有文件源才需要整段轮廓索引");
        return;
    }

    const dsp::FrameLayout& layout = source.context.layout;
    const uint32_t bits = std::min(layout.digitalBits, kMaxDigitalBits);
    uint64_t droppedDerived = 0, droppedDigital = 0;
    std::vector<uint16_t> kept;
    for (const uint16_t id : ids) {
        // Strips the digital flag to leave the bare channel or bit number. With 8 analog channels
        // and 16 digital bits, plain ids 0 to 7 and flagged ids 0 to 15 are kept.
        const uint32_t n = id & uint16_t(~dsp::AggregateIndex::kDigitalId);
        if (id & dsp::AggregateIndex::kDigitalId) {
            if (n < bits) {
                kept.push_back(id);
            } else {
                ++droppedDigital;
            }
        } else if (n < layout.analogChannels) {
            kept.push_back(id);
        } else {
            ++droppedDerived;  // a derived channel: it has no bytes in the file
        }
    }
    std::string notice;
    if (droppedDerived + droppedDigital > 0) {
        notice = std::string(gui::tr("整段轮廓只能按文件里真有的数据建（派生通道没有字节）：剔掉了 ")) +
                 std::to_string(droppedDerived) + gui::tr(" 条派生通道");
        if (droppedDigital > 0)
            notice += gui::tr("、") + std::to_string(droppedDigital) + gui::tr(" 条超出这份配置位数（") +
                      std::to_string(bits) + gui::tr(" 位）的数字位");
        indexNotice = notice;
    }
    if (kept.empty()) {
        // The notice moves into the error text below, so it is not reported twice.
        indexNotice.clear();
        error = notice.empty() ? std::string(gui::tr("没有勾选任何通道，轮廓没有可画的东西"))
                               : notice + gui::tr("，而勾的全在这一里 ⇒ 这次一条都没建");
        lastError = error;
        return;
    }
    indexChannels = kept;

    indexRecording = source.index;  // read by the job alone from here on
    if (!aggregate.prepare(indexRecording, kept, budgetBytes, error)) {
        lastError = error;
        return;
    }
    if (!indexJob.start(aggregate, error, dsp::IndexJob::kDefaultStepFrames)) {
        lastError = error;
        // No job will fill the prepared aggregate, so it is emptied again.
        aggregate.clear();
        return;
    }
    error.clear();
}

void SourceState::stopIndex() { stopJob(); }

// Length of the current run in seconds, or 0 without a file or a frame rate.
double SourceState::fileSeconds() const {
    const double rate = source.context.frameRate;
    return isFileSource() && rate > 0.0 ? double(source.index.runFrames) / rate : 0.0;
}

// Counts the frames actually loaded, not the ones asked for.
double SourceState::segmentSeconds() const {
    const double rate = source.context.frameRate;
    return isFileSource() && loadedFrames != 0 && rate > 0.0 ? double(loadedFrames) / rate : 0.0;
}

// Seconds of samples the store can hold: 1,000,000 points at 100,000 samples per second give 10. A
// result of 0 makes ensureLoaded skip its width limit.
double SourceState::capacitySeconds() const {
    const dsp::RunContext& context = source.context;
    if (!isFileSource() || context.layout.oversampleRatio == 0 || !(context.sampleRate > 0.0)) return 0.0;
    return double(context.capacity.pointsHeld) / context.sampleRate;
}

bool SourceState::ensureLoaded(const std::vector<gui::CanvasViewRequest>& requests, std::string& error) {
    if (!isFileSource()) {
        error = gui::tr("当前不是文件源");
        return false;
    }
    const dsp::RunContext& context = source.context;
    const uint64_t runFrames = source.index.runFrames;
    if (runFrames == 0 || !(context.frameRate > 0.0)) {
        error = gui::tr("这份录制是空的");
        return false;
    }
    const double capacity = capacitySeconds();
    const gui::LoadedSegmentPlan plan =
        gui::planLoadedSegment(requests, capacity, double(runFrames) / context.frameRate);
    // Published before loading, so the views learn which requests were left out even when the span
    // is unchanged or the load fails.
    unservedViews = plan.unserved;
    hasPrimaryView = plan.hasPrimary;
    primaryView = plan.primary;

    // Spectrograms need history before their span; a power window half a window on both sides.
    double preRoll = 0.0;
    for (const gui::CanvasViewRequest& request : requests) preRoll = std::max(preRoll, request.preRollSeconds);
    const uint32_t ratio = context.layout.oversampleRatio;
    const double sampleRate = context.sampleRate;
    uint64_t longestWindow = 0;
    for (const dsp::PowerStageInfo& stage : context.powerStages)
        longestWindow = std::max(longestWindow, stage.windowSamples);
    const double halfWindow = longestWindow > 0 && sampleRate > 0.0 ? 0.5 * double(longestWindow) / sampleRate : 0.0;
    // The larger of the two is enough, because both needs cover the same stretch just before the
    // span.
    const double lead = std::max(preRoll, halfWindow);

    double start = plan.startSeconds > lead ? plan.startSeconds - lead : 0.0;
    const double end = plan.endSeconds + halfWindow;
    // When the lead-in does not fit, the start gives way and the end stays. With capacity 10, a
    // plan of 20 to 28 and a pre-roll of 5, 15 to 28 is too wide and becomes 18 to 28.
    if (capacity > 0.0 && end - start > capacity) start = std::max(0.0, end - capacity);
    const double width = end - start;

    const long long rounded = std::llround(start * context.frameRate);
    uint64_t first = rounded > 0 ? uint64_t(rounded) : 0;
    uint64_t asked = 1;
    if (ratio != 0 && sampleRate > 0.0) {
        const uint64_t held = context.capacity.pointsHeld;
        // Seconds to samples to frames, at least one frame: 2.5 s at 10,000 samples per second
        // with a ratio of 100 gives 250. If the store holds less than one frame, asked stays at 1.
        const long long wanted = std::llround(std::max(double(ratio), width * sampleRate) / ratio);
        if (held >= ratio)
            asked = std::max<uint64_t>(1, std::min<uint64_t>(held / ratio, uint64_t(std::max(wanted, 1LL))));
    }
    // Slides a span that would pass the end of the run back: with 1000 frames, 300 asked and first
    // at 900, it starts at 700. A run shorter than asked starts at 0, and planned shrinks to its
    // length.
    first = std::min(first, runFrames > asked ? runFrames - asked : 0);
    const uint64_t planned = std::min(asked, runFrames - first);

    // The planned length is compared with the previous plan, and the loaded length with what
    // source holds now, so a changed store also causes a reload.
    if (loadedFrames != 0 && first == loadedFirst && planned == loadedPlanned && loadedFrames == source.loadedCount) {
        error.clear();
        return true;
    }
    if (!source.loadSpan(first, asked, error)) {
        lastError = error;
        return false;
    }
    loadedFirst = first;
    loadedPlanned = planned;
    loadedFrames = source.loadedCount;
    lastError.clear();
    // Raised only after a real load, so an unchanged counter means the shown data was not replaced
    // here.
    ++spanGeneration;
    return true;
}
