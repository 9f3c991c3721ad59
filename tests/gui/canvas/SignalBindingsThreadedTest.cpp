/*
 * Binds signals under one engine configuration, applies another and checks what pruneBindings
 * leaves. It compares the host's bindings with the store and the new context, removes those that
 * no longer fit, rewrites the labels of the plot traces it keeps, and returns how many bindings it
 * removed. The context is a copy taken at one moment, so it has to be fetched again after each
 * apply before pruning. The last test covers the curves that a new plot is given from the same
 * data.
 */
#include <gtest/gtest.h>

#include "EngineContexts.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/canvas/SignalBindings.h"
#include "gui/canvas/SignalLabels.h"

namespace {

using namespace canvastest;
using gui::PanelKind;

// Keeps the order of the traces, so the comparisons below check order as well as content.
std::vector<uint16_t> traceChannels(const gui::WaveWidget& wave) {
    std::vector<uint16_t> channels;
    for (const gui::TraceBind& trace : wave.traces) channels.push_back(trace.channel);
    return channels;
}

// Binds each option to the panel, failing the test on a refusal.
void bindAll(gui::Panel& panel, const dsp::RunContext& context, std::initializer_list<std::pair<bool, uint16_t>> ids) {
    for (const auto& [analog, id] : ids) {
        std::string message;
        // The label comes from chanLabel with the given context, so a trace starts with the name
        // valid at that time and a later rename can be seen.
        ASSERT_TRUE(gui::setBinding(panel, {analog, id, gui::chanLabel(analog, id, context)}, true, message))
            << message;
    }
}

TEST(SignalBindingsOnTheEngine, ASecondApplyWithFewerChannelsPrunesWhatNoLongerFits) {
    dsp::AcquisitionEngine engine;
    apply(engine, richConfig());
    const dsp::RunContext before = engine.context();
    // A reference into the engine, so it shows the new channel count after the second apply, while
    // the context above stays as it was.
    const dsp::ChannelStore& store = engine.store();

    gui::CanvasHost host;
    gui::addCanvas(host);
    std::string error;
    gui::Panel* plot = gui::createPanel(host, 0, PanelKind::Plot, store, error, &before);
    ASSERT_NE(plot, nullptr);
    bindAll(*plot, before, {{true, 0}, {true, 1}, {true, 2}, {true, 9}, {true, 11}, {false, 3}, {false, 9}});
    // Marks this trace, so the check after pruning can tell a kept trace from one created anew.
    plot->wave.traces[1].gain = 2.0;
    gui::Panel* meter = gui::createPanel(host, 0, PanelKind::MeterRow, store, error, &before);
    ASSERT_NE(meter, nullptr);
    meter->meter.cells[0].channel = 11;
    meter->meter.cells[1].channel = 2;
    meter->meter.cells[2].analog = false;
    meter->meter.cells[2].channel = 9;  // digital cells are not examined
    meter->meter.cells[3].channel = 1;
    gui::Panel* measure = gui::createPanel(host, 0, PanelKind::Measure, store, error, &before);
    ASSERT_NE(measure, nullptr);
    bindAll(*measure, before, {{true, 10}, {false, 12}, {true, 0}});
    gui::addCanvas(host);
    gui::Panel* spectro = gui::createPanel(host, 1, PanelKind::Spectro, store, error, &before);
    ASSERT_NE(spectro, nullptr);
    bindAll(*spectro, before, {{true, 8}});
    gui::Panel* keptSpectro = gui::createPanel(host, 1, PanelKind::Spectro, store, error, &before);
    ASSERT_NE(keptSpectro, nullptr);
    bindAll(*keptSpectro, before, {{true, 1}});
    gui::Panel* trend = gui::createPanel(host, 1, PanelKind::Trend, store, error, &before);
    ASSERT_NE(trend, nullptr);
    bindAll(*trend, before, {{true, 11}});

    // Three raw channels with the information channel on the last, no derived outputs, 8 bits.
    apply(engine, plainConfig(3, 2, 8, {"A", "B", "info"}));
    const dsp::RunContext after = engine.context();
    ASSERT_EQ(store.traceCount(), 3u);
    // The plot loses analog 2, 9 and 11 and digital 9, which makes 4. The meter row loses 11 and
    // 2, the measure table loses 10, and the first spectrogram loses 8.
    EXPECT_EQ(gui::pruneBindings(host, store, after), 4u + 2u + 1u + 1u);

    const gui::WaveWidget& wave = host.canvases[0].panels[0].wave;
    EXPECT_EQ(traceChannels(wave), (std::vector<uint16_t>{0, 1}));  // 2 is the information channel now
    // The kept trace takes the name from the new context, although its binding did not change.
    EXPECT_EQ(wave.traces[0].name, "CH1 A");
    EXPECT_EQ(wave.traces[1].name, "CH2 B");
    EXPECT_EQ(wave.traces[1].gain, 2.0);
    ASSERT_EQ(wave.digitalRows.size(), 1u);
    EXPECT_EQ(wave.digitalRows[0].channel, 3);
    EXPECT_EQ(wave.digitalRows[0].name, "D3");
    EXPECT_TRUE(wave.forceRedraw);

    const std::vector<gui::MeterCell>& cells = host.canvases[0].panels[1].meter.cells;
    // The row shrinks from four cells to two; the removed ones are not filled with other channels.
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_FALSE(cells[0].analog);
    EXPECT_EQ(cells[0].channel, 9);
    EXPECT_EQ(cells[1].channel, 1);

    const std::vector<gui::MeasureEntry>& rows = host.canvases[0].panels[2].measure.rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].analog);
    // Bit 12 lies outside the eight bits now configured, yet the row stays: digital rows of a
    // measure table are not pruned, unlike those of a plot.
    EXPECT_EQ(rows[0].channel, 12);
    EXPECT_EQ(rows[1].channel, 0);

    const gui::SpectroPanel& cleared = *host.canvases[1].panels[0].spectro;
    EXPECT_FALSE(cleared.hasSignal);
    EXPECT_EQ(cleared.signalName, "");
    // One step for binding channel 8 and one for clearing it.
    EXPECT_EQ(cleared.generation, 2u);
    EXPECT_TRUE(host.canvases[1].panels[1].spectro->hasSignal);
    EXPECT_TRUE(host.canvases[1].panels[2].trend.source.has);  // analysis sources are checked when drawn

    EXPECT_EQ(gui::pruneBindings(host, store, after), 0u);  // nothing left to remove
}

