/*
 * Runs an index build on a worker thread that pumps steps until nothing is left, a step fails or
 * `cancel` is seen between two steps.
 */
#include "dsp/recording/IndexJob.h"

#include "dsp/core/TranslationHook.h"

namespace dsp {

IndexJob::~IndexJob() {
    cancel.store(true);
    wait();
}

bool IndexJob::start(AggregateIndex& index, std::string& error, uint64_t stepFrames) {
    if (running.load()) {
        error = korvessan::trText("已经有一个建索引的任务在跑");
        return false;
    }
    if (index.buckets == 0) {
        error = korvessan::trText("索引还没 prepare 好，起不了任务");
        return false;
    }
    // A job that ended but was never waited for: a thread object must be joined before it is replaced.
    wait();
    error.clear();
    this->error.clear();
    index_ = &index;
    step_ = stepFrames == 0 ? kDefaultStepFrames : stepFrames;
    cancel.store(false);
    // Set before the thread exists; set afterwards, it could overwrite the worker's final false
    // and leave the job looking busy.
    running.store(true);
    thread_ = std::thread(&IndexJob::threadMain, this);
    return true;
}

void IndexJob::wait() {
    if (thread_.joinable()) thread_.join();
}

void IndexJob::threadMain() {
    std::string stepError;
    while (!cancel.load()) {
        if (index_->pump(step_, stepError) > 0) continue;
        // A pump of 0 without a text means the run is done. A cancelled job leaves the loop at its
        // condition, so it neither finishes the index nor sets an error.
        if (stepError.empty()) {
            index_->finish();
        } else {
            error = stepError;
        }
        break;
    }
    running.store(false);
}

}  // namespace dsp
