#include "dsp/processing/PowerEvents.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/processing/Lanes.h"

namespace dsp {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kGolden = 0.6180339887498949;

using Matrix4 = double[4][4];

// Gauss-Jordan elimination with partial pivoting on the augmented 4 x 5 matrix. Whole rows are
// updated, as the columns left of the pivot are not read again: fixed bounds let the compiler
// unroll the elimination.
bool solve4(const Matrix4& a, const double b[4], double x[4]) {
    double m[4][5];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m[r][c] = a[r][c];
        m[r][4] = b[r];
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        if (!(std::fabs(m[pivot][col]) >= 1e-15)) return false;
        if (pivot != col)
            for (int c = 0; c < 5; ++c) std::swap(m[pivot][c], m[col][c]);
        const double inv = 1.0 / m[col][col];
        for (int c = 0; c < 5; ++c) m[col][c] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double factor = m[r][col];
            for (int c = 0; c < 5; ++c) m[r][c] -= factor * m[col][c];
        }
    }
    for (int r = 0; r < 4; ++r) x[r] = m[r][4];
    return true;
}

// The track with its straight line removed, and prefix sums of powers of time, so that the normal
// equations of the event model at any start time and ramp duration cost O(log n) instead of a pass
// over the track. The model family contains every straight line, so fitting the detrended track
// and adding the line back to the parameters gives the same fit.
class TrackSums {
public:
    static constexpr int kTimePowers = 5;   // x^0 .. x^4
    static constexpr int kPhasePowers = 3;  // r x^0 .. r x^2
    static constexpr int kColumns = kTimePowers + kPhasePowers + 1;

    // False when the line fit is degenerate (all times equal).
    bool build(const std::vector<PhasePoint>& track) {
        track_ = &track;
        const size_t n = track.size();
        double tSum = 0, pSum = 0;
        for (const PhasePoint& p : track) {
            tSum += p.time;
            pSum += p.phase;
        }
        tMean_ = tSum / double(n);
        pMean_ = pSum / double(n);
        double stt = 0, stp = 0;
        for (const PhasePoint& p : track) {
            stt += (p.time - tMean_) * (p.time - tMean_);
            stp += (p.time - tMean_) * (p.phase - pMean_);
        }
        if (!(std::fabs(double(n) * stt) >= 1e-18)) return false;
        slope_ = stp / stt;
        count_ = double(n);
        // Column by column, so that neighbouring starts read neighbouring values.
        static thread_local std::vector<double> storage;
        stride_ = n + 1;
        if (storage.size() < stride_ * kColumns) storage.resize(stride_ * kColumns);
        sums_ = storage.data();
        for (int c = 0; c < kColumns; ++c) sums_[c * stride_] = 0;
        lineSse_ = 0;
        for (size_t k = 0; k < n; ++k) {
            const double x = track[k].time - tMean_;
            const double r = residualOf(k);
            lineSse_ += r * r;
            double* column = sums_ + k;
            double power = 1;
            for (int p = 0; p < kTimePowers; ++p, power *= x) column[p * stride_ + 1] = column[p * stride_] + power;
            power = 1;
            for (int p = kTimePowers; p < kColumns - 1; ++p, power *= x)
                column[p * stride_ + 1] = column[p * stride_] + r * power;
            column[(kColumns - 1) * stride_ + 1] = column[(kColumns - 1) * stride_] + r * r;
        }
        // The projection onto span{1, x} that reduce() applies, and the residual after it.
        double total[kColumns];
        row(n, total);
        nx_ = total[1];
        nxx_ = total[2];
        lineDet_ = count_ * nxx_ - nx_ * nx_;
        const double inverse = lineDet_ > 0 ? 1 / lineDet_ : 0.0;
        p00_ = nxx_ * inverse;
        p01_ = -nx_ * inverse;
        p11_ = count_ * inverse;
        r0_ = total[kTimePowers];
        r1_ = total[kTimePowers + 1];
        reducedRr_ = total[kColumns - 1] - (r0_ * (p00_ * r0_ + p01_ * r1_) + r1_ * (p01_ * r0_ + p11_ * r1_));
        slack_ = 1e-9 * total[kColumns - 1];
        return true;
    }

    double lineSse() const { return lineSse_; }
    double slope() const { return slope_; }
    double lineAt(double t) const { return pMean_ + slope_ * (t - tMean_); }
    double residualOf(size_t k) const {
        const PhasePoint& p = (*track_)[k];
        return (p.phase - pMean_) - slope_ * (p.time - tMean_);
    }

