#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "dsp/recording/AggregateIndex.h"

namespace dsp {

// Builds a prepared index on a thread of its own, one step at a time, until the run is done, a step fails
// or `cancel` is set. The owner cancels with `cancel` and wait, and waits before it clears, prepares or
// destroys the index and before the next start.
class IndexJob {
public:
    static constexpr uint64_t kDefaultStepFrames = 2048;

    IndexJob() = default;
    ~IndexJob();
    IndexJob(const IndexJob&) = delete;
    IndexJob& operator=(const IndexJob&) = delete;

    // `stepFrames` 0 means 2048.
    bool start(AggregateIndex& index, std::string& error, uint64_t stepFrames = 0);
    void wait();

    std::atomic<bool> cancel{false};
    std::atomic<bool> running{false};
    // The failure of the last job; written before `running` drops, to be read only after.
    std::string error;

private:
    void threadMain();

    std::thread thread_;
    AggregateIndex* index_ = nullptr;
    uint64_t step_ = kDefaultStepFrames;
};

}  // namespace dsp
