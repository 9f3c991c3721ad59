// The trigger editor's decisions over values: column layout, channel lists, group ids, signal choices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/tabs/TriggerEditRules.h"

namespace {

// Plain values go into the free functions behind the trigger editor, and the results are compared
// without a window or an engine. They settle the column split, the conversion between text and
// channel lists, the next group id, the signals on offer and whether arming is allowed. The signal
// list is built from a RunContext with analog channels first and digital bits after them. A lookup
// returns an index into that same list, so an index is good only for the list it came from.
TEST(TriggerEditRules, ColumnsStackBelow980AndKeepTheFieldWidthInBounds) {
    const struct {
        float width, label;
        bool two;
        float left, field;
    } cases[] = {
        {979, 150, false, 979, 720},                      // 979 − 150 − 16 is above the maximum
        {980, 150, true, 460, 980 - 460 - 8 - 150 - 16},  // 0.46 × 980 is below the minimum
        {2000, 150, true, 820, 720},                      // 2000 − 820 − 8 − 150 − 16 is above the maximum
        {200, 150, false, 200, 160},                      // never below 160
    };
    for (const auto& c : cases) {
        // The last argument is the gap, which counts only with two columns. At 980 the field gets
        // 980 − 460 − 8 − 150 − 16 = 346, inside its bounds of 160 and 720. At 2000 the left
        // column would be 920 and is capped at 820.
        const gui::TriggerColumns fit = gui::triggerColumnFit(c.width, c.label, 8);
        EXPECT_EQ(fit.twoColumns, c.two) << c.width;
        EXPECT_FLOAT_EQ(fit.leftWidth, c.left) << c.width;
        EXPECT_FLOAT_EQ(fit.fieldWidth, c.field) << c.width;
    }
}

TEST(TriggerEditRules, ChannelTextsParseAsStrtoulDoesAndFormatWithoutBlanks) {
    // Blanks before a number are skipped, repeats are dropped and the first order is kept. "x"
    // holds no number, 70000 and the wrapped value of "-1" do not fit 16 bits, and "12abc" is read
    // up to the first letter.
    const struct {
        const char* text;
        std::vector<uint16_t> channels;
    } cases[] = {
        {"3, 1,3,,x,70000", {3, 1}}, {"-1", {}}, {"", {}}, {"65535,0,12abc", {65535, 0, 12}}, {"1,2,10", {1, 2, 10}},
    };
    for (const auto& c : cases) EXPECT_EQ(gui::parseTriggerChannels(c.text), c.channels) << c.text;
    EXPECT_EQ(gui::formatTriggerChannels({1, 2, 10}), "1,2,10");
    EXPECT_EQ(gui::formatTriggerChannels({}), "");
    EXPECT_EQ(gui::parseTriggerChannels(gui::formatTriggerChannels({1, 2, 10})), (std::vector<uint16_t>{1, 2, 10}));
}

// Numbers are tried upward from 1 until one is free, so the id of a deleted group can come back.
TEST(TriggerEditRules, NewGroupIdsFillTheFirstGap) {
    const auto group = [](const char* id) {
        dsp::TriggerReportGroup g;
        g.id = id;
        return g;
    };
    EXPECT_EQ(gui::newTriggerGroupId({}), "g1");
    EXPECT_EQ(gui::newTriggerGroupId({group("g1"), group("g3")}), "g2");
    EXPECT_EQ(gui::newTriggerGroupId({group("g01"), group("g2")}), "g1") << "exact comparison";
}

TEST(TriggerEditRules, SignalsLeaveOutTheInformationChannelAndStopAt64Bits) {
    dsp::RunContext ctx;
    ctx.layout.analogChannels = 4;
    ctx.infoChannel = 2;
    ctx.layout.digitalBits = 8;
    std::vector<gui::TriggerSignalChoice> choices = gui::triggerSignalChoices(ctx);
    ASSERT_EQ(choices.size(), 3u + 8u);
    // Channel 2 is skipped, so index 2 already holds channel 3. Analog labels count from one,
    // which makes it CH4, while digital labels count from zero.
    EXPECT_EQ(choices[2].channel, 3);
    EXPECT_EQ(choices[2].label, "CH4");
    EXPECT_EQ(choices[3].kind, 1);
    EXPECT_EQ(choices[3].label, "D0");

    dsp::TriggerDef source;
    source.kind = 0;
    source.channel = 2;
    source.mode = "falling";
    EXPECT_EQ(gui::findTriggerSignal(choices, source), -1) << "the information channel is not offered";
    // Index 4 lies one past the first digital entry at 3, so this is bit 1. Choosing a signal
    // changes kind and channel and leaves the trigger mode alone.
    gui::applyTriggerSignal(choices[4], source);
    EXPECT_EQ(source.kind, 1);
    EXPECT_EQ(source.channel, 1);
    EXPECT_EQ(source.mode, "falling");
    EXPECT_EQ(gui::findTriggerSignal(choices, source), 4);

    ctx.layout.analogChannels = 0;
    ctx.layout.digitalBits = 64;
    choices = gui::triggerSignalChoices(ctx);
    ASSERT_EQ(choices.size(), 64u);
    EXPECT_EQ(choices.back().channel, 63);

    gui::TriggerProfile profile;
    // Arming needs at least one source and a false second argument; the three checks cover each
    // condition in turn.
    EXPECT_FALSE(gui::armAllowed(profile, false));
    profile.sources.push_back(source);
    EXPECT_TRUE(gui::armAllowed(profile, false));
    EXPECT_FALSE(gui::armAllowed(profile, true));
}

}  // namespace
