// The power-group draft check with its verdicts, new inputs and ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/tabs/PowerDraftCheck.h"
#include "tests/support/PowerGroups.h"

namespace {

// These tests feed hand-built power groups and a run context to the draft-check functions and
// compare the returned text, verdict and output count exactly. The context built here carries the
// channel count, the sample rate and the information channel, where -1 matches no channel. Later
// tests drive the input filler, the tag availability rules and the id counter, and some apply
// calls in sequence to one object, so the order of those steps matters.
dsp::RunContext context(uint32_t analog, double rate, int32_t info = -1) {
    dsp::RunContext ctx;
    ctx.layout.analogChannels = analog;
    ctx.sampleRate = rate;
    ctx.infoChannel = info;
    return ctx;
}

// Reduces the inputs to their channel numbers in order, so one vector comparison covers both
// length and content.
std::vector<uint32_t> channels(const std::vector<dsp::DerivedInput>& inputs) {
    std::vector<uint32_t> out;
    for (const dsp::DerivedInput& input : inputs) out.push_back(input.ch);
    return out;
}

TEST(PowerDraftCheck, VerdictsSayWhatTheApplyWillDo) {
    dsp::PowerGroup spectrum = kvtest::threePhaseGroup();
    // This output brings in the harmonic limit. At 1000 S/s half the rate is 500 Hz, which is the
    // 10th harmonic of 50 Hz, so 9 is the highest order below it.
    spectrum.config.outputs.push_back("power_1459");
    dsp::PowerGroup missingDerived = kvtest::threePhaseGroup();
    // With derived set, the input is looked up by ref. The cases pass an empty derived list, so
    // "d9" cannot be found.
    missingDerived.config.voltage_inputs[0].derived = true;
    missingDerived.config.voltage_inputs[0].ref = "d9";
    dsp::PowerGroup named = kvtest::threePhaseGroup();
    named.name = "UI";
    // Copied after the rename, so both groups are called "UI". The different id then leaves the
    // name as the one clash the case can report.
    dsp::PowerGroup namedToo = named;
    namedToo.id = "pa2";

    const struct {
        const char* what;
        std::vector<dsp::PowerGroup> groups;
        dsp::RunContext ctx;
        gui::PowerDraftVerdict verdict;
        std::string problem;
    } cases[] = {
        {"fine", {kvtest::threePhaseGroup()}, context(6, 10000), gui::PowerDraftVerdict::None, ""},
        {"harmonics the rate cannot carry",
         {spectrum},
         context(6, 1000),
         gui::PowerDraftVerdict::Adjust,
         "PA：这一组勾了 IEEE 1459 分解，最高谐波次数要在 1~9 之间（当前 1000 S/s、50 Hz）"},
        {"a derived input gone",
         {missingDerived},
         context(6, 10000),
         gui::PowerDraftVerdict::Delete,
         "PA：电力分析引用了一条当前派生表里没有的通道 id「d9」"},
        {"a raw input gone",
         {kvtest::threePhaseGroup()},
         context(4, 10000),
         gui::PowerDraftVerdict::Delete,
         "PA：电力分析的输入通道号 4 超出了当前配置的 4 路"},
        {"the same name twice",
         {named, namedToo},
         context(6, 10000),
         gui::PowerDraftVerdict::Refuse,
         "UI：这一组的名字「UI」与另一组重复：两行都叫这个名字时，列表与删除拒绝那句说的到底是哪一组看不出来"},
        {"the same id twice",
         {kvtest::threePhaseGroup(), kvtest::threePhaseGroup()},
         context(6, 10000),
         gui::PowerDraftVerdict::Refuse,
         "PA：这一组的 id「pa」与另一组相同：输出的通道身份由它派生，两组不能同名同姓"},
        {"no rate",
         {kvtest::threePhaseGroup()},
         context(6, 0),
         gui::PowerDraftVerdict::Refuse,
         "PA：等效采样率为 0，算不了电力分析"},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so reading 12 proves the call wrote the count.
        uint32_t outputs = 99;
        gui::PowerDraftVerdict verdict = gui::PowerDraftVerdict::None;
        // Group 0 is the one judged in every case. The other group in a list matters only as
        // something to clash with.
        EXPECT_EQ(gui::powerDraftProblem(0, c.groups, {}, c.ctx, outputs, &verdict), c.problem) << c.what;
        EXPECT_EQ(verdict, c.verdict) << c.what;
        if (c.problem.empty()) {
            EXPECT_EQ(outputs, 12u) << "the default outputs are 12 curves";
        }
    }
    uint32_t outputs = 7;
    // Index 3 is past the single group: the answer is an empty text, the count is reset from 7 to
    // 0, and a null verdict pointer is accepted.
    EXPECT_EQ(gui::powerDraftProblem(3, {kvtest::threePhaseGroup()}, {}, context(6, 10000), outputs, nullptr), "");
    EXPECT_EQ(outputs, 0u);
    EXPECT_STREQ(gui::powerVerdictPrefix(gui::PowerDraftVerdict::Adjust), "应用时会自动调整：");
    EXPECT_STREQ(gui::powerVerdictPrefix(gui::PowerDraftVerdict::Delete), "应用时会删掉这一组：");
    EXPECT_STREQ(gui::powerVerdictPrefix(gui::PowerDraftVerdict::Refuse), "");
}

TEST(PowerDraftCheck, AWindowLongerThanTheDisplayBufferIsRefused) {
    dsp::RunContext ctx = context(6, 10000);
    ctx.configured = true;
    // Ten cycles of 50 Hz take 0.2 s, or 2000 points. The 2100 needed are 0.21 s at this rate, the
    // figure in the message.
    ctx.capacity.pointsHeld = 1000;  // a 10-cycle window at 10 kS/s needs 2100 points
    uint32_t outputs = 0;
    gui::PowerDraftVerdict verdict = gui::PowerDraftVerdict::None;
    EXPECT_EQ(gui::powerDraftProblem(0, {kvtest::threePhaseGroup()}, {}, ctx, outputs, &verdict),
              "PA：分析窗要 0.21 s 的缓冲；当前「最大显示窗口」不够，应用会被拒");
    EXPECT_EQ(verdict, gui::PowerDraftVerdict::Refuse);
}

// Filling steps upward from the start channel, skips the information channel and repeats the last
// channel once it runs out. With channel 1 reserved, two inputs from 0 become 0 and 2; with four
// channels, two inputs from 3 become 3 and 3.
TEST(PowerDraftCheck, NewInputsWalkTheChannelsPastTheInformationChannel) {
    const struct {
        const char* what;
        dsp::RunContext ctx;
        size_t n;
        uint32_t start;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"six channels", context(6, 0), 2, 3, {3, 4}},
        {"information channel 1", context(6, 0, 1), 2, 0, {0, 2}},
        {"four channels end at the last", context(4, 0), 2, 3, {3, 3}},
        {"no channels", context(0, 0), 2, 3, {0, 0}},
        {"four-wire from two", context(6, 0), 3, 3, {3, 4, 5}},
    };
    for (const auto& c : cases) {
        std::vector<dsp::DerivedInput> inputs;
        gui::powerFillInputs(inputs, c.n, c.start, c.ctx);
        EXPECT_EQ(channels(inputs), c.expected) << c.what;
    }
    // Existing inputs stay; surplus ones go.
    std::vector<dsp::DerivedInput> inputs;
    gui::powerFillInputs(inputs, 2, 0, context(6, 0));
    // A channel changed by hand must survive later calls: growing to three keeps 5 and 1 and
    // appends 2, and shrinking to two drops the tail.
    inputs[0].ch = 5;
    gui::powerFillInputs(inputs, 3, 0, context(6, 0));
    EXPECT_EQ(channels(inputs), (std::vector<uint32_t>{5, 1, 2}));
    gui::powerFillInputs(inputs, 2, 0, context(6, 0));
    EXPECT_EQ(channels(inputs), (std::vector<uint32_t>{5, 1}));
}

