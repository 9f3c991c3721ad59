/*
 * Checks trigger evaluation with hand-written sample points. A core is configured with a list of
 * sources, a combine rule and either channel counts or a frame layout; evaluate then takes one
 * time point, the watched analog values in slot order plus a digital word, and says whether that
 * point fires. An edge depends on the point before it, so the order of the evaluate calls is part
 * of what is tested. The last test drives a separate state machine that turns fired points into
 * one open stretch with a start and an end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/core/FrameLayout.h"
#include "dsp/processing/TriggerCore.h"

namespace {

using dsp::TriggerCombine;
using dsp::TriggerCore;
using dsp::TriggerDef;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The leading 0 selects an analog source, the 1 in digital() a bit of the digital word. A digital
// source has no level to compare, so its threshold stays 0.
TriggerDef analog(uint16_t channel, const char* mode, float threshold, bool invert = false) {
    return TriggerDef{0, channel, mode, threshold, invert};
}

TriggerDef digital(uint16_t bit, const char* mode, bool invert = false) {
    return TriggerDef{1, bit, mode, 0.0f, invert};
}

// Feeds one value per sample point to a single-channel core and returns the points that fired.
std::vector<bool> run(TriggerCore& core, const std::vector<float>& values) {
    std::vector<bool> fired;
    // The address of v stands for the whole array of watched values, which holds only while the
    // core watches a single analog channel; two watched channels would need two values per point.
    for (float v : values) fired.push_back(core.evaluate(&v, 0));
    return fired;
}

TEST(TriggerModes, TableAndLookup) {
    const auto& modes = dsp::trigModes();
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_STREQ(modes[0].tag, "rising");
    EXPECT_STREQ(modes[1].tag, "falling");
    EXPECT_STREQ(modes[0].label, "上升沿");
    EXPECT_EQ(dsp::findTrigMode("falling"), 1);
    // The lookup compares the whole tag including its case: "Rising" is a miss although "rising"
    // is entry 0.
    for (const char* miss : {"Rising", "level_high", ""}) EXPECT_EQ(dsp::findTrigMode(miss), -1) << miss;
}

TEST(TriggerCore, ConfigureRefusals) {
    struct Case {
        std::vector<TriggerDef> sources;
        const char* error;
    };
    const Case cases[] = {
        {{}, "触发表为空：至少要有一个触发源（数字或模拟），否则永远不会触发"},
        {{analog(4, "rising", 0)}, "模拟触发源通道号 4 越界（当前帧布局共 4 路模拟通道）"},
        {{digital(64, "rising")}, "数字触发源 bit 64 越界（当前帧布局共 64 路数字通道）"},
        // All ranges are checked before any mode.
        {{analog(0, "sideways", 0), analog(9, "rising", 0)}, "模拟触发源通道号 9 越界（当前帧布局共 4 路模拟通道）"},
        {{analog(0, "rising", 0), digital(3, "level_high")}, "触发方式「level_high」不在程序认得的清单里"},
        {{analog(0, "rising", std::numeric_limits<float>::infinity())}, "模拟触发源的阈值必须是有限数"},
    };
    for (const Case& c : cases) {
        TriggerCore core;
        std::string error;
        // A valid configuration goes in first, so the checks below also show that a refused
        // configure discards the earlier one instead of leaving it in force.
        ASSERT_TRUE(core.configure({analog(1, "rising", 0)}, TriggerCombine::Or, 4, 64, error));
        EXPECT_FALSE(core.configure(c.sources, TriggerCombine::Or, 4, 64, error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(core.configured());
        EXPECT_TRUE(core.watched().empty());
        const float v = 100.0f;
        EXPECT_FALSE(core.evaluate(&v, ~0ull));
    }
    TriggerCore core;
    std::string error;
    // Bit 63 is the last of 64, and a purely digital table is accepted even when the frame has no
    // analog channels.
    EXPECT_TRUE(core.configure({digital(63, "rising")}, TriggerCombine::And, 0, 64, error)) << error;
}

TEST(TriggerCore, WatchedChannelsShareSortedSlots) {
    TriggerCore core;
    std::string error;
    // Three sources name two distinct channels, so two values per point are enough: channel 2 gets
    // slot 0, channel 5 gets slot 1, and both sources on channel 5 read slot 1.
    ASSERT_TRUE(core.configure({analog(5, "rising", 1), analog(2, "falling", 1), analog(5, "falling", 3)},
                               TriggerCombine::Or, 8, 0, error));
    EXPECT_EQ(core.watched(), (std::vector<uint16_t>{2, 5}));
    ASSERT_EQ(core.conditions().size(), 3u);
    EXPECT_EQ(core.conditions()[0].slot, 1u);
    EXPECT_EQ(core.conditions()[1].slot, 0u);
    EXPECT_EQ(core.conditions()[2].slot, 1u);
    // Channel 2 falls from 2 to 0 while channel 5 stays: only the second source fires.
    const float first[] = {2, 0};
    const float second[] = {0, 0};
    // Channel 5 is already below its falling threshold of 3 here, but the first point has no
    // predecessor and so completes no edge.
    EXPECT_FALSE(core.evaluate(first, 0));
    EXPECT_TRUE(core.evaluate(second, 0));
}

TEST(TriggerCore, AnalogEdges) {
    struct Case {
        const char* mode;
        std::vector<float> values;
        std::vector<bool> fired;
    };
    // Reaching the threshold counts as rising: with threshold 1, the step 0 to 1 fires, and 1 to 2
    // does not because 1 was no longer below. Falling needs a value strictly below, so 2 to 1 is
    // silent and 1 to 0 fires. NaN and infinity neither fire nor replace the remembered value.
    const Case cases[] = {
        {"rising", {0, 2}, {false, true}},
        {"rising", {0, kNaN, 2}, {false, false, true}},  // judged against the last finite value
        {"rising", {0, 1, 1, 2}, {false, true, false, false}},
        {"rising", {2, 0, INFINITY, 1}, {false, false, false, true}},
        {"falling", {2, 1, 0}, {false, false, true}},  // equal to the threshold is not below it
        {"falling", {kNaN, 2, 0}, {false, false, true}},
    };
    for (const Case& c : cases) {
        TriggerCore core;
        std::string error;
        ASSERT_TRUE(core.configure({analog(0, c.mode, 1)}, TriggerCombine::And, 1, 0, error));
        EXPECT_EQ(run(core, c.values), c.fired) << c.mode;
    }
}

TEST(TriggerCore, InvertCombineAndResetState) {
    TriggerCore core;
    std::string error;
    // An inverted source holds wherever its edge is absent, the very first point included.
    ASSERT_TRUE(
        core.configure({analog(0, "rising", 1, true), analog(0, "rising", 5)}, TriggerCombine::Or, 1, 0, error));
    // Point 2 crosses 1, which silences the inverted source, and stays under 5, so nothing fires.
    // Point 6 has no new crossing of 1, so the inverted source holds again, and it crosses 5 as
    // well.
    EXPECT_EQ(run(core, {0, 2, 6}), (std::vector<bool>{true, false, true}));

    ASSERT_TRUE(core.configure({analog(0, "rising", 1), digital(3, "falling")}, TriggerCombine::And, 1, 8, error));
    const float low = 0, high = 2;
    EXPECT_FALSE(core.evaluate(&low, 1u << 3));
    EXPECT_FALSE(core.evaluate(&high, 1u << 3));  // analog edge without the digital one
    EXPECT_FALSE(core.evaluate(&low, 1u << 3));
    EXPECT_TRUE(core.evaluate(&high, 0));  // both edges on one point
    core.resetState();
    EXPECT_FALSE(core.evaluate(&low, 1u << 3));
    EXPECT_TRUE(core.configured());

    // Any combine value other than 0 is "or".
    ASSERT_TRUE(
        core.configure({digital(0, "rising"), digital(1, "rising")}, static_cast<TriggerCombine>(7), 0, 8, error));
    // With digital sources alone no analog value is read, so a null pointer is accepted.
    EXPECT_FALSE(core.evaluate(nullptr, 0));
    // Bit 1 rises while bit 0 stays low; under "and" this point would not fire.
    EXPECT_TRUE(core.evaluate(nullptr, 0b10));
}

TEST(TriggerCore, DigitalSourcesFollowTheFrameBitOrder) {
    struct Case {
        bool bigEndian;
        bool msbFirst;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        dsp::FrameLayout layout;
        layout.digitalBits = 16;
        layout.analogChannels = 1;
        layout.bigEndian = c.bigEndian;
        layout.msbFirst = c.msbFirst;
        // Channel 0 sits in the first wire byte: bit 0 (lsb-first) or bit 7 (msb-first) of that byte, which is
        // the low byte of the word for little-endian frames and the high byte for big-endian ones.
        const uint32_t byteBase = c.bigEndian ? 8 : 0;
        // The base of 8 fits the 16-bit word used here. Big-endian with msb-first puts channel 0
        // at bit 8 + 7 = 15, little-endian with lsb-first at bit 0.
        const uint64_t channel0 = 1ull << (byteBase + (c.msbFirst ? 7 : 0));
        TriggerCore core;
        std::string error;
        ASSERT_TRUE(core.configure({digital(0, "rising")}, TriggerCombine::And, layout, error)) << error;
        const float v = 0;
        EXPECT_FALSE(core.evaluate(&v, 0));
        // All bits except channel 0's rise together, so a core looking at a wrong position would
        // fire here.
        EXPECT_FALSE(core.evaluate(&v, ~channel0)) << c.bigEndian << c.msbFirst;
        EXPECT_FALSE(core.evaluate(&v, 0));
        EXPECT_TRUE(core.evaluate(&v, channel0)) << c.bigEndian << c.msbFirst;
    }
}

TEST(TriggerCore, DigitalSourceAbsentFromTheWordIsRefused) {
    // A layout wider than the 64-bit word places no channel in it.
    dsp::FrameLayout layout;
    layout.digitalBits = 72;
    TriggerCore core;
    std::string error;
    EXPECT_FALSE(core.configure({digital(3, "rising")}, TriggerCombine::And, layout, error));
    EXPECT_EQ(error, "数字触发源 bit 3 越界（当前帧布局共 72 路数字通道）");
}

TEST(TriggerEpisode, OpensExtendsAndCloses) {
    dsp::TriggerEpisode episode;
    // The length is in the same unit as the positions given to feed: a hit at 100 sets the end to
    // 110, and the hit at 108 moves it to 118.
    episode.postTrigger = 10;
    EXPECT_EQ(episode.feed(99, false), dsp::TriggerEpisode::Idle);
    EXPECT_EQ(episode.feed(100, true), dsp::TriggerEpisode::Started);
    EXPECT_EQ(episode.end, 110u);
    EXPECT_EQ(episode.feed(105, false), dsp::TriggerEpisode::Running);
    EXPECT_EQ(episode.feed(108, true), dsp::TriggerEpisode::Running);
    EXPECT_EQ(episode.end, 118u);
    EXPECT_EQ(episode.feed(118, false), dsp::TriggerEpisode::Running);
    // The end is inclusive, so 118 still runs and 119 is the first position to close. Start and
    // end keep their values after closing, so the caller can still read the finished stretch.
    EXPECT_EQ(episode.feed(119, false), dsp::TriggerEpisode::Closed);
    EXPECT_FALSE(episode.active);
    EXPECT_EQ(episode.start, 100u);
    EXPECT_EQ(episode.end, 118u);
    EXPECT_EQ(episode.feed(120, false), dsp::TriggerEpisode::Idle);
}

}  // namespace
