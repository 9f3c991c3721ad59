/*
 * Keeps started programs in a list and, on each poll, drops those that have ended, reporting a
 * nonzero status to their callback.
 */
#include "app/ProgramWatch.h"

namespace gui {

void ProgramWatch::watch(platform::ChildProgram program, std::function<void(int status)> onFailure) {
    if (program.running()) watched_.push_back(Watched{std::move(program), std::move(onFailure)});
}

void ProgramWatch::poll() {
    for (size_t i = 0; i < watched_.size();) {
        int status = 0;
        if (!watched_[i].program.finished(status)) {
            ++i;
            continue;
        }
        // Moved out and erased before the call, so a callback may call watch() without disturbing
        // this entry.
        std::function<void(int)> onFailure = std::move(watched_[i].onFailure);
        watched_.erase(watched_.begin() + static_cast<long>(i));
        if (status != 0 && onFailure) onFailure(status);
    }
}

}  // namespace gui
