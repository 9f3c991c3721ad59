/*
 * Builds chains of derived signals and power groups and checks the two things a caller relies on:
 * the description of the outputs and the clean state after a refusal. Outputs computed from raw
 * channels come first, then the power stage outputs, then signals that read those power outputs.
 * The slot numbers continue after the raw channels in the same order. A refused build must report
 * its reason and wipe whatever chain was there before.
 */
#include <gtest/gtest.h>

#include "DerivedFixtures.h"
#include "dsp/processing/DerivedChain.h"

namespace {

using derivedtest::def;
using derivedtest::fourWireGroup;
using derivedtest::powerRef;
using derivedtest::raw;

constexpr double kRate = 10000;

// Holds all outputs of a build together, so a second build can be run into the same object to see
// what it replaces.
struct Built {
    dsp::DerivedChain chain;
    std::string error;
    std::vector<std::string> problems;
    bool ok = false;
};

void build(Built& b, const std::vector<dsp::DerivedDef>& defs, const std::vector<dsp::PowerGroup>& groups,
           uint32_t analog = 6) {
    b.ok = dsp::buildDerivedChain(defs, groups, analog, kRate, 512, b.chain, b.error, b.problems);
}

TEST(DerivedChain, DescribesFrontPowerAndBackOutputsInSlotOrder) {
    // The definition d1 reads a raw channel and can run before the power stage, whereas d2 reads
    // pa_f, an output of the group, and has to wait until after it.
    Built b;
    build(b, {def("d1", "scale", {raw(0)}, "twice"), def("d2", "abs", {powerRef("pa_f")}, "late")},
          {fourWireGroup("pa", "Grid")});
    ASSERT_TRUE(b.ok) << b.error;
    ASSERT_EQ(b.chain.stages.size(), 1u);
    const dsp::DerivedPipeline& pipeline = b.chain.pipeline;
    EXPECT_EQ(pipeline.frontCount(), 1u);
    EXPECT_EQ(pipeline.backCount(), 1u);

    dsp::RunContext context;
    context.outputStages = {9};  // replaced, not appended to
    dsp::describeDerivedChain(pipeline, b.chain.stages, {fourWireGroup("pa", "Grid")}, context);
    // The number of power outputs is taken from the pipeline, so the test does not depend on how
    // many a group yields.
    const uint32_t power = pipeline.powerCount();
    ASSERT_EQ(context.derivedIds.size(), 2u + power);
    EXPECT_EQ(context.derivedIds.front(), "d1");
    EXPECT_EQ(context.derivedIds[1], "pa_f");
    EXPECT_EQ(context.derivedIds.back(), "d2");
    EXPECT_EQ(context.derivedNames.front(), "twice");
    EXPECT_EQ(context.derivedNames.back(), "late");
    // Stage numbers per output: 0 in front of the power stage, 1 for its own outputs and 2 behind
    // it.
    std::vector<int8_t> stages(2 + power, 1);
    stages.front() = 0;
    stages.back() = 2;
    EXPECT_EQ(context.outputStages, stages);
    ASSERT_EQ(context.powerStages.size(), 1u);
    const dsp::PowerStageInfo& info = context.powerStages[0];
    EXPECT_EQ(info.groupId, "pa");
    EXPECT_EQ(info.groupName, "Grid");
    EXPECT_EQ(info.firstSlot, 7u);  // six raw channels, then the front output
    EXPECT_EQ(info.outputCount, power);
    // Slots 0 to 5 are raw and 6 is d1, so the group starts at 7 with its frequency, followed by
    // its phase.
    EXPECT_EQ(info.frequencySlot, 7);
    EXPECT_EQ(info.phaseSlot, 8);
    EXPECT_EQ(info.windowSamples, dsp::powerWindowSamples(fourWireGroup("pa").config, kRate));
    EXPECT_EQ(info.holdBackSamples, b.chain.stages[0]->holdBack());
}

TEST(DerivedChain, RefusalsLeaveNoChainAndOneSentence) {
    dsp::PowerGroup badFrequency = fourWireGroup("pb", "Grid");
    badFrequency.config.f_nom = 55;
    struct Case {
        const char* what;
        std::vector<dsp::DerivedDef> defs;
        std::vector<dsp::PowerGroup> groups;
        uint32_t analog;
        std::string error;
        std::vector<std::string> problems;
    };
    // Positions in the messages count from 1. The first case puts the bad group second, so a check
    // that stops after the first group would not pass.
    const Case cases[] = {
        {"a later group without an id",
         {},
         {fourWireGroup("pa"), fourWireGroup("")},
         6,
         "第 2 组电力分析没有 id（通道的身份由它派生，不能为空）",
         {}},
        {"a refused group configuration, named",
         {},
         {fourWireGroup("pa"), badFrequency},
         6,
         "Grid：电网基频只能是 50 Hz 或 60 Hz",
         {}},
        {"refused definitions keep their details apart",
         {def("d1", "nope", {raw(0)})},
         {},
         6,
         "派生信号有 1 处不合格，一条都没生效",
         {"第 1 条：无法识别算子「nope」"}},
        {"more slots than 16-bit channel numbers",
         {def("d1", "abs", {raw(0)})},
         {},
         65536,
         "模拟通道与派生输出共 65537 路，超出 65536 路的上限（通道编号只有 16 位）",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Built b;
        // A good chain is built first into the same object. Without it, empty stages after the
        // refusal would prove nothing, as they would have been empty from the start.
        build(b, {def("old", "abs", {raw(0)})}, {fourWireGroup("pa")});
        ASSERT_TRUE(b.ok) << b.error;
        // The last case asks for 65536 raw channels plus one output. That makes 65537 slots, while
        // 16-bit numbers reach only from 0 to 65535.
        build(b, c.defs, c.groups, c.analog);
        EXPECT_FALSE(b.ok);
        EXPECT_EQ(b.error, c.error);
        EXPECT_EQ(b.problems, c.problems);
        EXPECT_TRUE(b.chain.stages.empty());
        EXPECT_EQ(b.chain.pipeline.outputCount(), 0u);
        EXPECT_EQ(b.chain.pipeline.stageCount(), 0u);
    }
}

}  // namespace
