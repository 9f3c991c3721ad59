/*
 * Builds a page in memory, field by field and without any JSON, for tests to write out, edit and
 * compare with. Each panel starts from defaults, gets its settings and is then copied into its
 * canvas, and each canvas is copied into the page, so a setting made after the push_back is lost.
 * The order of canvases and panels matters as much as the values, because the reader tests address
 * panels by index.
 */
#pragma once

#include "gui/canvas/PanelKind.h"
#include "gui/config/PageLayout.h"

// A page with every panel kind and every kind of binding, each setting away from its default, a
// canvas of panels left at every kind's defaults and an empty canvas.
namespace layout_fixture {

// Sets only these three members and leaves the rest at PanelLayout's defaults, so the result also
// serves as the expected value for a panel whose optional members are missing. The pointers must
// not be null.
inline gui::PanelLayout panel(const char* kind, const char* id, const char* title) {
    gui::PanelLayout p;
    p.kind = kind;
    p.id = id;
    p.title = title;
    return p;
}

inline gui::PageLayout everyKindPage() {
    gui::PageLayout page;
    // 6 analog channels, 16 digital bits and a rate of 2000 Hz. Trace channel 6 below lies just
    // past the analog channels 0 to 5, and digital channel 15 is the last bit.
    page.fingerprint = {6, 16, 2000.0};

    gui::CanvasLayout power;
    power.id = "canvas_1";
    power.title = "电源";
    power.shareWidth = false;
    power.contourShare = 0.3;

    gui::PanelLayout plot = panel("plot", "panel_1", "电压");
    plot.weight = 1.5;
    plot.collapsed = true;
    plot.windowSeconds = 2.5;
    plot.refreshHz = 30.0;
    plot.pxPerBucket = 1;
    plot.followLatest = false;
    plot.yLocked = true;
    plot.yMin = -400.0;
    plot.yMax = 400.0;
    plot.laneShare = 0.25;
    // Gain and offset give the displayed value as y = a·x + b: a sample of 5000 on the second
    // trace shows as 0.001 * 5000 - 2.5 = 2.5.
    plot.traces = {{0, "Ua", 1.0, 0.0}, {6, "P_total", 0.001, -2.5}};
    plot.digitals = {{3, "RUN"}, {15, ""}};
    power.panels.push_back(plot);

    gui::PanelLayout meter = panel("meter_row", "panel_2", "读数");
    // The file uses the key refresh_hz for several kinds, but each kind has its own field here.
    // windowSeconds, in contrast, is shared by the plot and the spectrogram.
    meter.meterRefreshHz = 4.0;
    meter.cells = {{true, 1, "Ub", 5, 2, 50.0, 2, true, -1.5, 1.5}, {false, 3, "RUN", 7, 1, 100.0, 0, false, 0.0, 0.0}};
    power.panels.push_back(meter);

    gui::PanelLayout spectro = panel("spectro", "panel_3", "谱");
    spectro.hasSignal = true;
    spectro.signalChannel = 2;
    spectro.signalName = "Uc";
    spectro.freqResolutionHz = 5.0;
    spectro.maxFreqHz = 500.0;
    spectro.window = "blackman";
    spectro.dbFloor = -120.0;
    spectro.dbRange = 100.0;
    spectro.fullScale = 32768.0;
    spectro.windowSeconds = 4.0;
    spectro.style = "line";
    spectro.yUnit = "linear";
    power.panels.push_back(spectro);

    gui::PanelLayout measure = panel("measure", "panel_4", "表");
    measure.rows = {{true, 0, "Ua"}, {false, 3, "RUN"}};
    measure.measureScope = 1;
    measure.measureTailMs = 20.0;
    measure.measureRefreshHz = 5.0;
    measure.digits = 4;
    measure.columns.duty = false;
    measure.columns.freq = true;
    measure.columns.edge = true;
    power.panels.push_back(measure);
    page.canvases.push_back(power);

    gui::CanvasLayout analysis;
    analysis.id = "canvas_2";
    analysis.title = "分析";

    gui::PanelLayout terminal = panel("data_terminal", "panel_5", "终端");
    terminal.rxHex = true;
    terminal.rxTimestamp = false;
    terminal.autoscroll = false;
    terminal.maxKb = 1024;
    terminal.sidebarShare = 0.5;
    terminal.sendShare = 0.4;
    terminal.txHex = true;
    terminal.lineEnding = 3;
    terminal.periodic = true;
    terminal.periodMs = 500;
    // Line breaks and non-ASCII text have to survive JSON escaping.
    terminal.sendText = "AT+RST\r\n温度?";
    analysis.panels.push_back(terminal);

    gui::PanelLayout trend = panel("trend", "panel_6", "趋势");
    trend.trendSource = {true, true, 4, "Ia"};
    // A number here but a word in the file, where the reader refuses a numeric `stat` for this
    // kind.
    trend.trendStat = 3;
    trend.windowMs = 100.0;
    trend.trendRefreshHz = 4.0;
    trend.trendScope = 1;
    trend.trendTailMs = 500.0;
    analysis.panels.push_back(trend);

    gui::PanelLayout histogram = panel("histogram", "panel_7", "分布");
    histogram.histogramSource = {true, true, 6, "P_total"};
    histogram.histogramRefreshHz = 1.0;
    histogram.histogramScope = 2;
    histogram.histogramTailMs = 300.0;
    analysis.panels.push_back(histogram);

    gui::PanelLayout xy = panel("xy", "panel_8", "李萨如");
    xy.xSource = {true, true, 0, "Ua"};
    xy.ySource = {true, true, 4, "Ia"};
    xy.xyRefreshHz = 3.0;
    xy.xyScope = 3;
    xy.xyTailMs = 1000.0;
    analysis.panels.push_back(xy);
    page.canvases.push_back(analysis);

    gui::CanvasLayout defaults;
    defaults.id = "canvas_3";
    // Goes on after panel_8 so that ids stay unique across the page.
    int number = 9;
    // Takes the kinds from the program's own list, so a newly added kind gets a default panel here
    // without a change to this loop.
    for (const char* kind : gui::kPanelKindTags) {
        const std::string id = "panel_" + std::to_string(number++);
        defaults.panels.push_back(panel(kind, id.c_str(), ""));
    }
    page.canvases.push_back(defaults);

    // A canvas without panels is valid, but its `panels` array must still be written, since the
    // reader refuses a canvas that lacks one.
    gui::CanvasLayout empty;
    empty.id = "canvas_4";
    empty.title = "空";
    page.canvases.push_back(empty);
    return page;
}

}  // namespace layout_fixture
