#include <gtest/gtest.h>

#include <vector>

#include "dsp/core/ChannelStore.h"

namespace {

enum class Digital { None, Kept, New };

// Fills every trace so that emptying shows.
void fill(dsp::ChannelStore& store) {
    const std::vector<float> samples(5, 1.0f);
    const std::vector<uint64_t> words(5, 1);
    for (uint32_t slot = 0; slot < store.traceCount(); ++slot) store.onAnalog(uint16_t(slot), samples.data(), 5);
    store.onDigital(words.data(), 5);
}

TEST(ChannelStore, ConfigureRebuildsOnlyWhatChanged) {
    struct Step {
        uint32_t slots, bits;
        uint64_t window;
        bool tracesKept;
        Digital digital;
        uint64_t storedWindow;
    };
    const Step steps[] = {
        {4, 0, 1, false, Digital::None, 2},       // window raised to 2, no digital bits
        {4, 0, 2, true, Digital::None, 2},        // same sizes: emptied in place
        {4, 16, 2, true, Digital::New, 2},        // digital bits added
        {4, 16, 0, true, Digital::Kept, 2},       // unchanged (0 counts as 2)
        {4, 8, 2, true, Digital::New, 2},         // another bit count: a new digital trace
        {4, 0, 2, true, Digital::None, 2},        // no bits: removed
        {3, 8, 2, false, Digital::New, 2},        // slot count changed
        {3, 8, 1000, false, Digital::New, 1000},  // window changed
        {0, 16, 1000, false, Digital::New, 1000},
    };
    dsp::ChannelStore store;
    EXPECT_EQ(store.traceCount(), 0u);
    EXPECT_EQ(store.digitalTrace(), nullptr);
    EXPECT_EQ(store.window(), 0u);
    for (const Step& s : steps) {
        std::vector<const dsp::ChannelTrace*> before;
        for (uint32_t i = 0; i < store.traceCount(); ++i) before.push_back(store.trace(i));
        const dsp::DigitalTrace* digitalBefore = store.digitalTrace();
        fill(store);

        store.configure(s.slots, s.bits, s.window);
        SCOPED_TRACE(testing::Message() << s.slots << " slots, " << s.bits << " bits, window " << s.window);
        ASSERT_EQ(store.traceCount(), s.slots);
        EXPECT_EQ(store.window(), s.storedWindow);
        EXPECT_EQ(store.digitalBits(), s.bits);
        for (uint32_t i = 0; i < s.slots; ++i) {
            const dsp::ChannelTrace* trace = store.trace(i);
            EXPECT_EQ(trace->slot(), i);
            EXPECT_EQ(trace->samplesWritten(), 0u);
            EXPECT_EQ(trace->lod().capacity(), s.storedWindow);
            if (s.tracesKept) {
                EXPECT_EQ(trace, before[i]);
            }
        }
        EXPECT_EQ(store.trace(s.slots), nullptr);
        switch (s.digital) {
            case Digital::None:
                EXPECT_EQ(store.digitalTrace(), nullptr);
                break;
            case Digital::Kept:
                EXPECT_EQ(store.digitalTrace(), digitalBefore);
                break;
            case Digital::New:
                ASSERT_NE(store.digitalTrace(), nullptr);  // its address may be reused, so identity says nothing
                EXPECT_GE(store.digitalTrace()->ringSize(), s.storedWindow);
                break;
        }
        if (store.digitalTrace() != nullptr) {
            EXPECT_EQ(store.digitalTrace()->samplesWritten(), 0u);
        }
    }
}

TEST(ChannelStore, SinkCallsReachTheirTraces) {
    dsp::ChannelStore store;
    store.configure(4, 0, 100);
    const float samples[3] = {1, 2, 3};
    const uint64_t words[3] = {1, 0, 1};
    store.onAnalog(2, samples, 3);
    store.onAnalog(7, samples, 3);  // no such slot
    store.onDigital(words, 3);      // no digital trace
    store.onRawFrames(nullptr, 0);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(store.trace(i)->samplesWritten(), i == 2 ? 3u : 0u);
    EXPECT_EQ(store.trace(2)->sampleAt(1), 2.0f);

    store.configure(4, 8, 100);
    store.onDigital(words, 3);
    EXPECT_EQ(store.digitalTrace()->samplesWritten(), 3u);
    EXPECT_EQ(store.digitalTrace()->wordAt(2), 1u);
}

TEST(ChannelStore, ResetEmptiesEveryTraceAndRestartsIndices) {
    dsp::ChannelStore store;
    store.configure(2, 8, 64);
    fill(store);
    const dsp::ChannelTrace* first = store.trace(0);
    store.reset();
    EXPECT_EQ(store.trace(0), first);
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(store.trace(i)->samplesWritten(), 0u);
    EXPECT_EQ(store.digitalTrace()->samplesWritten(), 0u);

    const float next = 7;
    store.onAnalog(1, &next, 1);
    dsp::ChannelTrace::Point point;
    ASSERT_EQ(store.trace(1)->fetch(0, 10, 10, 1, &point, 1), 1u);
    EXPECT_EQ(point.index, 0u);
    EXPECT_EQ(point.value, 7.0f);
}

}  // namespace
