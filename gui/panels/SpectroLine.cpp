/*
 * Picks the analysis window the curve style shows and turns its powers into levels, plot heights
 * and a peak. Window search works on candidate numbers k: raw limits become a range of k, one k is
 * chosen, and its span is checked against the analyzer before it is returned. The functions keep
 * no state, so an unusable request simply comes back with found unset.
 */
#include "gui/panels/SpectroLine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gui {

namespace {

bool usable(const dsp::SpectraAnalyzer& analyzer, uint64_t position, uint64_t lo, uint64_t hi) {
    uint64_t start = 0, count = 0;
    analyzer.rawSpanForColumn(position, start, count);
    return count != 0 && start >= lo && start + count <= hi;
}

uint64_t distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

}  // namespace

SpectroLinePick spectroLineWindow(const dsp::SpectraAnalyzer& analyzer, uint64_t target, uint64_t lo, uint64_t hi,
                                  uint64_t step, SpectroLineTarget kind) {
    SpectroLinePick pick;
    const uint64_t n = analyzer.plan().fftSize;
    const uint64_t d = std::max<uint32_t>(analyzer.plan().decimation, 1);
    if (!analyzer.configured() || n == 0 || step == 0 || lo >= hi) return pick;
    // hi is exclusive, hence the minus one: with d = 4 and hi = 4001, raw sample 4000 still counts
    // and last is 1000. The check below also keeps last - n + 1 from wrapping.
    const uint64_t last = (hi - 1) / d;  // the last analysis sample with raw data below hi
    if (last + 1 < n) return pick;
    // The usable candidates form one run of k: the span ends below hi up to kMax, and starts at lo or
    // later from kMin on (the filter reaches taps - 1 raw samples before the window).
    const uint64_t kMax = (last - n + 1) / step;
    uint64_t kMin = 0;
    // Both divisions round up, since rounding down would start the span before lo. With lo = 1000,
    // 113 taps, d = 4 and step = 128: need is 1112, pMin 278 and kMin 3. The sum saturates instead
    // of wrapping for a huge lo.
    if (lo > 0) {
        const uint64_t reach = analyzer.tapCount() > 0 ? analyzer.tapCount() - 1 : 0;
        const uint64_t need =
            lo > std::numeric_limits<uint64_t>::max() - reach ? std::numeric_limits<uint64_t>::max() : lo + reach;
        const uint64_t pMin = need / d + (need % d != 0);
        kMin = pMin / step + (pMin % step != 0);
    }
    if (kMin > kMax) return pick;
    uint64_t k = kMax;
    // Three neighbours cover the rounding of both divisions. With d = 4, n = 1024, step = 128 and
    // target 5000, around is 1; the ends 4608, 5120 and 5632 lie 392, 120 and 632 away, so k = 2
    // wins. Clamping keeps a target outside the range on its nearest usable window.
    if (kind == SpectroLineTarget::Nearest) {
        // The distance falls and then rises with k: the best k is next to where the end meets the target.
        const uint64_t atTarget = target / d;
        const uint64_t around = atTarget >= n ? (atTarget - n) / step : 0;
        uint64_t best = std::numeric_limits<uint64_t>::max();
        for (uint64_t candidate = around; candidate <= around + 2; ++candidate) {
            const uint64_t c = std::clamp(candidate, kMin, kMax);
            const uint64_t dist = distance(d * (c * step + n), target);
            if (dist < best || (dist == best && c < k)) {
                best = dist;
                k = c;
            }
        }
    }
    if (!usable(analyzer, k * step, lo, hi)) return pick;
    pick.found = true;
    pick.position = k * step;
    pick.rawEnd = d * (pick.position + n);
    return pick;
}

SpectroLevel spectroLineValues(float power, uint32_t bin, uint32_t fftSize, double windowSum, double fullScale) {
    SpectroLevel level;
    level.amplitude = dsp::spectraAmplitude(power, bin, fftSize, windowSum);
    level.dbfs = dsp::spectraDbfs(level.amplitude, fullScale);
    return level;
}

double spectroLinePlotY(SpectroYUnit unit, double amplitude, double dbfs, double dbFloor, double dbRange,
                        double fullScale) {
    if (unit == SpectroYUnit::Linear) return std::min(std::max(fullScale, 0.0), std::max(amplitude, 0.0));
    // NaN must leave before the clamp, which would turn it into the floor.
    if (std::isnan(dbfs)) return dbfs;
    return std::min(dbFloor + std::max(dbRange, 0.0), std::max(dbFloor, dbfs));
}

SpectroPeak spectroLinePeak(const float* values, uint32_t count, double binHz, uint32_t fftSize, double windowSum,
                            double fullScale) {
    SpectroPeak peak;
    if (!values || count == 0) return peak;
    float best = -1.0f;
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (values[i] > best) {
            best = values[i];
            at = i;
        }
    }
    // best is still -1 when every value was NaN, because NaN fails the comparison above, and 0 for
    // a silent row; neither gives a peak.
    if (!(best > 0.0f)) return peak;
    peak.found = true;
    peak.bin = at;
    peak.frequencyHz = at * binHz;
    peak.amplitude = dsp::spectraAmplitude(best, at, fftSize, windowSum);
    peak.dbfs = dsp::spectraDbfs(peak.amplitude, fullScale);
    return peak;
}

}  // namespace gui
