// The trigger recorder's episodes: opening, handing frames over, closing and the report hand-off.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "dsp/core/TranslationHook.h"
#include "dsp/recording/RecordingDir.h"
#include "dsp/recording/TriggerRecorder.h"

namespace dsp {

// Called by evaluateBatch() for the frame whose hit opened the episode, after takeHit() has
// counted that hit. It fixes the range to write, from the first pre-trigger frame up to this one;
// flushPending() does the writing later.
void TriggerRecorder::startEpisode(uint64_t frame) {
    if (config_.recordData && episodeRecorder_ && episodeRecorder_->stats().running) {
        // Every close stops the episode recorder, so this is a safety net: a new episode never
        // continues the previous one's directory.
        const TriggerEpisode opening = episode_;
        finishEpisode(kTriggerCloseFallback);
        episode_ = opening;
    }
    const std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    episodeTime_ = wallStamp(now);
    triggerFrame_ = frame;
    // The episode reaches back by the pre-trigger length, but not before the stream's start or
    // what the scratch ring still holds. A hit at frame 50 with 200 pre-trigger frames starts at
    // 0; at frame 1000 it starts at 800 if that frame is still held.
    const uint64_t reach = frame > preFrames_ ? frame - preFrames_ : 0;
    episodeStart_ = std::max(reach, oldestHeldFrame());
    nextToWrite_ = episodeStart_;
    // The opening hit is already in hits_, so one is taken off to make it count as this episode's
    // first.
    hitBase_ = hits_.load() - 1;
    snapshotBytes_.clear();
    // Without recording to disk there is no recorder to start; the frames, if a report needs them,
    // gather in snapshotBytes_.
    if (!config_.recordData) {
        episodeOpen_.store(true);
        lastToWrite_ = frame;
        return;
    }
    if (!episodeRecorder_) episodeRecorder_ = std::make_unique<Recorder>(config_.ringBytes);
    Recorder::Config episode;
    episode.baseDir = config_.baseDir;
    episode.namePrefix = config_.namePrefix;
    episode.shardBytes = config_.shardBytes;
    episode.layout = config_.layout;
    episode.framePeriodUs = config_.framePeriodUs;
    episode.sessionStartTimePoint = config_.sessionStartTimePoint;
    episode.channelNames = config_.channelNames;
    episode.digitalChannelNames = config_.digitalChannelNames;
    episode.extraRootJson = config_.extraRootJson;
    // A first version without a close reason, so the recording has its trigger data from the
    // start; finishRecordedEpisode() replaces it.
    episode.triggerJson = buildTriggerJson(nullptr);
    episode.compress = config_.compress;
    episode.compressionLevel = config_.compressionLevel;
    episode.blockRawBytes = config_.blockRawBytes;
    // The pre-trigger frames were read before the hit, one frame period apart.
    const double reachUs = double(frame > episodeStart_ ? frame - episodeStart_ : 0) * config_.framePeriodUs;
    // The clock was read at the hit, so the time of the pre-trigger frames is taken off: 200
    // frames of 50 µs put the first frame 10000 µs earlier.
    episode.firstFrameTimeUs = microsSinceEpoch(now) - uint64_t(std::llround(reachUs));
    episodeRecorder_->configure(episode);
    std::string message;
    if (episodeRecorder_->start(message)) {
        episodeOpen_.store(true);
        lastToWrite_ = frame;
        return;
    }
    setError(korvessan::trText("触发录波开段失败：") + message, false);
    // failed_ ends the loop in evaluateBatch() and makes the stream callbacks return at once, so a
    // folder that cannot be opened is not tried again on every hit. arm() clears it.
    failed_.store(true);
    episodeRecorder_.reset();
    episode_.active = false;
    episodeOpen_.store(false);
}

// Hands over the frames from nextToWrite_ to lastToWrite_, both included, in stream order. With a
// batch of frames 1000 to 1099, an episode start of 800 and a last frame of 1050, frames 800 to
// 999 come from the scratch ring, 1000 to 1050 from the batch, and nextToWrite_ becomes 1051.
void TriggerRecorder::flushPending() {
    if (!episodeOpen_.load() || lastToWrite_ < nextToWrite_) return;
    // In memory mode frames are gathered only when some report will use them.
    if (config_.recordData ? !episodeRecorder_ : !keepForReport_) return;
    const uint64_t end = lastToWrite_ + 1;
    const uint64_t L = frameBytes_;
    if (nextToWrite_ < batchFirst_) {
        // Pre-trigger frames in one piece.
        const uint64_t from = std::max(nextToWrite_, oldestHeldFrame());
        const uint64_t to = std::min(batchFirst_, end);
        if (from < to) {
            staging_.resize(size_t((to - from) * L));
            scratch_.copyRange(from * L, to * L, staging_.data());
            handOver(staging_.data(), staging_.size());
        }
    }
    const uint64_t from = std::max(batchFirst_, nextToWrite_);
    if (from < end) {
        // While the parse call is still running the batch is read straight from the caller's
        // buffer, which saves a copy. Once onRawFrames() has set the pointer to null, the same
        // frames come from the ring.
        if (batchBytes_) {
            handOver(batchBytes_ + (from - batchFirst_) * L, (end - from) * L);
        } else {
            // The scratch ring holds every batch while anything is handed over; its pieces end at whole
            // frames, as its capacity is a whole number of frames.
            scratch_.visitRange(from * L, end * L,
                                [this](const uint8_t* piece, uint64_t length) { handOver(piece, length); });
        }
    }
    nextToWrite_ = end;
}

void TriggerRecorder::handOver(const uint8_t* bytes, uint64_t count) {
    if (config_.recordData) {
        episodeRecorder_->onRawFrames(bytes, uint32_t(count));
    } else {
        snapshotBytes_.insert(snapshotBytes_.end(), bytes, bytes + count);
    }
}

// A null reason stands for the normal end, when the post-trigger time has run out. Frames not yet
// handed over are not written here, so evaluateBatch() calls flushPending() first. clearEpisode()
// comes last because both branches still read the episode's start, trigger frame and hits.
void TriggerRecorder::finishEpisode(const char* reason) {
    episode_.active = false;
    episodeOpen_.store(false);
    if (config_.recordData) {
        finishRecordedEpisode(reason ? reason : kTriggerClosePostDone);
    } else {
        finishMemoryEpisode(reason ? reason : kTriggerClosePostDone);
    }
    clearEpisode();
}

void TriggerRecorder::finishRecordedEpisode(const char* reason) {
    if (!episodeRecorder_) return;
    // The state is read before stop(), because afterwards a writer that had already ended on an
    // error could not be told from one stopped here.
    const Recorder::Stats early = episodeRecorder_->stats();
    if (!early.running) {
        // Its writer ended on an error (a full disk): the episode is broken and not reported, but the
        // failure and where it happened are.
        episodeRecorder_->stop();  // joins the writer, so it can start again
        droppedBytes_.fetch_add(early.droppedBytes);
        {
            std::lock_guard<std::mutex> lock(textLock_);
            lastEpisodeDir_ = early.directory;
            if (error_.empty()) error_ = early.error;
        }
        failed_.store(true);
        return;
    }
    // The final trigger data must reach the recorder before stop() ends the recording; only now
    // are the close reason and the full list of hits known.
    episodeRecorder_->setTriggerJson(buildTriggerJson(reason));
    episodeRecorder_->stop();
    // Read again after stop(), so that drops and errors from the last writes are counted too.
    const Recorder::Stats stats = episodeRecorder_->stats();
    droppedBytes_.fetch_add(stats.droppedBytes);
    episodes_.fetch_add(1);
    runEpisodes_.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(textLock_);
        lastEpisodeDir_ = stats.directory;
        // The first error is kept, as later ones are often only its consequences.
        if (error_.empty()) error_ = stats.error;
    }
    if (stats.failed) failed_.store(true);
    // A recorded episode is reported by its directory with a null snapshot; a memory episode by an
    // empty directory and a snapshot.
    if (callback_) callback_(stats.directory, config_.report, nullptr);
}

