#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "dsp/processing/PowerEvents.h"

namespace {

using dsp::EventFit;
using dsp::EventOptions;
using dsp::PhasePoint;

constexpr double kPi = 3.14159265358979323846;

// Phase of a signal whose frequency steps (or ramps over `tau`) from f0 to f1 at `start`, with a
// phase jump there, sampled every `spacing` seconds from `first`.
struct Event {
    double start = 0, f0 = 50, f1 = 50, tau = 0, jumpDeg = 0;
};

double phaseOf(const Event& e, double t) {
    const double u = t - e.start;
    if (u <= 0) return 2 * kPi * e.f0 * t;
    const double base = 2 * kPi * e.f0 * e.start + e.jumpDeg * kPi / 180;
    if (u < e.tau) return base + 2 * kPi * (e.f0 * u + (e.f1 - e.f0) * u * u / (2 * e.tau));
    return base + 2 * kPi * (e.f0 * e.tau / 2 + e.f1 * (u - e.tau / 2));
}

std::vector<PhasePoint> track(const Event& e, double first, double spacing, int count, double noise = 0) {
    std::vector<PhasePoint> points;
    uint32_t seed = 99;
    for (int k = 0; k < count; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const double t = first + k * spacing;
        points.push_back({t, phaseOf(e, t) + noise * (double(seed >> 8) / double(1u << 24) - 0.5)});
    }
    return points;
}

// Least squares of the event model at a fixed start and ramp, straight from its definition.
struct DirectFit {
    double x[4];
    double sse;
};

DirectFit directFit(const std::vector<PhasePoint>& points, double t0, double tau) {
    const auto basis = [&](double t, double g[4]) {
        const double u = t - t0;
        g[0] = 1;
        g[1] = u > 0;
        if (u <= 0) {
            g[2] = 2 * kPi * u;
            g[3] = 0;
        } else if (u < tau) {
            g[2] = 2 * kPi * (u - u * u / (2 * tau));
            g[3] = 2 * kPi * u * u / (2 * tau);
        } else {
            g[2] = 2 * kPi * tau / 2;
            g[3] = 2 * kPi * (u - tau / 2);
        }
    };
    // Phases relative to the first point keep the normal equations well scaled.
    const double ref = points[0].phase;
    double a[4][5] = {};
    for (const PhasePoint& p : points) {
        double g[4];
        basis(p.time, g);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) a[i][j] += g[i] * g[j];
            a[i][4] += g[i] * (p.phase - ref);
        }
    }
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = a[r][c] / a[c][c];
            for (int k = 0; k < 5; ++k) a[r][k] -= f * a[c][k];
        }
    DirectFit fit{};
    for (int i = 0; i < 4; ++i) fit.x[i] = a[i][4] / a[i][i];
    fit.x[0] += ref;
    for (const PhasePoint& p : points) {
        double g[4];
        basis(p.time, g);
        const double model = fit.x[0] + fit.x[1] * g[1] + fit.x[2] * g[2] + fit.x[3] * g[3];
        fit.sse += (p.phase - model) * (p.phase - model);
    }
    return fit;
}

TEST(PowerEvents, RefusesShortOrDegenerateTracks) {
    EventOptions options;  // 8 points per side: at least 18 points
    EventFit fit;
    fit.t0 = 5;
    EXPECT_EQ(dsp::detectEvent(track(Event{}, 0, 0.01, 17), options, fit), 2);
    EXPECT_EQ(fit.t0, 0.0);
    EXPECT_FALSE(fit.detected);

    std::vector<PhasePoint> same(40, PhasePoint{1.0, 0.0});
    for (size_t k = 0; k < same.size(); ++k) same[k].phase = double(k);
    EXPECT_EQ(dsp::detectEvent(same, options, fit), 1);
    EXPECT_EQ(fit.kind, EventFit::None);

    EventOptions noTaus;
    noTaus.tauCandidatesMs.clear();
    EXPECT_EQ(dsp::detectEvent(track({0.2, 50, 51}, 0, 0.01, 40), noTaus, fit), 1);

    // A straight line: nothing to explain, confidence 0.
    EXPECT_EQ(dsp::detectEvent(track(Event{}, 100, 0.01, 40), options, fit), 1);
    EXPECT_LT(fit.lineResidual, 1e-6);
    EXPECT_EQ(fit.confidence, 0.0);
    EXPECT_FALSE(fit.detected);
}

