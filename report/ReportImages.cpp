/*
 * Turns one group's binned columns into an RGB picture and, through renderGroupColumns, a PNG
 * file. drawReportImage builds a Series per channel with makeSeries, then hands them either to
 * drawLanes, which scales each channel by itself, or to drawShared, which puts them on one scale
 * and prints their statistics. xOffset maps sample indexes to pixels for curves and trigger marks
 * alike, so the two line up. The statistics come from the columns' sums and counts, not from the
 * drawn points, and leave through `stats` once drawing has read them.
 */
#include "report/ReportImages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/services/PngWriter.h"
#include "report/ReportCanvas.h"
#include "report/ReportText.h"
#include "report/ReportTransaction.h"

namespace report {

namespace {

constexpr int kWidth = 1600;
constexpr int kLanesHeight = 600;
constexpr int kPlotLeft = 72;
constexpr int kPlotRight = 1570;
constexpr int kPlotTop = 50;
// Must stay kPlotRight - kPlotLeft (1570 - 72): xOffset and the grid scale by it, while the
// borders use the two edges.
constexpr int kSpan = 1498;  // pixels of the horizontal data span
constexpr int kLanesBottom = 534;
constexpr int kSharedBottom = 530;

constexpr Rgb kPalette[6] = {{0x00, 0xE5, 0xFF}, {0xFF, 0x9F, 0x1C}, {0xFF, 0x5F, 0xD2},
                             {0x38, 0xE0, 0x8F}, {0xFF, 0xD1, 0x66}, {0x6C, 0x8C, 0xFF}};
constexpr Rgb kBackground{0x0C, 0x12, 0x1A};
constexpr Rgb kTitle{0xDC, 0xF0, 0xFF};
constexpr Rgb kCaption{0x82, 0xA0, 0xB4};
constexpr Rgb kGrid{0x2E, 0x4C, 0x60};
constexpr Rgb kBorder{0x3C, 0x5A, 0x6E};
constexpr Rgb kDivider{0x28, 0x42, 0x54};
constexpr Rgb kAxis{0x96, 0xB9, 0xCD};
constexpr Rgb kMarker{0x76, 0x2A, 0x2A};
constexpr Rgb kMarkerLabel{0x96, 0x4E, 0x4E};
constexpr Rgb kNoData{0xB4, 0x78, 0x78};
constexpr Rgb kTable{0xBE, 0xD7, 0xE6};

struct Point {
    uint64_t sample;
    float value;
};

struct Series {
    std::string label;
    std::vector<Point> points;
    Rgb color;
    ChannelStat stat;
};

// While `any` is false, lo and hi stay 0 and must not reach scaledY, which divides by hi - lo.
struct ValueRange {
    double lo = 0.0, hi = 0.0;
    bool any = false;  // some value was finite
};

// The horizontal mapping of an image over [first, end): false when the point lies off the span.
bool xOffset(double sample, uint64_t first, uint64_t end, int& xoff) {
    // `end` must not be below `first`, or the unsigned difference wraps; the floor of 1 keeps an
    // empty range from dividing by zero.
    const double span = std::max<double>(double(end - first), 1.0);
    const double off = (sample - double(first)) / span * kSpan;
    // Offsets between -1 and 0 truncate to 0, so a point less than a pixel early still lands on
    // the left edge. NaN fails this test too.
    if (!(off > -1.0 && off < kSpan + 1.0)) return false;  // also keeps the cast defined
    xoff = int(off);
    return xoff >= 0 && xoff <= kSpan;
}

std::string printed(const char* format, double value) {
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The first finite value seeds both ends, so a range wholly above or below zero is not stretched
// to include zero; until then `lo` and `hi` carry no meaning.
void addFinite(ValueRange& range, double v, double& lo, double& hi) {
    if (!std::isfinite(v)) return;
    if (!range.any) {
        lo = hi = v;
        range.any = true;
    } else {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

// Adds 8% of the spread at both ends. A flat 5.0 first becomes 4.5 to 5.5, then 4.42 to 5.58,
// which keeps hi - lo above zero for scaledY.
ValueRange padded(ValueRange range, double lo, double hi) {
    if (!range.any) return range;
    if (hi - lo < 1e-9) {
        // Far from zero, half a unit vanishes below the spacing of doubles: widen relative to the value.
        const double half = std::max(0.5, std::abs(lo) * 1e-6);
        lo -= half;
        hi += half;
    }
    const double pad = (hi - lo) * 0.08;
    range.lo = lo - pad;
    range.hi = hi + pad;
    return range;
}

ValueRange rangeOf(const std::vector<const Series*>& series) {
    ValueRange range;
    double lo = 0, hi = 0;
    for (const Series* s : series)
        for (const Point& p : s->points) addFinite(range, p.value, lo, hi);
    return padded(range, lo, hi);
}

void drawGrid(RgbCanvas& canvas, int bottom) {
    int h = bottom - kPlotTop;
    if (h <= 0) h = 1;
    for (int k = 1; k <= 7; ++k) {
        const int x = kPlotLeft + (kSpan * k) / 8;
        canvas.line(x, kPlotTop, x, bottom, kGrid);
    }
    for (int k = 1; k <= 3; ++k) {
        const int y = kPlotTop + (h * k) / 4;
        canvas.line(kPlotLeft, y, kPlotRight, y, kGrid);
    }
    canvas.line(kPlotLeft, kPlotTop, kPlotRight, kPlotTop, kBorder);
    canvas.line(kPlotLeft, bottom, kPlotRight, bottom, kBorder);
    canvas.line(kPlotLeft, kPlotTop, kPlotLeft, bottom, kBorder);
    canvas.line(kPlotRight, kPlotTop, kPlotRight, bottom, kBorder);
}

void drawTriggerMarks(RgbCanvas& canvas, int bottom, uint64_t first, uint64_t end, const std::vector<double>& hits) {
    for (size_t i = 0; i < hits.size(); ++i) {
        int xoff = 0;
        if (!xOffset(hits[i], first, end, xoff)) continue;
        canvas.line(kPlotLeft + xoff, kPlotTop, kPlotLeft + xoff, bottom, kMarker);
        // Only the first hit is T0; when it lies off the span, no other mark takes over its label.
        if (i == 0) canvas.text(kPlotLeft + xoff + 3, 54, "T0", kMarkerLabel);
    }
}

void drawYTicks(RgbCanvas& canvas, int top, int bottom, double lo, double hi, int n) {
    for (int i = 0; i <= n; ++i) {
        // Tick 0 is the top one and carries `hi`: a scale of 0 to 1 with n = 4 reads 1.00, 0.75,
        // 0.50, 0.25, 0.00 downwards.
        const double v = hi - i * (hi - lo) / n;
        canvas.text(38, top + (i * (bottom - top)) / n - 3, reportTickText(v), kAxis);
    }
}

void drawXLabels(RgbCanvas& canvas, int bottom, uint64_t first, uint64_t end, double rate,
                 const std::vector<double>& hits) {
    const double span = std::max<double>(double(end - first), 1.0);
    // Without hits the start of the range stands in for T0, so the times count up from +0ms.
    const double t0 = hits.empty() ? double(first) : hits[0];
    for (int i = 0; i <= 4; ++i) {
        const double v = double(first) + i * span * 0.25;
        char text[512];
        // At 20000 points per second, a range of 0 to 4000 with T0 at 1000 reads -50ms, +0ms,
        // +50ms, +100ms, +150ms. Without a rate the sample index is printed instead.
        if (rate > 0) {
            std::snprintf(text, sizeof text, "%+.0fms", (v - t0) / rate * 1000.0);
        } else {
            std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
        }
        canvas.text(std::max(kPlotLeft, (kSpan * i) / 4 + 54), bottom + 6, text, kAxis);
    }
}

// One piece of curve per run of finite, drawable points; a piece of one point leaves no mark.
template <class YOf>
void drawCurve(RgbCanvas& canvas, const Series& s, uint64_t first, uint64_t end, YOf yOf) {
    bool havePrevious = false;
    int px = 0, py = 0;
    for (const Point& p : s.points) {
        int xoff = 0;
        if (!xOffset(double(p.sample), first, end, xoff)) continue;
        if (!std::isfinite(p.value)) {
            // A NaN or infinity ends the piece, so the next finite point starts a new one. It also
            // never reaches yOf, whose cast to int needs a finite value.
            havePrevious = false;
            continue;
        }
        const int x = kPlotLeft + xoff, y = yOf(double(p.value));
        if (havePrevious) canvas.line(px, py, x, y, s.color);
        px = x;
        py = y;
        havePrevious = true;
    }
}

// y of a value on a scale [lo, hi] drawn `pixels` high above `base`, kept within int range.
int scaledY(int base, double value, double lo, double hi, int pixels) {
    // On a scale of 0 to 1 with base 530 and 480 pixels, 0.5 gives 530 - 240 = 290.
    const double t = std::trunc((value - lo) / (hi - lo) * pixels);
    return base - int(std::clamp(t, -1e6, 1e6));
}

bool anyFinite(const Series& s) {
    for (const Point& p : s.points)
        if (std::isfinite(p.value)) return true;
    return false;
}

void drawLanes(RgbCanvas& canvas, const std::vector<Series>& series, uint64_t first, uint64_t end) {
    if (series.empty()) return;
    // Lanes divide 484 pixels but are never thinner than 8: three channels get 161 each, while for
    // 100 the quotient 4 is raised to 8 and only the first 61 lanes start inside the plot. Capping
    // the count keeps its cast to int in range.
    const int lane = std::max<int>(8, (kLanesBottom - kPlotTop) / int(std::min<size_t>(series.size(), 1u << 20)));
    for (size_t k = 0; k < series.size(); ++k) {
        const long top = kPlotTop + long(k) * lane;
        if (top >= kLanesBottom) break;  // this lane and every later one start below the plot
        const int t = int(top);
        const int b = std::min(t + lane - 1, kLanesBottom);
        if (t >= b) continue;
        const int cc = b - t;
        for (int j = 1; j <= 3; ++j) canvas.line(kPlotLeft, t + (cc * j) / 4, kPlotRight, t + (cc * j) / 4, kDivider);
        const Series& s = series[k];
        canvas.text(78, t + 3, s.label, s.color);
        // Must be decided before scaling, since a range without finite values would make scaledY
        // divide by zero. The label is already drawn, so the empty lane still names its channel.
        if (!anyFinite(s)) {
            canvas.text(1450, t + 3, "NO DATA", kNoData);
            continue;
        }
        const ValueRange range = rangeOf({&s});
        if (b - 2 > t + 2) drawYTicks(canvas, t + 2, b - 2, range.lo, range.hi, 2);
        drawCurve(canvas, s, first, end, [&](double v) { return scaledY(b - 2, v, range.lo, range.hi, cc - 6); });
    }
}

void drawShared(RgbCanvas& canvas, const std::vector<Series>& series, uint64_t first, uint64_t end, double rate,
                const std::vector<double>& hits) {
    std::vector<const Series*> all;
    for (const Series& s : series) all.push_back(&s);
    ValueRange range = rangeOf(all);
    // With nothing to scale, the axis still gets ticks, on 0 to 1 widened by the same 8% that
    // padded adds.
    if (!range.any) {
        range.lo = -0.08;
        range.hi = 1.08;
    }
    drawYTicks(canvas, kPlotTop, kSharedBottom, range.lo, range.hi, 4);
    for (const Series& s : series)
        drawCurve(canvas, s, first, end, [&](double v) { return scaledY(kSharedBottom, v, range.lo, range.hi, 480); });
    drawXLabels(canvas, kSharedBottom, first, end, rate, hits);

    canvas.text(78, 562, "CHANNEL", kTable);
    const int columns[4] = {850, 1010, 1170, 1330};
    const char* heads[4] = {"MAX", "MIN", "RMS", "MEAN"};
    for (int i = 0; i < 4; ++i) canvas.text(columns[i], 562, heads[i], kTable);
    canvas.line(kPlotLeft, 575, kPlotRight, 575, kBorder);
    for (size_t k = 0; k < series.size(); ++k) {
        const long base = 595 + 18 * long(k);
        // In an image of uncapped height every row fits: the last of n has base 577 + 18n, against
        // a height of at least 590 + 18n. The break serves the height that drawReportImage has
        // capped.
        if (base >= canvas.height) break;
        const int y = int(base) - 15;
        const Series& s = series[k];
        canvas.text(78, y, s.label, s.color);
        const double values[4] = {s.stat.max, s.stat.min, s.stat.rms, s.stat.mean};
        for (int i = 0; i < 4; ++i) {
            if (s.stat.samples == 0) {
                canvas.text(columns[i], y, "NA", kNoData);
            } else {
                canvas.text(columns[i], y, printed("%.6g", values[i]), kTable);
            }
        }
    }
}

Series makeSeries(const ReportImage& image, const dsp::TriggerReportGroup& group, const dsp::RunContext& context,
                  double rate, uint16_t c, const std::string& basis) {
    Series s;
    s.label = reportChannelLabel(group.digital ? context.digitalNames : context.analogNames, c, group.digital);
    // Chosen by channel index, not by position in the group, so a channel keeps its colour from
    // image to image; indexes six apart share one.
    s.color = kPalette[c % 6];
    char range[96];
    // Seconds from sample 0, unlike the axis labels, which count from T0: sample 4000 at 20000
    // points per second reads 0.200.
    std::snprintf(range, sizeof range, "[%.3f, %.3f] s", double(image.firstSample) / rate,
                  double(image.endSample) / rate);
    s.stat.panel = image.title;
    s.stat.range = range;
    s.stat.channel = s.label;
    s.stat.visible = true;
    s.stat.basis = basis;
    const auto& lists = group.digital ? image.digital : image.analog;
    // A channel without columns still yields a labelled series with no points, which the drawing
    // code shows as NO DATA or NA.
    if (c >= lists.size()) return s;
    const std::vector<ReportColumn>& columns = lists[c];
    double sum = 0, sumSq = 0, lowest = 0, highest = 0;
    const double width = double(image.endSample - image.firstSample);
    for (size_t i = 0; i < columns.size(); ++i) {
        const ReportColumn& col = columns[i];
        if (!col.valid) continue;
        const auto sample =
            static_cast<uint64_t>(double(image.firstSample) + width * (double(i) + 0.5) / kReportColumns);
        s.points.push_back({sample, col.min});
        // Min and max at the same sample make the column a vertical stroke, so short peaks stay
        // visible; a flat column needs one point. NaN is passed on so that drawCurve breaks the
        // line there.
        if (col.max != col.min || std::isnan(col.max) || std::isnan(col.min)) s.points.push_back({sample, col.max});
        // Zero samples marks the first valid column, which seeds both extremes, so the count may
        // only be raised after these two tests. Starting from 0 instead would give an all-negative
        // channel a maximum of 0.
        if (s.stat.samples == 0 || col.max > highest) highest = col.max;
        if (s.stat.samples == 0 || col.min < lowest) lowest = col.min;
        s.stat.samples += col.count;
        sum += col.sum;
        sumSq += col.sumSq;
    }
    if (s.stat.samples > 0) {
        s.stat.max = highest;
        s.stat.min = lowest;
        // Dividing the totals weights columns by their samples: sums of 3 over one sample and 3
        // over three give 6 / 4 = 1.5, where averaging the column means would give 2.
        s.stat.mean = sum / double(s.stat.samples);
        s.stat.rms = std::sqrt(sumSq / double(s.stat.samples));
    }
    return s;
}

}  // namespace

uint64_t reportSharedImageHeight(uint64_t channels) {
    // Tested before multiplying, so a huge count saturates instead of wrapping to a small height.
    // Up to five channels stay at 680 (18 * 5 + 590); six give 698.
    const uint64_t rows = channels > (UINT64_MAX - 590) / 18 ? UINT64_MAX : 18 * channels + 590;
    return std::max<uint64_t>(680, rows);
}

std::string reportTickText(double value) {
    const double a = std::fabs(value);
    // "%.2f" would print 0.004 as 0.00; this gives 4.00e-03, while a true zero stays 0.00.
    return printed(a > 0 && (a < 0.01 || a >= 100000) ? "%.2e" : "%.2f", value);
}

std::string reportChannelLabel(const std::vector<std::string>& names, uint16_t index, bool digital) {
    const std::string base = (digital ? "D" : "CH") + std::to_string(unsigned(index) + 1);
    if (index >= names.size() || names[index].empty()) return base;
    std::string tag;
    for (const char ch : names[index]) {
        if (tag.size() == 12) break;
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) tag += ch;
    }
    // For index 0, "Motor-A" gives "CH1 MotorA", but "CH-1" strips down to the base itself and is
    // not repeated. A name without ASCII letters or digits leaves the base alone.
    if (tag.empty() || tag == base) return base;
    return base + " " + tag;
}

ReportPicture drawReportImage(const ReportImage& image, const dsp::TriggerReportGroup& group,
                              const dsp::RunContext& context, double sampleRateHz,
                              const std::vector<double>& hitSamples, std::vector<ChannelStat>* stats) {
    const bool shared = group.style == 1;
    // Beyond this many channels the table rows lie below any sane image; the height stays bounded.
    const uint64_t height =
        shared ? std::min<uint64_t>(reportSharedImageHeight(group.channels.size()), 1u << 20) : kLanesHeight;
    RgbCanvas canvas(kWidth, int(height), kBackground);
    const int bottom = shared ? kSharedBottom : kLanesBottom;

    const std::string basis = reportText(reportLanguage(), "原始值");
    std::vector<Series> series;
    series.reserve(group.channels.size());
    for (const uint16_t c : group.channels) series.push_back(makeSeries(image, group, context, sampleRateHz, c, basis));

    canvas.bigText(72, 8, image.title, kTitle);
    canvas.text(72, 26, "Time(ms) relative to T0", kCaption);
    drawGrid(canvas, bottom);
    drawTriggerMarks(canvas, bottom, image.firstSample, image.endSample, hitSamples);
    if (shared) {
        drawShared(canvas, series, image.firstSample, image.endSample, sampleRateHz, hitSamples);
    } else {
        drawLanes(canvas, series, image.firstSample, image.endSample);
        drawXLabels(canvas, bottom, image.firstSample, image.endSample, sampleRateHz, hitSamples);
    }

    // Moves the rows out of the series, so it must stay after drawShared, which reads the same
    // statistics for its table.
    if (stats)
        for (Series& s : series)
            if (s.stat.samples > 0) stats->push_back(std::move(s.stat));
    return {canvas.width, canvas.height, std::move(canvas.pixels)};
}

bool renderGroupColumns(const ReportImage& image, const dsp::TriggerReportGroup& group, const dsp::RunContext& context,
                        double sampleRateHz, const std::vector<double>& hitSamples, const std::string& pngPath,
                        std::string& err, std::vector<ChannelStat>* stats) {
    // Rows are appended to `stats` here, before the file is written, so they are present even when
    // this returns false.
    const ReportPicture picture = drawReportImage(image, group, context, sampleRateHz, hitSamples, stats);
    return reportWriteGenerated(
        std::filesystem::path(pngPath),
        [&picture](const std::filesystem::path& file, std::string& error) {
            return gui::writePngRgb(file.string(), picture.width, picture.height, picture.rgb, error);
        },
        err);
}

}  // namespace report
