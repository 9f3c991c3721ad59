// The realtime tab's rules as values: the contour's reconciliation, strip height, seam, Y-fit key,
// envelope and box; the injection commands; the playback texts; the frame's first steps.
#include <gtest/gtest.h>

#include <cmath>

#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/engine/EngineState.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/canvas/SignalBindings.h"
#include "gui/canvas/SignalLabels.h"
#include "gui/config/LayoutFile.h"
#include "gui/source/SourceState.h"
#include "gui/tabs/ContourRules.h"
#include "gui/tabs/InjectionRules.h"
#include "gui/tabs/PlaybackTexts.h"
#include "gui/tabs/RealtimeFrame.h"
#include "gui/tabs/TabItemRealtime.h"
#include "tests/app/ScriptedFileDialogs.h"
#include "tests/gui/tabs/EngineProbe.h"

namespace {

using gui::ContourAction;

// The rules are called directly with plain values and checked against tables of expected results,
// while the page tests run whole frames or binding checks on a canvas page without a window. Frame
// and binding tests keep one memory or fingerprint object across calls, because the outcome of a
// call depends on what the previous one recorded. Log lines are drained before the step under
// test, so that the comparison afterwards sees that step alone. Channel ids count the raw channels
// first and the derived outputs after them, which is why a changed raw count moves every output.
TEST(ContourRules, TheReconcileTable) {
    // Both lists have two entries, so a rule that compared only their lengths would miss the
    // change from one to the other.
    const std::vector<uint16_t> ids{0, 2}, other{0, 1};
    // In every row the switch ends up as wanted, and the started state is cleared exactly when the
    // action is Start or Stop. An empty selection leads to Stop rather than Start even while
    // wanted, and a restart request starts again with unchanged ids, or stops when the contour is
    // not wanted.
    const struct {
        bool wanted, on, startedEmpty, restart;
        std::vector<uint16_t> ids, accepted;
        ContourAction action;
        bool on_after, cleared;
    } cases[] = {
        {true, true, true, false, {}, {}, ContourAction::None, true, false},
        {true, false, true, false, {}, {}, ContourAction::Stop, true, true},
        {true, true, false, false, {}, ids, ContourAction::Stop, true, true},
        {true, false, true, false, ids, {}, ContourAction::Start, true, true},
        {true, true, false, true, ids, ids, ContourAction::Start, true, true},
        {true, true, false, false, ids, ids, ContourAction::None, true, false},
        {true, true, false, false, ids, other, ContourAction::Start, true, true},
        {false, true, false, false, ids, ids, ContourAction::Stop, false, true},
        {false, false, true, false, {}, {}, ContourAction::None, false, false},
        {false, false, true, false, ids, ids, ContourAction::None, false, false},
        {false, false, true, true, ids, ids, ContourAction::Stop, false, true},
        {false, false, true, false, ids, other, ContourAction::Stop, false, true},
    };
    // Counts from 0 in table order, so a failure message points at its row.
    int row = 0;
    for (const auto& c : cases) {
        const gui::ContourStep step =
            gui::reconcileContour(c.wanted, c.on, c.startedEmpty, c.restart, c.ids, c.accepted);
        EXPECT_EQ(step.action, c.action) << "row " << row;
        EXPECT_EQ(step.switchedOn, c.on_after) << "row " << row;
        EXPECT_EQ(step.clearStarted, c.cleared) << "row " << row;
        ++row;
    }
}

TEST(ContourRules, StripHeightSeamAndKey) {
    // A share of 0 selects the default. Of a height of 1000, 994 is shared out, and 0.22 of that
    // is 218.68; at height 100 the same share would give about 21, so the floor of 48 applies.
    EXPECT_FLOAT_EQ(gui::contourHeight(100, 0).strip, 48.0f);
    EXPECT_NEAR(gui::contourHeight(1000, 0).strip, 218.68f, 1e-3);
    EXPECT_NEAR(gui::contourHeight(1000, 0.5).strip, 497.0f, 1e-3);
    // Dragging far down stops at the panels' minimum; a tiny room keeps the share inside [0, 1].
    EXPECT_NEAR(gui::contourSeamShare(218.68f, 994, 5000), (994.0 - 176) / 994, 1e-9);
    // Dragging far up stops at the strip's own minimum of 48.
    EXPECT_NEAR(gui::contourSeamShare(218.68f, 994, -5000), 48.0 / 994, 1e-9);
    // Each of these rooms is smaller than 48 + 176 = 224, so both minimums cannot hold at once and
    // the result still has to be a usable share.
    for (float room : {1.0f, 20.0f, 200.0f}) {
        const double share = gui::contourSeamShare(48, room, 30);
        EXPECT_GE(share, 0.0);
        EXPECT_LE(share, 1.0) << room;
    }
    // The choice sits above bit 40 and the channel's high bits do not reach it.
    const uint64_t key = gui::contourFitKey(0x8007, 3, 2, true);
    // The whole shifted value is compared, so a channel bit leaking above bit 40 would show up
    // here.
    EXPECT_EQ(key >> 40, 2u);
    EXPECT_EQ(key & 1, 1u);
    // Each of these three changes one argument, and each must give a new key; two different states
    // sharing a key could not be told apart by it.
    EXPECT_NE(gui::contourFitKey(0x8007, 3, 1, true), key);
    EXPECT_NE(gui::contourFitKey(0x8007, 4, 2, true), key);
    EXPECT_NE(gui::contourFitKey(0x8007, 3, 2, false), key);
}

TEST(ContourRules, EnvelopeTimesAndTheBox) {
    // Each bucket holds a start, a length, a low, a high and a validity flag. The middle one is
    // invalid and the last is shorter than the others.
    dsp::IndexBucket b[3];
    b[0] = {0, 100, -2, 3, true};
    b[1] = {100, 100, 0, 0, false};
    b[2] = {200, 51, -5, 1, true};
    gui::ContourSeries s;
    gui::contourSeries(b, 3, 0.0, s);  // a rate of 0 counts as 1
    // A time is the start plus half the length in whole samples: 200 + 51 / 2 gives 225, not
    // 225.5. The invalid bucket keeps its slot at 150, so times and values stay aligned.
    EXPECT_EQ(s.times, (std::vector<double>{50, 150, 225}));
    EXPECT_EQ(s.lower[1], 0.0);
    EXPECT_EQ(s.ymin, -5);
    EXPECT_EQ(s.ymax, 3);
    // A flat envelope of 4 to 4 has no height, so its top is raised to 5 to keep the axis range
    // from collapsing.
    dsp::IndexBucket flat[1] = {{0, 10, 4, 4, true}};
    gui::contourSeries(flat, 1, 1000, s);
    EXPECT_EQ(s.ymax, 5);

    // A box 3 wide in a run of 10 can start no later than 7, and no earlier than 0.
    EXPECT_DOUBLE_EQ(gui::contourBoxLeft(9, 1, 10, 3), 7);
    EXPECT_DOUBLE_EQ(gui::contourBoxLeft(-4, 1, 10, 3), 0);
    EXPECT_DOUBLE_EQ(gui::contourBoxLeft(5, 0, 2, 3), 0) << "a box wider than the run stays at 0";
    EXPECT_DOUBLE_EQ(gui::contourViewCentre(0, 3, 20, 10), 5) << "a view wider than the run is centred";
    // Left edge 8 plus half the width of 2 gives 9, which is also the last centre at which a view
    // of 2 still fits in a run of 10.
    EXPECT_DOUBLE_EQ(gui::contourViewCentre(8, 2, 2, 10), 9);
    // The tolerance lies between 5e-10 and 2e-9, so rounding noise does not count as a move.
    EXPECT_FALSE(gui::contourDragMoves(4.0 + 5e-10, 4.0)) << "a drag that ends where it began";
    EXPECT_TRUE(gui::contourDragMoves(4.0 + 2e-9, 4.0));
    EXPECT_DOUBLE_EQ(gui::contourDisplayBucketMs(0, 16, 1000), 0);
    // At 1000 samples per second a sample lasts 1 ms, and 1008 is 63 times 16: the displayed width
    // is a whole number of base buckets. An empty run gives 0.
    EXPECT_DOUBLE_EQ(gui::contourDisplayBucketMs(1200000, 16, 1000), 1008);
}

// Boxes drawn on the plot's limits vanish in its frame: fitted with room above and below the envelope
// and drawn inset, both show whatever the data.
TEST(ContourRules, TheBoxesStayInsideThePlotWhereverTheirSpansLie) {
    double lo = 0, hi = 0;
    // The margin on each side is a tenth of the range: 65535 / 10 = 6553.5.
    gui::contourFitLimits(-32768, 32767, lo, hi);
    EXPECT_DOUBLE_EQ(lo, -32768 - 6553.5);
    EXPECT_DOUBLE_EQ(hi, 32767 + 6553.5);

    // A 100 x 50 px plot over [0, 10] x [-5, 5]: a pixel is 0.1 s by 0.2.
    const struct {
        double left, right;
        float inset;
        gui::ContourOutline expected;
    } cases[] = {
        {2, 4, 1, {2.1, 3.9, -4.8, 4.8}},     {2, 4, 3, {2.3, 3.7, -4.4, 4.4}},
        {0, 10, 1, {0.1, 9.9, -4.8, 4.8}},     // the whole run: inside the frame on every side
        {-3, 20, 3, {0.3, 9.7, -4.4, 4.4}},    // beyond the run: clamped to it first
        {5, 5.1, 3, {5.05, 5.05, -4.4, 4.4}},  // narrower than its inset: a line at its middle
    };
    for (const auto& c : cases) {
        const gui::ContourOutline o = gui::contourOutline(c.left, c.right, 0, 10, -5, 5, 100, 50, c.inset);
        EXPECT_NEAR(o.x0, c.expected.x0, 1e-9) << c.left << " " << c.inset;
        EXPECT_NEAR(o.x1, c.expected.x1, 1e-9) << c.left << " " << c.inset;
        EXPECT_NEAR(o.y0, c.expected.y0, 1e-9) << c.left << " " << c.inset;
        EXPECT_NEAR(o.y1, c.expected.y1, 1e-9) << c.left << " " << c.inset;
    }
    // Without a plot size a pixel has no extent in axis units, so the span is returned as given
    // instead of dividing by zero.
    const gui::ContourOutline unsized = gui::contourOutline(2, 4, 0, 10, -5, 5, 0, 0, 3);
    EXPECT_EQ(unsized.x0, 2);
    EXPECT_EQ(unsized.y1, 5) << "no size, no inset";
}

TEST(InjectionRules, SpikesPhasorsAndTheRestoreDraft) {
    // One spec is made per pick, in order, and all share the count and the value. A negative count
    // becomes 0 rather than wrapping to a huge unsigned number.
    const std::vector<dsp::SpikeSpec> specs = gui::spikeSpecsOf({{true, 2}, {false, 1}}, -5, 7.5);
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0].count, 0u);
    EXPECT_EQ(specs[1].analog, false);
    EXPECT_EQ(specs[1].value, 7.5);
    EXPECT_TRUE(gui::spikeSpecsOf({}, 3, 0).empty());

    double m = 0, a = 0;
    // The result is the target minus a unit phasor at 0°. A target of 1 at 0° leaves nothing to
    // add, hence false; 0.2 leaves -0.8, written as 0.800 at 180°.
    EXPECT_FALSE(gui::superposedPhasor(1, 0, m, a));
    ASSERT_TRUE(gui::superposedPhasor(0.2, 0, m, a));
    EXPECT_EQ(korvessan::trFmt("%.3f @ %.1f°", m, a), "0.800 @ 180.0°");

    // Scale, frequency and a harmonic all differ from their defaults, so any of them leaking into
    // the restore command would be noticed.
    dsp::PowerInject draft;
    draft.scale = {0.5, 2, 3};
    draft.frequencyHz = 51;
    draft.harmonics.voltage[0].order = 5;
    const dsp::PowerInject all = gui::powerCommandOf(draft, dsp::PowerInjectKind::RestoreAll, true, true);
    dsp::PowerInject initial;
    initial.kind = dsp::PowerInjectKind::RestoreAll;
    EXPECT_EQ(all.scale, initial.scale);
    EXPECT_EQ(all.frequencyHz, 49.0);
    EXPECT_EQ(all.harmonics, initial.harmonics);
    // Both flags were passed as true, yet restoring everything does not set the flag that belongs
    // to the fundamental command.
    EXPECT_FALSE(all.restoreFundamental);
    EXPECT_EQ(draft.frequencyHz, 51) << "the draft on screen is kept";
    // The first flag applies to the fundamental and frequency kinds, the second to the harmonics
    // kind, where it becomes a clear request.
    EXPECT_TRUE(gui::powerCommandOf(draft, dsp::PowerInjectKind::Fundamental, true, false).restoreFundamental);
    EXPECT_TRUE(gui::powerCommandOf(draft, dsp::PowerInjectKind::Harmonics, false, true).harmonics.clear);
    EXPECT_TRUE(gui::powerCommandOf(draft, dsp::PowerInjectKind::Frequency, true, false).restoreFrequency);

    dsp::PowerStageInfo group;
    group.windowSamples = 2000;
    group.holdBackSamples = 200;
    // The delay is half the window plus the held-back samples: (1000 + 200) / 20000 s = 60 ms. A
    // rate of 0 gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(gui::powerLatencyMs(group, 20000), 60);
    EXPECT_DOUBLE_EQ(gui::powerLatencyMs(group, 0), 0);
}

