/*
 * Reduces a long recording to the minimum and maximum of fixed-width buckets, so that a contour of
 * the whole run can be drawn without rereading the samples. prepare checks the request, sizes the
 * buckets and creates the parser and sink; pump reads frames and sends them through the parser
 * into the sink, which writes straight into the index's two arrays. finish marks the run complete,
 * and build chains all three. query merges neighbouring buckets into columns, using the covered
 * point count and the finished flag to tell how far the data can be read.
 */
#include "dsp/recording/AggregateIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "dsp/core/TranslationHook.h"
#include "dsp/core/WideKernel.h"

namespace dsp {

namespace {

using korvessan::trText;

// An untouched bucket has its minimum above its maximum. That inversion marks it as empty, and the
// first ordinary sample replaces both values.
constexpr float kEmptyMin = std::numeric_limits<float>::max();
constexpr float kEmptyMax = -std::numeric_limits<float>::max();
constexpr size_t kDigitalMessageBytes = 128;
constexpr uint32_t kMaxDigitalBits = 64;

// Rounds up without forming a + b - 1, which could overflow when a is near the 64-bit limit. b
// must not be zero.
uint64_t ceilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// Four floats: a vector register in the baseline copy as in the wide one.
using Lanes = float __attribute__((vector_size(16)));
constexpr int kLanes = int(sizeof(Lanes) / sizeof(float));

KV_KERNEL_INLINE void foldLanes(const float* samples, Lanes& lo, Lanes& hi) {
    Lanes v;
    std::memcpy(&v, samples, sizeof v);
    // A comparison with NaN is false: the lane keeps its extreme.
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
}

// Folds n samples into one bucket's extremes, two vectors of lanes at a time, NaN samples changing nothing.
KV_WIDE_KERNEL void foldExtremes(const float* samples, uint64_t n, float& minimum, float& maximum) {
    // The lanes start from the bucket's present extremes, so a bucket can be filled over several
    // calls. With n = 19, two rounds of eight samples go through the lanes and the last three
    // through the scalar loop.
    Lanes lo[2], hi[2];
    for (int j = 0; j < kLanes; ++j) {
        lo[0][j] = lo[1][j] = minimum;
        hi[0][j] = hi[1][j] = maximum;
    }
    uint64_t k = 0;
    for (; k + 2 * kLanes <= n; k += 2 * kLanes) {
        foldLanes(samples + k, lo[0], hi[0]);
        foldLanes(samples + k + kLanes, lo[1], hi[1]);
    }
    float low = minimum, high = maximum;
    for (int j = 0; j < kLanes; ++j) {
        for (int r = 0; r < 2; ++r) {
            low = lo[r][j] < low ? lo[r][j] : low;
            high = hi[r][j] > high ? hi[r][j] : high;
        }
    }
    for (; k < n; ++k) {
        const float v = samples[k];
        low = v < low ? v : low;
        high = v > high ? v : high;
    }
    minimum = low;
    maximum = high;
}

}  // namespace

namespace detail {

// baseBucket must be a power of two, because its trailing zero count serves as the shift from time
// point to bucket. The sink keeps a reference to the slot table and bare pointers to the arrays,
// so neither may be reallocated or destroyed while it is in use.
AggregateSink::AggregateSink(const std::vector<uint16_t>& analogSlots,
                             std::vector<std::pair<uint16_t, uint32_t>> digital, uint64_t baseBucket, uint64_t buckets,
                             float* minimum, float* maximum)
    : analogSlots_(analogSlots),
      digital_(std::move(digital)),
      shift_(uint32_t(std::countr_zero(baseBucket))),
      buckets_(buckets),
      minimum_(minimum),
      maximum_(maximum),
      analogPoints_(analogSlots.size(), 0) {}

AggregateSink::~AggregateSink() = default;

// Each channel keeps its own next time point, so channels may arrive in separate blocks of
// different lengths. With 16-point buckets, ten samples starting at point 14 are split into two
// for bucket 0 and eight for bucket 1.
void AggregateSink::onAnalog(uint16_t channel, const float* samples, uint32_t count) {
    if (channel >= analogSlots_.size() || analogSlots_[channel] == AggregateIndex::kNoSlot) return;
    const uint64_t offset = uint64_t(analogSlots_[channel]) * buckets_;
    uint64_t point = analogPoints_[channel];
    for (uint32_t i = 0; i < count;) {
        const uint64_t bucket = point >> shift_;
        // Points past the last bucket are dropped, which keeps the writes inside this channel's
        // part of the arrays.
        if (bucket >= buckets_) break;
        const uint64_t take = std::min<uint64_t>(count - i, ((bucket + 1) << shift_) - point);
        foldExtremes(samples + i, take, minimum_[offset + bucket], maximum_[offset + bucket]);
        i += uint32_t(take);
        point += take;
    }
    analogPoints_[channel] = point;
}

void AggregateSink::onDigital(const uint64_t* words, uint32_t count) {
    if (digital_.empty()) {
        digitalPoints_ += count;
        return;
    }
    for (uint32_t i = 0; i < count;) {
        const uint64_t bucket = digitalPoints_ >> shift_;
        if (bucket >= buckets_) break;
        const uint64_t take = std::min<uint64_t>(count - i, ((bucket + 1) << shift_) - digitalPoints_);
        // A bit set anywhere in the run raises its maximum to 1; set throughout, its minimum too.
        uint64_t any = 0, all = ~0ull;
        for (uint64_t k = 0; k < take; ++k) {
            any |= words[i + k];
            all &= words[i + k];
        }
        // For the words 01 and 11, any is 11 and all is 01: bit 0 gets minimum 1 and maximum 1,
        // bit 1 gets 0 and 1. The run is scanned once, however many bits are indexed.
        for (const auto& [slot, bit] : digital_) {
            const uint64_t at = uint64_t(slot) * buckets_ + bucket;
            const float low = float((all >> bit) & 1);
            const float high = float((any >> bit) & 1);
            minimum_[at] = std::min(minimum_[at], low);
            maximum_[at] = std::max(maximum_[at], high);
        }
        i += uint32_t(take);
        digitalPoints_ += take;
    }
}

void AggregateSink::onRawFrames(const uint8_t*, uint32_t) {}

}  // namespace detail

AggregateIndex::AggregateIndex() = default;
AggregateIndex::~AggregateIndex() = default;

// Picks the bucket width at which two floats per channel and bucket roughly fit the budget. The
// result is a power of two of at least 16, as the sink's shift needs. Ten million points on 2
// channels take 160,000,000 bytes at one point per bucket; a budget of 1,048,576 needs 153 points
// per bucket, rounded up to 256.
uint64_t AggregateIndex::suggestBaseBucket(uint64_t points, uint32_t channels, uint64_t budgetBytes) {
    if (points == 0 || channels == 0 || budgetBytes == 0) return 16;
    // Uses 128 bits because prepare may pass a point count saturated at the 64-bit maximum, which
    // is then multiplied further.
    const unsigned __int128 bytes = (unsigned __int128)points * channels * 8;
    const unsigned __int128 need = bytes / budgetBytes + (bytes % budgetBytes != 0);
    if (need <= 1) return 16;
    // Far beyond any base bucket prepare accepts; keeps the power of two defined.
    if (need > (unsigned __int128)(1ull << 62)) return 1ull << 62;
    return std::max<uint64_t>(std::bit_ceil(uint64_t(need)), 16);
}

uint64_t AggregateIndex::needed_bucket(uint64_t points, uint32_t columns) const {
    if (points == 0 || columns == 0) return 0;
    return ceilDiv(points, columns);
}

// The top bit selects the table and the rest is the index: 0x8003 looks up digital bit 3. Ids out
// of range or not indexed both give kNoSlot.
uint16_t AggregateIndex::slot_of(uint16_t id) const {
    const std::vector<uint16_t>& table = (id & kDigitalId) ? digitalSlots_ : analogSlots_;
    const uint16_t n = id & uint16_t(~kDigitalId);
    return n < table.size() ? table[n] : kNoSlot;
}

// The sink goes first because it points into the arrays and the slot table that are emptied below.
void AggregateIndex::clear() {
    sink_.reset();
    parser_.reset();
    recording_ = nullptr;
    ids_.clear();
    analogSlots_.clear();
    digitalSlots_.clear();
    minimum_ = {};
    maximum_ = {};
    readBuffer_ = {};
    framesDone_ = runFrames_ = 0;
    points = baseBucket = buckets = memoryBytes = 0;
    channelCount = 0;
    bytesParsed.store(0);
    elapsedMs.store(0.0);
    coveredPoints.store(0);
    permille.store(0);
    finished.store(false);
}

// Starts with clear, so any failure leaves an empty index that pump and query refuse.
bool AggregateIndex::prepare(const FileIndex& recording, const std::vector<uint16_t>& ids, uint64_t budgetBytes,
                             std::string& error) {
    clear();
    if (recording.shards.empty()) {
        error = trText("还没有打开录波文件，建不了索引");
        return false;
    }
    if (ids.empty()) {
        error = trText("没有指定要建索引的通道");
        return false;
    }
    const FrameLayout& layout = recording.ctx.layout;
    const uint32_t bits = std::min(layout.digitalBits, kMaxDigitalBits);
    const uint32_t analog = layout.analogChannels;
    const uint32_t ratio = layout.oversampleRatio;
    if ((bits == 0 && analog == 0) || ratio == 0 || recording.runFrames == 0) {
        error = trText("这份录制中既没有模拟通道也没有数字位，或没有任何帧，无法建立索引");
        return false;
    }
    if (budgetBytes < kMinBudgetBytes) {
        error = trText("索引预算小于 1 MB，桶会粗到没有意义");
        return false;
    }
    // A repeated id would take a second slot and count twice against the budget. Sorting also
    // places all digital ids after the analog ones, since they carry the top bit.
    std::vector<uint16_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (const uint16_t id : sorted) {
        const uint32_t n = id & uint16_t(~kDigitalId);
        if (!(id & kDigitalId) && n >= analog) {
            error = korvessan::trFmt("通道号 %u 超出这份录制的通道数 %u", n, analog);
            return false;
        }
        if ((id & kDigitalId) && n >= bits) {
            error = korvessan::trFmtCut(kDigitalMessageBytes, "数字位 D%u 超出这份配置的位数 %u", n, bits);
            return false;
        }
    }

    uint64_t timePoints = 0;
    // On overflow the count saturates instead of wrapping to a small value, so the width check
    // below sees a huge recording.
    if (__builtin_mul_overflow(recording.runFrames, uint64_t(ratio), &timePoints)) timePoints = UINT64_MAX;
    const uint64_t base = suggestBaseBucket(timePoints, uint32_t(sorted.size()), budgetBytes);
    if (base > kMaxBaseBucket) {
        error = trText("文件太长而预算太紧：基准桶宽已经超过 2^30 个时间点，索引没有意义");
        return false;
    }
    const uint64_t bucketCount = ceilDiv(timePoints, base);
    // Each slot owns one contiguous stretch of bucketCount entries, so bucket b of a slot is at
    // slot * bucketCount + b.
    minimum_.assign(sorted.size() * bucketCount, kEmptyMin);
    maximum_.assign(sorted.size() * bucketCount, kEmptyMax);
    analogSlots_.assign(analog, kNoSlot);
    digitalSlots_.assign(bits, kNoSlot);
    std::vector<std::pair<uint16_t, uint32_t>> digital;
    for (size_t slot = 0; slot < sorted.size(); ++slot) {
        const uint16_t id = sorted[slot];
        const uint32_t n = id & uint16_t(~kDigitalId);
        if (id & kDigitalId) {
            digitalSlots_[n] = uint16_t(slot);
            digital.emplace_back(uint16_t(slot), layout.digitalBit(n));
        } else {
            analogSlots_[n] = uint16_t(slot);
        }
    }

    ids_ = std::move(sorted);
    recording_ = &recording;
    runFrames_ = recording.runFrames;
    framesDone_ = 0;
    started_ = std::chrono::steady_clock::now();
    parser_ = std::make_unique<FrameParser>(layout);
    parser_->frameCap = kParserFrames;
    // Created only after the arrays and slot table have their final size, because it keeps their
    // addresses.
    sink_ = std::make_unique<detail::AggregateSink>(analogSlots_, std::move(digital), base, bucketCount,
                                                    minimum_.data(), maximum_.data());
    points = timePoints;
    baseBucket = base;
    buckets = bucketCount;
    channelCount = uint32_t(ids_.size());
    memoryBytes = 2 * 4 * uint64_t(ids_.size()) * bucketCount;
    return true;
}

// Call in sequence from one thread: each call continues at framesDone_. Since 0 means both
// "nothing left" and "failed", the caller tells them apart by the error text, which is emptied on
// entry.
uint64_t AggregateIndex::pump(uint64_t maxFrames, std::string& error) {
    error.clear();
    if (!recording_ || !parser_ || !sink_ || finished.load(std::memory_order_relaxed)) {
        error = trText("索引没准备好或已经建完了");
        return 0;
    }
    if (framesDone_ >= runFrames_ || maxFrames == 0) return 0;
    const uint64_t frames =
        std::min({maxFrames, runFrames_ - framesDone_, uint64_t(std::max<uint32_t>(parser_->frameCap, 1))});
    if (!recording_->readFrames(framesDone_, frames, readBuffer_, error)) return 0;
    // A partly consumed block would shift all later samples to wrong time points, so the build
    // stops instead of going on.
    if (parser_->parse(readBuffer_.data(), readBuffer_.size(), *sink_) != readBuffer_.size()) {
        error = trText("聚合解析没有消耗整块字节：文件与它的元数据布局不符");
        return 0;
    }
    framesDone_ += frames;
    const uint32_t ratio = recording_->ctx.layout.oversampleRatio;
    // Only whole base buckets count as covered. With 2048 frames at ratio 3 and 4096-point
    // buckets, 6144 points are parsed but 4096 reported, as the second bucket may still change.
    const uint64_t parsedPoints = framesDone_ > UINT64_MAX / ratio ? UINT64_MAX : framesDone_ * ratio;
    bytesParsed.store(framesDone_ * recording_->ctx.layout.frameBytes(), std::memory_order_relaxed);
    permille.store(uint32_t(framesDone_ * 1000 / std::max<uint64_t>(runFrames_, 1)), std::memory_order_relaxed);
    // After the buckets of the step: readers that see the new count see those buckets complete.
    coveredPoints.store(std::min(points, parsedPoints / baseBucket * baseBucket), std::memory_order_release);
    return frames;
}

bool AggregateIndex::build(const FileIndex& recording, const std::vector<uint16_t>& ids, uint64_t budgetBytes,
                           std::string& error, const std::function<bool(uint32_t)>& progress) {
    if (!prepare(recording, ids, budgetBytes, error)) return false;
    while (framesDone_ < runFrames_) {
        // Frames remain and the step is not zero, so a result of 0 here can only mean a failure.
        if (pump(kBuildStepFrames, error) == 0) {
            clear();
            return false;
        }
        // Asked after every step, including the last, so a false there still discards the index.
        // The closing call with 1000 has its result ignored.
        if (progress && !progress(permille.load(std::memory_order_relaxed))) {
            error = trText("建索引被取消");
            clear();
            return false;
        }
    }
    finish();
    if (progress) progress(1000);
    return true;
}

// Declares all points covered without checking framesDone_, so call it only once the whole run has
// been pumped. A second call changes nothing, and the elapsed time counts from prepare.
void AggregateIndex::finish() {
    if (!recording_ || minimum_.empty() || finished.load(std::memory_order_relaxed)) return;
    coveredPoints.store(points, std::memory_order_relaxed);
    permille.store(1000, std::memory_order_relaxed);
    elapsedMs.store(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count(),
                    std::memory_order_relaxed);
    // Stored last with release: a query that sees the flag also sees the final buckets, including
    // a shorter last one.
    finished.store(true, std::memory_order_release);
}

uint32_t AggregateIndex::query(uint16_t id, uint64_t from, uint64_t to, uint32_t columns, IndexBucket* out,
                               uint32_t capacity) const {
    if (minimum_.empty() || !out || columns == 0) return 0;
    const uint16_t slot = slot_of(id);
    if (slot == kNoSlot) return 0;
    const bool done = finished.load(std::memory_order_acquire);
    const uint64_t end = done ? points : coveredPoints.load(std::memory_order_acquire);
    const uint64_t lo = std::min(from, end);
    const uint64_t hi = std::min(to, end);
    if (lo >= hi) return 0;

    const uint64_t per = ceilDiv(hi - lo, columns);
    const uint64_t k = ceilDiv(per, baseBucket);
    // Widths are powers of two times the base bucket and columns start at multiples of the width,
    // so small scrolls keep the same column borders. With base 16, a range of 1000 points in 10
    // columns needs 100 points each, or 7 buckets, rounded up to 8: width 128.
    const uint64_t width = k < 2 ? baseBucket : baseBucket * std::bit_ceil(k);
    const uint64_t firstColumn = lo / width;
    // A finished index includes its partial last column: 1100 points at width 128 give 9 columns,
    // the last holding 76 points. During the build a column that is not fully covered is left out,
    // as its extremes could still change.
    const uint64_t endColumn = done ? ceilDiv(end, width) : end / width;
    // Answers completely or not at all, so the caller never gets a silently shortened range.
    if (firstColumn >= endColumn || endColumn - firstColumn > std::min(columns, capacity)) return 0;

    const float* minimum = minimum_.data() + uint64_t(slot) * buckets;
    const float* maximum = maximum_.data() + uint64_t(slot) * buckets;
    const uint64_t span = width / baseBucket;
    uint32_t written = 0;
    for (uint64_t c = firstColumn; c < endColumn; ++c) {
        IndexBucket& column = out[written++];
        column.start = c * width;
        column.count = std::min(column.start + width, points) - column.start;
        float low = kEmptyMin, high = kEmptyMax;
        bool valid = false;
        const uint64_t firstBucket = column.start / baseBucket;
        const uint64_t lastBucket = std::min(firstBucket + span, buckets);
        for (uint64_t b = firstBucket; b < lastBucket; ++b) {
            // Skips buckets that received no usable value, such as those holding only NaN, so the
            // empty markers never reach the result.
            if (maximum[b] < minimum[b]) continue;
            low = std::min(low, minimum[b]);
            high = std::max(high, maximum[b]);
            valid = true;
        }
        column.min = valid ? low : 0.0f;
        column.max = valid ? high : 0.0f;
        column.valid = valid;
    }
    return written;
}

}  // namespace dsp
