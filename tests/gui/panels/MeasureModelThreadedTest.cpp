// Measure tables over the real engine's display store, fed by the virtual device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "LiveEngine.h"
#include "dsp/sources/PowerInject.h"
#include "dsp/sources/VirtualConfig.h"
#include "gui/panels/MeasureModel.h"

namespace {

using namespace panelstest;

gui::MeasureTable tableOf(std::initializer_list<std::pair<bool, uint16_t>> signals) {
    gui::MeasureTable table;
    std::string message;
    for (const auto& [analog, channel] : signals) EXPECT_TRUE(gui::measureAddRow(table, analog, channel, message));
    table.cols.freq = table.cols.edge = true;
    return table;
}

TEST(MeasureOnTheEngine, FrequencyOfTheSineWithItsCycleCount) {
    dsp::AcquisitionEngine engine;
    acquire(engine, waveConfig(dsp::kWaveSine, true), 40000);
    gui::MeasureTable table = tableOf({{true, 0}, {true, 1}, {true, 2}, {true, 3}});
    table.scope = gui::MeterScope::Tail;
    table.tailMs = 200;  // ten periods
    gui::measureRefresh(table, engine.store(), engine.context());
    ASSERT_TRUE(table.rangeOk) << table.rangeNote;
    EXPECT_EQ(table.rangeTo - table.rangeFrom, 2000u);
    for (const gui::MeasureEntry& row : table.rows) {
        ASSERT_TRUE(row.freqValid) << row.freqNote;
        EXPECT_NEAR(row.frequency, kWaveHz, kWaveHz * 0.001) << row.channel;
        EXPECT_NEAR(row.period * row.frequency, 1.0, 1e-12);
        const gui::FrequencyResult f =
            gui::measureFrequency(*engine.store().trace(row.channel), table.rangeFrom, table.rangeTo, kRate, 65536);
        // Ten periods hold ten upward crossings, the first counted only when a low sample came before.
        EXPECT_GE(f.cycles, 8) << row.channel;
        EXPECT_LE(f.cycles, 9) << row.channel;
        EXPECT_EQ(row.freqNote, "由 " + std::to_string(f.cycles) + " 个周期算出（同向上穿 " +
                                    std::to_string(f.cycles + 1) + " 次，中位线取峰峰中点、迟滞 ±5%）");
        EXPECT_NE(row.detail.find("；" + row.freqNote), std::string::npos);
    }
}

// 10 % to 90 % of a triangle's linear flank takes 0.8 of its half period, up and down.
TEST(MeasureOnTheEngine, TriangleEdgesLongSpansAndShortOnes) {
    dsp::AcquisitionEngine engine;
    dsp::ApplyConfig config = waveConfig(dsp::kWaveTriangle, true);
    acquire(engine, config, 600000);  // more than the ring holds
    const dsp::ChannelTrace& trace = *engine.store().trace(0);
    const uint64_t head = trace.samplesWritten(), oldest = trace.oldestHeld(head);
    ASSERT_GT(oldest, 0u);
    const double flank = 0.8 * 0.5 / kWaveHz;

    gui::MeasureTable table = tableOf({{true, 0}});
    table.scope = gui::MeterScope::Tail;
    gui::measureRefresh(table, engine.store(), engine.context());
    ASSERT_TRUE(table.rows[0].edgeValid) << table.rows[0].edgeNote;
    EXPECT_NEAR(table.rows[0].rise, flank, 1e-6);
    EXPECT_NEAR(table.rows[0].fall, flank, 1e-6);

    // The longest span edge times read, whole; one sample more is refused rather than cut.
    const gui::EdgeResult whole = gui::measureEdges(trace, head - 262144, head, kRate);
    ASSERT_TRUE(whole.ok) << whole.note;
    EXPECT_NEAR(whole.riseCount, 262144 / 200, 1);
    EXPECT_NEAR(whole.fallCount, 262144 / 200, 1);
    EXPECT_NEAR(whole.rise, flank, 1e-6) << "the median of equal flanks";
    const gui::EdgeResult refused = gui::measureEdges(trace, head - 262145, head, kRate);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.note,
              "区间有 262145 个点，超过 262144（边沿时间要逐点读原始样本，不能截断）：把作用域换成「右端 "
              "ms」或缩短游标区间");

    // Fifteen samples are too few for a period; sixteen of which the ring lost one are mostly gone.
    EXPECT_EQ(gui::measureFrequency(trace, head - 15, head, kRate, 65536).note, "区间不到 16 个样本，算不出周期");
    EXPECT_EQ(gui::measureFrequency(trace, oldest - 1, oldest + 15, kRate, 65536).note,
              "区间里大多不在显示缓冲区中，算不出频率");
    EXPECT_TRUE(gui::measureFrequency(trace, oldest, oldest + 1000, kRate, 65536).ok);
}

