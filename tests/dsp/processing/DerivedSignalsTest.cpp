/*
 * Checks the derived-signal compiler: the operator table, equality of definitions, refusal
 * messages, and the program that configure builds from a list of definitions. Configure resolves
 * ids to slots, puts each definition after those it reads, and turns cutoffs into filter
 * coefficients. The tests read the compiled program directly and run no samples through it. A
 * refused configure must leave the executor empty, even when it held a working program before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/processing/DerivedSignals.h"
#include "tests/dsp/processing/DerivedFixtures.h"

namespace {

using dsp::DerivedDef;
using dsp::DerivedInput;
using dsp::DerivedSignals;
using namespace derivedtest;

// Pins the table row by row, because compiled programs store an operator as its code and the code
// must equal the row index. Moving a row would change what a stored code means.
TEST(DerivedOps, TableRowsAndLookup) {
    struct Row {
        const char* tag;
        int arity;
        bool kb;
        bool cutoff;
    };
    const Row expected[] = {{"add", 2, false, false},    {"sub", 2, false, false},    {"mul", 2, false, false},
                            {"div", 2, false, false},    {"min", 2, false, false},    {"max", 2, false, false},
                            {"abs", 1, false, false},    {"sqrt", 1, false, false},   {"scale", 1, true, false},
                            {"lowpass", 1, false, true}, {"highpass", 1, false, true}};
    const auto& ops = dsp::derivedOps();
    ASSERT_EQ(ops.size(), std::size(expected));
    for (size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(ops[i].code, i);
        EXPECT_STREQ(ops[i].tag, expected[i].tag);
        EXPECT_EQ(ops[i].arity, expected[i].arity) << ops[i].tag;
        EXPECT_EQ(ops[i].usesKB, expected[i].kb) << ops[i].tag;
        EXPECT_EQ(ops[i].usesCutoff, expected[i].cutoff) << ops[i].tag;
        EXPECT_EQ(dsp::findDerivedOp(expected[i].tag), static_cast<int>(i));
    }
    EXPECT_STREQ(ops[9].label, "一阶低通");
    // Repeated calls must return the same table object, so references to its rows can be kept.
    EXPECT_EQ(&dsp::derivedOps(), &ops);
    // Lookup is exact: case, inner spaces and trailing spaces all count, and a miss gives -1.
    for (const char* miss : {"LOWPASS", "low pass", "", "lowpass "}) EXPECT_EQ(dsp::findDerivedOp(miss), -1) << miss;
}

// Equality covers each field that is changed here, including the order of operands, which matters
// for "sub".
TEST(DerivedOps, DefinitionAndTableEquality) {
    const DerivedDef base = def("d1", "sub", {raw(0), ref("d2")}, "diff");
    // Copies the base and applies one edit, so each entry differs from it in a single respect.
    auto changed = [&](auto edit) {
        DerivedDef d = base;
        edit(d);
        return d;
    };
    EXPECT_TRUE(dsp::sameDerivedDef(base, base));
    const DerivedDef different[] = {
        changed([](DerivedDef& d) { std::swap(d.inputs[0], d.inputs[1]); }),
        changed([](DerivedDef& d) { d.inputs[1].ch = 5; }),  // ch counts even for a derived operand
        changed([](DerivedDef& d) { d.inputs[0].absolute = true; }),
        changed([](DerivedDef& d) { d.inputs.pop_back(); }),
        changed([](DerivedDef& d) { d.name = "Diff"; }),
        changed([](DerivedDef& d) { d.cutoff = 1.0; }),
    };
    for (const DerivedDef& d : different) EXPECT_FALSE(dsp::sameDerivedDef(base, d));

    DerivedDef withNan = base;
    withNan.k = std::numeric_limits<double>::quiet_NaN();
    // NaN compares unequal to itself, so a definition holding one differs even from itself.
    EXPECT_FALSE(dsp::sameDerivedDef(withNan, withNan));

    const DerivedDef other = def("d2", "abs", {raw(1)});
    EXPECT_TRUE(dsp::sameDerivedTable({}, {}));
    EXPECT_TRUE(dsp::sameDerivedTable({base, other}, {base, other}));
    // Tables compare in order: the same definitions listed the other way round count as a change.
    EXPECT_FALSE(dsp::sameDerivedTable({base, other}, {other, base}));
    EXPECT_FALSE(dsp::sameDerivedTable({base}, {base, other}));
}

// Each case gives the exact problem list and summary. Unlike the pipeline, this stops at the first
// bad operand of a definition, so d3 reports "zz" but not channel 7, and a repeated id is paired
// with the use just before it. Both ends of the cutoff range are excluded: at 1000 S/s, 0 and 500
// are refused and 499.9 passes. A cycle has its own summary and names one definition, even when
// two take part.
TEST(DerivedSignalsConfigure, RefusesWithOneLinePerFault) {
    struct Case {
        const char* what;
        std::vector<DerivedDef> defs;
        double fs;
        std::vector<std::string> problems;
        std::string error;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"repeated ids",
         {def("A", "abs", {raw(0)}), def("A", "abs", {raw(0)}), def("A", "abs", {raw(0)})},
         1000,
         {"id「A」出现了两次（第 1 条与第 2 条）", "id「A」出现了两次（第 2 条与第 3 条）"},
         "派生信号有 2 处不合格，一条都没生效"},
        {"id faults come before definition faults",
         {def("d1", "nope", {raw(0)}), def("", "abs", {raw(0)})},
         1000,
         {"第 2 条派生通道没有 id", "第 1 条：无法识别算子「nope」"},
         "派生信号有 2 处不合格，一条都没生效"},
        {"operand faults, the first per definition",
         {def("d1", "add", {raw(0)}, "sum"), def("d2", "abs", {raw(9)}), def("d3", "sub", {ref("zz"), raw(7)}),
          def("d4", "abs", {powerRef("pa_f")})},
         1000,
         {"「sum」：算子 add 要 2 个操作数，现在给了 1 个", "第 2 条：操作数 1 原始通道号 9 超出了当前配置的 4 路",
          "第 3 条：操作数 1 引用了一条不存在的派生通道 id「zz」",
          "第 4 条：操作数 1 电力分析输出只能由三段管线解析，不能直接进派生执行器"},
         "派生信号有 4 处不合格，一条都没生效"},
        {"no sample rate refuses every filter and still judges the rest",
         {filter("d1", "lowpass", raw(0), 10), def("d2", "nope", {raw(0)}), filter("d3", "highpass", raw(0), 10, "hp")},
         0,
         {"第 1 条：还没应用硬件配置（等效采样率为 0），滤波器算不出系数", "第 2 条：无法识别算子「nope」",
          "「hp」：还没应用硬件配置（等效采样率为 0），滤波器算不出系数"},
         "派生信号有 3 处不合格，一条都没生效"},
        {"cutoff outside (0, fs/2)",
         {filter("d1", "lowpass", raw(0), 500), filter("d2", "highpass", raw(0), 0),
          filter("d3", "lowpass", raw(0), nan), filter("d4", "lowpass", raw(0), 499.9)},
         1000,
         {"第 1 条：截止频率不在 (0, fs/2) = (0, 500.000) 里", "第 2 条：截止频率不在 (0, fs/2) = (0, 500.000) 里",
          "第 3 条：截止频率不在 (0, fs/2) = (0, 500.000) 里"},
         "派生信号有 3 处不合格，一条都没生效"},
        {"cycle",
         {def("d1", "abs", {ref("d2")}), def("d2", "abs", {ref("d1")})},
         1000,
         {"「d1」的依赖里有环（自己直接或间接引用了自己）"},
         "派生信号的依赖关系成环，一条都没生效"},
        {"self reference",
         {def("d0", "abs", {raw(0)}), def("d1", "add", {raw(0), ref("d1")}, "loop")},
         1000,
         {"「loop」的依赖里有环（自己直接或间接引用了自己）"},
         "派生信号的依赖关系成环，一条都没生效"},
    };
    for (const Case& c : cases) {
        DerivedSignals stage;
        std::string error;
        std::vector<std::string> problems;
        // Loads a working definition first, so the emptiness checks below prove that the old
        // program was dropped.
        ASSERT_TRUE(stage.configure({def("old", "abs", {raw(0)})}, 4, 1000, 16, error, problems)) << c.what;
        // Old entries must be replaced, not added to.
        problems = {"stale"};
        EXPECT_FALSE(stage.configure(c.defs, 4, c.fs, 16, error, problems)) << c.what;
        EXPECT_EQ(problems, c.problems) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_TRUE(stage.program().empty()) << c.what;
        EXPECT_TRUE(stage.ids().empty()) << c.what;
        EXPECT_EQ(stage.blockLength(), 0u) << c.what;
    }
}

// Lists definitions out of order to show that each one moves behind what it reads: d1 waits for
// d3, and d2 for d1. With three raw channels the outputs take slots 3 to 6 in that compiled order,
// not in list order.
TEST(DerivedSignalsConfigure, CompilesInDependencyOrder) {
    DerivedDef scaled = def("d1", "scale", {ref("d3")}, "eng");
    scaled.k = 2.5;
    scaled.b = -1;
    const std::vector<DerivedDef> defs = {
        scaled,                                 // reads d3, listed before it
        def("d2", "mul", {raw(1), ref("d1")}),  // reads d1
        def("d3", "abs", {raw(2)}),
        def("d4", "add", {absoluteSlot(6), raw(0)}),
    };
    DerivedSignals stage;
    std::string error;
    std::vector<std::string> problems;
    ASSERT_TRUE(stage.configure(defs, 3, 1000, 0, error, problems)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(stage.ids(), (std::vector<std::string>{"d3", "d1", "d2", "d4"}));
    EXPECT_EQ(stage.names(), (std::vector<std::string>{"d3", "eng", "d2", "d4"}));
    const auto& p = stage.program();
    ASSERT_EQ(p.size(), 4u);
    struct Slots {
        uint8_t code;
        uint32_t out, a, b;
    };
    // A one-operand row repeats its slot in b, as d3 does with 2 and 2. d2 multiplies raw channel
    // 1 by slot 4, where d1 was placed. The absolute operand of d4 passes through as slot 6,
    // although only three raw channels exist.
    const Slots expected[] = {{6, 3, 2, 2}, {8, 4, 3, 3}, {2, 5, 1, 4}, {0, 6, 6, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(p[i].code, expected[i].code) << i;
        EXPECT_EQ(p[i].out, expected[i].out) << i;
        EXPECT_EQ(p[i].a, expected[i].a) << i;
        EXPECT_EQ(p[i].b, expected[i].b) << i;
    }
    EXPECT_FLOAT_EQ(p[1].k, 2.5f);
    EXPECT_FLOAT_EQ(p[1].offset, -1.0f);
    EXPECT_EQ(stage.baseSlot(), 3u);
    // One more than the highest slot read.
    EXPECT_EQ(stage.inputSlotsNeeded(), 7u);  // absolute slot 6
    EXPECT_EQ(stage.blockLength(), 1u);       // 0 counts as 1

    // The last argument moves the outputs to slot 40 without changing how raw operands resolve.
    // The need falls to 1 because only slot 0 is read, whatever the raw channel count.
    ASSERT_TRUE(stage.configure({def("x", "abs", {raw(0)})}, 3, 1000, 8, error, problems, 40));
    EXPECT_EQ(stage.program()[0].out, 40u);
    EXPECT_EQ(stage.inputSlotsNeeded(), 1u);

    // An empty list is a valid configuration and replaces the previous program.
    ASSERT_TRUE(stage.configure({}, 3, 1000, 8, error, problems));
    EXPECT_TRUE(stage.program().empty());
}

// Both filters share the pole exp(-2 pi fc / fs), about 0.9937 for 1 Hz at 1000 S/s. The low-pass
// stores 1 - pole, about 0.0063, and the high-pass stores the pole, so swapping the two would make
// either filter behave wrongly.
TEST(DerivedSignalsConfigure, FilterCoefficients) {
    DerivedSignals stage;
    std::string error;
    std::vector<std::string> problems;
    ASSERT_TRUE(stage.configure({filter("lp", "lowpass", raw(0), 1.0), filter("hp", "highpass", raw(0), 1.0)}, 1, 1000,
                                64, error, problems));
    const double pole = std::exp(-2.0 * M_PI * 1.0 / 1000.0);
    EXPECT_FLOAT_EQ(stage.program()[0].coefficient, static_cast<float>(1.0 - pole));
    // The high-pass takes the pole itself, so 50 Hz passes a 1 Hz high-pass nearly whole.
    EXPECT_FLOAT_EQ(stage.program()[1].coefficient, static_cast<float>(pole));
    EXPECT_EQ(stage.program()[0].code, 9);
}

// A configured executor can be built aside and moved into place. The target takes over program,
// block length and base slot, and the source must read as never configured.
TEST(DerivedSignalsConfigure, MoveLeavesTheSourceEmpty) {
    DerivedSignals built;
    std::string error;
    std::vector<std::string> problems;
    ASSERT_TRUE(built.configure({def("d1", "abs", {raw(0)})}, 2, 1000, 32, error, problems));
    DerivedSignals live;
    live = std::move(built);
    EXPECT_EQ(live.ids(), std::vector<std::string>{"d1"});
    EXPECT_EQ(live.blockLength(), 32u);
    EXPECT_EQ(live.baseSlot(), 2u);
    EXPECT_TRUE(built.program().empty());
    EXPECT_TRUE(built.ids().empty());
    EXPECT_EQ(built.blockLength(), 0u);
    // The base slot was 2, the raw channel count, so zero shows that it was cleared too.
    EXPECT_EQ(built.baseSlot(), 0u);
}

}  // namespace