    // Where the pieces before the start and during the ramp end.
    struct Split {
        size_t before;
        size_t ramp;
    };
    // The split at (t0, tau), searched onwards from `from`, a split of an earlier or equal start with
    // the same tau (the grid walks its starts in ascending order).
    KV_KERNEL_INLINE Split split(double t0, double tau, Split from = Split{0, 0}) const {
        const std::vector<PhasePoint>& track = *track_;
        const size_t n = track.size();
        size_t before = from.before;
        while (before < n && track[before].time - t0 <= 0) ++before;
        size_t ramp = std::max(from.ramp, before);
        while (ramp < n && track[ramp].time - t0 < tau) ++ramp;
        return {before, ramp};
    }

    // Normal matrix (unregularised) and right-hand side of the detrended track at (t0, tau).
    void normalEquations(double t0, double tau, Split pieces, Matrix4& a, double b[4], double& rr) const {
        const size_t n = track_->size();
        const size_t endBefore = pieces.before, endRamp = pieces.ramp;
        for (int i = 0; i < 4; ++i) {
            b[i] = 0;
            for (int j = 0; j < 4; ++j) a[i][j] = 0;
        }
        rr = sum(kColumns - 1, n);
        addBefore(0, endBefore, t0, a, b);
        addRamp(endBefore, endRamp, t0, tau, a, b);
        addAfter(endRamp, n, t0, tau, a, b);
        for (int i = 1; i < 4; ++i)
            for (int j = 0; j < i; ++j) a[i][j] = a[j][i];
    }

    // Fit of the detrended track; sse from the normal equations.
    bool fit(double t0, double tau, double x[4], double& sse, Split pieces) const {
        Matrix4 a;
        double b[4], rr;
        normalEquations(t0, tau, pieces, a, b, rr);
        Matrix4 reg;
        regularised(a, reg);
        if (!solve4(reg, b, x)) return false;
        double quad = 0, cross = 0;
        for (int i = 0; i < 4; ++i) {
            cross += x[i] * b[i];
            for (int j = 0; j < 4; ++j) quad += x[i] * a[i][j] * x[j];
        }
        sse = std::max(rr - 2 * cross + quad, 0.0);
        return std::isfinite(sse);
    }

    // Whatever its parameters, the event model is a straight line before its start and another
    // after its ramp: the best lines through the points before `before` and from `rampEnd` on fit
    // no worse than it, and the ramp's points add to its residual. So the sum of the two lines'
    // residuals, less the rounding slack, bounds from below the residual of every start whose
    // pieces before the start end at or after `before` and whose ramps end at or before `rampEnd`.
    double piecewiseLineBound(size_t before, size_t rampEnd) const {
        return lineResidual(0, before) + lineResidual(rampEnd, track_->size()) - slack_;
    }

