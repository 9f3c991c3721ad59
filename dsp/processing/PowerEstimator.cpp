#include "dsp/processing/PowerEstimator.h"

#include <algorithm>
#include <cmath>

#include "dsp/processing/Lanes.h"

namespace dsp {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Lagrange weights of the six points 0 .. 5 at position t, for one position or one per lane,
// handed to store(j, weight): a stored array of vectors would be copied once more to reach memory.
template <typename T, typename Store>
KV_KERNEL_INLINE void lagrangeWeights(const T& t, Store&& store) {
    const T d0 = t, d1 = t - 1, d2 = t - 2, d3 = t - 3, d4 = t - 4, d5 = t - 5;
    const T l01 = d0 * d1, l012 = l01 * d2, r45 = d4 * d5, r345 = d3 * r45;
    store(0, d1 * d2 * r345 * (-1.0 / 120));
    store(1, d0 * d2 * r345 * (1.0 / 24));
    store(2, l01 * r345 * (-1.0 / 12));
    store(3, l012 * r45 * (1.0 / 12));
    store(4, l012 * d3 * d5 * (-1.0 / 24));
    store(5, l012 * d3 * d4 * (1.0 / 120));
}

// The stencil of sampleAt at x: its first index and weights; returns the number of taps, 1 at the
// ends of the array (where the end sample is taken as it is) and at whole indices, 6 otherwise.
KV_KERNEL_INLINE size_t lagrangeStencil(size_t n, double x, size_t& start, double w[6]) {
    w[0] = 1;
    start = 0;
    if (n < 6 || x <= 0) return 1;
    if (x >= double(n - 1)) {
        start = n - 1;
        return 1;
    }
    const size_t whole = size_t(x);  // x lies in (0, n - 1): truncation is the floor
    if (double(whole) == x) {        // the polynomial passes through the sample itself
        start = whole;
        return 1;
    }
    start = std::min(whole < 2 ? 0 : whole - 2, n - 6);
    lagrangeWeights(x - double(start), [w](int j, double weight) KV_INLINE_LAMBDA { w[j] = weight; });
    return 6;
}

// Resamples the first kSignals of six interleaved inputs (voltages a, b, c, currents a, b, c) and
// sums them cycle position by cycle position into `folded` (spc x 6). With the currents it also
// sums the products of the voltages and current a with each current, lane by lane: the mean
// powers follow from these nine products.
template <int kSignals>
struct Resampler {
    static constexpr bool kCurrents = kSignals == 6;
    const double* samples;
    size_t n;
    double step;
    size_t spc;
    double* folded;
    size_t position = 0;  // in the cycle
    Lanes4 byIa{}, byIb{}, byIc{};

    // One point from its stencil's first sample and weights w[0], w[stride], ...; four lanes carry
    // signals 0 to 3, four more signals 2 to 5, of which the upper two are kept: as both groups are
    // as wide, each weight is broadcast once for both. Without the currents the fourth lane is
    // resampled and left unused.
    template <size_t kStride>
    KV_KERNEL_INLINE void point(const double* x, const double* w) {
        Lanes4 lo, upper{}, part;
        loadLanes(lo, x);
        lo *= w[0];
        if constexpr (kCurrents) {
            loadLanes(upper, x + 2);
            upper *= w[0];
        }
        for (int j = 1; j < 6; ++j) {
            loadLanes(part, x + 6 * j);
            lo += part * w[kStride * j];
            if constexpr (kCurrents) {
                loadLanes(part, x + 6 * j + 2);
                upper += part * w[kStride * j];
            }
        }
        add(lo, Lanes2{upper[2], upper[3]});
    }

    // A point that is one of the samples.
    KV_KERNEL_INLINE void sample(const double* x) {
        Lanes4 lo;
        Lanes2 hi{};
        loadLanes(lo, x);
        if constexpr (kCurrents) loadLanes(hi, x + 4);
        add(lo, hi);
    }

