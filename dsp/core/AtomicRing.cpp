#include "dsp/core/AtomicRing.h"

#include <sys/mman.h>

#include <new>

namespace dsp {

namespace {

constexpr uint64_t kHugePage = uint64_t(2) << 20;

std::align_val_t alignmentFor(uint64_t bytes) { return std::align_val_t(bytes >= kHugePage ? kHugePage : 64); }

}  // namespace

void* allocateLines(uint64_t bytes) {
    void* storage = ::operator new[](bytes, alignmentFor(bytes));
    // Only advice: where the system keeps to small pages, the storage works all the same.
    if (bytes >= kHugePage) madvise(storage, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
    return storage;
}

void freeLines(void* storage, uint64_t bytes) { ::operator delete[](storage, alignmentFor(bytes)); }

}  // namespace dsp