// A smaller configuration leaves picks beyond its channels and bits: they go, the rest keep their
// order, and the preview counts only those.
TEST(InjectionRules, PicksBeyondASmallerConfigurationAreDropped) {
    std::vector<gui::SpikeChoice> picks = {{true, 15}, {true, 0}, {false, 7}, {false, 1}, {true, 3}, {false, 70}};
    EXPECT_EQ(gui::spikePicksPreview(picks), "已选 6 路");
    // The layout claims 100 bits, but bit 70 still goes. Analog 15 stays because it is below 16.
    gui::dropSpikePicksBeyond(picks, 16, 100);
    EXPECT_EQ(picks.size(), 5u) << "bits stop at 64 whatever the layout says";
    // Analog 15 and bit 7 are now out of range. The survivors keep the order in which they were
    // picked.
    gui::dropSpikePicksBeyond(picks, 4, 2);
    EXPECT_EQ(picks, (std::vector<gui::SpikeChoice>{{true, 0}, {false, 1}, {true, 3}}));
    EXPECT_EQ(gui::spikePicksPreview(picks), "已选 3 路");
    gui::dropSpikePicksBeyond(picks, 0, 0);
    EXPECT_EQ(gui::spikePicksPreview(picks), "没选通道");
}

TEST(PlaybackTexts, TriggerLineAndTooltip) {
    dsp::FileIndex::TriggerEpisode e;
    e.present = true;
    // Version 1 episodes get the note that no trigger list was recorded; version 2 episodes show
    // the hit total instead.
    e.version = 1;
    e.systemTime = "2026-01-02 03:04:05";
    e.hitsTotal = 9;
    EXPECT_NE(gui::triggerLine(e).find("（该录制未包含触发清单）"), std::string::npos);
    e.version = 2;
    EXPECT_NE(gui::triggerLine(e).find("本段共 9 次"), std::string::npos);
    e.combine = "AND";
    std::string tip = gui::triggerTooltip(e);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The text "AND" is not a combination the tooltip recognises and is shown as unknown.
    EXPECT_EQ(tip.rfind("组合：未知\n触发源：未记录", 0), 0u) << tip;

    dsp::FileIndex::TriggerSource odd;
    odd.kind = 0;
    // Text from the file may contain format characters. It has to appear literally, so it must be
    // passed as an argument and never used as the format itself.
    odd.kindText = "模拟量%s";
    odd.channel = 3;
    odd.threshold = 1.5;
    e.sources = {odd};
    // Eight hits, t0 to t7, are the most that are listed in full. The ninth, added below, is
    // replaced by an ellipsis.
    for (int i = 0; i < 8; ++i) e.hits.push_back("t" + std::to_string(i));
    tip = gui::triggerTooltip(e);
    EXPECT_NE(tip.find("\n· 未知种类（文件中的值为「模拟量%s」） 通道 3"), std::string::npos) << tip;
    // The meaning of a threshold depends on the kind of source, so an unknown kind is listed
    // without one although the value 1.5 is set.
    EXPECT_EQ(tip.find("阈值"), std::string::npos);
    EXPECT_NE(tip.find("\n· t7"), std::string::npos);
    EXPECT_EQ(tip.find("\n…"), std::string::npos);
    e.hits.push_back("t8");
    tip = gui::triggerTooltip(e);
    EXPECT_EQ(tip.find("\n· t8"), std::string::npos);
    EXPECT_NE(tip.find("\n…"), std::string::npos);

    // A long close reason or time is cut at a character boundary.
    e.systemTime = std::string(300, 'x') + "触发";
    const std::string line = gui::triggerLine(e);
    EXPECT_LE(line.size(), 255u);
    dsp::RecordRun run;
    run.firstIndex = 1;
    run.lastIndex = 4;
    run.frames = 2000;
    // The run number is printed as passed, so the caller supplies it counted from 1. The duration
    // is 2000 frames at 1000 per second.
    EXPECT_EQ(gui::playbackRunLabel(2, run, 1000), "第 2 段：片 1~4，2.00 s");
}

