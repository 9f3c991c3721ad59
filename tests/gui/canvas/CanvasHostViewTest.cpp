/*
 * Exercises the canvas page at two levels: the plain functions behind signal drops, panel
 * summaries and position ranges, and whole frames drawn in a headless ImGui context with simulated
 * mouse input. In the frame tests the drawing code records button rectangles in the host, canvases
 * and panels, and the tests aim their clicks at those rectangles, so a frame has to be drawn
 * before a control can be clicked. The edit lock runs through both levels: it blocks binding,
 * adding and removing panels, while folding, moving and closing go on working.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "gui/canvas/CanvasHostView.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/canvas/SignalBindings.h"
#include "tests/app/ScriptedFileDialogs.h"
#include "tests/support/HeadlessImGui.h"

namespace {

TEST(CanvasHostView, DroppedSignalsSayWhatHappened) {
    gui::Panel plot;
    plot.title = "曲线 1";
    const gui::SignalOption ua{true, 0, "CH1 Ua"};
    // A null option stands for a payload that could not be used. It gets its own message even
    // while editing is allowed, so it is not mistaken for the lock.
    EXPECT_EQ(gui::applySignalDrop(plot, nullptr, true), "拖入的内容不是有效信号。");
    EXPECT_EQ(gui::applySignalDrop(plot, &ua, false), gui::gateWhy());
    EXPECT_TRUE(plot.wave.traces.empty()) << "nothing binds while locked";
    EXPECT_EQ(gui::applySignalDrop(plot, &ua, true), "已将 CH1 Ua 添加到「曲线 1」");
    EXPECT_EQ(gui::applySignalDrop(plot, &ua, true), "CH1 Ua 已在本面板中（不会重复添加）");
    // The second drop of the same signal reports a duplicate and leaves the list of traces as it
    // was.
    EXPECT_EQ(plot.wave.traces.size(), 1u);

    gui::Panel spectro;
    spectro.kind = gui::PanelKind::Spectro;
    spectro.title = "频谱 2";
    spectro.spectro = std::make_unique<gui::SpectroPanel>();
    EXPECT_EQ(gui::applySignalDrop(spectro, &ua, true), "已将 CH1 Ua 添加到「频谱 2」");
    // A rise of generation marks that the spectrogram's columns were discarded. Comparing it
    // before and after a drop tells a real rebinding from a drop that changes nothing.
    const uint64_t generation = spectro.spectro->generation;
    EXPECT_EQ(gui::applySignalDrop(spectro, &ua, true), "CH1 Ua 已是本面板的频谱信号（未更改）");
    EXPECT_EQ(spectro.spectro->generation, generation) << "its columns are kept";
    // The same slot under a new label is bound again and its columns discarded: that is news.
    const gui::SignalOption renamed{true, 0, "CH1 Ua2"};
    EXPECT_EQ(gui::applySignalDrop(spectro, &renamed, true), "已将 CH1 Ua2 添加到「频谱 2」");
    EXPECT_GT(spectro.spectro->generation, generation);
    const gui::SignalOption bit{false, 3, "D3"};
    // rfind with position 0 can match at the start of the text alone, so this tests the beginning
    // of the message and leaves its ending free.
    EXPECT_EQ(gui::applySignalDrop(spectro, &bit, true).rfind("频谱面板仅接受模拟类通道", 0), 0u);
}

TEST(CanvasHostView, ASignalDroppedBelowThePanelsGoesToTheLastOneOrSaysWhereToDrop) {
    gui::CanvasHost host;
    gui::addCanvas(host);
    gui::WaveCanvas& canvas = host.canvases[0];
    const gui::SignalOption ua{true, 0, "CH1 Ua"};
    // Without panels there is no target, so the answer is advice on adding one and not a binding.
    EXPECT_EQ(gui::applyDropBelowPanels(canvas, &ua, true),
              "这个画布还没有面板：先点「＋控件」加一个面板，再把信号拖到面板上。");
    std::string error;
    ASSERT_TRUE(gui::addPanel(host, 0, gui::PanelKind::Histogram, error));
    ASSERT_TRUE(gui::addPanel(host, 0, gui::PanelKind::Trend, error));
    // Folding the last panel shows that the target is chosen by position and not by what is
    // unfolded.
    canvas.panels[1].collapsed = true;
    EXPECT_EQ(gui::applyDropBelowPanels(canvas, &ua, false), gui::gateWhy());
    EXPECT_EQ(gui::applyDropBelowPanels(canvas, &ua, true), "已将 CH1 Ua 添加到「" + canvas.panels[1].title + "」")
        << "the last panel, folded or not";
    EXPECT_TRUE(canvas.panels[1].trend.source.has);
    EXPECT_FALSE(canvas.panels[0].histogram.source.has);
    for (const gui::PanelKind kind : {gui::PanelKind::MeterRow, gui::PanelKind::DataTerminal}) {
        // The kind is overwritten in place, so the same last panel turns into one that takes no
        // drops. The drop is then refused with advice; it does not fall back to the histogram
        // above.
        canvas.panels[1].kind = kind;
        EXPECT_FALSE(gui::takesPanelDrops(canvas.panels[1]));
        EXPECT_EQ(gui::applyDropBelowPanels(canvas, &ua, true),
                  "这里不接收信号：请拖到曲线、频谱、测量表或分析面板上，仪表行请拖到它的格子上。");
    }
}

TEST(CanvasHostView, ASpectrogramsSummaryFollowsItsChannelsRename) {
    dsp::RunContext run;
    run.analogNames = {"Channel_0", "Channel_1"};
    gui::Panel spectro;
    spectro.kind = gui::PanelKind::Spectro;
    spectro.title = "频谱 1";
    // The kind is Spectro but no SpectroPanel exists yet, and the summary has to cope with the
    // null pointer.
    EXPECT_EQ(gui::panelSummary(spectro, run), "（未绑定信号）");
    spectro.spectro = std::make_unique<gui::SpectroPanel>();
    const gui::SignalOption ch2{true, 1, "CH2 Channel_1"};
    ASSERT_EQ(gui::applySignalDrop(spectro, &ch2, true), "已将 CH2 Channel_1 添加到「频谱 1」");
    // Slot 1 is shown as CH2, and the name after it is looked up in the run's analogNames, which
    // is why the rename below shows without a new drop.
    EXPECT_EQ(gui::panelSummary(spectro, run), "(CH2 Channel_1)");
    run.analogNames[1] = "Ub";  // renamed and applied
    EXPECT_EQ(gui::panelSummary(spectro, run), "(CH2 Ub)");
    EXPECT_EQ(spectro.spectro->signalName, "CH2 Channel_1") << "the stored name is what a new drop is compared with";
}

TEST(CanvasHostView, ThePositionRangeKeepsHalfTheSpanFromEachEnd) {
    double lo = 0, hi = 0;
    // Half of the span 10 is 5, so the position may run from 5 to 60 - 5 = 55.
    gui::positionRange(10, 60, lo, hi);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 55);
    // Half of 80 is 40, which would put the lower end above the upper one (40 and 20). Both ends
    // collapse to the middle, 30.
    gui::positionRange(80, 60, lo, hi);  // wider than the recording
    EXPECT_EQ(lo, 30);
    EXPECT_EQ(hi, 30);
}

// The strip and the deck in a window-less frame.
class HostFrames : public ::testing::Test {
protected:
    // dialogs and watch are declared before shell, so they exist when its constructor receives
    // them.
    HostFrames() : shell(dialogs, watch) { store.configure(4, 8, 1024); }
    // Draws one complete frame, the strip before the deck as on the page. The window is placed at
    // a fixed position and size, so rectangles recorded in one frame still hold for the mouse in
    // the next.
    void frame(bool editable) {
        imgui.beginFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("page");
        gui::drawCanvasStrip(host, editable);
        gui::drawCanvasHost(host, store, run, context, editable, {}, shell);
        ImGui::End();
        imgui.endFrame();
    }
    // Presses the left button over the middle of a rectangle for one frame and lets it go.
    void click(const gui::Rect4& r, bool editable) {
        ImGuiIO& io = ImGui::GetIO();
        // The position is read out of r before any frame runs, because the click may delete the
        // panel or canvas that r belongs to. The three frames are hover, press and release; an
        // ImGui button normally fires on the release.
        io.MousePos = ImVec2((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
        frame(editable);
        io.MouseDown[0] = true;
        frame(editable);
        io.MouseDown[0] = false;
        frame(editable);
    }

    // Declared first, so the ImGui context is created before the other members and destroyed after
    // them.
    kvtest::HeadlessImGui imgui;
    kvtest::ScriptedFileDialogs dialogs;
    gui::ProgramWatch watch;
    gui::CanvasReportShell shell;
    dsp::ChannelStore store;
    dsp::RunContext run;
    gui::ToolbarContext context;
    gui::CanvasHost host;
};

TEST_F(HostFrames, LockedControlsDoNothingAndViewControlsStillWork) {
    // Nothing is clicked here; the frame is needed to record where the add button lies.
    frame(false);
    click(host.addCanvasButtonRect, false);
    EXPECT_TRUE(host.canvases.empty()) << "＋画布 is inert while locked";
    click(host.addCanvasButtonRect, true);
    ASSERT_EQ(host.canvases.size(), 1u);

    std::string error;
    ASSERT_TRUE(gui::addPanel(host, 0, gui::PanelKind::Plot, error));
    ASSERT_TRUE(gui::addPanel(host, 0, gui::PanelKind::MeterRow, error));
    // The two panels were added outside a frame and have no button rectangles until they are drawn
    // once.
    frame(false);
    click(host.canvases[0].panels[0].removeButtonRect, false);
    EXPECT_EQ(host.canvases[0].panels.size(), 2u) << "× is inert while locked";
    click(host.canvases[0].panels[0].collapseButtonRect, false);
    EXPECT_TRUE(host.canvases[0].panels[0].collapsed) << "folding is a view setting";
    click(host.canvases[0].panels[1].upButtonRect, false);
    EXPECT_EQ(host.canvases[0].panels[0].kind, gui::PanelKind::MeterRow) << "moving is not locked";
    frame(true);  // the panels' rectangles of their new places
    click(host.canvases[0].panels[0].removeButtonRect, true);
    ASSERT_EQ(host.canvases[0].panels.size(), 1u);
    EXPECT_EQ(host.canvases[0].panels[0].kind, gui::PanelKind::Plot);

    // The tile's × closes the canvas in every state, in the same frame.
    click(host.canvases[0].closeButtonRect, false);
    EXPECT_TRUE(host.canvases.empty());
}

TEST_F(HostFrames, TheEditLockPushesOnlyWhenLocked) {
    imgui.beginFrame();
    ImGui::Begin("lock");
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The size of ImGui's internal style stack shows whether gateEditable pushed anything, which
    // the alpha value alone could not prove.
    const int styles = g.StyleVarStack.Size;
    const float alpha = ImGui::GetStyle().Alpha;
    gui::gateEditable(true);
    EXPECT_EQ(g.StyleVarStack.Size, styles);
    EXPECT_FALSE(g.CurrentItemFlags & ImGuiItemFlags_Disabled);
    gui::ungateEditable(true);
    gui::gateEditable(false);
    EXPECT_EQ(g.StyleVarStack.Size, styles + 1);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().Alpha, alpha * 0.5f);
    EXPECT_TRUE(g.CurrentItemFlags & ImGuiItemFlags_Disabled);
    // Must get the same argument as the matching gateEditable: the unlocked call pushes nothing,
    // so a mismatch would leave the stack unbalanced.
    gui::ungateEditable(false);
    EXPECT_EQ(g.StyleVarStack.Size, styles);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().Alpha, alpha);
    EXPECT_FALSE(g.CurrentItemFlags & ImGuiItemFlags_Disabled);
    ImGui::End();
    imgui.endFrame();

    // The explanation follows a language switch.
    const std::string chinese = gui::gateWhy();
    gui::setLang(gui::Lang::English);
    EXPECT_EQ(std::string(gui::gateWhy()).rfind("Canvases, panels and signal bindings", 0), 0u);
    gui::setLang(gui::Lang::Chinese);
    EXPECT_EQ(gui::gateWhy(), chinese);
}

TEST_F(HostFrames, ALockedControlStillExplainsItselfWhenHovered) {
    frame(false);
    ImGui::GetIO().MousePos = ImVec2((host.addCanvasButtonRect[0] + host.addCanvasButtonRect[2]) / 2,
                                     (host.addCanvasButtonRect[1] + host.addCanvasButtonRect[3]) / 2);
    // Several frames let the hover settle. ImGui sets WasActive at the start of a frame from the
    // frame before, so the tooltip has to be up before the last of them.
    for (int i = 0; i < 3; ++i) frame(false);
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->WasActive);
}

}  // namespace
