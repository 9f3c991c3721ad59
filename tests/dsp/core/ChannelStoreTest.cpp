/*
 * Checks the store that keeps one trace for each analog slot and at most one digital trace. The
 * first tests configure, fill and reset it directly, watching which trace objects survive and that
 * the survivors are emptied. The last test parses the same bytes into two stores, one taking rows
 * straight from the parser and one taking columns through an adapter, and requires equal samples
 * and buckets after every call. Both stores must therefore get the same extra samples and resets
 * at the same points.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/FrameParser.h"

namespace {

// What a configure call does to the digital trace: leaves none, keeps the same object, or makes
// one for the new sizes.
enum class Digital { None, Kept, New };

// Fills every trace so that emptying shows.
void fill(dsp::ChannelStore& store) {
    const std::vector<float> samples(5, 1.0f);
    const std::vector<uint64_t> words(5, 1);
    for (uint32_t slot = 0; slot < store.traceCount(); ++slot) store.onAnalog(uint16_t(slot), samples.data(), 5);
    // Dropped when the store has no digital trace, so this works for any configuration.
    store.onDigital(words.data(), 5);
}

TEST(ChannelStore, ConfigureRebuildsOnlyWhatChanged) {
    // Each step starts from the store the step before left behind, so the order of the rows is
    // part of the test: moving one changes what counts as kept or new.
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
        // Old addresses serve for comparison only and are not followed after configure(), which
        // may have destroyed the traces. They are looked up only where traces are kept, which
        // means the slot count is unchanged.
        std::vector<const dsp::ChannelTrace*> before;
        for (uint32_t i = 0; i < store.traceCount(); ++i) before.push_back(store.trace(i));
        const dsp::DigitalTrace* digitalBefore = store.digitalTrace();
        // Without samples in the old traces, one that was kept but not emptied would go unnoticed.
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
        // One past the last slot gives null, also when there are no slots at all.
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
                // The ring may be larger than the window it serves, so this is a lower bound.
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
    // Slot 2 alone has samples: the call for slot 7 was dropped and did not land in another slot.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(store.trace(i)->samplesWritten(), i == 2 ? 3u : 0u);
    EXPECT_EQ(store.trace(2)->sampleAt(1), 2.0f);

    // Slots and window stay the same, so this only adds the digital trace; the same onDigital call
    // that was dropped above now stores its words.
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
    // Ten indices are asked for, but one sample has been written since the reset. Its index is 0,
    // not 5, so numbering began again after the five samples of fill().
    ASSERT_EQ(store.trace(1)->fetch(0, 10, 10, 1, &point, 1), 1u);
    EXPECT_EQ(point.index, 0u);
    EXPECT_EQ(point.value, 7.0f);
}

// Takes no rows, so that the parser hands the store converted columns.
struct ColumnsInto : dsp::IParseSink {
    // Keeps a reference, so the store must outlive the adapter.
    explicit ColumnsInto(dsp::ChannelStore& s) : store(s) {}
    void onAnalog(uint16_t channel, const float* samples, uint32_t count) override {
        store.onAnalog(channel, samples, count);
    }
    void onDigital(const uint64_t* words, uint32_t count) override { store.onDigital(words, count); }
    void onRawFrames(const uint8_t*, uint32_t) override {}
    dsp::ChannelStore& store;
};

// Every held sample and every level's buckets of two traces, bit for bit.
void expectSameTrace(const dsp::ChannelTrace& got, const dsp::ChannelTrace& want, const std::string& where) {
    ASSERT_EQ(got.samplesWritten(), want.samplesWritten()) << where;
    const uint64_t written = want.samplesWritten();
    std::vector<float> a(want.ringSize()), b(want.ringSize());
    // Once a trace has written more than its ring holds, the oldest samples are gone. The copy
    // then starts at a later index, which is why first and count are compared before the data.
    const dsp::HeldCopy ga = got.copyHeld(0, written, a.data(), a.size());
    const dsp::HeldCopy gb = want.copyHeld(0, written, b.data(), b.size());
    ASSERT_EQ(ga.first, gb.first) << where;
    ASSERT_EQ(ga.count, gb.count) << where;
    // Compares bytes, since == would call a NaN different from itself and 0.0 equal to -0.0. The
    // bucket values below go through bit_cast for the same reason.
    ASSERT_EQ(std::memcmp(a.data(), b.data(), ga.count * sizeof(float)), 0) << where;
    for (uint32_t level = 0; level < want.lod().levelCount(); ++level) {
        const uint64_t size = want.lod().bucketSizeAt(level);
        std::vector<wave::WaveformLod::BucketAgg> x(1024), y(1024);
        // Cut to the number of buckets returned, so that the loop below does not compare unused
        // entries.
        x.resize(got.lod().getBuckets(0, written, size, x.data(), x.size()));
        y.resize(want.lod().getBuckets(0, written, size, y.data(), y.size()));
        ASSERT_EQ(x.size(), y.size()) << where << ", level " << level;
        ASSERT_EQ(got.lod().completedBuckets(size), want.lod().completedBuckets(size)) << where << ", level " << level;
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_TRUE(x[i].first == y[i].first && x[i].minIndex == y[i].minIndex && x[i].maxIndex == y[i].maxIndex &&
                        std::bit_cast<uint32_t>(x[i].min) == std::bit_cast<uint32_t>(y[i].min) &&
                        std::bit_cast<uint32_t>(x[i].max) == std::bit_cast<uint32_t>(y[i].max))
                << where << ", level " << level << ", bucket at " << y[i].first;
        }
    }
}

// Parse calls of every size, from one frame to more than a ring, with samples the writer put into a
// raw slot between them now and then (the traces then no longer move in step) and resets: the
// store taking rows holds exactly what the store taking columns holds.
TEST(ChannelStore, ParsedRowsFillTheTracesAsTheirColumnsWould) {
    struct Case {
        uint32_t channels;
        dsp::SampleType type;
        uint32_t ratio;
        bool bigEndian;
    };
    const Case cases[] = {{16, dsp::SampleType::Int16, 1, false},
                          {3, dsp::SampleType::Float32, 2, true},
                          {20, dsp::SampleType::Uint16, 1, false}};
    // A fixed seed repeats the same calls on each run, so the call number in a failure message can
    // be found again.
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        dsp::FrameLayout layout;
        layout.analogChannels = c.channels;
        layout.digitalBits = 8;
        layout.sampleType = c.type;
        layout.oversampleRatio = c.ratio;
        layout.bigEndian = c.bigEndian;
        dsp::ChannelStore rows, columns;
        rows.configure(c.channels + 1, 8, 3000);  // one derived slot beside the raw ones
        columns.configure(c.channels + 1, 8, 3000);
        dsp::FrameParser parser(layout), reference(layout);
        // Above the largest call, which has 2100 frames.
        parser.frameCap = reference.frameCap = 4000;
        ColumnsInto into(columns);
        // At two samples a frame, 2100 frames give 4200 samples a channel, more than the window of
        // 3000. The modulus below is the number of entries here, so the two change together.
        const uint32_t sizes[] = {1, 5, 7, 8, 9, 16, 17, 100, 300, 1000, 2100};
        for (int call = 0; call < 60; ++call) {
            const uint32_t frames = sizes[rng() % 11];
            std::vector<uint8_t> bytes(frames * layout.frameBytes());
            for (size_t i = 0; i < bytes.size(); ++i) {
                bytes[i] = uint8_t(rng() % 5 == 0 ? 0x80 : rng());
                if (c.type == dsp::SampleType::Float32 && i % 4 == (c.bigEndian ? 0 : 3)) bytes[i] &= 0xC1;
            }
            // The store itself is the sink here, while the reference parser reaches its store
            // through the adapter. Both must consume every byte, so no part of a frame is left
            // over between calls.
            ASSERT_EQ(parser.parse(bytes.data(), bytes.size(), rows), bytes.size());
            ASSERT_EQ(reference.parse(bytes.data(), bytes.size(), into), bytes.size());
            if (rng() % 10 == 0) {
                const float extra[3] = {1, 2, 3};
                // Slot 0 then runs three samples ahead of the other raw slots until the next
                // reset.
                rows.onAnalog(0, extra, 3);
                columns.onAnalog(0, extra, 3);
            }
            if (rng() % 20 == 0) {
                // Resetting just one store would make the sample counts differ from here on.
                rows.reset();
                columns.reset();
            }
            // Up to and including c.channels, so the derived slot is compared as well.
            for (uint32_t slot = 0; slot <= c.channels; ++slot) {
                expectSameTrace(*rows.trace(slot), *columns.trace(slot),
                                std::string(dsp::sampleTypeName(c.type)) + ", call " + std::to_string(call) + " of " +
                                    std::to_string(frames) + " frames, slot " + std::to_string(slot));
                // A failed ASSERT leaves only the helper it stands in; without this check the
                // loops would run on and repeat the failure for later slots and calls.
                if (HasFatalFailure()) return;
            }
        }
    }
}

}  // namespace
