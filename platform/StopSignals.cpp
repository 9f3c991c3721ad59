/*
 * Turns the stop signals into one flag that the handler sets, stopRequested() polls and nothing
 * here clears.
 */
#include "platform/StopSignals.h"

#include <signal.h>

#include <atomic>

namespace platform {

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void onStop(int) { g_stop.store(true); }

}  // namespace

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStop;
    // Interrupted reads and writes resume; poll still fails with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool stopRequested() { return g_stop.load(); }

}  // namespace platform