// The run control's status line translates the engine's state names where it shows them.
TEST(RealtimeTexts, EveryEngineStateIsNamedInEnglish) {
    for (uint8_t state = 0; state <= 4; ++state) {
        const char* name = dsp::engineStateName(state);
        // A name without an English entry would come back unchanged and fail here. The state is
        // cast to int so that it prints as a number, not as a character.
        EXPECT_STRNE(gui::trIn(gui::Lang::English, name), name) << int(state);
    }
}

TEST(RealtimeFrame, SeedsOnceChecksBindingsAndLogsMoves) {
    gui::CanvasHost page;
    // Must live across frames: it remembers that the page was seeded and which channel set the
    // bindings were last checked against.
    gui::RealtimeFrameMemory memory;
    SourceState source;
    dsp::ChannelStore store;
    store.configure(4, 0, 1000);
    dsp::RunContext context;
    gui::RealtimeFrameInput in;
    in.context = &context;
    in.store = &store;
    gui::prepareRealtimeFrame(page, memory, in, source);
    EXPECT_TRUE(page.canvases.empty()) << "no configuration, no canvas";
    context.configured = true;
    context.layout.analogChannels = 4;
    context.analogNames = {"a", "b", "c", "d"};
    gui::prepareRealtimeFrame(page, memory, in, source);
    ASSERT_EQ(page.canvases.size(), 1u);
    EXPECT_EQ(page.canvases[0].title, "画布 1");
    EXPECT_FALSE(page.canvases[0].panels[0].wave.traces.empty());
    // Seeding depends on the memory rather than on the page being empty; otherwise a canvas
    // removed by the user would reappear on the next frame.
    ASSERT_TRUE(gui::removeCanvas(page, 0));
    gui::prepareRealtimeFrame(page, memory, in, source);
    EXPECT_TRUE(page.canvases.empty()) << "a page emptied by hand stays empty";

    gui::addCanvas(page);
    std::string error;
    gui::Panel* plot = gui::addPanel(page, 0, gui::PanelKind::Plot, error);
    ASSERT_TRUE(plot);
    std::string message;
    gui::setBinding(*plot, {true, 3, "d"}, true, message);
    // This frame records the current channel set, so the next one has something to compare with.
    // The log is then drained to leave only what the change causes.
    gui::prepareRealtimeFrame(page, memory, in, source);
    tabstest::logLines();
    context.infoChannel = 3;  // the counts stay, the information channel changes
    const gui::RealtimeFrameOutcome out = gui::prepareRealtimeFrame(page, memory, in, source);
    EXPECT_TRUE(out.structureEditable);
    EXPECT_TRUE(page.canvases[0].panels[0].wave.traces.empty());
    EXPECT_EQ(
        tabstest::logLines(),
        std::vector<std::string>{"[WARN] 配置换了，1 条绑定越界或指向信息通道被剔掉（剩下的名字已按当前配置重取）"});

    page.canvases[0].viewPos = 2.5;
    // The move is announced through this counter, and the frame logs the position in response.
    ++page.canvases[0].viewPosChanges;
    in.acquiring = true;
    EXPECT_FALSE(gui::prepareRealtimeFrame(page, memory, in, source).structureEditable);
    // The title has number 2 although it is the only canvas, because numbering continues after a
    // removal.
    EXPECT_EQ(tabstest::logLines(), std::vector<std::string>{"[INFO] 画布「画布 2」的位置落到 2.500 s"});
    // A view of 4 over a run of 3 is centred at 1.5; a view of 2 in a run of 10 may be centred no
    // later than 9.
    EXPECT_DOUBLE_EQ(gui::clampViewCentre(0, 4, 3), 1.5);
    EXPECT_DOUBLE_EQ(gui::clampViewCentre(9, 2, 10), 9);
}

