#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/core/AnalogRows.h"
#include "dsp/core/BucketExtremes.h"

namespace dsp {

// A pass of the display store's write path over interleaved rows: a group of channels, converted
// row by row, reduced into base buckets while the rows are in registers and stored straight into
// the channels' rings, a whole cache line of a channel at a time.
constexpr uint32_t kStageChannels = 16;
constexpr uint32_t kStageRows = 1024;  // a multiple of wave::kBucket16
constexpr uint32_t kStageBuckets = kStageRows / wave::kBucket16;

// Where a pass puts channel c0 + k: its samples two to a word (the earlier one in the low half) from
// the line-aligned lines[k] on, and its base bucket b at buckets[k * kStageBuckets + b]. The lines
// are streamed past the caches in wide builds (the writer fences them with streamFence) and stored
// word by word in plain ones. A channel whose line is null keeps only its buckets: a group's lanes
// beyond the store's channels are never stored, as streaming many lanes into one spare line is
// many times slower than the pass. Buckets of channels at or beyond rows.channels get anything.
struct StageTargets {
    std::atomic<uint64_t>* lines[kStageChannels];
    wave::Extremes* buckets;
};

// Rows [first, first + count) of channels [c0, c0 + kStageChannels), count a multiple of
// wave::kBucket16 and at most kStageRows.
// The wide kernel, or in sanitizer builds its plain twin.
void stageRows(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, const StageTargets& to);
// The wide kernel: sixteen channels of a row at a time.
void stageRowsWide(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, const StageTargets& to);
// Its plain twin: a channel at a time through the column converters and the per-sample aggregate.
void stageRowsPlain(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, const StageTargets& to);

}  // namespace dsp
