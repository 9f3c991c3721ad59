#include "dsp/processing/PowerEstimator.h"

#include <algorithm>
#include <cmath>

namespace dsp {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// The stencil of sampleAt at x: its first index and weights; returns the number of taps, 1 at the
// ends of the array (where the end sample is taken as it is) and at whole indices, 6 otherwise.
size_t lagrangeStencil(size_t n, double x, size_t& start, double w[6]) {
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
    const double t = x - double(start);
    const double d0 = t, d1 = t - 1, d2 = t - 2, d3 = t - 3, d4 = t - 4, d5 = t - 5;
    const double l01 = d0 * d1, l012 = l01 * d2, r45 = d4 * d5, r345 = d3 * r45;
    w[0] = d1 * d2 * r345 * (-1.0 / 120);
    w[1] = d0 * d2 * r345 * (1.0 / 24);
    w[2] = l01 * r345 * (-1.0 / 12);
    w[3] = l012 * r45 * (1.0 / 12);
    w[4] = l012 * d3 * d5 * (-1.0 / 24);
    w[5] = l012 * d3 * d4 * (1.0 / 120);
    return 6;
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

void PhasorExtractor::configure(uint32_t samplesPerCycle, uint32_t harmonics, uint32_t maxCycles) {
    spc_ = samplesPerCycle;
    harmonics_ = harmonics;
    cosines_.clear();
    sines_.clear();
    folded_.clear();
    if (spc_ < 8 || harmonics_ == 0 || harmonics_ > kMaxPowerHarmonic || 2 * harmonics_ >= spc_) return;
    // One row per harmonic, so that each DFT sum runs over contiguous memory.
    cosines_.resize(size_t(harmonics_) * spc_);
    sines_.resize(size_t(harmonics_) * spc_);
    for (uint32_t h = 1; h <= harmonics_; ++h)
        for (uint32_t r = 0; r < spc_; ++r) {
            const double angle = kTwoPi * double((uint64_t(h) * r) % spc_) / double(spc_);
            cosines_[size_t(h - 1) * spc_ + r] = std::cos(angle);
            sines_[size_t(h - 1) * spc_ + r] = -std::sin(angle);
        }
    folded_.assign(size_t(6) * spc_, 0.0);
    const size_t points = size_t(spc_) * maxCycles;
    resampled_.assign(6 * points, 0.0);
    weights_.assign(6 * points, 0.0);
    starts_.assign(points, 0);
}

void PhasorExtractor::resample(const double* samples, size_t n, double step, size_t count) {
    if (resampled_.size() < 6 * count) {  // only when windows grow beyond the configured cycles
        resampled_.resize(6 * count);
        starts_.resize(count);
        weights_.resize(6 * count);
    }
    if (n < 6) {
        for (size_t k = 0; k < count; ++k) std::copy(samples, samples + 6, &resampled_[6 * k]);
        return;
    }
    // Stencils first, shared by the six inputs; single taps become one-hot 6-tap stencils that stay
    // inside the array.
    for (size_t k = 0; k < count; ++k) {
        double* w = &weights_[6 * k];
        size_t s = 0;
        if (lagrangeStencil(n, double(k) * step, s, w) == 1) {
            const size_t at = s;
            s = std::min(at, n - 6);
            std::fill(w, w + 6, 0.0);
            w[at - s] = 1;
        }
        starts_[k] = s;
    }
    // With the inputs interleaved, each weight multiplies six neighbouring values.
    const double* __restrict weights = weights_.data();
    const size_t* __restrict starts = starts_.data();
    double* __restrict out = resampled_.data();
    for (size_t k = 0; k < count; ++k) {
        const double* __restrict x = samples + 6 * starts[k];
        const double* w = weights + 6 * k;
        double y[6] = {0, 0, 0, 0, 0, 0};
        for (int j = 0; j < 6; ++j)
            for (int sig = 0; sig < 6; ++sig) y[sig] += w[j] * x[6 * j + sig];
        for (int sig = 0; sig < 6; ++sig) out[6 * k + sig] = y[sig];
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
    const size_t spc = spc_;
    const size_t count = spc * cycles;
    resample(samples, n, fs / (double(spc) * f), count);
    double sumP = 0, sumQ = 0;
    for (size_t k = 0; k < count; ++k) {
        const double* y = &resampled_[6 * k];
        const Abc v{y[0], y[1], y[2]}, i{y[3], y[4], y[5]};
        sumP += instantaneousPower(v, i);
        sumQ += instantaneousQ(clarke(v, scale), clarke(i, scale));
    }
    // The DFT at whole harmonics of the cycle only needs each cycle position summed over the cycles;
    // the six inputs stay interleaved so that each table entry serves all of them.
    std::fill(folded_.begin(), folded_.end(), 0.0);
    for (size_t first = 0; first < count; first += spc) {
        const double* y = &resampled_[6 * first];
        for (size_t r = 0; r < 6 * spc; ++r) folded_[r] += y[r];
    }

    const double norm = std::sqrt(2.0) / double(count);
    for (uint32_t h = 1; h <= usable; ++h) {
        const double* c = &cosines_[size_t(h - 1) * spc];
        const double* sn = &sines_[size_t(h - 1) * spc];
        double re[6] = {0, 0, 0, 0, 0, 0}, im[6] = {0, 0, 0, 0, 0, 0};
        for (size_t j = 0; j < spc; ++j) {
            const double* z = &folded_[j * 6];
            for (int sig = 0; sig < 6; ++sig) {
                re[sig] += z[sig] * c[j];
                im[sig] += z[sig] * sn[j];
            }
        }
        for (int sig = 0; sig < 6; ++sig) {
            Complex* out = sig < 3 ? result.vHarmonics[sig] : result.iHarmonics[sig - 3];
            out[h] = Complex(re[sig], im[sig]) * norm;
        }
    }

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
    result.meanQ = sumQ / double(count);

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
    extractor.configure(samplesPerCycle, harmonics, cycles);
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