TEST(TabItemRealtimePage, QueriesEditsAndBoundDerivedOutputs) {
    TabItemRealtime tab(std::make_unique<kvtest::ScriptedFileDialogs>());
    dsp::ChannelStore store;
    // Six analog slots hold four raw channels and two derived outputs, so ids 4 and 5 are "dx" and
    // "dy".
    store.configure(6, 8, 1000);
    dsp::RunContext context;
    context.configured = true;
    context.layout.analogChannels = 4;
    context.layout.digitalBits = 8;
    context.analogNames = {"a", "b", "c", "d"};
    context.derivedNames = {"x", "y"};
    context.derivedIds = {"dx", "dy"};
    tab.addCanvas();
    std::string error;
    ASSERT_TRUE(tab.addPlotPanel(0, store, error)) << error;
    ASSERT_TRUE(tab.addPlotPanel(0, store, error)) << error;
    // A panel or canvas index past the end answers -1 instead of reading out of range.
    EXPECT_EQ(tab.panelKindAt(0, 2), -1);
    EXPECT_EQ(tab.panelKindAt(1, 0), -1);
    for (uint16_t id : {uint16_t(1), uint16_t(5)}) EXPECT_TRUE(tab.bindCurveAt(0, 0, id));
    EXPECT_TRUE(tab.bindCurveAt(0, 1, 5));
    // Output 5 is bound in both panels but listed once, and raw channel 1 is left out because it
    // is not derived.
    EXPECT_EQ(tab.boundDerivedIds(store, context), std::vector<std::string>{"dy"});
    EXPECT_EQ(tab.panelBoundSignals(0, 0), (std::vector<std::string>{"A1", "A5"}));
    // The width is clamped between 0.01 and the given maximum: 30 becomes 10 and 0 becomes 0.01.
    // NaN, which compares false with everything, must not end up in the field either.
    EXPECT_TRUE(tab.setPanelWindowAt(0, 0, 30, 10));
    EXPECT_DOUBLE_EQ(tab.host().canvases[0].panels[0].wave.windowSeconds, 10);
    EXPECT_TRUE(tab.setPanelWindowAt(0, 0, 0, 10));
    EXPECT_DOUBLE_EQ(tab.host().canvases[0].panels[0].wave.windowSeconds, 0.01);
    EXPECT_TRUE(tab.setPanelWindowAt(0, 0, std::nan(""), 10));
    EXPECT_DOUBLE_EQ(tab.host().canvases[0].panels[0].wave.windowSeconds, 0.01);
    // The panel at this position is a plot, so a spectrogram setting is refused.
    EXPECT_FALSE(tab.setSpectroWindowAt(0, 0, 1, 10));
    EXPECT_EQ(tab.plotPanelCount(), 2u);
    EXPECT_TRUE(tab.contourBindBit(3, true));
    EXPECT_EQ(tab.contourPanel.wave.digitalRows.size(), 1u);

    // Starts with old text to show that success clears it. An empty layout text counts as success,
    // while broken JSON fails and fills in the error.
    std::string adoptError = "old";
    EXPECT_TRUE(tab.adoptLayoutFromText("", store, context, adoptError));
    EXPECT_TRUE(adoptError.empty());
    EXPECT_FALSE(tab.adoptLayoutFromText("{", store, context, adoptError));
    EXPECT_FALSE(adoptError.empty());

    // A recording's layout without canvases gives the default page at once, and the lines say so.
    std::string text;
    ASSERT_TRUE(gui::LayoutFile::toJsonText(gui::PageLayout{}, text, adoptError)) << adoptError;
    tabstest::logLines();
    EXPECT_TRUE(tab.adoptLayoutFromText(text, store, context, adoptError)) << adoptError;
    EXPECT_EQ(tabstest::logLines(),
              (std::vector<std::string>{"[WARN] 文件中没有布局段落，本页恢复为程序默认布局",
                                        "[INFO] 按这份录制当时的布局摆回了这一页：1 个画布 / 1 栏"}));
    EXPECT_EQ(tab.host().canvases.size(), 1u);
}

}  // namespace

