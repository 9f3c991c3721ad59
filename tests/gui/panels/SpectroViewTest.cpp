// The spectrogram's view in a headless Dear ImGui context (no OpenGL: the waterfall is drawn as
// rectangles): toolbar corrections and notices, the edit lock, the window row, hover readouts.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "gui/panels/SpectroFrame.h"
#include "gui/panels/SpectroReadout.h"
#include "gui/panels/SpectroView.h"
#include "tests/gui/panels/SpectroFixtures.h"

namespace {

// Drives the whole panel with simulated mouse and keys, against a store filled with a 50 Hz sine
// of amplitude 8000. Tests act on the panel's fields or its controls and then draw frames, since
// most results are worked out while drawing.
struct SpectroView : ::testing::Test {
    SpectroView() : source(50, 8000) {
        // The members are built before this body runs, so the ImGui context already exists.
        ImGui::GetIO().DisplaySize = ImVec2(2000, 1000);
        store.configure(2, 0, 100000);
        source.feed(store, 20000);
        toolbar.configured = true;
        toolbar.running = true;
        // The upper limit of the window length, on which the step and layout tests rely.
        toolbar.maxWindowSeconds = 9;
        toolbar.bufferSeconds = 10;
        feed.advancing = true;
    }
    // The panel writes its corrections into notice. Tests clear it between steps, so that a new
    // message can be told from an old one.
    void draw() { gui::drawSpectroPanel(panel, store, context, feed, toolbar, channels, 500, editable, notice); }
    // The default position lies outside the window, so nothing is hovered.
    void frame(ImVec2 mouse = ImVec2(-1, -1), bool down = false) {
        frames.frame([this] { draw(); }, mouse, down);
    }
    void frames_(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void click(ImVec2 at) {
        frames.click(at, [this] { draw(); });
    }
    void type(ImVec2 at, const std::string& text) {
        frames.type(at, text, [this] { draw(); });
    }

    // Where the toolbar control of that label lies: the pointer sweeps the toolbar's row.
    ImVec2 locate(const char* label) {
        ImGuiID id = 0;
        frames.frame([&] {
            // The ID is computed in the window the panel was drawn in and under the same pushed
            // ID, otherwise its hash would not match the control's.
            draw();
            ImGui::PushID(panel.plotId.c_str());
            id = ImGui::GetID(label);
            ImGui::PopID();
        });
        // Rectangles are x, y, width and height. The height of the full-scale field serves for all
        // controls, which works only while the toolbar is a single row.
        const float y = panel.fullScaleRect[1] + panel.fullScaleRect[3] / 2;
        // Steps of 6 pixels cost up to 317 frames, in which the panel goes on computing columns. A
        // control narrower than a step could be passed over.
        for (float x = 4; x < 1900; x += 6) {
            frame(ImVec2(x, y));
            if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
        }
        // A non-fatal failure, because the fatal macros cannot be used in a function that returns
        // a value.
        ADD_FAILURE() << label << " not found";
        return ImVec2(-1, -1);
    }
    // Opens the combo and picks its item `index`.
    void choose(const char* label, int index) {
        const ImVec2 at = locate(label);
        click(at);
        frame(at);  // the popup sizes itself to its items in the frames after it opens
        frame(at);
        // Dear ImGui names combo popups by nesting depth, so an outermost combo has number 00
        // whatever its label.
        const ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        // A window object outlives its popup, so finding it is not enough; Active tells that it is
        // open now.
        ASSERT_TRUE(popup && popup->Active) << label;
        const float itemHeight = ImGui::GetFontSize() + 4;  // the toolbar's item spacing
        // Aims at the middle of the item's text. With a 13-pixel font an item takes 17, so item 1
        // spans 17 to 30 and is hit at 17 + 8.5 - 2 = 23.5.
        click(ImVec2(popup->Pos.x + 20, popup->DC.CursorStartPos.y + index * itemHeight + itemHeight / 2 - 2));
    }

    spectrotest::Frames frames{1900, 600};  // the toolbar in one row
    dsp::ChannelStore store;
    spectrotest::SineSource source;
    dsp::RunContext context = spectrotest::contextOf();
    gui::SpectroPanel panel;
    gui::ToolbarContext toolbar;
    gui::SpectroFeed feed;
    std::vector<gui::SpectroChannel> channels{{0, "CH1 Ua"}, {1, "CH2 Ub"}};
    bool editable = true;
    std::string notice;
};

TEST_F(SpectroView, TheToolbarCorrectsWhatCannotBeUsedAndSaysSo) {
    gui::spectroApplySignal(panel, channels[0]);
    frames_(2);
    // Located once, before any input: the typed values do not move the controls.
    const ImVec2 range = locate("##spec_span"), fullScale = locate("##spec_fs"), spacing = locate("##spec_res");
    type(range, "3");
    EXPECT_EQ(panel.dbRange, 6.0);
    EXPECT_EQ(notice, "动态范围至少为 6 dB（更小时各格无法区分），已按 6 dB 生效。");
    notice.clear();
    type(fullScale, "-1");
    EXPECT_EQ(panel.fullScale, 0.0);
    EXPECT_EQ(notice, "满量程仅接受正数或 0（0 = 使用该配置的存储类型半幅），已按 0 生效。");
    // The effective full scale is derived while drawing, so it needs a frame after the edit.
    frame();
    EXPECT_EQ(panel.effectiveFullScale, 32768.0) << "0 is the sample type's full scale";
    type(spacing, "0");
    EXPECT_EQ(panel.resolutionHz, 1e-6) << "kept positive; the planner says what it refuses";
}

TEST_F(SpectroView, ChoosingTheSignalReportsOnlyChanges) {
    frames_(2);
    EXPECT_EQ(notice, "");
    choose("##spec_ch", 0);  // the unbound item without a signal: nothing happens
    EXPECT_FALSE(panel.hasSignal);
    EXPECT_EQ(notice, "");
    // Item 0 unbinds, so item n stands for channels[n - 1].
    choose("##spec_ch", 1);
    EXPECT_TRUE(panel.hasSignal);
    EXPECT_EQ(panel.signalName, "CH1 Ua");
    EXPECT_EQ(notice, "频谱面板已切换为「CH1 Ua」：旧列全部丢弃（属于另一路信号的频谱）。");
    notice.clear();
    const uint64_t generation = panel.generation;
    choose("##spec_ch", 1);
    EXPECT_EQ(notice, "") << "the signal already bound";
    // An unchanged generation shows that the columns were not started anew.
    EXPECT_EQ(panel.generation, generation);
    choose("##spec_ch", 0);
    EXPECT_FALSE(panel.hasSignal);
    EXPECT_EQ(notice, "频谱面板已清空信号（其他面板不受影响）。");

    // Locked while acquiring: the combo does not open.
    const ImVec2 combo = locate("##spec_ch");
    editable = false;
    click(combo);
    const ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    EXPECT_FALSE(popup && popup->Active);
}

TEST_F(SpectroView, ControlsThatDoNotApplyAreInert) {
    gui::spectroApplySignal(panel, channels[0]);
    frames_(2);
    // Its place is taken while the control still works, for the last part of the test.
    const ImVec2 spacing = locate("##spec_res");
    // The curve in linear amplitude: floor and range do not apply; in dBFS they do.
    panel.style = gui::SpectroStyle::Curve;
    frames_(2);
    const ImVec2 floor = locate("##spec_floor");
    panel.yUnit = gui::SpectroYUnit::Linear;
    frames_(2);
    type(floor, "-40");
    // The typed -40 is dropped and the default stays. The same input at the same place works in
    // dBFS below, which shows that the click did reach the field.
    EXPECT_EQ(panel.dbFloor, -90.0);
    panel.yUnit = gui::SpectroYUnit::Dbfs;
    frames_(2);
    type(floor, "-40");
    EXPECT_EQ(panel.dbFloor, -40.0);

    // Without an applied configuration everything after the style is inert.
    toolbar.configured = false;
    panel.style = gui::SpectroStyle::Waterfall;
    frames_(2);
    type(spacing, "5");
    // The default spacing, untouched by the typed 5.
    EXPECT_EQ(panel.resolutionHz, 20.0);
}

TEST_F(SpectroView, SwitchingStylesKeepsTheColumns) {
    gui::spectroApplySignal(panel, channels[0]);
    // Columns are computed over several frames; six give enough of them for a loss to be noticed.
    frames_(6);
    gui::SpectroWorks& works = gui::spectroWorks(panel);
    const uint32_t filled = works.cache.filled;
    const uint64_t generation = panel.generation;
    ASSERT_GT(filled, 100u);
    choose("##spec_style", 1);
    EXPECT_EQ(panel.style, gui::SpectroStyle::Curve);
    frames_(2);
    EXPECT_TRUE(panel.linePeak.found);
    choose("##spec_style", 0);
    EXPECT_EQ(panel.style, gui::SpectroStyle::Waterfall);
    frame();
    // Not an equality, since each frame may add columns while the styles are switched.
    EXPECT_GE(works.cache.filled, filled);
    EXPECT_EQ(panel.generation, generation);
}

TEST_F(SpectroView, TheWindowRowStepsAMillisecondAndStopsAtItsLimits) {
    gui::spectroApplySignal(panel, channels[0]);
    frames_(2);
    const struct {
        double before;
        int button;
        double after;
    } cases[] = {{0.0105, 0, 0.01}, {0.01, 0, 0.01}, {0.5, 1, 0.501}, {8.9995, 1, 9.0}, {9.0, 1, 9.0}};
    for (const auto& c : cases) {
        panel.windowSeconds = c.before;
        // Lets the panel take over the new length and place its buttons before the click.
        frame();
        const gui::SpectroRect r = panel.stepButtonRects[size_t(c.button)];
        ASSERT_GT(r[2], 0);
        click(ImVec2(r[0] + r[2] / 2, r[1] + r[3] / 2));
        // 0.001 has no exact binary form, hence the tolerance.
        EXPECT_NEAR(panel.windowSeconds, c.after, 1e-12) << c.before;
    }
}

TEST_F(SpectroView, WithoutTextureTheWaterfallIsRectanglesWithHoverReadouts) {
    gui::spectroApplySignal(panel, channels[0]);
    // Few frames on purpose: some columns must still be pending, or there would be no grey to find
    // and no empty column to hover.
    frames_(4);
    ASSERT_FALSE(panel.textureDrawn);
    ASSERT_GT(panel.pendingColumns, 0u);
    const gui::SpectroRect r = panel.plotRect;
    ASSERT_GT(r[2], 100);
    // The grey of columns not yet computed and the band's colour are both on screen.
    const gui::SpectroWorks& works = gui::spectroWorks(panel);
    bool grey = false, band = false;
    const uint32_t rows = panel.plan.rows;
    // The expected colour comes from the panel's own cell and table, with the default floor and
    // range, for row 2 of the middle column, where the sine's band lies.
    const uint32_t bandColour = gui::SpectroTexture::rgbaOfPower(
        works.viewCells[size_t(panel.columnCount / 2) * rows + 2],
        {works.analyzer.windowSums().sum, panel.plan.fftSize, 32768, -90, 90, &works.lut, gui::kSpectroEmptyRgba});
    // Belongs to the last rendered frame, so it is read before the next one is drawn.
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            // Filled rectangles carry their colour in every vertex, packed in the same byte order
            // as the texels.
            grey = grey || v.col == gui::kSpectroEmptyRgba;
            band = band || v.col == bandColour;
        }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(band);

