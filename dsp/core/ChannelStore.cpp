/*
 * Keeps one trace per channel slot and one for the digital words, and feeds them from parsed data.
 * A configuration first builds the traces it needs and then installs them, either emptying the old
 * ones or replacing them. Analog samples arrive a slot at a time through onAnalog or as rows of
 * several channels through onAnalogRows, which cuts them at bucket boundaries and publishes all
 * channels as one batch.
 */
#include "dsp/core/ChannelStore.h"

#include <algorithm>

#include "dsp/core/WordRing.h"

namespace dsp {

void ChannelStore::configure(uint32_t slotCount, uint32_t digitalBits, uint64_t windowSamples) {
    install(prepare(slotCount, digitalBits, windowSamples));
}

ChannelStore::Prepared ChannelStore::prepare(uint32_t slotCount, uint32_t digitalBits, uint64_t windowSamples) const {
    Prepared p;
    p.slotCount = slotCount;
    p.digitalBits = digitalBits;
    p.window = std::max<uint64_t>(windowSamples, 2);
    // Same sizes: consumers holding a trace keep a valid one.
    p.keepTraces = slotCount == traces_.size() && p.window == window_;
    p.keepDigital = p.keepTraces && digitalBits == digitalBits_;
    if (!p.keepTraces) {
        p.traces.reserve(slotCount);
        for (uint32_t i = 0; i < slotCount; ++i)
            p.traces.push_back(std::make_unique<ChannelTrace>(p.window, uint16_t(i)));
    }
    // Without digital bits this stays null, and install then drops any digital trace the store
    // had.
    if (!p.keepDigital && digitalBits > 0) p.digital = std::make_unique<DigitalTrace>(p.window);
    return p;
}

// Belongs to the store that prepared it, with no other configuration in between, since the keep
// flags describe that store's traces at the time.
void ChannelStore::install(Prepared&& prepared) {
    if (prepared.keepTraces) {
        for (auto& trace : traces_) trace->reset();
    } else {
        window_ = prepared.window;
        // Destroys the old traces, so pointers handed out by trace() end here.
        traces_ = std::move(prepared.traces);
    }
    if (prepared.keepDigital) {
        if (digital_) digital_->reset();
    } else {
        digital_ = std::move(prepared.digital);
    }
    digitalBits_ = prepared.digitalBits;
}

void ChannelStore::reset() {
    for (auto& trace : traces_) trace->reset();
    if (digital_) digital_->reset();
}

void ChannelStore::holdPyramids(bool hold) {
    for (auto& trace : traces_) trace->holdPyramid(hold);
}

void ChannelStore::onAnalog(uint16_t slot, const float* samples, uint32_t count) {
    if (slot < traces_.size()) traces_[slot]->push(samples, count);
}

void ChannelStore::onDigital(const uint64_t* words, uint32_t count) {
    if (digital_) digital_->push(words, count);
}

void ChannelStore::onRawFrames(const uint8_t*, uint32_t) {}

// The rows up to the next bucket boundary and the rows after the last whole bucket go a channel at
// a time; the whole buckets between go straight into the rings, up to kStageRows rows of a group of
// channels at a time, a pass ending where the rings wrap (all wrap together, as they move in step).
bool ChannelStore::onAnalogRows(const AnalogRows& rows) {
    const auto channels = uint32_t(std::min<size_t>(rows.channels, traces_.size()));
    const uint64_t count = rows.count();
    if (channels == 0 || count == 0) return true;
    const uint64_t written = traces_[0]->samplesAdded();
    const uint64_t ringSize = traces_[0]->ringSize();
    // With 37 samples written and 100 rows, head is 11 (reaching sample 48), whole is 80 and 9
    // rows remain.
    const uint64_t head = std::min(count, (wave::kBucket16 - written % wave::kBucket16) % wave::kBucket16);
    const uint64_t whole = (count - head) / wave::kBucket16 * wave::kBucket16;
    // Every trace is checked before the first claim, because returning false promises that nothing
    // was taken. Equal counts and ring sizes let one head and one wrap point serve all channels.
    for (uint32_t c = 0; c < channels; ++c) {
        const ChannelTrace& trace = *traces_[c];
        if (trace.samplesAdded() != written || trace.ringSize() != ringSize || count >= ringSize ||
            (whole > 0 && !trace.takesWholeBucketsAfter(head)))
            return false;
    }
    if (!staging_) {
        staging_ = std::make_unique<Staging>();
        staging_->buckets.resize(kStageChannels * kStageBuckets);
    }
    // One batch for every trace's rings: claims, a fence, the stores, a fence, the counts.
    for (uint32_t c = 0; c < channels; ++c) traces_[c]->claimPush(count);
    streamFence();
    pushColumns(rows, channels, 0, uint32_t(head));
    // The runs hold whole buckets: written + head is a multiple of 16, and so is the ring size
    // once there is a whole bucket, as the count is below it.
    inRingPieces(ringSize, written + head, whole, [&](uint64_t, uint64_t done, uint64_t run) {
        for (uint64_t first = head + done; first < head + done + run; first += kStageRows) {
            const auto n = uint32_t(std::min<uint64_t>(kStageRows, head + done + run - first));
            for (uint32_t c0 = 0; c0 < channels; c0 += kStageChannels) {
                StageTargets to;
                to.buckets = staging_->buckets.data();
                // Taken anew in each pass, as addStoredBuckets has moved the traces on. A last
                // group with fewer channels gets null for the others.
                for (uint32_t k = 0; k < kStageChannels; ++k)
                    to.lines[k] = c0 + k < channels ? traces_[c0 + k]->nextRingWords() : nullptr;
                // This stores the samples in the rings; addStoredBuckets then only passes the
                // buckets to the pyramid and counts the rows.
                stageRows(rows, first, n, c0, to);
                for (uint32_t k = 0; k < kStageChannels && c0 + k < channels; ++k)
                    traces_[c0 + k]->addStoredBuckets(to.buckets + k * kStageBuckets, n);
            }
        }
    });
    pushColumns(rows, channels, head + whole, uint32_t(count - head - whole));
    publishRings(channels, [&](uint32_t c) -> ChannelTrace& { return *traces_[c]; });
    return true;
}

void ChannelStore::pushColumns(const AnalogRows& rows, uint32_t channels, uint64_t first, uint32_t count) {
    if (count == 0) return;
    // Large enough because the rows before the first boundary and after the last are at most 15
    // each. pushPart relies on the caller's claim and publication.
    float column[wave::kBucket16];
    for (uint32_t c = 0; c < channels; ++c) {
        rows.convertChannel(c, first, count, column);
        traces_[c]->pushPart(column, count);
    }
}

}  // namespace dsp
