/*
 * Turns each cell's scope into a half-open sample range, reads that range from the display store
 * and leaves value, text, note and alarm state in the cell. meterRefresh drives this: one common
 * head for the row, then statRange per cell, then the analog or digital reader, with the alarms
 * last. A failure becomes a translated note on a cell without a value, so one bad cell does not
 * stop the others. The scratch buffers belong to the row and are reused from cell to cell.
 */
#include "gui/panels/MeterModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"

namespace gui {

namespace {

using korvessan::trKey;

constexpr MeterStat kAnalog[] = {MeterStat::Current,    MeterStat::Min,  MeterStat::Max,
                                 MeterStat::PeakToPeak, MeterStat::Mean, MeterStat::Rms};
constexpr MeterStat kDigital[] = {MeterStat::Level, MeterStat::Duty};

constexpr uint64_t kDutyMinEdges = 4096;

std::string number(uint64_t n) { return std::to_string(n); }

// Samples of a window of `tailMs` at `rate`, at most `head`. Windows and rates come from layouts and
// may be huge or not finite: NaN counts as the smallest value, and the product is clamped to the
// head in double before it is rounded.
uint64_t tailSamples(double tailMs, double rate, uint64_t head) {
    const double ms = std::isnan(tailMs) ? kMeterMinTailMs : std::max(tailMs, kMeterMinTailMs);
    const double perSecond = std::isnan(rate) ? 1.0 : std::max(rate, 1.0);
    // 100 ms at 50000 samples per second gives 100 * 0.001 * 50000 = 5000 samples. 0.05 ms at 1000
    // per second gives 0.05, which rounds to 0 and is raised to 1 at the end.
    const double wanted = ms * 0.001 * perSecond;
    // An infinite product and a head of 0 both leave here, so the conversion below sees only
    // finite values under the head.
    if (!(wanted < double(head))) return head;
    // Above 2^52 every double is a whole number.
    const uint64_t n = wanted < 4.5e15 ? uint64_t(std::llround(wanted)) : uint64_t(wanted);
    return std::max<uint64_t>(n, 1);
}

std::string formatValue(const MeterCell& cell, double value) {
    return fixedPointText(value, cell.digits, cell.stat == MeterStat::Duty, 47);
}

// Clears results only; the binding, statistic, window and alarm limits stay. inAlarm goes too, so
// a cell that lost its value does not stay red.
void resetCell(MeterCell& cell, const char* note) {
    cell.hasValue = false;
    cell.value = 0.0;
    cell.level = false;
    cell.inAlarm = false;
    cell.text = "—";
    cell.note = note;
}

void refreshAnalog(MeterCell& cell, MeterRow& row, const dsp::ChannelStore& store, const StatRangeResult& range) {
    const dsp::ChannelTrace* trace = store.trace(cell.channel);
    if (!trace) {
        cell.note = tr("该模拟通道在当前配置中不存在（配置可能已更改）");
        return;
    }
    if (uint8_t(cell.stat) > uint8_t(MeterStat::Rms)) {
        cell.note = tr("电平/占空比只对数字位有意义，模拟通道请换一种统计");
        return;
    }
    const dsp::WindowStats stats =
        dsp::windowStats(*trace, range.begin, range.end, 1.0, 0.0, kMeterScanCap, &row.statsScratch);
    if (!stats.valid) {
        cell.note = tr("该区间不在显示缓冲区中（曲线可显示快照区间，仪表只读取缓冲区）");
        return;
    }
    // Indexed by the statistic's number, so the order must follow MeterStat from Current to Rms.
    // The check above keeps the index within these six entries.
    const double values[] = {stats.last, stats.min, stats.max, stats.peakToPeak, stats.mean, stats.rms};
    cell.value = values[uint8_t(cell.stat)];
    cell.text = formatValue(cell, cell.value);
    cell.hasValue = true;
    cell.note =
        tr("扫了 ") + number(stats.count) + tr(" 个样本（上限 ") + number(kMeterScanCap) + tr("，区间右端对齐）");
    if (stats.pastNewest) cell.note += tr("；该路尚未发布到区间右端，实际只用到了已有部分");
}

void refreshDigital(MeterCell& cell, MeterRow& row, const dsp::ChannelStore& store, const dsp::RunContext& context,
                    const StatRangeResult& range) {
    const dsp::DigitalTrace* trace = store.digitalTrace();
    if (!trace) {
        cell.note = tr("当前配置里没有数字段");
        return;
    }
    const uint32_t bit = context.layout.digitalBit(cell.channel);
    // Tested before the casts to uint8_t, where a number such as 256 would wrap to bit 0.
    if (bit > 63) {
        cell.note = tr("该数字位在当前布局中不存在");
        return;
    }
    if (cell.stat == MeterStat::Level) {
        // The end is exclusive: for the range 1000 to 5000 the level is read at sample 4999.
        const uint64_t index = range.end > 0 ? range.end - 1 : 0;
        uint8_t level = 0;
        if (!trace->levelAt(index, uint8_t(bit), level)) {
            cell.note = tr("这个时间点不在缓冲区里");
            return;
        }
        cell.level = level != 0;
        cell.value = cell.level ? 1.0 : 0.0;
        cell.text = cell.level ? "1" : "0";
        cell.hasValue = true;
        cell.note = tr("区间末（第 ") + number(index) + tr(" 个时间点）的电平");
        return;
    }
    if (cell.stat == MeterStat::Duty) {
        double duty = 0;
        bool level = false;
        // digitalDuty writes cell.note on success and on failure, so no note is set here.
        if (digitalDuty(*trace, uint8_t(bit), range.begin, range.end, row.edgeScratch, duty, level, cell.note)) {
            cell.level = level;
            cell.value = duty;
            cell.text = formatValue(cell, duty);
            cell.hasValue = true;
        }
        return;
    }
    cell.note = tr("该统计类型不适用于数字位：数字位只有「电平」和「占空比」两种统计（菜单中不再提供其他选项）");
}

}  // namespace

const char* meterStatName(MeterStat stat) {
    static const char* const names[] = {trKey("当前"), trKey("最小"),   trKey("最大"), trKey("峰峰"),
                                        trKey("均值"), trKey("有效值"), trKey("电平"), trKey("占空比")};
    return names[std::min<uint8_t>(uint8_t(stat), 7)];
}

const char* meterScopeName(uint8_t scope) {
    if (scope == uint8_t(MeterScope::Cursors)) return trKey("游标 A~B");
    if (scope == uint8_t(MeterScope::Tail)) return trKey("右端 ms");
    return trKey("这一屏");
}

const MeterStat* meterStatChoices(bool analog, size_t* count) {
    if (count) *count = analog ? std::size(kAnalog) : std::size(kDigital);
    return analog ? kAnalog : kDigital;
}

MeterStat meterClampStat(MeterStat stat, bool analog) {
    const uint8_t s = uint8_t(stat);
    if (analog) return s <= uint8_t(MeterStat::Rms) ? stat : MeterStat::Current;
    return s == uint8_t(MeterStat::Level) || s == uint8_t(MeterStat::Duty) ? stat : MeterStat::Level;
}

uint64_t signalHead(const dsp::ChannelStore& store, bool analog, uint16_t channel) {
    if (analog) {
        const dsp::ChannelTrace* trace = store.trace(channel);
        return trace ? trace->samplesWritten() : 0;
    }
    const dsp::DigitalTrace* digital = store.digitalTrace();
    return digital ? digital->samplesWritten() : 0;
}

StatRangeResult statRange(const StatRangeInputs& in, const dsp::RunContext& context, uint64_t head) {
    StatRangeResult r;
    // Tail is settled before the frozen check because it needs only the head, so it keeps working
    // while the canvas holds a snapshot. With a head of 120000 and a window of 5000 samples the
    // range is 115000 to 120000; a window longer than the data starts at 0.
    if (in.scope == uint8_t(MeterScope::Tail)) {
        const uint64_t n = tailSamples(in.tailMs, context.sampleRate, head);
        r.end = head;
        r.begin = n < head ? head - n : 0;
        r.ok = r.begin < head;
        if (!r.ok) r.error = tr("还没有数据");
        return r;
    }
    // The cells read the live store while the canvas shows its snapshot, so these scopes give a
    // text instead of numbers that may not match the picture.
    if (in.frozen && in.scope <= uint8_t(MeterScope::Cursors)) {
        r.error = tr("画布正持有静止快照，这个作用域不能与快照同源：请恢复跟随，或改用「右端 N ms」");
        return r;
    }
    if (in.scope == uint8_t(MeterScope::Cursors)) {
        if (in.cursorsOn && in.cursorFrom < in.cursorTo) {
            r.begin = in.cursorFrom;
            r.end = in.cursorTo;
            r.ok = true;
        } else {
            r.error = tr("本画布中没有启用游标的曲线面板：请先在曲线面板上勾选「游标」，或把作用域改为「这一屏」");
        }
        return r;
    }
    if (in.screenFrom < in.screenTo) {
        r.begin = in.screenFrom;
        r.end = in.screenTo;
        r.ok = true;
    } else {
        r.error =
            tr("这个画布这一帧还没有可用的区间（图还没画过，或还没有数据）。把作用域改成「右端 N ms」就能独立工作");
    }
    return r;
}

bool digitalDuty(const dsp::DigitalTrace& trace, uint8_t bit, uint64_t from, uint64_t to, std::vector<uint64_t>& edges,
                 double& duty, bool& level, std::string& note) {
    note.clear();
    duty = 0;
    level = false;
    const uint64_t span = to > from ? to - from : 0;
    // A span of 100000 samples asks for 50008 edges, spans up to 8176 get the minimum of 4096, and
    // long ones stop at kDutyEdgeCap. A bit that toggles on nearly every sample can exceed this,
    // which the check after the scan catches.
    const uint64_t wanted = std::clamp<uint64_t>(span / 2 + 8, kDutyMinEdges, kDutyEdgeCap);
    // The buffer only grows, so later calls with shorter spans reuse it without allocating.
    if (edges.size() < wanted) edges.resize(wanted);
    const dsp::EdgeScan scan = trace.fetchEdges(from, to, bit, edges.data(), edges.size());
    if (!scan.found) {
        note = tr("该区间内没有可扫描的数据（尚未载入或已被覆盖）");
        return false;
    }
    // A missing edge would invert the level of everything after it, so an incomplete list gives no
    // percentage.
    if (scan.edgesWritten < scan.edgesFound) {
        note = tr("这段里边沿有 ") + number(scan.edgesFound) + tr(" 条，超过这次能装的 ") + number(edges.size()) +
               tr(" 条。用不完整的边沿计算出的百分比仍会显示为正常值，因此不给出数值。缩短区间（作用域改为「右端 "
                  "ms」）即可。");
        return false;
    }
    // The scan's own limits are used instead of from and to, so that high and length cover the
    // same samples.
    const uint64_t start = scan.firstSample, stop = scan.endSample;
    uint64_t t = start, high = 0;
    bool on = scan.initialLevel != 0;
    // Adds up the high stretches between edges. From 0 to 100, starting low, with edges at 20, 50
    // and 90, the loop adds 50 - 20 = 30 and the open stretch after it adds 100 - 90 = 10: 40 per
    // cent, ending high.
    for (uint64_t k = 0; k < scan.edgesWritten; ++k) {
        const uint64_t e = edges[k];
        // An edge at or before t is skipped without toggling, since initialLevel counts as the
        // level from start onwards.
        if (e <= t) continue;
        const uint64_t until = std::min(e, stop);
        if (on && until > t) high += until - t;
        t = e;
        on = !on;
    }
    if (on && t < stop) high += stop - t;
    const uint64_t length = stop > start ? stop - start : 1;
    duty = double(high) * 100.0 / double(length);
    level = on;
    note = tr("高电平 ") + number(high) + " / " + number(length) + tr(" 个时间点，") + number(scan.edgesFound) +
           tr(" 条边沿");
    return true;
}

void meterRefresh(MeterRow& row, const dsp::ChannelStore& store, const dsp::RunContext& context) {
    const uint64_t head = commonHead(store, row.cells);
    for (MeterCell& cell : row.cells) {
        // Cleared first, so each early exit below leaves a cell without a value instead of the
        // previous number.
        resetCell(cell, "");
        const StatRangeResult range = statRange(statRangeInputs(row, cell.scope, cell.tailMs), context, head);
        if (!range.ok) {
            cell.note = range.error;
            continue;
        }
        // statRange has already used this rate, which is why tailSamples has to cope with a NaN or
        // zero rate.
        if (!context.configured || !(context.sampleRate > 0)) {
            cell.note = tr("没有生效配置");
            continue;
        }
        if (cell.analog)
            refreshAnalog(cell, row, store, range);
        else
            refreshDigital(cell, row, store, context, range);
    }
    // A comparison with a NaN limit is false.
    for (MeterCell& cell : row.cells)
        cell.inAlarm = cell.hasValue && cell.alarmOn && (cell.value < cell.alarmLo || cell.value > cell.alarmHi);
}

bool meterSetSignal(MeterCell& cell, bool analog, uint16_t channel, std::string& message) {
    message.clear();
    if (cell.analog == analog && cell.channel == channel) {
        message = tr("该格已绑定此信号");
        return false;
    }
    cell.analog = analog;
    cell.channel = channel;
    // Clamped after the new type is stored: a cell showing Rms that moves to a digital bit falls
    // back to Level. Scope, window, decimals and alarm limits carry over.
    cell.stat = meterClampStat(cell.stat, analog);
    resetCell(cell, tr("换了信号，等下一次刷新"));
    return true;
}

bool meterCopyConfig(MeterRow& row, std::string& message) {
    message.clear();
    if (row.cells.size() < 2) {
        message = tr("本行至少要有两格才能复制配置");
        return false;
    }
    const MeterCell& first = row.cells[0];
    for (size_t i = 1; i < row.cells.size(); ++i) {
        MeterCell& cell = row.cells[i];
        // Clamped to this cell's own type, because a row can mix analog and digital signals.
        cell.stat = meterClampStat(first.stat, cell.analog);
        cell.scope = first.scope;
        cell.tailMs = first.tailMs;
        cell.digits = first.digits;
        cell.alarmOn = first.alarmOn;
        cell.alarmLo = first.alarmLo;
        cell.alarmHi = first.alarmHi;
        resetCell(cell, tr("配置已复制，等下一次刷新"));
    }
    // The interface clock is not below 0, so the next refreshDue call succeeds.
    row.nextRefreshAt = 0.0;
    message = korvessan::trFmt("已把第 1 格的配置复制到其余 %zu 格（通道绑定不变）", row.cells.size() - 1);
    return true;
}

bool refreshDue(double now, double refreshHz, double slowestHz, double& nextRefreshAt) {
    if (!(now >= nextRefreshAt)) return false;
    // Scheduled from now and not from the missed time, so a stalled interface does not catch up
    // with a burst. At 4 Hz and now = 10.0 the next refresh is due at 10.25. A NaN rate fails the
    // comparison and takes slowestHz.
    nextRefreshAt = now + 1.0 / (refreshHz > slowestHz ? refreshHz : slowestHz);
    return true;
}

std::string fixedPointText(double value, int32_t digits, bool percent, size_t maxChars) {
    char text[64];
    // A large double can print more than 300 digits; snprintf stops at 63 characters, and maxChars
    // applies to what is left.
    std::snprintf(text, sizeof text, percent ? "%.*f%%" : "%.*f", std::clamp(digits, 0, 8), value);
    std::string out(text);
    if (out.size() > maxChars) out.resize(maxChars);
    return out;
}

}  // namespace gui
