/*
 * Checks how panels come into being: the table of kinds and its tags, the numbering of new panels,
 * the rules that refuse one, and the starting contents of a meter row. addPanel applies the rules,
 * takes the next number from the host and adds a bare panel; createPanel gives the same refusals
 * and also presets the contents. Numbers come from one counter per host, shared by its canvases
 * and kinds. Messages are compared with the Chinese texts, so a test that changes the language has
 * to restore it.
 */
#include <gtest/gtest.h>

#include "app/services/LangCatalog.h"
#include "gui/canvas/PanelKinds.h"

namespace {

using gui::PanelKind;

// Listed in the order of the table; the checks below go by position, so a new kind needs its entry
// at the same place here and in the tags.
constexpr PanelKind kAllKinds[] = {
    PanelKind::Plot,         PanelKind::MeterRow, PanelKind::Spectro,   PanelKind::Measure,
    PanelKind::DataTerminal, PanelKind::Trend,    PanelKind::Histogram, PanelKind::XY};

const char* const kLimitMessage = "一个画布最多 6 个面板：堆叠高度是零和的，再加就每个都成一缝。想多看就另开画布。";
const char* const kTerminalMessage = "数据终端全程序只能有一个：它占着当前唯一的数据通道，开第二个会和第一个抢设备。";
const char* const kGoneMessage = "这个画布已经不在了";
const char* const kUnknownMessage = "控件清单中没有该类型（注册表可能缺少条目）";

gui::CanvasHost hostWithCanvases(int count) {
    gui::CanvasHost host;
    for (int i = 0; i < count; ++i) gui::addCanvas(host);
    return host;
}

TEST(PanelKinds, TheTableHoldsEveryKindInOrderWithItsTag) {
    const char* const tags[] = {"plot", "meter_row", "spectro", "measure", "data_terminal", "trend", "histogram", "xy"};
    uint32_t count = 0;
    const gui::PanelKindInfo* rows = gui::panelKinds(count);
    ASSERT_EQ(count, 8u);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(rows[i].kind, kAllKinds[i]);
        EXPECT_STREQ(rows[i].tag, tags[i]);
        EXPECT_STREQ(gui::panelKindTag(kAllKinds[i]), tags[i]);
        // Starts as the last kind so that a lookup which writes nothing is caught for the other
        // seven.
        PanelKind kind = PanelKind::XY;
        EXPECT_TRUE(gui::panelKindFromTag(tags[i], kind));
        EXPECT_EQ(kind, kAllKinds[i]);
        EXPECT_NE(rows[i].create, nullptr);
        // Labels and help texts are shown through the catalog.
        EXPECT_STRNE(gui::trIn(gui::Lang::English, rows[i].label), rows[i].label) << rows[i].tag;
        EXPECT_STRNE(gui::trIn(gui::Lang::English, rows[i].help), rows[i].help) << rows[i].tag;
    }
    EXPECT_STREQ(rows[0].label, "曲线");
    EXPECT_STREQ(rows[7].label, "XY 图");

    EXPECT_STREQ(gui::panelKindTag(PanelKind(8)), "unknown");
    EXPECT_STREQ(gui::panelKindTag(PanelKind(255)), "unknown");
    // A tag has to match exactly: no other case, trailing space, shortened or longer form, and a
    // failed lookup leaves the output as it was.
    for (const char* tag : {"Plot", "plot ", "", "meter", "xyz"}) {
        PanelKind kind = PanelKind::Histogram;
        EXPECT_FALSE(gui::panelKindFromTag(tag, kind)) << tag;
        EXPECT_EQ(kind, PanelKind::Histogram) << tag;
    }
}

