/*
 * Table-driven checks of the functions that turn a power configuration into sample counts,
 * validate it and compare it with another. No samples are processed: the tests start from a small
 * valid configuration or a bare default one, change a few fields and compare the returned number,
 * list or exact message. Shape validation needs the configuration alone, while full validation
 * also takes the sample rate and relates it to the harmonic order. Since the first problem found
 * is the one reported, the order of the validator's checks is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "dsp/processing/PowerConfig.h"
#include "tests/dsp/processing/DerivedFixtures.h"

namespace {

using namespace dsp;
using derivedtest::raw;
using derivedtest::ref;

// Two line voltages and two currents on raw channels 0 to 3.
PowerConfig threeWire() {
    // Wiring, window, hop, outputs and event settings keep their defaults, so a test that changes
    // one field sees that field's effect alone. This base must stay valid, because the "two of
    // each" row and most of the valid rows below rely on it.
    PowerConfig c;
    c.voltage_inputs = {raw(0), raw(1)};
    c.current_inputs = {raw(2), raw(3)};
    return c;
}

// The core is cycles * fs / f_nom, the window is about 5 % longer and the lag is half the window.
// At 1000 S/s and 50 Hz, 10 cycles give 200 samples, then 210 and 105. Odd lengths become even, so
// the lag is a whole number of samples.
TEST(PowerConfig, SampleCountsFromCycles) {
    struct Case {
        double fNominal, fs;
        uint32_t cycles;
        uint64_t core, window, lag, hop;
    };
    // The last three rows hold zeros that would otherwise divide by zero or give an empty window.
    // With zero cycles the hop is still 3, because it comes from hop_cycles and the samples per
    // cycle, not from the window length.
    const Case cases[] = {
        {50, 1000, 10, 200, 210, 105, 3},  // hop 2.5 rounds up
        {50, 10000, 10, 2000, 2100, 1050, 25},
        {60, 1500, 1, 26, 26, 13, 3},  // 25 goes up to 26; 26.25 rounds to 26
        {50, 100, 1, 16, 16, 8, 1},    // short windows are 16 samples; hops below a sample are one
        {50, 0, 10, 0, 0, 0, 0},
        {0, 1000, 10, 0, 0, 0, 0},
        {50, 1000, 0, 0, 0, 0, 3},
    };
    for (const Case& c : cases) {
        PowerConfig config;
        config.f_nom = c.fNominal;
        // These configurations are not validated first, so the sample-count functions must cope
        // with zero cycles by themselves.
        config.window_cycles = c.cycles;
        SCOPED_TRACE(std::to_string(c.fs) + " " + std::to_string(c.cycles));
        EXPECT_EQ(powerWindowCoreSamples(config, c.fs), c.core);
        EXPECT_EQ(powerWindowSamples(config, c.fs), c.window);
        EXPECT_EQ(powerLagSamples(config, c.fs), c.lag);
        EXPECT_EQ(powerHopSamples(config, c.fs), c.hop);
    }
}

// The result is the smallest of three limits: the highest order strictly below fs/2, samples per
// cycle / 2 - 1, and a fixed cap of 64.
TEST(PowerConfig, HighestUsableHarmonic) {
    struct Case {
        double fs, fNominal;
        uint32_t spc, harmonic;
    };
    // 1000 S/s puts order 10 exactly on 500 Hz, so 9 is the highest. At 10000 S/s the rate would
    // allow 99, but 128 points per cycle allow 63. At 1e6 S/s with 1024 points the cap of 64
    // decides. Seven points per cycle are below the accepted minimum of 8 and give 0, as do a zero
    // rate and a zero frequency.
    const Case cases[] = {{1000, 50, 128, 9}, {4000, 50, 128, 39}, {10000, 50, 128, 63}, {250, 50, 128, 2},
                          {200, 50, 128, 1},  {1e6, 50, 1024, 64}, {300, 50, 8, 2},      {10000, 50, 7, 0},
                          {100, 50, 128, 0},  {0, 50, 128, 0},     {1000, 0, 128, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(powerMaxHarmonic(c.fs, c.fNominal, c.spc), c.harmonic) << c.fs << " " << c.spc;
}

// Each row applies one change to the three-wire base and states the exact message expected. Rows
// on either side of a limit, such as hop 10 and 10.000001 for a 10-cycle window, fix whether the
// limit itself is allowed.
TEST(PowerConfig, ShapeValidationReportsTheFirstProblem) {
    struct Case {
        const char* what;
        std::function<void(PowerConfig&)> change;
        std::string message;  // empty: valid
    };
    const Case cases[] = {
        {"defaults have no inputs", [](PowerConfig& c) { c = PowerConfig{}; }, "三线制要 2~3 路线电压"},
        {"two of each", [](PowerConfig&) {}, ""},
        {"wiring before phase order",
         [](PowerConfig& c) {
             // Both fields are wrong here, and the wiring message must win.
             c.wiring = 2;
             c.phase_order = "bca";
         },
         "接线方式只支持三线制或四线制"},
        {"phase order", [](PowerConfig& c) { c.phase_order = "ABC"; }, "相序只能填 abc 或 acb"},
        {"neutral input", [](PowerConfig& c) { c.neutral_input = 4; },
         "本版不支持单独的中性线输入；四线制请给三路电流"},
        {"rated voltage", [](PowerConfig& c) { c.v_rated = 0; }, "额定电压必须大于 0"},
        {"rated current", [](PowerConfig& c) { c.i_rated = std::numeric_limits<double>::infinity(); },
         "额定电流必须大于 0"},
        {"f_nom a hair off", [](PowerConfig& c) { c.f_nom = 50.0000000005; }, ""},
        {"f_nom off", [](PowerConfig& c) { c.f_nom = 50.00001; }, "电网基频只能是 50 Hz 或 60 Hz"},
        {"60 Hz", [](PowerConfig& c) { c.f_nom = 60; }, ""},
        {"window 0", [](PowerConfig& c) { c.window_cycles = 0; }, "窗长要在 1~20 个周期内"},
        {"window 21", [](PowerConfig& c) { c.window_cycles = 21; }, "窗长要在 1~20 个周期内"},
        {"window 20", [](PowerConfig& c) { c.window_cycles = 20; }, ""},
        {"hop equal to window", [](PowerConfig& c) { c.hop_cycles = 10; }, ""},
        {"hop above window", [](PowerConfig& c) { c.hop_cycles = 10.000001; }, "hop 必须大于 0 且不超过窗长"},
        {"hop NaN", [](PowerConfig& c) { c.hop_cycles = std::nan(""); }, "hop 必须大于 0 且不超过窗长"},
        {"spc 1024", [](PowerConfig& c) { c.samples_per_cycle = 1024; }, ""},
        {"spc 1025", [](PowerConfig& c) { c.samples_per_cycle = 1025; }, "每周期重采样点数要在 8~1024 之间"},
        {"harmonic 64", [](PowerConfig& c) { c.harmonic_order = 64; }, ""},
        {"harmonic 65", [](PowerConfig& c) { c.harmonic_order = 65; }, "谐波次数超出实现上限"},
        {"harmonic 0", [](PowerConfig& c) { c.harmonic_order = 0; }, "谐波次数超出实现上限"},
        {"transform", [](PowerConfig& c) { c.transform = "Power"; }, "Clarke/Park 系数只能填 amplitude 或 power"},
        {"no taus", [](PowerConfig& c) { c.event_tau_candidates_ms.clear(); }, "开启事件检测时过渡时长候选不能为空"},
        {"tau 0",
         [](PowerConfig& c) {
             // The list is both out of range at 0 and falling. The range message is expected, so
             // values are checked before their order.
             c.event_tau_candidates_ms = {5, 0};
         },
         "过渡时长候选必须在 (0, 20] ms 内"},
        {"taus falling",
         [](PowerConfig& c) {
             c.event_tau_candidates_ms = {5, 3};
         },
         "过渡时长候选必须严格递增"},
        {"taus equal",
         [](PowerConfig& c) {
             c.event_tau_candidates_ms = {5, 5};
         },
         "过渡时长候选必须严格递增"},
        {"taus at the limits",
         [](PowerConfig& c) {
             c.event_tau_candidates_ms = {0.5, 20};
         },
         ""},
        {"negative df", [](PowerConfig& c) { c.event_min_df = -0.1; }, "事件的最小频率变化不能是负数"},
        {"NaN confidence", [](PowerConfig& c) { c.event_min_confidence = std::nan(""); },
         "事件置信度门限要在 0~1 之间"},
        {"event settings ignored when off",
         [](PowerConfig& c) {
             // All three values would be refused with detection on; switching it off must skip
             // every one of these checks.
             c.event_detection = false;
             c.event_tau_candidates_ms.clear();
             c.event_min_df = -1;
             c.event_min_confidence = 2;
         },
         ""},
        {"one current", [](PowerConfig& c) { c.current_inputs = {raw(2)}; }, "三线制要 2~3 路线电流"},
        {"four-wire with two voltages", [](PowerConfig& c) { c.wiring = 1; },
         "四线制要三路相电压（第三路不能由前两路补出）"},
        {"four-wire with two currents",
         [](PowerConfig& c) {
             c.wiring = 1;
             // The third voltage lets the configuration pass the four-wire voltage check, so that
             // the missing third current is what gets reported.
             c.voltage_inputs.push_back(raw(4));
         },
         "四线制要三路线电流（中性线输入本版不支持）"},
        {"absolute input", [](PowerConfig& c) { c.voltage_inputs[1].absolute = true; },
         "电力分析的输入只能写原始通道号或前级派生 id"},
        {"power input", [](PowerConfig& c) { c.current_inputs[0].power = true; },
         "电力分析的输入只能写原始通道号或前级派生 id"},
        {"empty derived id", [](PowerConfig& c) { c.current_inputs[1] = ref(""); }, "电力分析的输入引用了空的派生 id"},
        {"channel used twice", [](PowerConfig& c) { c.current_inputs[0] = raw(1); }, "电力分析的输入通道不能重复"},
        {"derived d3 and channel 3 differ", [](PowerConfig& c) { c.voltage_inputs[0] = ref("d3"); }, ""},
        {"no outputs", [](PowerConfig& c) { c.outputs.clear(); }, "电力分析至少选一组输出"},
        {"unknown group",
         [](PowerConfig& c) {
             c.outputs = {"f", "volts"};
         },
         "不认识的电力分析输出组「volts」"},
        {"repeated group",
         [](PowerConfig& c) {
             c.outputs = {"f", "f"};
         },
         "电力分析输出组「f」重复了"},
        {"zero sequence on three wires", [](PowerConfig& c) { c.outputs = {"p_zero"}; },
         "输出组「p_zero」只在四线制里有定义"},
        {"zero sequence without separation",
         [](PowerConfig& c) {
             // The base is three-wire, so this group is wrong for two reasons. The expected
             // message shows that sequence separation is checked before wiring.
             c.outputs = {"p_zero"};
             c.sequence_separation = false;
         },
         "输出组「p_zero」需要开启正负序分离"},
        {"unknown 1459 id ignored without the group", [](PowerConfig& c) { c.power1459_outputs = {"pa_x"}; }, ""},
        {"unknown 1459 id",
         [](PowerConfig& c) {
             c.outputs = {"power_1459"};
             c.power1459_outputs = {"pa_s_e", "pa_x"};
         },
         "不认识的 IEEE 1459 输出项「pa_x」"},
        {"repeated 1459 id",
         [](PowerConfig& c) {
             c.outputs = {"power_1459"};
             c.power1459_outputs = {"pa_s_e", "pa_s_e"};
         },
         "IEEE 1459 输出项「pa_s_e」重复了"},
        {"1459 needs the 2nd harmonic",
         [](PowerConfig& c) {
             c.outputs = {"power_1459"};
             // Order 1 is inside the general range of 1 to 64, so it is refused only because the
             // power_1459 group is selected.
             c.harmonic_order = 1;
         },
         "IEEE 1459 分解至少要算到 2 次谐波"},
        {"third phase with three voltages and two currents",
         [](PowerConfig& c) {
             // The voltages are complete, but with two currents there is still a third current to
             // derive, so the group remains valid.
             c.voltage_inputs.push_back(raw(4));
             c.outputs = {"third_phase"};
         },
         ""},
        {"third phase with nothing to complete",
         [](PowerConfig& c) {
             c.voltage_inputs.push_back(raw(4));
             c.current_inputs.push_back(raw(5));
             c.outputs = {"third_phase"};
         },
         "三路输入都齐了，没有第三相可补"},
    };
    for (const Case& c : cases) {
        PowerConfig config = threeWire();
        c.change(config);
        // Starting from a non-empty string proves that success clears the error instead of leaving
        // old text behind.
        std::string error = "stale";
        EXPECT_EQ(validatePowerConfigShape(config, error), c.message.empty()) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }
}

// The rate limits the harmonic order only while power_1459 is selected. The same object is reused
// throughout, so the order of the steps matters.
TEST(PowerConfig, SampleRateValidation) {
    PowerConfig config = threeWire();
    config.outputs.push_back("power_1459");
    std::string error;
    // At 1000 S/s the limit is 9, which the default harmonic order exceeds, so the message gives
    // the usable range.
    EXPECT_FALSE(validatePowerConfig(config, 1000, error));
    EXPECT_EQ(error, "这一组勾了 IEEE 1459 分解，最高谐波次数要在 1~9 之间（当前 1000 S/s、50 Hz）");
    // At 200 S/s order 2 falls exactly on fs/2, leaving only order 1. No choice of harmonic order
    // could help, hence a different message from the one above.
    EXPECT_FALSE(validatePowerConfig(config, 200, error));
    EXPECT_EQ(error, "这一组勾了 IEEE 1459 分解，但当前采样率装不下 2 次谐波（200 S/s、50 Hz）");
    EXPECT_TRUE(validatePowerConfig(config, 10000, error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(validatePowerConfig(config, 0, error));
    EXPECT_EQ(error, "等效采样率为 0，算不了电力分析");
    // This removes power_1459, the group added last, after which the 200 S/s refused above is
    // accepted.
    config.outputs.pop_back();
    EXPECT_TRUE(validatePowerConfig(config, 200, error));
    // Shape problems must also come out through the validator that takes a rate.
    config.wiring = 7;
    EXPECT_FALSE(validatePowerConfig(config, 200, error));
    EXPECT_EQ(error, "接线方式只支持三线制或四线制");
}

// Covers the helpers around a configuration: resolving the selected IEEE 1459 items, equality of
// configurations, inputs and groups, and display names.
TEST(PowerConfig, IeeeSelectionAndComparisons) {
    PowerConfig a = threeWire();
    // Out of order, repeated and unknown on purpose: the effective list follows the fixed item
    // order, keeps one of each and drops ids it does not know.
    a.power1459_outputs = {"pa_thd_i", "pa_s_e", "pa_s_e", "unknown"};
    EXPECT_EQ(effectivePower1459Outputs(a), (std::vector<std::string>{"pa_s_e", "pa_thd_i"}));
    EXPECT_TRUE(power1459Has(a, "pa_thd_i"));
    EXPECT_FALSE(power1459Has(a, "pa_d_v"));
    EXPECT_EQ(effectivePower1459Outputs(PowerConfig{}).size(), 10u);
    EXPECT_EQ(defaultPower1459Outputs(), power1459OutputIds());
    EXPECT_EQ(powerOutputGroups().size(), 22u);
    EXPECT_EQ(powerOutputGroups()[21], "power_1459");

    PowerConfig b = threeWire(), c = threeWire();
    // Writing out the full default list must compare equal to leaving the field untouched.
    c.power1459_outputs = defaultPower1459Outputs();
    EXPECT_TRUE(samePowerConfig(b, c));
    c.current_inputs[1] = ref("d3");
    EXPECT_FALSE(samePowerConfig(b, c));
    c = b;
    // 25 ms is beyond the 20 ms that validation allows, but comparison does not validate and just
    // sees a longer list.
    c.event_tau_candidates_ms.push_back(25);
    EXPECT_FALSE(samePowerConfig(b, c));
    // NaN is unequal to itself, so a configuration holding one differs even from its own copy.
    b.v_rated = c.v_rated = std::nan("");
    c = b;
    EXPECT_FALSE(samePowerConfig(b, c));

    EXPECT_TRUE(sameDerivedInput(ref("d1"), ref("d1")));
    EXPECT_FALSE(sameDerivedInput(ref("d1"), ref("d2")));
    DerivedInput x = ref("d1"), y = ref("d1");
    y.ch = 9;  // the channel of a derived operand carries no meaning
    EXPECT_TRUE(sameDerivedInput(x, y));
    EXPECT_FALSE(sameDerivedInput(raw(1), raw(2)));

    // With an empty name the group is shown by its id in capitals, pa3 as PA3; a given name is
    // used unchanged and counts in the comparison.
    const PowerGroup g1{"pa3", "", threeWire()};
    PowerGroup g2 = g1;
    EXPECT_TRUE(samePowerGroups({g1}, {g2}));
    EXPECT_TRUE(samePowerGroups({}, {}));
    g2.name = "Feeder";
    EXPECT_FALSE(samePowerGroups({g1}, {g2}));
    EXPECT_FALSE(samePowerGroups({g1}, {g1, g1}));
    EXPECT_EQ(powerGroupName(g1), "PA3");
    EXPECT_EQ(powerGroupName(g2), "Feeder");
    EXPECT_EQ(powerChannelTag("Pa_x9"), "PA_X9");
    // Only ASCII letters are raised; the bytes of a multi-byte UTF-8 character must pass through
    // unaltered or the text would be corrupted.
    EXPECT_EQ(powerChannelTag("pa\xe4\xb8\x80z"), "PA\xe4\xb8\x80Z");
    EXPECT_TRUE(powerNeedsSpectrum(PowerConfig{}) == false);
}

}  // namespace
