/*
 * Keeps computed spectrum columns in a ring, so that a scrolling view only pays for new ones.
 * adopt sizes the ring for a plan and key and has to come first, since ensure and column do
 * nothing while rows or capacity is 0. ensure then fills missing columns through the caller's
 * fetch, and column looks them up by tag.
 */
#include "gui/panels/SpectroCache.h"

#include <algorithm>

namespace gui {

uint32_t SpectroCache::capacityFor(uint32_t rows) {
    // With 256 rows a column takes 2052 bytes, so 8388608 / 2052 gives 4088 slots.
    const uint64_t perColumn = uint64_t(rows) * 8 + 4;
    return uint32_t(std::max<uint64_t>(kBudgetBytes / perColumn, 1));
}

bool SpectroCache::adopt(const dsp::SpectraPlan& plan, uint64_t newKey) {
    if (!plan.ok || plan.rows == 0) {
        clear();
        return false;
    }
    const uint64_t fingerprint = plan.fingerprint();
    if (fingerprint == planFingerprint && newKey == key && plan.rows == rows && !tags.empty()) return true;
    planFingerprint = fingerprint;
    key = newKey;
    rows = plan.rows;
    capacity = capacityFor(rows);
    cells.assign(size_t(capacity) * rows, dsp::SpectraCell{});
    tags.assign(capacity, kEmpty);
    filled = 0;
    minColumn = kEmpty;
    maxColumn = 0;
    budgetHit = false;
    clipped = false;
    return false;
}

uint64_t SpectroCache::ensure(dsp::SpectraAnalyzer& analyzer, uint32_t first, uint32_t end, uint32_t budget,
                              const SpectroFetch& fetch) {
    budgetHit = false;
    clipped = false;
    if (rows == 0 || capacity == 0 || first >= end || !fetch) return 0;
    if (capacity < end - first) {
        clipped = true;
        // Keeps the newest columns. A range no longer than the ring also means that no two of its
        // columns share a slot.
        first = end - capacity;
    }
    scratch_.assign(rows, dsp::SpectraCell{});
    const uint64_t hop = analyzer.plan().hop;
    uint64_t computed = 0;
    for (uint32_t c = end; c-- > first;) {
        // Checked before the tag, so budgetHit can be set even when the columns left over are all
        // cached.
        if (budget != 0 && computed >= budget) {
            budgetHit = true;
            break;
        }
        const uint32_t slot = c % capacity;
        if (tags[slot] == c) continue;
        // In 64 bits: c x hop passes 2^32 analysis samples long before c does.
        const uint64_t position = uint64_t(c) * hop;
        uint64_t start = 0, count = 0;
        analyzer.rawSpanForColumn(position, start, count);
        if (count == 0) continue;
        if (raw_.size() < count) raw_.resize(count, 0.0f);
        // Leaving before the tag is written keeps the slot's former column readable.
        if (fetch(start, count, raw_.data()) < count) continue;
        if (!analyzer.columnFromRaw(raw_.data(), count, start, position, scratch_.data())) continue;
        // Replacing an older column leaves filled unchanged, so it counts occupied slots.
        if (tags[slot] == kEmpty) ++filled;
        tags[slot] = c;
        std::copy(scratch_.begin(), scratch_.end(), cells.begin() + ptrdiff_t(size_t(slot) * rows));
        minColumn = std::min(minColumn, c);
        maxColumn = std::max(maxColumn, c);
        ++computed;
    }
    return computed;
}

const dsp::SpectraCell* SpectroCache::column(uint32_t c) const {
    if (rows == 0 || capacity == 0) return nullptr;
    const uint32_t slot = c % capacity;
    return tags[slot] == c ? cells.data() + size_t(slot) * rows : nullptr;
}

uint64_t SpectroCache::bytesUsed() const { return uint64_t(cells.size()) * 8 + uint64_t(tags.size()) * 4; }

void SpectroCache::clear() {
    cells.clear();
    tags.clear();
    capacity = 0;
    rows = 0;
    minColumn = kEmpty;
    maxColumn = 0;
    filled = 0;
    planFingerprint = 0;
    key = 0;
    budgetHit = false;
    clipped = false;
}

}  // namespace gui
