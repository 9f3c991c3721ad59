/*
 * Runs the parser thread: each turn handles commands and faults, then takes bytes from the ring
 * and turns them into frames for the sinks. Work is cut into passes of limited length, and the
 * snapshots that other threads read are refreshed after a pass. In raw receiving the same thread
 * reads the source directly and fills the terminal queue. A latched fault is wound up here too,
 * after the frames still in the ring have been parsed.
 */
#include <algorithm>

#include "dsp/core/TranslationHook.h"
#include "dsp/engine/AcquisitionEngine.h"

namespace dsp {

namespace {

// A pass ends at whichever limit comes first, so commands and faults get their turn even when the
// ring never runs dry. Time is tested between steps, so one long step can overrun it.
constexpr uint32_t kMaxPassSteps = 64;
constexpr auto kMaxPassTime = std::chrono::nanoseconds(7999999);
// Kept short because this read runs on the thread that also handles the commands.
constexpr uint32_t kRawReadTimeoutMs = 5;
constexpr uint64_t kInitialResyncs = 8;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint64_t wallClockUs() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

}  // namespace

void AcquisitionEngine::parseLoop() {
    while (!quit_.load()) {
        drainCommands();
        maybeTerminalPeriodic();
        if (faultLatch_.load()) faultPath();
        if (machine_.state() != EngineState::Acquiring || !ring_) {
            sleepMs(2);
            continue;
        }
        if (rawReceive_.load()) {
            rawReceiveStep();
            continue;
        }
        // The copy path in parsePass writes a whole frame into this buffer, so a smaller one must
        // not get that far.
        if (frameBuffer_.size() < parser_.layout().frameBytes()) {
            sleepMs(2);
            continue;
        }
        const Clock::time_point start = Clock::now();
        uint32_t steps = 0;
        const PassEnd end = parsePass(start, steps);
        if (end == PassEnd::Limit && steps == 0) {
            counters_.parserBusyNs.fetch_add(uint64_t((Clock::now() - start).count()));
            continue;
        }
        parsePassTail();
        counters_.parserBusyNs.fetch_add(uint64_t((Clock::now() - start).count()));
        // Sleeps only when the ring had too little to parse. A pass cut off by its limit goes
        // straight on to the next turn.
        if (end == PassEnd::NoData) sleepMs(2);
    }
}

// Takes steps until the data or the allowance runs out. NoData means waiting for the reader is
// worthwhile; Limit means more may be ready now. The steps taken are left in the caller's counter.
AcquisitionEngine::PassEnd AcquisitionEngine::parsePass(Clock::time_point start, uint32_t& steps) {
    const uint64_t frameBytes = parser_.layout().frameBytes();
    for (;;) {
        if (quit_.load() || steps == kMaxPassSteps || Clock::now() - start > kMaxPassTime) return PassEnd::Limit;
        const ByteRing::View view = ring_->readView();
        if (view.length >= frameBytes) {
            if (parser_.looksAligned(view.data, view.length)) {
                const uint64_t consumed = parseFrames(view.data, view.length);
                // Without progress the same view would come back again, so the pass ends instead
                // of spinning.
                if (consumed == 0) return PassEnd::NoData;
                // Advancing frees the bytes for the reader to overwrite, so it must follow the
                // parse that reads them.
                ring_->advance(consumed);
                ++steps;
                continue;
            }
            const uint32_t offset = parser_.resync(view.data, view.length);
            if (offset == kNoSyncFound) {
                // Keep the last three bytes: they may be the start of a sync word.
                if (view.length > 3) {
                    ring_->advance(view.length - 3);
                    counters_.droppedBytes.fetch_add(view.length - 3);
                }
                return PassEnd::NoData;
            }
            ring_->advance(offset);
            countResync();
            ++steps;
            continue;
        }
        // The next frame straddles the ring's end: parse it from a copy.
        if (ring_->readable() < frameBytes) return PassEnd::NoData;
        // With 40-byte frames, 25 bytes before the ring's end and 15 at its start, the view is too
        // short but 40 bytes are readable. The copy joins the two parts.
        const uint64_t copied = ring_->copyOut(frameBuffer_.data(), frameBytes);
        if (copied == frameBytes && parser_.looksAligned(frameBuffer_.data(), frameBytes)) {
            parseFrames(frameBuffer_.data(), frameBytes);
            ring_->advance(frameBytes);
            counters_.copiedFrames.fetch_add(1);
            ++steps;
            continue;
        }
        const uint32_t offset = parser_.resync(frameBuffer_.data(), frameBytes);
        if (offset >= frameBytes) {
            // Moves on by a single byte, since a frame may begin at the very next one.
            ring_->advance(1);
            counters_.droppedBytes.fetch_add(1);
        } else {
            ring_->advance(offset);
            countResync();
        }
        ++steps;
    }
}

uint64_t AcquisitionEngine::parseFrames(const uint8_t* bytes, uint64_t available) {
    const FrameLayout& layout = parser_.layout();
    const uint64_t frameBytes = layout.frameBytes();
    const uint32_t warmup = warmupRemaining_.load();
    IParseSink* sink = &chain_;
    uint64_t length = available;
    if (warmup > 0) {
        sink = &nullChain_;
        // Capped so that one call never mixes discarded and kept frames. With 3 warm-up frames
        // left, 40-byte frames and 400 bytes available, 120 bytes go to the null chain and the
        // next step parses the other 280 normally.
        length = std::min(length, uint64_t(warmup) * frameBytes);
    }
    const ChannelTrace* first = layout.analogChannels > 0 ? store_.trace(0) : nullptr;
    // Read before the parse, because the store is one of the sinks and its count moves on during
    // it. The pipeline needs the position of the first new sample.
    const uint64_t firstSample = first ? first->samplesWritten() : 0;
    const uint64_t consumed = parser_.parse(bytes, length, *sink);
    const uint32_t frames = parser_.lastFrameCount();
    if (frames == 0) return consumed;
    if (warmup > 0) {
        warmupDiscarded_.fetch_add(frames);
        warmupRemaining_.fetch_sub(frames);
        return consumed;
    }
    // Each frame carries several points per channel: 10 frames at a ratio of 4 give 40.
    const uint64_t points = uint64_t(frames) * layout.oversampleRatio;
    pipeline_.compute(store_, firstSample, uint32_t(points));
    counters_.frames.fetch_add(frames);
    counters_.samplePoints.fetch_add(points);
    return consumed;
}

// The first eight resyncs are counted apart from later ones: ten in all show as 8 initial and 2
// ordinary.
void AcquisitionEngine::countResync() {
    if (counters_.initialResyncs.load() < kInitialResyncs) {
        counters_.initialResyncs.fetch_add(1);
    } else {
        counters_.resyncs.fetch_add(1);
    }
}

void AcquisitionEngine::parsePassTail() {
    if (pipeline_.outputCount() > 0) snapshotDerivedInvalid();
    if (!powerStages_.empty()) snapshotPowerEvents();
    publishPowerStatus();
}

void AcquisitionEngine::rawReceiveStep() {
    if (!source_ || readBuffer_.empty()) {
        sleepMs(2);
        return;
    }
    uint32_t got = 0;
    if (source_->read(readBuffer_.data(), uint32_t(readBuffer_.size()), got, kRawReadTimeoutMs)) {
        if (got > 0) {
            terminalQueue_.push(readBuffer_.data(), got, wallClockUs(), false);
        } else {
            // A source may report success with no bytes at once; the pause keeps this loop from
            // spinning.
            sleepMs(1);
        }
        return;
    }
    stopOnReadFailure();
}

// The latch drops here only in Idle. Otherwise it is still set on return and the parser loop comes
// back on its next turn, so every step must bear repeating.
void AcquisitionEngine::faultPath() {
    stopPeriodicSending();
    stopDeviceAndAwaitParked();
    // The source may have failed right after delivering frames (a peer that closes after a burst):
    // they are in the ring, which the next start empties, so they reach the sinks now, recorders
    // included, before the run is stopped.
    if (machine_.state() == EngineState::Acquiring && ring_ && !rawReceive_.load()) parseWhatIsLeft();
    pipeline_.finalize(store_);
    snapshotPowerEvents();
    closeDevice();
    publishPowerStatus();
    if (machine_.process(EngineEvt::Fault)) {
        publishState();
    } else if (machine_.state() == EngineState::Idle) {
        // Nothing runs before a configuration: the fault has been reported and there is nothing to stop,
        // so it must not survive into the next applied configuration.
        faultLatch_.store(false);
    }
    // Comes after the leftover frames were parsed, so they still reach the recording.
    if (recording_) stopNormalRecording();
    renewTriggerSession();
}

// Repeats passes past their limits until the ring has no whole frame to give. It ends because the
// caller has parked the reader and nothing new arrives.
void AcquisitionEngine::parseWhatIsLeft() {
    if (frameBuffer_.size() < parser_.layout().frameBytes()) return;
    for (;;) {
        const Clock::time_point start = Clock::now();
        uint32_t steps = 0;
        const PassEnd end = parsePass(start, steps);
        if (steps > 0) parsePassTail();
        counters_.parserBusyNs.fetch_add(uint64_t((Clock::now() - start).count()));
        if (end == PassEnd::NoData || quit_.load()) return;
    }
}

// Must follow every change of recording_, armed_ or tap_. The list holds plain pointers, so a
// recorder has to be out of it before it is released.
void AcquisitionEngine::rebuildChain() {
    chain_.sinks = {&store_, &infoSink_};
    if (recording_ && recorder_) chain_.sinks.push_back(recorder_.get());
    if (armed_ && triggerRecorder_) chain_.sinks.push_back(triggerRecorder_.get());
    if (tap_) chain_.sinks.push_back(tap_);
}

}  // namespace dsp
