#pragma once

#include <cstdint>
#include <vector>

#include "gui/source/CanvasViewRequest.h"

namespace gui {

// The one span of a recording that the playback display store holds for all canvases.
struct LoadedSegmentPlan {
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    bool hasPrimary = false;         // one request was chosen first and is served in full
    uint64_t primary = 0;            // its position in the request list
    std::vector<uint64_t> unserved;  // positions of requests the span leaves out, in list order
};

// Merges the canvases' requests into one span of at most `capacitySeconds` inside [0, fileSeconds]: the
// canvas moved most often first, then, as long as the span still fits, the request that widens it least.
// A negative capacity or length counts as 0; a capacity of 0 does not cut the widths.
LoadedSegmentPlan planLoadedSegment(const std::vector<CanvasViewRequest>& requests, double capacitySeconds,
                                    double fileSeconds);

}  // namespace gui
