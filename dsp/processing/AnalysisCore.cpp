/*
 * Reduces a series of float samples to a histogram, an XY density grid or a trend of windowed
 * statistics. The three builders are independent and hold no state between calls. Each one first
 * passes its input through checkInput, skips values that are not finite, and sets `ok` only at the
 * end; before that, a failure returns with a short tag in `error`. The `budget` fields tell the
 * caller how many values went in, how many results came out and whether samples were left out on
 * the way.
 */
#include "dsp/processing/AnalysisCore.h"

#include <algorithm>
#include <cmath>

namespace dsp::analysis {

namespace {

bool finite(double v) { return std::isfinite(v); }

// Common input checks; false with the error tag set.
bool checkInput(const AnalysisInput& input, std::string& error) {
    if (!input.valid) {
        // An invalid input may bring its own tag, which is passed on; without one it counts as
        // having no samples.
        error = input.reason.empty() ? "no_samples" : input.reason;
        return false;
    }
    if (!input.values || input.count == 0) {
        error = "no_samples";
        return false;
    }
    // Written as a negation so that a NaN step is refused too.
    if (!(input.step > 0.0)) {
        error = "bad_rate";
        return false;
    }
    return true;
}

// Indices of a sliding window whose front is its extreme value (minimum or maximum). Each index enters once
// and at most `capacity` are in the window, so a fixed ring suffices.
class MonotonicQueue {
public:
    // `capacity` must be at least 1, since ring positions are taken modulo the ring's size.
    MonotonicQueue(size_t capacity, bool wantMax) : ring_(capacity), wantMax_(wantMax) {}
    void clear() { head_ = size_ = 0; }
    bool empty() const { return size_ == 0; }
    uint64_t front() const { return ring_[head_]; }
    // Relies on indices being pushed in ascending order: the loop can stop at the first one still
    // inside the window.
    void popFrontBelow(uint64_t first) {
        while (size_ > 0 && ring_[head_] < first) {
            head_ = (head_ + 1) % ring_.size();
            --size_;
        }
    }
    // Drops every entry at the back that the new value beats or equals, since the newer index also
    // stays in the window longer. For a maximum over 3, 1, 2 the queue goes from [0] to [0, 1] to
    // [0, 2]. Values must be finite, because a NaN compares false and would empty the queue.
    void push(uint64_t index, const float* values) {
        const float v = values[index];
        while (size_ > 0) {
            const float back = values[ring_[(head_ + size_ - 1) % ring_.size()]];
            if (wantMax_ ? back > v : back < v) break;
            --size_;
        }
        ring_[(head_ + size_) % ring_.size()] = index;
        ++size_;
    }

private:
    std::vector<uint64_t> ring_;
    size_t head_ = 0;
    size_t size_ = 0;
    bool wantMax_;
};

}  // namespace

const char* trendStatTag(TrendStat stat) {
    switch (static_cast<uint32_t>(stat)) {
        case 1:
            return "rms";
        case 2:
            return "peak";
        case 3:
            return "pp";
        default:
            // 0 and any unknown number share this tag.
            return "mean";
    }
}

// Searches through trendStatTag, so the tags are spelled in one place; the loop bound must grow
// with a new statistic. `stat` is untouched when nothing matches.
bool trendStatFromTag(const std::string& text, TrendStat& stat) {
    for (uint32_t s = 0; s < 4; ++s) {
        if (text == trendStatTag(static_cast<TrendStat>(s))) {
            stat = static_cast<TrendStat>(s);
            return true;
        }
    }
    return false;
}

// Goes over the values twice: first for range, mean and deviation, then to count them into bins
// whose width depends on that range.
HistogramResult buildHistogram(const AnalysisInput& input, uint32_t maxBins) {
    HistogramResult result;
    if (!checkInput(input, result.error)) return result;
    uint64_t c = 0;
    double mean = 0.0;
    double m2 = 0.0;
    double lo = 0.0;
    double hi = 0.0;
    for (uint64_t i = 0; i < input.count; ++i) {
        const double v = input.values[i];
        if (!finite(v)) continue;
        ++c;
        if (c == 1) {
            lo = hi = v;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        const double delta = v - mean;
        mean += delta / static_cast<double>(c);
        // Welford's update multiplies the distance to the old mean by the distance to the new one,
        // which avoids subtracting two large sums. For 2 and 4 the mean goes from 2 to 3 and m2
        // becomes 2 · 1 = 2, so the deviation is sqrt(2 / 2) = 1.
        m2 += delta * (v - mean);
    }
    if (c == 0) {
        result.error = "bad_range";
        return result;
    }
    result.minimum = lo;
    result.maximum = hi;
    result.mean = mean;
    result.stddev = std::sqrt(std::max(m2 / static_cast<double>(c), 0.0));
    result.finiteValues = c;
    result.budget.inputValues = input.count;
    result.budget.stride = input.stride;
    result.budget.sampled = input.sampled;
    // When all values are equal the width would be 0 and the division below meaningless, so one
    // bin takes them all.
    if (hi <= lo) {
        result.bins.push_back(HistogramBin{lo, hi, c});
    } else {
        // Sturges' rule: 1000 values give ceil(9.97) + 1 = 11 bins, fewer if maxBins is lower; a
        // maxBins of 0 counts as 1.
        const uint64_t sturges = static_cast<uint64_t>(std::ceil(std::log2(static_cast<double>(c)))) + 1;
        const uint64_t count = std::min<uint64_t>(std::max<uint32_t>(maxBins, 1), sturges);
        const double width = (hi - lo) / static_cast<double>(count);
        result.bins.resize(count);
        for (uint64_t i = 0; i < count; ++i) {
            result.bins[i].lower = lo + static_cast<double>(i) * width;
            // The last edge is the maximum itself, free of the rounding in lo + count · width.
            result.bins[i].upper = i + 1 == count ? hi : lo + static_cast<double>(i + 1) * width;
        }
        for (uint64_t i = 0; i < input.count; ++i) {
            const double v = input.values[i];
            if (!finite(v)) continue;
            // The maximum falls just past the last bin and is pulled back: with 5 bins over 0 to
            // 10, the value 10 gives 5 and is counted in bin 4.
            const uint64_t bin = std::min(static_cast<uint64_t>(std::floor((v - lo) / width)), count - 1);
            ++result.bins[bin].count;
        }
    }
    result.budget.outputs = result.bins.size();
    result.ok = true;
    return result;
}

// Finds the range of the valid pairs, lays a k × k grid over it and counts the pairs in each cell.
// `density` holds every cell, while `points` holds only the occupied ones, each at its centre with
// its count.
XYResult buildXY(const AnalysisInput& x, const AnalysisInput& y, uint32_t maxPoints) {
    XYResult result;
    if (!checkInput(x, result.error) || !checkInput(y, result.error)) return result;
    if (x.count != y.count) {
        result.error = "no_pair";
        return result;
    }
    const uint64_t limit = std::max<uint32_t>(maxPoints, 1);
    uint64_t m = 0;
    for (uint64_t i = 0; i < x.count; ++i) {
        const double vx = x.values[i];
        const double vy = y.values[i];
        // One bad half drops the whole pair. The counting pass below uses the same test, so each
        // pair it counts lies within this range.
        if (!finite(vx) || !finite(vy)) continue;
        if (m == 0) {
            result.xMin = result.xMax = vx;
            result.yMin = result.yMax = vy;
        } else {
            result.xMin = std::min(result.xMin, vx);
            result.xMax = std::max(result.xMax, vx);
            result.yMin = std::min(result.yMin, vy);
            result.yMax = std::max(result.yMax, vy);
        }
        ++m;
    }
    if (m == 0) {
        result.error = "bad_range";
        return result;
    }
    // Starts from the square root of the number of pairs, at most 100, and shrinks until all cells
    // fit the limit: 5000 pairs give 71, and a limit of 2000 brings that down to 44 (1936 cells).
    uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(std::ceil(std::sqrt(static_cast<double>(m)))), 100);
    k = std::max<uint64_t>(k, 1);
    while (k > 1 && k * k > limit) --k;
    const bool xFlat = result.xMax <= result.xMin;
    const bool yFlat = result.yMax <= result.yMin;
    // A flat axis has no width to divide, so the grid becomes one cell; the width of 1.0 set below
    // is not divided by, as cellOf returns 0 first.
    if (xFlat || yFlat) k = 1;
    const double wx = xFlat ? 1.0 : (result.xMax - result.xMin) / static_cast<double>(k);
    const double wy = yFlat ? 1.0 : (result.yMax - result.yMin) / static_cast<double>(k);
    auto cellOf = [k](double v, double lo, double w, bool flat) -> uint64_t {
        if (flat) return 0;
        return std::min(static_cast<uint64_t>(std::floor((v - lo) / w)), k - 1);
    };
    std::vector<uint64_t> counts(k * k, 0);
    for (uint64_t i = 0; i < x.count; ++i) {
        const double vx = x.values[i];
        const double vy = y.values[i];
        if (!finite(vx) || !finite(vy)) continue;
        // Cells are stored row by row, x choosing the column and y the row; `density` uses the
        // same order.
        ++counts[cellOf(vx, result.xMin, wx, xFlat) + k * cellOf(vy, result.yMin, wy, yFlat)];
    }
    result.density.resize(k * k);
    for (uint64_t row = 0; row < k; ++row) {
        for (uint64_t col = 0; col < k; ++col) {
            const uint64_t n = counts[col + k * row];
            result.density[col + k * row] = static_cast<float>(n);
            if (n == 0 || result.points.size() >= limit) continue;
            const double cx = xFlat ? result.xMin : result.xMin + (static_cast<double>(col) + 0.5) * wx;
            const double cy = yFlat ? result.yMin : result.yMin + (static_cast<double>(row) + 0.5) * wy;
            result.points.push_back(XYCell{cx, cy, n});
        }
    }
    result.gridColumns = result.gridRows = k;
    result.budget.inputValues = x.count;
    result.budget.outputs = result.points.size();
    result.budget.stride = std::max(x.stride, y.stride);
    result.budget.sampled = x.sampled || y.sampled;
    result.ok = true;
    return result;
}

// Moves a window of `len` values along the input in steps of `hop` and makes one point from each
// window that has a finite value. Sums and the two queues of extremes are carried from window to
// window when these touch, and rebuilt when there are gaps.
TrendResult buildTrend(const AnalysisInput& input, TrendStat stat, double windowMs, uint32_t maxPoints) {
    TrendResult result;
    if (!checkInput(input, result.error)) return result;
    if (!(windowMs > 0.0)) {
        result.error = "bad_range";
        return result;
    }
    const uint64_t count = input.count;
    const uint64_t m = std::max<uint32_t>(maxPoints, 1);
    // A window at least as long as the input behaves as the whole input; this also keeps llround in range.
    const double wanted = windowMs / 1000.0 / input.step;
    uint64_t w = count;
    // Rounded to the nearest count and at least one value: 20 ms at a step of 0.0001 s is 200
    // values.
    if (wanted < static_cast<double>(count)) w = static_cast<uint64_t>(std::max(std::llround(wanted), 1ll));
    const uint64_t len = std::min(count, w);
    const uint64_t spare = count - len;
    uint64_t hop = len;
    // Windows normally lie end to end. If that makes more than m of them, the step is widened:
    // 1000 values, a length of 10 and m = 10 give 990 / 9 + 1 = 111, which makes 9 windows. For m
    // = 1 the step passes the last possible start, leaving one window.
    if (w < count && m < spare / len + 1) hop = m < 2 ? spare + 1 : spare / (m - 1) + 1;
    const uint64_t points = std::min(m, spare / hop + 1);
    result.budget.inputValues = count;
    result.budget.stride = input.stride;
    // A step longer than the window leaves values between windows unread.
    result.budget.sampled = hop > len || input.sampled;
    result.points.reserve(points);

    const float* v = input.values;
    const bool carry = hop <= len;
    MonotonicQueue lows(len, false);
    MonotonicQueue highs(len, true);
    uint64_t c = 0;
    double sum = 0.0;
    double squares = 0.0;
    auto add = [&](uint64_t i) {
        // add and remove skip the same values, so the sums stay balanced; a NaN once added could
        // not be subtracted again.
        if (!finite(v[i])) return;
        ++c;
        sum += v[i];
        squares += double(v[i]) * v[i];
        lows.push(i, v);
        highs.push(i, v);
    };
    auto remove = [&](uint64_t i) {
        if (!finite(v[i])) return;
        --c;
        sum -= v[i];
        squares -= double(v[i]) * v[i];
    };
    uint64_t made = 0;
    uint64_t filledTo = 0;  // values [previous start, filledTo) are in the running state
    uint64_t previous = 0;
    // Only full windows count: 25 values with a length of 10 give windows at 0 and 10, and the
    // last 5 get no point.
    for (uint64_t p = 0; p + len <= count && made < points; p += hop) {
        if (!carry || p == 0) {
            c = 0;
            sum = squares = 0.0;
            lows.clear();
            highs.clear();
            filledTo = p;
        } else {
            for (uint64_t i = previous; i < p; ++i) remove(i);
            // Indices grow towards the back, so everything that left the window sits at the fronts.
            lows.popFrontBelow(p);
            highs.popFrontBelow(p);
        }
        for (uint64_t i = filledTo; i < p + len; ++i) add(i);
        filledTo = p + len;
        previous = p;
        ++made;
        // Without a finite value there is nothing to divide by and the queues are empty, so
        // front() must not be read. The window still counts in `made`.
        if (c == 0) continue;
        const double lo = v[lows.front()];
        const double hi = v[highs.front()];
        double value = 0.0;
        switch (static_cast<uint32_t>(stat)) {
            case 0:
                value = sum / static_cast<double>(c);
                break;
            case 1:
                // Subtracting old squares can leave a tiny negative rest, which would turn the
                // root into NaN.
                value = std::sqrt(std::max(squares / static_cast<double>(c), 0.0));
                break;
            case 2:
                // The largest magnitude lies at one of the two extremes: -5 and 3 give 5.
                value = std::max(std::fabs(hi), std::fabs(lo));
                break;
            case 3:
                value = hi - lo;
                break;
            default:
                break;
        }
        // For a window of 10 finite values starting at index 20, the time is 25 steps after
        // startTime, the middle of the window.
        result.points.push_back(
            TrendPoint{input.startTime + (static_cast<double>(p) + static_cast<double>(c) / 2.0) * input.step, value});
    }
    result.budget.secondCount = result.budget.outputs = result.points.size();
    // Reached when none of the windows held a finite value.
    if (result.points.empty()) {
        result.error = "bad_range";
        result.budget.secondCount = result.budget.outputs = 0;
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace dsp::analysis
