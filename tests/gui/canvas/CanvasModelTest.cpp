/*
 * Tests the edits of the canvas model with no window: adding, removing and moving canvases and
 * panels, counting them, and building the window label. hostWith prepares a host of plot panels
 * and panelIds reduces a canvas to its ids, so order and identity can be compared in one step.
 * Canvas and panel numbers come from two serials in the host that keep rising after removals.
 */
#include <gtest/gtest.h>

#include "app/services/LangCatalog.h"
#include "dsp/core/ChannelStore.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/canvas/PanelKinds.h"

namespace {

// A host with one canvas per entry, each holding that many plot panels.
gui::CanvasHost hostWith(std::initializer_list<int> panelsPerCanvas) {
    gui::CanvasHost host;
    const dsp::ChannelStore store;
    std::string error;
    for (int count : panelsPerCanvas) {
        gui::addCanvas(host);
        // EXPECT is used because a fatal ASSERT needs a function that returns void, and this one
        // returns the host.
        for (int i = 0; i < count; ++i)
            EXPECT_NE(gui::createPanel(host, host.canvases.size() - 1, gui::PanelKind::Plot, store, error), nullptr);
    }
    return host;
}

std::vector<std::string> panelIds(const gui::WaveCanvas& canvas) {
    std::vector<std::string> ids;
    for (const gui::Panel& panel : canvas.panels) ids.push_back(panel.id);
    return ids;
}

TEST(CanvasModel, CanvasNumbersAreNeverGivenTwice) {
    gui::CanvasHost host;
    gui::addCanvas(host);
    EXPECT_EQ(host.canvases[0].id, "canvas_1");
    EXPECT_EQ(host.canvases[0].title, "画布 1");
    EXPECT_TRUE(host.canvases[0].panels.empty());
    ASSERT_TRUE(gui::removeCanvas(host, 0));
    gui::addCanvas(host);
    gui::addCanvas(host);
    // canvas_1 was removed, but its number is not free again: the next two get 2 and 3, and the
    // serial stays at the last number given.
    EXPECT_EQ(host.canvases[0].id, "canvas_2");
    EXPECT_EQ(host.canvases[1].title, "画布 3");
    EXPECT_EQ(host.canvasSerial, 3u);
}

TEST(CanvasModel, OutOfRangeIndicesChangeNothing) {
    struct Case {
        const char* name;
        std::function<bool(gui::CanvasHost&)> edit;
    };
    // The bad indices are the first ones past the end, where an off-by-one check would slip
    // through. The moves at the borders have valid indices but no neighbour to change places with.
    const Case cases[] = {
        {"remove canvas 2 of 2", [](gui::CanvasHost& h) { return gui::removeCanvas(h, 2); }},
        {"remove panel of canvas 2", [](gui::CanvasHost& h) { return gui::removePanel(h, 2, 0); }},
        {"remove panel 2 of 2", [](gui::CanvasHost& h) { return gui::removePanel(h, 0, 2); }},
        {"move the first up", [](gui::CanvasHost& h) { return gui::movePanel(h, 0, 0, true); }},
        {"move the last down", [](gui::CanvasHost& h) { return gui::movePanel(h, 0, 1, false); }},
        {"move the only one up", [](gui::CanvasHost& h) { return gui::movePanel(h, 1, 0, true); }},
        {"move the only one down", [](gui::CanvasHost& h) { return gui::movePanel(h, 1, 0, false); }},
        {"move panel 2 of 2", [](gui::CanvasHost& h) { return gui::movePanel(h, 0, 2, true); }},
        {"move in canvas 2", [](gui::CanvasHost& h) { return gui::movePanel(h, 2, 0, false); }},
    };
    for (const Case& c : cases) {
        // A fresh host per case, so damage done by one edit cannot show up under the name of
        // another.
        gui::CanvasHost host = hostWith({2, 1});
        EXPECT_FALSE(c.edit(host)) << c.name;
        ASSERT_EQ(host.canvases.size(), 2u) << c.name;
        EXPECT_EQ(panelIds(host.canvases[0]), (std::vector<std::string>{"panel_1", "panel_2"})) << c.name;
        EXPECT_EQ(panelIds(host.canvases[1]), std::vector<std::string>{"panel_3"}) << c.name;
    }
}

TEST(CanvasModel, EditsOfTheStackKeepOrderAndClearTheLead) {
    gui::CanvasHost host = hostWith({3, 1});
    gui::WaveCanvas& canvas = host.canvases[0];
    canvas.panels[2].weight = 2.5;
    canvas.panels[2].wave.traces.push_back({4, "CH5", 2.0, 1.0, true});
    // lead points at the wave inside an element of the panel list. After a move or removal that
    // address may hold another panel or none, so the edits have to reset it. It is set again
    // before each of them, since the previous one cleared it.
    canvas.group.lead = &canvas.panels[0].wave;

    ASSERT_TRUE(gui::movePanel(host, 0, 2, true));
    EXPECT_EQ(panelIds(canvas), (std::vector<std::string>{"panel_1", "panel_3", "panel_2"}));
    EXPECT_EQ(canvas.panels[1].weight, 2.5);  // bindings and weight travel with the panel
    ASSERT_EQ(canvas.panels[1].wave.traces.size(), 1u);
    EXPECT_TRUE(canvas.panels[1].wave.traces[0].hidden);
    EXPECT_EQ(canvas.group.lead, nullptr);

    canvas.group.lead = &canvas.panels[0].wave;
    ASSERT_TRUE(gui::movePanel(host, 0, 0, false));
    // Moving panel_1 down from the top swaps it with panel_3, so both directions are covered.
    EXPECT_EQ(panelIds(canvas), (std::vector<std::string>{"panel_3", "panel_1", "panel_2"}));
    EXPECT_EQ(canvas.group.lead, nullptr);

    canvas.group.lead = &canvas.panels[0].wave;
    ASSERT_TRUE(gui::removePanel(host, 0, 0));
    EXPECT_EQ(panelIds(canvas), (std::vector<std::string>{"panel_1", "panel_2"}));
    EXPECT_EQ(canvas.group.lead, nullptr);

    canvas.group.lead = &canvas.panels[0].wave;
    std::string error;
    ASSERT_NE(gui::addPanel(host, 0, gui::PanelKind::Measure, error), nullptr);
    // Read through the host and not through the earlier reference, as in the check after the
    // removal of the canvas.
    EXPECT_EQ(host.canvases[0].group.lead, nullptr);

    ASSERT_TRUE(gui::removeCanvas(host, 0));
    EXPECT_EQ(panelIds(host.canvases[0]), std::vector<std::string>{"panel_4"});
    // Measure received number 5. The serial keeps that value although the canvas holding panel_5
    // is gone.
    EXPECT_EQ(host.panelSerial, 5u);
}

TEST(CanvasModel, CountsAndTheDataTerminal) {
    gui::CanvasHost host;
    EXPECT_EQ(gui::panelCount(host), 0u);
    EXPECT_FALSE(gui::hasDataTerminal(host));
    host = hostWith({0, 2, 0});
    EXPECT_EQ(gui::panelCount(host), 2u);

    std::string error;
    // The terminal is the sole panel of canvas 2, hence index 0 in the removal below.
    ASSERT_NE(gui::addPanel(host, 2, gui::PanelKind::DataTerminal, error), nullptr);
    EXPECT_TRUE(gui::hasDataTerminal(host));
    ASSERT_TRUE(gui::removePanel(host, 2, 0));
    EXPECT_FALSE(gui::hasDataTerminal(host));

    ASSERT_NE(gui::addPanel(host, 1, gui::PanelKind::DataTerminal, error), nullptr);
    EXPECT_TRUE(gui::hasDataTerminal(host));
    // The second way to lose the terminal: it goes together with its canvas and the two plots,
    // which brings the count to 0.
    ASSERT_TRUE(gui::removeCanvas(host, 1));
    EXPECT_FALSE(gui::hasDataTerminal(host));
    EXPECT_EQ(gui::panelCount(host), 0u);
}

TEST(CanvasModel, WindowLabelShowsTheFrozenMarkInTheCurrentLanguage) {
    gui::CanvasHost host;
    gui::addCanvas(host);
    gui::WaveCanvas& canvas = host.canvases[0];
    canvas.title = "主 ## %s 画布";  // names are kept byte for byte
    // ImGui takes a window's identity from the part after ###. The title and the frozen mark can
    // therefore change while the window stays the same one.
    EXPECT_EQ(gui::canvasWindowLabel(canvas), "主 ## %s 画布###canvas_1");
    canvas.frozen = true;
    EXPECT_EQ(gui::canvasWindowLabel(canvas), "主 ## %s 画布 · 静止###canvas_1");
    gui::setLang(gui::Lang::English);
    EXPECT_EQ(gui::canvasWindowLabel(canvas), "主 ## %s 画布 · Frozen###canvas_1");
    gui::setLang(gui::Lang::Chinese);
}

}  // namespace
