#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/core/AtomicRing.h"
#include "dsp/core/RowStaging.h"

namespace kvtest {

// Line storage for the sixteen channels of a row pass and its base buckets, to compare the wide
// kernel with its plain twin.
struct StagePassTargets {
    std::vector<dsp::LineArray<std::atomic<uint64_t>>> lines;
    std::vector<wave::Extremes> buckets = std::vector<wave::Extremes>(dsp::kStageChannels * dsp::kStageBuckets);

    StagePassTargets() {
        for (uint32_t k = 0; k < dsp::kStageChannels; ++k) lines.emplace_back(dsp::kStageRows / 2);
    }
    dsp::StageTargets targets() {
        dsp::StageTargets to;
        for (uint32_t k = 0; k < dsp::kStageChannels; ++k) to.lines[k] = lines[k].get();
        to.buckets = buckets.data();
        return to;
    }
    // The first `count` samples of channel k.
    std::vector<float> samples(uint32_t k, uint32_t count) const {
        std::vector<float> out(count);
        for (uint32_t i = 0; i < count / 2; ++i) {
            const uint64_t pair = lines[k][i].load(std::memory_order_relaxed);
            std::memcpy(out.data() + 2 * i, &pair, sizeof pair);
        }
        return out;
    }
};

}  // namespace kvtest
