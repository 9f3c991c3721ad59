#pragma once

#include <gtest/gtest.h>

#include "dsp/sources/FtLibrary.h"
#include "tests/dsp/sources/FakeFtBridge.h"

namespace kvtest {

// Points the program's loader at the stand-in bridge library for one test.
class FtBridge : public ::testing::Test {
protected:
    void SetUp() override {
        fakeFtReset();
        dsp::ftUseLibraries({KV_FAKE_FT_NAME, KV_FAKE_FT_NAME, KV_FAKE_FT_DIR});
    }
    void TearDown() override { dsp::ftUseLibraries({}); }
};

}  // namespace kvtest
