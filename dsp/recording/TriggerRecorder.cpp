// The trigger recorder's arming, stream position and evaluation of each parsed batch.
#include "dsp/recording/TriggerRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "dsp/core/TranslationHook.h"

namespace dsp {

namespace {

// Room reserved for each watched channel when arming, so that typical batches do not allocate in
// the callbacks; larger ones still grow the lists.
constexpr size_t kReservedSamples = 16384;

// Frames in a span of milliseconds; bounded far below overflow of any frame arithmetic.
uint64_t framesIn(double ms, double periodUs) {
    // 100 ms at 50 µs per frame is 2000 frames. The upper bound also keeps llround() within the
    // range of its result.
    return uint64_t(std::llround(std::clamp(1000.0 * ms / periodUs, 0.0, 9.0e15)));
}

// Returns the largest value instead of wrapping, so a huge pre-trigger length fails the size check
// in arm() and cannot pass it as a small number.
uint64_t timesSaturated(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

}  // namespace

void TriggerRecorder::ScratchRing::reset(uint64_t bytes) {
    buffer_.assign(size_t(bytes), 0);
    capacity_ = bytes;
    written_ = 0;
}

void TriggerRecorder::ScratchRing::release() {
    buffer_ = {};
    capacity_ = 0;
    written_ = 0;
}

// Keeps the newest bytes and overwrites the oldest. With a capacity of 10 and 8 bytes written,
// pushing 5 puts 2 at offset 8 and 3 at offset 0. If more bytes arrive than fit, only the last
// ones are copied: 25 bytes skip the first 15.
void TriggerRecorder::ScratchRing::push(const uint8_t* bytes, uint64_t count) {
    if (count == 0) return;
    if (capacity_ > 0) {
        const uint64_t skip = count > capacity_ ? count - capacity_ : 0;
        uint64_t at = (written_ + skip) % capacity_;
        for (uint64_t from = skip; from < count;) {
            const uint64_t piece = std::min(count - from, capacity_ - at);
            std::memcpy(buffer_.data() + at, bytes + from, size_t(piece));
            from += piece;
            at = 0;
        }
    }
    // Counts skipped bytes as well, so ring positions stay equal to byte offsets in the stream.
    written_ += count;
}

// Joins the ring's pieces into one block. `out` needs room for to - from bytes; the return value
// is the number actually copied.
uint64_t TriggerRecorder::ScratchRing::copyRange(uint64_t from, uint64_t to, uint8_t* out) const {
    uint64_t copied = 0;
    visitRange(from, to, [&](const uint8_t* piece, uint64_t length) {
        std::memcpy(out + copied, piece, size_t(length));
        copied += length;
    });
    return copied;
}

// Disarming closes an open episode, so destroying the recorder can still call the report callback.
TriggerRecorder::~TriggerRecorder() { disarm(); }

// Disarms first, so a refused configuration leaves the recorder disarmed rather than running on
// the old one. The checks come before any change to the stream state, and armed_ is set near the
// end.
bool TriggerRecorder::arm(const Config& config, std::string& error) {
    disarm();
    const TriggerReportConfig& report = config.report;
    keepForReport_ = report.enabled || report.staticEnabled || report.interactiveEnabled;
    if ((config.recordData || keepForReport_) && config.baseDir.empty()) {
        error = korvessan::trText("触发录波未指定保存目录");
        return false;
    }
    std::string layoutError;
    if (!config.layout.isValid(layoutError)) {
        error = korvessan::trText("触发录波需要有效的帧布局：") + layoutError;
        return false;
    }
    // Written as a negated comparison so that NaN is refused too; `framePeriodUs <= 0` would let
    // it through.
    if (!(config.framePeriodUs > 0)) {
        error = korvessan::trText("帧周期必须是正数");
        return false;
    }
    if (!std::isfinite(config.preMs) || !std::isfinite(config.postMs) || config.preMs < 0 || config.postMs < 0) {
        error = korvessan::trText("触发前/后时长必须是有限的非负数");
        return false;
    }
    if (config.maxHitsPerEpisode < 1 || config.maxHitsPerEpisode > 1000) {
        error = korvessan::trText("单次触发段 hit 上限必须在 1 ~ 1000 之间");
        return false;
    }
    // Digital sources are tested where the parser puts each digital channel in its word.
    if (!core_.configure(config.defs, config.combine, config.layout, error)) return false;
    config_ = config;

    frameBytes_ = config_.layout.frameBytes();
    oversample_ = std::max<uint32_t>(config_.layout.oversampleRatio, 1);
    const double period = std::max(config_.framePeriodUs, 1.0);
    preFrames_ = framesIn(config_.preMs, period);
    postFrames_ = framesIn(config_.postMs, period);
    const uint64_t preBytes = timesSaturated(frameBytes_, preFrames_);
    if (capturing()) {
        // The pre-trigger frames are handed over in one burst when an episode opens, so they may
        // take up at most half of the recorder's ring: with a ring of 64 MB, up to 32 MB.
        if (config_.ringBytes / 2 < preBytes) {
            error = korvessan::trFmt(
                "触发前时长太长：按当前帧率约需 %llu KB 暂存，超出内部录波环的承受范围；请缩短触发前时长",
                (unsigned long long)(preBytes / 1024));
            core_.clear();
            return false;
        }
        // Room for the pre-trigger frames plus one full batch, because a batch is pushed before it
        // is evaluated and must not push out the frames before a hit in its first frame. The size
        // is a whole number of frames, which flushPending() relies on.
        scratch_.reset(frameBytes_ * (preFrames_ + std::max<uint32_t>(config_.maxBatchFrames, 1)));
    } else {
        scratch_.reset(0);
    }
    // The folder is made once every other check has passed, so that one that cannot be made refuses the
    // arming instead of losing the first episode.
    if (config_.recordData || keepForReport_) {
        std::error_code ec;
        std::filesystem::create_directories(config_.baseDir, ec);
        if (ec) {
            error = korvessan::trFmt("建触发录波保存目录失败：%s（%s）", config_.baseDir.c_str(), ec.message().c_str());
            core_.clear();
            return false;
        }
    }
    if (config_.recordData) episodeRecorder_ = std::make_unique<Recorder>(config_.ringBytes);

    const std::vector<uint16_t>& watched = core_.watched();
    // Maps a channel to its list in samples_, with -1 for channels no source uses. If channels 2
    // and 5 are watched, entry 2 holds 0 and entry 5 holds 1.
    watchedIndex_.assign(config_.layout.analogChannels, -1);
    for (size_t i = 0; i < watched.size(); ++i) watchedIndex_[watched[i]] = int32_t(i);
    digitalSource_ = std::any_of(config_.defs.begin(), config_.defs.end(), [](const TriggerDef& d) { return d.kind; });

    samples_.resize(watched.size());
    for (std::vector<float>& list : samples_) {
        list.clear();
        list.reserve(kReservedSamples);
    }
    row_.assign(watched.size(), 0.0f);
    words_.clear();
    words_.reserve(kReservedSamples);
    staging_.clear();
    if (capturing()) staging_.reserve(size_t(preBytes));

    snapshotBytes_.clear();
    clearBatch();
    clearEpisode();
    streamFrames_ = 0;

    hitLimit_.store(false);
    failed_.store(false);
    episodeOpen_.store(false);
    episodes_.store(0);
    hits_.store(0);
    droppedBytes_.store(0);
    incompleteBatches_.store(0);
    {
        std::lock_guard<std::mutex> lock(textLock_);
        error_.clear();
        lastEpisodeDir_.clear();
    }
    episode_ = TriggerEpisode{};
    episode_.postTrigger = postFrames_;
    // Set once the state is complete, since the stream callbacks do nothing while it is false. The
    // run totals are not reset here; clearStatusTotals() does that.
    armed_.store(true);
    error.clear();
    return true;
}

void TriggerRecorder::disarm() {
    // The open episode is finished while its recorder, configuration and hits still exist; the
    // lines below take them away.
    if (episode_.active) finishEpisode(kTriggerCloseDisarmed);
    episodeRecorder_.reset();
    armed_.store(false);
    core_.clear();
    scratch_.release();
    staging_ = {};
    samples_.clear();
    row_.clear();
    words_.clear();
    clearBatch();
    clearEpisode();
    streamFrames_ = 0;
    episodeOpen_.store(false);
}

// For a break in the stream: frame numbers start again at 0, so an open episode is closed and the
// ring rewound, or old and new frames would share numbers. The recorder stays armed, and the edge
// detection forgets the last sample before the break.
void TriggerRecorder::newStreamSession() {
    if (episode_.active) finishEpisode(kTriggerCloseStreamBroke);
    clearBatch();
    scratch_.rewind();
    streamFrames_ = 0;
    clearEpisode();
    hitLimit_.store(false);
    core_.resetState();
}

void TriggerRecorder::clearStatusTotals() {
    runHits_.store(0);
    runEpisodes_.store(0);
}

// Each counter is read on its own, so the values may be from slightly different moments. The two
// strings cannot be read atomically and need the lock.
TriggerRecorder::Stats TriggerRecorder::stats() const {
    Stats out;
    out.armed = armed_.load();
    out.episodeOpen = episodeOpen_.load();
    out.failed = failed_.load();
    out.episodes = episodes_.load();
    out.hits = hits_.load();
    out.runEpisodes = runEpisodes_.load();
    out.runHits = runHits_.load();
    out.droppedBytes = droppedBytes_.load();
    out.hitLimitReached = hitLimit_.load();
    out.incompleteBatches = incompleteBatches_.load();
    std::lock_guard<std::mutex> lock(textLock_);
    out.lastEpisodeDir = lastEpisodeDir_;
    out.error = error_;
    return out;
}

// Opens a batch, which the onAnalog() and onDigital() calls after it fill with samples. Only whole
// frames count: 2500 bytes with 1000-byte frames make a batch of 2.
void TriggerRecorder::onRawFrames(const uint8_t* bytes, uint32_t byteCount) {
    if (!armed_.load() || failed_.load() || !bytes || byteCount < frameBytes_) return;
    if (batchFrames_ > 0) {
        // Its parse call has returned, so its frames are read from the scratch ring from now on.
        batchBytes_ = nullptr;
        // The previous batch is still open because some of its channels never arrived. It is
        // evaluated now, before its samples could mix with the new ones.
        evaluateBatch();
        if (failed_.load()) return;
    }
    batchBytes_ = bytes;
    batchFrames_ = byteCount / frameBytes_;
    batchFirst_ = streamFrames_;
    streamFrames_ += batchFrames_;
    analogDeliveries_ = 0;
    digitalArrived_ = false;
    // Pushed before evaluation, so that oldestHeldFrame() already takes into account what this
    // batch overwrote.
    if (capturing()) scratch_.push(bytes, batchFrames_ * frameBytes_);
}

void TriggerRecorder::onAnalog(uint16_t channel, const float* samples, uint32_t count) {
    // Samples outside a batch belong to no frames.
    if (!armed_.load() || failed_.load() || !samples || count == 0 || batchFrames_ == 0) return;
    if (channel < watchedIndex_.size() && watchedIndex_[channel] >= 0) {
        std::vector<float>& list = samples_[size_t(watchedIndex_[channel])];
        list.insert(list.end(), samples, samples + count);
    }
    // Unwatched channels count too: maybeEvaluate() waits for as many deliveries as the layout has
    // analog channels.
    ++analogDeliveries_;
    maybeEvaluate();
}

void TriggerRecorder::onDigital(const uint64_t* words, uint32_t count) {
    if (!armed_.load() || failed_.load() || !words || count == 0 || batchFrames_ == 0) return;
    if (digitalSource_) words_.insert(words_.end(), words, words + count);
    digitalArrived_ = true;
    maybeEvaluate();
}

// Runs the evaluation as soon as the batch is complete, while batchBytes_ is still valid. With 8
// analog channels and digital bits that is after eight onAnalog() calls and one onDigital(), in
// whatever order; without digital bits only the analog ones are awaited.
void TriggerRecorder::maybeEvaluate() {
    if (batchFrames_ > 0 && (config_.layout.digitalBits == 0 || digitalArrived_) &&
        analogDeliveries_ >= config_.layout.analogChannels)
        evaluateBatch();
}

void TriggerRecorder::evaluateBatch() {
    const uint64_t frames = batchFrames_;
    const size_t points = size_t(frames * oversample_);
    // Each list must cover every sample point of the batch, as the loop below indexes them without
    // a check: 10 frames with 4 samples each need 40.
    bool complete = !digitalSource_ || words_.size() >= points;
    for (const std::vector<float>& list : samples_) complete = complete && list.size() >= points;
    if (!complete) {
        incompleteBatches_.fetch_add(1);
        setError(
            korvessan::trFmt("有 %u 帧的触发源数据不完整（解析回调的通道数与帧布局可能不一致），本批不进行触发判定",
                             unsigned(frames)),
            true);
    }
    // Frames of an incomplete batch still pass through feed(), with no hit, so an open episode
    // keeps counting its post-trigger time. The loop stops when an episode cannot be opened.
    for (uint64_t i = 0; i < frames && !failed_.load(); ++i) {
        const uint64_t frame = batchFirst_ + i;
        bool hit = false;
        if (complete) {
            // Every sample point, so the edge detection sees each one in order.
            for (size_t point = size_t(i * oversample_); point < size_t((i + 1) * oversample_); ++point) {
                for (size_t w = 0; w < samples_.size(); ++w) row_[w] = samples_[w][point];
                // evaluate() stands on the left so that it runs for every point; with `hit ||`
                // first it would be skipped after a hit, and the edge detection would miss
                // samples.
                hit = core_.evaluate(row_.data(), words_.empty() ? 0 : words_[point]) || hit;
            }
        }
        if (hit && hitLimit_.load()) hit = false;
        // Must come before feed() and startEpisode(): the latter derives its hit base and first
        // trigger data from a hit already counted.
        if (hit) takeHit(frame);
        const uint8_t result = episode_.feed(frame, hit);
        if (result == TriggerEpisode::Started) startEpisode(frame);
        if (episode_.active && episode_.end >= frame) lastToWrite_ = frame;
        if (result == TriggerEpisode::Closed) {
            // flushPending() does nothing once finishEpisode() has marked the episode closed, so
            // the last frames have to go first. The loop then continues, and a later hit in the
            // same batch can open a new episode.
            flushPending();
            finishEpisode(nullptr);
        }
    }
    // Hands over what an open episode has gathered before clearBatch() forgets the caller's
    // buffer.
    if (episode_.active) flushPending();
    for (std::vector<float>& list : samples_) list.clear();
    words_.clear();
    clearBatch();
}

void TriggerRecorder::takeHit(uint64_t frame) {
    const uint64_t hits = hits_.fetch_add(1) + 1;
    runHits_.fetch_add(1);
    // Beyond the cap hits are only counted, which bounds the memory for one episode. The stamp is
    // the time of evaluation, not of the sample.
    if (hitTimes_.size() < kMaxListedHits) {
        hitTimes_.push_back(wallStamp());
        hitFrames_.push_back(frame);
    }
    // The opening hit comes before the episode is active, so it is never held against the limit.
    if (episode_.active && hits >= config_.maxHitsPerEpisode + hitBase_) hitLimit_.store(true);
}

// Bytes already overwritten, as whole frames: 5000 written and 3000 still readable with 100-byte
// frames make frame 20 the oldest. The lower bound of 1 avoids dividing by zero before the first
// arming.
uint64_t TriggerRecorder::oldestHeldFrame() const {
    return (scratch_.written() - scratch_.readable()) / std::max<uint64_t>(frameBytes_, 1);
}

// Zero frames marks that no batch is open, so samples arriving before the next onRawFrames() are
// ignored. clear() keeps the lists' memory for the next batch.
void TriggerRecorder::clearBatch() {
    batchFirst_ = 0;
    batchFrames_ = 0;
    batchBytes_ = nullptr;
    analogDeliveries_ = 0;
    digitalArrived_ = false;
    for (std::vector<float>& list : samples_) list.clear();
    words_.clear();
}

// With onlyWhenEmpty an earlier message stays, so the repeated notice about incomplete batches
// cannot hide a failure; a failed episode start replaces whatever is there.
void TriggerRecorder::setError(const std::string& text, bool onlyWhenEmpty) {
    std::lock_guard<std::mutex> lock(textLock_);
    if (!onlyWhenEmpty || error_.empty()) error_ = text;
}

}  // namespace dsp
