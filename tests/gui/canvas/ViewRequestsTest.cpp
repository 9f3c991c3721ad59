/*
 * Turns canvases full of panels into view requests and checks the numbers that come back: span,
 * pre-roll, anchor and move count. The fixture's tests fill a CanvasHost through small helpers,
 * then call requestedSegmentViews with a capacity in seconds, or canvasPreRollSeconds for the
 * pre-roll alone. Panel order matters, because the first expanded plot can decide the span and
 * later steps address panels by index. The table-driven tests build a new host for each row, so no
 * panel leaks from one case into the next. The last test stands apart from the fixture and checks
 * the channel ids collected for contours.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/canvas/PanelKinds.h"
#include "gui/canvas/ViewRequests.h"

namespace {

using gui::PanelKind;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A valid plan whose pre-roll is (window + taps - 1 - hop x decimation) / rate.
dsp::SpectraPlan planOf(uint32_t decimation, uint64_t window, uint32_t hop, double rate) {
    dsp::SpectraPlan plan;
    plan.ok = true;
    plan.sampleRate = rate;
    plan.decimation = decimation;
    plan.hop = hop;
    plan.rawSamplesPerFft = window;
    return plan;
}

// Starts with one empty canvas at index 0, which add() and canvas() rely on. A test that replaces
// host_ has to call addCanvas again before it adds a panel.
class ViewRequests : public ::testing::Test {
protected:
    ViewRequests() { gui::addCanvas(host_); }

    gui::Panel& add(PanelKind kind) {
        std::string error;
        gui::Panel* panel = gui::addPanel(host_, 0, kind, error);
        EXPECT_NE(panel, nullptr) << error;
        return *panel;
    }
    gui::Panel& plot(double seconds) {
        gui::Panel& panel = add(PanelKind::Plot);
        panel.wave.windowSeconds = seconds;
        return panel;
    }
    // The default plan is not ok, so a spectrogram added without one widens the span but brings no
    // pre-roll.
    gui::Panel& spectro(double seconds, const dsp::SpectraPlan& plan = {}) {
        gui::Panel& panel = add(PanelKind::Spectro);
        panel.spectro->windowSeconds = seconds;
        panel.spectro->plan = plan;
        return panel;
    }
    gui::Panel& trend(gui::AnalysisScope scope, double tailMs) {
        gui::Panel& panel = add(PanelKind::Trend);
        panel.trend.scope = scope;
        panel.trend.tailMs = tailMs;
        return panel;
    }
    // There must be one request per canvas, empty canvases included. at(0) throws on an empty
    // result, so a missing request fails the test instead of reading past the end.
    gui::CanvasViewRequest request(double capacity) {
        const std::vector<gui::CanvasViewRequest> requests = gui::requestedSegmentViews(host_, capacity);
        EXPECT_EQ(requests.size(), host_.canvases.size());
        return requests.at(0);
    }
    gui::WaveCanvas& canvas() { return host_.canvases[0]; }

    gui::CanvasHost host_;
};

// A span of 0 means no expanded panel. The collapsed spectrogram would otherwise give 3584 / 10000
// = 0.3584 s of pre-roll, so both numbers show that it is skipped.
TEST_F(ViewRequests, ACanvasWithoutVisiblePanelsNeedsNothing) {
    EXPECT_EQ(request(10).spanSeconds, 0.0);
    plot(5).collapsed = true;
    spectro(3, planOf(1, 4096, 512, 10000)).collapsed = true;
    const gui::CanvasViewRequest r = request(10);
    EXPECT_EQ(r.spanSeconds, 0.0);
    EXPECT_EQ(r.preRollSeconds, 0.0);
}

// Visible panels that name no width still need data, hence 1 s here against 0 for an empty canvas.
TEST_F(ViewRequests, PanelsWithoutAWidthAskForOneSecond) {
    add(PanelKind::MeterRow);
    add(PanelKind::Measure);
    const gui::CanvasViewRequest r = request(10);
    EXPECT_EQ(r.spanSeconds, 1.0);
    EXPECT_EQ(r.preRollSeconds, 0.0);
}

TEST_F(ViewRequests, TheSpanIsTheLeadPlotWhenWidthsAreSharedRaisedBySpectrograms) {
    plot(2);
    plot(5);
    // Unshared widths take the widest plot, max(2, 5) = 5; shared ones take the first expanded
    // plot, 2, although a wider one follows.
    canvas().group.shared = false;
    EXPECT_EQ(request(0).spanSeconds, 5.0);
    canvas().group.shared = true;
    EXPECT_EQ(request(0).spanSeconds, 2.0);
    canvas().panels[0].collapsed = true;  // the 5 s plot leads now, alone
    EXPECT_EQ(request(0).spanSeconds, 5.0);
    canvas().panels[0].collapsed = false;
    // Spectrograms stay outside the sharing: the result is max(lead plot 2, spectrogram 8) = 8.
    spectro(8);
    EXPECT_EQ(request(0).spanSeconds, 8.0);
    EXPECT_EQ(request(0).preRollSeconds, 0.0);  // no valid plan
}

TEST_F(ViewRequests, AnAnalysisTailFitsBesideTheSpectrogramPreRoll) {
    struct Case {
        const char* name;
        double preRollRaw;  // raw samples of pre-roll at 10 kHz, hop 1000
        gui::AnalysisScope scope;
        double tailMs;
        double capacity;
        double span;
    };
    using S = gui::AnalysisScope;
    // With a capacity, the tail gets what the pre-roll leaves, 10 - 1 = 9 s, but at least 0.05 s
    // even when nothing is left. With a capacity of 0 or less the tail is taken whole, with a
    // floor of 1 s. Where the tail counts as none, that floor does not apply and the spectrogram's
    // own 0.02 s remains.
    const Case cases[] = {
        {"pre-roll 1 s, capacity 10 s", 10000, S::TailMs, 30000, 10, 9},
        {"pre-roll 10 s leaves the minimum", 100000, S::TailMs, 30000, 10, 0.05},
        {"an anchor window counts too", 10000, S::Anchor, 30000, 10, 9},
        {"a screen scope asks for no tail", 10000, S::Screen, 30000, 10, 0.02},
        {"a cursor scope asks for no tail", 10000, S::CursorAB, 30000, 10, 0.02},
        {"a short tail", 0, S::TailMs, 5, 10, 0.02},
        {"no capacity: at least a second", 10000, S::TailMs, 500, 0, 1},
        {"no capacity: the whole tail", 10000, S::TailMs, 30000, -1, 30},
        {"capacity below the minimum room", 0, S::TailMs, 30000, 0.01, 0.05},
        {"an unbounded tail is held by the capacity", 10000, S::TailMs, 1e300, 10, 9},
        {"an unbounded tail without capacity stays finite", 0, S::TailMs, 1e300, 0, 1e297},
        {"an infinite tail counts as none", 10000, S::TailMs, kInf, 10, 0.02},
        {"a NaN tail counts as none", 10000, S::TailMs, kNaN, 0, 0.02},
    };
    for (const Case& c : cases) {
        host_ = gui::CanvasHost();
        gui::addCanvas(host_);
        // A window of 1000 + raw with a hop of 1000 and no decimation cancels the hop, so the
        // pre-roll is exactly raw / 10000 seconds.
        spectro(0.02, planOf(1, 1000 + uint64_t(c.preRollRaw), 1000, 10000));
        trend(c.scope, c.tailMs);
        const gui::CanvasViewRequest r = request(c.capacity);
        // The tolerance scales with the span because the expected values run from 0.02 to 1e297.
        EXPECT_NEAR(r.spanSeconds, c.span, c.span * 1e-12) << c.name;
        // The pre-roll is reported uncut, even the 10 s one that uses up the whole capacity.
        EXPECT_NEAR(r.preRollSeconds, c.preRollRaw / 10000, 1e-12) << c.name;
    }
}

// Without a spectrogram to hide it, the lower bound of a tail shows: 5 ms is raised to 10 ms.
// Without a capacity the 1 s floor wins, for 5 ms and 500 ms alike.
TEST_F(ViewRequests, AShortTailAloneAsksForTenMilliseconds) {
    trend(gui::AnalysisScope::TailMs, 5);
    EXPECT_DOUBLE_EQ(request(10).spanSeconds, 0.01);
    EXPECT_DOUBLE_EQ(request(0).spanSeconds, 1.0);
    canvas().panels[0].trend.tailMs = 500;
    EXPECT_DOUBLE_EQ(request(0).spanSeconds, 1.0);
}

TEST_F(ViewRequests, HistogramAndXYTailsCountLikeTheTrend) {
    gui::Panel& histogram = add(PanelKind::Histogram);
    histogram.histogram.scope = gui::AnalysisScope::TailMs;
    histogram.histogram.tailMs = 2500;
    EXPECT_DOUBLE_EQ(request(10).spanSeconds, 2.5);
    gui::Panel& xy = add(PanelKind::XY);
    xy.xy.scope = gui::AnalysisScope::Anchor;
    xy.xy.tailMs = 4000;
    // The longest tail wins, max(2.5, 4) = 4, and collapsing the XY panel brings back 2.5.
    EXPECT_DOUBLE_EQ(request(10).spanSeconds, 4.0);
    canvas().panels[1].collapsed = true;
    EXPECT_DOUBLE_EQ(request(10).spanSeconds, 2.5);
}

// Infinite, NaN and negative widths are ignored, leaving the 1 s of panels without a width. A
// finite width passes as it is, however large: the capacity of 10 holds back tails, not plot
// widths.
TEST_F(ViewRequests, UnboundedWidthsNeverReachThePlanner) {
    plot(kInf);
    spectro(kNaN);
    EXPECT_EQ(request(10).spanSeconds, 1.0);
    canvas().panels[0].wave.windowSeconds = 1e300;
    EXPECT_EQ(request(10).spanSeconds, 1e300);
    canvas().panels[0].wave.windowSeconds = -3;
    EXPECT_EQ(request(10).spanSeconds, 1.0);
}

// The second canvas has no panels, yet it keeps its place in the result and reports its own
// position and move count with a span of 0.
TEST_F(ViewRequests, EachCanvasReportsItsPositionAndMoves) {
    plot(2);
    spectro(1, planOf(1, 4096, 512, 10000));
    canvas().viewPos = 12.5;
    canvas().viewPosChanges = 7;
    gui::addCanvas(host_);
    host_.canvases[1].viewPos = 3;
    host_.canvases[1].viewPosChanges = 9;
    const std::vector<gui::CanvasViewRequest> requests = gui::requestedSegmentViews(host_, 10);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].anchorSeconds, 12.5);
    EXPECT_EQ(requests[0].moveCount, 7u);
    EXPECT_EQ(requests[0].spanSeconds, 2.0);
    EXPECT_DOUBLE_EQ(requests[0].preRollSeconds, 0.3584);
    EXPECT_EQ(requests[1].anchorSeconds, 3.0);
    EXPECT_EQ(requests[1].moveCount, 9u);
    EXPECT_EQ(requests[1].spanSeconds, 0.0);
    EXPECT_EQ(requests[1].preRollSeconds, 0.0);
}

TEST_F(ViewRequests, PreRollOfTheSpectrograms) {
    struct Case {
        const char* name;
        dsp::SpectraPlan plan;
        double preRoll;
    };
    dsp::SpectraPlan invalid = planOf(1, 4096, 512, 10000);
    invalid.ok = false;
    // Decimation 4 gives 4096 + 112 - 256 × 4 = 3184 samples, and 3184 / 40000 = 0.0796 s. The
    // filter adds 28 samples per unit of decimation up to 4096, so 8192 still adds 28 × 4096 =
    // 114688. A hop of 1052 × 4 = 4208 equals window plus filter, which leaves exactly 0.
    const Case cases[] = {
        {"no decimation", planOf(1, 4096, 512, 10000), 0.3584},
        {"decimation 4 adds 112 filter samples", planOf(4, 4096, 256, 40000), 0.0796},
        {"a decimation of 0 counts as 1", planOf(0, 4096, 512, 10000), 0.3584},
        {"a hop of 0 counts as 1", planOf(1, 4097, 0, 10000), 0.4096},
        {"the filter is capped above 4096", planOf(8192, 8192 * 16, 1, 1e6), (8192.0 * 16 + 114688 - 8192) / 1e6},
        {"a hop past the window", planOf(4, 4096, 1052, 40000), 0.0},
        {"an invalid plan", invalid, 0.0},
        {"no rate", planOf(1, 4096, 512, 0), 0.0},
        {"a NaN rate", planOf(1, 4096, 512, kNaN), 0.0},
    };
    for (const Case& c : cases) {
        host_ = gui::CanvasHost();
        gui::addCanvas(host_);
        spectro(1, c.plan);
        EXPECT_NEAR(gui::canvasPreRollSeconds(canvas()), c.preRoll, 1e-12) << c.name;
    }
    // The largest over the expanded spectrograms.
    host_ = gui::CanvasHost();
    gui::addCanvas(host_);
    spectro(1, planOf(1, 4096, 512, 10000));
    spectro(1, planOf(4, 4096, 256, 40000));
    // Its 40448 / 10000 = 4.0448 s would be the largest if collapsed panels counted.
    spectro(1, planOf(1, 40960, 512, 10000)).collapsed = true;
    plot(1);
    EXPECT_DOUBLE_EQ(gui::canvasPreRollSeconds(canvas()), 0.3584);
    // A spectrogram panel without its state is passed over, so the second one's 0.0796 s becomes
    // the largest.
    canvas().panels[0].spectro.reset();
    EXPECT_DOUBLE_EQ(gui::canvasPreRollSeconds(canvas()), 0.0796);
}

TEST(ContourChannels, AnalogCodesThenDigitalBitsWithTheHighBit) {
    gui::WaveWidget wave;
    wave.traces = {{3, ""}, {1, ""}, {3, ""}, {9, ""}};
    wave.digitalRows = {{2, ""}, {70, ""}, {2, ""}};
    // Ids come out sorted and without duplicates, and an id must lie below its channel count:
    // analog 9 is dropped at 8 and digital 70 at 64.
    EXPECT_EQ(gui::contourChannelIds(wave, 8, 64), (std::vector<uint16_t>{1, 3, 0x8002}));
    // Raising the counts to 10 and 71 just admits both; digital 70 is 0x46, so with the high bit
    // it becomes 0x8046.
    EXPECT_EQ(gui::contourChannelIds(wave, 10, 71), (std::vector<uint16_t>{1, 3, 9, 0x8002, 0x8046}));
    EXPECT_TRUE(gui::contourChannelIds(wave, 0, 0).empty());
}

}  // namespace