    KV_KERNEL_INLINE void add(const Lanes4& lo, const Lanes2& hi) {
        double* fold = folded + 6 * position;
        Lanes4 part;
        loadLanes(part, fold);
        storeLanes(fold, part + lo);
        if constexpr (kCurrents) {
            Lanes2 tail;
            loadLanes(tail, fold + 4);
            storeLanes(fold + 4, tail + hi);
            byIa += lo * lo[3];
            byIb += lo * hi[0];
            byIc += lo * hi[1];
        }
        if (++position == spc) position = 0;
    }

    KV_KERNEL_INLINE void general(size_t k) {
        double w[6];
        size_t start = 0;
        if (lagrangeStencil(n, double(k) * step, start, w) == 1)
            sample(samples + 6 * start);
        else
            point<1>(samples + 6 * start, w);
    }

    KV_KERNEL_INLINE void run(size_t count) {
        // Inside [2, n - 3) a stencil starts two samples below its point and its weights, exact at
        // whole positions too, come four points at a time; the few points nearer the ends take
        // the general stencil.
        size_t first = 0, last = count;
        while (first < count && !(double(first) * step >= 2)) ++first;
        while (last > first && !(double(last - 1) * step < double(n) - 3)) --last;
        size_t k = 0;
        for (; k < first; ++k) general(k);
        for (; k + 4 <= last; k += 4) {
            double x[4];
            int64_t start[4];
            // Signed conversions: the unsigned ones take several instructions each.
            for (int i = 0; i < 4; ++i) {
                x[i] = double(int64_t(k + i)) * step;
                start[i] = int64_t(x[i]) - 2;
            }
            const Lanes4 t = {x[0] - double(start[0]), x[1] - double(start[1]), x[2] - double(start[2]),
                              x[3] - double(start[3])};
            // Tap by tap, four points per tap, as the four-lane pass yields them.
            double w[6][4];
            lagrangeWeights(t, [&w](int j, const Lanes4& weight) KV_INLINE_LAMBDA { storeLanes(w[j], weight); });
            for (int i = 0; i < 4; ++i) point<4>(samples + 6 * start[i], &w[0][i]);
        }
        for (; k < count; ++k) general(k);
    }
};

// On a copy whose address stays inside, so that its sums live in registers.
KV_WIDE_KERNEL void resampleVoltagesAndCurrents(Resampler<6>& r, size_t count) {
    Resampler<6> local = r;
    local.run(count);
    r = local;
}
KV_WIDE_KERNEL void resampleVoltages(Resampler<3>& r, size_t count) {
    Resampler<3> local = r;
    local.run(count);
    r = local;
}

// Harmonics 1 .. usable of the folded inputs. The inputs are real, so positions r and spc - r
// share their cosine and negate their sine: sums over half a cycle of their sum (for the real
// part) and their difference (for the imaginary part) take the place of the whole cycle. With a
// cycle of 4q positions, r and 2q - r share their cosine and sine too up to the sign (-1)^h, so
// the sums shrink to a quarter cycle of sums or differences of those, chosen by the parity of h.
struct TransformPlan {
    const double* folded;  // spc x 6
    // Per parity of h (even, odd): what multiplies cos(2 pi h r / spc) and -sin(2 pi h r / spc)
    // for r = 1 .. length, 6 values each.
    const double* real[2];
    const double* imaginary[2];
    size_t length;
    const double* cosines;  // harmonics rows of stride columns
    const double* sines;
    size_t stride;
    size_t spc;
    bool quarter;  // spc = 4q and the sums run over r < q
    double norm;
};

// As in Resampler::point, signals 2 to 5 form a second group of four lanes, of which the upper
// two are kept, so that each cosine and sine is broadcast once for both groups.
template <int kSignals>
KV_KERNEL_INLINE void transform(const TransformPlan& plan, uint32_t usable, PowerMeasure& result) {
    constexpr bool kCurrents = kSignals == 6;
    const TransformPlan t = plan;  // a copy the stores to result cannot alias
    const double* folded = t.folded;
    const size_t spc = t.spc;
    Lanes4 part;
    for (uint32_t h = 1; h <= usable; ++h) {
        const double* c = t.cosines + size_t(h - 1) * t.stride;
        const double* sn = t.sines + size_t(h - 1) * t.stride;
        const double* re = t.real[h % 2];
        const double* im = t.imaginary[h % 2];
        Lanes4 re4, im4{}, reUpper{}, imUpper{};
        // Position 0 has cosine 1 and sine 0; with an even cycle, so has spc / 2 up to the sign
        // (-1)^h. With quarters, position q has cosine cos(pi h / 2) and sine sin(pi h / 2).
        const auto add = [&](size_t position, double sign, Lanes4& lo, Lanes4& upper) KV_INLINE_LAMBDA {
            loadLanes(part, folded + 6 * position);
            lo += part * sign;
            if constexpr (kCurrents) {
                loadLanes(part, folded + 6 * position + 2);
                upper += part * sign;
            }
        };
        loadLanes(re4, folded);
        if constexpr (kCurrents) loadLanes(reUpper, folded + 2);
        const double parity = h % 2 == 0 ? 1.0 : -1.0;
        if (spc % 2 == 0) add(spc / 2, parity, re4, reUpper);
        if (t.quarter) {
            const size_t q = spc / 4;
            if (h % 2 == 0) {  // cosine +-1, sine 0: the sum of q and 3q
                add(q, h % 4 == 0 ? 1.0 : -1.0, re4, reUpper);
                add(3 * q, h % 4 == 0 ? 1.0 : -1.0, re4, reUpper);
            } else {  // cosine 0, -sine -+1: the difference of q and 3q
                const double sign = h % 4 == 1 ? -1.0 : 1.0;
                add(q, sign, im4, imUpper);
                add(3 * q, -sign, im4, imUpper);
            }
        }
        for (size_t j = 0; j < t.length; ++j) {
            loadLanes(part, re + 6 * j);
            re4 += part * c[j];
            loadLanes(part, im + 6 * j);
            im4 += part * sn[j];
            if constexpr (kCurrents) {
                loadLanes(part, re + 6 * j + 2);
                reUpper += part * c[j];
                loadLanes(part, im + 6 * j + 2);
                imUpper += part * sn[j];
            }
        }
        for (int sig = 0; sig < kSignals; ++sig) {
            Complex* out = sig < 3 ? result.vHarmonics[sig] : result.iHarmonics[sig - 3];
            out[h] = sig < 4 ? Complex(re4[sig], im4[sig]) * t.norm
                             : Complex(reUpper[sig - 2], imUpper[sig - 2]) * t.norm;
        }
    }
}

KV_WIDE_KERNEL void transformVoltagesAndCurrents(const TransformPlan& plan, uint32_t usable, PowerMeasure& result) {
    transform<6>(plan, usable, result);
}
KV_WIDE_KERNEL void transformVoltages(const TransformPlan& plan, uint32_t usable, PowerMeasure& result) {
    transform<3>(plan, usable, result);
}

void zeroWithStatus(PowerMeasure& result, uint8_t status) {
    result = PowerMeasure{};
    result.status = status;
}

}  // namespace

