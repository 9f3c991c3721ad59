/*
 * Compares the channels that a new meter row presets when it gets the run context with those it
 * presets from the store alone, over six configurations. One engine is shared, so each apply
 * replaces the configuration before it, while a fresh host per case keeps panels from piling up.
 */
#include <gtest/gtest.h>

#include "EngineContexts.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/canvas/SignalLabels.h"

namespace {

using namespace canvastest;

std::vector<uint16_t> cellChannels(const gui::Panel& panel) {
    std::vector<uint16_t> channels;
    for (const gui::MeterCell& cell : panel.meter.cells) channels.push_back(cell.channel);
    return channels;
}

// Given the run context, a new meter row never presets the information channel, which the signal
// list hides and pruning removes.
TEST(PanelKindsOnTheEngine, MeterRowPresetsTheListedAnalogSignals) {
    struct Case {
        dsp::ApplyConfig config;
        std::vector<uint16_t> withContext;
        std::vector<uint16_t> storeOnly;  // the rule without a context
    };
    // With plainConfig(4, 0, 0) the information channel is 0, so the listed signals are 1, 2 and 3
    // and the fourth cell repeats the last of them. The store-only rule does not skip it and gives
    // 0 to 3. With plainConfig(1, 0, 8) nothing is left to list, and the four cells still hold
    // channel 0.
    const Case cases[] = {
        {plainConfig(4, 0, 0), {1, 2, 3, 3}, {0, 1, 2, 3}}, {plainConfig(2, 1, 8), {0, 0, 0, 0}, {0, 1, 1, 1}},
        {plainConfig(1, 0, 8), {0, 0, 0, 0}, {0, 0, 0, 0}}, {plainConfig(2, -1, 0), {0, 1, 1, 1}, {0, 1, 1, 1}},
        {richConfig(), {0, 1, 2, 3}, {0, 1, 2, 3}},         {plainConfig(3, 2, 0), {0, 1, 1, 1}, {0, 1, 2, 2}},
    };
    dsp::AcquisitionEngine engine;
    for (const Case& c : cases) {
        apply(engine, c.config);
        const dsp::RunContext context = engine.context();
        gui::CanvasHost host;
        gui::addCanvas(host);
        std::string error;
        gui::Panel* listed = gui::createPanel(host, 0, gui::PanelKind::MeterRow, engine.store(), error, &context);
        ASSERT_NE(listed, nullptr) << error;
        EXPECT_EQ(cellChannels(*listed), c.withContext) << c.config.layout.analogChannels;
        gui::Panel* plain = gui::addMeterRowPanel(host, 0, engine.store(), error);
        ASSERT_NE(plain, nullptr) << error;
        EXPECT_EQ(cellChannels(*plain), c.storeOnly) << c.config.layout.analogChannels;
        EXPECT_EQ(plain->meter.cells[0].scope, gui::MeterScope::Tail);
    }
}

}  // namespace
