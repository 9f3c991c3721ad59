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
// before the writer stored anything after that claim. One claim covers every ring of a channel: its
// samples and each level of its pyramid.
class RingClaim {
public:
    // Raises the claim to `end`, true when it did; false, doing nothing, when it is there already.
    bool claim(uint64_t end) {
        if (end <= mine_) return false;
        mine_ = end;
        claimed_.exchange(end, std::memory_order_acq_rel);
        return true;
    }
    void reset() {
        mine_ = 0;
        claimed_.exchange(0, std::memory_order_acq_rel);
    }
    // The writer's own value.
    uint64_t claimed() const { return mine_; }
    // For a reader, after its copy.
    uint64_t reread() const { return claimed_.fetch_add(0, std::memory_order_acq_rel); }

private:
    mutable std::atomic<uint64_t> claimed_{0};
    uint64_t mine_ = 0;
};

}  // namespace dsp
