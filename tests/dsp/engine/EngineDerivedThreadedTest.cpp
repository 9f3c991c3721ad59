/*
 * Follows computed channels through a live run: simple definitions on raw channels, and power
 * groups that measure a three-phase signal. Their outputs are stored in slots after the raw
 * channels, in the same store, and must stay aligned with them sample for sample. The tests apply,
 * start, wait until the last slot of interest has enough samples, and then compare values. Two of
 * them use the engine's own virtual device; the one about long batches needs a scripted source to
 * deliver many frames at once.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "EngineTestSupport.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "tests/support/PowerGroups.h"

namespace {

using namespace enginetest;
using kvtest::threePhaseGroup;

// An input that reads a raw channel, given by its index from zero.
dsp::DerivedInput raw(uint32_t channel) {
    dsp::DerivedInput input;
    input.ch = channel;
    return input;
}

// The defaults k = 1 and b = 0 leave a value unchanged; scale computes k * x + b.
dsp::DerivedDef definition(const std::string& id, const std::string& name, const std::string& op,
                           std::vector<dsp::DerivedInput> inputs, double k = 1.0, double b = 0.0) {
    dsp::DerivedDef def;
    def.id = id;
    def.name = name;
    def.op = op;
    def.inputs = std::move(inputs);
    def.k = k;
    def.b = b;
    return def;
}

TEST(EngineDerived, DerivedChannelsAreComputedLiveBesideTheRawOnes) {
    dsp::AcquisitionEngine engine;
    dsp::ApplyConfig config = int16Config(2, 100);
    // With the counter pattern, frame k holds k on channel 0 and k + 1 on channel 1, so the right
    // result is known for each sample without a reference run.
    config.counterPattern = true;
    // The order of inputs matters for sub: the second is taken from the first, so channel 1 minus
    // channel 0 gives +1.
    config.derived = {definition("d1", "diff", "sub", {raw(1), raw(0)}),
                      definition("d2", "twice", "scale", {raw(0)}, 2.0, 3.0)};
    ASSERT_EQ(run(engine, config), "");
    const dsp::RunContext context = engine.context();
    EXPECT_EQ(context.derivedNames, (std::vector<std::string>{"diff", "twice"}));
    EXPECT_EQ(context.derivedIds, (std::vector<std::string>{"d1", "d2"}));
    // Stage 0 marks outputs of plain definitions; those of the first power group carry 1, as the
    // power test below shows.
    EXPECT_EQ(context.outputStages, (std::vector<int8_t>{0, 0}));
    EXPECT_EQ(context.derivedDefinitions, 2u);
    EXPECT_EQ(context.capacity.derivedChannels, 2u);
    EXPECT_EQ(engine.store().traceCount(), 4u);

    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    ASSERT_TRUE(waitFor([&] { return samplesIn(engine, 3) >= 3000; }));
    // Stopped before the traces are read, so that the four slots stand still while they are
    // compared.
    ASSERT_EQ(run(engine, dsp::StopAcquire{}), "");

    const std::vector<float> diff = samplesOf(engine, 2);
    const std::vector<float> twice = samplesOf(engine, 3);
    // Equal sizes also mean that the store has not dropped its oldest samples yet, so index k
    // below is the frame number.
    ASSERT_EQ(diff.size(), samplesIn(engine, 0));
    ASSERT_EQ(twice.size(), diff.size());
    for (size_t k = 0; k < diff.size(); ++k) {
        ASSERT_EQ(diff[k], 1.0f) << k;  // (k + 1) - k
        ASSERT_EQ(twice[k], float(2 * k + 3)) << k;
    }
    EXPECT_EQ(engine.derivedInvalid(), (std::vector<uint64_t>{0, 0}));
}

TEST(EngineDerived, ABatchLongerThanTheStoreKeepsDerivedSamplesAligned) {
    auto script = std::make_shared<SourceScript>();
    dsp::AcquisitionEngine engine(scriptedFactory(script));
    dsp::ApplyConfig config = int16Config(1, 3125);  // 320 frames a second
    // 0.05 s at 320 frames a second is 16 points, against the 1000 frames of the batch.
    config.windowSeconds = 0.05;                     // the store holds 16 points
    config.derived = {definition("d1", "negated", "scale", {raw(0)}, -1.0, 0.0)};
    ASSERT_EQ(run(engine, config), "");
    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");

    constexpr int kFrames = 1000;  // arrive in one read, far more than the store's rings hold
    script->append(int16Frames(0, kFrames, 1, [](uint64_t f, uint32_t) { return int16_t(f); }));
    // Slot 1 is the derived channel, which is computed from slot 0; once it is complete, so is the
    // raw one.
    ASSERT_TRUE(waitFor([&] { return samplesIn(engine, 1) == kFrames; }));
    ASSERT_EQ(run(engine, dsp::StopAcquire{}), "");

    const dsp::ChannelTrace* trace = engine.store().trace(1);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(samplesIn(engine, 0), uint64_t(kFrames));
    // Most of the batch has been overwritten, so the check starts at the oldest sample still held.
    // Sample k must be -k: a derived value taken from a raw ring that had already wrapped would
    // belong to another frame.
    for (uint64_t k = trace->oldestHeld(kFrames); k < uint64_t(kFrames); ++k) EXPECT_EQ(trace->sampleAt(k), -float(k));
    EXPECT_EQ(engine.derivedInvalid(), std::vector<uint64_t>{0});
}

// The newest `count` samples of a slot.
std::vector<float> newest(const dsp::AcquisitionEngine& engine, uint32_t slot, uint64_t count) {
    const dsp::ChannelTrace* trace = engine.store().trace(slot);
    std::vector<float> out;
    if (!trace) return out;
    const uint64_t end = trace->samplesWritten();
    // The test guards an unsigned subtraction: with 150 samples written and 200 wanted, the loop
    // starts at 0 and returns 150, so callers have to check the size.
    for (uint64_t k = end > count ? end - count : 0; k < end; ++k) out.push_back(trace->sampleAt(k));
    return out;
}

TEST(EngineDerived, APowerGroupMeasuresTheVirtualThreePhaseSignalAndFollowsAFrequencyStep) {
    dsp::AcquisitionEngine engine;
    dsp::ApplyConfig config = int16Config(6, 100);  // 10 kHz
    config.virtualSignalKind = 1;                   // the 50 Hz three-phase test signal
    config.powerGroups = {threePhaseGroup()};
    ASSERT_EQ(run(engine, config), "");

    const dsp::RunContext context = engine.context();
    ASSERT_EQ(context.powerStages.size(), 1u);
    const dsp::PowerStageInfo& stage = context.powerStages[0];
    EXPECT_EQ(stage.groupId, "pa");
    EXPECT_EQ(stage.groupName, "PA");
    EXPECT_EQ(stage.firstSlot, 6u);
    EXPECT_EQ(stage.frequencySlot, 6);  // "f" is the group's first output, "theta" the second
    EXPECT_EQ(stage.phaseSlot, 7);
    EXPECT_EQ(stage.windowSamples, dsp::powerWindowSamples(config.powerGroups[0].config, 10000));
    EXPECT_EQ(context.derivedIds.front(), "pa_f");
    // There are no plain definitions here, so the outputs consist of this one group's.
    EXPECT_EQ(context.outputStages, std::vector<int8_t>(stage.outputCount, 1));
    EXPECT_EQ(engine.store().traceCount(), 6 + stage.outputCount);

    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    // 200 samples are 20 ms at 10 kHz, one cycle at 50 Hz. Too few samples give false and the wait
    // goes on, as does a NaN, for which the comparison fails.
    const auto frequencyNear = [&](double hz) {
        const std::vector<float> f = newest(engine, 6, 200);
        return f.size() == 200 && std::all_of(f.begin(), f.end(), [hz](float v) { return std::abs(v - hz) < 0.02; });
    };
    ASSERT_TRUE(waitFor([&] { return frequencyNear(50.0); }));
    // The context is fetched again, since the copy above dates from before the start and cannot
    // show where valid results begin.
    EXPECT_GT(engine.context().powerStages[0].validFrom, 0u);
    EXPECT_EQ(engine.powerEvents().size(), 1u);

    dsp::InjectPower step;
    step.inject.kind = dsp::PowerInjectKind::Frequency;
    step.inject.frequencyHz = 49.5;
    EXPECT_EQ(run(engine, step), "");
    const dsp::PowerInjectAck ack = engine.lastPowerInjectAck();
    EXPECT_TRUE(ack.ok) << ack.message;
    EXPECT_TRUE(engine.powerInjectionStatus().valid);
    // The tolerance of 0.02 Hz is far smaller than the step of 0.5 Hz, so this holds only once the
    // newest 200 results have all moved to the new frequency.
    EXPECT_TRUE(waitFor([&] { return frequencyNear(49.5); }));
    ASSERT_EQ(run(engine, dsp::StopAcquire{}), "");
}

}  // namespace
