#include <gtest/gtest.h>
#include <signal.h>

#include "platform/StopSignals.h"

namespace {

TEST(StopSignals, TerminalInterruptAsksToClose) {
    platform::catchStopSignals();
    EXPECT_FALSE(platform::stopRequested());
    ::raise(SIGINT);  // without the handler this would end the test program
    EXPECT_TRUE(platform::stopRequested());
}

}  // namespace
