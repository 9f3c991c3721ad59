/*
 * Turns live canvas pages into saved layouts and checks what comes through. One test goes the full
 * circle: capture, JSON text, reader, restore into an empty host, then a second capture that must
 * equal the first. The others give capture state that a layout does not keep, seeded random pages
 * full of unusable values, and single bad values whose replacements are spelled out. The random
 * pages hold capture to one rule: whatever the live page contains, the layout must read back from
 * its own JSON unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "gui/config/LayoutFile.h"
#include "gui/layout/LayoutCapture.h"
#include "gui/layout/LayoutRestore.h"
#include "tests/gui/layout/LivePages.h"

namespace {

using gui::LayoutFile::capture;

TEST(LayoutCapture, TheLivePageComesBackThroughTheFileWithFreshIds) {
    const dsp::RunContext context = livepages::context();
    dsp::ChannelStore store;
    livepages::storeFor(store, context);
    const gui::CanvasHost live = livepages::everyKindHost();
    const gui::ChannelFingerprint fingerprint = gui::LayoutFile::fingerprintOf(store, context);
    // The extra parentheses keep the commas of the braced value from splitting the macro's
    // arguments.
    EXPECT_EQ(fingerprint, (gui::ChannelFingerprint{6, 8, 2000.0}));

    const gui::PageLayout page = capture(fingerprint, context, live);
    // Names come from the context, not from the labels the bindings hold.
    const gui::PanelLayout& plot = page.canvases[0].panels[0];
    // Channel 3 has no name in the context, so its trace is saved with an empty one and the number
    // alone identifies it.
    EXPECT_EQ(plot.traces,
              (std::vector<gui::TraceLayout>{{0, "Ua", 1.0, 0.0}, {4, "P", 0.001, -2.5}, {3, "", 2.0, 1.0}}));
    EXPECT_EQ(plot.digitals, (std::vector<gui::DigitalLayout>{{1, "stop"}, {5, ""}}));
    EXPECT_EQ(page.canvases[0].panels[1].cells[1].name, "run");
    EXPECT_EQ(page.canvases[0].panels[2].signalName, "Uc");
    EXPECT_EQ(page.canvases[0].panels[3].rows[0].name, "Q");
    EXPECT_EQ(page.canvases[1].panels[3].ySource.name, "Ub");
    EXPECT_TRUE(page.canvases[2].panels.empty());

    std::string text;
    std::string error;
    ASSERT_TRUE(gui::LayoutFile::toJsonText(page, text, error)) << error;
    gui::PageLayout read;
    ASSERT_TRUE(gui::LayoutFile::fromJsonText(text, read, error)) << error;
    EXPECT_EQ(read, page);

    gui::CanvasHost scratch;
    // Restore numbers its canvases and panels onward from these serials. The live page ended at 3
    // and 8, so the first restored ones are canvas_4 and panel_9; starting from a blank host's
    // serials would not keep them apart from the live ids.
    scratch.canvasSerial = live.canvasSerial;
    scratch.panelSerial = live.panelSerial;
    // Filled beforehand so that the empty result below proves restore replaces the text and does
    // not merely leave it alone or append to it.
    std::string notes = "stale";
    ASSERT_TRUE(gui::LayoutFile::restore(read, store, context, scratch, error, notes)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(notes, "");
    ASSERT_EQ(scratch.canvases.size(), 3u);
    // Three canvases take the serial from 3 to 6, and eight panels take the other from 8 to 16.
    // The first canvas gets panels 9 to 12 and the second 13 to 16; the third is empty but still
    // uses up a canvas number.
    EXPECT_EQ(scratch.canvasSerial, 6u);
    EXPECT_EQ(scratch.panelSerial, 16u);
    EXPECT_EQ(scratch.canvases[0].id, "canvas_4");
    EXPECT_EQ(scratch.canvases[2].id, "canvas_6");
    EXPECT_EQ(scratch.canvases[0].panels[0].id, "panel_9");
    // The plot ids carry the number of their panel, so they change together with it: wave_9
    // belongs to panel_9 and spec_11 to panel_11.
    EXPECT_EQ(scratch.canvases[0].panels[0].wave.id, "wave_9");
    EXPECT_EQ(scratch.canvases[0].panels[0].wave.title, "电压");
    // The layout stored the bare name "P"; the longer label is built again from the context during
    // restore.
    EXPECT_EQ(scratch.canvases[0].panels[0].wave.traces[1].name, "派0 P ·前级");
    EXPECT_TRUE(scratch.canvases[0].panels[0].wave.forceRedraw);
    EXPECT_EQ(scratch.canvases[0].panels[2].spectro->plotId, "spec_11");
    EXPECT_EQ(scratch.canvases[0].panels[2].spectro->signalName, "CH3 Uc");
    EXPECT_EQ(scratch.canvases[1].panels[3].id, "panel_16");

    // The same page again, but for the ids handed out afresh.
    gui::PageLayout again = capture(fingerprint, context, scratch);
    // Nothing but ids is copied over, so a difference in any other compared field still fails the
    // last check.
    for (size_t c = 0; c < again.canvases.size(); ++c) {
        again.canvases[c].id = page.canvases[c].id;
        for (size_t p = 0; p < again.canvases[c].panels.size(); ++p)
            again.canvases[c].panels[p].id = page.canvases[c].panels[p].id;
    }
    EXPECT_EQ(again, page);
}

TEST(LayoutCapture, TakesOnlyWhatTheLayoutKeeps) {
    const dsp::RunContext context = livepages::context();
    const gui::ChannelFingerprint zero;
    gui::CanvasHost host;
    // A host without canvases and a zero fingerprint must give exactly a default layout, with
    // nothing added by capture itself.
    gui::PageLayout page = capture(zero, context, host);
    EXPECT_EQ(page, gui::PageLayout());

    gui::addCanvas(host);
    // Each panel reference is finished with before the next add, because a growing vector may move
    // its elements and leave older references dangling.
    gui::Panel& plot = livepages::add(host, 0, gui::PanelKind::Plot, "p");
    // With the axis unlocked, the limits are just what the view last showed. Capture drops -5 and
    // 5 and stores 0 and 1 instead.
    plot.wave.yLocked = 0;
    plot.wave.yMin = -5.0;
    plot.wave.yMax = 5.0;
    gui::Panel& spectro = livepages::add(host, 0, gui::PanelKind::Spectro, "s");
    spectro.spectro->signalChannel = 3;
    spectro.spectro->hasSignal = false;
    gui::Panel& bare = livepages::add(host, 0, gui::PanelKind::Spectro, "bare");
    // A spectro panel may have no state behind its pointer. Capture has to cope with the null and
    // give the default fields, keeping id, title and kind.
    bare.spectro.reset();
    gui::Panel& trend = livepages::add(host, 0, gui::PanelKind::Trend, "t");
    // The first flag says that no signal is chosen, so the old name must not reach the layout,
    // while channel 2 is kept.
    trend.trend.source = {false, true, 2, "stale"};
    gui::Panel& xy = livepages::add(host, 0, gui::PanelKind::XY, "xy");
    xy.xy.sourceX = {true, false, 1, ""};  // analysis signals are analog whatever the flag says

    page = capture(zero, context, host);
    EXPECT_EQ(page.fingerprint, zero);
    const std::vector<gui::PanelLayout>& panels = page.canvases[0].panels;
    EXPECT_FALSE(panels[0].yLocked);
    EXPECT_EQ(panels[0].yMin, 0.0);
    EXPECT_EQ(panels[0].yMax, 1.0);
    EXPECT_FALSE(panels[1].hasSignal);
    EXPECT_EQ(panels[1].signalChannel, 3);
    EXPECT_EQ(panels[1].signalName, "");
    gui::PanelLayout defaults;
    defaults.id = panels[2].id;
    defaults.title = "bare";
    defaults.kind = "spectro";
    EXPECT_EQ(panels[2], defaults);
    EXPECT_EQ(panels[3].trendSource, (gui::AnalysisSourceLayout{false, true, 2, ""}));
    // The name shows which table was consulted: analog 1 is "Ub", whereas digital 1 would have
    // given "stop". The flag itself is saved as it stood.
    EXPECT_EQ(panels[4].xSource, (gui::AnalysisSourceLayout{true, false, 1, "Ub"}));
}

// Live values the reader refuses, as the page can come to hold them.
constexpr double kOddNumbers[] = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  -1.0,
                                  0.0,
                                  0.1,
                                  0.5,
                                  48.0 / 20.0,
                                  4.9e-324,
                                  std::numeric_limits<double>::max()};
// Fields that go through uint8_t see -5 as 251, so a negative code also tests the top of the byte
// range.
constexpr int32_t kOddCodes[] = {-5, 0, 1, 3, 6, 7, 9, 255};
// 7 lies just under the smallest maxKb that capture keeps, which is 8, and 20 is the smallest
// periodMs. The last value is the largest a uint32_t can hold.
constexpr uint32_t kOddCounts[] = {0, 7, 8, 20, 65536, 65537, 3600001, 4294967295u};

// Builds hosts from one seeded generator. Successive calls to host() continue the same sequence,
// so a given page depends on the draws made before it as well as on the seed.
class RandomPage {
public:
    explicit RandomPage(uint32_t seed) : random_(seed) {}

    gui::CanvasHost host() {
        gui::CanvasHost host;
        const int canvases = pick(4);
        for (int c = 0; c < canvases; ++c) {
            gui::addCanvas(host);
            // Taken anew in each pass, since addCanvas may move the canvases added earlier.
            gui::WaveCanvas& canvas = host.canvases.back();
            canvas.contourShare = number();
            canvas.group.shared = pick(2) == 1;
            const int panels = pick(9);
            // Panels go straight into the vector, so the host's panel serial does not advance.
            for (int p = 0; p < panels; ++p) fill(canvas.panels.emplace_back());
        }
        return host;
    }

private:
    // Gives 0 to n - 1, so n must be at least 1. The standard fixes the output of mt19937 but not
    // the mapping done by the distribution, so another standard library can produce other pages
    // from the same seed.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    double number() { return kOddNumbers[pick(std::size(kOddNumbers))]; }
    int32_t code() { return kOddCodes[pick(std::size(kOddCodes))]; }
    uint32_t count() { return kOddCounts[pick(std::size(kOddCounts))]; }
    // Gives 0 to 9. The fingerprint of the livepages context counts 6 and 8, so 8 and 9 lie beyond
    // both and name lookup meets indices with no channel.
    uint16_t channel() { return uint16_t(pick(10)); }

    // Valid UTF-8 of one- to four-byte characters, sometimes longer than a send box may be.
    std::string text() {
        static const char* kCharacters[] = {"a", "\r", "é", "温", "😀"};
        std::string out;
        const int characters = pick(2) == 0 ? pick(8) : 1020 + pick(10);
        for (int i = 0; i < characters; ++i) out += kCharacters[pick(std::size(kCharacters))];
        return out;
    }

    // Casts without a range check on purpose: the value often matches no enumerator, as happens
    // when a live page holds a bad one.
    template <typename Enum>
    Enum as(int32_t code) {
        return static_cast<Enum>(code);
    }

    // Sets state for other kinds as well, whatever kind was drawn, so capture also meets data that
    // does not belong to the panel. The order of the draws matters: adding or moving one changes
    // the pages that follow for the same seed.
    void fill(gui::Panel& panel) {
        panel.kind = static_cast<gui::PanelKind>(pick(9));  // 8 is no kind
        panel.weight = number();
        panel.wave.windowSeconds = number();
        panel.wave.refreshHz = number();
        panel.wave.pxPerBucket = count();
        panel.wave.laneShare = number();
        panel.wave.yLocked = uint8_t(pick(3));
        panel.wave.yMin = number();
        panel.wave.yMax = number();
        // A braced list is evaluated left to right, so these draws happen in a fixed order, which
        // function arguments would not guarantee.
        panel.wave.traces = {{channel(), "", number(), number(), false}};
        panel.wave.digitalRows = {{channel(), ""}};
        panel.meter.refreshHz = number();
        for (int i = pick(12); i > 0; --i) {
            gui::MeterCell cell;
            cell.analog = pick(2) == 1;
            cell.channel = channel();
            cell.stat = as<gui::MeterStat>(uint8_t(code()));
            cell.scope = as<gui::MeterScope>(uint8_t(code()));
            cell.tailMs = number();
            cell.digits = code();
            cell.alarmLo = number();
            cell.alarmHi = number();
            panel.meter.cells.push_back(cell);
        }
        for (int i = pick(12); i > 0; --i) {
            gui::MeasureEntry& row = panel.measure.rows.emplace_back();
            row.analog = pick(2) == 1;
            row.channel = channel();
        }
        panel.measure.scope = as<gui::MeterScope>(uint8_t(code()));
        panel.measure.tailMs = number();
        panel.measure.refreshHz = number();
        panel.measure.digits = code();
        // Drawn independently of the kind, so a spectro panel can lack its state and another kind
        // can carry it.
        if (pick(2) == 1) {
            panel.spectro = std::make_unique<gui::SpectroPanel>();
            gui::SpectroPanel& s = *panel.spectro;
            s.resolutionHz = number();
            s.maxFreqHz = number();
            s.window = as<dsp::SpectraWindow>(code() & 0xff);
            s.dbFloor = number();
            s.dbRange = number();
            s.fullScale = number();
            s.windowSeconds = number();
            s.style = as<gui::SpectroStyle>(uint8_t(code()));
            s.yUnit = as<gui::SpectroYUnit>(uint8_t(code()));
            s.hasSignal = pick(2) == 1;
            s.signalChannel = channel();
        }
        gui::DataTerminalState& t = panel.terminal;
        t.maxKb = count();
        t.sidebarShare = number();
        t.sendShare = number();
        t.lineEnding = as<dsp::TerminalLineEnding>(code());
        t.periodMs = count();
        t.sendText = text();
        panel.trend.source = {pick(2) == 1, pick(2) == 1, channel(), ""};
        panel.trend.stat = as<dsp::analysis::TrendStat>(uint32_t(code()));
        panel.trend.windowMs = number();
        panel.trend.refreshHz = number();
        panel.trend.scope = as<gui::AnalysisScope>(uint8_t(code()));
        panel.trend.tailMs = number();
        panel.histogram.refreshHz = number();
        panel.histogram.scope = as<gui::AnalysisScope>(uint8_t(code()));
        panel.histogram.tailMs = number();
        panel.xy.sourceY = {true, true, channel(), ""};
        panel.xy.refreshHz = number();
        panel.xy.scope = as<gui::AnalysisScope>(uint8_t(code()));
        panel.xy.tailMs = number();
    }

    std::mt19937 random_;
};

// The seed is fixed, so a failing round can be repeated, but only by running the rounds before it
// too, because they share the generator.
TEST(LayoutCapture, EveryCapturedPageReadsBackAsCaptured) {
    const dsp::RunContext context = livepages::context();
    RandomPage random(2718);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const gui::CanvasHost host = random.host();
        // Cycles through the ten odd numbers, so the fingerprint's rate is also bad in many
        // rounds; round 0 uses NaN.
        const double rate = kOddNumbers[round % std::size(kOddNumbers)];
        const gui::PageLayout page = capture({uint32_t(round), 70, rate}, context, host);
        std::string text;
        std::string error;
        ASSERT_TRUE(gui::LayoutFile::toJsonText(page, text, error)) << error;
        gui::PageLayout read;
        ASSERT_TRUE(gui::LayoutFile::fromJsonText(text, read, error)) << error << "\n" << text;
        // JSON has no number for NaN or infinity, so equality needs capture to have replaced them
        // already.
        EXPECT_EQ(read, page);
        for (const gui::CanvasLayout& canvas : page.canvases)
            for (const gui::PanelLayout& panel : canvas.panels) EXPECT_LE(panel.sendText.size(), 4096u);
    }
}

TEST(LayoutCapture, OutOfRangeValuesBecomeTheNearestTheReaderTakesOrTheDefault) {
    const dsp::RunContext context = livepages::context();
    gui::CanvasHost host;
    gui::addCanvas(host);
    host.canvases[0].contourShare = 48.0 / 20.0;  // the seam of a canvas under 54 px
    gui::Panel& plot = livepages::add(host, 0, gui::PanelKind::Plot, "p");
    plot.wave.laneShare = -0.2;
    // NaN has no nearest valid value, so this field falls back to its default of 50, whereas the
    // lane share of -0.2 is moved to the limit 0.
    plot.wave.refreshHz = std::nan("");
    plot.weight = 0.0;
    gui::Panel& meter = livepages::add(host, 0, gui::PanelKind::MeterRow, "m");
    gui::MeterCell cell;
    cell.digits = 7;
    cell.stat = static_cast<gui::MeterStat>(9);
    meter.meter.cells = {cell};
    gui::Panel& terminal = livepages::add(host, 0, gui::PanelKind::DataTerminal, "t");
    terminal.terminal.maxKb = 1;
    terminal.terminal.sendShare = 0.9;
    terminal.terminal.periodMs = 5;
    // Cutting at 4096 bytes would keep two of the last character's three bytes and leave invalid
    // UTF-8, so the text ends at 4094.
    terminal.terminal.sendText = std::string(4094, 'x') + "温";  // 4097 bytes: the whole character goes

    const gui::PageLayout page = capture({}, context, host);
    EXPECT_EQ(page.canvases[0].contourShare, 1.0);
    const gui::PanelLayout& p = page.canvases[0].panels[0];
    EXPECT_EQ(p.laneShare, 0.0);
    EXPECT_EQ(p.refreshHz, 50.0);
    EXPECT_EQ(p.weight, 1.0);
    EXPECT_EQ(page.canvases[0].panels[1].cells[0].digits, 3);
    EXPECT_EQ(page.canvases[0].panels[1].cells[0].stat, 0);
    const gui::PanelLayout& t = page.canvases[0].panels[2];
    EXPECT_EQ(t.maxKb, 8u);
    EXPECT_EQ(t.sendShare, 0.7);
    EXPECT_EQ(t.periodMs, 20u);
    EXPECT_EQ(t.sendText, std::string(4094, 'x'));
}

}  // namespace