double sampleAt(const double* values, size_t n, double x) {
    if (n == 0) return 0.0;
    double w[6];
    size_t start = 0;
    const size_t taps = lagrangeStencil(n, x, start, w);
    double sum = 0;
    for (size_t j = 0; j < taps; ++j) sum += w[j] * values[start + j];
    return sum;
}

void PhasorExtractor::configure(uint32_t samplesPerCycle, uint32_t harmonics, bool currents) {
    spc_ = samplesPerCycle;
    harmonics_ = harmonics;
    currents_ = currents;
    half_ = 0;
    cosines_.clear();
    sines_.clear();
    folded_.clear();
    even_.clear();
    odd_.clear();
    if (spc_ < 8 || harmonics_ == 0 || harmonics_ > kMaxPowerHarmonic || 2 * harmonics_ >= spc_) return;
    // The inputs are real: positions r and spc - r share their cosine and negate their sine, so each
    // harmonic needs the table over half a cycle. One row per harmonic keeps each sum contiguous.
    half_ = (spc_ - 1) / 2;
    cosines_.resize(size_t(harmonics_) * half_);
    sines_.resize(size_t(harmonics_) * half_);
    for (uint32_t h = 1; h <= harmonics_; ++h)
        for (size_t r = 1; r <= half_; ++r) {
            const double angle = kTwoPi * double((uint64_t(h) * r) % spc_) / double(spc_);
            cosines_[size_t(h - 1) * half_ + r - 1] = std::cos(angle);
            sines_[size_t(h - 1) * half_ + r - 1] = -std::sin(angle);
        }
    folded_.assign(size_t(6) * spc_, 0.0);
    even_.assign(6 * half_, 0.0);
    odd_.assign(6 * half_, 0.0);
    if (spc_ % 4 == 0) {
        quarterSums_.assign(4 * 6 * (spc_ / 4 - 1), 0.0);
    } else {
        quarterSums_.clear();
    }
}