    // Bounds [lo, hi] of the residual fit() reports, at four starts with one ramp duration, one per
    // lane, without solving the 4 x 4 systems. The model spans every straight line, so once the line
    // is projected out only the step and the frequency after the start remain: the plain
    // least-squares residual follows from a 2 x 2 problem. Regularised parameters cannot fit better
    // than that, and regularising worsens it by at most eps times their squares. lo is NaN where the
    // reduction is too close to singular to be trusted; hi is NaN where fit()'s elimination might
    // meet a pivot below its limit: the normal matrix's determinant, 16 pi^4 times the line's times
    // the reduced one, keeps every pivot far above 1e-15 when large against its trace (pivots of
    // partial pivoting stay below 8 times the largest entry).
    KV_KERNEL_INLINE void bounds(const double t0[4], double tau, const Split pieces[4], double lo[4],
                                 double hi[4]) const {
        Lanes4 first[kColumns - 1] = {}, moments[kColumns - 1] = {};
        lanes(pieces[0].before, pieces[1].before, pieces[2].before, pieces[3].before, first);
        lanes(pieces[0].ramp, pieces[1].ramp, pieces[2].ramp, pieces[3].ramp, moments);
        const Lanes4 x0 = Lanes4{t0[0], t0[1], t0[2], t0[3]} - tMean_;
        const Lanes4 before = {double(pieces[0].before), double(pieces[1].before), double(pieces[2].before),
                               double(pieces[3].before)};
        const Lanes4 rampEnd = {double(pieces[0].ramp), double(pieces[1].ramp), double(pieces[2].ramp),
                                double(pieces[3].ramp)};
        const double n = count_, total1 = nx_, total2 = nxx_;
        // With u = t - t0: the step s = 1 after the start; g = u^2 / (2 tau) during the ramp and
        // u - tau / 2 after it (the coefficient of f1 over 2 pi). Sums of s, s x, s r, g, g x, g g
        // and g r, x = t - mean time and r the residual of the line.
        const Lanes4 s0 = n - before;
        const Lanes4 s1 = total1 - first[1];
        const Lanes4 sr = r0_ - first[kTimePowers];
        const Lanes4 a0 = n - rampEnd, a1 = total1 - moments[1], a2 = total2 - moments[2];
        const Lanes4 ar0 = r0_ - moments[kTimePowers], ar1 = r1_ - moments[kTimePowers + 1];
        const Lanes4 c = x0 + 0.5 * tau;  // g = x - c after the ramp
        Lanes4 g0 = a1 - c * a0, g1 = a2 - c * a1, gg = a2 - 2 * c * a1 + c * c * a0, gr = ar1 - c * ar0;
        // Sums of u^2, u^3, u^4 and r u^2 over the ramp from its x-moments; all zero when it is empty.
        Lanes4 m[kColumns - 1];
        for (int k = 0; k < kColumns - 1; ++k) m[k] = moments[k] - first[k];
        const Lanes4 y = x0, y2 = y * y, y3 = y2 * y, y4 = y2 * y2;
        const Lanes4 u2 = m[2] - 2 * y * m[1] + y2 * m[0];
        const Lanes4 u3 = m[3] - 3 * y * m[2] + 3 * y2 * m[1] - y3 * m[0];
        const Lanes4 u4 = m[4] - 4 * y * m[3] + 6 * y2 * m[2] - 4 * y3 * m[1] + y4 * m[0];
        const Lanes4 ru2 = m[kTimePowers + 2] - 2 * y * m[kTimePowers + 1] + y2 * m[kTimePowers];
        const double h = tau > 0 ? 0.5 / tau : 0.0;
        g0 += h * u2;
        g1 += h * (u3 + x0 * u2);
        gg += h * h * u4;
        gr += h * ru2;
        // Products after projecting out span{1, x}: q holds the line coefficients of s, then of g.
        const Lanes4 qs0 = p00_ * s0 + p01_ * s1, qs1 = p01_ * s0 + p11_ * s1;
        const Lanes4 qg0 = p00_ * g0 + p01_ * g1, qg1 = p01_ * g0 + p11_ * g1;
        const Lanes4 mss = s0 - (s0 * qs0 + s1 * qs1);
        const Lanes4 msg = g0 - (g0 * qs0 + g1 * qs1);
        const Lanes4 mgg = gg - (g0 * qg0 + g1 * qg1);
        const Lanes4 bs = sr - (r0_ * qs0 + r1_ * qs1);
        const Lanes4 bg = gr - (r0_ * qg0 + r1_ * qg1);
        const Lanes4 det = mss * mgg - msg * msg;
        const Lanes4 inverse = 1 / det;
        const Lanes4 cs = (mgg * bs - msg * bg) * inverse, cg = (mss * bg - msg * bs) * inverse;
        const Lanes4 sse = reducedRr_ - (cs * bs + cg * bg);

        // The trace of fit()'s normal matrix sets its eps.
        const double w2 = kTwoPi * kTwoPi;
        const Lanes4 uu = nxx_ - 2 * x0 * nx_ + x0 * x0 * count_;
        const Lanes4 trace = count_ + s0 + w2 * (uu - 2 * (g1 - x0 * g0) + gg) + w2 * gg;
        const Lanes4 largest = 8 * trace;
        // Parameters of the detrended fit: line a + b x, step cs, frequency change cg / 2 pi.
        const Lanes4 l0 = r0_ - cs * s0 - cg * g0, l1 = r1_ - cs * s1 - cg * g1;
        const Lanes4 a = p00_ * l0 + p01_ * l1, b = p01_ * l0 + p11_ * l1;
        const Lanes4 f0 = b * (1 / kTwoPi), theta0 = a + b * x0, f1 = f0 + cg * (1 / kTwoPi);
        const Lanes4 norm = theta0 * theta0 + cs * cs + f0 * f0 + f1 * f1;
        const Lanes4 low = sse - slack_, high = sse + 1e-12 * (trace + 1) * norm + slack_;
        // x - x is 0 exactly for a finite x.
        const auto trusted = mss > 1e-6 * s0 && mgg > 1e-6 * gg && det > 1e-6 * mss * mgg && low - low == 0;
        const auto solvable = w2 * w2 * lineDet_ * det >= 1e-12 * largest * largest * largest && high - high == 0;
        const Lanes4 nan = Lanes4{} + std::numeric_limits<double>::quiet_NaN();
        storeLanes(lo, trusted ? low : nan);
        storeLanes(hi, trusted && solvable ? high : nan);
    }