// The three-phase signal at 25 kHz in Float32 with its IEEE 1459 outputs, and a 15 % fifth harmonic in
// the currents when asked: THD_I is 0.15 rounded to a float either way, or 0.
uint16_t acquireThdI(dsp::AcquisitionEngine& engine, double percent) {
    dsp::ApplyConfig config = powerConfig();
    config.framePeriodUs = 1e6 / 25000;
    config.layout.sampleType = dsp::SampleType::Float32;
    config.powerGroups[0].config.outputs.push_back("power_1459");
    applyAndStart(engine, config);
    dsp::PowerInject inject;
    inject.kind = dsp::PowerInjectKind::Harmonics;
    inject.harmonics.current[0] = {5, percent, 0.0, 0.0};
    if (percent > 0) EXPECT_EQ(enginetest::run(engine, dsp::InjectPower{inject}), "");
    const dsp::RunContext context = engine.context();
    const auto id = std::find(context.derivedIds.begin(), context.derivedIds.end(), "pa_thd_i");
    EXPECT_NE(id, context.derivedIds.end());
    const uint16_t slot = uint16_t(context.layout.analogChannels + (id - context.derivedIds.begin()));
    // Paced by the clock, so that a second of output after the injection carries it.
    const uint64_t injected = engine.store().trace(slot)->samplesWritten();
    EXPECT_TRUE(enginetest::waitFor([&] { return engine.store().trace(slot)->samplesWritten() >= injected + 25000; },
                                    std::chrono::seconds(30)));
    EXPECT_EQ(enginetest::run(engine, dsp::StopAcquire{}), "");
    return slot;
}

TEST(MeasureOnTheEngine, AFlatPowerRatioHasNeitherFrequencyNorEdges) {
    for (const double percent : {15.0, 0.0}) {
        dsp::AcquisitionEngine engine;
        const uint16_t slot = acquireThdI(engine, percent);
        gui::MeasureTable table = tableOf({{true, slot}});
        table.scope = gui::MeterScope::Tail;
        table.tailMs = 200;
        gui::measureRefresh(table, engine.store(), engine.context());
        const gui::MeasureEntry& row = table.rows[0];
        ASSERT_TRUE(row.valid) << row.reason;
        EXPECT_NEAR(row.mean, percent / 100, 1e-6);
        // Whatever the ratio carries is rounding: at most one float step at 0.15, nothing at 0.
        const float mean = float(row.mean);
        EXPECT_LE(row.peakToPeak, double(std::nextafter(mean, 1.0f)) - double(mean)) << percent;
        EXPECT_FALSE(row.freqValid) << row.frequency << " Hz at " << percent << " %";
        EXPECT_EQ(row.freqNote, "这段信号没有幅度变化（峰峰为 0），没有可数的过零点");
        EXPECT_FALSE(row.edgeValid);
        EXPECT_EQ(row.edgeNote, "这段信号没有幅度变化（峰峰为 0），没有边沿可量");
    }
}

TEST(MeasureOnTheEngine, ADigitalRowGivesLevelAndDutyAndSaysWhatItDoesNotMeasure) {
    dsp::AcquisitionEngine engine;
    acquire(engine, waveConfig(dsp::kWaveSine, true), 40000);
    const dsp::DigitalTrace& bits = *engine.store().digitalTrace();
    const uint64_t head = bits.samplesWritten();
    gui::MeasureTable table = tableOf({{false, 0}, {false, 3}});
    table.screenFrom = head - 10 * kBitPeriod;
    table.screenTo = head;
    gui::measureRefresh(table, engine.store(), engine.context());
    for (const gui::MeasureEntry& row : table.rows) {
        ASSERT_TRUE(row.valid) << row.reason;
        const uint32_t bit = engine.context().layout.digitalBit(row.channel);
        EXPECT_EQ(row.level, ((bits.wordAt(head - 1) >> bit) & 1) != 0);
        EXPECT_TRUE(row.dutyValid);
        EXPECT_NEAR(row.duty, 50.0, 100.0 / double(10 * kBitPeriod));
        EXPECT_FALSE(row.freqValid);
        EXPECT_FALSE(row.edgeValid);
        EXPECT_EQ(row.freqNote, "数字位这一版不测频率（过零法只对模拟量）");
        EXPECT_EQ(row.edgeNote, "数字位这一版不测边沿时间（10 到 90 百分位的阈值只对模拟量）");
        EXPECT_EQ(row.detail.rfind("区间末（第 " + std::to_string(head - 1) + " 个时间点）的电平；高电平 ", 0), 0u)
            << row.detail;
    }
}

// Before any configuration is applied every row says so, unless it has no range at all.
TEST(MeasureOnTheEngine, NoConfigurationBeforeAnyApplyWhileAMissingRangeStillWins) {
    dsp::AcquisitionEngine engine;
    gui::MeasureTable table = tableOf({{true, 0}, {false, 0}});
    table.scope = gui::MeterScope::Tail;
    gui::measureRefresh(table, engine.store(), engine.context());
    for (const gui::MeasureEntry& row : table.rows) EXPECT_EQ(row.reason, "还没有数据");
    table.scope = gui::MeterScope::Screen;
    table.screenFrom = 0;
    table.screenTo = 100;
    gui::measureRefresh(table, engine.store(), engine.context());
    EXPECT_TRUE(table.rangeOk);
    for (const gui::MeasureEntry& row : table.rows) EXPECT_EQ(row.reason, "没有生效配置");
}

}  // namespace
