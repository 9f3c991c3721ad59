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
}

size_t NominalPhasor::addSpan(size_t length) {
    std::vector<double> window(length);
    for (size_t i = 0; i < length; ++i) window[i] = 0.5 - 0.5 * std::cos(kTwoPi * double(i) / double(length));
    windows_.push_back(std::move(window));
    return windows_.size() - 1;
}

Complex NominalPhasor::positive(size_t handle, const double* va, const double* vb, const double* vc,
                                size_t start) const {
    const std::vector<double>& window = windows_[handle];
    double ar = 0, ai = 0, br = 0, bi = 0, cr = 0, ci = 0;
    const Complex* rot = rotation_.data() + start;
    for (size_t i = 0; i < window.size(); ++i) {
        const double w = window[i], re = rot[i].real(), im = rot[i].imag();
        const double a = w * va[start + i], b = w * vb[start + i], c = w * vc[start + i];
        ar += a * re;
        ai += a * im;
        br += b * re;
        bi += b * im;
        cr += c * re;
        ci += c * im;
    }
    return fortescue({{ar, ai}, {br, bi}, {cr, ci}}).positive;
}

}  // namespace dsp
