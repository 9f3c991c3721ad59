/*
 * Pins down what binding a signal means for the different panel kinds. A signal is an analog flag
 * plus an id; setBinding adds or removes it and answers with a bool and a message, and hasBinding
 * reads the state back. Plots collect signals, measure tables collect up to eight, spectrograms,
 * trends and histograms hold one, XY panels hold two, and meter rows and data terminals refuse.
 * Each kind keeps its signals in its own part of the panel, so the tests also look at those fields
 * directly.
 */
#include <gtest/gtest.h>

#include "gui/canvas/PanelKinds.h"
#include "gui/canvas/SignalBindings.h"

namespace {

using gui::PanelKind;

const gui::SignalOption kAnalog3{true, 3, "CH4"};
const gui::SignalOption kAnalog5{true, 5, "CH6"};
const gui::SignalOption kAnalog7{true, 7, "派0"};
// Shares id 3 with kAnalog3, so a comparison by id alone would mix the two up.
const gui::SignalOption kDigital3{false, 3, "D3"};

// Moves the panel out of a host that is destroyed on return, so the binding calls work on a panel
// that belongs to no canvas. The check is an EXPECT because ASSERT can only be used in functions
// that return void.
gui::Panel panelOf(PanelKind kind) {
    gui::CanvasHost host;
    gui::addCanvas(host);
    std::string error;
    gui::Panel* panel = gui::addPanel(host, 0, kind, error);
    EXPECT_NE(panel, nullptr) << error;
    return std::move(*panel);
}

TEST(SignalBindings, KindsRefuseWhatTheyCannotShow) {
    const char* const spectroDigital =
        "频谱面板仅接受模拟类通道（原始与派生）：数字位在环中以打包字存储，没有可供 FFT 使用的样本流。";
    const char* const analysisDigital = "分析面板只接受模拟类通道（原始与派生）：数字位没有连续样本流。";
    const char* const notHere = "此类面板不通过此处绑定";
    struct Case {
        PanelKind kind;
        gui::SignalOption option;
        bool bind;
        const char* message;
    };
    const Case cases[] = {
        {PanelKind::Spectro, kDigital3, true, spectroDigital}, {PanelKind::Trend, kDigital3, true, analysisDigital},
        {PanelKind::Trend, kDigital3, false, analysisDigital}, {PanelKind::Histogram, kDigital3, true, analysisDigital},
        {PanelKind::XY, kDigital3, true, analysisDigital},     {PanelKind::XY, kDigital3, false, analysisDigital},
        {PanelKind::MeterRow, kAnalog3, true, notHere},        {PanelKind::MeterRow, kDigital3, false, notHere},
        {PanelKind::DataTerminal, kAnalog3, true, notHere},    {PanelKind::DataTerminal, kAnalog3, false, notHere},
    };
    for (const Case& c : cases) {
        gui::Panel panel = panelOf(c.kind);
        // Starts non-empty to show that a refusal replaces the old text.
        std::string message = "left over";
        EXPECT_FALSE(gui::setBinding(panel, c.option, c.bind, message)) << gui::panelKindTag(c.kind);
        EXPECT_EQ(message, c.message) << gui::panelKindTag(c.kind);
        EXPECT_FALSE(gui::hasBinding(panel, c.option));
        // A panel carries the state of several kinds side by side, so these fields can be read
        // whatever the kind. They show that a refused signal did not end up in another kind's
        // slot.
        EXPECT_FALSE(panel.trend.source.has);
        EXPECT_FALSE(panel.xy.sourceX.has);
        EXPECT_EQ(panel.meter.cells.size(), 0u);
    }
    gui::Panel orphan = panelOf(PanelKind::Spectro);
    // The spectrogram state is held through a pointer and can be absent. Both functions have to
    // test for that before reading it.
    orphan.spectro.reset();
    std::string message;
    EXPECT_FALSE(gui::setBinding(orphan, kAnalog3, true, message));
    EXPECT_EQ(message, "本面板的频谱状态未能创建（面板创建过程缺少步骤）");
    EXPECT_FALSE(gui::hasBinding(orphan, kAnalog3));
}

TEST(SignalBindings, APlotBindsEachSignalOnce) {
    gui::Panel panel = panelOf(PanelKind::Plot);
    std::string message;
    // Cleared first, so that the check after the call proves the bind itself asks for a redraw.
    panel.wave.forceRedraw = false;
    EXPECT_TRUE(gui::setBinding(panel, kAnalog3, true, message));
    EXPECT_TRUE(panel.wave.forceRedraw);
    // Binding a signal that is already there counts as success and adds no second trace.
    EXPECT_TRUE(gui::setBinding(panel, kAnalog3, true, message));
    EXPECT_TRUE(gui::setBinding(panel, kDigital3, true, message));
    EXPECT_TRUE(gui::setBinding(panel, kDigital3, true, message));
    ASSERT_EQ(panel.wave.traces.size(), 1u);
    const gui::TraceBind& trace = panel.wave.traces[0];
    EXPECT_EQ(trace.channel, 3);
    EXPECT_EQ(trace.name, "CH4");
    EXPECT_EQ(trace.gain, 1.0);
    EXPECT_EQ(trace.offset, 0.0);
    EXPECT_FALSE(trace.hidden);
    ASSERT_EQ(panel.wave.digitalRows.size(), 1u);
    EXPECT_EQ(panel.wave.digitalRows[0].name, "D3");
    // Analog id 3 and bit 3 are different signals.
    EXPECT_TRUE(gui::hasBinding(panel, kAnalog3));
    EXPECT_TRUE(gui::hasBinding(panel, kDigital3));
    EXPECT_FALSE(gui::hasBinding(panel, kAnalog5));

    // A layout may have left duplicates: unbinding removes every trace of the channel.
    panel.wave.traces.push_back({5, "CH6"});
    panel.wave.traces.push_back({3, "CH4 again"});
    panel.wave.forceRedraw = false;
    // The traces are now on channels 3, 5 and 3, and both 3s have to go. The digital row with id 3
    // stays, because the analog flag is part of the match.
    EXPECT_TRUE(gui::setBinding(panel, kAnalog3, false, message));
    EXPECT_TRUE(panel.wave.forceRedraw);
    ASSERT_EQ(panel.wave.traces.size(), 1u);
    EXPECT_EQ(panel.wave.traces[0].channel, 5);
    EXPECT_EQ(panel.wave.digitalRows.size(), 1u);

    message = "left over";
    EXPECT_FALSE(gui::setBinding(panel, kAnalog3, false, message));  // not bound: false, no sentence
    EXPECT_EQ(message, "");
    // Channel 5 is already bound, so ids 0 to 199 add 199 traces to the one present and make 200.
    for (uint16_t id = 0; id < 200; ++id) EXPECT_TRUE(gui::setBinding(panel, {true, id, "x"}, true, message));
    EXPECT_EQ(panel.wave.traces.size(), 200u);  // no upper limit
}

TEST(SignalBindings, ASpectrogramHoldsOneSignalAndDiscardsItsDataOnChange) {
    gui::Panel panel = panelOf(PanelKind::Spectro);
    gui::SpectroPanel& spectro = *panel.spectro;
    std::string message;
    EXPECT_TRUE(gui::setBinding(panel, kAnalog3, false, message));  // nothing bound: no change
    // The generation goes up when the held signal changes, and a call that changes nothing leaves
    // it alone. The checks below follow it from 0 to 4.
    EXPECT_EQ(spectro.generation, 0u);

    EXPECT_TRUE(gui::setBinding(panel, kAnalog3, true, message));
    EXPECT_TRUE(spectro.hasSignal);
    EXPECT_EQ(spectro.signalChannel, 3);
    EXPECT_EQ(spectro.signalName, "CH4");
    EXPECT_EQ(spectro.generation, 1u);
    EXPECT_TRUE(gui::hasBinding(panel, kAnalog3));
    EXPECT_FALSE(gui::hasBinding(panel, {false, 3, "D3"}));

    EXPECT_TRUE(gui::setBinding(panel, kAnalog3, true, message));  // the same signal keeps its columns
    EXPECT_EQ(spectro.generation, 1u);
    // The channel is the same, but a different label is enough to count as a change.
    EXPECT_TRUE(gui::setBinding(panel, {true, 3, "CH4 renamed"}, true, message));
    EXPECT_EQ(spectro.generation, 2u);
    EXPECT_TRUE(gui::setBinding(panel, kAnalog5, true, message));  // replaces the signal
    EXPECT_EQ(spectro.signalChannel, 5);
    EXPECT_EQ(spectro.generation, 3u);
    EXPECT_FALSE(gui::hasBinding(panel, kAnalog3));

    // Asking to remove a signal that is not the bound one succeeds and leaves the bound one in
    // place.
    EXPECT_TRUE(gui::setBinding(panel, kAnalog3, false, message));  // not the bound one
    EXPECT_TRUE(spectro.hasSignal);
    EXPECT_TRUE(gui::setBinding(panel, kAnalog5, false, message));
    EXPECT_FALSE(spectro.hasSignal);
    EXPECT_EQ(spectro.signalName, "");
    // The channel number is stale after an unbind, so hasSignal must be tested before it is used.
    EXPECT_EQ(spectro.signalChannel, 5);  // kept
    EXPECT_EQ(spectro.generation, 4u);
}

TEST(SignalBindings, AMeasureTableTakesEachSignalOnceUpToEightRows) {
    gui::Panel panel = panelOf(PanelKind::Measure);
    std::string message;
    EXPECT_TRUE(gui::setBinding(panel, kAnalog3, true, message));
    EXPECT_TRUE(gui::setBinding(panel, kDigital3, true, message));
    // A duplicate is refused here with a message, whereas a plot accepts it silently.
    EXPECT_FALSE(gui::setBinding(panel, kAnalog3, true, message));
    EXPECT_EQ(message, "这一路已经在表里了");
    ASSERT_EQ(panel.measure.rows.size(), 2u);
    EXPECT_TRUE(panel.measure.rows[0].analog);
    EXPECT_FALSE(panel.measure.rows[1].analog);
    EXPECT_EQ(panel.measure.rows[1].channel, 3);
    // A new row has no result yet, so it carries this text as its reason until the next refresh.
    EXPECT_EQ(panel.measure.rows[1].reason, "刚加进来，等下一次刷新");
    EXPECT_TRUE(gui::hasBinding(panel, kDigital3));

    // Ids 10 to 15 add six rows to the two already present, which fills the table to eight and
    // makes the next bind fail.
    for (uint16_t id = 10; id < 16; ++id) EXPECT_TRUE(gui::setBinding(panel, {true, id, ""}, true, message));
    EXPECT_FALSE(gui::setBinding(panel, kAnalog5, true, message));
    EXPECT_EQ(message, "一张表最多 8 行：再多每行就挤到看不清了。先删一行，或再开一张表。");

    EXPECT_TRUE(gui::setBinding(panel, kAnalog3, false, message));
    EXPECT_EQ(message, "");
    ASSERT_EQ(panel.measure.rows.size(), 7u);
    EXPECT_FALSE(panel.measure.rows[0].analog);  // the others move up in order
    EXPECT_EQ(panel.measure.rows[1].channel, 10);
    // Differs from a plot, where removing a signal that is not bound returns false.
    EXPECT_TRUE(gui::setBinding(panel, kAnalog3, false, message));  // not there: still success
    EXPECT_EQ(panel.measure.rows.size(), 7u);
}

TEST(SignalBindings, TrendAndHistogramHoldOneSource) {
    for (PanelKind kind : {PanelKind::Trend, PanelKind::Histogram}) {
        gui::Panel panel = panelOf(kind);
        // References to the fields of the kind under test let the same checks run for both.
        gui::AnalysisSourceLayout& source = kind == PanelKind::Trend ? panel.trend.source : panel.histogram.source;
        bool& dirty = kind == PanelKind::Trend ? panel.trend.dirty : panel.histogram.dirty;
        std::string message;
        // An old name that the bind has to wipe: the source ends up with an empty name, not with
        // the option's label "CH4".
        source.name = "old";
        dirty = false;
        EXPECT_TRUE(gui::setBinding(panel, kAnalog3, true, message));
        EXPECT_TRUE(source.has);
        EXPECT_TRUE(source.analog);
        EXPECT_EQ(source.channel, 3);
        EXPECT_EQ(source.name, "");
        EXPECT_TRUE(dirty);
        EXPECT_TRUE(gui::setBinding(panel, kAnalog5, true, message));
        // The second signal replaces the first, with no refusal and no need to unbind.
        EXPECT_EQ(source.channel, 5);
        EXPECT_FALSE(gui::hasBinding(panel, kAnalog3));
        EXPECT_TRUE(gui::hasBinding(panel, kAnalog5));
        dirty = false;
        EXPECT_TRUE(gui::setBinding(panel, kAnalog5, false, message));
        EXPECT_FALSE(source.has);
        EXPECT_FALSE(gui::hasBinding(panel, kAnalog5));
        EXPECT_TRUE(dirty);
    }
}

TEST(SignalBindings, AnXYPanelFillsXThenReplacesY) {
    gui::Panel panel = panelOf(PanelKind::XY);
    std::string message;
    EXPECT_TRUE(gui::setBinding(panel, kAnalog3, true, message));
    EXPECT_TRUE(panel.xy.sourceX.has);
    EXPECT_EQ(panel.xy.sourceX.channel, 3);
    EXPECT_FALSE(panel.xy.sourceY.has);
    EXPECT_TRUE(gui::setBinding(panel, kAnalog5, true, message));
    EXPECT_EQ(panel.xy.sourceY.channel, 5);
    // With both axes taken, the newcomer goes to Y and X stays as it was.
    EXPECT_TRUE(gui::setBinding(panel, kAnalog7, true, message));
    EXPECT_EQ(panel.xy.sourceX.channel, 3);
    EXPECT_EQ(panel.xy.sourceY.channel, 7);
    EXPECT_TRUE(gui::hasBinding(panel, kAnalog3));
    EXPECT_TRUE(gui::hasBinding(panel, kAnalog7));
    EXPECT_FALSE(gui::hasBinding(panel, kAnalog5));

    panel.xy.dirty = false;
    EXPECT_TRUE(gui::setBinding(panel, kAnalog3, false, message));
    EXPECT_FALSE(panel.xy.sourceX.has);
    // The whole slot is reset, channel included, unlike the spectrogram, which keeps its old
    // number.
    EXPECT_EQ(panel.xy.sourceX.channel, 0);
    EXPECT_TRUE(panel.xy.sourceY.has);
    EXPECT_TRUE(panel.xy.dirty);
    EXPECT_TRUE(gui::setBinding(panel, kAnalog5, true, message));  // X is free again
    EXPECT_EQ(panel.xy.sourceX.channel, 5);

    // The same signal on both axes goes from both.
    EXPECT_TRUE(gui::setBinding(panel, kAnalog5, true, message));
    // X already held 5, yet the second bind is not treated as a duplicate: it goes to Y and pushes
    // out 7.
    EXPECT_EQ(panel.xy.sourceY.channel, 5);
    EXPECT_TRUE(gui::setBinding(panel, kAnalog5, false, message));
    EXPECT_FALSE(panel.xy.sourceX.has);
    EXPECT_FALSE(panel.xy.sourceY.has);
}

TEST(SignalBindings, MeterCellsCountOnlyForTheWholeHost) {
    gui::CanvasHost host;
    gui::addCanvas(host);
    gui::addCanvas(host);
    std::string error;
    dsp::ChannelStore store;
    store.configure(8, 0, 16);
    // Placed on the second canvas, so the host-wide search has to look past the first one.
    gui::Panel* meter = gui::addMeterRowPanel(host, 1, store, error);
    ASSERT_NE(meter, nullptr);
    // The row starts on channels 0 to 3. Turning cell 2 into digital 3 gives the host one digital
    // signal to find and leaves analog 1 in its own cell.
    meter->meter.cells[2] = gui::MeterCell{};
    meter->meter.cells[2].analog = false;
    meter->meter.cells[2].channel = 3;
    // hasBinding does not count meter cells, while isBoundAnywhere does, so the same signal gives
    // two different answers.
    EXPECT_FALSE(gui::hasBinding(*meter, {true, 1, ""}));
    EXPECT_TRUE(gui::isBoundAnywhere(host, {true, 1, ""}));
    EXPECT_TRUE(gui::isBoundAnywhere(host, kDigital3));
    EXPECT_FALSE(gui::isBoundAnywhere(host, kAnalog5));

    gui::Panel* trend = gui::addPanel(host, 0, PanelKind::Trend, error);
    ASSERT_NE(trend, nullptr);
    std::string message;
    ASSERT_TRUE(gui::setBinding(*trend, kAnalog5, true, message));
    EXPECT_TRUE(gui::isBoundAnywhere(host, kAnalog5));
    // Analog 5 is now bound, but digital 5 is another signal.
    EXPECT_FALSE(gui::isBoundAnywhere(host, {false, 5, ""}));
}

TEST(SignalBindings, AnalogChannelsOfATraceList) {
    const std::vector<gui::TraceBind> traces = {{5, ""}, {2, ""}, {5, ""}, {9, ""}};
    // The limit is exclusive: 9 drops out here and comes in with a limit of 10. The result is
    // sorted and the repeated 5 appears once.
    EXPECT_EQ(gui::analogChannelsOf(traces, 9), (std::vector<uint16_t>{2, 5}));
    EXPECT_EQ(gui::analogChannelsOf(traces, 10), (std::vector<uint16_t>{2, 5, 9}));
    // The lowest channel in the list is 2, which is not below the limit.
    EXPECT_TRUE(gui::analogChannelsOf(traces, 2).empty());
    EXPECT_TRUE(gui::analogChannelsOf({}, 100).empty());
}

}  // namespace
