#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dsp/processing/SpectraCore.h"
#include "dsp/processing/SpectraPlan.h"

namespace gui {

// Copies `count` raw samples from position `start` on into `out`; returns how many it wrote from
// `start` on. Anything short of `count` means the samples are not available (yet, or any more).
using SpectroFetch = std::function<uint64_t(uint64_t start, uint64_t count, float* out)>;

// The most recently computed spectrum columns of one plan and one signal, in a ring addressed by
// absolute column index: column c can only live in slot c mod capacity, and is cached exactly when
// that slot's tag is c. Column c is the window of analysis samples c * hop .. c * hop + N - 1.
struct SpectroCache {
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr uint64_t kBudgetBytes = 0x800000;  // 8 MiB of cells and tags

    std::vector<dsp::SpectraCell> cells;  // capacity x rows; slot s at s * rows, row 0 the lowest frequency
    std::vector<uint32_t> tags;           // per slot: the column it holds, or kEmpty
    uint32_t rows = 0;
    uint32_t minColumn = kEmpty;  // lowest column stored since the last reset
    uint32_t maxColumn = 0;       // highest column stored since the last reset
    uint32_t filled = 0;
    uint32_t capacity = 0;
    uint64_t planFingerprint = 0;
    uint64_t key = 0;        // the content key given with the plan (signal and data generation)
    bool budgetHit = false;  // the last ensure left columns of its range unvisited
    bool clipped = false;    // the last ensure was asked for more columns than there are slots

    // Slots for columns of `rows` cells within the budget: 8 bytes a cell and a 4-byte tag; at least 1.
    static uint32_t capacityFor(uint32_t rows);

    // True when the columns are kept (same plan fingerprint, key and rows); false when it was reset
    // for the new plan, or cleared for a plan that is not valid or has no rows.
    bool adopt(const dsp::SpectraPlan& plan, uint64_t key);
    // Computes the missing columns of [first, end), newest first, at most `budget` of them (0: no
    // limit); returns how many it computed. A column whose samples the fetch cannot deliver whole, or
    // that the analyzer refuses, stays missing and is tried again by the next call.
    uint64_t ensure(dsp::SpectraAnalyzer& analyzer, uint32_t first, uint32_t end, uint32_t budget,
                    const SpectroFetch& fetch);
    // The rows cells of column c, or null when it is not cached.
    const dsp::SpectraCell* column(uint32_t c) const;
    uint64_t bytesUsed() const;
    // Bytes of the per-call buffers (one column and the raw samples of one window).
    uint64_t scratchBytes() const { return uint64_t(scratch_.capacity()) * 8 + uint64_t(raw_.capacity()) * 4; }
    void clear();

private:
    std::vector<dsp::SpectraCell> scratch_;
    std::vector<float> raw_;  // only grows
};

}  // namespace gui
