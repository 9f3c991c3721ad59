/*
 * Checks the vector helpers against the standard library, on chosen edge values and on random ones
 * from fixed seeds, so each run sees the same inputs. `frac` must equal x - floor(x) in every bit,
 * while `fastSin` may differ from `std::sin` by a small absolute bound. The same inputs then go
 * through four lanes at once.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dsp/sources/VectorMath.h"

namespace {

using dsp::Lanes;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The function on four lanes at once; every lane must give the scalar's bits.
template <class F>
void expectLanesMatchScalar(const std::vector<double>& xs, F f) {
    // Takes whole groups of four and leaves out a shorter tail, which is why the `frac` test pads
    // its list first.
    for (size_t i = 0; i + 4 <= xs.size(); i += 4) {
        const Lanes lanes = f(Lanes{xs[i], xs[i + 1], xs[i + 2], xs[i + 3]});
        for (int k = 0; k < 4; ++k) {
            // Comparing bits tells -0.0 from 0.0 and lets a NaN equal an identical NaN, neither of
            // which == does.
            ASSERT_EQ(std::bit_cast<uint64_t>(lanes[k]), std::bit_cast<uint64_t>(f(xs[i + k]))) << xs[i + k];
        }
    }
}

TEST(VectorMath, FracIsXMinusFloorBitForBit) {
    // Values where rounding bites. For -0x1p-1074 the floor is -1, and the difference rounds to
    // exactly 1.0, so the result can reach 1. From 0x1p52 on, doubles have no fraction.
    std::vector<double> xs = {0.0,          -0.0,          0.5,         -0.5,         1.0,           -1.0,
                              0x1p-1074,    -0x1p-1074,    1 - 0x1p-53, -1 + 0x1p-53, 0x1p51 + 0.5,  -0x1p51 - 0.5,
                              0x1p52 - 0.5, -0x1p52 + 0.5, 0x1p52,      -0x1p52,      0x1p60 + 4096, -1e300,
                              kInf,         -kInf,         kNaN,        12345.678};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-60, 60);
    for (int i = 0; i < 20000; ++i) {
        // Drawing the exponent evenly spreads the magnitudes over powers of two; a plain uniform
        // draw would give almost only large values.
        const double x = std::ldexp(std::uniform_real_distribution<double>(1, 2)(random), int(exponent(random)));
        xs.push_back(i % 2 ? -x : x);
    }
    while (xs.size() % 4) xs.push_back(3.25);
    for (double x : xs) {
        const double expected = x - std::floor(x);
        // Infinities end here too, since inf - inf is NaN; the bits of that NaN are left open.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(dsp::frac(x))) << x;
        } else {
            ASSERT_EQ(std::bit_cast<uint64_t>(dsp::frac(x)), std::bit_cast<uint64_t>(expected)) << x;
        }
    }
    expectLanesMatchScalar(xs, [](auto x) KV_INLINE_LAMBDA { return dsp::frac(x); });
}

TEST(VectorMath, FastSinStaysWithinItsBoundOfStdSin) {
    std::vector<double> xs;
    for (int i = -400000; i <= 400000; ++i) xs.push_back(i * (8 * M_PI / 400000));  // ±8π densely, zeros included
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> exponent(-30, 28);
    for (int i = 0; i < 200000; ++i) {
        const double x = std::ldexp(std::uniform_real_distribution<double>(1, 2)(random), int(exponent(random)));
        xs.push_back(i % 2 ? -x : x);
    }
    double worst = 0;
    for (double x : xs) worst = std::max(worst, std::abs(dsp::fastSin(x) - std::sin(x)));
    // The tolerance of the synthesis counts on a sine error of at most 2^-51.
    EXPECT_LE(worst, 0x1p-51);
    expectLanesMatchScalar(xs, [](auto x) KV_INLINE_LAMBDA { return dsp::fastSin(x); });

    // Beyond its range the caller gets NaN, which sends it to the exact computation.
    for (double x : {2 * dsp::kFastSinLimit, -1e300, kInf, -kInf, kNaN}) EXPECT_TRUE(std::isnan(dsp::fastSin(x))) << x;
}

}  // namespace