uint8_t PhasorExtractor::check(size_t n, double fs, double f, uint32_t cycles, uint32_t samplesPerCycle,
                               uint32_t harmonics, uint32_t& usable) {
    usable = 0;
    if (!(fs > 0)) return PowerBadSampleRate;
    if (!(f > 0)) return PowerBadFrequency;
    if (samplesPerCycle < 8 || harmonics == 0 || cycles == 0) return PowerTooFewSamples;
    if (harmonics > kMaxPowerHarmonic || 2 * harmonics >= samplesPerCycle) return PowerBadHarmonics;
    // A frequency a little above nominal must not fail the window when the top harmonic crosses fs/2:
    // the harmonics below fs/2 are still measured.
    usable = harmonics;
    while (usable > 0 && double(usable) * f >= fs / 2) --usable;
    if (usable == 0) return PowerBadHarmonics;
    if (double(n) < std::ceil(double(cycles) * fs / f) + 1) return PowerTooFewSamples;
    return PowerOk;
}

uint8_t PhasorExtractor::extract(const double* samples, size_t n, double fs, double f, uint32_t cycles,
                                 ClarkeScale scale, Wiring wiring, PowerMeasure& result) {
    result = PowerMeasure{};
    uint32_t usable = 0;
    const uint8_t status = check(n, fs, f, cycles, spc_, harmonics_, usable);
    if (status != PowerOk || cosines_.empty()) {
        result.status = status != PowerOk ? status : uint8_t(PowerBadHarmonics);
        return result.status;
    }
    const size_t spc = spc_, count = spc * cycles;
    const double step = fs / (double(spc) * f), norm = std::sqrt(2.0) / double(count);
    std::fill(folded_.begin(), folded_.end(), 0.0);
    // With the currents: sums of va, vb, vc and ia times ia, ib and ic over the points.
    double byIa[4] = {0, 0, 0, 0}, byIb[4] = {0, 0, 0, 0}, byIc[4] = {0, 0, 0, 0};
    if (currents_) {
        Resampler<6> r{samples, n, step, spc, folded_.data()};
        resampleVoltagesAndCurrents(r, count);
        storeLanes(byIa, r.byIa);
        storeLanes(byIb, r.byIb);
        storeLanes(byIc, r.byIc);
    } else {
        Resampler<3> r{samples, n, step, spc, folded_.data()};
        resampleVoltages(r, count);
    }
    // Sums and differences of the positions that share their cosine and sine (see Transform).
    const double* __restrict folded = folded_.data();
    double* __restrict even = even_.data();
    double* __restrict odd = odd_.data();
    for (size_t r = 1; r <= half_; ++r)
        for (int sig = 0; sig < 6; ++sig) {
            const double a = folded[6 * r + sig], b = folded[6 * (spc - r) + sig];
            even[6 * (r - 1) + sig] = a + b;
            odd[6 * (r - 1) + sig] = a - b;
        }
    TransformPlan plan;
    plan.folded = folded_.data();
    plan.real[0] = plan.real[1] = even_.data();
    plan.imaginary[0] = plan.imaginary[1] = odd_.data();
    plan.length = half_;
    plan.cosines = cosines_.data();
    plan.sines = sines_.data();
    plan.stride = half_;
    plan.spc = spc;
    plan.quarter = !quarterSums_.empty();
    plan.norm = norm;
    if (plan.quarter) {
        const size_t q = spc / 4, length = q - 1;
        double* __restrict evenPlus = quarterSums_.data();
        double* __restrict evenMinus = evenPlus + 6 * length;
        double* __restrict oddPlus = evenMinus + 6 * length;
        double* __restrict oddMinus = oddPlus + 6 * length;
        for (size_t r = 1; r < q; ++r)
            for (int sig = 0; sig < 6; ++sig) {
                const size_t i = 6 * (r - 1) + sig, mirror = 6 * (2 * q - r - 1) + sig;
                evenPlus[i] = even[i] + even[mirror];
                evenMinus[i] = even[i] - even[mirror];
                oddPlus[i] = odd[i] + odd[mirror];
                oddMinus[i] = odd[i] - odd[mirror];
            }
        plan.real[0] = evenPlus;  // even h
        plan.real[1] = evenMinus;
        plan.imaginary[0] = oddMinus;
        plan.imaginary[1] = oddPlus;
        plan.length = length;
    }
    if (currents_)
        transformVoltagesAndCurrents(plan, usable, result);
    else
        transformVoltages(plan, usable, result);
    const double sumP = byIa[0] + byIb[1] + byIc[2];
    const double sumQ = (byIa[1] - byIa[2]) + (byIb[2] - byIb[0]) + (byIc[0] - byIc[1]);

    const auto squaresUpTo = [usable](const Complex* harmonics) {
        double sum = 0;
        for (uint32_t h = 1; h <= usable; ++h) sum += std::norm(harmonics[h]);
        return std::sqrt(sum);
    };
    for (int p = 0; p < 3; ++p) {
        result.vRms[p] = squaresUpTo(result.vHarmonics[p]);
        result.iRms[p] = squaresUpTo(result.iHarmonics[p]);
        result.v1Rms[p] = std::abs(result.vHarmonics[p][1]);
        result.i1Rms[p] = std::abs(result.iHarmonics[p][1]);
    }
    if (wiring == Wiring::FourWire) {
        double sum = 0;
        for (uint32_t h = 1; h <= usable; ++h) {
            const Complex neutral = result.iHarmonics[0][h] + result.iHarmonics[1][h] + result.iHarmonics[2][h];
            sum += std::norm(neutral);
            if (h == 1) result.neutral1Rms = std::abs(neutral);
        }
        result.neutralRms = std::sqrt(sum);
    }

    result.voltageSequence = fortescue({result.vHarmonics[0][1], result.vHarmonics[1][1], result.vHarmonics[2][1]});
    result.currentSequence = fortescue({result.iHarmonics[0][1], result.iHarmonics[1][1], result.iHarmonics[2][1]});
    result.positivePower = sequencePower(result.voltageSequence.positive, result.currentSequence.positive);
    result.negativePower = sequencePower(result.voltageSequence.negative, result.currentSequence.negative);
    result.zeroPower = sequencePower(result.voltageSequence.zero, result.currentSequence.zero);
    result.meanP = sumP / double(count);
    // q = v_beta i_alpha - v_alpha i_beta comes to k_alpha k_beta times the sum of products above.
    const double clarkeFactors = scale == ClarkeScale::PowerInvariant ? 0.57735026918962576451   // 1/sqrt3
                                                                      : 0.38490017945975050967;  // 2/sqrt27
    result.meanQ = clarkeFactors * sumQ / double(count);

    RmsSet rms;
    for (int p = 0; p < 3; ++p) {
        rms.v[p] = result.vRms[p];
        rms.i[p] = result.iRms[p];
        rms.v1[p] = result.v1Rms[p];
        rms.i1[p] = result.i1Rms[p];
    }
    rms.in = result.neutralRms;
    rms.in1 = result.neutral1Rms;
    rms.vPos = std::abs(result.voltageSequence.positive);
    rms.iPos = std::abs(result.currentSequence.positive);
    result.ieee = ieee1459(rms, wiring);
    result.frequency = f;
    result.status = PowerOk;
    return PowerOk;
}