    // Over the newest (pending) column: no value; over the band: its dB value.
    const float low = r[1] + r[3] * (1 - 50 / float(panel.topHz));
    frame(ImVec2(r[0] + r[2] - 1, low));
    ASSERT_GE(panel.hoverColumn, int64_t(panel.firstColumn));
    EXPECT_FALSE(works.viewPresent[size_t(panel.hoverColumn - panel.firstColumn)]);
    // The kinds are 0 for no data, 1 for a measured cell without energy and 2 for a dB value.
    EXPECT_EQ(panel.hoverKind, 0);
    EXPECT_TRUE(panel.hoverTooltip);
    frame(ImVec2(r[0] + r[2] / 2, low));
    EXPECT_EQ(panel.hoverKind, 2);
    // 20 * log10(8000 / 32768) is about -12.2 dB. The 2 dB leave room for a sine whose frequency
    // falls between two bins.
    EXPECT_NEAR(panel.hoverDbfs, 20 * std::log10(8000.0 / 32768), 2.0);
    EXPECT_LE(panel.hoverRowLowHz, 50.0 + panel.plan.binSpacing);
    frame(ImVec2(r[0] - 5, low));
    // Left of the plot the hover state is reset, not kept from the last frame.
    EXPECT_EQ(panel.hoverColumn, -1);
    EXPECT_FALSE(panel.hoverTooltip);

