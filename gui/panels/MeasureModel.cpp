/*
 * Computes the numbers of the measure table from the channel store. A refresh resolves one sample
 * range for the whole table, clears every row and fills it by kind: analog rows get window
 * statistics plus optional frequency and edge times, digital rows get the level at the range's end
 * and a duty cycle. Frequency and edge times each walk the held samples twice, first for the
 * extremes that set the thresholds and then for the crossings. A result that cannot be given
 * leaves a reason or note in its place.
 */
#include "gui/panels/MeasureModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "app/services/LangCatalog.h"
#include "gui/panels/MeterModel.h"

namespace gui {

namespace {

std::string number(uint64_t n) { return std::to_string(n); }

// Calls visit(index, value, afterGap) for each sample of [first, end) the ring still holds, oldest
// first; afterGap is set for the first sample visited and for one whose predecessor was not held.
template <class Visit>
void walkHeld(const dsp::ChannelTrace& trace, uint64_t first, uint64_t end, Visit&& visit) {
    // Samples are read through a fixed block of 4096 floats, so a long range needs no allocation.
    std::array<float, 4096> buffer;
    uint64_t expected = first;
    bool gap = true;
    trace.readHeld(first, end, buffer.data(), buffer.size(), [&](uint64_t from, const float* x, uint64_t n) {
        // A block that does not start where the last one ended means samples are missing: after a
        // block ending at 200, one starting at 250 marks sample 250 as following a gap. Only that
        // first sample carries the mark.
        if (from != expected) gap = true;
        for (uint64_t i = 0; i < n; ++i) {
            visit(from + i, double(x[i]), gap);
            gap = false;
        }
        expected = from + n;
    });
}

// The extremes of a range. lo and hi mean nothing until any is set, while held counts non-finite
// samples as well.
struct Extent {
    uint64_t held = 0;
    bool any = false;  // a finite sample was seen
    double lo = 0.0;
    double hi = 0.0;
};

Extent extentOf(const dsp::ChannelTrace& trace, uint64_t first, uint64_t end) {
    Extent e;
    walkHeld(trace, first, end, [&](uint64_t, double x, bool) {
        ++e.held;
        // One NaN or infinity would spoil the extremes and every threshold derived from them, so
        // it counts as held and nothing more.
        if (!std::isfinite(x)) return;
        e.lo = e.any ? std::min(e.lo, x) : x;
        e.hi = e.any ? std::max(e.hi, x) : x;
        e.any = true;
    });
    return e;
}

// The samples are floats: values a few float steps apart at their magnitude are one value rounded
// two ways, which is no amplitude to count crossings or edges of.
constexpr double kFlatFloatSteps = 4;

bool noAmplitude(const Extent& e) {
    const float magnitude = float(std::max(std::abs(e.lo), std::abs(e.hi)));
    // The size of one float step at the larger magnitude. Near 1.0 it is about 1.19e-7, so a
    // signal there needs a swing above roughly 4.8e-7 to count.
    const double step = double(std::nextafter(magnitude, std::numeric_limits<float>::infinity())) - double(magnitude);
    // With no finite sample lo and hi are both 0, so such a range also ends up here as having no
    // amplitude.
    return !(e.hi - e.lo > kFlatFloatSteps * step);
}

// Selects the element at index n / 2 of the ascending order (the upper middle for an even count).
double medianOf(std::vector<double>& values) {
    // The list must not be empty, and nth_element reorders it in place, so callers must not rely
    // on its order afterwards. For {3, 1, 2, 4} index 2 is selected, which gives 3.
    const auto middle = values.begin() + long(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Replacing the whole entry drops every result of the last refresh, validity flags and notes
// included. Only the identity of the row survives, so a new field that must outlast a refresh has
// to be saved here too.
void clearResults(MeasureEntry& row) {
    const bool analog = row.analog;
    const uint16_t channel = row.channel;
    row = MeasureEntry();
    row.analog = analog;
    row.channel = channel;
}

void appendNote(std::string& detail, const std::string& note) {
    if (!note.empty()) detail += tr("；") + note;
}

void refreshAnalogRow(MeasureEntry& row, MeasureTable& table, const dsp::ChannelStore& store, double rate) {
    const dsp::ChannelTrace* trace = store.trace(row.channel);
    if (!trace) {
        row.reason = tr("该模拟通道在当前配置中不存在（配置可能已更改）");
        return;
    }
    const dsp::WindowStats stats =
        dsp::windowStats(*trace, table.rangeFrom, table.rangeTo, 1.0, 0.0, kMeterScanCap, &table.statsScratch);
    if (!stats.valid) {
        row.reason = tr("该区间不在显示缓冲区中（曲线可显示快照区间，测量表只读取缓冲区）");
        return;
    }
    // A single undefined point in the window reaches at least one of these figures, so the row is
    // refused as a whole instead of showing a mix of numbers and NaN.
    if (!std::isfinite(stats.last) || !std::isfinite(stats.min) || !std::isfinite(stats.max) ||
        !std::isfinite(stats.mean) || !std::isfinite(stats.rms)) {
        row.reason = tr("该区间含未定义点（暖机、缺相或无效窗），不给出数值");
        return;
    }
    // The row is valid from here on. A frequency or edge measurement that fails below only leaves
    // its own flag unset and adds its note to the detail text.
    row.valid = true;
    row.last = stats.last;
    row.min = stats.min;
    row.max = stats.max;
    row.peakToPeak = stats.max - stats.min;
    row.mean = stats.mean;
    row.rms = stats.rms;
    row.detail =
        tr("扫了 ") + number(stats.count) + tr(" 个样本（上限 ") + number(kMeterScanCap) + tr("，区间右端对齐）");
    if (stats.pastNewest) row.detail += tr("；该路尚未发布到区间右端，实际只用到了已有部分");
    if (table.cols.freq) {
        const FrequencyResult f = measureFrequency(*trace, table.rangeFrom, table.rangeTo, rate, kMeterScanCap);
        row.freqValid = f.ok;
        row.frequency = f.frequency;
        row.period = f.period;
        row.freqNote = f.note;
        appendNote(row.detail, f.note);
    }
    if (table.cols.edge) {
        // No sample cap is passed, unlike for the frequency: a span that is too long is refused
        // there, not shortened.
        const EdgeResult e = measureEdges(*trace, table.rangeFrom, table.rangeTo, rate);
        row.edgeValid = e.ok;
        row.rise = e.rise;
        row.fall = e.fall;
        row.edgeNote = e.note;
        appendNote(row.detail, e.note);
    }
}

void refreshDigitalRow(MeasureEntry& row, MeasureTable& table, const dsp::ChannelStore& store,
                       const dsp::RunContext& context) {
    const dsp::DigitalTrace* trace = store.digitalTrace();
    if (!trace) {
        row.reason = tr("当前配置里没有数字段");
        return;
    }
    const uint32_t bit = context.layout.digitalBit(row.channel);
    // Levels are addressed by a bit from 0 to 63; a larger value means the layout has no such bit.
    // The check must precede the narrowing to uint8_t, which could turn a large value into a
    // plausible bit.
    if (bit > 63) {
        row.reason = tr("该数字位在当前布局中不存在");
        return;
    }
    // The range excludes its end, so the last sample is one before it: [1000, 2000) reads sample
    // 1999. An end of 0 stays at 0 instead of wrapping to a huge index.
    const uint64_t sample = table.rangeTo > 0 ? table.rangeTo - 1 : 0;
    uint8_t level = 0;
    if (!trace->levelAt(sample, uint8_t(bit), level)) {
        row.reason = tr("这个时间点不在缓冲区里");
        return;
    }
    row.valid = true;
    row.level = level != 0;
    if (table.cols.freq) row.freqNote = tr("数字位这一版不测频率（过零法只对模拟量）");
    if (table.cols.edge) row.edgeNote = tr("数字位这一版不测边沿时间（10 到 90 百分位的阈值只对模拟量）");
    row.detail = tr("区间末（第 ") + number(sample) + tr(" 个时间点）的电平");
    double duty = 0;
    bool endLevel = false;
    std::string note;
    // The level stands even when the duty cycle fails; the reason is then added to the detail
    // text.
    if (digitalDuty(*trace, uint8_t(bit), table.rangeFrom, table.rangeTo, table.edgeScratch, duty, endLevel, note)) {
        row.dutyValid = true;
        row.duty = duty;
        appendNote(row.detail, note);
    } else if (!note.empty()) {
        row.detail += tr("；占空比：") + note;
    }
}

}  // namespace

std::vector<MeasureCol> measureVisibleColumns(const MeasureColumns& cols) {
    std::vector<MeasureCol> out;
    // These pairs follow the order of the column codes. Frequency and edges come last because one
    // flag brings two columns each, so nine flags give up to eleven columns.
    const std::pair<bool, MeasureCol> single[] = {{cols.cur, MeasureCol::Last},  {cols.min, MeasureCol::Min},
                                                  {cols.max, MeasureCol::Max},   {cols.peak, MeasureCol::PeakToPeak},
                                                  {cols.mean, MeasureCol::Mean}, {cols.rms, MeasureCol::Rms},
                                                  {cols.duty, MeasureCol::Duty}};
    for (const auto& [on, code] : single)
        if (on) out.push_back(code);
    if (cols.freq) out.insert(out.end(), {MeasureCol::Frequency, MeasureCol::Period});
    if (cols.edge) out.insert(out.end(), {MeasureCol::Rise, MeasureCol::Fall});
    return out;
}

void measureRefresh(MeasureTable& table, const dsp::ChannelStore& store, const dsp::RunContext& context) {
    // The range is resolved once, from a head common to the bound rows, so all rows describe the
    // same stretch of time.
    const StatRangeResult range =
        statRange(statRangeInputs(table, table.scope, table.tailMs), context, commonHead(store, table.rows));
    table.rangeOk = range.ok;
    table.rangeNote = range.error;
    table.rangeFrom = range.begin;
    table.rangeTo = range.end;
    const bool configured = context.configured && context.sampleRate > 0;
    for (MeasureEntry& row : table.rows) {
        clearResults(row);
        // The order decides which reason is shown: a range failure hides a missing configuration,
        // and both are settled before a channel is looked up.
        if (!range.ok)
            row.reason = table.rangeNote;
        else if (!configured)
            row.reason = tr("没有生效配置");
        else if (row.analog)
            refreshAnalogRow(row, table, store, context.sampleRate);
        else
            refreshDigitalRow(row, table, store, context);
    }
}

FrequencyResult measureFrequency(const dsp::ChannelTrace& trace, uint64_t first, uint64_t end, double sampleRate,
                                 uint64_t maxSamples) {
    FrequencyResult r;
    const char* mostlyGone = tr("区间里大多不在显示缓冲区中，算不出频率");
    if (!(sampleRate > 0)) {
        r.note = tr("采样率不合法，算不出频率");
        return r;
    }
    if (first >= end) {
        r.note = tr("区间是空的，算不出频率");
        return r;
    }
    if (end - first < 16) {
        r.note = tr("区间不到 16 个样本，算不出周期");
        return r;
    }
    if (end - first > maxSamples) {
        // A cap of 0 would leave an empty range after the cut, so it is answered before any sample
        // is read.
        if (maxSamples == 0) {
            r.note = mostlyGone;
            return r;
        }
        // The newest part is kept: a span of 100000 samples with a cap of 65536 loses its oldest
        // 34464. Times below count from this new start, which does not matter because only their
        // differences are used.
        first = end - maxSamples;
    }
    const Extent extent = extentOf(trace, first, end);
    // The length check above concerns the requested span; this one concerns what the ring still
    // holds of it.
    if (extent.held < 16) {
        r.note = mostlyGone;
        return r;
    }
    if (noAmplitude(extent)) {
        r.note = tr("这段信号没有幅度变化（峰峰为 0），没有可数的过零点");
        return r;
    }
    const double mid = (extent.lo + extent.hi) * 0.5;
    // A twentieth of the swing on each side of the midline. For a signal from -1 to 1 the midline
    // is 0 and h is 0.1, so a crossing needs a sample below -0.1 first and one at 0.1 or above
    // later. Noise within the band cannot count twice.
    const double h = 0.05 * (extent.hi - extent.lo);
    uint64_t p = 0;
    double v = 0.0;
    bool tracking = false, armed = false;
    int32_t crossings = 0;
    double firstTime = 0.0, lastTime = 0.0;
    walkHeld(trace, first, end, [&](uint64_t i, double x, bool afterGap) {
        // A gap, or a value that is no number, is never bridged.
        if (afterGap || !std::isfinite(x)) tracking = false;
        if (!std::isfinite(x)) return;
        if (!tracking) {
            tracking = true;
            // After a restart the old arming is dropped: only a sample that is itself below the
            // band arms the detector again.
            armed = x < mid - h;
        } else if (armed && x >= mid + h && v < mid + h) {
            // The time is where the line through the last two samples meets the midline, not the
            // sample that triggered. From -0.05 to 0.15 around 0 that is 0.25 of a sample after p.
            // The condition above puts v below x, so the divisor cannot be 0.
            const double t = (double(p - first) + (mid - v) / (x - v)) / sampleRate;
            if (crossings == 0) firstTime = t;
            lastTime = t;
            ++crossings;
            // The signal has to fall below the band again before the next crossing counts, so
            // there is one crossing per period.
            armed = false;
        } else {
            // Once armed, the state holds while a slow signal climbs through the band over several
            // samples.
            armed = armed || x < mid - h;
        }
        p = i;
        v = x;
    });
    if (crossings < 3) {
        r.note =
            tr("同向上穿只有 ") + std::to_string(crossings) + tr(" 次（至少 3 次、也就是 2 个完整周期才算得出频率）");
        return r;
    }
    if (!(lastTime - firstTime > 0)) {
        r.note = tr("两次上穿之间没有时间差，算不出频率");
        return r;
    }
    r.ok = true;
    r.cycles = crossings - 1;
    // Averaging over the whole stretch reduces the error of the two end points. Five crossings
    // from 0.010 s to 0.050 s are 4 periods in 0.040 s, hence 100 Hz and a period of 0.010 s.
    r.frequency = double(r.cycles) / (lastTime - firstTime);
    r.period = 1.0 / r.frequency;
    r.note = tr("由 ") + std::to_string(r.cycles) + tr(" 个周期算出（同向上穿 ") + std::to_string(crossings) +
             tr(" 次，中位线取峰峰中点、迟滞 ±5%）");
    return r;
}

EdgeResult measureEdges(const dsp::ChannelTrace& trace, uint64_t first, uint64_t end, double sampleRate) {
    EdgeResult r;
    if (!(sampleRate > 0)) {
        r.note = tr("采样率不合法，算不出边沿时间");
        return r;
    }
    if (first >= end) {
        r.note = tr("区间是空的，算不出边沿时间");
        return r;
    }
    if (end - first > kMeasureEdgeSpanCap) {
        r.note = tr("区间有 ") + number(end - first) + tr(" 个点，超过 ") + number(kMeasureEdgeSpanCap) +
                 tr("（边沿时间要逐点读原始样本，不能截断）：把作用域换成「右端 ms」或缩短游标区间");
        return r;
    }
    const Extent extent = extentOf(trace, first, end);
    if (extent.held < 8) {
        r.note = tr("区间里大多不在显示缓冲区中，算不出边沿时间");
        return r;
    }
    if (noAmplitude(extent)) {
        r.note = tr("这段信号没有幅度变化（峰峰为 0），没有边沿可量");
        return r;
    }
    // The thresholds come from the extremes of this range: for a signal from 0 to 10 they are 1
    // and 9.
    const double lo = extent.lo + 0.1 * (extent.hi - extent.lo);
    const double hi = extent.lo + 0.9 * (extent.hi - extent.lo);
    std::vector<double> rises, falls;
    uint64_t p = 0;
    double v = 0.0, riseStart = 0.0, fallStart = 0.0;
    bool tracking = false, rising = false, falling = false;
    // Where the line from the previous sample to x meets the level, in seconds from `first`.
    const auto crossing = [&](double level, double x) {
        // Every caller first checks that v and x lie on different sides of the level, or x on it,
        // so x - v is never 0.
        return (double(p - first) + (level - v) / (x - v)) / sampleRate;
    };
    walkHeld(trace, first, end, [&](uint64_t i, double x, bool afterGap) {
        // Only the tracking stops at a gap: a rise or fall under way goes on after it.
        if (afterGap || !std::isfinite(x)) tracking = false;
        if (!std::isfinite(x)) return;
        if (tracking) {
            if (!rising && x >= lo && v < lo) {
                rising = true;
                riseStart = crossing(lo, x);
            }
            // This is a separate test, not an else, because one step can pass both thresholds.
            // From 0 to 10 within one sample at 1000 Hz the rise starts at 0.1 and ends at 0.9 of
            // the interval, giving 0.8 ms.
            if (rising) {
                if (x >= hi && v < hi) {
                    rises.push_back(crossing(hi, x) - riseStart);
                    rising = false;
                } else if (x <= lo && !(v <= lo)) {
                    rising = false;
                }
            }
            // The mirror image of the rise: it starts on leaving the upper threshold, ends at the
            // lower one, and is dropped when the signal returns to the top.
            if (!falling && x <= hi && v > hi) {
                falling = true;
                fallStart = crossing(hi, x);
            }
            if (falling) {
                if (x <= lo && v > lo) {
                    falls.push_back(crossing(lo, x) - fallStart);
                    falling = false;
                } else if (x >= hi && !(v >= hi)) {
                    falling = false;
                }
            }
        }
        // The first finite sample after a gap is only stored as the predecessor; thresholds are
        // tested again from the one after it.
        tracking = true;
        p = i;
        v = x;
    });
    // One kind of edge is enough for a result; a range holding only rises still succeeds.
    if (rises.empty() && falls.empty()) {
        r.note = tr("这段里没有完整的十分之一到十分之九过渡（峰峰 10 到 90 百分位），量不出边沿时间");
        return r;
    }
    r.ok = true;
    r.riseCount = int32_t(rises.size());
    r.fallCount = int32_t(falls.size());
    if (!rises.empty()) r.rise = medianOf(rises);
    if (!falls.empty()) r.fall = medianOf(falls);
    r.note = tr("上升沿 ") + std::to_string(r.riseCount) + tr(" 个、下降沿 ") + std::to_string(r.fallCount) +
             tr(" 个，各取中位数（阈值取峰峰的 10 到 90 百分位，逐点读原始样本）");
    return r;
}

std::string measureFormat(double value, int32_t digits, bool percent) {
    return fixedPointText(value, digits, percent, 63);
}

}  // namespace gui