uint8_t extractPhasors(const double* va, const double* vb, const double* vc, const double* ia, const double* ib,
                       const double* ic, size_t n, double fs, double f, uint32_t cycles, uint32_t samplesPerCycle,
                       uint32_t harmonics, ClarkeScale scale, Wiring wiring, PowerMeasure& result) {
    uint32_t usable = 0;
    const uint8_t status = PhasorExtractor::check(n, fs, f, cycles, samplesPerCycle, harmonics, usable);
    if (status != PowerOk) {
        zeroWithStatus(result, status);
        return status;
    }
    PhasorExtractor extractor;
    extractor.configure(samplesPerCycle, harmonics);
    const double* inputs[6] = {va, vb, vc, ia, ib, ic};
    std::vector<double> samples(6 * n);
    for (size_t k = 0; k < n; ++k)
        for (int sig = 0; sig < 6; ++sig) samples[6 * k + sig] = inputs[sig][k];
    return extractor.extract(samples.data(), n, fs, f, cycles, scale, wiring, result);
}

uint8_t estimateFrequency(const double* va, const double* vb, const double* vc, size_t n, double fs, double fNominal,
                          uint32_t cycles, double& frequency) {
    if (!(fs > 0)) return PowerBadSampleRate;
    if (!(fNominal > 0)) return PowerBadNominal;
    if (cycles == 0) return PowerTooFewSamples;
    const double length = std::ceil(double(cycles) * fs / fNominal) + 1;
    if (!(length > 7) || !(length < 1e12)) return PowerTooFewSamples;
    const size_t m = size_t(length);
    const size_t lag = m / 4;
    if (n < m + lag) return PowerTooFewSamples;

    const double* phases[3] = {va, vb, vc};
    Complex first[3], second[3];
    double weightSum = 0;
    for (size_t k = 0; k < m; ++k) weightSum += 0.5 - 0.5 * std::cos(kTwoPi * double(k) / double(m));
    for (size_t k = 0; k < m + lag; ++k) {
        const Complex rot = std::polar(1.0, -kTwoPi * fNominal * double(k) / fs);
        const double w1 = k < m ? 0.5 - 0.5 * std::cos(kTwoPi * double(k) / double(m)) : 0.0;
        const double w2 = k >= lag ? 0.5 - 0.5 * std::cos(kTwoPi * double(k - lag) / double(m)) : 0.0;
        for (int p = 0; p < 3; ++p) {
            first[p] += w1 * phases[p][k] * rot;
            second[p] += w2 * phases[p][k] * rot;
        }
    }
    const double norm = std::sqrt(2.0) / weightSum;
    const Complex p1 = fortescue({first[0] * norm, first[1] * norm, first[2] * norm}).positive;
    const Complex p2 = fortescue({second[0] * norm, second[1] * norm, second[2] * norm}).positive;
    const double advance = std::arg(p2 * std::conj(p1));
    const double f = fNominal + fs * advance / (kTwoPi * double(lag));
    if (!(f >= fNominal - 10 && f <= fNominal + 10)) return PowerOffNominal;
    frequency = f;
    return PowerOk;
}

uint8_t analyzeWindow(const double* va, const double* vb, const double* vc, const double* ia, const double* ib,
                      const double* ic, size_t n, double fs, double fNominal, double f, uint32_t cycles,
                      uint32_t samplesPerCycle, uint32_t harmonics, ClarkeScale scale, Wiring wiring,
                      PowerMeasure& result) {
    if (!(f > 0)) {
        const uint8_t status = estimateFrequency(va, vb, vc, n, fs, fNominal, cycles, f);
        if (status != PowerOk) {
            zeroWithStatus(result, status);
            return status;
        }
    }
    return extractPhasors(va, vb, vc, ia, ib, ic, n, fs, f, cycles, samplesPerCycle, harmonics, scale, wiring, result);
}

}  // namespace dsp
