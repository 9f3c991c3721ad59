/*
 * Holds one process-wide hook in an atomic pointer and asks it for an errno at a given step.
 */
#include "platform/FileFaults.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<FileFaultHook> g_hook{nullptr};

}  // namespace

void setFileFaultHook(FileFaultHook hook) { g_hook.store(hook); }

int injectedFileFault(FileStep step, const std::string& path, uint64_t bytes) {
    // One load serves both the test and the call, so a hook cleared in between cannot be called as
    // null.
    const FileFaultHook hook = g_hook.load(std::memory_order_relaxed);
    return hook ? hook(step, path, bytes) : 0;
}

}  // namespace platform
