#pragma once

// What the aggregate index's tests share: a recording opened for a test, and a brute-force answer, the
// extremes of every query column scanned from all parsed samples of the recorded stream.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "RecordedStreams.h"
#include "dsp/recording/AggregateIndex.h"

namespace readertest {

constexpr uint64_t kIndexBudget = 16 << 20;
constexpr uint16_t kDigital = dsp::AggregateIndex::kDigitalId;

// The test fails at once when the recording cannot be opened.
struct Opened {
    dsp::FileIndex index;
    bool ok = false;
    explicit Opened(const std::string& dir) {
        std::string error;
        ok = index.open(dir, dsp::FileIndex::WholeDirectory, error);
        EXPECT_TRUE(ok) << error;
    }
};

// Value of time point `point` of id (analog channel, or 0x8000 | digital bit).
inline float valueAt(const ParsedStream& parsed, const dsp::FrameLayout& layout, uint16_t id, uint64_t point) {
    if (id & dsp::AggregateIndex::kDigitalId)
        return float((parsed.digital[point] >> layout.digitalBit(id & 0x7FFF)) & 1);
    return parsed.analog[id][point];
}

// Checks an answer of `query(id, from, to, columns, …)`: contiguous columns of one width that is a power
// of two of base buckets, from the column holding `from` to `end` (the covered points), each holding the
// extremes of its own time points.
inline void expectScannedColumns(const dsp::AggregateIndex& index, const ParsedStream& parsed,
                                 const dsp::FrameLayout& layout, uint16_t id, uint64_t from, uint64_t to,
                                 uint32_t columns, const std::vector<dsp::IndexBucket>& out, uint32_t written,
                                 uint64_t end, bool finished) {
    const uint64_t lo = std::min(from, end), hi = std::min(to, end);
    if (lo >= hi) {
        EXPECT_EQ(written, 0u);
        return;
    }
    const uint64_t per = (hi - lo + columns - 1) / columns;
    const uint64_t k = (per + index.baseBucket - 1) / index.baseBucket;
    const uint64_t width = k < 2 ? index.baseBucket : index.baseBucket * std::bit_ceil(k);
    const uint64_t first = lo / width;
    const uint64_t last = finished ? (end + width - 1) / width : end / width;
    const uint64_t expected = last > first && last - first <= columns ? last - first : 0;
    ASSERT_EQ(written, expected) << "width " << width;
    for (uint32_t c = 0; c < written; ++c) {
        const dsp::IndexBucket& column = out[c];
        ASSERT_EQ(column.start, (first + c) * width) << c;
        ASSERT_EQ(column.count, std::min(column.start + width, index.points) - column.start) << c;
        ASSERT_LE(column.start + column.count, end) << c;
        float low = 0, high = 0;
        bool valid = false;
        for (uint64_t p = column.start; p < column.start + column.count; ++p) {
            const float v = valueAt(parsed, layout, id, p);
            if (std::isnan(v)) continue;
            low = valid ? std::min(low, v) : v;
            high = valid ? std::max(high, v) : v;
            valid = true;
        }
        ASSERT_EQ(column.valid, valid) << c;
        ASSERT_EQ(column.min, low) << c;
        ASSERT_EQ(column.max, high) << c;
    }
}

}  // namespace readertest