namespace bindingcheck {

// Raw channels "U0", "U1", ... and power outputs named by their ids, on a store that holds them all.
struct ChannelSet {
    // Builds context and store together so that ids agree: raw channels take 0 to raw - 1 and
    // output i takes raw + i. With 7 raw channels the first output is id 7; with 6 it is id 6.
    ChannelSet(uint32_t raw, std::vector<std::string> outputs) {
        context.configured = true;
        context.sampleRate = 1000;
        context.layout.analogChannels = raw;
        for (uint32_t c = 0; c < raw; ++c) context.analogNames.push_back("U" + std::to_string(c));
        context.derivedIds = outputs;
        for (const std::string& id : outputs) context.derivedNames.push_back("PA " + id);
        context.outputStages.assign(outputs.size(), 1);
        store.configure(raw + uint32_t(outputs.size()), 0, 64);
    }
    dsp::RunContext context;
    dsp::ChannelStore store;
};

// Keeps row order, since the binding check must preserve order as well as the set of channels.
std::vector<uint16_t> rowChannels(const gui::Panel& measure) {
    std::vector<uint16_t> out;
    for (const gui::MeasureEntry& row : measure.measure.rows) out.push_back(row.channel);
    return out;
}

std::vector<uint16_t> traceChannels(const gui::Panel& plot) {
    std::vector<uint16_t> out;
    for (const gui::TraceBind& trace : plot.wave.traces) out.push_back(trace.channel);
    return out;
}

}  // namespace bindingcheck