TEST(PanelKinds, NewPanelsAreNumberedAcrossCanvasesAndKinds) {
    struct Expect {
        uint64_t canvas;
        PanelKind kind;
        const char* id;
        const char* title;
    };
    // The number counts panels across both canvases and goes into id and title alike; the terminal
    // takes number 3 but shows none in its title, since a host accepts just one at a time.
    const Expect steps[] = {
        {0, PanelKind::Plot, "panel_1", "曲线 1"},           {1, PanelKind::Spectro, "panel_2", "频谱 2"},
        {1, PanelKind::DataTerminal, "panel_3", "数据终端"}, {0, PanelKind::MeterRow, "panel_4", "仪表行 4"},
        {0, PanelKind::Measure, "panel_5", "测量表 5"},      {1, PanelKind::Trend, "panel_6", "时间趋势 6"},
        {1, PanelKind::Histogram, "panel_7", "直方图 7"},    {0, PanelKind::XY, "panel_8", "XY 图 8"},
    };
    gui::CanvasHost host = hostWithCanvases(2);
    const dsp::ChannelStore store;
    for (const Expect& step : steps) {
        std::string error = "left over";
        gui::Panel* panel = gui::createPanel(host, step.canvas, step.kind, store, error);
        ASSERT_NE(panel, nullptr) << step.id;
        EXPECT_EQ(error, "");
        // The pointer leads into the canvas's panel vector, so adding another panel there may
        // invalidate it; each one is used within its own step.
        EXPECT_EQ(panel, &host.canvases[step.canvas].panels.back());
        EXPECT_EQ(panel->kind, step.kind);
        EXPECT_EQ(panel->id, step.id);
        EXPECT_EQ(panel->title, step.title);
        EXPECT_EQ(panel->weight, 1.0);
        EXPECT_FALSE(panel->collapsed);
        EXPECT_EQ(panel->spectro != nullptr, step.kind == PanelKind::Spectro) << step.id;
    }
    // The first canvas holds plot 1, meter row 4, measure table 5 and XY plot 8; the second holds
    // spectrogram 2, terminal 3, trend 6 and histogram 7.
    const std::vector<gui::Panel>& first = host.canvases[0].panels;
    const std::vector<gui::Panel>& second = host.canvases[1].panels;
    EXPECT_EQ(first[0].wave.id, "wave_1");
    EXPECT_EQ(first[0].wave.title, "曲线 1");
    EXPECT_TRUE(first[0].wave.traces.empty());
    // The inner id takes its number from the panel, here panel_2, not from a count of
    // spectrograms.
    EXPECT_EQ(second[0].spectro->plotId, "spec_2");
    EXPECT_FALSE(second[0].spectro->hasSignal);
    EXPECT_EQ(first[1].wave.id, "meter_4");  // the meter row's plot-state slot
    EXPECT_EQ(first[1].wave.title, "仪表行 4");
    EXPECT_EQ(first[1].meter.cells.size(), 4u);
    EXPECT_EQ(first[2].wave.id, "wave_1");  // other kinds keep the default plot state
    EXPECT_TRUE(first[2].measure.rows.empty());
    EXPECT_EQ(host.panelSerial, 8u);

    std::string error;
    ASSERT_NE(gui::addPanel(host, 1, PanelKind::Plot, error), nullptr);
    EXPECT_EQ(host.canvases[1].panels.back().id, "panel_9");
    EXPECT_TRUE(host.canvases[1].panels.back().meter.cells.empty());  // addPanel alone presets nothing
    ASSERT_NE(gui::addPanel(host, 1, PanelKind::MeterRow, error), nullptr);
    EXPECT_TRUE(host.canvases[1].panels.back().meter.cells.empty());
}

TEST(PanelKinds, RefusalsComeInOrderAndConsumeNoNumber) {
    struct Case {
        const char* name;
        int panelsInFirst;      // plots in canvas 0
        bool terminalInSecond;  // a terminal in canvas 1
        uint64_t canvas;
        PanelKind kind;
        const char* message;  // null: accepted
    };
    // Order matters when two rules apply: with six panels and a terminal elsewhere, the limit is
    // the message given. The last case shows that the sixth panel still fits.
    const Case cases[] = {
        {"no such canvas", 0, false, 2, PanelKind::Plot, kGoneMessage},
        {"seventh plot", 6, false, 0, PanelKind::Plot, kLimitMessage},
        {"seventh spectrogram", 6, false, 0, PanelKind::Spectro, kLimitMessage},
        {"seventh meter row", 6, false, 0, PanelKind::MeterRow, kLimitMessage},
        {"the limit before the terminal rule", 6, true, 0, PanelKind::DataTerminal, kLimitMessage},
        {"second terminal in another canvas", 0, true, 0, PanelKind::DataTerminal, kTerminalMessage},
        {"second terminal in the same canvas", 0, true, 1, PanelKind::DataTerminal, kTerminalMessage},
        {"kind outside the table", 0, false, 0, PanelKind(8), kUnknownMessage},
        {"sixth panel", 5, false, 0, PanelKind::DataTerminal, nullptr},
    };
    const dsp::ChannelStore store;
    for (const Case& c : cases) {
        // A fresh host for each case, so counts and numbers start from zero.
        gui::CanvasHost host = hostWithCanvases(2);
        std::string error;
        for (int i = 0; i < c.panelsInFirst; ++i) ASSERT_NE(gui::addPanel(host, 0, PanelKind::Plot, error), nullptr);
        if (c.terminalInSecond) {
            ASSERT_NE(gui::addPanel(host, 1, PanelKind::DataTerminal, error), nullptr);
        }
        // Read after the setup, so that what follows measures this one request: a refusal must
        // leave both values as they are, an accepted panel raises the serial by one.
        const uint64_t serial = host.panelSerial;
        const uint64_t panels = gui::panelCount(host);

        gui::Panel* panel = gui::createPanel(host, c.canvas, c.kind, store, error);
        if (!c.message) {
            EXPECT_NE(panel, nullptr) << c.name;
            EXPECT_EQ(error, "") << c.name;
            EXPECT_EQ(host.panelSerial, serial + 1) << c.name;
            continue;
        }
        EXPECT_EQ(panel, nullptr) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        EXPECT_EQ(host.panelSerial, serial) << c.name;
        EXPECT_EQ(gui::panelCount(host), panels) << c.name;
        // addPanel refuses the same way.
        error.clear();
        EXPECT_EQ(gui::addPanel(host, c.canvas, c.kind, error), nullptr) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        EXPECT_EQ(host.panelSerial, serial) << c.name;
    }
}

