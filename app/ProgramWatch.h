#pragma once

#include <functional>
#include <vector>

#include "platform/Spawn.h"

namespace gui {

// Started programs watched until they end, never waited for: a desktop opener tells its failure
// only by its exit status. Interface thread; poll once per frame.
class ProgramWatch {
public:
    // Keeps `program` until it ends; then `onFailure` runs with its exit status when that is not 0
    // (-1 when it ended by a signal).
    void watch(platform::ChildProgram program, std::function<void(int status)> onFailure);
    void poll();
    size_t pending() const { return watched_.size(); }

private:
    struct Watched {
        platform::ChildProgram program;
        std::function<void(int)> onFailure;
    };
    std::vector<Watched> watched_;
};

}  // namespace gui