    // A silent signal: a measured cell without energy.
    const std::vector<float> silence(30000, 0.0f);
    store.onAnalog(1, silence.data(), uint32_t(silence.size()));
    gui::spectroApplySignal(panel, channels[1]);
    frames_(3);
    // The rectangle from the first signal still holds, since changing the signal does not alter
    // the layout.
    frame(ImVec2(r[0] + r[2] / 2, low));
    EXPECT_EQ(panel.hoverKind, 1);
}

TEST_F(SpectroView, TooSmallAndUnboundPanelsSayWhy) {
    frame();
    // A panel without a signal computes no columns.
    EXPECT_EQ(gui::spectroWorks(panel).cache.filled, 0u);
    gui::spectroApplySignal(panel, channels[0]);
    frames.frame(
        [this] { gui::drawSpectroPanel(panel, store, context, feed, toolbar, channels, 0, editable, notice); });
    // With no height at all the plot gets 0, not a negative size.
    EXPECT_EQ(panel.plotHeight, 0.0f);
    // The body holds the toolbar, the window row, the readout and 27 pixels.
    const float rows = panel.toolbarRows * ImGui::GetFrameHeightWithSpacing() + 2 * ImGui::GetFrameHeightWithSpacing();
    frames.frame(
        [&] { gui::drawSpectroPanel(panel, store, context, feed, toolbar, channels, rows + 27, editable, notice); });
    EXPECT_NEAR(panel.plotHeight, 27.0f, 0.5f);
    // So low a plot computes no columns, although a signal is bound.
    EXPECT_EQ(gui::spectroWorks(panel).cache.filled, 0u);
}

TEST_F(SpectroView, NumbersFromALayoutThatAreNotFiniteDrawWithoutHarm) {
    gui::spectroApplySignal(panel, channels[0]);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // Each row mixes NaN, infinities or huge numbers in several fields, so that combinations such
    // as infinity minus infinity can arise in the scales.
    const struct {
        double floor, range, fullScale, window, resolution, maxFreq;
    } cases[] = {
        {nan, inf, nan, inf, 20, 1000},
        {-inf, nan, -inf, -inf, 20, 1000},
        {1e308, 1e308, 1e308, nan, 1e308, 1e308},
        {-90, 90, 0, 1e300, nan, -inf},
    };
    for (const auto& c : cases)
        for (const gui::SpectroStyle style : {gui::SpectroStyle::Waterfall, gui::SpectroStyle::Curve}) {
            panel.dbFloor = c.floor;
            panel.dbRange = c.range;
            panel.fullScale = c.fullScale;
            panel.windowSeconds = c.window;
            panel.resolutionHz = c.resolution;
            panel.maxFreqHz = c.maxFreq;
            panel.style = style;
            frames_(2);
            // The pointer is put into the plot, so the hover readout also runs on these numbers.
            frame(ImVec2(panel.plotRect[0] + 50, panel.plotRect[1] + 50));
            // Comparisons with NaN are false, so this also fails if the window length stays NaN.
            EXPECT_GE(panel.windowSeconds, 0.01) << c.window;
            EXPECT_LE(panel.windowSeconds, 9.0) << c.window;
            EXPECT_TRUE(panel.effectiveFullScale == 0 || std::isfinite(panel.effectiveFullScale));
        }
}

}  // namespace