    // Residual sum of squares of a fitted model, point by point.
    double directSse(const EventFit& model) const {
        double sse = 0;
        for (const PhasePoint& p : *track_) {
            const double e = p.phase - model.phaseAt(p.time);
            sse += e * e;
        }
        return sse;
    }

    static void regularised(const Matrix4& a, Matrix4& reg) {
        const double eps = 1e-12 * (a[0][0] + a[1][1] + a[2][2] + a[3][3] + 1);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) reg[i][j] = a[i][j] + (i == j ? eps : 0.0);
    }

    // The fit of the detrended track moved back onto the track itself.
    void restore(double t0, double tau, const double x[4], EventFit& fit) const {
        fit.t0 = t0;
        fit.tau = tau;
        fit.theta0 = x[0] + lineAt(t0);
        fit.dtheta = x[1];
        fit.f0 = x[2] + slope_ / kTwoPi;
        fit.f1 = x[3] + slope_ / kTwoPi;
    }

private:
    // Prefix sum of a column over points [0, k).
    double sum(int column, size_t k) const { return sums_[column * stride_ + k]; }
    // Residual sum of squares of the best straight line through points [from, to); 0 for fewer
    // than three points, which a line fits, or a degenerate spread of times.
    double lineResidual(size_t from, size_t to) const {
        if (to < from + 3) return 0;
        const auto range = [&](int column) { return sum(column, to) - sum(column, from); };
        const double s0 = double(to - from), s1 = range(1), s2 = range(2);
        const double r0 = range(kTimePowers), r1 = range(kTimePowers + 1), rr = range(kColumns - 1);
        const double det = s0 * s2 - s1 * s1;
        if (!(det > 1e-12 * s0 * s2)) return 0;
        return std::max(rr - (r0 * (s2 * r0 - s1 * r1) + r1 * (s0 * r1 - s1 * r0)) / det, 0.0);
    }
    void row(size_t k, double out[kColumns]) const {
        for (int c = 0; c < kColumns; ++c) out[c] = sum(c, k);
    }
    // Rows at four indices, one per lane, all columns but the last; neighbouring indices load as one.
    KV_KERNEL_INLINE void lanes(size_t k0, size_t k1, size_t k2, size_t k3, Lanes4 out[kColumns - 1]) const {
        const bool neighbours = k1 == k0 + 1 && k2 == k0 + 2 && k3 == k0 + 3;
        for (int c = 0; c < kColumns - 1; ++c) {
            const double* column = sums_ + c * stride_;
            if (neighbours)
                loadLanes(out[c], column + k0);
            else
                out[c] = Lanes4{column[k0], column[k1], column[k2], column[k3]};
        }
    }

    // Sums over points [from, to) of u^p (p = 0..4) and r u^p (p = 0..2), u = t - t0.
    bool pieceSums(size_t from, size_t to, double t0, double u[kTimePowers], double ru[kPhasePowers]) const {
        if (to <= from) return false;
        double hi[kColumns], lo[kColumns];
        row(to, hi);
        row(from, lo);
        double sx[kTimePowers], sr[kPhasePowers];
        for (int p = 0; p < kTimePowers; ++p) sx[p] = hi[p] - lo[p];
        for (int p = 0; p < kPhasePowers; ++p) sr[p] = hi[kTimePowers + p] - lo[kTimePowers + p];
        shift(sx, kTimePowers, t0 - tMean_, u);
        shift(sr, kPhasePowers, t0 - tMean_, ru);
        return true;
    }

    // The model functions on each piece, (1, step, gf0, gf1), accumulated into the upper triangle:
    // before the start (1, 0, w u, 0); during the ramp (1, 1, w u - h u^2, h u^2) with h = w / (2 tau);
    // after it (1, 1, w tau / 2, w u - w tau / 2); w = 2 pi.
    void addBefore(size_t from, size_t to, double t0, Matrix4& a, double b[4]) const {
        double u[kTimePowers], ru[kPhasePowers];
        if (!pieceSums(from, to, t0, u, ru)) return;
        const double w = kTwoPi;
        a[0][0] += u[0];
        a[0][2] += w * u[1];
        a[2][2] += w * w * u[2];
        b[0] += ru[0];
        b[2] += w * ru[1];
    }

    void addRamp(size_t from, size_t to, double t0, double tau, Matrix4& a, double b[4]) const {
        double u[kTimePowers], ru[kPhasePowers];
        if (!pieceSums(from, to, t0, u, ru)) return;
        const double w = kTwoPi, h = kTwoPi / (2 * tau);
        const double g0 = w * u[1] - h * u[2];  // sum of gf0
        const double g1 = h * u[2];             // sum of gf1
        a[0][0] += u[0];
        a[0][1] += u[0];
        a[1][1] += u[0];
        a[0][2] += g0;
        a[1][2] += g0;
        a[0][3] += g1;
        a[1][3] += g1;
        a[2][2] += w * w * u[2] - 2 * w * h * u[3] + h * h * u[4];
        a[2][3] += h * (w * u[3] - h * u[4]);
        a[3][3] += h * h * u[4];
        b[0] += ru[0];
        b[1] += ru[0];
        b[2] += w * ru[1] - h * ru[2];
        b[3] += h * ru[2];
    }

    void addAfter(size_t from, size_t to, double t0, double tau, Matrix4& a, double b[4]) const {
        double u[kTimePowers], ru[kPhasePowers];
        if (!pieceSums(from, to, t0, u, ru)) return;
        const double w = kTwoPi, c = w * tau / 2;
        const double g1 = w * u[1] - c * u[0];  // sum of gf1
        a[0][0] += u[0];
        a[0][1] += u[0];
        a[1][1] += u[0];
        a[0][2] += c * u[0];
        a[1][2] += c * u[0];
        a[0][3] += g1;
        a[1][3] += g1;
        a[2][2] += c * c * u[0];
        a[2][3] += c * g1;
        a[3][3] += w * w * u[2] - 2 * w * c * u[1] + c * c * u[0];
        b[0] += ru[0];
        b[1] += ru[0];
        b[2] += c * ru[0];
        b[3] += w * ru[1] - c * ru[0];
    }

    // From sums of y x^p to sums of y (x - x0)^p by the binomial expansion. The powers of -x0 come
    // first, so that the rows do not wait on each other.
    static void shift(const double* s, int count, double x0, double* out) {
        static constexpr double kBinomial[5][5] = {
            {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 1, 0, 0}, {1, 3, 3, 1, 0}, {1, 4, 6, 4, 1}};
        double power[kTimePowers];
        power[0] = 1;
        for (int k = 1; k < kTimePowers; ++k) power[k] = power[k - 1] * -x0;
        for (int p = 0; p < count; ++p) {
            double sum = 0;
            for (int q = p; q >= 0; --q) sum += kBinomial[p][q] * s[q] * power[p - q];
            out[p] = sum;
        }
    }

    const std::vector<PhasePoint>* track_ = nullptr;
    double* sums_ = nullptr;  // kColumns columns of stride_ prefix sums
    size_t stride_ = 0;
    double tMean_ = 0, pMean_ = 0, slope_ = 0, lineSse_ = 0, count_ = 0;
    double nx_ = 0, nxx_ = 0, lineDet_ = 0, p00_ = 0, p01_ = 0, p11_ = 0, r0_ = 0, r1_ = 0, reducedRr_ = 0;
    double slack_ = 0;
};

