#include "dsp/processing/PowerEvents.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dsp {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kGolden = 0.6180339887498949;

using Matrix4 = double[4][4];

// Gauss-Jordan elimination with partial pivoting on the augmented 4 x 5 matrix. Rows are exchanged
// through a table of row pointers.
bool solve4(const Matrix4& a, const double b[4], double x[4]) {
    double m[4][5];
    double* row[4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m[r][c] = a[r][c];
        m[r][4] = b[r];
        row[r] = m[r];
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(row[r][col]) > std::fabs(row[pivot][col])) pivot = r;
        if (!(std::fabs(row[pivot][col]) >= 1e-15)) return false;
        std::swap(row[pivot], row[col]);
        double* p = row[col];
        const double inv = 1.0 / p[col];
        for (int c = col; c < 5; ++c) p[c] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            double* q = row[r];
            const double factor = q[col];
            for (int c = col; c < 5; ++c) q[c] -= factor * p[c];
        }
    }
    for (int r = 0; r < 4; ++r) x[r] = row[r][4];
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
        static thread_local std::vector<double> storage;
        if (storage.size() < (n + 1) * kColumns) storage.resize((n + 1) * kColumns);
        sums_ = storage.data();
        std::fill(sums_, sums_ + kColumns, 0.0);
        lineSse_ = 0;
        for (size_t k = 0; k < n; ++k) {
            const double x = track[k].time - tMean_;
            const double r = residualOf(k);
            lineSse_ += r * r;
            const double* prev = sums_ + k * kColumns;
            double* row = sums_ + (k + 1) * kColumns;
            double power = 1;
            for (int p = 0; p < kTimePowers; ++p, power *= x) row[p] = prev[p] + power;
            power = 1;
            for (int p = 0; p < kPhasePowers; ++p, power *= x) row[kTimePowers + p] = prev[kTimePowers + p] + r * power;
            row[kColumns - 1] = prev[kColumns - 1] + r * r;
        }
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
    Split split(double t0, double tau, Split from = Split{0, 0}) const {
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
        rr = at(n)[kColumns - 1];
        addBefore(0, endBefore, t0, a, b);
        addRamp(endBefore, endRamp, t0, tau, a, b);
        addAfter(endRamp, n, t0, tau, a, b);
        for (int i = 1; i < 4; ++i)
            for (int j = 0; j < i; ++j) a[i][j] = a[j][i];
    }

    // Fit of the detrended track; sse from the normal equations.
    bool fit(double t0, double tau, double x[4], double& sse) const { return fit(t0, tau, x, sse, split(t0, tau)); }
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
    const double* at(size_t k) const { return sums_ + k * kColumns; }

    // Sums over points [from, to) of u^p (p = 0..4) and r u^p (p = 0..2), u = t - t0.
    bool pieceSums(size_t from, size_t to, double t0, double u[kTimePowers], double ru[kPhasePowers]) const {
        if (to <= from) return false;
        const double* hi = at(to);
        const double* lo = at(from);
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

    // From sums of y x^p to sums of y (x - x0)^p by the binomial expansion.
    static void shift(const double* s, int count, double x0, double* out) {
        static constexpr double kBinomial[5][5] = {
            {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 1, 0, 0}, {1, 3, 3, 1, 0}, {1, 4, 6, 4, 1}};
        for (int p = 0; p < count; ++p) {
            double sum = 0, power = 1;  // (-x0)^(p - q), q from p down to 0
            for (int q = p; q >= 0; --q, power *= -x0) sum += kBinomial[p][q] * s[q] * power;
            out[p] = sum;
        }
    }

    const std::vector<PhasePoint>* track_ = nullptr;
    double* sums_ = nullptr;
    double tMean_ = 0, pMean_ = 0, slope_ = 0, lineSse_ = 0;
};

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
    double best = std::numeric_limits<double>::infinity();
    double bestT0 = 0, bestTau = 0, bestX[4] = {0, 0, 0, 0};
    for (double candidate : options.tauCandidatesMs) {
        const double tau = std::max(candidate / 1000.0, 0.0);
        TrackSums::Split pieces{0, 0};
        for (size_t j = m; j <= n - m; ++j) {
            double x[4], sse;
            pieces = sums.split(track[j].time, tau, pieces);
            if (sums.fit(track[j].time, tau, x, sse, pieces) && sse < best - tie) {
                best = sse;
                bestT0 = track[j].time;
                bestTau = tau;
                std::copy(x, x + 4, bestX);
            }
        }
    }
    if (!std::isfinite(best)) return 1;

    // Golden-section refinement of the start time between the neighbouring points.
    const double dt = (track[n - 1].time - track[0].time) / double(n - 1);
    if (dt > 0) {
        double lo = std::max(bestT0 - dt, track[m - 1].time);
        double hi = std::min(bestT0 + dt, track[n - m].time);
        if (lo < hi) {
            double x[4], fc, fd;
            double c = hi - kGolden * (hi - lo), d = lo + kGolden * (hi - lo);
            if (sums.fit(c, bestTau, x, fc) && sums.fit(d, bestTau, x, fd)) {
                for (int iteration = 0; iteration < 24; ++iteration) {
                    if (fd > fc) {
                        hi = d;
                        d = c;
                        fd = fc;
                        c = hi - kGolden * (hi - lo);
                        if (!sums.fit(c, bestTau, x, fc)) break;
                    } else {
                        lo = c;
                        c = d;
                        fc = fd;
                        d = lo + kGolden * (hi - lo);
                        if (!sums.fit(d, bestTau, x, fd)) break;
                    }
                }
            }
            const double mid = (lo + hi) / 2;
            double sse;
            if (sums.fit(mid, bestTau, x, sse) && sse < best - tie) {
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
