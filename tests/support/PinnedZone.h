#pragma once

// Tests of local date and time texts run in a zone of their own without summer time (programs they
// start inherit it).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>

namespace kvtest {

class InPinnedZone : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "KVT-8", 1);
        ::tzset();
    }
    void TearDown() override {
        ::unsetenv("TZ");
        ::tzset();
    }
};

}  // namespace kvtest
