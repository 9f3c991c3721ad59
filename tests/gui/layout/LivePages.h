/*
 * Gives tests one channel set and one fully populated page that agree with each other. context()
 * fixes the names and numbers, storeFor() sizes a store from them, and everyKindHost() builds the
 * canvases and panels. The host takes no context but refers to channels by the same numbers, so a
 * change to the channel set has to be followed through the page's bindings.
 */
#pragma once

// A run context with raw, derived and digital names, and a live page on it with every panel kind and
// every kind of binding, each setting away from its default.
#include <gtest/gtest.h>

#include <string>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/canvas/MeasureTable.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/config/PageLayout.h"

namespace livepages {

// Raw "Ua", "Ub", "Uc" and the unnamed 3, derived "P" (4) and "Q" (5), bits "run" and "stop" of 8,
// 2000 samples a second; the store holds the six analog traces.
inline dsp::RunContext context() {
    dsp::RunContext c;
    // Derived traces are numbered after the raw ones, so changing 4 here moves "P" and "Q" away
    // from the numbers the bindings use.
    c.layout.analogChannels = 4;
    c.layout.digitalBits = 8;
    c.sampleRate = 2000.0;
    c.analogNames = {"Ua", "Ub", "Uc", ""};
    c.derivedNames = {"P", "Q"};
    c.outputStages = {0, 0};
    c.digitalNames = {"run", "stop"};
    c.configured = true;
    return c;
}

inline dsp::ChannelStore& storeFor(dsp::ChannelStore& store, const dsp::RunContext& c) {
    // 4 raw plus 2 derived gives 6 analog traces, each keeping 16 samples.
    store.configure(c.layout.analogChannels + uint32_t(c.derivedNames.size()), c.layout.digitalBits, 16);
    return store;
}

// A canvas keeps its panels in a std::vector, so the reference returned here can dangle once
// another panel is added to that canvas. Finish one panel before adding the next.
inline gui::Panel& add(gui::CanvasHost& host, uint64_t canvas, gui::PanelKind kind, const char* title) {
    std::string error;
    gui::Panel* panel = gui::addPanel(host, canvas, kind, error);
    EXPECT_NE(panel, nullptr) << error;
    panel->title = title;
    return *panel;
}

// Canvas "电源" with a plot, a meter row, a spectrogram and a measure table; canvas "分析" with the
// data terminal, a trend, a histogram and an XY panel; and an empty canvas.
inline gui::CanvasHost everyKindHost() {
    gui::CanvasHost host;
    gui::addCanvas(host);
    gui::addCanvas(host);
    gui::addCanvas(host);
    // Taken only after all three canvases exist, since adding one could move the others.
    gui::WaveCanvas& power = host.canvases[0];
    power.title = "电源";
    power.group.shared = false;
    power.contourShare = 0.3;
    host.canvases[1].title = "分析";
    host.canvases[2].title = "空";

    gui::Panel& plot = add(host, 0, gui::PanelKind::Plot, "电压");
    plot.weight = 1.5;
    plot.collapsed = true;
    gui::WaveWidget& w = plot.wave;
    w.windowSeconds = 2.5;
    w.refreshHz = 30.0;
    w.pxPerBucket = 1;
    w.followLatest = false;
    w.laneShare = 0.25;
    w.yLocked = 1;
    w.yMin = -400.0;
    w.yMax = 400.0;
    // The three cover a raw trace, a derived one and the unnamed 3. Labels count differently from
    // channel numbers: raw 0 reads CH1, while derived 4 reads 派0.
    w.traces = {{0, "CH1 Ua", 1.0, 0.0, false}, {4, "派0 P", 0.001, -2.5, true}, {3, "CH4", 2.0, 1.0, false}};
    // Bit 1 has a name in the context and bit 5 has none.
    w.digitalRows = {{1, "D1 stop"}, {5, "D5"}};

    gui::Panel& meter = add(host, 0, gui::PanelKind::MeterRow, "读数");
    meter.meter.refreshHz = 4.0;
    gui::MeterCell analog;
    analog.channel = 1;
    analog.stat = gui::MeterStat::Rms;
    analog.scope = gui::MeterScope::Tail;
    analog.tailMs = 50.0;
    analog.digits = 2;
    analog.alarmOn = true;
    analog.alarmLo = -1.5;
    analog.alarmHi = 1.5;
    gui::MeterCell bit;
    bit.analog = false;
    bit.channel = 0;
    // Bits take only Level and Duty, so restoring this cell has nothing to replace.
    bit.stat = gui::MeterStat::Duty;
    bit.scope = gui::MeterScope::Cursors;
    bit.digits = 0;
    meter.meter.cells = {analog, bit};

    gui::Panel& spectro = add(host, 0, gui::PanelKind::Spectro, "谱");
    gui::SpectroPanel& s = *spectro.spectro;
    s.resolutionHz = 5.0;
    s.maxFreqHz = 500.0;
    s.window = dsp::SpectraWindow::Blackman;
    s.dbFloor = -120.0;
    s.dbRange = 100.0;
    s.fullScale = 32768.0;
    s.windowSeconds = 4.0;
    s.style = gui::SpectroStyle::Curve;
    s.yUnit = gui::SpectroYUnit::Linear;
    s.hasSignal = true;
    s.signalChannel = 2;
    s.signalName = "CH3 Uc";

    gui::Panel& measure = add(host, 0, gui::PanelKind::Measure, "表");
    std::string refusal;
    // Adding a row can be refused with a reason, so both results are checked.
    EXPECT_TRUE(gui::measureAddRow(measure.measure, true, 5, refusal));
    EXPECT_TRUE(gui::measureAddRow(measure.measure, false, 1, refusal));
    measure.measure.scope = gui::MeterScope::Cursors;
    measure.measure.tailMs = 20.0;
    measure.measure.refreshHz = 5.0;
    measure.measure.digits = 4;
    measure.measure.cols.duty = false;
    measure.measure.cols.freq = true;
    measure.measure.cols.edge = true;

    // A page keeps one terminal at most, so no other canvas here may have one.
    gui::Panel& terminal = add(host, 1, gui::PanelKind::DataTerminal, "终端");
    gui::DataTerminalState& t = terminal.terminal;
    t.rxHex = true;
    t.rxTimestamp = false;
    t.autoscroll = false;
    t.maxKb = 1024;
    t.sidebarShare = 0.5;
    t.sendShare = 0.4;
    t.txHex = true;
    t.lineEnding = dsp::TerminalLineEnding::CrLf;
    t.periodic = true;
    t.periodMs = 500;
    // The text mixes a line break with non-ASCII characters, which a saved page has to carry
    // unchanged.
    t.sendText = "AT+RST\r\n温度?";

    gui::Panel& trend = add(host, 1, gui::PanelKind::Trend, "趋势");
    trend.trend.source = {true, true, 5, "Q"};
    trend.trend.stat = dsp::analysis::TrendStat::Pp;
    trend.trend.windowMs = 100.0;
    trend.trend.refreshHz = 4.0;
    trend.trend.scope = gui::AnalysisScope::TailMs;
    trend.trend.tailMs = 500.0;

    gui::Panel& histogram = add(host, 1, gui::PanelKind::Histogram, "分布");
    histogram.histogram.source = {true, true, 4, "P"};
    histogram.histogram.refreshHz = 1.0;
    // The three analysis panels use three different scopes. tailMs is set even here, where the
    // range comes from the cursors, because it is a setting of its own.
    histogram.histogram.scope = gui::AnalysisScope::CursorAB;
    histogram.histogram.tailMs = 300.0;

    gui::Panel& xy = add(host, 1, gui::PanelKind::XY, "李萨如");
    xy.xy.sourceX = {true, true, 0, "Ua"};
    xy.xy.sourceY = {true, true, 1, "Ub"};
    xy.xy.refreshHz = 3.0;
    xy.xy.scope = gui::AnalysisScope::Anchor;
    xy.xy.tailMs = 1000.0;
    return host;
}

}  // namespace livepages
