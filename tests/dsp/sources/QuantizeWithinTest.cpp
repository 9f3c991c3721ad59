/*
 * Checks a fast conversion of doubles to sample codes against the exact one, quantizeToType.
 * quantizeWithin gets values known only to within a tolerance and must return the code that holds
 * over the whole interval, or NaN to leave the value to the exact computation. quantizeMargin
 * tells how much further a value may stray before its code is in doubt. Hand-picked edge values
 * and random ones from fixed seeds are run through every type in kTypes.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dsp/sources/QuantizeWithin.h"
#include "dsp/sources/VirtualConfig.h"

namespace {

using dsp::SampleType;

// The types differ in their limits, so one value can fit in one and be out of range in another:
// -0.4 lies below zero for the unsigned types, and 65535.5 is past both 16-bit ones but well
// inside Int32.
constexpr SampleType kTypes[] = {SampleType::Int16, SampleType::Uint16, SampleType::Int32, SampleType::Uint32,
                                 SampleType::Float32};

// Compares the representation instead of the value: 0.0 == -0.0 holds, yet their bits differ in
// the sign.
uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// A result is either NaN (compute exactly) or what quantizeToType gives anywhere within the tolerance:
// the same bits for Float32, the same integer (either zero) otherwise.
void expectSound(const std::vector<double>& values, double tolerance, SampleType type) {
    std::vector<double> out(values.size());
    dsp::quantizeWithin(values.data(), static_cast<uint32_t>(values.size()), tolerance, type, out.data());
    for (size_t i = 0; i < values.size(); ++i) {
        // NaN is accepted for any value, so this helper alone cannot show that the fast path ever
        // answers; the plain values in the next test do that.
        if (std::isnan(out[i])) continue;
        const double v = values[i];
        // Both ends of the interval, the next doubles inside them, and the middle. Rounding never
        // decreases as its input grows, so a code that holds at both ends holds in between.
        for (double x :
             {v - tolerance, std::nextafter(v - tolerance, v), v, std::nextafter(v + tolerance, v), v + tolerance}) {
            const double exact = dsp::quantizeToType(x, type);
            ASSERT_TRUE(type == SampleType::Float32 ? bits(out[i]) == bits(exact) : out[i] == exact)
                << "value " << v << " tolerance " << tolerance << " type " << int(type);
        }
    }
}

TEST(QuantizeWithin, EveryResultIsTheExactOneOrLeftToIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Mixes halves, signed zeros, values around the 16-bit and 32-bit limits and non-finite input.
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold, and 3.4e38 * 1.5 is beyond
    // the largest float.
    const std::vector<double> edges = {0,      -0.0,    0.5,     -0.5,    2.5,      -2.5,         2.4999999,
                                       1e-300, -1e-300, 32767.4, 32767.5, -32768.5, 65535.5,      -0.4,
                                       1e10,   -1e10,   4.3e9,   2.15e9,  -2.15e9,  0x1p50 + 0.5, 1e300,
                                       nan,    inf,     -inf,    1.0 / 3, 16777217, 3.4e38 * 1.5};
    std::mt19937_64 random(3);
    std::vector<double> spread;
    // The range reaches past -32768 and 65535, so the 16-bit types see values both inside and
    // outside their limits.
    for (int i = 0; i < 40000; ++i) spread.push_back(std::uniform_real_distribution<double>(-70000, 70000)(random));
    for (SampleType type : kTypes) {
        // With 0.3 many integer results are in doubt: 7.3 could be as high as 7.6 and round to 8,
        // while 7.1 stays between 6.8 and 7.4 and is surely 7.
        for (double tolerance : {0.0, 1e-12, 1e-3, 0.3}) {
            expectSound(edges, tolerance, type);
            expectSound(spread, tolerance, type);
        }
    }
}

TEST(QuantizeWithin, TiesAndSignedZerosGoToTheExactComputation) {
    // Halves round away from zero, which no nearest-even rounding may guess.
    const double ties[] = {2.5, -2.5, 0.5, 1e5 + 0.5};
    double out[4];
    // The tolerance is 0, yet NaN is still required: nearest-even rounding would make 2.5 into 2,
    // where rounding away from zero gives 3.
    dsp::quantizeWithin(ties, 4, 0, SampleType::Int32, out);
    for (double x : out) EXPECT_TRUE(std::isnan(x));
    const double zeros[] = {0.0, -0.0, 1e-20, -1e-20};
    // 1e-20 give or take 1e-15 may lie on either side of zero, so the sign of the Float32 result
    // is unknown.
    dsp::quantizeWithin(zeros, 4, 1e-15, SampleType::Float32, out);
    for (double x : out) EXPECT_TRUE(std::isnan(x));
    // Away from the boundaries the fast result stands.
    const double plain[] = {2.2, -7.7, 40000.1, -1.25};
    // 40000.1 is so far past the Int16 limit that its clamped code 32767 is certain.
    dsp::quantizeWithin(plain, 4, 1e-6, SampleType::Int16, out);
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{2, -8, 32767, -1}));
}

// The margin claims no more than there is: every value within the tolerance plus anything below the
// margin quantises to the code, and quantizeWithin with that wider tolerance gives the code too.
TEST(QuantizeWithin, AnyValueWithinTheMarginQuantisesToTheCode) {
    std::mt19937_64 random(9);
    std::vector<double> values = {0,
                                  -0.0,
                                  0.5,
                                  2.5,
                                  -2.5,
                                  32767.4,
                                  -32768.5,
                                  65535.49,
                                  1e-30,
                                  1.0 / 3,
                                  0x1p50 + 2,
                                  3.4e38,
                                  std::numeric_limits<double>::quiet_NaN()};
    for (int i = 0; i < 20000; ++i) values.push_back(std::uniform_real_distribution<double>(-70000, 70000)(random));
    for (SampleType type : kTypes) {
        for (double tolerance : {0.0, 1e-9, 1e-3}) {
            for (double v : values) {
                double code = 0;
                const double margin = dsp::quantizeMargin(v, tolerance, type, code);
                // Written as a negation so that a NaN margin is skipped together with zero and
                // negative ones: none of them makes a claim to test.
                if (!(margin > 0)) continue;
                // Stays just inside the margin, because its end is not promised. A tolerance of
                // 0.001 with a margin of 0.3 gives a reach of 0.3007.
                const double reach = tolerance + margin * 0.999;
                for (double x : {v - reach, v, v + reach, std::nextafter(v - reach, v), std::nextafter(v + reach, v)}) {
                    const double exact = dsp::quantizeToType(x, type);
                    ASSERT_TRUE(type == SampleType::Float32 ? bits(exact) == bits(code) : exact == code)
                        << "value " << v << " tolerance " << tolerance << " margin " << margin << " type " << int(type);
                }
                double out = 0;
                // Ties the two functions together: over the widened interval quantizeWithin has to
                // give the code itself, and a NaN, which expectSound would let pass, does not
                // match a numeric code.
                dsp::quantizeWithin(&v, 1, reach, type, &out);
                ASSERT_TRUE(type == SampleType::Float32 ? bits(out) == bits(code) : out == code) << v;
            }
        }
    }
}

}  // namespace
