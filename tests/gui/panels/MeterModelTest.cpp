/*
 * Checks the model behind a row of meters without drawing anything. A scope is first resolved to a
 * half-open sample range, then a statistic is scanned or a duty counted over it, and a refresh
 * writes the outcome into each cell as value, text, note and alarm flag. The later tests cover
 * edits, which drop old readings and leave new ones to the next refresh. Notes are compared word
 * for word, so rewording one in the model means changing it here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "StoreFixtures.h"
#include "app/services/LangCatalog.h"
#include "gui/panels/MeterModel.h"

namespace {

using namespace panelstest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();

// These three texts are expected both as the error of a range and as the note of a refreshed cell,
// so a refresh has to pass the range error on unchanged.
const char* kNoScreen =
    "这个画布这一帧还没有可用的区间（图还没画过，或还没有数据）。把作用域改成「右端 N ms」就能独立工作";
const char* kFrozen = "画布正持有静止快照，这个作用域不能与快照同源：请恢复跟随，或改用「右端 N ms」";
const char* kNoCursors = "本画布中没有启用游标的曲线面板：请先在曲线面板上勾选「游标」，或把作用域改为「这一屏」";

gui::StatRangeInputs tail(double ms) {
    gui::StatRangeInputs in;
    // The scope is a plain byte in the inputs, which lets a test below pass the unknown scope 7.
    in.scope = uint8_t(gui::MeterScope::Tail);
    in.tailMs = ms;
    return in;
}

// Windows and rates come from layouts: infinite, huge or not-a-number values end inside the head,
// never in an undefined rounding.
TEST(MeterRange, NewestWindowsOfAnySizeEndAtTheHeadAndStayInsideIt) {
    struct Case {
        double ms, rate;
        uint64_t head, begin;
        bool frozen;
    };
    // The length is ms * rate / 1000 samples, at least one and at most the head. 100 ms at 1000
    // per second are 100 samples, so a head of 500 gives 400 .. 500; 2000 ms would need 2000
    // samples and begins at 0. With a rate of 1, 100 ms are 0.1 samples and still cover one.
    const Case cases[] = {
        {100, 1000, 500, 400, false},
        {100, 1000, 500, 400, true},    // the newest samples do not depend on the snapshot
        {0.01, 1000, 500, 499, false},  // less than one sample still covers one
        {kNaN, 1000, 500, 499, false},  // counts as 0.05 ms
        {-3, 1000, 500, 499, false},
        {100, kNaN, 500, 499, false},  // a rate of 1
        {100, -5, 500, 499, false},
        {100, 0, 500, 499, false},
        {2000, 1000, 500, 0, false},  // longer than what was published
        {kInf, 1000, 500, 0, false},
        {1e300, 1000, 500, 0, false},
        {1e300, 1e300, 500, 0, false},  // the product is infinite
        {100, kInf, 500, 0, false},
        {1e300, 1000, kTop, 0, false},
        {1e15, 1e6, kTop, kTop - uint64_t(1e18), false},  // beyond what a long long rounds
        {100, 1000, 1, 0, false},
    };
    for (const Case& c : cases) {
        gui::StatRangeInputs in = tail(c.ms);
        in.frozen = c.frozen;
        const gui::StatRangeResult r = gui::statRange(in, appliedContext(c.rate), c.head);
        EXPECT_TRUE(r.ok) << c.ms << " ms at " << c.rate;
        EXPECT_EQ(r.end, c.head) << c.ms << " ms at " << c.rate;
        EXPECT_EQ(r.begin, c.begin) << c.ms << " ms at " << c.rate;
        EXPECT_EQ(r.error, "");
    }
    // With nothing published even an endless window has no sample to cover, so this fails instead
    // of giving 0 .. 0 as a valid range.
    const gui::StatRangeResult none = gui::statRange(tail(kInf), appliedContext(1000), 0);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, "还没有数据");
}

TEST(MeterRange, ScreenAndCursorRangesAndTheFrozenCanvas) {
    struct Case {
        uint8_t scope;
        bool frozen, cursorsOn;
        uint64_t cursorFrom, cursorTo, screenFrom, screenTo;
        bool ok;
        uint64_t begin, end;
        const char* error;
    };
    // A range needs its start below its end: 900 .. 900 and 950 .. 900 both fail, and a failed
    // result reports 0 .. 0. Two cursors on the same sample, 300 .. 300, get the same text as
    // cursors that are switched off.
    const Case cases[] = {
        {0, false, false, 0, 0, 100, 900, true, 100, 900, ""},
        {0, false, false, 0, 0, 900, 900, false, 0, 0, kNoScreen},
        {0, false, false, 0, 0, 950, 900, false, 0, 0, kNoScreen},
        {0, true, false, 0, 0, 100, 900, false, 0, 0, kFrozen},
        {1, false, true, 200, 300, 100, 900, true, 200, 300, ""},
        {1, true, true, 200, 300, 100, 900, false, 0, 0, kFrozen},
        {1, false, false, 200, 300, 100, 900, false, 0, 0, kNoCursors},
        {1, false, true, 300, 300, 100, 900, false, 0, 0, kNoCursors},
        {7, true, false, 0, 0, 100, 900, true, 100, 900, ""},  // an unknown scope is the screen, even frozen
        // Not clamped to the head here: the readers clamp to what the rings hold.
        {0, false, false, 0, 0, 5000, kTop, true, 5000, kTop, ""},
    };
    for (const Case& c : cases) {
        gui::StatRangeInputs in;
        in.scope = c.scope;
        in.frozen = c.frozen;
        in.cursorsOn = c.cursorsOn;
        in.cursorFrom = c.cursorFrom;
        in.cursorTo = c.cursorTo;
        in.screenFrom = c.screenFrom;
        in.screenTo = c.screenTo;
        const gui::StatRangeResult r = gui::statRange(in, appliedContext(1000), 1000);
        EXPECT_EQ(r.ok, c.ok) << int(c.scope) << " " << c.error;
        EXPECT_EQ(r.begin, c.begin) << int(c.scope);
        EXPECT_EQ(r.end, c.end) << int(c.scope);
        EXPECT_EQ(r.error, c.error) << int(c.scope);
    }
}

// Bit 0 toggles every `half` samples (starting high), bit 1 is always high, bit 2 toggles on every sample.
dsp::ChannelStore digitalStore(uint64_t samples, uint64_t half, uint64_t window = 1 << 16) {
    dsp::ChannelStore store;
    // The default window of 65536 holds all 20000 samples the tests push, so nothing is
    // overwritten. With half = 50, sample 0 is the word 3 (bits 0 and 1) and sample 51 is 6 (bits
    // 1 and 2). Bits 3 to 7 stay low, and bit 3 serves as the one that is never high.
    store.configure(1, 8, window);
    pushWords(store, samples,
              [half](uint64_t i) { return uint64_t((i / half) % 2 == 0) | uint64_t(2) | (uint64_t(i % 2) << 2); });
    return store;
}

TEST(MeterDuty, ShareOfHighSamplesAndTheLevelAtTheEnd) {
    const dsp::ChannelStore store = digitalStore(20000, 50);
    struct Case {
        uint8_t bit;
        uint64_t from, to;
        double duty;
        bool level;
        const char* note;
    };
    // The end is exclusive and an edge on the first sample is not counted. Over 0 .. 1000 the
    // edges lie at 50, 100 .. 950, which makes 19, and sample 999 is in a low half. Going on to
    // 1050 adds the edge at 1000 and 50 high samples, so the level ends high. From 19000 the bit
    // has just risen, yet only 19050 .. 19950 count, 19 again.
    const Case cases[] = {
        {0, 0, 1000, 50.0, false, "高电平 500 / 1000 个时间点，19 条边沿"},  // ten whole periods
        {0, 0, 1050, 55000.0 / 1050, true, "高电平 550 / 1050 个时间点，20 条边沿"},
        {0, 25, 75, 50.0, false, "高电平 25 / 50 个时间点，1 条边沿"},
        {1, 100, 900, 100.0, true, "高电平 800 / 800 个时间点，0 条边沿"},  // never changes
        {3, 100, 900, 0.0, false, "高电平 0 / 800 个时间点，0 条边沿"},
        {0, 19000, 90000, 50.0, false, "高电平 500 / 1000 个时间点，19 条边沿"},  // clamped to the head
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> edges;
        // The outputs start with values the case does not expect, so one that is left unwritten
        // shows up.
        double duty = -1;
        bool level = !c.level;
        std::string note;
        ASSERT_TRUE(gui::digitalDuty(*store.digitalTrace(), c.bit, c.from, c.to, edges, duty, level, note)) << note;
        EXPECT_NEAR(duty, c.duty, 1e-12) << c.note;
        EXPECT_EQ(level, c.level) << c.note;
        EXPECT_EQ(note, c.note);
        // The buffer is sized from the range asked for, before it is clamped to the head: 1000
        // samples stay at the minimum of 4096 entries, while 19000 .. 90000 gives 71000 / 2 + 8 =
        // 35508.
        EXPECT_EQ(edges.size(), std::max<uint64_t>(4096, (c.to - c.from) / 2 + 8)) << c.note;
    }
}

// A percentage from a cut list of edges would look plausible: none is given, and the note names
// both counts. A larger buffer is offered whole and not shrunk.
TEST(MeterDuty, MoreEdgesThanFitGiveNoValue) {
    const dsp::ChannelStore store = digitalStore(20000, 50);
    std::vector<uint64_t> edges;
    // Non-zero starting values show that a failed count resets both outputs instead of leaving an
    // earlier reading in place.
    double duty = 7;
    bool level = true;
    std::string note;
    // Bit 2 has an edge at each of the samples 1 .. 19999, but 20000 samples only get 20000 / 2 +
    // 8 = 10008 entries.
    EXPECT_FALSE(gui::digitalDuty(*store.digitalTrace(), 2, 0, 20000, edges, duty, level, note));
    EXPECT_EQ(note,
              "这段里边沿有 19999 条，超过这次能装的 10008 条。用不完整的边沿计算出的百分比仍会显示为正常值，因此不给出"
              "数值。缩短区间（作用域改为「右端 ms」）即可。");
    EXPECT_EQ(duty, 0.0);
    EXPECT_FALSE(level);
    EXPECT_EQ(edges.size(), 10008u);

    // 30000 entries exceed the 19999 edges, so the same scan now succeeds. Growing the buffer
    // beforehand is thus a way to get a value for a very busy bit.
    edges.assign(30000, 0);
    ASSERT_TRUE(gui::digitalDuty(*store.digitalTrace(), 2, 0, 20000, edges, duty, level, note)) << note;
    EXPECT_EQ(duty, 50.0);
    EXPECT_EQ(edges.size(), 30000u);

    edges.clear();
    // The store ends at sample 20000, so clamping leaves an empty range; the reversed range below
    // fails as well.
    EXPECT_FALSE(gui::digitalDuty(*store.digitalTrace(), 0, 20000, 30000, edges, duty, level, note));
    EXPECT_EQ(note, "该区间内没有可扫描的数据（尚未载入或已被覆盖）");
    EXPECT_FALSE(gui::digitalDuty(*store.digitalTrace(), 0, 500, 100, edges, duty, level, note));
}

gui::MeterCell cellOf(bool analog, uint16_t channel, gui::MeterStat stat, gui::MeterScope scope) {
    // Tail length, digits and alarm keep their defaults. The tests below depend on the default
    // tail of 100 ms, which is 100 samples at 1000 per second.
    gui::MeterCell cell;
    cell.analog = analog;
    cell.channel = channel;
    cell.stat = stat;
    cell.scope = scope;
    return cell;
}

// Slot 0 holds 0, 1, 2, ... (2000 samples), slot 1 only 1500 of them; bit 0 toggles every 50.
struct RowStore {
    dsp::ChannelStore store;
    RowStore() {
        // The 4096-sample window keeps everything pushed here from index 0 on. As each analog
        // value equals its index, an expected value also tells which sample was read.
        store.configure(2, 8, 4096);
        pushSamples(store, 0, 2000, [](uint64_t i) { return double(i); });
        pushSamples(store, 1, 1500, [](uint64_t i) { return double(i); });
        pushWords(store, 2000, [](uint64_t i) { return uint64_t((i / 50) % 2 == 0); });
    }
};

// Which note a cell gets follows the order of the checks: range, configuration, signal.
TEST(MeterRefresh, NotesFollowTheOrderOfTheChecks) {
    using S = gui::MeterStat;
    using P = gui::MeterScope;
    struct Case {
        gui::MeterCell cell;
        bool applied;
        uint32_t digitalBits;
        bool hasValue;
        const char* note;
    };
    // The first two rows differ only in scope: without a configuration the screen cell still
    // reports its range, so the range is checked first, while the tail cell gets as far as the
    // configuration. Bit 8 is one past the eight bits of the layout, and with 0 bits even bit 0
    // does not exist. The level is read at 1499, the last sample before the common end 1500.
    const Case cases[] = {
        {cellOf(true, 0, S::Mean, P::Screen), false, 8, false, kNoScreen},
        {cellOf(true, 0, S::Mean, P::Tail), false, 8, false, "没有生效配置"},
        {cellOf(true, 9, S::Mean, P::Tail), true, 8, false, "该模拟通道在当前配置中不存在（配置可能已更改）"},
        {cellOf(true, 0, S::Duty, P::Tail), true, 8, false, "电平/占空比只对数字位有意义，模拟通道请换一种统计"},
        {cellOf(false, 0, S::Mean, P::Tail), true, 8, false,
         "该统计类型不适用于数字位：数字位只有「电平」和「占空比」两种统计（菜单中不再提供其他选项）"},
        {cellOf(false, 8, S::Level, P::Tail), true, 8, false, "该数字位在当前布局中不存在"},
        {cellOf(false, 0, S::Level, P::Tail), true, 0, false, "该数字位在当前布局中不存在"},
        {cellOf(false, 0, S::Level, P::Tail), true, 8, true, "区间末（第 1499 个时间点）的电平"},
        {cellOf(true, 0, S::Mean, P::Cursors), true, 8, false, kNoCursors},
        {cellOf(true, 0, S::Max, P::Tail), true, 8, true, "扫了 100 个样本（上限 65536，区间右端对齐）"},
    };
    RowStore fixture;
    for (const Case& c : cases) {
        gui::MeterRow row;
        // A second cell on slot 1, which lags, sets the common right end to 1500.
        row.cells = {c.cell, cellOf(true, 1, S::Current, P::Tail)};
        dsp::RunContext context = appliedContext(1000, 2, c.digitalBits);
        // Just this flag is cleared; rate and layout remain filled in, so the note can only come
        // from the flag.
        context.configured = c.applied;
        gui::meterRefresh(row, fixture.store, context);
        EXPECT_EQ(row.cells[0].note, c.note);
        EXPECT_EQ(row.cells[0].hasValue, c.hasValue) << c.note;
        // A cell with a value is compared with itself, so this line checks the dash of a cell
        // without one. The texts of values are covered by the next test.
        EXPECT_EQ(row.cells[0].text, c.hasValue ? row.cells[0].text : "—") << c.note;
    }
    dsp::ChannelStore analogOnly;
    // Configured with zero bits, so the store has no digital data at all. That gives a different
    // note from a bit number the layout does not contain.
    analogOnly.configure(1, 0, 4096);
    pushSamples(analogOnly, 0, 100, [](uint64_t) { return 1.0; });
    gui::MeterRow row;
    row.cells = {cellOf(false, 0, S::Level, P::Tail), cellOf(true, 0, S::Level, P::Tail)};
    gui::meterRefresh(row, analogOnly, appliedContext(1000));
    EXPECT_EQ(row.cells[0].note, "当前配置里没有数字段");
}

TEST(MeterRefresh, ValuesTextsAndAlarmsOfOneRefresh) {
    using S = gui::MeterStat;
    using P = gui::MeterScope;
    struct Case {
        gui::MeterCell cell;
        // Over samples 1400 .. 1499 the peak-to-peak is 1499 - 1400 = 99 and the mean (1400 +
        // 1499) / 2 = 1449.5.
        double value;
        // Digits are held within 0 .. 8: a request for 12 prints eight decimals and -1 prints
        // none. A level ignores them and prints a bare 0 or 1, and a duty appends a percent sign.
        const char* text;
        // Set when the value lies outside lo .. hi, limits included in the allowed band: 1400
        // against a limit of 1400 is no alarm, 1499 is, and so is 99 below 100. Limits that are
        // not a number raise nothing.
        bool inAlarm;
    };
    auto with = [](gui::MeterCell cell, int32_t digits, bool alarm, double lo, double hi) {
        cell.digits = digits;
        cell.alarmOn = alarm;
        cell.alarmLo = lo;
        cell.alarmHi = hi;
        return cell;
    };
    // Newest 100 ms of 1000 samples per second up to the common head 1500: samples 1400 .. 1499.
    const Case cases[] = {
        {with(cellOf(true, 0, S::Current, P::Tail), 3, false, 0, 0), 1499, "1499.000", false},
        {with(cellOf(true, 0, S::Min, P::Tail), 0, true, 0, 1400), 1400, "1400", false},
        {with(cellOf(true, 0, S::Max, P::Tail), 12, true, 0, 1400), 1499, "1499.00000000", true},
        {with(cellOf(true, 0, S::PeakToPeak, P::Tail), -1, true, 100, 200), 99, "99", true},
        {with(cellOf(true, 0, S::Mean, P::Tail), 1, false, 0, 0), 1449.5, "1449.5", false},
        {with(cellOf(true, 0, S::Mean, P::Tail), 1, true, kNaN, kNaN), 1449.5, "1449.5", false},
        {with(cellOf(false, 0, S::Level, P::Tail), 3, true, 0.5, 2), 0, "0", true},  // low-level alarm
        {with(cellOf(false, 0, S::Duty, P::Tail), 2, true, 0, 40), 50, "50.00%", true},
    };
    RowStore fixture;
    gui::MeterRow row;
    for (const Case& c : cases) row.cells.push_back(c.cell);
    // Added last so that the indexes of cells and cases agree. Its slot ends at 1500 and so moves
    // the end of the other tail cells back from 2000.
    row.cells.push_back(cellOf(true, 1, S::Current, P::Tail));
    gui::meterRefresh(row, fixture.store, appliedContext(1000));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const gui::MeterCell& cell = row.cells[i];
        EXPECT_TRUE(cell.hasValue) << cell.note;
        EXPECT_DOUBLE_EQ(cell.value, cases[i].value) << i;
        EXPECT_EQ(cell.text, cases[i].text) << i;
        EXPECT_EQ(cell.inAlarm, cases[i].inAlarm) << i;
    }
    // Bit 0 is high for 1400 .. 1449 and low for 1450 .. 1499: 50 high samples, one edge at 1450
    // and a low level at the end.
    EXPECT_EQ(row.cells[7].note, "高电平 50 / 100 个时间点，1 条边沿");
    EXPECT_FALSE(row.cells[6].level);

    // A screen range past the lagging slot's head: that cell used what it has, and says so.
    row.cells = {cellOf(true, 0, S::Max, P::Screen), cellOf(true, 1, S::Max, P::Screen)};
    // Unlike the tail, a screen range is not cut to the common head: slot 0 reads all of 1000 ..
    // 1799, 800 samples, while slot 1 stops at 1499 after 500.
    row.screenFrom = 1000;
    row.screenTo = 1800;
    gui::meterRefresh(row, fixture.store, appliedContext(1000));
    EXPECT_EQ(row.cells[0].value, 1799);
    EXPECT_EQ(row.cells[0].note, "扫了 800 个样本（上限 65536，区间右端对齐）");
    EXPECT_EQ(row.cells[1].value, 1499);
    EXPECT_EQ(row.cells[1].note,
              "扫了 500 个样本（上限 65536，区间右端对齐）；该路尚未发布到区间右端，实际只用到了已有部分");

    // A frozen canvas stops the screen and cursor scopes; the newest samples go on.
    row.frozen = true;
    row.cells = {cellOf(true, 0, S::Max, P::Screen), cellOf(true, 0, S::Max, P::Cursors),
                 cellOf(true, 0, S::Max, P::Tail)};
    // No cell on slot 1 is left in the row, so nothing holds the common end back and the tail now
    // reaches sample 1999.
    gui::meterRefresh(row, fixture.store, appliedContext(1000));
    EXPECT_EQ(row.cells[0].note, kFrozen);
    EXPECT_EQ(row.cells[1].note, kFrozen);
    EXPECT_EQ(row.cells[2].value, 1999);
}

// Alarm colours and values follow edits only at the next refresh.
TEST(MeterRefresh, EditsShowAtTheNextRefresh) {
    RowStore fixture;
    gui::MeterRow row;
    row.cells = {cellOf(true, 0, gui::MeterStat::Max, gui::MeterScope::Tail)};
    gui::meterRefresh(row, fixture.store, appliedContext(1000));
    ASSERT_TRUE(row.cells[0].hasValue);
    row.cells[0].alarmOn = true;
    // The maximum is 1999 here, far above the new limit, yet the flag belongs to the last refresh
    // and stays clear until the next one.
    row.cells[0].alarmHi = 10;
    EXPECT_FALSE(row.cells[0].inAlarm);
    gui::meterRefresh(row, fixture.store, appliedContext(1000));
    EXPECT_TRUE(row.cells[0].inAlarm);
}

TEST(MeterEdits, SetSignalOnTheSameSignalChangesNothing) {
    gui::MeterCell cell = cellOf(true, 3, gui::MeterStat::Rms, gui::MeterScope::Tail);
    cell.hasValue = true;
    cell.value = 4.5;
    cell.text = "4.500";
    std::string message = "old";
    // Rebinding to the same signal must not blank the reading; only the message changes.
    EXPECT_FALSE(gui::meterSetSignal(cell, true, 3, message));
    EXPECT_EQ(message, "该格已绑定此信号");
    EXPECT_TRUE(cell.hasValue);
    EXPECT_EQ(cell.text, "4.500");

    // Signal type and number together identify a signal, so digital 3 differs from analog 3. Rms
    // does not exist for a bit and falls back to Level, and the old reading goes, since it would
    // otherwise be shown for the wrong signal.
    EXPECT_TRUE(gui::meterSetSignal(cell, false, 3, message));  // same number, digital
    EXPECT_EQ(message, "");
    EXPECT_FALSE(cell.analog);
    EXPECT_EQ(cell.stat, gui::MeterStat::Level);
    EXPECT_FALSE(cell.hasValue);
    EXPECT_EQ(cell.value, 0.0);
    EXPECT_EQ(cell.text, "—");
    EXPECT_EQ(cell.note, "换了信号，等下一次刷新");
}

TEST(MeterEdits, CopyConfigClampsTheStatisticPerSignalType) {
    using S = gui::MeterStat;
    struct Case {
        S first;
        bool firstAnalog;
        bool otherAnalog;
        S copied;
    };
    // A statistic the target type does not offer becomes the first choice of that type: Level for
    // a bit, Current for an analog channel. One that fits is copied as it is.
    const Case cases[] = {
        {S::Mean, true, false, S::Level},    {S::Duty, false, true, S::Current},
        {S::Duty, false, false, S::Duty},    {S::PeakToPeak, true, true, S::PeakToPeak},
        {S::Level, false, true, S::Current},
    };
    for (const Case& c : cases) {
        gui::MeterRow row;
        // The targets start with a different statistic and scope than the source, so each copied
        // field is seen to change. Their channels 5 and 6 are what 4 + i expects below.
        row.cells = {cellOf(c.firstAnalog, 1, c.first, gui::MeterScope::Tail),
                     cellOf(c.otherAnalog, 5, S::Min, gui::MeterScope::Screen),
                     cellOf(c.otherAnalog, 6, S::Min, gui::MeterScope::Cursors)};
        row.cells[0].tailMs = 250;
        row.cells[0].digits = 5;
        row.cells[0].alarmOn = true;
        row.cells[0].alarmLo = -1;
        row.cells[0].alarmHi = 1;
        // Gives one target an old reading, which the copy has to drop because it belongs to the
        // former settings.
        row.cells[2].hasValue = true;
        row.nextRefreshAt = 99;
        std::string message;
        ASSERT_TRUE(gui::meterCopyConfig(row, message));
        EXPECT_EQ(message, "已把第 1 格的配置复制到其余 2 格（通道绑定不变）");
        EXPECT_EQ(row.nextRefreshAt, 0.0);
        for (size_t i = 1; i < 3; ++i) {
            const gui::MeterCell& cell = row.cells[i];
            EXPECT_EQ(cell.stat, c.copied) << int(c.first) << " to " << c.otherAnalog;
            EXPECT_EQ(cell.scope, gui::MeterScope::Tail);
            EXPECT_EQ(cell.tailMs, 250);
            EXPECT_EQ(cell.digits, 5);
            EXPECT_TRUE(cell.alarmOn);
            EXPECT_EQ(cell.alarmLo, -1);
            EXPECT_EQ(cell.alarmHi, 1);
            EXPECT_EQ(cell.channel, 4 + i);  // bindings stay
            EXPECT_EQ(cell.analog, c.otherAnalog);
            EXPECT_FALSE(cell.hasValue);
            EXPECT_EQ(cell.text, "—");
            EXPECT_EQ(cell.note, "配置已复制，等下一次刷新");
        }
    }
    gui::MeterRow one;
    one.cells.resize(1);
    // A refused copy must leave the schedule alone, whereas a successful one resets it to 0.
    one.nextRefreshAt = 99;
    std::string message;
    EXPECT_FALSE(gui::meterCopyConfig(one, message));
    EXPECT_EQ(message, "本行至少要有两格才能复制配置");
    EXPECT_EQ(one.nextRefreshAt, 99.0);
}

TEST(MeterEdits, NamesAndChoicesPerSignalType) {
    size_t count = 0;
    const gui::MeterStat* analog = gui::meterStatChoices(true, &count);
    EXPECT_EQ(std::vector<gui::MeterStat>(analog, analog + count),
              (std::vector<gui::MeterStat>{gui::MeterStat::Current, gui::MeterStat::Min, gui::MeterStat::Max,
                                           gui::MeterStat::PeakToPeak, gui::MeterStat::Mean, gui::MeterStat::Rms}));
    const gui::MeterStat* digital = gui::meterStatChoices(false, &count);
    EXPECT_EQ(std::vector<gui::MeterStat>(digital, digital + count),
              (std::vector<gui::MeterStat>{gui::MeterStat::Level, gui::MeterStat::Duty}));
    // The count is optional, and the same pointer comes back as before, so a caller may compare or
    // keep it.
    EXPECT_EQ(gui::meterStatChoices(true, nullptr), analog);
    // Runs past the eight known statistics: 0 to 5 are analog, 6 and 7 digital, and 8 to 11 take
    // the fallback of either type.
    for (uint8_t s = 0; s < 12; ++s) {
        const gui::MeterStat stat = gui::MeterStat(s);
        EXPECT_EQ(gui::meterClampStat(stat, true), s <= 5 ? stat : gui::MeterStat::Current) << int(s);
        EXPECT_EQ(gui::meterClampStat(stat, false), s == 6 || s == 7 ? stat : gui::MeterStat::Level) << int(s);
    }
    EXPECT_STREQ(gui::meterStatName(gui::MeterStat(5)), "有效值");
    EXPECT_STREQ(gui::meterStatName(gui::MeterStat(6)), "电平");
    // An unknown statistic is named like Duty, and the unknown scope 9 below like the screen,
    // which matches how a range treats such a scope.
    EXPECT_STREQ(gui::meterStatName(gui::MeterStat(200)), "占空比");
    EXPECT_STREQ(gui::meterScopeName(1), "游标 A~B");
    EXPECT_STREQ(gui::meterScopeName(2), "右端 ms");
    EXPECT_STREQ(gui::meterScopeName(9), "这一屏");
    // The language is shared by the whole process. It has to go back to Chinese, because other
    // tests compare Chinese texts. The name functions return the Chinese text, which tr then looks
    // up.
    gui::setLang(gui::Lang::English);
    EXPECT_STREQ(gui::tr(gui::meterScopeName(2)), "Newest ms");
    gui::setLang(gui::Lang::Chinese);
}

}  // namespace