TEST(PowerDraftCheck, OutputGroupsNeedTheSettingsTheyAreDefinedFor) {
    dsp::PowerGroup group = kvtest::threePhaseGroup();  // three-wire with three and three inputs
    // A reference into the group, so each change below adds to the ones before it. A null result
    // means the tag can be chosen.
    dsp::PowerConfig& c = group.config;
    EXPECT_STREQ(gui::powerTagUnavailable(c, "third_phase"), "三路输入都齐了，没有第三相可补");
    EXPECT_STREQ(gui::powerTagUnavailable(c, "p_zero"), "只在四线制里有定义");
    EXPECT_EQ(gui::powerTagUnavailable(c, "p_neg"), nullptr);
    c.sequence_separation = false;
    EXPECT_STREQ(gui::powerTagUnavailable(c, "sequence_dq"), "需要开启正负序分离");
    // With one current input fewer there is a phase left to compute, so the tag refused above
    // becomes available.
    c.current_inputs.pop_back();
    EXPECT_EQ(gui::powerTagUnavailable(c, "third_phase"), nullptr);
    c.harmonic_order = 1;
    EXPECT_STREQ(gui::powerTagUnavailable(c, "power_1459"), "至少要算到 2 次谐波");
    EXPECT_STREQ(gui::powerGroupLabel("f"), "频率 f");
    const std::string unknown = "nope";
    // Compares pointers, not text: an unknown tag comes back as the caller's own buffer, so the
    // label is valid only as long as that string.
    EXPECT_EQ(gui::powerGroupLabel(unknown), unknown.c_str()) << "an unknown tag is shown as it is";
    EXPECT_STREQ(gui::power1459Label("pa_pf_e"), "等效功率因数 PF_e");
}

TEST(PowerDraftCheck, GroupIdsCountFromPaThenPa2) {
    // The caller owns the counter, and it holds how many ids were handed out. The first id carries
    // no number, so the second is "pa2".
    uint64_t counter = 0;
    EXPECT_EQ(gui::nextPowerGroupId(counter), "pa");
    EXPECT_EQ(gui::nextPowerGroupId(counter), "pa2");
    EXPECT_EQ(gui::nextPowerGroupId(counter), "pa3");
    EXPECT_EQ(counter, 3u);
}

}  // namespace
