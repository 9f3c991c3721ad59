/*
 * Pins down what a byte source answers when it implements nothing beyond the required methods, so
 * a changed default of the interface fails here.
 */
#include <gtest/gtest.h>

#include "dsp/sources/ByteSource.h"

namespace {

struct MinimalSource : dsp::IByteSource {
    bool open(std::string&) override { return true; }
    bool read(uint8_t*, uint32_t, uint32_t& got, uint32_t) override {
        got = 0;
        return true;
    }
    void close() override {}
    const char* typeName() const override { return "minimal"; }
};

TEST(ByteSource, DefaultsOfTheInterface) {
    MinimalSource source;
    const uint8_t byte = 1;
    const dsp::WriteResult result = source.write(&byte, 1);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.fatal);
    EXPECT_FALSE(result.discarded);
    EXPECT_EQ(result.written, 0u);
    EXPECT_EQ(result.message, "这一路数据源不支持发送");
    EXPECT_EQ(source.maxReadChunkBytes(), 0u);
    EXPECT_EQ(source.producedBytes(), 0u);
    EXPECT_EQ(source.deviceDetail(), "");
    EXPECT_EQ(source.readFailure(), "") << "the engine then says the read failed, no more";
    // Called for their own sake: with the defaults there is no outcome to compare.
    source.rebaseClock();
    source.setInfoLoopback(0, true);
    // Starts at 99 so that the zero checked below must have been written by read.
    uint32_t got = 99;
    uint8_t buffer[4];
    EXPECT_TRUE(source.read(buffer, sizeof buffer, got, 20));
    EXPECT_EQ(got, 0u);
}

}  // namespace
