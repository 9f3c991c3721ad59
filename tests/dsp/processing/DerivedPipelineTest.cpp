/*
 * Checks the chain that runs front derived signals, power stages and back derived signals over one
 * ChannelStore. Slots are laid out as raw channels, front outputs, power outputs and back outputs,
 * and configure sorts definitions into front or back by whether they reach a power output. A
 * scripted stage with known arithmetic takes the place of a real analysis, so expected samples can
 * be worked out by hand. Tests that process data configure first, write raw samples to the store,
 * then call compute on that range; finalize flushes what lagging stages held back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "dsp/core/ChannelStore.h"
#include "dsp/processing/DerivedPipeline.h"
#include "tests/dsp/processing/DerivedFixtures.h"

namespace {

using dsp::ChannelStore;
using dsp::DerivedDef;
using dsp::DerivedInput;
using dsp::DerivedPipeline;
using dsp::PowerStageSpec;
using dsp::StageWrite;
using namespace derivedtest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A stage whose output j at sample k is (j + 1) * first input[k]. It trails its input by `lag` samples and
// writes NaN below `valid`, like a windowed analysis.
class TestStage : public dsp::IMultiOutputStage {
public:
    // Names are made from the ids, "pa_f" giving "T pa_f", so a test can tell which of the two the
    // pipeline reports.
    explicit TestStage(std::vector<std::string> ids, uint64_t lag = 0, uint64_t valid = 0)
        : ids_(std::move(ids)), lag_(lag), valid_(valid) {
        for (const std::string& id : ids_) names_.push_back("T " + id);
    }

    // A non-negative override makes the count disagree with the id list, which imitates a stage
    // that loses its outputs.
    uint32_t outputCount() const override {
        return countOverride_ >= 0 ? uint32_t(countOverride_) : uint32_t(ids_.size());
    }
    std::vector<std::string> outputIds() const override { return ids_; }
    std::vector<std::string> outputNames() const override { return names_; }
    // Records the arguments for later checks and returns the scripted failure, if there is one.
    // writeUpTo reads and writes the slots stored here, so configure must run before advance or
    // finalize.
    bool configure(const std::vector<uint32_t>& inputSlots, uint32_t firstOutputSlot, double sampleRate,
                   uint32_t chunkHint, std::string& error, std::vector<std::string>& notes) override {
        error.clear();
        notes.clear();
        inputs = inputSlots;
        first = firstOutputSlot;
        fs = sampleRate;
        chunk = chunkHint;
        // Notes alone also mean failure, so a stage can refuse without an error text.
        if (!failWith.empty() || !failNotes.empty()) {
            error = failWith;
            notes = failNotes;
            return false;
        }
        // Runs just before success, so the outputs differ between the pipeline's look before
        // configure and its look after it.
        if (afterConfigure) afterConfigure(*this);
        return true;
    }
    StageWrite advance(ChannelStore& store, uint64_t start, uint32_t count) override {
        ++advances;
        // The values are unsigned, so the comparison comes before the subtraction: 50 samples with
        // a lag of 100 end at 0 instead of wrapping round. 600 samples end at 500.
        return writeUpTo(store, start + count > lag_ ? start + count - lag_ : 0);
    }
    // Ignores the lag and writes up to the end of the first input.
    StageWrite finalize(ChannelStore& store) override {
        ++finalizes;
        return writeUpTo(store, store.trace(inputs[0])->samplesWritten());
    }
    uint64_t validFrom() const override { return valid_; }
    // The base of 100 marks a count as the stage's own, and the index shows which output was asked
    // for: 101 is the second one.
    uint64_t invalidCount(uint32_t output) const override { return 100 + output; }
    const dsp::EventFit& lastEvent() const override { return event; }
    // Only the position restarts; the slots given to configure stay in force.
    void reset() override {
        position_ = 0;
        ++resets;
    }

    std::vector<uint32_t> inputs;
    uint32_t first = 0;
    double fs = 0;
    uint32_t chunk = 0;
    std::string failWith;
    std::vector<std::string> failNotes;
    std::function<void(TestStage&)> afterConfigure;
    dsp::EventFit event;
    int advances = 0, finalizes = 0, resets = 0;
    int countOverride_ = -1;
    std::vector<std::string> ids_;
    std::vector<std::string> names_;

private:
    // Appends samples from position_ up to but not including end to each output slot, and returns
    // the range written. An end at or before position_ writes nothing and reports a count of zero.
    StageWrite writeUpTo(ChannelStore& store, uint64_t end) {
        // Taken before position_ moves, so the result carries the start of this write.
        const StageWrite w{position_, end > position_ ? uint32_t(end - position_) : 0};
        const dsp::ChannelTrace& in = *store.trace(inputs[0]);
        for (uint32_t j = 0; j < ids_.size(); ++j) {
            for (uint64_t k = position_; k < end; ++k) {
                const float v = k < valid_ ? kNaN : float(j + 1) * in.sampleAt(k);
                store.onAnalog(uint16_t(first + j), &v, 1);
            }
        }
        // The maximum keeps the position from moving back when a lagging end falls short of it;
        // otherwise the next call would append the same samples twice.
        position_ = std::max(position_, end);
        return w;
    }

    uint64_t lag_;
    uint64_t valid_;
    uint64_t position_ = 0;
};

// The spec holds a pointer to the stage, so the stage must outlive the pipeline's use of it.
PowerStageSpec spec(const std::string& id, TestStage& stage, std::vector<DerivedInput> inputs = {raw(0)},
                    const std::string& name = "") {
    return PowerStageSpec{id, name, std::move(inputs), &stage};
}

// Keeps a pipeline together with the error text and problem list of its last configure. The sample
// rate is fixed at 1000 and the chunk hint at 64.
struct Chain {
    DerivedPipeline pipeline;
    std::string error;
    std::vector<std::string> problems;
    bool configure(const std::vector<DerivedDef>& defs, uint32_t rawCount, const std::vector<PowerStageSpec>& stages) {
        return pipeline.configure(defs, rawCount, 1000, 64, stages, error, problems);
    }
};

// Used after a refusal, a move and a clear, since all three must leave the same empty state.
void expectEmpty(const DerivedPipeline& p, const std::string& what) {
    EXPECT_EQ(p.outputCount(), 0u) << what;
    EXPECT_EQ(p.rawChannelCount(), 0u) << what;
    EXPECT_TRUE(p.ids().empty()) << what;
    EXPECT_EQ(p.stageCount(), 0u) << what;
    EXPECT_TRUE(p.front().program().empty()) << what;
}

// d2 is listed before d1, which it reads, so outputs must follow dependency order and not list
// order.
TEST(DerivedPipeline, FrontOnlyWithoutPowerStages) {
    Chain run;
    ASSERT_TRUE(run.configure({def("d2", "abs", {ref("d1")}), def("d1", "sub", {raw(0), raw(1)}, "diff")}, 2, {}))
        << run.error;
    const DerivedPipeline& p = run.pipeline;
    EXPECT_EQ(p.frontCount(), 2u);
    EXPECT_EQ(p.outputCount(), 2u);
    EXPECT_EQ(p.ids(), (std::vector<std::string>{"d1", "d2"}));
    EXPECT_EQ(p.names(), (std::vector<std::string>{"diff", "d2"}));
    EXPECT_EQ(p.stageKinds(), (std::vector<uint8_t>{0, 0}));
    // Two raw channels and two outputs leave only slots 2 and 3 to a stage. A raw slot and a slot
    // past the end both give -1.
    EXPECT_EQ(p.stageOf(1), -1);
    EXPECT_EQ(p.stageOf(2), 0);
    EXPECT_EQ(p.stageOf(3), 0);
    EXPECT_EQ(p.stageOf(4), -1);

    ChannelStore store;
    store.configure(4, 0, 256);
    const float a[] = {5, 1}, b[] = {2, 4};
    store.onAnalog(0, a, 2);
    store.onAnalog(1, b, 2);
    run.pipeline.compute(store, 0, 2);
    // 5 - 2 = 3 and 1 - 4 = -3. d2 takes the absolute values within the same compute call, which
    // works only if d1 runs first.
    EXPECT_EQ(held(store, 2), (std::vector<float>{3, -3}));
    EXPECT_EQ(held(store, 3), (std::vector<float>{3, 3}));
    run.pipeline.finalize(store);  // nothing to flush
    EXPECT_EQ(held(store, 3).size(), 2u);
}

// Raw channels take slots 0 to 2, the front 3 and 4, the stage 5 and 6, the back 7 and 8. "later"
// names no power output itself, yet it belongs to the back because it reads "late".
TEST(DerivedPipeline, SlotLayoutAndBackRewriting) {
    TestStage stage({"pa_f", "pa_p"});
    // "late" reads a power output and stands first in the list; "later" reads it and a front output.
    const std::vector<DerivedDef> defs = {def("late", "abs", {powerRef("pa_p")}), def("d1", "scale", {raw(1)}),
                                          def("later", "add", {ref("late"), ref("d1")}, "sum"),
                                          def("d2", "abs", {raw(0)})};
    Chain run;
    ASSERT_TRUE(run.configure(defs, 3, {spec("pa", stage, {raw(2), ref("d2")})})) << run.error;
    const DerivedPipeline& p = run.pipeline;
    EXPECT_EQ(p.frontCount(), 2u);
    EXPECT_EQ(p.powerCount(), 2u);
    EXPECT_EQ(p.backCount(), 2u);
    EXPECT_EQ(p.ids(), (std::vector<std::string>{"d1", "d2", "pa_f", "pa_p", "late", "later"}));
    EXPECT_EQ(p.names(), (std::vector<std::string>{"d1", "d2", "T pa_f", "T pa_p", "late", "sum"}));
    EXPECT_EQ(p.stageKinds(), (std::vector<uint8_t>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(stage.inputs, (std::vector<uint32_t>{2, 4}));  // raw 2, then d2's front slot
    EXPECT_EQ(stage.first, 5u);
    EXPECT_EQ(stage.fs, 1000.0);
    EXPECT_EQ(stage.chunk, 64u);
    ASSERT_EQ(p.stageRanges().size(), 1u);
    EXPECT_EQ(p.stageRanges()[0].first, 5u);
    EXPECT_EQ(p.stageRanges()[0].count, 2u);
    // Back operands became absolute slots: pa_p is slot 6, d1 slot 3; "later" reads "late" at slot 7.
    const auto& back = p.back().program();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].out, 7u);
    EXPECT_EQ(back[0].a, 6u);
    EXPECT_EQ(back[1].out, 8u);
    EXPECT_EQ(back[1].a, 7u);
    EXPECT_EQ(back[1].b, 3u);
    // Stage kinds are indexed by output, so the three raw channels are subtracted: slot 5 is
    // output 2, a power output.
    for (uint32_t slot = 0; slot < 10; ++slot)
        EXPECT_EQ(p.stageOf(slot), slot < 3 || slot > 8 ? -1 : p.stageKinds()[slot - 3]);
}

// Each case holds several faults, because configure must report them together and not stop at the
// first. Operand faults are labelled with the definition's name, or with its place in the list
// when it has none. A repeated id is reported against its first use, so the third "A" pairs
// entries 1 and 4.
TEST(DerivedPipeline, ChainRefusals) {
    TestStage a({"pa_f"}), b({"pa_f", ""}), dup({"d1"}), twin({"pb_f", "pb_f"});
    // A stage without outputs and a null stage pointer must give the same message.
    TestStage none({});
    TestStage uneven({"x", "y"});
    // Leaves two ids but one name, so the lists no longer match the output count.
    uneven.names_.pop_back();
    DerivedInput absolute = raw(0);
    absolute.absolute = true;
    // Marks one operand as both a power output and a derived signal, so its kind is ambiguous.
    DerivedInput both = powerRef("pa_f");
    both.derived = true;
    struct Case {
        const char* what;
        std::vector<DerivedDef> defs;
        std::vector<PowerStageSpec> stages;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"ids",
         {def("A", "abs", {raw(0)}), def("A", "abs", {raw(0)}), def("", "abs", {raw(0)}), def("A", "abs", {raw(0)})},
         {},
         {"id「A」出现了两次（第 1 条与第 2 条）", "第 3 条派生通道没有 id", "id「A」出现了两次（第 1 条与第 4 条）"}},
        {"stage outputs",
         {def("d1", "abs", {raw(0)})},
         {spec("pa", a, {raw(0)}, "Grid"), spec("pb", b), spec("pc", dup), spec("pd", twin), spec("pe", none),
          PowerStageSpec{"pf", "", {raw(0)}, nullptr}, spec("pg", uneven)},
         {"电力分析「pb」的输出 id「pa_f」与另一组撞名", "电力分析「pb」的第 2 条输出没有 id",
          "电力分析「pc」的输出 id 与派生通道 id 撞名「d1」", "电力分析「pd」的输出 id「pb_f」与另一组撞名",
          "电力分析「pe」没有输出", "电力分析「pf」没有输出", "电力分析「pg」的输出 id/名字个数与输出数不一致"}},
        {"operands, all of them",
         {def("d1", "add", {absolute, both}, "x"), def("d2", "sub", {powerRef("nope"), ref("gone")}),
          def("d3", "abs", {raw(3)})},
         {spec("pa", a)},
         {"「x」：操作数 1 不能直接写 absolute（这是内部解析结果）", "「x」：操作数 2 不能同时是电力分析和派生通道",
          "第 2 条：操作数 1 引用了不存在的电力分析输出 id「nope」",
          "第 2 条：操作数 2 引用了一条不存在的派生通道 id「gone」",
          "第 3 条：操作数 1 的原始通道号 3 超出了当前配置的 3 路"}},
        {"stage inputs",
         {def("d1", "abs", {raw(0)}), def("late", "abs", {powerRef("pa_f")}, "Late"),
          def("later", "abs", {ref("late")})},
         {spec("pa", a, {raw(0), powerRef("pa_f"), absolute, ref("zz"), raw(7), ref("late"), ref("later")})},
         {"电力分析「pa」的输入只能是原始或前级派生通道", "电力分析「pa」的输入只能是原始或前级派生通道",
          "电力分析「pa」的输入引用了一条不存在的派生通道 id「zz」",
          "电力分析「pa」的输入原始通道号 7 超出了当前配置的 3 路", "电力分析「pa」的输入不能引用后级派生「Late」",
          "电力分析「pa」的输入不能引用后级派生「later」"}},
    };
    for (const Case& c : cases) {
        Chain run;
        // A good configuration goes in first, so the check below shows that a refusal removes it
        // and does not leave it running.
        ASSERT_TRUE(run.configure({def("old", "abs", {raw(0)})}, 3, {}));
        EXPECT_FALSE(run.configure(c.defs, 3, c.stages)) << c.what;
        EXPECT_EQ(run.problems, c.problems) << c.what;
        EXPECT_EQ(run.error, "电力分析链有 " + std::to_string(c.problems.size()) + " 处不合格，一条都没生效") << c.what;
        expectEmpty(run.pipeline, c.what);
    }
}

// Covers failures that show only once a stage or a derived executor is being configured. In the
// stage cases the second stage is the one at fault, so the first has already accepted its slots
// and the pipeline must still end up empty.
TEST(DerivedPipeline, StageAndStageCompileFailures) {
    struct Case {
        const char* what;
        std::function<void(TestStage&, TestStage&)> setup;
        std::vector<DerivedDef> defs;
        std::string error;
        std::vector<std::string> problems;
    };
    const std::vector<DerivedDef> plain = {def("d1", "abs", {raw(0)})};
    const Case cases[] = {
        {"error only",
         [](TestStage&, TestStage& s) { s.failWith = "坏了"; },
         plain,
         "电力分析链有 1 处不合格，一条都没生效",
         {"电力分析「Second」：坏了"}},
        {"error and notes",
         [](TestStage&, TestStage& s) {
             // The labelled error takes the place of the last note: two notes and one error give
             // two problems, not three.
             s.failWith = "窗口太短";
             s.failNotes = {"注一", "注二"};
         },
         plain,
         "电力分析链有 2 处不合格，一条都没生效",
         {"注一", "电力分析「Second」：窗口太短"}},
        {"notes only",
         [](TestStage&, TestStage& s) { s.failNotes = {"注一"}; },
         plain,
         "电力分析链有 1 处不合格，一条都没生效",
         {"电力分析「Second」：注一"}},
        {"no outputs after configure",
         [](TestStage&, TestStage& s) { s.afterConfigure = [](TestStage& t) { t.countOverride_ = 0; }; },
         plain,
         "电力分析「Second」在配置后没有输出",
         {}},
        {"outputs changed",
         [](TestStage&, TestStage& s) { s.afterConfigure = [](TestStage& t) { t.names_.push_back("?"); }; },
         plain,
         "电力分析「Second」的输出在配置前后不一致",
         {}},
        {"ids collide after configure",
         [](TestStage&, TestStage& s) { s.afterConfigure = [](TestStage& t) { t.ids_ = {"pa_f"}; }; },
         plain,
         "电力分析输出在配置前后不一致",
         {}},
        {"front compile",
         [](TestStage&, TestStage&) {},
         {def("d1", "nope", {raw(0)})},
         "派生信号有 1 处不合格，一条都没生效",
         {"第 1 条：无法识别算子「nope」"}},
        {"back compile",
         [](TestStage&, TestStage&) {},
         {def("d1", "abs", {powerRef("pb_f"), raw(0)})},
         "派生信号有 1 处不合格，一条都没生效",
         {"第 1 条：算子 abs 要 1 个操作数，现在给了 2 个"}},
    };
    for (const Case& c : cases) {
        // Fresh stages for each case, since setup changes them.
        TestStage first({"pa_f"}), second({"pb_f"});
        c.setup(first, second);
        Chain run;
        EXPECT_FALSE(run.configure(c.defs, 2, {spec("pa", first), spec("pb", second, {raw(1)}, "Second")})) << c.what;
        EXPECT_EQ(run.error, c.error) << c.what;
        EXPECT_EQ(run.problems, c.problems) << c.what;
        expectEmpty(run.pipeline, c.what);
    }
}

// The back advances as one unit, to the least sample written by any stage and with NaN up to the
// latest valid start. Here that is min(1000, 900) = 900 samples, the first max(200, 300) = 300 of
// them NaN. "sa" reads stage A alone and is still held to both limits.
TEST(DerivedPipeline, BackStageWaitsForTheSlowestStage) {
    // Stage A has written up to sample 999 and is valid from 200; stage B up to 899, valid from 300.
    TestStage a({"pa_f"}, 0, 200), b({"pb_f"}, 100, 300);
    const std::vector<DerivedDef> defs = {def("sa", "abs", {powerRef("pa_f")}),
                                          def("sb", "add", {powerRef("pb_f"), ref("front")}),
                                          def("front", "abs", {raw(0)})};
    Chain run;
    ASSERT_TRUE(run.configure(defs, 1, {spec("pa", a), spec("pb", b)})) << run.error;
    DerivedPipeline& p = run.pipeline;
    // Slots: raw 0, front 1, pa_f 2, pb_f 3, sa 4, sb 5.
    ChannelStore store;
    store.configure(1 + p.outputCount(), 0, 4096);
    std::vector<float> x(1000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = -float(i);
    // Two blocks show that positions carry over between compute calls: stage B ends at 500 after
    // the first and at 900 after the second.
    store.onAnalog(0, x.data(), 600);
    p.compute(store, 0, 600);
    store.onAnalog(0, x.data() + 600, 400);
    p.compute(store, 600, 400);

    for (uint32_t slot : {4u, 5u}) {
        const std::vector<float> out = held(store, slot);
        ASSERT_EQ(out.size(), 900u) << slot;
        for (size_t k = 0; k < 300; ++k) ASSERT_TRUE(std::isnan(out[k])) << slot << " " << k;
    }
    // The input is negative so that the absolute value shows: x[300] is -300, so sa[300] is 300
    // and sb[300] is -300 + 300 = 0.
    const std::vector<float> sa = held(store, 4), sb = held(store, 5);
    for (size_t k = 300; k < 900; ++k) {
        ASSERT_EQ(sa[k], float(k)) << k;              // |pa_f| = |x|
        ASSERT_EQ(sb[k], -float(k) + float(k)) << k;  // pb_f + |x|
    }
    EXPECT_EQ(p.invalidCount(4), 0u);  // the NaN head is padding, not invalid input

    // At the end the stages flush and the back stage catches up.
    p.finalize(store);
    EXPECT_EQ(a.finalizes, 1);
    EXPECT_EQ(held(store, 3).size(), 1000u);
    EXPECT_EQ(held(store, 5).size(), 1000u);
    EXPECT_EQ(held(store, 5)[950], 0.0f);

    // Per-slot and per-stage answers.
    EXPECT_EQ(p.invalidCount(0), 0u);
    // The stage is asked with the index inside its own outputs, so both slots give 100 although
    // pb_f is the second power output overall.
    EXPECT_EQ(p.invalidCount(2), 100u);
    EXPECT_EQ(p.invalidCount(3), 100u);
    // Slot 9 lies past the last slot, 5, and counts as zero, as a raw slot does.
    EXPECT_EQ(p.invalidCount(9), 0u);
    EXPECT_EQ(p.powerValidFrom(0), 200u);
    EXPECT_EQ(p.powerValidFrom(1), 300u);
    EXPECT_EQ(p.powerValidFrom(2), 0u);
    // The event changes after configure, so the answer has to come from the stage itself and not
    // from a copy taken earlier.
    b.event.detected = true;
    b.event.t0 = 1.5;
    EXPECT_TRUE(p.powerEvent(1).detected);
    EXPECT_EQ(p.powerEvent(1).t0, 1.5);
    // An index beyond the two stages answers with an undetected event at time zero.
    EXPECT_FALSE(p.powerEvent(5).detected);
    EXPECT_EQ(p.powerEvent(5).t0, 0.0);

    // A new stream: everything restarts from sample 0 of the reset store.
    p.reset();
    EXPECT_EQ(a.resets, 1);
    EXPECT_EQ(b.resets, 1);
    // Pipeline and store are reset together. The pipeline counts from sample 0 again, so the
    // traces it reads must do the same.
    store.reset();
    store.onAnalog(0, x.data(), 500);
    p.compute(store, 0, 500);
    // Stage B trails by 100, so 500 new samples give 400, with the NaN head of 300 written afresh.
    EXPECT_EQ(held(store, 5).size(), 400u);
    EXPECT_TRUE(std::isnan(held(store, 5)[299]));
    EXPECT_EQ(held(store, 5)[399], 0.0f);
    EXPECT_EQ(p.invalidCount(1), 0u);
}

// Follows invalid counts from each part of the chain, then checks that they travel with a move and
// go back to zero on reset.
TEST(DerivedPipeline, InvalidCountsAndMove) {
    TestStage stage({"pa_f", "pa_g"});
    Chain run;
    ASSERT_TRUE(run.configure({def("f", "div", {raw(0), raw(1)}), def("b", "sqrt", {powerRef("pa_g")})}, 2,
                              {spec("pa", stage)}));
    ChannelStore store;
    store.configure(2 + run.pipeline.outputCount(), 0, 64);
    // Samples 0 and 2 divide by zero, so the front counts two invalid results.
    const float num[] = {1, 1, 4}, den[] = {0, 1, 0};
    store.onAnalog(0, num, 3);
    store.onAnalog(1, den, 3);
    run.pipeline.compute(store, 0, 3);
    // Slots: raw 0-1, f 2, pa_f 3, pa_g 4, b 5. pa_g = 2 * raw 0, so its root is finite.
    EXPECT_EQ(run.pipeline.invalidCount(2), 2u);
    EXPECT_EQ(run.pipeline.invalidCount(3), 100u);
    // pa_g is the stage's second output, hence 100 + 1.
    EXPECT_EQ(run.pipeline.invalidCount(4), 101u);
    EXPECT_EQ(run.pipeline.invalidCount(5), 0u);
    EXPECT_EQ(held(store, 5).size(), 3u);

    DerivedPipeline live;
    live = std::move(run.pipeline);
    EXPECT_EQ(live.outputCount(), 4u);
    EXPECT_EQ(live.invalidCount(2), 2u);
    // The source must be empty in a defined way, with no ids or program left that could still be
    // run.
    expectEmpty(run.pipeline, "moved from");
    live.reset();
    EXPECT_EQ(live.invalidCount(2), 0u);
    // Clear also drops the slot layout, so slot 2 no longer belongs to a stage.
    live.clear();
    expectEmpty(live, "cleared");
    EXPECT_EQ(live.stageOf(2), -1);
}

}  // namespace
