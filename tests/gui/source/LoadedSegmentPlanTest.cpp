/*
 * Runs planLoadedSegment over a table of view requests and compares the one span it chooses to
 * load. The request with the most moves becomes the primary, others join while the union fits the
 * capacity, and the result is kept within the run. Requests that were left out are reported by
 * index.
 */
#include <gtest/gtest.h>

#include "gui/source/LoadedSegmentPlan.h"

namespace {

// The anchor is the middle of the view: at(5, 2, 3) asks for 4 to 6 s.
gui::CanvasViewRequest at(double anchor, double span, uint64_t moves, double preRoll = 0) {
    return {anchor, span, moves, preRoll};
}

TEST(LoadedSegmentPlan, MergesTheCanvasesRequestsIntoOneSpan) {
    struct Case {
        const char* what;
        std::vector<gui::CanvasViewRequest> requests;
        double capacity, length;
        double start, end;
        bool hasPrimary;
        uint64_t primary;
        // Indices count positions in requests, including entries without a span, which are
        // themselves not listed.
        std::vector<uint64_t> unserved;
    };
    // In the narrowest-union case the primary covers 49 to 51. Adding 52 to 54 gives a width of 5,
    // then 56 to 58 gives 9. The request at 43 to 45 would now need 43 to 58, over the capacity of
    // 10, so index 1 stays unserved.
    const Case cases[] = {
        {"the canvas moved most often first", {at(5, 2, 3), at(50, 4, 1)}, 10, 100, 4, 6, true, 0, {1}},
        {"a union that fits serves both", {at(5, 2, 3), at(8, 4, 1)}, 10, 100, 4, 10, true, 0, {}},
        {"equal counts: the first in order", {at(5, 2, 1), at(50, 4, 1)}, 10, 100, 4, 6, true, 0, {1}},
        {"one far canvas moved most", {at(5, 2, 2), at(8, 4, 2), at(30, 1, 9)}, 10, 100, 29.5, 30.5, true, 2, {0, 1}},
        {"a request wider than the store near the start", {at(1, 20, 0)}, 10, 100, 0, 10, true, 0, {}},
        {"... and near the end", {at(99, 20, 0)}, 10, 100, 90, 100, true, 0, {}},
        {"no request", {}, 10, 4, 0, 4, false, 0, {}},
        {"only requests without a span", {at(2, 0, 5), at(3, -1, 1)}, 10, 4, 0, 4, false, 0, {}},
        {"a run shorter than a request", {at(1, 8, 0)}, 10, 3, 0, 3, true, 0, {}},
        // Of the rest, the one that widens the span least is taken first, until nothing more fits.
        {"narrowest union first",
         {at(50, 2, 5), at(44, 2, 0), at(53, 2, 0), at(57, 2, 0)},
         10,
         100,
         49,
         58,
         true,
         0,
         {1}},
        {"requests without a span are not listed",
         {at(5, 2, 1), at(70, 0, 9), at(50, 1, 0)},
         10,
         100,
         4,
         6,
         true,
         0,
         {2}},
        {"no capacity cuts no width and serves the primary alone",
         {at(50, 30, 1), at(50, 2, 0)},
         0,
         100,
         35,
         65,
         true,
         0,
         {1}},
        {"a negative capacity and length count as 0", {at(5, 2, 0)}, -1, -1, 0, 0, true, 0, {}},
        {"no request with a negative length", {}, 10, -4, 0, 0, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const gui::LoadedSegmentPlan plan = gui::planLoadedSegment(c.requests, c.capacity, c.length);
        EXPECT_DOUBLE_EQ(plan.startSeconds, c.start);
        EXPECT_DOUBLE_EQ(plan.endSeconds, c.end);
        EXPECT_EQ(plan.hasPrimary, c.hasPrimary);
        // Without a primary the index is still expected to be 0, so hasPrimary has to be read
        // first.
        EXPECT_EQ(plan.primary, c.primary);
        EXPECT_EQ(plan.unserved, c.unserved);
    }
}

}  // namespace
