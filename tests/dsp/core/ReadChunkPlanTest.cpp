/*
 * Runs planReadChunk over a table of stream rates, frame sizes, device limits and user requests,
 * and checks every field of the plan it returns. The cases are independent of one another, and the
 * EXPECT checks let one run report all the fields that differ.
 */
#include <gtest/gtest.h>

#include "dsp/core/ReadChunkPlan.h"

namespace {

using dsp::ReadChunkReason;

TEST(ReadChunkPlan, ChoosesFramesPerRead) {
    struct Case {
        double rate;
        uint32_t frameBytes, limit, user;
        uint32_t frames;
        uint64_t bytes;
        double readsPerSecond;
        ReadChunkReason reason;
        bool slow, overLimit;
    };
    // A limit of 0 means none. In the fourth row 65536 / 408 rounds down to 160 frames, which
    // makes 65280 bytes and 1000000 / 160 = 6250 reads per second. A user's 5000 frames come back
    // as 4096, and a device limit below the resulting 409600 bytes only sets the flag. A rate of
    // zero or less reports 0 reads per second and is not slow, while 20 reads per second is.
    const Case cases[] = {
        {1000, 100, 0, 0, 16, 1600, 62.5, ReadChunkReason::Automatic, false, false},
        {50, 100, 0, 0, 1, 100, 50, ReadChunkReason::Automatic, false, false},
        {20, 100, 0, 0, 1, 100, 20, ReadChunkReason::Automatic, true, false},
        {1000000, 408, 65536, 0, 160, 65280, 6250, ReadChunkReason::DeviceLimit, false, false},
        {1000000, 8, 0, 0, 4096, 32768, 1000000.0 / 4096, ReadChunkReason::Capped, false, false},
        // Lowered to the limit and still above the cap.
        {1e9, 4, 65536, 0, 4096, 16384, 1e9 / 4096, ReadChunkReason::Capped, false, false},
        {1000, 100, 0, 5000, 4096, 409600, 1000.0 / 4096, ReadChunkReason::User, true, false},
        {1000, 100, 65535, 5000, 4096, 409600, 1000.0 / 4096, ReadChunkReason::User, true, true},
        {0, 100, 0, 10, 10, 1000, 0, ReadChunkReason::User, false, false},
        {0, 100, 0, 0, 1, 100, 0, ReadChunkReason::Automatic, false, false},
        {-5, 100, 0, 0, 1, 100, 0, ReadChunkReason::Automatic, false, false},
        // A frame larger than the device limit: one frame per read, flagged.
        {100000, 70000, 65535, 0, 1, 70000, 100000, ReadChunkReason::DeviceLimit, false, true},
        // A rate too large for 32 bits must not overflow.
        {1e300, 4, 0, 0, 4096, 16384, 1e300 / 4096, ReadChunkReason::Capped, false, false},
    };
    for (const Case& c : cases) {
        const dsp::ReadChunkPlan plan = dsp::planReadChunk(c.rate, c.frameBytes, c.limit, c.user);
        const std::string where = "rate " + std::to_string(c.rate) + " user " + std::to_string(c.user);
        EXPECT_EQ(plan.framesPerRead, c.frames) << where;
        EXPECT_EQ(plan.bytesPerRead, c.bytes) << where;
        // The rate is a quotient of doubles, so it is compared within a few units in the last
        // place.
        EXPECT_DOUBLE_EQ(plan.readsPerSecond, c.readsPerSecond) << where;
        EXPECT_EQ(plan.reason, c.reason) << where;
        EXPECT_EQ(plan.slow, c.slow) << where;
        EXPECT_EQ(plan.overDeviceLimit, c.overLimit) << where;
    }
}

}  // namespace