// The best candidate of the grid so far, known exactly or only within bounds.
struct GridBest {
    bool found = false;
    bool exact = false;
    double lo = 0, hi = 0;  // the residual, lo == hi once exact
    double t0 = 0, tau = 0;
    TrackSums::Split pieces{0, 0};
    double x[4] = {0, 0, 0, 0};
};

// Bounds of the residuals of four starts with one ramp duration (TrackSums::bounds).
KV_WIDE_KERNEL void boundStarts(const TrackSums& sums, const double t0[4], double tau, const TrackSums::Split pieces[4],
                                double lo[4], double hi[4]) {
    sums.bounds(t0, tau, pieces, lo, hi);
}

// Every ramp duration and start time in turn; a fit replaces the best only when its residual is
// lower by more than `tie`, so earlier candidates win ties. With `bounded`, a candidate is solved
// only when its residual bounds cannot settle the comparison, and the best is solved at the end;
// the choice is the same as solving every one. False when such a late solve fails, which a search
// solving everything must then decide.
bool searchGrid(const TrackSums& sums, const std::vector<PhasePoint>& track, const EventOptions& options, size_t m,
                double tie, bool bounded, GridBest& best) {
    const size_t n = track.size(), starts = n - 2 * m + 1;
    const std::vector<double>& candidates = options.tauCandidatesMs;
    // The splits of every candidate, tau-major; the pieces before each start are those of the first
    // duration.
    static thread_local std::vector<TrackSums::Split> splits;
    splits.resize(candidates.size() * starts);
    for (size_t i = 0; i < candidates.size(); ++i) {
        const double tau = std::max(candidates[i] / 1000.0, 0.0);
        TrackSums::Split pieces{0, 0};
        TrackSums::Split* split = splits.data() + i * starts;
        for (size_t j = 0; j < starts; ++j) {
            if (i > 0) pieces.before = splits[j].before;
            split[j] = pieces = sums.split(track[m + j].time, tau, pieces);
        }
    }

    const auto solve = [&](GridBest& c) {
        double sse;
        if (!sums.fit(c.t0, c.tau, c.x, sse, c.pieces)) return false;
        c.exact = true;
        c.lo = c.hi = sse;
        return true;
    };
    best = GridBest{};
    for (size_t i = 0; i < candidates.size(); ++i) {
        const double tau = std::max(candidates[i] / 1000.0, 0.0);
        const TrackSums::Split* split = splits.data() + i * starts;
        GridBest c;
        c.tau = tau;
        // Four starts at a time; the last group repeats its final start in the lanes beyond the grid.
        for (size_t group = 0; group < starts; group += 4) {
            const size_t count = std::min<size_t>(4, starts - group);
            double t0[4], lows[4], highs[4];
            TrackSums::Split pieces[4];
            for (size_t l = 0; l < 4; ++l) {
                const size_t k = group + std::min(l, count - 1);
                t0[l] = track[m + k].time;
                pieces[l] = split[k];
            }
            if (bounded) {
                // No start of the group can win when even the two lines around its pieces fit worse.
                if (best.found && sums.piecewiseLineBound(pieces[0].before, pieces[count - 1].ramp) >= best.hi - tie)
                    continue;
                boundStarts(sums, t0, tau, pieces, lows, highs);
            }
            for (size_t l = 0; l < count; ++l) {
                c.t0 = t0[l];
                c.pieces = pieces[l];
                c.exact = false;
                if (!bounded || std::isnan(lows[l])) {
                    if (!solve(c)) continue;
                } else {
                    if (best.found && lows[l] >= best.hi - tie) continue;
                    c.lo = lows[l];
                    c.hi = highs[l];
                    if (std::isnan(c.hi) && !solve(c)) continue;
                }
                if (best.found && c.lo >= best.hi - tie) continue;
                if (best.found && !(c.hi < best.lo - tie)) {
                    if (!c.exact && !solve(c)) continue;
                    if (!best.exact && !solve(best)) return false;
                    if (!(c.lo < best.lo - tie)) continue;
                }
                best = c;
                best.found = true;
            }
        }
    }
    return !best.found || best.exact || solve(best);
}

}  // namespace