// The episode is counted even when no report wants it, so the totals mean the same in both modes.
void TriggerRecorder::finishMemoryEpisode(const char* reason) {
    episodes_.fetch_add(1);
    runEpisodes_.fetch_add(1);
    if (keepForReport_ && callback_) callback_(std::string(), config_.report, makeSnapshot(reason));
    snapshotBytes_.clear();
}

// Moves the gathered bytes into the snapshot, so it can be called once per episode. The rest is
// copied, and the receiver can keep the snapshot after clearEpisode() and a new arm().
std::shared_ptr<const TriggerEpisodeSnapshot> TriggerRecorder::makeSnapshot(const char* reason) {
    auto episode = std::make_shared<TriggerEpisodeSnapshot>();
    episode->layout = config_.layout;
    episode->framePeriodUs = config_.framePeriodUs;
    // Sample points per second, not frames: a 50 µs period with 4 samples per frame gives 80000
    // Hz. Periods under 1 µs are counted as 1 µs, as in arm().
    episode->sampleRateHz = 1000000.0 / std::max(config_.framePeriodUs, 1.0) * oversample_;
    episode->sourceType = config_.sourceType;
    episode->channelNames = config_.channelNames;
    episode->digitalChannelNames = config_.digitalChannelNames;
    episode->raw = std::move(snapshotBytes_);
    // A moved-from vector has unspecified contents, so it is set to empty for the next episode.
    snapshotBytes_ = {};
    episode->frames = frameBytes_ ? episode->raw.size() / frameBytes_ : 0;
    episode->preMs = config_.preMs;
    episode->postMs = config_.postMs;
    episode->systemTime = episodeTime_;
    episode->closeReason = reason;
    episode->combine = config_.combine == TriggerCombine::And ? "and" : "or";
    episode->sources = config_.defs;
    // Counted from the snapshot's first frame, like the hit frames below, so both index directly
    // into raw.
    episode->triggerFrame = triggerFrame_ > episodeStart_ ? triggerFrame_ - episodeStart_ : 0;
    episode->hitFrames.reserve(hitFrames_.size());
    for (const uint64_t frame : hitFrames_)
        episode->hitFrames.push_back(frame > episodeStart_ ? frame - episodeStart_ : 0);
    episode->hitsTotal = hits_.load() - hitBase_;
    episode->hitsOmitted =
        episode->hitsTotal > episode->hitFrames.size() ? episode->hitsTotal - episode->hitFrames.size() : 0;
    episode->baseDir = config_.baseDir;
    episode->episodeName =
        (config_.namePrefix.empty() ? std::string("trigger") : config_.namePrefix) + "_" + episode->systemTime;
    return episode;
}

// The hit base and the episode's time are left alone, since startEpisode() sets them anew before
// they are read.
void TriggerRecorder::clearEpisode() {
    hitTimes_.clear();
    hitFrames_.clear();
    episodeStart_ = 0;
    triggerFrame_ = 0;
    nextToWrite_ = 0;
    lastToWrite_ = 0;
}

}  // namespace dsp
