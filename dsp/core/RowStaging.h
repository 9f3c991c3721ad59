#pragma once

#include <cstdint>

#include "dsp/core/AnalogRows.h"
#include "dsp/core/BucketExtremes.h"

namespace dsp {

// A pass of the display store's write path over interleaved rows: a group of channels, converted
// row by row, reduced into base buckets while the rows are in registers and turned into one column
// per channel for the rings.
constexpr uint32_t kStageChannels = 16;
constexpr uint32_t kStageRows = 256;  // a multiple of wave::kBucket16
constexpr uint32_t kStageBuckets = kStageRows / wave::kBucket16;

// Rows [first, first + count) of channels [c0, c0 + kStageChannels), count a multiple of
// wave::kBucket16 and at most kStageRows: channel c0 + k goes to columns[k * kStageRows + i] for
// row first + i, and its base bucket b to buckets[k * kStageBuckets + b]. Entries of channels at or
// beyond rows.channels are left as they are or hold anything.
// The wide kernel, or in sanitizer builds its plain twin.
void stageRows(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, float* columns,
               wave::Extremes* buckets);
// The wide kernel: sixteen channels of a row at a time.
void stageRowsWide(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, float* columns,
                   wave::Extremes* buckets);
// Its plain twin: a channel at a time through the column converters and the per-sample aggregate.
void stageRowsPlain(const AnalogRows& rows, uint64_t first, uint32_t count, uint32_t c0, float* columns,
                    wave::Extremes* buckets);

}  // namespace dsp