double EventFit::frequencyAt(double time) const {
    if (time <= t0) return f0;
    if (tau > 0 && time - t0 < tau) return f0 + (f1 - f0) * (time - t0) / tau;
    return f1;
}

double EventFit::phaseAt(double time) const {
    const double u = time - t0;
    if (u <= 0) return theta0 + kTwoPi * f0 * u;
    if (tau > 0 && u < tau) return theta0 + dtheta + kTwoPi * (f0 * u + (f1 - f0) * u * u / (2 * tau));
    return theta0 + dtheta + kTwoPi * (f1 * (u - tau / 2) + f0 * tau / 2);
}

uint8_t detectEvent(const std::vector<PhasePoint>& track, const EventOptions& options, EventFit& result) {
    result = EventFit{};
    const size_t m = std::max<size_t>(options.minPointsPerSide, 2);
    const size_t n = track.size();
    if (n < 2 * m + 2) return 2;
    if (options.tauCandidatesMs.empty()) return 1;
    TrackSums sums;
    if (!sums.build(track)) return 1;

    // Residuals computed from the normal equations carry rounding of about 1e-16 of the line's
    // residual; differences below a thousand times that are ties, which the earlier candidate keeps.
    const double tie = 1e-13 * sums.lineSse();
    GridBest grid;
    if (!searchGrid(sums, track, options, m, tie, true, grid)) searchGrid(sums, track, options, m, tie, false, grid);
    if (!grid.found) return 1;
    double best = grid.lo, bestT0 = grid.t0, bestTau = grid.tau, bestX[4];
    std::copy(grid.x, grid.x + 4, bestX);

    // Golden-section refinement of the start time between the neighbouring points.
    const double dt = (track[n - 1].time - track[0].time) / double(n - 1);
    if (dt > 0) {
        double lo = std::max(bestT0 - dt, track[m - 1].time);
        double hi = std::min(bestT0 + dt, track[n - m].time);
        if (lo < hi) {
            // Every start tried lies above lo: its split is searched onwards from lo's.
            const TrackSums::Split fromLo = sums.split(lo, bestTau);
            double x[4], fc, fd;
            const auto fitAt = [&](double t0, double& sse) {
                return sums.fit(t0, bestTau, x, sse, sums.split(t0, bestTau, fromLo));
            };
            double c = hi - kGolden * (hi - lo), d = lo + kGolden * (hi - lo);
            if (fitAt(c, fc) && fitAt(d, fd)) {
                for (int iteration = 0; iteration < 24; ++iteration) {
                    if (fd > fc) {
                        hi = d;
                        d = c;
                        fd = fc;
                        c = hi - kGolden * (hi - lo);
                        if (!fitAt(c, fc)) break;
                    } else {
                        lo = c;
                        c = d;
                        fc = fd;
                        d = lo + kGolden * (hi - lo);
                        if (!fitAt(d, fd)) break;
                    }
                }
            }
            const double mid = (lo + hi) / 2;
            double sse;
            if (fitAt(mid, sse) && sse < best - tie) {
                best = sse;
                bestT0 = mid;
                std::copy(x, x + 4, bestX);
            }
        }
    }

    sums.restore(bestT0, bestTau, bestX, result);
    result.phaseJumpDeg = result.dtheta * 180 / (kTwoPi / 2);
    // The point-by-point residual of the chosen fit is exact where the normal equations cancel.
    const double sse = sums.directSse(result);
    result.residual = std::sqrt(sse / double(n));
    result.lineResidual = std::sqrt(sums.lineSse() / double(n));
    result.confidence = sums.lineSse() > 1e-18 ? std::clamp(1 - sse / sums.lineSse(), 0.0, 1.0) : 0.0;

    Matrix4 a, reg, inverse;
    double b[4], rr;
    sums.normalEquations(bestT0, bestTau, sums.split(bestT0, bestTau), a, b, rr);
    TrackSums::regularised(a, reg);
    for (int col = 0; col < 4; ++col) {
        double unit[4] = {0, 0, 0, 0}, x[4];
        unit[col] = 1;
        if (!solve4(reg, unit, x)) return 1;
        for (int r = 0; r < 4; ++r) inverse[r][col] = x[r];
    }
    const double s2 = sse / double(n - 4);
    result.frequencyStepSigma = std::sqrt(std::max(inverse[2][2] + inverse[3][3] - 2 * inverse[2][3], 0.0) * s2);
    result.phaseJumpSigmaDeg = std::sqrt(std::max(s2 * inverse[1][1], 0.0)) * 180 / (kTwoPi / 2);

    const double frequencyThreshold =
        std::max(options.frequencySigmaFactor * result.frequencyStepSigma, options.minFrequencyStep);
    const double phaseThreshold =
        std::max(options.phaseSigmaFactor * result.phaseJumpSigmaDeg, options.minPhaseJumpDeg);
    const bool frequencyStep = std::fabs(result.f1 - result.f0) >= frequencyThreshold;
    const bool phaseJump = std::fabs(result.phaseJumpDeg) >= phaseThreshold;
    result.kind = uint8_t((frequencyStep ? EventFit::FrequencyStep : 0) | (phaseJump ? EventFit::PhaseJump : 0));
    if (result.kind == EventFit::None) return 1;
    result.detected = result.confidence >= options.minConfidence;
    return result.detected ? 0 : 1;
}

}  // namespace dsp
