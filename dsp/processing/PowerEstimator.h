#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/processing/PowerMath.h"

namespace dsp {

constexpr uint32_t kMaxPowerHarmonic = 64;

// Status codes of the estimator and the phasor extractor.
enum PowerStatus : uint8_t {
    PowerOk = 0,
    PowerTooFewSamples = 1,  // also: cycles, samples per cycle or harmonic count unusable
    PowerBadSampleRate = 2,
    PowerBadNominal = 3,
    PowerBadFrequency = 4,
    PowerBadHarmonics = 5,
    PowerOffNominal = 6,  // estimate more than 10 Hz from nominal
};

// Result of one analysis window. All phasors are RMS phasors.
struct PowerMeasure {
    double frequency = 0.0;
    SequencePhasors voltageSequence;
    SequencePhasors currentSequence;
    ComplexPower positivePower;
    ComplexPower negativePower;
    ComplexPower zeroPower;
    double meanP = 0.0;
    double meanQ = 0.0;
    double vRms[3] = {0, 0, 0};
    double iRms[3] = {0, 0, 0};
    double v1Rms[3] = {0, 0, 0};
    double i1Rms[3] = {0, 0, 0};
    double neutralRms = 0.0;
    double neutral1Rms = 0.0;
    Ieee1459Values ieee;
    // Indexed by harmonic order; entry 0 and entries above the analysed count stay 0.
    Complex vHarmonics[3][kMaxPowerHarmonic + 1] = {};
    Complex iHarmonics[3][kMaxPowerHarmonic + 1] = {};
    uint8_t status = PowerOk;
};

// 6-point Lagrange interpolation at fractional index x; the stencil shifts to stay inside the array.
double sampleAt(const double* values, size_t n, double x);

// Phasor extraction with its twiddle table built once for a resampling density and harmonic count,
// so that measuring a window allocates nothing.
class PhasorExtractor {
public:
    // Allocates only for usable settings (8 <= spc, 1 <= harmonics <= 64, 2 * harmonics < spc).
    // Without `currents` only the voltages are analysed: the currents, powers and every value built
    // from them stay 0.
    void configure(uint32_t samplesPerCycle, uint32_t harmonics, bool currents = true);
    uint32_t samplesPerCycle() const { return spc_; }
    uint32_t harmonics() const { return harmonics_; }

    // `samples` holds n sample points of six values each: phase voltages a, b, c, then currents a, b,
    // c. Harmonics at or above fs/2 for this window's frequency are left out instead of failing it.
    uint8_t extract(const double* samples, size_t n, double fs, double f, uint32_t cycles, ClarkeScale scale,
                    Wiring wiring, PowerMeasure& result);

    // The checks of extract in their order; on success `usable` is the harmonic count below fs/2.
    static uint8_t check(size_t n, double fs, double f, uint32_t cycles, uint32_t samplesPerCycle, uint32_t harmonics,
                         uint32_t& usable);

private:
    uint32_t spc_ = 0;
    uint32_t harmonics_ = 0;
    bool currents_ = true;
    size_t half_ = 0;              // cycle positions 1 .. half_ pair with spc - 1 .. spc - half_
    std::vector<double> cosines_;  // harmonics x half_: cos(2 pi h r / spc), r = 1 .. half_
    std::vector<double> sines_;    // harmonics x half_: -sin(2 pi h r / spc)
    std::vector<double> folded_;   // spc x 6: each resampled input summed cycle over cycle
    std::vector<double> even_;     // half_ x 6: folded r plus folded spc - r
    std::vector<double> odd_;      // half_ x 6: folded r minus folded spc - r
    // With spc = 4q, for r = 1 .. q - 1: even r plus and minus even 2q - r, then the same of odd.
    std::vector<double> quarterSums_;
};

uint8_t extractPhasors(const double* va, const double* vb, const double* vc, const double* ia, const double* ib,
                       const double* ic, size_t n, double fs, double f, uint32_t cycles, uint32_t samplesPerCycle,
                       uint32_t harmonics, ClarkeScale scale, Wiring wiring, PowerMeasure& result);

// Frequency from the positive-sequence phase advance between two Hann windows a quarter window apart.
uint8_t estimateFrequency(const double* va, const double* vb, const double* vc, size_t n, double fs, double fNominal,
                          uint32_t cycles, double& frequency);

// extractPhasors at f, or at the estimate when f is not above 0.
uint8_t analyzeWindow(const double* va, const double* vb, const double* vc, const double* ia, const double* ib,
                      const double* ic, size_t n, double fs, double fNominal, double f, uint32_t cycles,
                      uint32_t samplesPerCycle, uint32_t harmonics, ClarkeScale scale, Wiring wiring,
                      PowerMeasure& result);

}  // namespace dsp