TEST(RealtimeFrame, BindingsToOutputsFollowThemWhenTheRawChannelCountChanges) {
    using bindingcheck::ChannelSet;
    const std::vector<std::string> power = {"pa_f", "pa_theta", "pa_p_total", "pa_q_pos"};
    // Channel numbers in bound refer to the set before the change and those in kept to the set
    // after it. With 7 raw channels, 9 is "pa_p_total"; after dropping to 6 the same output is 8,
    // while raw id 6 no longer exists and is removed.
    struct Case {
        const char* name;
        uint32_t rawBefore;
        std::vector<std::string> before;
        uint32_t rawAfter;
        std::vector<std::string> after;
        std::vector<uint16_t> bound;  // the first also binds the spectrogram and the trend panel
        std::vector<uint16_t> kept;   // where they are afterwards, in the same order
        size_t removed;
    };
    const Case cases[] = {
        // TCP with 7 channels, then the three-phase signal's 6: CH7 is gone, the outputs move down.
        {"raw down", 7, power, 6, power, {7, 9, 10, 1, 6}, {6, 8, 9, 1}, 1},
        {"raw up", 6, power, 8, power, {6, 8, 9, 5}, {8, 10, 11, 5}, 0},
        // Ten traces before and after: only the raw count and the outputs tell the change.
        {"same total", 7, {"pa_f", "pa_theta", "pa_p_total"}, 6, power, {7, 9, 2}, {6, 8, 2}, 0},
        {"an output removed", 6, power, 6, {"pa_f", "pa_p_total", "pa_q_pos"}, {7, 8, 9, 0}, {7, 8, 0}, 1},
        {"an output removed, raw down", 7, power, 6, {"pa_f", "pa_p_total", "pa_q_pos"}, {8, 7, 10}, {6, 8}, 1},
        {"nothing moved", 6, power, 6, power, {6, 9, 3}, {6, 9, 3}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChannelSet before(c.rawBefore, c.before), after(c.rawAfter, c.after);
        gui::CanvasHost page;
        gui::addCanvas(page);
        std::string error, message;
        // The creation order fixes the panel indices used below.
        for (const gui::PanelKind kind :
             {gui::PanelKind::Measure, gui::PanelKind::Plot, gui::PanelKind::Spectro, gui::PanelKind::Trend})
            ASSERT_TRUE(gui::createPanel(page, 0, kind, before.store, error)) << error;
        // The pointers are taken after all four panels exist, because adding to the vector may
        // move its elements.
        gui::Panel* measure = &page.canvases[0].panels[0];
        gui::Panel* plot = &page.canvases[0].panels[1];
        gui::Panel* spectro = &page.canvases[0].panels[2];
        gui::Panel* trend = &page.canvases[0].panels[3];
        for (const uint16_t id : c.bound) {
            const gui::SignalOption option{true, id, gui::chanLabel(true, id, before.context)};
            ASSERT_TRUE(gui::setBinding(*measure, option, true, message)) << message;
            ASSERT_TRUE(gui::setBinding(*plot, option, true, message)) << message;
        }
        const gui::SignalOption first{true, c.bound[0], gui::chanLabel(true, c.bound[0], before.context)};
        ASSERT_TRUE(gui::setBinding(*spectro, first, true, message)) << message;
        ASSERT_TRUE(gui::setBinding(*trend, first, true, message)) << message;

        gui::BindingFingerprint last;
        // The first check has no earlier set to compare with, so it records this one and leaves
        // the bindings alone.
        gui::checkBindings(page, last, before.store, before.context);
        EXPECT_EQ(bindingcheck::rowChannels(page.canvases[0].panels[0]), c.bound) << "the first check moves nothing";
        tabstest::logLines();
        gui::checkBindings(page, last, after.store, after.context);

        const std::vector<gui::Panel>& panels = page.canvases[0].panels;
        EXPECT_EQ(bindingcheck::rowChannels(panels[0]), c.kept);
        EXPECT_EQ(bindingcheck::traceChannels(panels[1]), c.kept);
        // Bounded by both sizes, so a length mismatch already reported above does not lead to an
        // out-of-range read.
        for (size_t i = 0; i < c.kept.size() && i < panels[1].wave.traces.size(); ++i)
            EXPECT_EQ(panels[1].wave.traces[i].name, gui::chanLabel(true, c.kept[i], after.context));
        // The spectrogram and trend hold only the first binding, so they survive only if that one
        // did. The comparison uses the bare name, since the label also contains the channel
        // number, which may change.
        const bool firstKept =
            c.kept.size() + c.removed == c.bound.size() && !c.kept.empty() &&
            gui::chanName(true, c.kept[0], after.context) == gui::chanName(true, c.bound[0], before.context);
        EXPECT_EQ(panels[2].spectro->hasSignal, firstKept);
        EXPECT_EQ(panels[3].trend.source.has, firstKept);
        if (firstKept) {
            EXPECT_EQ(panels[2].spectro->signalChannel, c.kept[0]);
            EXPECT_EQ(panels[2].spectro->signalName, gui::chanLabel(true, c.kept[0], after.context));
            EXPECT_EQ(panels[3].trend.source.channel, c.kept[0]);
        }
        // Per binding removed: a measure row and a trace, and the spectrogram and trend source when
        // it was the first.
        const size_t removed = 2 * c.removed + (firstKept ? 0 : 2);
        // With one loss other than the first the count is 2, a row and a trace. When the lost one
        // is the first, the spectrogram and trend add two more, making 4. No loss means no log
        // line at all.
        const std::vector<std::string> expected =
            removed == 0 ? std::vector<std::string>{}
                         : std::vector<std::string>{"[WARN] 配置换了，" + std::to_string(removed) +
                                                    " 条绑定越界或指向信息通道被剔掉（剩下的名字已按当前配置重取）"};
        EXPECT_EQ(tabstest::logLines(), expected);
        gui::checkBindings(page, last, after.store, after.context);
        EXPECT_EQ(bindingcheck::rowChannels(panels[0]), c.kept) << "a second check of the same set moves nothing";
    }
}

TEST(RealtimeFrame, ARenameAloneRenewsTheLabelsThePlotsKeep) {
    bindingcheck::ChannelSet set(6, {"pa_f"});
    gui::CanvasHost page;
    gui::addCanvas(page);
    std::string error, message;
    gui::Panel* plot = gui::createPanel(page, 0, gui::PanelKind::Plot, set.store, error);
    ASSERT_TRUE(plot) << error;
    ASSERT_TRUE(gui::setBinding(*plot, {true, 0, gui::chanLabel(true, 0, set.context)}, true, message));
    gui::BindingFingerprint last;
    // Records the set while channel 0 is still "U0". The names have to be part of that record, or
    // the rename below would look like no change and the plot would keep its stale label.
    gui::checkBindings(page, last, set.store, set.context);
    EXPECT_EQ(page.canvases[0].panels[0].wave.traces[0].name, "CH1 U0");
    set.context.analogNames[0] = "VA";  // counts, rate and information channel as they were
    gui::checkBindings(page, last, set.store, set.context);
    EXPECT_EQ(page.canvases[0].panels[0].wave.traces[0].name, "CH1 VA");
}
