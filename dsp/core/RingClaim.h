#pragma once

#include <atomic>
#include <cstdint>

namespace dsp {

// How the display store's writer tells lock-free readers which ring places it may be replacing: before
// it stores anything it claims the end of what it will store (an index in the rings' own count, here
// samples), and a reader re-reads the claim after copying and drops whatever a ring below the claim
// it may have read. Every change of the claim is a read-modify-write (acquire and release), and so
// is the re-read: either the re-read follows a claim in the claim's order and reads that claim or a
// later one, or the claim reads the re-read's value, and then everything the reader copied was read
// before the writer stored anything after that claim. A reset is counted when it begins (a
// read-modify-write, so nothing after it moves before it) and when it ends, around the rings' counts
// going back to 0 and the claim's: a reader that reads the count before the rings' counts and checks
// it after its re-read (unchangedSince) sees it change whenever it may have read a store of a reset
// or after it, which belong to other indices than it asked for. One claim covers every ring of a
// channel: its samples and each level of its pyramid.
class RingClaim {
public:
    // Raises the claim to `end`, true when it did; false, doing nothing, when it is there already.
    bool claim(uint64_t end) {
        if (end <= mine_) return false;
        mine_ = end;
        claimed_.exchange(end, std::memory_order_acq_rel);
        return true;
    }
    // Calls resetCounts, which sets the rings' counts back to 0, inside the reset.
    template <class ResetCounts>
    void reset(ResetCounts&& resetCounts) {
        resets_.fetch_add(1, std::memory_order_acq_rel);
        resetCounts();
        mine_ = 0;
        claimed_.exchange(0, std::memory_order_acq_rel);
        resets_.fetch_add(1, std::memory_order_release);
    }
    // For a reader, after its copy.
    uint64_t reread() const { return claimed_.fetch_add(0, std::memory_order_acq_rel); }
    // For a reader, before it reads the rings' counts; after reread, unchangedSince says whether
    // what it read is kept.
    uint64_t resets() const { return resets_.load(std::memory_order_acquire); }
    bool unchangedSince(uint64_t resets) const { return resets % 2 == 0 && this->resets() == resets; }

private:
    mutable std::atomic<uint64_t> claimed_{0};
    std::atomic<uint64_t> resets_{0};
    uint64_t mine_ = 0;
};

}  // namespace dsp
