/*
 * Checks how a saved page layout becomes live canvases and panels through
 * gui::LayoutFile::restore. Small builders make a layout in memory, restoreOf runs it against the
 * channel set of livepages::context(), and the tests compare the success flag, the error, the
 * notes and the resulting host. Errors and notes are compared as whole strings, so their wording
 * and their order belong to what is checked.
 */
#include <gtest/gtest.h>

#include <functional>

#include "gui/canvas/SignalLabels.h"
#include "gui/config/LayoutTags.h"
#include "gui/layout/LayoutRestore.h"
#include "tests/gui/layout/LivePages.h"

namespace {

constexpr const char* kTooManyPanels =
    "画布「c」里的栏数超过 6 栏，仅迁移前面的栏（如需保留全部，请另开一个画布后重新保存）";
constexpr const char* kSecondTerminal = "布局里有多个数据终端：只保留第一个，其余丢弃（它占着当前唯一的数据通道）";
constexpr const char* kNoPanel =
    "载入该布局后没有任何面板控件（画布原本为空，或所有栏均被截除），会清空当前页面，因此未作改动";

// Fields not set here keep the PanelLayout defaults. An empty title makes restore use the kind's
// own title, as "trend" becomes "时间趋势".
gui::PanelLayout panel(const char* kind, const char* title = "") {
    gui::PanelLayout p;
    p.kind = kind;
    p.title = title;
    return p;
}

gui::CanvasLayout canvas(std::vector<gui::PanelLayout> panels, const char* title = "c") {
    gui::CanvasLayout c;
    c.title = title;
    c.panels = std::move(panels);
    return c;
}

// A page saved for livepages::context().
gui::PageLayout page(std::vector<gui::CanvasLayout> canvases) {
    gui::PageLayout p;
    // Six analog traces are the 4 raw plus 2 derived ones of the context. A matching fingerprint
    // adds no note, so notes in a test come from what that test changed.
    p.fingerprint = {6, 8, 2000.0};
    p.canvases = std::move(canvases);
    return p;
}

struct Restored {
    bool ok = false;
    gui::CanvasHost host;
    std::string error;
    std::string notes;
};

Restored restoreOf(const gui::PageLayout& layout) {
    const dsp::RunContext context = livepages::context();
    dsp::ChannelStore store;
    livepages::storeFor(store, context);
    Restored r;
    gui::addCanvas(r.host);  // emptied first
    // Set after addCanvas, so that the numbers are known whatever it did to them: the first
    // restored canvas is 11 and the first panel 21.
    r.host.canvasSerial = 10;
    r.host.panelSerial = 20;
    r.ok = gui::LayoutFile::restore(layout, store, context, r.host, r.error, r.notes);
    return r;
}

TEST(LayoutRestore, RefusesWithOneSentenceAndLeavesNoCanvas) {
    gui::PageLayout v1 = page({canvas({panel("plot")})});
    v1.version = 1;
    gui::PageLayout v3 = v1;
    v3.version = 3;
    gui::PageLayout badKind = page({canvas({panel("plot")}), canvas({panel("plot"), panel("gauge")})});
    // Saved with 5 analog traces against 6 now, this layout earns a note before its unknown kind
    // is met, which lets the case check both error and notes.
    badKind.fingerprint.analogCount = 5;
    struct Case {
        const char* what;
        gui::PageLayout layout;
        std::string error;
        std::string notes;
    };
    const Case cases[] = {
        {"v1", v1,
         "这是旧版（v1）布局文件：v1 "
         "只保存扁平的曲线面板清单，没有画布分组、数字仪表行和面板高度比例，因此不执行自动迁移。"
         "自动转换会显示为迁移成功，但得到的布局与原有布局不一致。请在停止状态下用当前控件重新建立画布与栏，再另存为新"
         "文件。",
         ""},
        {"v3", v3, "无法识别布局文件的版本 3（这份程序写的是 2）", ""},
        {"no canvas", page({}), "该布局不含任何画布，载入会清空当前页面，因此已取消", ""},
        {"only empty canvases", page({canvas({}), canvas({})}), kNoPanel, ""},
        // The first canvas was placed already; it goes again, and the notes made so far stay.
        {"bad kind in the second canvas", badKind, "无法识别的控件类型「gauge」，现有的是 " + gui::knownKindTags(),
         "该文件保存时使用另一套通道配置（模拟 5 → 6），与当前配置匹配的部分已迁移"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Restored r = restoreOf(c.layout);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.notes, c.notes);
        EXPECT_TRUE(r.host.canvases.empty());
    }
}

TEST(LayoutRestore, KeepsThePagesLimitsAndNotesEachCut) {
    const std::vector<gui::PanelLayout> six(6, panel("plot"));
    std::vector<gui::PanelLayout> seven = six;
    // An unknown kind makes restore fail elsewhere, so success here shows that the limit is
    // applied before the kind is read.
    seven.push_back(panel("gauge"));  // past the sixth panel nothing is looked at
    std::vector<gui::PanelLayout> terminals = {panel("data_terminal"), panel("data_terminal")};
    // Seven entries in all. The dropped terminal takes no place, so 1 terminal and 5 plots make
    // exactly 6 panels and the note on too many panels stays away.
    terminals.insert(terminals.end(), 5, panel("plot"));
    gui::PanelLayout twelve = panel("meter_row");
    twelve.cells.assign(12, gui::MeterCellLayout());
    gui::PanelLayout tenLessTwo = panel("meter_row");
    tenLessTwo.cells.assign(10, gui::MeterCellLayout());
    // Channels 40 and 41 do not exist, so 10 cells lose 2 and 8 are left. The limit of 8 counts
    // cells that were kept, hence no note about the row's length.
    tenLessTwo.cells[3].channel = 40;
    tenLessTwo.cells[7].channel = 41;

    struct Case {
        const char* what;
        gui::PageLayout layout;
        std::vector<size_t> panels;  // per canvas
        std::string notes;
        std::function<void(const gui::CanvasHost&)> check;
    };
    // The single terminal is counted over the whole page: with one in each canvas the second
    // canvas stays, but with 0 panels.
    const Case cases[] = {
        {"seven panels", page({canvas(seven)}), {6}, kTooManyPanels, {}},
        {"six panels", page({canvas(six)}), {6}, "", {}},
        {"two terminals in one canvas", page({canvas(terminals)}), {6}, kSecondTerminal, {}},
        {"a terminal in each canvas",
         page({canvas({panel("data_terminal")}), canvas({panel("data_terminal")})}),
         {1, 0},
         kSecondTerminal,
         {}},
        {"twelve cells",
         page({canvas({twelve})}),
         {1},
         "有一行仪表的格数超过 8 格，仅迁移前面的格",
         [](const gui::CanvasHost& h) { EXPECT_EQ(h.canvases[0].panels[0].meter.cells.size(), 8u); }},
        {"ten cells, two dropped",
         page({canvas({tenLessTwo})}),
         {1},
         "这套配置里没有第 40 号，该绑定未迁移；这套配置里没有第 41 号，该绑定未迁移；"
         "有 2 条绑定与当前配置不匹配，未迁移",
         [](const gui::CanvasHost& h) { EXPECT_EQ(h.canvases[0].panels[0].meter.cells.size(), 8u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Restored r = restoreOf(c.layout);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.notes, c.notes);
        ASSERT_EQ(r.host.canvases.size(), c.panels.size());
        for (size_t i = 0; i < c.panels.size(); ++i) EXPECT_EQ(r.host.canvases[i].panels.size(), c.panels[i]);
        if (c.check) c.check(r.host);
    }
}

TEST(LayoutRestore, NotesEachItemOfAnotherChannelSet) {
    struct Case {
        gui::ChannelFingerprint saved;
        std::string difference;  // empty: no note
    };
    // A rate off by 0.0000001 counts as the same. std::to_string writes 1e300 with 301 digits
    // before the point, so that case needs a very long note to arrive uncut.
    const Case cases[] = {
        {{6, 8, 2000.0}, ""},
        {{6, 8, 2000.0000001}, ""},
        {{6, 8, 1000.0}, "采样率 1000.000000 → 2000.000000 Hz"},
        {{6, 8, 1e300}, "采样率 " + std::to_string(1e300) + " → 2000.000000 Hz"},
        {{6, 72, 2000.0}, "数字 72 → 8"},
        {{3, 9, 1000.0}, "模拟 3 → 6，数字 9 → 8，采样率 1000.000000 → 2000.000000 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.difference);
        gui::PageLayout layout = page({canvas({panel("plot")})});
        layout.fingerprint = c.saved;
        const Restored r = restoreOf(layout);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.notes, c.difference.empty()
                               ? ""
                               : "该文件保存时使用另一套通道配置（" + c.difference + "），与当前配置匹配的部分已迁移");
    }
}

TEST(LayoutRestore, CanvasesAndPanelsTakeFreshNumbersTitlesAndThePageContourShare) {
    // One canvas may be empty as long as another has a panel. Empty canvas titles make restore
    // name them by serial number.
    gui::PageLayout layout = page({canvas({}, ""), canvas({panel("trend"), panel("xy", "mine")}, "")});
    layout.canvases[1].contourShare = 0.4;
    // The page-wide share reaches only the canvas without one of its own: the first gets 0.25, the
    // second keeps 0.4.
    layout.pageContourShare = 0.25;
    const Restored r = restoreOf(layout);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.notes,
              "保存该布局时，整段轮廓尚为全页共用（占 25%）；现在每个画布各有一条，该比例已应用到尚未调整过的画布。");
    ASSERT_EQ(r.host.canvases.size(), 2u);
    EXPECT_EQ(r.host.canvasSerial, 12u);
    EXPECT_EQ(r.host.panelSerial, 22u);
    const gui::WaveCanvas& empty = r.host.canvases[0];
    EXPECT_EQ(empty.id, "canvas_11");
    EXPECT_EQ(empty.title, "画布 11");
    EXPECT_EQ(empty.contourShare, 0.25);
    const gui::WaveCanvas& full = r.host.canvases[1];
    EXPECT_EQ(full.title, "画布 12");
    EXPECT_EQ(full.contourShare, 0.4);
    EXPECT_EQ(full.panels[0].id, "panel_21");
    EXPECT_EQ(full.panels[0].title, "时间趋势");
    EXPECT_EQ(full.panels[0].kind, gui::PanelKind::Trend);
    EXPECT_EQ(full.panels[1].title, "mine");
}

TEST(LayoutRestore, BindingsMigrateByNameAndEachNoteComesOnce) {
    const dsp::RunContext context = livepages::context();
    // "Uc" was 2 and is 2; "P" was saved at 2 and is 4 now; 30 is gone in three panels.
    gui::PanelLayout plot = panel("plot");
    // The name wins over the number: "P" is the first derived trace, right after raw 0 to 3, so it
    // lands on 4.
    plot.traces = {{2, "P", 1.0, 0.0}, {30, "", 1.0, 0.0}};
    gui::PanelLayout meter = panel("meter_row");
    // Statistic 6 does not suit an analog cell and 5 does not suit a digital one; they come back
    // as Current and Level, each with a note.
    meter.cells = {{true, 2, "P", 6, 0, 100.0, 3, false, 0.0, 0.0},
                   {false, 1, "stop", 5, 0, 100.0, 3, false, 0.0, 0.0},
                   {true, 30, "", 0, 0, 100.0, 3, false, 0.0, 0.0}};
    gui::PanelLayout measure = panel("measure");
    // The second row also resolves to 4, which the first already holds, so it is refused as a
    // duplicate and one row is left.
    measure.rows = {{true, 4, "P"}, {true, 2, "P"}, {true, 30, ""}};
    gui::PanelLayout trend = panel("trend");
    trend.trendSource = {true, false, 2, "Uc"};  // analysis sources are analog
    trend.trendStat = 7;
    gui::PanelLayout spectro = panel("spectro");
    spectro.hasSignal = false;
    spectro.signalChannel = 3;

    const Restored r = restoreOf(page({canvas({plot, meter, measure, trend, spectro})}));
    ASSERT_TRUE(r.ok) << r.error;
    const std::string labelP = gui::chanLabel(true, 4, context);
    // The same sentence appears once however many panels cause it, while the totals count
    // bindings. The 3 matched by name are the trace, the first meter cell and the second measure
    // row; the row saved at 4 did not move. The 3 unmatched are channel 30 in plot, meter and
    // table. The duplicate row adds nothing to the unmatched total.
    EXPECT_EQ(r.notes,
              "「P」现在是 " + labelP +
                  "（文件里写的是第 2 号）；这套配置里没有第 30 号，该绑定未迁移；"
                  "模拟通道格的统计类型由「电平」改为「当前」：「电平」和「占空比」只用于数字位；"
                  "数字位格的统计类型由「有效值」改为「电平」：数字位只有「电平」和「占空比」两种统计；"
                  "这一路已经在表里了；有 3 路按名称匹配（通道编号已变化）；有 3 条绑定与当前配置不匹配，未迁移");
    const std::vector<gui::Panel>& panels = r.host.canvases[0].panels;
    ASSERT_EQ(panels[0].wave.traces.size(), 1u);
    EXPECT_EQ(panels[0].wave.traces[0].channel, 4);
    EXPECT_EQ(panels[0].wave.traces[0].name, labelP);
    ASSERT_EQ(panels[1].meter.cells.size(), 2u);
    EXPECT_EQ(panels[1].meter.cells[0].channel, 4);
    EXPECT_EQ(panels[1].meter.cells[0].stat, gui::MeterStat::Current);
    EXPECT_EQ(panels[1].meter.cells[1].stat, gui::MeterStat::Level);
    ASSERT_EQ(panels[2].measure.rows.size(), 1u);
    EXPECT_EQ(panels[2].measure.rows[0].channel, 4);
    EXPECT_EQ(panels[3].trend.source, (gui::AnalysisSourceLayout{true, true, 2, "Uc"}));
    EXPECT_EQ(panels[3].trend.stat, dsp::analysis::TrendStat::Mean);
    EXPECT_TRUE(panels[3].trend.dirty);
    ASSERT_NE(panels[4].spectro, nullptr);
    EXPECT_FALSE(panels[4].spectro->hasSignal);
    // Panel numbers go on from 20 and this is the fifth panel, so the plot id carries 25.
    EXPECT_EQ(panels[4].spectro->plotId, "spec_25");
}

}  // namespace
