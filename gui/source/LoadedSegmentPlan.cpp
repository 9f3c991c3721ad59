/*
 * Picks the one stretch of a recording to load for several canvases. Each request with a positive
 * span becomes an interval inside the file; the one with the most moves sets the initial span, and
 * a greedy loop widens it with the others while capacity allows. Whatever is still not taken is
 * reported as unserved.
 */
#include "gui/source/LoadedSegmentPlan.h"

#include <algorithm>

namespace gui {

namespace {

// Slack for the sums of seconds that make up a union's width.
constexpr double kFitSlack = 1e-9;

// One usable request as an interval; position is its index in the caller's list, which skipped
// requests would otherwise shift.
struct Candidate {
    uint64_t position = 0;
    double start = 0.0;
    double end = 0.0;
    uint64_t moves = 0;
    bool taken = false;
};

}  // namespace

LoadedSegmentPlan planLoadedSegment(const std::vector<CanvasViewRequest>& requests, double capacitySeconds,
                                    double fileSeconds) {
    const double capacity = capacitySeconds > 0.0 ? capacitySeconds : 0.0;
    const double length = fileSeconds > 0.0 ? fileSeconds : 0.0;
    LoadedSegmentPlan plan;

    std::vector<Candidate> candidates;
    for (uint64_t i = 0; i < requests.size(); ++i) {
        const CanvasViewRequest& request = requests[i];
        if (!(request.spanSeconds > 0.0)) continue;
        const double width = capacity > 0.0 ? std::min(capacity, request.spanSeconds) : request.spanSeconds;
        Candidate c{i, request.anchorSeconds - width / 2, 0.0, request.moveCount, false};
        // An interval over an edge is shifted, not cut, unless the file is shorter than it. In a
        // 60 s file, anchor 58 with span 8 gives 54 to 62, moved to 52 to 60.
        if (c.start < 0.0) c.start = 0.0;
        c.end = c.start + width;
        if (c.end > length) {
            c.end = length;
            c.start = std::max(0.0, length - width);
        }
        candidates.push_back(c);
    }
    if (candidates.empty()) {
        // With nothing requested, the span is the start of the file, as much as capacity holds.
        plan.endSeconds = std::min(length, capacity);
        return plan;
    }

    Candidate* primary = &candidates.front();
    for (Candidate& c : candidates)
        if (c.moves > primary->moves) primary = &c;
    primary->taken = true;
    plan.hasPrimary = true;
    plan.primary = primary->position;
    plan.startSeconds = primary->start;
    plan.endSeconds = primary->end;

    for (;;) {
        Candidate* best = nullptr;
        double bestWidth = 0.0;
        for (Candidate& c : candidates) {
            if (c.taken) continue;
            // Width of the union, gaps included. With capacity 10 and a primary of 20 to 24, an
            // interval 26 to 28 makes 8 and is taken; 30 to 34 would then make 14 and is left out.
            const double width = std::max(plan.endSeconds, c.end) - std::min(plan.startSeconds, c.start);
            if (!best || width < bestWidth) {
                best = &c;
                bestWidth = width;
            }
        }
        // When the narrowest union does not fit, no other can, so the search ends.
        if (!best || bestWidth > capacity + kFitSlack) break;
        best->taken = true;
        plan.startSeconds = std::min(plan.startSeconds, best->start);
        plan.endSeconds = std::max(plan.endSeconds, best->end);
    }
    for (const Candidate& c : candidates)
        if (!c.taken) plan.unserved.push_back(c.position);
    return plan;
}

}  // namespace gui
