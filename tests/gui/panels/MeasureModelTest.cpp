/*
 * Exercises the measuring functions behind a table of signal measurements: which columns show, how
 * numbers are printed, and how frequency, edge times and whole rows are computed. The tests fill a
 * display store with synthetic samples whose crossings and flanks can be counted by hand, then
 * compare results and the exact Chinese notes. Refusals are checked as closely as successes, since
 * the note is what tells a reader why a value is absent. The refresh tests at the end run the same
 * measurements through a table, where the scope first picks a sample range and each row is then
 * filled from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "StoreFixtures.h"
#include "gui/panels/MeasureModel.h"

namespace {

using namespace panelstest;
using Col = gui::MeasureCol;

constexpr double kTwoPi = 2 * std::numbers::pi;

// The vectors are compared element by element, so the order of the columns is pinned as well as
// their presence. Setting rms, cur and edge gives Last, Rms, Rise, Fall whatever order the flags
// were set in.
TEST(MeasureColumns, FrequencyAndEdgesBringTwoColumnsEach) {
    struct Case {
        gui::MeasureColumns cols;
        std::vector<Col> shown;
    };
    // The flags are given by position. A flag added to the struct would keep its default here
    // unless this list grows too, and the cases built from it would no longer start from nothing.
    gui::MeasureColumns none{false, false, false, false, false, false, false, false, false};
    gui::MeasureColumns freq = none, edge = none, some = none;
    freq.freq = true;
    edge.edge = true;
    some.rms = some.cur = some.edge = true;
    const Case cases[] = {
        {gui::MeasureColumns(), {Col::Last, Col::Min, Col::Max, Col::PeakToPeak, Col::Mean, Col::Rms, Col::Duty}},
        {none, {}},
        {freq, {Col::Frequency, Col::Period}},
        {edge, {Col::Rise, Col::Fall}},
        {some, {Col::Last, Col::Rms, Col::Rise, Col::Fall}},
        {{true, true, true, true, true, true, true, true, true},
         {Col::Last, Col::Min, Col::Max, Col::PeakToPeak, Col::Mean, Col::Rms, Col::Duty, Col::Frequency, Col::Period,
          Col::Rise, Col::Fall}},
    };
    for (const Case& c : cases) EXPECT_EQ(gui::measureVisibleColumns(c.cols), c.shown);
}

// Digits outside the range are pulled to its ends: 12 prints eight decimals and -1 prints none, so
// 2.7 becomes 3. Written out in full, 1e300 has 301 digits before the point, so the 63 characters
// kept are all integer digits.
TEST(MeasureFormat, DigitsAreClampedAndLongTextsCut) {
    EXPECT_EQ(gui::measureFormat(50, 3, true), "50.000%");
    EXPECT_EQ(gui::measureFormat(1.234567891234, 12, false), "1.23456789");
    EXPECT_EQ(gui::measureFormat(2.7, -1, false), "3");
    EXPECT_EQ(gui::measureFormat(-0.25, 1, false), "-0.2");  // round half to even, never exponent notation
    const std::string huge = gui::measureFormat(1e300, 8, false);
    EXPECT_EQ(huge.size(), 63u);
    EXPECT_EQ(huge.substr(0, 5), "10000");
    EXPECT_EQ(huge.find('e'), std::string::npos);
}

// One trace of `count` samples value(i) in a ring of `window`.
dsp::ChannelStore storeOf(uint64_t count, const std::function<double(uint64_t)>& value, uint64_t window = 1 << 16) {
    // One analog trace and no digital bits. A window shorter than count makes the ring overwrite
    // its oldest samples, which the refusal cases rely on.
    dsp::ChannelStore store;
    store.configure(1, 0, window);
    pushSamples(store, 0, count, value);
    return store;
}

// 50 Hz at 10 kHz, amplitude 1000, starting at `phase` cycles.
std::function<double(uint64_t)> sine(double phase, double noise = 0) {
    // Captured by value, because the returned function outlives the parameters.
    return [phase, noise](uint64_t i) {
        const double wobble = noise * std::sin(double(i) * 2.3);  // fast, not periodic with the sine
        // Evaluated from left to right, so the division is done in double; 50 / 10000 on its own
        // would be integer 0 and flatten the sine.
        return 1000 * std::sin(kTwoPi * (double(i) * 50 / 10000 + phase)) + wobble;
    };
}

// 0.15 as a power stage's ratio reaches the store: rounded to one float or the next, in no order.
double roundedFifteenPercent(uint64_t i) {
    const float low = 0.15f, high = std::nextafter(low, 1.0f);
    // 7919 is 2 modulo 13, so the pattern is three low, four high, three low, three high, then
    // repeats. Counting crossings without allowing for float resolution would find two upward
    // steps in each 13 samples and report a frequency.
    return (i * 7919) % 13 < 6 ? low : high;
}

// 2000 samples hold ten periods of 200. From phase -0.25 the upward crossings fall near 50, 250
// and so on to 1850: ten crossings, nine cycles. From phase 0 they fall near 200 to 1800, since
// sample 0 has no low sample before it and 2000 is outside the range: nine crossings, eight
// cycles.
TEST(MeasureFrequency, UpwardCrossingsWithHysteresisGiveTheMeanPeriod) {
    struct Case {
        double phase, noise;
        int32_t cycles;
    };
    const Case cases[] = {
        {0.0, 0, 8},     // starts on the midline: its first crossing is not armed
        {-0.25, 0, 9},   // starts at the minimum: armed at once
        {-0.25, 79, 9},  // noise within ±5 % of the peak-to-peak adds no crossing
        {0.1, 0, 9},
    };
    for (const Case& c : cases) {
        const dsp::ChannelStore store = storeOf(2000, sine(c.phase, c.noise));
        const gui::FrequencyResult r = gui::measureFrequency(*store.trace(0), 0, 2000, 10000, 65536);
        ASSERT_TRUE(r.ok) << r.note;
        EXPECT_EQ(r.cycles, c.cycles) << c.phase;
        EXPECT_NEAR(r.frequency, 50, c.noise > 0 ? 0.3 : 1e-3) << c.phase;
        EXPECT_NEAR(r.period, 1 / r.frequency, 1e-15);
        EXPECT_EQ(r.note, "由 " + std::to_string(c.cycles) + " 个周期算出（同向上穿 " + std::to_string(c.cycles + 1) +
                              " 次，中位线取峰峰中点、迟滞 ±5%）");
    }
    // A genuinely small sine keeps its frequency, around 0 and on top of a value.
    for (const double offset : {0.0, 0.15}) {
        // The scaled sine spans 2e-6, about 134 float steps at 0.15, where one step is roughly
        // 1.5e-8. The flatness rule must therefore reject a single step of rounding without
        // rejecting every small amplitude.
        const dsp::ChannelStore store = storeOf(2000, [offset](uint64_t i) { return offset + 1e-9 * sine(0.1)(i); });
        const gui::FrequencyResult r = gui::measureFrequency(*store.trace(0), 0, 2000, 10000, 65536);
        ASSERT_TRUE(r.ok) << r.note;
        EXPECT_NEAR(r.frequency, 50, 0.05);
    }
    // Only the newest samples are read: the newest 500 hold two crossings.
    const dsp::ChannelStore store = storeOf(2000, sine(-0.25));
    // A limit of 500 leaves samples 1500 to 1999, with crossings near 1650 and 1850 only.
    const gui::FrequencyResult newest = gui::measureFrequency(*store.trace(0), 0, 2000, 10000, 500);
    EXPECT_FALSE(newest.ok);
    EXPECT_EQ(newest.note, "同向上穿只有 2 次（至少 3 次、也就是 2 个完整周期才算得出频率）");
}

// Each row breaks one condition. NaN has its own row because it compares false with everything, so
// a test such as rate <= 0 would let it through. The range 23 to 39 is sixteen samples long, but
// sample 23 has left the ring and the fifteen remaining are too few. The range ending at 350 sees
// crossings near 50 and 250 only.
TEST(MeasureFrequency, Refusals) {
    const dsp::ChannelStore sines = storeOf(2000, sine(-0.25));
    const dsp::ChannelStore flat = storeOf(2000, [](uint64_t) { return 3.0; });
    const dsp::ChannelStore rounded = storeOf(2000, roundedFifteenPercent);
    const dsp::ChannelStore small = storeOf(40, sine(0), 16);  // a ring of 16: samples 24 .. 39 held
    struct Case {
        const dsp::ChannelStore* store;
        uint64_t first, end;
        double rate;
        uint64_t max;
        const char* note;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {&sines, 0, 2000, 0, 65536, "采样率不合法，算不出频率"},
        {&sines, 0, 2000, nan, 65536, "采样率不合法，算不出频率"},
        {&sines, 500, 500, 10000, 65536, "区间是空的，算不出频率"},
        {&sines, 0, 15, 10000, 65536, "区间不到 16 个样本，算不出周期"},
        {&small, 23, 39, 10000, 65536, "区间里大多不在显示缓冲区中，算不出频率"},
        {&sines, 0, 2000, 10000, 0, "区间里大多不在显示缓冲区中，算不出频率"},
        {&sines, 1990, 2100, 10000, 65536, "区间里大多不在显示缓冲区中，算不出频率"},  // 10 of 110 published
        {&flat, 0, 2000, 10000, 65536, "这段信号没有幅度变化（峰峰为 0），没有可数的过零点"},
        {&rounded, 0, 2000, 10000, 65536, "这段信号没有幅度变化（峰峰为 0），没有可数的过零点"},
        {&sines, 0, 350, 10000, 65536, "同向上穿只有 2 次（至少 3 次、也就是 2 个完整周期才算得出频率）"},
    };
    for (const Case& c : cases) {
        const gui::FrequencyResult r = gui::measureFrequency(*c.store->trace(0), c.first, c.end, c.rate, c.max);
        EXPECT_FALSE(r.ok) << c.note;
        EXPECT_EQ(r.note, c.note);
        // A refusal leaves the numbers at zero, so no partial result can be read beside the note.
        EXPECT_EQ(r.frequency, 0.0);
        EXPECT_EQ(r.cycles, 0);
    }
}

// Ramps up from 0 to 100 over 10 k samples (k = 1..4) at 8 kHz, so 10 % to 90 % takes k ms, each
// followed by a hold and a one-sample drop.
double ramps(uint64_t i) {
    // Start of the current stretch, moved on past each part. For k = 1 the zeros are samples 0 to
    // 19, the ramp runs from 20 to 30, 100 holds through 49, and sample 50 is already the next
    // stretch's zero.
    uint64_t at = 0;
    for (uint64_t k = 1; k <= 4; ++k) {
        const uint64_t length = 10 * k;
        if (i < at + 20) return 0;
        at += 20;
        if (i <= at + length) return 100.0 * double(i - at) / double(length);
        at += length;
        if (i < at + 20) return 100;
        at += 20;
    }
    // The four stretches take 50 + 60 + 70 + 80 = 260 samples. The zeros from there on supply the
    // fourth drop, without which only three falls would be counted.
    return 0;
}

TEST(MeasureEdges, MedianTenToNinetyPercentTimes) {
    const dsp::ChannelStore store = storeOf(400, ramps);
    const gui::EdgeResult r = gui::measureEdges(*store.trace(0), 0, 400, 8000);
    ASSERT_TRUE(r.ok) << r.note;
    EXPECT_EQ(r.riseCount, 4);
    EXPECT_EQ(r.fallCount, 4);
    EXPECT_NEAR(r.rise, 0.003, 1e-12) << "the upper of the two middle values, 3 ms";
    // The drop lies between two neighbouring samples, so the 90 % and 10 % points are interpolated
    // 0.8 of a sample apart, which is 0.1 ms at 8 kHz.
    EXPECT_NEAR(r.fall, 0.8 / 8000, 1e-12);
    EXPECT_EQ(r.note, "上升沿 4 个、下降沿 4 个，各取中位数（阈值取峰峰的 10 到 90 百分位，逐点读原始样本）");

    // One ramp from below 10 % to above 90 %, and no fall.
    const dsp::ChannelStore once = storeOf(200, [](uint64_t i) { return double(std::min<uint64_t>(i, 100)); });
    const gui::EdgeResult up = gui::measureEdges(*once.trace(0), 0, 200, 1000);
    ASSERT_TRUE(up.ok) << up.note;
    EXPECT_EQ(up.riseCount, 1);
    EXPECT_EQ(up.fallCount, 0);
    // The thresholds are met at samples 10 and 90, so the rise takes 80 samples at 1 kHz.
    EXPECT_NEAR(up.rise, 0.080, 1e-12);
    // One direction is enough for a good result; the missing one stays at zero with a count of
    // zero.
    EXPECT_EQ(up.fall, 0.0);
}

TEST(MeasureEdges, LongSpansAreRefusedWhole) {
    // The ring is twice the length limit, so every sample is still held and the refusal can only
    // come from the length of the span.
    const dsp::ChannelStore store = storeOf(
        262145, [](uint64_t i) { return (i / 1000) % 2 ? 1.0 : 0.0; }, 262144 * 2);
    const gui::EdgeResult cut = gui::measureEdges(*store.trace(0), 0, 262145, 10000);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.note,
              "区间有 262145 个点，超过 262144（边沿时间要逐点读原始样本，不能截断）：把作用域换成「右端 "
              "ms」或缩短游标区间");
    // Starting one sample later gives exactly 262144 points, the longest span accepted.
    const gui::EdgeResult whole = gui::measureEdges(*store.trace(0), 1, 262145, 10000);
    ASSERT_TRUE(whole.ok) << whole.note;
    // The level changes at 1000, 2000 and so on to 262000, all inside the range.
    EXPECT_EQ(whole.riseCount + whole.fallCount, 262);
}

TEST(MeasureEdges, Refusals) {
    const dsp::ChannelStore flat = storeOf(100, [](uint64_t) { return -2.0; });
    const dsp::ChannelStore rounded = storeOf(100, roundedFifteenPercent);
    // The ring holds samples 24 to 39, and ramps is a constant 100 from sample 30 to 49. The range
    // from 33 thus also looks flat, and its note shows that availability is checked before
    // amplitude.
    const dsp::ChannelStore small = storeOf(40, ramps, 16);
    struct Case {
        const dsp::ChannelStore* store;
        uint64_t first, end;
        double rate;
        const char* note;
    };
    // The first two rows use the flat trace, so the rate and range checks must come before the
    // amplitude check. An end of 10 with a start of 50 has to count as empty, since the unsigned
    // difference would wrap to a huge length.
    const Case cases[] = {
        {&flat, 0, 100, -1, "采样率不合法，算不出边沿时间"},
        {&flat, 50, 10, 1000, "区间是空的，算不出边沿时间"},
        {&small, 33, 60, 1000, "区间里大多不在显示缓冲区中，算不出边沿时间"},  // 7 held
        {&flat, 0, 100, 1000, "这段信号没有幅度变化（峰峰为 0），没有边沿可量"},
        {&rounded, 0, 100, 1000, "这段信号没有幅度变化（峰峰为 0），没有边沿可量"},
    };
    for (const Case& c : cases) {
        const gui::EdgeResult r = gui::measureEdges(*c.store->trace(0), c.first, c.end, c.rate);
        EXPECT_FALSE(r.ok) << c.note;
        EXPECT_EQ(r.note, c.note);
    }
}

// Slot 0: a 50 Hz sine at 10 kHz; bit 0 toggles every 100 samples.
struct TableStore {
    dsp::ChannelStore store;
    TableStore() {
        store.configure(1, 8, 1 << 16);
        pushSamples(store, 0, 4000, sine(-0.25));
        pushWords(store, 4000, [](uint64_t i) { return uint64_t((i / 100) % 2); });
    }
};

// Adding a row does not check that the channel exists; that is decided at each refresh.
// EXPECT_TRUE is needed here because the ASSERT macros return without a value and this function
// returns the table.
gui::MeasureTable tableOf(std::initializer_list<std::pair<bool, uint16_t>> signals) {
    gui::MeasureTable table;
    std::string message;
    for (const auto& [analog, channel] : signals) EXPECT_TRUE(gui::measureAddRow(table, analog, channel, message));
    table.scope = gui::MeterScope::Tail;
    table.tailMs = 200;  // 2000 samples, ten periods
    table.cols.freq = table.cols.edge = true;
    table.cols.duty = false;  // the duty is computed all the same
    return table;
}

TEST(MeasureRefresh, AnalogAndDigitalRowsWithEveryColumn) {
    TableStore fixture;
    gui::MeasureTable table = tableOf({{true, 0}, {false, 0}, {true, 5}});
    gui::measureRefresh(table, fixture.store, appliedContext(10000, 1, 8));
    EXPECT_TRUE(table.rangeOk);
    // The tail ends at the newest sample: 4000 written less 200 ms at 10 kHz, which is 2000
    // samples.
    EXPECT_EQ(table.rangeFrom, 2000u);
    EXPECT_EQ(table.rangeTo, 4000u);

    const gui::MeasureEntry& sine = table.rows[0];
    ASSERT_TRUE(sine.valid) << sine.reason;
    EXPECT_NEAR(sine.max - sine.min, sine.peakToPeak, 0);
    EXPECT_TRUE(sine.freqValid);
    EXPECT_NEAR(sine.frequency, 50, 1e-3);
    EXPECT_TRUE(sine.edgeValid);
    EXPECT_FALSE(sine.dutyValid);
    EXPECT_EQ(sine.detail, "扫了 2000 个样本（上限 65536，区间右端对齐）；" + sine.freqNote + "；" + sine.edgeNote);

    const gui::MeasureEntry& bit = table.rows[1];
    ASSERT_TRUE(bit.valid) << bit.reason;
    // 3999 / 100 is 39, which is odd, so the bit is high.
    EXPECT_TRUE(bit.level);  // sample 3999
    EXPECT_TRUE(bit.dutyValid);
    EXPECT_EQ(bit.duty, 50.0);
    EXPECT_FALSE(bit.freqValid);
    EXPECT_FALSE(bit.edgeValid);
    EXPECT_EQ(bit.freqNote, "数字位这一版不测频率（过零法只对模拟量）");
    EXPECT_EQ(bit.edgeNote, "数字位这一版不测边沿时间（10 到 90 百分位的阈值只对模拟量）");
    // The range covers twenty blocks of 100 samples, ten of them high. Level changes are counted
    // from 2100 to 3900, which makes 19; the change at 2000 falls on the first sample and has no
    // predecessor in the range.
    EXPECT_EQ(bit.detail, "区间末（第 3999 个时间点）的电平；高电平 1000 / 2000 个时间点，19 条边沿");

    EXPECT_FALSE(table.rows[2].valid);
    EXPECT_EQ(table.rows[2].reason, "该模拟通道在当前配置中不存在（配置可能已更改）");

    // Without frequency and edge columns those measurements are not made.
    table.cols.freq = table.cols.edge = false;
    // The same table is refreshed again, so the empty note also shows that earlier results are
    // cleared rather than left standing.
    gui::measureRefresh(table, fixture.store, appliedContext(10000, 1, 8));
    EXPECT_EQ(table.rows[0].freqNote, "");
    EXPECT_EQ(table.rows[0].detail, "扫了 2000 个样本（上限 65536，区间右端对齐）");
    EXPECT_EQ(table.rows[1].detail, "区间末（第 3999 个时间点）的电平；高电平 1000 / 2000 个时间点，19 条边沿");
}

// Without an applied configuration every row says so, but a missing range comes first.
TEST(MeasureRefresh, TheMissingRangeWinsOverTheMissingConfiguration) {
    TableStore fixture;
    gui::MeasureTable table = tableOf({{true, 0}, {false, 0}});
    dsp::RunContext none = appliedContext(10000, 1, 8);
    // The rate and layout stay usable, so the reason can only come from this flag.
    none.configured = false;
    gui::measureRefresh(table, fixture.store, none);
    for (const gui::MeasureEntry& row : table.rows) {
        EXPECT_FALSE(row.valid);
        EXPECT_EQ(row.reason, "没有生效配置");
    }
    // tableOf sets no screen range, so this scope has nothing to measure over.
    table.scope = gui::MeterScope::Screen;
    gui::measureRefresh(table, fixture.store, none);
    EXPECT_FALSE(table.rangeOk);
    for (const gui::MeasureEntry& row : table.rows) EXPECT_EQ(row.reason, table.rangeNote);
    EXPECT_EQ(table.rangeNote,
              "这个画布这一帧还没有可用的区间（图还没画过，或还没有数据）。把作用域改成「右端 N ms」就能独立工作");
    // A rate of 0 is refused like a missing configuration, but the scope is still the screen, so
    // the range note wins again. Only the switch back to the tail lets the configuration reason
    // through.
    gui::measureRefresh(table, fixture.store, appliedContext(0, 1, 8));
    EXPECT_EQ(table.rows[0].reason, table.rangeNote);
    table.scope = gui::MeterScope::Tail;
    gui::measureRefresh(table, fixture.store, appliedContext(0, 1, 8));
    EXPECT_EQ(table.rows[0].reason, "没有生效配置");  // a rate that is not above 0
}

}  // namespace
