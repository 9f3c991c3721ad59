/*
 * Runs freezeKeyToggles through a table of key states. Space alone flips the freeze either way,
 * and R alone can end it but not start it.
 */
#include <gtest/gtest.h>

#include "gui/canvas/CanvasKeys.h"

namespace {

TEST(CanvasKeys, SpaceFlipsAndRResumesUnlessAltOrBoth) {
    struct Case {
        // The first four are inputs; toggles is the expected answer, not the resulting frozen
        // state.
        bool frozen, alt, space, r, toggles;
    };
    const Case cases[] = {
        {false, false, true, false, true},  {true, false, true, false, true},
        {true, false, false, true, true},   {false, false, false, true, false},  // R on a following canvas
        {true, false, true, true, false},   {false, false, true, true, false},   // both together
        {false, true, true, false, false},  {true, true, false, true, false},    // Alt held
        {true, false, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gui::freezeKeyToggles(c.frozen, c.alt, c.space, c.r), c.toggles)
            << c.frozen << c.alt << c.space << c.r;
}

}  // namespace
