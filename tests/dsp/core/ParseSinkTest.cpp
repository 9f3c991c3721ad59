/*
 * Checks that a chain of sinks passes each parser callback on to all its members in list order.
 * Recording sinks write into one shared log, so the order across sinks can be seen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/core/ParseSink.h"

namespace {

struct RecordingSink : dsp::IParseSink {
    std::string name;
    // Borrowed, not owned: the log must outlive every sink that writes to it.
    std::vector<std::string>* log;
    RecordingSink(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    // The data pointers are never read, so the tests may pass null.
    void onAnalog(uint16_t channel, const float*, uint32_t) override {
        log->push_back(name + " analog " + std::to_string(channel));
    }
    void onDigital(const uint64_t*, uint32_t) override { log->push_back(name + " digital"); }
    void onRawFrames(const uint8_t*, uint32_t) override { log->push_back(name + " raw"); }
};

TEST(SinkChain, ForwardsEachCallInListOrder) {
    std::vector<std::string> log;
    RecordingSink first("1", &log), second("2", &log);
    {
        dsp::SinkChain chain;
        chain.onRawFrames(nullptr, 0);  // an empty chain swallows everything
        chain.sinks = {&first, &second};
        const float samples[1] = {};
        const uint64_t words[1] = {};
        chain.onRawFrames(nullptr, 0);
        chain.onAnalog(0, samples, 1);
        chain.onAnalog(1, samples, 1);
        chain.onDigital(words, 1);
    }
    // Each call reaches both sinks before the next call starts.
    const std::vector<std::string> expected = {"1 raw",      "2 raw",      "1 analog 0", "2 analog 0",
                                               "1 analog 1", "2 analog 1", "1 digital",  "2 digital"};
    EXPECT_EQ(log, expected);
    // The chain holds plain pointers and does not destroy its sinks, which belong to the test and
    // must outlive it.
    first.onDigital(nullptr, 0);  // still alive after the chain is gone
    EXPECT_EQ(log.back(), "1 digital");
}

}  // namespace