TEST(PowerEvents, DetectsCleanStepsAndJumps) {
    struct Case {
        const char* what;
        Event event;
        uint8_t kind;
    };
    // Far from zero, as after a long run, and just after a point: a start on a point would fit as
    // well one point earlier, since that point then lies on both lines.
    const double start = 1000.2 + 1e-6;
    const Case cases[] = {
        {"frequency step", {start, 50, 51, 0, 0}, EventFit::FrequencyStep},
        {"phase jump", {start, 50, 50, 0, 10}, EventFit::PhaseJump},
        {"both", {start, 50, 49.5, 0, -20}, EventFit::Both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventFit fit;
        ASSERT_EQ(dsp::detectEvent(track(c.event, 1000, 0.01, 40), EventOptions{}, fit), 0);
        EXPECT_TRUE(fit.detected);
        EXPECT_EQ(fit.kind, c.kind);
        EXPECT_NEAR(fit.t0, start, 0.01);
        EXPECT_NEAR(fit.f1 - fit.f0, c.event.f1 - c.event.f0, 1e-3);
        EXPECT_NEAR(fit.f0, c.event.f0, 1e-3);
        // No point falls inside the shortest ramp, which the fit takes: its jump includes the half
        // ramp that the model adds after it.
        EXPECT_DOUBLE_EQ(fit.tau, 0.001);
        const double jump = c.event.jumpDeg + 180 * (c.event.f1 - c.event.f0) * fit.tau;
        EXPECT_NEAR(fit.phaseJumpDeg, jump, 0.01);
        EXPECT_NEAR(fit.dtheta, jump * kPi / 180, 1e-4);
        EXPECT_GT(fit.confidence, 0.999);
        EXPECT_LT(fit.residual, 1e-4);
        EXPECT_GT(fit.lineResidual, 10 * fit.residual);
    }
}

// A noisy ramp: the fit is the least-squares solution at its start and ramp duration, no worse
// than the best of the grid, and the sizes and uncertainties describe the event.
TEST(PowerEvents, NoisyRampIsTheLeastSquaresFit) {
    const Event ramp{500.1234, 50.02, 50.52, 0.010, 3};
    const std::vector<PhasePoint> points = track(ramp, 500, 0.0025, 100, 0.004);
    EventFit fit;
    ASSERT_EQ(dsp::detectEvent(points, EventOptions{}, fit), 0);
    EXPECT_EQ(fit.kind, EventFit::Both);
    EXPECT_DOUBLE_EQ(fit.tau, 0.010);
    EXPECT_NEAR(fit.t0, ramp.start, 0.002);
    EXPECT_NEAR(fit.f1 - fit.f0, 0.5, 0.02);
    EXPECT_NEAR(fit.phaseJumpDeg, 3, 0.5);
    EXPECT_GT(fit.frequencyStepSigma, 0);
    EXPECT_LT(fit.frequencyStepSigma, 0.02);
    EXPECT_GT(fit.phaseJumpSigmaDeg, 0);

    const DirectFit direct = directFit(points, fit.t0, fit.tau);
    EXPECT_NEAR(fit.theta0, direct.x[0], 1e-6);
    EXPECT_NEAR(fit.dtheta, direct.x[1], 1e-6);
    EXPECT_NEAR(fit.f0, direct.x[2], 1e-6);
    EXPECT_NEAR(fit.f1, direct.x[3], 1e-6);
    EXPECT_NEAR(fit.residual, std::sqrt(direct.sse / points.size()), 1e-9);
    double gridBest = 1e300;
    for (double tau : {0.001, 0.005, 0.010, 0.020})
        for (size_t j = 8; j <= points.size() - 8; ++j)
            gridBest = std::min(gridBest, directFit(points, points[j].time, tau).sse);
    EXPECT_LE(direct.sse, gridBest * (1 + 1e-9));
    // Noise of 0.004 rad peak to peak is about 0.00115 rad RMS.
    EXPECT_NEAR(fit.residual, 0.004 / std::sqrt(12.0), 0.0003);

    // A higher confidence bar than the fit reaches keeps the kind but detects nothing.
    EventOptions strict;
    strict.minConfidence = 1.0;
    EXPECT_EQ(dsp::detectEvent(points, strict, fit), 1);
    EXPECT_EQ(fit.kind, EventFit::Both);
    EXPECT_FALSE(fit.detected);
}

// Whatever the track, no start and ramp of the grid fits better than the chosen event.
TEST(PowerEvents, NoCandidateOfTheGridFitsBetter) {
    struct Case {
        const char* what;
        Event event;
        double first, spacing;
        int count;
        double noise;
        std::vector<double> taus;
        uint32_t perSide;
    };
    const Case cases[] = {
        {"noise only", {0, 50, 50, 0, 0}, 3, 0.0025, 170, 0.01, {1, 5, 10, 20}, 8},
        {"small step in noise", {3.2001, 50, 50.05, 0, 0}, 3, 0.0025, 170, 0.002, {1, 5, 10, 20}, 8},
        {"jump on a point", {7.25, 49.9, 49.9, 0, 2}, 7, 0.0025, 170, 0.0005, {1, 5, 10, 20}, 8},
        {"ramp", {10.37, 50, 51, 0.02, -1}, 10, 0.0025, 170, 0.001, {1, 5, 10, 20}, 8},
        {"dense, repeated and zero taus", {2.0503, 50, 49.7, 0.01, 0}, 2, 0.0004, 300, 0.0003, {5, 0, 5, 20}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<PhasePoint> points = track(c.event, c.first, c.spacing, c.count, c.noise);
        EventOptions options;
        options.tauCandidatesMs = c.taus;
        options.minPointsPerSide = c.perSide;
        EventFit fit;
        ASSERT_NE(dsp::detectEvent(points, options, fit), 2);
        double gridBest = 1e300;
        for (double tau : c.taus)
            for (size_t j = c.perSide; j <= points.size() - c.perSide; ++j)
                gridBest = std::min(gridBest, directFit(points, points[j].time, tau / 1000).sse);
        const double sse = fit.residual * fit.residual * double(points.size());
        EXPECT_LE(sse, gridBest * (1 + 1e-9) + 1e-15);
    }
}

TEST(PowerEvents, ModelEvaluation) {
    EventFit e;
    e.t0 = 2;
    e.f0 = 50;
    e.f1 = 52;
    e.tau = 0.1;
    e.theta0 = 1;
    e.dtheta = 0.5;
    EXPECT_EQ(e.frequencyAt(1.9), 50);
    EXPECT_EQ(e.frequencyAt(2), 50);
    EXPECT_NEAR(e.frequencyAt(2.05), 51, 1e-9);
    EXPECT_EQ(e.frequencyAt(2.2), 52);
    EXPECT_NEAR(e.phaseAt(1.9), 1 - 2 * kPi * 5, 1e-9);
    EXPECT_EQ(e.phaseAt(2), 1);
    EXPECT_NEAR(e.phaseAt(2 + 1e-12), 1.5, 1e-9);
    // Continuous at the end of the ramp, and the phase advances at the mean frequency during it.
    EXPECT_NEAR(e.phaseAt(2.1 - 1e-12), e.phaseAt(2.1), 1e-9);
    EXPECT_NEAR(e.phaseAt(2.1), 1.5 + 2 * kPi * 51 * 0.1, 1e-9);
    EXPECT_NEAR(e.phaseAt(2.3) - e.phaseAt(2.1), 2 * kPi * 52 * 0.2, 1e-9);

    e.tau = 0;
    EXPECT_EQ(e.frequencyAt(2), 50);
    EXPECT_EQ(e.frequencyAt(2 + 1e-9), 52);
    EXPECT_NEAR(e.phaseAt(2.1), 1.5 + 2 * kPi * 52 * 0.1, 1e-9);
}

}  // namespace