TEST(PanelKinds, TheLimitMessageFollowsTheLanguagePieceByPiece) {
    gui::CanvasHost host = hostWithCanvases(1);
    std::string error;
    for (int i = 0; i < 6; ++i) ASSERT_NE(gui::addPanel(host, 0, PanelKind::Plot, error), nullptr);
    gui::setLang(gui::Lang::English);
    EXPECT_EQ(gui::addPanel(host, 0, PanelKind::XY, error), nullptr);
    // Set back before the check; the message was already built in English. Searching with rfind
    // from position 0 tests for a prefix.
    gui::setLang(gui::Lang::Chinese);
    EXPECT_EQ(error.rfind("A canvas holds at most 6 panels: ", 0), 0u) << error;
}

TEST(PanelKinds, AfterTheTerminalGoesANewOneIsAccepted) {
    gui::CanvasHost host = hostWithCanvases(2);
    std::string error;
    ASSERT_NE(gui::addPanel(host, 1, PanelKind::DataTerminal, error), nullptr);
    EXPECT_EQ(gui::addPanel(host, 0, PanelKind::DataTerminal, error), nullptr);
    ASSERT_TRUE(gui::removePanel(host, 1, 0));
    gui::Panel* terminal = gui::addPanel(host, 0, PanelKind::DataTerminal, error);
    ASSERT_NE(terminal, nullptr);
    // The removed terminal was panel_1 and its number is not given out again; the refused attempt
    // used none, so this is 2.
    EXPECT_EQ(terminal->id, "panel_2");
    EXPECT_EQ(terminal->title, "数据终端");
}

TEST(PanelKinds, MeterRowPresetsFourCellsFromTheStore) {
    struct Case {
        uint32_t traces;
        bool plotFirst;
        std::vector<uint16_t> channels;
        gui::MeterScope scope;
    };
    // Cell i gets channel i, held at the last trace: with 2 traces that makes 0, 1, 1, 1, and with
    // none the four cells get 0. The scope is Screen if the canvas itself has a plot, otherwise
    // Tail.
    const Case cases[] = {
        {2, false, {0, 1, 1, 1}, gui::MeterScope::Tail},
        {0, false, {0, 0, 0, 0}, gui::MeterScope::Tail},
        {6, true, {0, 1, 2, 3}, gui::MeterScope::Screen},
        {1, true, {0, 0, 0, 0}, gui::MeterScope::Screen},
    };
    for (const Case& c : cases) {
        dsp::ChannelStore store;
        // Without traces the store stays as constructed, which covers a meter row made before
        // anything is configured.
        if (c.traces > 0) store.configure(c.traces, 0, 16);
        gui::CanvasHost host = hostWithCanvases(2);
        std::string error;
        if (c.plotFirst) {
            ASSERT_NE(gui::addPanel(host, 0, PanelKind::Plot, error), nullptr);
            ASSERT_NE(gui::addPanel(host, 1, PanelKind::Measure, error), nullptr);
        } else {
            ASSERT_NE(gui::addPanel(host, 1, PanelKind::Plot, error), nullptr);  // another canvas's plot counts not
        }
        gui::Panel* panel = gui::createPanel(host, 0, PanelKind::MeterRow, store, error);
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(panel->meter.cells.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            const gui::MeterCell& cell = panel->meter.cells[i];
            EXPECT_TRUE(cell.analog);
            EXPECT_EQ(cell.channel, c.channels[i]) << c.traces << " cell " << i;
            EXPECT_EQ(cell.scope, c.scope) << c.traces;
            EXPECT_EQ(cell.stat, gui::MeterStat::Current);
            EXPECT_EQ(cell.tailMs, 100.0);
            EXPECT_EQ(cell.digits, 3);
        }
        EXPECT_EQ(panel->meter.refreshHz, 2.0);
    }
    // A host without canvases has no canvas 0, so the request is refused and no number is taken.
    gui::CanvasHost host;
    std::string error;
    EXPECT_EQ(gui::addMeterRowPanel(host, 0, dsp::ChannelStore(), error), nullptr);
    EXPECT_EQ(error, kGoneMessage);
    EXPECT_EQ(host.panelSerial, 0u);
}

}  // namespace
