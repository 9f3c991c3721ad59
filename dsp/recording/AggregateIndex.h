#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dsp/core/FrameParser.h"
#include "dsp/core/ParseSink.h"
#include "dsp/recording/FileIndex.h"

namespace dsp {

// One answer column of AggregateIndex::query.
struct IndexBucket {
    uint64_t start = 0;  // first time point of the column
    uint64_t count = 0;  // time points in it; the last column of a finished index may be shorter
    float min = 0.0f;
    float max = 0.0f;
    bool valid = false;  // at least one value fell into it; min and max are 0 otherwise
};

namespace detail {

// Folds parsed samples into the index's base buckets: the smallest and the largest value per bucket of
// every indexed analog channel and digital bit. NaN samples change nothing.
class AggregateSink : public IParseSink {
public:
    // `analogSlots` has one entry per analog channel of the recording; `digital` lists the indexed bits
    // as (slot, bit position in the 64-bit digital word), in ascending id order.
    AggregateSink(const std::vector<uint16_t>& analogSlots, std::vector<std::pair<uint16_t, uint32_t>> digital,
                  uint64_t baseBucket, uint64_t buckets, float* minimum, float* maximum);
    ~AggregateSink() override;

    void onAnalog(uint16_t channel, const float* samples, uint32_t count) override;
    void onDigital(const uint64_t* words, uint32_t count) override;
    void onRawFrames(const uint8_t* bytes, uint32_t byteCount) override;

private:
    const std::vector<uint16_t>& analogSlots_;
    std::vector<std::pair<uint16_t, uint32_t>> digital_;
    uint32_t shift_;  // log2 of the base bucket
    uint64_t buckets_;
    float* minimum_;
    float* maximum_;
    std::vector<uint64_t> analogPoints_;  // next time point per analog channel
    uint64_t digitalPoints_ = 0;
};

}  // namespace detail

// Min/max index over the current run of a recording for the whole-run contour: for every chosen analog
// channel (id n) or digital bit (id 0x8000 | n), the extremes of every base bucket of time points. Built
// step by step, possibly by an IndexJob on its own thread; queries merge base buckets into columns and,
// while the build runs, answer up to the covered time points only.
//
// Threads: while a job runs, it alone writes the arrays, the sink and the progress; the interface reads
// the public fields and calls query. Covered points, progress and the finished flag are published with
// release after a step's buckets are final; query acquires them first. clear, prepare and the destructor
// run only while no job runs.
class AggregateIndex {
public:
    static constexpr uint16_t kNoSlot = 0xFFFF;
    static constexpr uint16_t kDigitalId = 0x8000;
    static constexpr uint64_t kMinBudgetBytes = 1048576;
    static constexpr uint64_t kMaxBaseBucket = 1ull << 30;
    static constexpr uint32_t kParserFrames = 8192;
    static constexpr uint64_t kBuildStepFrames = 2048;

    AggregateIndex();
    ~AggregateIndex();
    AggregateIndex(const AggregateIndex&) = delete;
    AggregateIndex& operator=(const AggregateIndex&) = delete;

    // An empty index for the recording's current run. The recording must outlive the index (or the next
    // clear or prepare) and must not be read by another thread while the index reads it.
    bool prepare(const FileIndex& recording, const std::vector<uint16_t>& ids, uint64_t budgetBytes,
                 std::string& error);
    // Reads and folds up to `maxFrames` next frames; the frames processed, 0 when nothing was done
    // (with a sentence when something failed).
    uint64_t pump(uint64_t maxFrames, std::string& error);
    // prepare, then the whole run in steps; `progress` (thousandths) may cancel by returning false. The
    // index is empty after a failure or a cancel.
    bool build(const FileIndex& recording, const std::vector<uint16_t>& ids, uint64_t budgetBytes, std::string& error,
               const std::function<bool(uint32_t)>& progress);
    void finish();
    void clear();

    // Columns of whole powers of two of base buckets, from the column holding `from` to the end of the
    // indexed data; `to` only sets the width. 0 when nothing is indexed there or the columns exceed
    // min(columns, capacity).
    uint32_t query(uint16_t id, uint64_t from, uint64_t to, uint32_t columns, IndexBucket* out,
                   uint32_t capacity) const;
    uint16_t slot_of(uint16_t id) const;
    uint64_t needed_bucket(uint64_t points, uint32_t columns) const;
    static uint64_t suggestBaseBucket(uint64_t points, uint32_t channels, uint64_t budgetBytes);

    // The indexed ids, ascending.
    const std::vector<uint16_t>& ids() const { return ids_; }

    // Set by prepare.
    uint64_t points = 0;
    uint64_t baseBucket = 0;
    uint64_t buckets = 0;
    uint32_t channelCount = 0;
    uint64_t memoryBytes = 0;
    // Moved by the build.
    std::atomic<uint64_t> bytesParsed{0};
    std::atomic<double> elapsedMs{0.0};
    std::atomic<uint64_t> coveredPoints{0};
    std::atomic<uint32_t> permille{0};
    std::atomic<bool> finished{false};

private:
    const FileIndex* recording_ = nullptr;
    std::vector<uint16_t> ids_;
    std::vector<uint16_t> analogSlots_;
    std::vector<uint16_t> digitalSlots_;
    std::vector<float> minimum_;
    std::vector<float> maximum_;
    std::unique_ptr<FrameParser> parser_;
    std::unique_ptr<detail::AggregateSink> sink_;
    std::vector<uint8_t> readBuffer_;
    uint64_t framesDone_ = 0;
    uint64_t runFrames_ = 0;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace dsp
