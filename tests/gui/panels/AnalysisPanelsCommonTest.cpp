/*
 * Checks the arithmetic the analysis panels share: a scope and its inputs become a half-open
 * sample range in an AnalysisFeed, and buildInput or captureFrozenInput turns that feed into
 * samples for the statistics. Further tests cover the refresh clock, the short texts and two
 * toolbar widgets, which are drawn in headless ImGui frames. Many stores hold samples equal to
 * their own index, so a wrong offset or stride shows in the value itself.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

#include "gui/canvas/CanvasRanges.h"
#include "gui/canvas/PanelKindOps.h"
#include "gui/canvas/ToolbarContext.h"
#include "gui/panels/AnalysisPanelsCommon.h"
#include "gui/panels/AnalysisPanelsToolbar.h"
#include "tests/support/HeadlessImGui.h"

namespace {

using gui::AnalysisScope;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 100000 samples at 10000 Hz are 10 seconds, so 1 ms is 10 samples and a 250 ms tail takes the
// last 2500.
gui::AnalysisRangeInputs inputs(AnalysisScope scope, double tailMs = 250) {
    gui::AnalysisRangeInputs in;
    in.scope = scope;
    in.tailMs = tailMs;
    in.held = 100000;
    in.rate = 10000;
    return in;
}

// Samples whose value is their own index, in one trace of `window` samples.
dsp::ChannelStore countingStore(uint64_t window, uint64_t samples) {
    dsp::ChannelStore store;
    store.configure(2, 0, window);
    std::vector<float> values(samples);
    // A float holds whole numbers exactly up to 16777216, far above the largest index used here,
    // so values can be compared for equality.
    for (uint64_t i = 0; i < samples; ++i) values[i] = float(i);
    for (uint64_t at = 0; at < samples; at += 50000) {
        // Blocks have at most 50000 samples and the last may be shorter. Both traces get the same
        // data and so stay equally long.
        const auto n = uint32_t(std::min<uint64_t>(50000, samples - at));
        store.onAnalog(0, values.data() + at, n);
        store.onAnalog(1, values.data() + at, n);
    }
    return store;
}

// Sample n lies at n / rate + t0 seconds, so at the default 1000 Hz sample 1500 is at 1.5. An
// empty or reversed range makes the feed invalid.
gui::AnalysisFeed feedOf(uint64_t begin, uint64_t end, double rate = 1000, double t0 = 0) {
    gui::AnalysisFeed feed;
    feed.begin = begin;
    feed.end = end;
    feed.rate = rate;
    feed.t0 = t0;
    feed.valid = begin < end;
    return feed;
}

TEST(AnalysisRange, EachScopeGivesItsRangeClampedToTheHeldSamples) {
    struct Case {
        const char* name;
        gui::AnalysisRangeInputs in;
        uint64_t begin, end;
        bool valid, clipped;
    };
    auto screen = [](uint64_t b, uint64_t e) {
        gui::AnalysisRangeInputs in = inputs(AnalysisScope::Screen);
        in.screenValid = true;
        in.screenBegin = b;
        in.screenEnd = e;
        return in;
    };
    auto cursors = [](uint64_t a, uint64_t b) {
        gui::AnalysisRangeInputs in = inputs(AnalysisScope::CursorAB);
        in.cursorsValid = true;
        in.cursorA = a;
        in.cursorB = b;
        return in;
    };
    // The window is centred on the anchor and tailMs is its whole width: 5 s is sample 50000 and
    // 100 ms are 1000 samples, giving 49500 to 50500. t0 is taken off first, so 105 s on a span
    // starting at 100 s gives the same range.
    auto anchor = [](double seconds, double tailMs, double t0 = 0) {
        gui::AnalysisRangeInputs in = inputs(AnalysisScope::Anchor, tailMs);
        in.anchorAvailable = true;
        in.anchorSeconds = seconds;
        in.t0 = t0;
        return in;
    };
    gui::AnalysisRangeInputs noRate = screen(0, 10);
    noRate.rate = 0;
    gui::AnalysisRangeInputs nanRate = inputs(AnalysisScope::TailMs);
    nanRate.rate = kNaN;
    // 1000 ms would be 10000 samples, but a tail takes what is there and is not reported as
    // clipped, unlike the other scopes.
    gui::AnalysisRangeInputs few = inputs(AnalysisScope::TailMs, 1000);
    few.held = 300;
    // Clipped and valid are independent: an anchor at 20 s would be sample 200000, so its range
    // collapses at the end, invalid and clipped. Near the start, 0.01 s is sample 100, and 5000
    // samples to each side run from -4900 to 5100, cut to begin at 0. A NaN or negative tail falls
    // back to the newest sample, an infinite one to all that is held.
    const Case cases[] = {
        {"screen", screen(1000, 5000), 1000, 5000, true, false},
        {"screen ending at the newest sample is not cut", screen(90000, 100000), 90000, 100000, true, false},
        {"screen beyond the held samples", screen(90000, 100500), 90000, 100000, true, true},
        {"no screen range", inputs(AnalysisScope::Screen), 0, 0, false, false},
        {"no rate", noRate, 0, 0, false, false},
        {"NaN rate", nanRate, 0, 0, false, false},
        {"tail", inputs(AnalysisScope::TailMs, 250), 97500, 100000, true, false},
        {"tail shorter than a sample", inputs(AnalysisScope::TailMs, 0.01), 99999, 100000, true, false},
        {"tail longer than what is held", few, 0, 300, true, false},
        {"tail of 1e300 ms", inputs(AnalysisScope::TailMs, 1e300), 0, 100000, true, false},
        {"infinite tail", inputs(AnalysisScope::TailMs, kInf), 0, 100000, true, false},
        {"NaN tail", inputs(AnalysisScope::TailMs, kNaN), 99999, 100000, true, false},
        {"negative tail", inputs(AnalysisScope::TailMs, -5), 99999, 100000, true, false},
        {"cursors A before B", cursors(2000, 3000), 2000, 3000, true, false},
        {"cursors B before A", cursors(3000, 2000), 2000, 3000, true, false},
        {"cursors beyond the held samples", cursors(99000, 120000), 99000, 100000, true, true},
        {"no cursors", inputs(AnalysisScope::CursorAB), 0, 0, false, false},
        {"anchor", anchor(5.0, 100), 49500, 50500, true, false},
        {"anchor on a loaded span", anchor(105.0, 100, 100.0), 49500, 50500, true, false},
        {"anchor near the start", anchor(0.01, 1000), 0, 5100, true, true},
        {"anchor past the end", anchor(20.0, 1000), 100000, 100000, false, true},
        {"anchor with an infinite window", anchor(5.0, kInf), 0, 100000, true, true},
        {"anchor at an infinite time", anchor(kInf, 100), 100000, 100000, false, true},
        {"anchor at a NaN time", anchor(kNaN, 100), 0, 0, false, true},
        {"no anchor", inputs(AnalysisScope::Anchor), 0, 0, false, false},
    };
    for (const Case& c : cases) {
        const gui::AnalysisFeed feed = gui::analysisRange(c.in);
        EXPECT_EQ(feed.begin, c.begin) << c.name;
        EXPECT_EQ(feed.end, c.end) << c.name;
        EXPECT_EQ(feed.valid, c.valid) << c.name;
        EXPECT_EQ(feed.clipped, c.clipped) << c.name;
    }
}

TEST(AnalysisRange, AnInvalidRangeSaysWhy) {
    // rfind with position 0 tests for a prefix, so the rest of such a sentence may change without
    // failing here.
    EXPECT_EQ(gui::analysisRangeWhy(AnalysisScope::CursorAB, false, 1000).rfind("本画布没有可用的游标 A~B", 0), 0u);
    EXPECT_EQ(gui::analysisRangeWhy(AnalysisScope::Anchor, true, 1000).rfind("该画布已静止", 0), 0u);
    EXPECT_EQ(gui::analysisRangeWhy(AnalysisScope::Anchor, false, 1000).rfind("当前不是回放源", 0), 0u);
    EXPECT_EQ(gui::analysisRangeWhy(AnalysisScope::Screen, false, 1000), "这一帧还没有可统计的样本区间");
    EXPECT_EQ(gui::analysisRangeWhy(AnalysisScope::TailMs, false, 0), "还没有生效的采样率：先应用一份信号源配置");
}

// A canvas the loader did not serve hands its trend the times its range asks for, so that the time
// axis shows blank beyond the samples held; a served canvas, or a scope of the store's newest
// samples, leaves the axis to the data.
TEST(AnalysisRange, ACanvasTheLoaderDidNotServeSpansItsOwnTimes) {
    // At 1000 Hz the 20000 samples last 20 s, so with the time origin at 100 the data covers 100
    // to 120 s.
    const dsp::ChannelStore store = countingStore(65536, 20000);
    const dsp::RunContext context = [] {
        dsp::RunContext c;
        c.configured = true;
        c.sampleRate = 1000;
        return c;
    }();
    gui::ToolbarContext toolbar;
    toolbar.playback = toolbar.anchored = true;
    toolbar.timeOriginSeconds = 100;
    gui::CanvasRanges ranges;
    ranges.screenValid = true;
    ranges.screenFirst = 19000;
    ranges.screenEnd = 21000;  // 1 s beyond the 20 s held
    ranges.screenT0 = 119;
    ranges.screenT1 = 121;
    ranges.anchorValid = true;
    // Right at the end of the data: 250 ms around it asks for 119.875 to 120.125 s, half of it
    // blank.
    ranges.anchorSeconds = 120;
    gui::PanelFrame frame;
    frame.store = &store;
    frame.context = &context;
    frame.toolbar = &toolbar;
    frame.ranges = &ranges;
    struct Case {
        AnalysisScope scope;
        bool squeezed, ownSpan;
        double t0, t1;
    };
    // squeezed marks a canvas the loader did not serve; the last case is a served one, where both
    // span times stay 0.
    const Case cases[] = {{AnalysisScope::Screen, true, true, 119, 121},
                          {AnalysisScope::Anchor, true, true, 119.875, 120.125},
                          {AnalysisScope::TailMs, true, false, 0, 0},
                          {AnalysisScope::Screen, false, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.scope));
        ranges.squeezed = c.squeezed;
        const gui::AnalysisFeed feed = gui::analysisFeedFor(c.scope, 250, {0}, frame);
        EXPECT_EQ(feed.ownSpan, c.ownSpan);
        EXPECT_DOUBLE_EQ(feed.spanT0, c.t0);
        EXPECT_DOUBLE_EQ(feed.spanT1, c.t1);
        if (c.scope == AnalysisScope::Screen) {
            EXPECT_EQ(feed.end, 20000u) << "the statistics see only the samples held";
            EXPECT_TRUE(feed.clipped);
        }
    }
}

TEST(AnalysisRange, TheHeldCountIsTheSlowestBoundChannel) {
    dsp::ChannelStore store;
    store.configure(3, 0, 1024);
    const std::vector<float> v(100, 1.0f);
    store.onAnalog(0, v.data(), 100);
    store.onAnalog(1, v.data(), 60);
    store.onAnalog(2, v.data(), 80);
    // With no channel given, or only one outside the store, the count is 100, that of the longest
    // trace here, and not 60.
    EXPECT_EQ(gui::analysisHeldCount(store, {}), 100u);
    EXPECT_EQ(gui::analysisHeldCount(store, {2}), 80u);
    EXPECT_EQ(gui::analysisHeldCount(store, {2, 1}), 60u);
    EXPECT_EQ(gui::analysisHeldCount(store, {7}), 100u) << "a channel outside the store is not consulted";
    EXPECT_EQ(gui::analysisHeldCount(dsp::ChannelStore{}, {0}), 0u);
}

TEST(BuildInput, LongRangesAreThinnedToAtMost65536EvenlySpacedSamples) {
    const dsp::ChannelStore store = countingStore(262144, 250000);
    struct Case {
        uint64_t begin, end, stride, count;
    };
    // In these cases the stride is the smallest that brings the count to 65536 or less: 65537
    // samples need 2 and leave 32769, rounded up; 200000 need 4, since 3 would still leave 66667.
    const Case cases[] = {
        {1000, 1000 + 65536, 1, 65536},
        {1000, 1000 + 65537, 2, 32769},
        {0, 200000, 4, 50000},
        {7, 8, 1, 1},
    };
    // The input points into this buffer, so it describes its samples only until the next
    // buildInput with the same scratch.
    std::vector<float> scratch;
    for (const Case& c : cases) {
        dsp::analysis::AnalysisInput input;
        ASSERT_TRUE(gui::buildInput(store, 0, feedOf(c.begin, c.end, 1000, 2.0), scratch, input)) << c.end - c.begin;
        EXPECT_EQ(input.stride, c.stride);
        EXPECT_EQ(input.count, c.count);
        EXPECT_EQ(input.sampled, c.stride > 1);
        EXPECT_TRUE(input.valid);
        // The t0 of 2.0 shifts the start time, and the step grows with the stride so that times
        // stay right after thinning.
        EXPECT_DOUBLE_EQ(input.startTime, c.begin / 1000.0 + 2.0);
        EXPECT_DOUBLE_EQ(input.step, c.stride / 1000.0);
        EXPECT_EQ(input.values, scratch.data());
        for (uint64_t k = 0; k < input.count; ++k)
            ASSERT_EQ(input.values[k], float(c.begin + k * c.stride)) << "sample " << k << " of " << c.end - c.begin;
    }
}

TEST(BuildInput, StartsAtTheOldestHeldSampleAndRefusesWhatIsNotThere) {
    const dsp::ChannelStore store = countingStore(1024, 5000);  // holds 3976 .. 4999
    std::vector<float> scratch;
    dsp::analysis::AnalysisInput input;
    ASSERT_TRUE(gui::buildInput(store, 1, feedOf(1000, 4500), scratch, input));
    // The range began at 1000, but 5000 - 1024 = 3976 is the oldest sample held, so 4500 - 3976 =
    // 524 remain.
    EXPECT_EQ(input.count, 524u);
    EXPECT_EQ(input.values[0], 3976.0f);
    EXPECT_DOUBLE_EQ(input.startTime, 3.976);

    struct Refusal {
        const char* name;
        uint16_t channel;
        gui::AnalysisFeed feed;
        const char* reason;
    };
    gui::AnalysisFeed invalid = feedOf(4000, 4500);
    invalid.valid = false;
    const Refusal refusals[] = {
        {"invalid feed", 0, invalid, "bad_range"},
        {"no rate", 0, feedOf(4000, 4500, 0), "bad_range"},
        {"channel outside the store", 9, feedOf(4000, 4500), "no_samples"},
        {"before what is held", 0, feedOf(100, 3000), "no_samples"},
        {"beyond what is written", 0, feedOf(6000, 7000), "no_samples"},
    };
    // input still carries the success from above, so these checks show that a refusal resets valid
    // and count.
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(gui::buildInput(store, r.channel, r.feed, scratch, input)) << r.name;
        EXPECT_EQ(input.reason, r.reason) << r.name;
        EXPECT_FALSE(input.valid) << r.name;
        EXPECT_EQ(input.count, 0u) << r.name;
    }
}

TEST(FrozenInput, TheCopyKeepsWhatItTookWhileTheStoreMovesOn) {
    dsp::ChannelStore store = countingStore(1024, 2000);
    gui::AnalysisFeed feed = feedOf(1500, 2000);
    feed.clipped = true;
    gui::AnalysisFrozenInput frozen;
    ASSERT_TRUE(gui::captureFrozenInput(store, 1, feed, frozen));
    const std::vector<float> later(3000, -1.0f);
    store.onAnalog(1, later.data(), 3000);  // overwrites every held sample
    const dsp::analysis::AnalysisInput input = gui::frozenInput(frozen);
    ASSERT_TRUE(input.valid);
    ASSERT_EQ(input.count, 500u);
    for (uint64_t k = 0; k < input.count; ++k) ASSERT_EQ(input.values[k], float(1500 + k));
    EXPECT_DOUBLE_EQ(input.startTime, 1.5);
    EXPECT_EQ(frozen.rangeBegin, 1500u);
    EXPECT_EQ(frozen.rangeEnd, 2000u);
    EXPECT_EQ(frozen.channel, 1);
    EXPECT_TRUE(frozen.clipped);

    // A failed capture leaves the copy reset; so does the reset.
    EXPECT_FALSE(gui::captureFrozenInput(store, 1, feedOf(0, 10), frozen));
    // After 5000 samples the oldest held is 3976, so the range 0 to 10 is long gone.
    EXPECT_FALSE(frozen.ok);
    // Capacity and not size, because the memory itself has to be released.
    EXPECT_EQ(frozen.samples.capacity(), 0u);
    EXPECT_EQ(gui::frozenInput(frozen).reason, "no_samples");
}

TEST(AnalysisTexts, NotesAndReasons) {
    dsp::analysis::AnalysisBudget sampled;
    sampled.sampled = true;
    sampled.stride = 4;
    const dsp::analysis::AnalysisBudget whole;
    struct Case {
        const dsp::analysis::AnalysisBudget& budget;
        bool clipped;
        const char* note;
    };
    const Case cases[] = {{sampled, true, "抽样 1/4 · 已裁切"},
                          {sampled, false, "抽样 1/4"},
                          {whole, true, "已裁切"},
                          {whole, false, "untouched"}};
    for (const Case& c : cases) {
        // The starting text shows whether the function wrote at all: with nothing to report it
        // leaves the string alone.
        std::string text = "untouched";
        gui::toolbarNoteText(c.budget, c.clipped, text);
        EXPECT_EQ(text, c.note);
    }
    EXPECT_STREQ(gui::whyText("bad_rate"), "采样率无效：先在硬件配置/数据导入页应用一次配置。");
    EXPECT_STREQ(gui::whyText("bad_range"), "当前区间太小，或窗口长度无效。");
    EXPECT_STREQ(gui::whyText("no_pair"), "X/Y 两路样本数不一致。");
    for (const char* tag : {"no_samples", "", "anything"}) EXPECT_STREQ(gui::whyText(tag), "没有可统计的样本。");
}

TEST(AnalysisRefresh, OnlyChangesOrAMovedRangeRecompute) {
    // due is both input and output: it holds the next time and moves on by one period, 1 / rate.
    // Dirty at 10.0 with 2 Hz gives 10.5.
    double due = 0;
    EXPECT_TRUE(gui::analysisDue(due, true, 2, 10.0, false, false)) << "dirty";
    EXPECT_DOUBLE_EQ(due, 10.5);
    EXPECT_FALSE(gui::analysisDue(due, false, 2, 10.2, true, false)) << "not yet due";
    EXPECT_FALSE(gui::analysisDue(due, false, 2, 10.6, false, false)) << "due, but the range stayed";
    // The clock moves on even though nothing was recomputed, so the next look at the range waits
    // another half second.
    EXPECT_DOUBLE_EQ(due, 11.1);
    // 11.2 is past 11.1 and the range moved, so only the freeze holds it back.
    EXPECT_FALSE(gui::analysisDue(due, false, 2, 11.2, true, true)) << "a frozen copy is never refreshed by time";
    EXPECT_TRUE(gui::analysisDue(due, false, 2, 11.8, true, false));
    EXPECT_TRUE(gui::analysisDue(due, true, kNaN, 20.0, false, false));
    EXPECT_DOUBLE_EQ(due, 22.0) << "a rate that is no number refreshes at 0.5 Hz";
}

TEST(RefreshCombo, ARateOfNoChoiceShows2HzAndStays) {
    EXPECT_EQ(gui::refreshChoiceIndex(1.0), 0);
    // Near matches count, so 5.005 is taken as the third choice; 3.0 matches none and falls back
    // to index 1.
    EXPECT_EQ(gui::refreshChoiceIndex(5.005), 2);
    EXPECT_EQ(gui::refreshChoiceIndex(3.0), 1);
    EXPECT_STREQ(gui::kChoiceLabels[gui::refreshChoiceIndex(3.0)], "2 Hz");
    kvtest::HeadlessImGui imgui;
    double hz = 3.0;
    // Several frames are drawn to show that displaying the fallback label does not write 2 Hz over
    // the stored 3.0.
    for (int i = 0; i < 3; ++i) {
        imgui.beginFrame();
        ImGui::Begin("toolbar");
        EXPECT_FALSE(gui::refreshCombo(hz));
        ImGui::End();
        imgui.endFrame();
    }
    EXPECT_EQ(hz, 3.0);
}

}  // namespace

namespace {

TEST(PickSource, ASavedChoiceFollowsItsNameAndKeepsItsSlotOtherwise) {
    dsp::ChannelStore store;
    store.configure(3, 0, 64);
    dsp::RunContext context;
    context.layout.analogChannels = 3;
    context.analogNames = {"Ua", "Ub", "Uc"};
    struct Case {
        const char* name;
        uint16_t saved;
        uint16_t shown;
    };
    // The name is looked up first: "Uc" moves 0 to 2 and "Ub" moves 9 to 1. An unknown or empty
    // name keeps its number, even 9, which this store of 3 does not have.
    const Case cases[] = {{"Uc", 0, 2}, {"elsewhere", 1, 1}, {"", 9, 9}, {"Ub", 9, 1}};
    kvtest::HeadlessImGui imgui;
    for (const Case& c : cases) {
        gui::AnalysisSourceLayout source;
        source.has = true;
        source.channel = c.saved;
        source.name = c.name;
        imgui.beginFrame();
        ImGui::Begin("toolbar");
        // The channel may be corrected in this same call, yet the result stays false, as it
        // reports only a choice made in the widget.
        EXPECT_FALSE(gui::pickSource("##source", source, store, context)) << "nothing was chosen";
        ImGui::End();
        imgui.endFrame();
        EXPECT_EQ(source.channel, c.shown) << c.name;
        EXPECT_TRUE(source.has) << "a missing signal stays chosen";
    }
}

}  // namespace
