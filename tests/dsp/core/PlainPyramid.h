/*
 * Keeps minimum and maximum aggregates per bucket in the plainest way and compares a WaveformLod
 * with them. Samples enter through push, which fills the open level-0 bucket; a closed bucket
 * climbs through commit and commitUp, which call each other until a parent is still open or the
 * top is reached. expectSamePyramid expects both pyramids to have the same sizes and hold the same
 * samples.
 */
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/WaveformLod.h"

// The level-of-detail pyramid as its rules read, one sample at a time, with a bucket's aggregate
// written into its ring when the next bucket of its level begins and merged into the level above.
// The fast push must give exactly what this gives, bucket for bucket at every level.
class PlainPyramid {
public:
    using Agg = wave::WaveformLod::Agg;
    using Bucket = wave::WaveformLod::BucketAgg;

    // base and levels must be at least 1, as size divides the capacity and push uses level 0
    // unchecked. Capacity 1000 with base 16 gives rings of 64 (62 + 2), 64 (31 + 2 rounded up) and
    // 32 (15 + 2 rounded up).
    PlainPyramid(uint64_t capacity, uint64_t base, uint32_t levels) : base_(base) {
        for (uint64_t size = base; levels_.size() < levels; size *= 2) {
            Level l;
            l.size = size;
            l.ring.resize(std::bit_ceil(capacity / size + 2));
            levels_.push_back(l);
        }
    }

    void push(float x) {
        const uint64_t k = pushed_++;
        if (missing_ == 0) {
            // A full bucket stays open until the next sample: with base 16, sample 16 commits
            // bucket 0. This must precede the overwriting of current and agg.
            if (levels_[0].current >= 0) commit(0);
            levels_[0].current = int64_t(started_++);
            levels_[0].agg = Agg{};
            missing_ = base_;
        }
        --missing_;
        levels_[0].agg.add(x, k);
    }

    // What getBuckets over everything held returns for the level.
    std::vector<Bucket> buckets(uint32_t level) const {
        const Level& l = levels_[level];
        std::vector<Bucket> out;
        if (l.current < 0) return out;
        const uint64_t ring = l.ring.size();
        // With a ring of 64 and bucket 70 open, committed is 70 and j starts at 6. Slot 6 still
        // holds bucket 6, so bucket 70 has to be read from agg.
        for (uint64_t j = l.committed > ring ? l.committed - ring : 0; j <= uint64_t(l.current); ++j) {
            const Agg& a = j == uint64_t(l.current) ? l.agg : l.ring[j % ring];
            if (a.valid)
                out.push_back(Bucket{j * l.size, j * l.size + l.size - 1, a.minIndex, a.maxIndex, a.min, a.max, true});
        }
        return out;
    }

private:
    struct Level {
        uint64_t size = 0;
        std::vector<Agg> ring;
        uint64_t committed = 0;
        int64_t current = -1;
        Agg agg;
    };

    void commit(uint32_t r) {
        const uint64_t c = uint64_t(levels_[r].current);
        levels_[r].ring[c % levels_[r].ring.size()] = levels_[r].agg;
        levels_[r].committed = c + 1;
        if (r + 1 < levels_.size()) commitUp(r + 1, c, levels_[r].agg);
    }

    void commitUp(uint32_t r, uint64_t child, const Agg& agg) {
        const auto parent = int64_t(child / 2);
        // Children 2 and 3 share parent 1, so a parent closes only when a child of a later pair is
        // committed.
        if (parent != levels_[r].current) {
            if (levels_[r].current >= 0) commit(r);
            levels_[r].current = parent;
            levels_[r].agg = Agg{};
        }
        levels_[r].agg.merge(agg);
    }

    uint64_t base_;
    std::vector<Level> levels_;
    uint64_t pushed_ = 0;
    uint64_t started_ = 0;
    uint64_t missing_ = 0;
};

// Every level of `lod` against the reference, extremes compared bit for bit (so -0 is not 0).
inline void expectSamePyramid(const wave::WaveformLod& lod, const PlainPyramid& plain, const std::string& where) {
    std::vector<wave::WaveformLod::BucketAgg> got(1 << 16);
    for (uint32_t level = 0; level < lod.levelCount(); ++level) {
        const uint64_t size = lod.bucketSizeAt(level);
        got.resize(1 << 16);
        // getBuckets fills got at full length before this resize trims it, hence the restored
        // length for each level.
        got.resize(lod.getBuckets(0, UINT64_MAX, size, got.data(), got.size()));
        const std::vector<wave::WaveformLod::BucketAgg> want = plain.buckets(level);
        ASSERT_EQ(got.size(), want.size()) << where << ", level " << level;
        for (size_t i = 0; i < got.size(); ++i) {
            const auto& g = got[i];
            const auto& w = want[i];
            ASSERT_TRUE(g.first == w.first && g.last == w.last && g.minIndex == w.minIndex &&
                        g.maxIndex == w.maxIndex && std::bit_cast<uint32_t>(g.min) == std::bit_cast<uint32_t>(w.min) &&
                        std::bit_cast<uint32_t>(g.max) == std::bit_cast<uint32_t>(w.max))
                << where << ", level " << level << ", bucket at " << w.first << ": got min " << g.min << " @"
                << g.minIndex << " max " << g.max << " @" << g.maxIndex << ", want min " << w.min << " @" << w.minIndex
                << " max " << w.max << " @" << w.maxIndex;
        }
    }
}
