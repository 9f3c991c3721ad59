#include "dsp/processing/NominalPhasor.h"

#include <cmath>

namespace dsp {

namespace {
constexpr double kTwoPi = 6.283185307179586476925286766559;
}

void NominalPhasor::configure(double fs, double fNominal, size_t positions) {
    windows_.clear();
    rotation_.resize(positions);
    for (size_t k = 0; k < positions; ++k) rotation_[k] = std::polar(1.0, -kTwoPi * fNominal * double(k) / fs);
    a_ = fortescueA();
    a2_ = fortescueA2();
}

size_t NominalPhasor::addSpan(size_t length) {
    std::vector<double> window(length);
    for (size_t i = 0; i < length; ++i) window[i] = 0.5 - 0.5 * std::cos(kTwoPi * double(i) / double(length));
    windows_.push_back(std::move(window));
    return windows_.size() - 1;
}

Complex NominalPhasor::turned(size_t position, double va, double vb, double vc) const {
    const double re = va + a_.real() * vb + a2_.real() * vc, im = a_.imag() * vb + a2_.imag() * vc;
    const Complex r = rotation_[position];
    return {re * r.real() - im * r.imag(), re * r.imag() + im * r.real()};
}

Complex NominalPhasor::positive(size_t handle, const Complex* turned, size_t at, size_t start) const {
    const std::vector<double>& window = windows_[handle];
    const Complex* z = turned + at + start;
    double re = 0, im = 0;
    for (size_t i = 0; i < window.size(); ++i) {
        re += window[i] * z[i].real();
        im += window[i] * z[i].imag();
    }
    const Complex back = std::conj(rotation_[at]);
    return Complex(re * back.real() - im * back.imag(), re * back.imag() + im * back.real()) / 3.0;
}

}  // namespace dsp