TEST(SignalBindingsOnTheEngine, PlotLabelsFollowRenamedChannels) {
    dsp::AcquisitionEngine engine;
    apply(engine, plainConfig(2, -1, 0, {"U", "I"}));
    gui::CanvasHost host;
    gui::addCanvas(host);
    std::string error;
    gui::Panel* plot = gui::addPanel(host, 0, PanelKind::Plot, error);
    ASSERT_NE(plot, nullptr);
    const dsp::RunContext first = engine.context();
    bindAll(*plot, first, {{true, 0}, {true, 1}});
    // Binding set the flag, so it is cleared here for the last check to say something about
    // pruning.
    plot->wave.forceRedraw = false;

    apply(engine, plainConfig(2, -1, 0, {"Ua", ""}));
    // The labels change below even though this returns 0, because the result counts removals only.
    EXPECT_EQ(gui::pruneBindings(host, engine.store(), engine.context()), 0u);
    const gui::WaveWidget& wave = host.canvases[0].panels[0].wave;
    EXPECT_EQ(wave.traces[0].name, "CH1 Ua");
    // An unnamed channel is shown by its number alone.
    EXPECT_EQ(wave.traces[1].name, "CH2");
    EXPECT_FALSE(wave.forceRedraw);  // renamed, nothing removed
}

TEST(SignalBindingsOnTheEngine, PresetCurvesSkipTheInformationChannel) {
    struct Case {
        dsp::ApplyConfig config;
        std::vector<uint16_t> channels;
    };
    // Up to three curves are preset. With plainConfig(8, 1, 0), channel 1 is passed over and the
    // list is filled with 0, 2 and 3. With plainConfig(1, 0, 8) the result is empty, as the eight
    // digital bits are not used as a substitute.
    const Case cases[] = {
        {plainConfig(4, 0, 0), {1, 2, 3}}, {plainConfig(1, 0, 8), {}},        {plainConfig(2, -1, 0), {0, 1}},
        {richConfig(), {0, 1, 2}},         {plainConfig(8, 1, 0), {0, 2, 3}},
    };
    dsp::AcquisitionEngine engine;
    for (const Case& c : cases) {
        apply(engine, c.config);
        const dsp::RunContext context = engine.context();
        gui::CanvasHost host;
        gui::addCanvas(host);
        std::string error;
        gui::Panel* plot = gui::addPanel(host, 0, PanelKind::Plot, error);
        ASSERT_NE(plot, nullptr);
        gui::presetCurves(*plot, engine.store(), context);
        EXPECT_EQ(traceChannels(plot->wave), c.channels) << c.config.layout.analogChannels;
        for (const gui::TraceBind& trace : plot->wave.traces)
            EXPECT_EQ(trace.name, gui::chanLabel(true, trace.channel, context));

        // Only an empty plot is preset.
        gui::Panel* busy = gui::addPanel(host, 0, PanelKind::Plot, error);
        ASSERT_NE(busy, nullptr);
        // A single digital row is enough for the plot to count as in use, even with no traces.
        busy->wave.digitalRows.push_back({0, "D0"});
        gui::presetCurves(*busy, engine.store(), context);
        EXPECT_TRUE(busy->wave.traces.empty());
        gui::Panel* measure = gui::addPanel(host, 0, PanelKind::Measure, error);
        ASSERT_NE(measure, nullptr);
        gui::presetCurves(*measure, engine.store(), context);
        EXPECT_TRUE(measure->measure.rows.empty());
        // Checks the wave state too, since a panel that is not a plot has one as well and curves
        // could land there unseen.
        EXPECT_TRUE(measure->wave.traces.empty());
    }
}

}  // namespace
