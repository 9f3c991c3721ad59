#pragma once

// Polls a condition every millisecond; false when it still fails after the limit. A liveness guard with
// a generous limit, not a timing assertion.
#include <chrono>
#include <thread>

namespace kvtest {

template <typename Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace kvtest
