#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/processing/NominalPhasor.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(NominalPhasor, PositiveSequenceOfHannSpans) {
    const double fs = 10000, f0 = 50;
    const size_t positions = 900;
    std::vector<double> v[3];
    // Positive sequence of 100 at 51 Hz plus a negative sequence of 20, which the span must reject
    // no better than the explicit sum below does.
    for (int p = 0; p < 3; ++p)
        for (size_t k = 0; k < positions; ++k) {
            const double t = k / fs, shift = p * 2 * kPi / 3;
            v[p].push_back(100 * std::cos(2 * kPi * 51 * t - shift) + 20 * std::cos(2 * kPi * 50 * t + shift + 0.3));
        }
    dsp::NominalPhasor phasor;
    phasor.configure(fs, f0, positions);
    const size_t span = phasor.addSpan(200);
    EXPECT_EQ(phasor.spanLength(span), 200u);
    std::vector<std::complex<double>> turned;
    for (size_t k = 0; k < positions; ++k) turned.push_back(phasor.turned(k, v[0][k], v[1][k], v[2][k]));
    // Windows starting at buffer position `at`: the rotation counts from the window's start.
    for (size_t at : {0u, 13u, 300u})
        for (size_t start : {0u, 37u, 400u}) {
            std::complex<double> sums[3];
            for (int p = 0; p < 3; ++p)
                for (size_t i = 0; i < 200; ++i) {
                    const double w = 0.5 - 0.5 * std::cos(2 * kPi * i / 200.0);
                    const size_t k = start + i;
                    sums[p] += w * v[p][at + k] * std::polar(1.0, -2 * kPi * f0 * double(k) / fs);
                }
            const std::complex<double> a = std::polar(1.0, 2 * kPi / 3);
            const std::complex<double> expected = (sums[0] + a * sums[1] + a * a * sums[2]) / 3.0;
            const std::complex<double> got = phasor.positive(span, turned.data(), at, start);
            EXPECT_NEAR(std::abs(got - expected), 0, 1e-9 * std::abs(expected)) << at << " " << start;
        }
    // Carried from window to window, the span agrees with summing it afresh, across a new epoch and
    // a move back too.
    dsp::NominalPhasor::Slide slide;
    slide.handle = span;
    slide.start = 50;
    const struct {
        size_t at;
        uint64_t epoch;
    } windows[] = {{0, 1}, {25, 1}, {50, 1}, {51, 1}, {250, 1}, {260, 2}, {285, 2}, {10, 2}, {35, 2}};
    for (const auto& w : windows) {
        const auto direct = phasor.positive(span, turned.data(), w.at, 50);
        const auto carried = phasor.positive(slide, turned.data(), w.at, w.epoch);
        EXPECT_NEAR(std::abs(carried - direct), 0, 1e-12 * std::abs(direct)) << w.at;
    }

    // The phase of a span advances by 2 pi (f - f0) per second of its start.
    const auto p1 = phasor.positive(span, turned.data(), 0, 0);
    const auto p2 = phasor.positive(span, turned.data(), 0, 200);
    EXPECT_NEAR(std::arg(p2 * std::conj(p1)), 2 * kPi * 1 * 200 / fs, 2e-3);
}

}  // namespace
