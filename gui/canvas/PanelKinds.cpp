/*
 * Creates panels from a table that ties a panel kind to its tag, menu texts and creation function.
 * createPanel finds the row and calls through its pointer; the creators behind those pointers all
 * lead to addPanel, which makes the refusals, takes the next number from the host and pushes the
 * panel. Spectrograms and meter rows are then adjusted in place, after the push. A new kind needs
 * both a table row and a title prefix: without the row it is refused, without the prefix its title
 * is a bare number.
 */
#include "gui/canvas/PanelKinds.h"

#include <algorithm>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/SignalLabels.h"

namespace gui {

namespace {

using korvessan::trKey;

// Turns addPanel into a function of the PanelCreateFn type by fixing the kind at compile time, so
// kinds without presets can share the table's signature. The store and the context go unused.
template <PanelKind Kind>
Panel* createDefault(CanvasHost& host, uint64_t canvas, const dsp::ChannelStore&, std::string& error,
                     const dsp::RunContext*) {
    return addPanel(host, canvas, Kind, error);
}

// A new spectrogram's limit starts within the sample rate's half, so its first picture plans.
Panel* createSpectro(CanvasHost& host, uint64_t canvas, const dsp::ChannelStore&, std::string& error,
                     const dsp::RunContext* context) {
    Panel* panel = addPanel(host, canvas, PanelKind::Spectro, error);
    // addPanel allocates the spectro state for this kind, so a non-null panel is enough to
    // dereference it. Without a run context no sample rate is known and the limit keeps its
    // default.
    if (panel && context) spectroStartLimit(*panel->spectro, context->sampleRate);
    return panel;
}

Panel* createMeterRow(CanvasHost& host, uint64_t canvas, const dsp::ChannelStore& store, std::string& error,
                      const dsp::RunContext* context) {
    return addMeterRowPanel(host, canvas, store, error, context);
}

// The table is a compile-time constant, so it holds translation keys and the lookup happens when a
// text is shown. The tags are taken by position, so inserting a row in the middle means shifting
// kPanelKindTags in step.
constexpr PanelKindInfo kKinds[] = {
    {PanelKind::Plot, kPanelKindTags[0], trKey("曲线"),
     trKey("在同一时间轴上绘制多条曲线，下方可叠放数字逻辑行。\n新建栏初始为空白：在该栏的「通道…」中勾选通道，或从左侧"
           "信号"
           "列表拖入。"),
     createDefault<PanelKind::Plot>},
    {PanelKind::MeterRow, kPanelKindTags[1], trKey("数字仪表行"),
     trKey("一行等宽方框平分画布宽度，每格显示一路信号和一个大数字。\n统计类型、小数位、作用域与报警阈值在对应格内右键"
           "设置；"
           "格数与刷新率在行上右键设置。"),
     createMeterRow},
    {PanelKind::Spectro, kPanelKindTags[2], trKey("频谱面板"),
     trKey("一路信号的频谱随时间展开：横轴为时间，纵轴为频率，颜色表示幅度（dB）。\n一个面板只绘制一条通道；横轴位置跟"
           "随本"
           "画布（实时模式跟随最新数据，回放模式跟随上方「位置」行的中心），宽度由本面板图下方的「一屏」决定。\n参数只"
           "提供五"
           "个直观量：频率间隔、显示上限频率、窗型、dB 地板与范围、满量程；\nFFT 点数、bin "
           "与列宽等内部量显示在下方的灰色文"
           "字中，它们是换算结果，不作为输入。"),
     createSpectro},
    {PanelKind::Measure, kPanelKindTags[3], trKey("测量表"),
     trKey("一张表：每行一路信号，列出这一段区间的末值 / 最小 / 最大 / 峰峰 / 均值 / "
           "有效值；\n数字位那一行给电平与占空比。"
           "区间取「这一屏」「游标 A~B」或「右端 N ms」，\n小数位与刷新率在该面板的工具条上。最多 8 行。"),
     createDefault<PanelKind::Measure>},
    {PanelKind::DataTerminal, kPanelKindTags[4], trKey("数据终端"),
     trKey("通用收发窗口（只在实时采集时可用，全局只能有一个）：\n左栏是接收/"
           "发送设置，右上显示收发内容，右下输入要发送的字"
           "节。\n通用串口、网络（TCP）与虚拟硬件可用；FT4222H 等 SPI "
           "从机的下发要等封包协议。\n勾上「接收裸数据」后，开始采"
           "集只把字节原样收进来，不解析帧、不画波形。\n设备仍在「硬件配置」页选，打开设备的入口仍是「开始」。"),
     createDefault<PanelKind::DataTerminal>},
    {PanelKind::Trend, kPanelKindTags[5], trKey("时间趋势"),
     trKey("把当前显示段按窗口切成若干点，每个点是一种统计量（均值 / RMS / 峰值 / "
           "峰峰值）。\n横轴是时间，纵轴是统计值；窗"
           "口长度用毫秒表示。\n区间跟随本画布的曲线面板；没有曲线面板时该面板没有可统计的区间。"),
     createDefault<PanelKind::Trend>},
    {PanelKind::Histogram, kPanelKindTags[6], trKey("直方图"),
     trKey("把当前显示段的一路信号按取值分布统计成柱状图。\n桶数自动决定（Sturges，上限 "
           "64），底部给出样本数、最值、均值与"
           "标准差。\n区间跟随本画布的曲线面板。"),
     createDefault<PanelKind::Histogram>},
    {PanelKind::XY, kPanelKindTags[7], trKey("XY 图"),
     trKey("把两路信号的同一段样本画成二维密度图：X 一路、Y "
           "一路。\n颜色深浅表示命中次数，不是时间；第一版不做连线与时间着"
           "色。\n区间跟随本画布的曲线面板。"),
     createDefault<PanelKind::XY>},
};

constexpr uint32_t kKindRows = sizeof(kKinds) / sizeof(kKinds[0]);

// Searches by kind instead of indexing with it, so creation doesn't depend on the row order. Null
// means that the kind has no row.
const PanelKindInfo* rowOf(PanelKind kind) {
    for (const PanelKindInfo& row : kKinds)
        if (row.kind == kind) return &row;
    return nullptr;
}

// The title prefix of a new panel; the data terminal has no number.
const char* titlePrefix(PanelKind kind) {
    // The prefixes end in a space because the number follows directly: prefix "曲线 " and number 3
    // give "曲线 3". A value outside the cases falls through to the empty prefix.
    switch (kind) {
        case PanelKind::Plot:
            return "曲线 ";
        case PanelKind::MeterRow:
            return "仪表行 ";
        case PanelKind::Spectro:
            return "频谱 ";
        case PanelKind::Measure:
            return "测量表 ";
        case PanelKind::DataTerminal:
            return "数据终端";
        case PanelKind::Trend:
            return "时间趋势 ";
        case PanelKind::Histogram:
            return "直方图 ";
        case PanelKind::XY:
            return "XY 图 ";
    }
    return "";
}

std::string unknownKindMessage() { return tr("控件清单中没有该类型（注册表可能缺少条目）"); }

}  // namespace

const PanelKindInfo* panelKinds(uint32_t& count) {
    count = kKindRows;
    return kKinds;
}

Panel* createPanel(CanvasHost& host, uint64_t canvas, PanelKind kind, const dsp::ChannelStore& store,
                   std::string& error, const dsp::RunContext* context) {
    // Looked up before anything is touched, since the creation function itself comes from the row.
    const PanelKindInfo* row = rowOf(kind);
    if (!row) {
        error = unknownKindMessage();
        return nullptr;
    }
    return row->create(host, canvas, store, error, context);
}

Panel* addPanel(CanvasHost& host, uint64_t canvas, PanelKind kind, std::string& error) {
    // The canvas is an index into the host's list, so it has to be checked before the list is
    // subscripted below.
    if (canvas >= host.canvases.size()) {
        error = tr("这个画布已经不在了");
        return nullptr;
    }
    WaveCanvas& target = host.canvases[canvas];
    // With a limit of 6, a canvas holding five panels accepts one more and a canvas holding six
    // refuses.
    if (target.panels.size() >= kMaxPanelsPerCanvas) {
        error = std::string(tr("一个画布最多 ")) + std::to_string(kMaxPanelsPerCanvas) +
                tr(" 个面板：堆叠高度是零和的，再加就每个都成一缝。想多看就另开画布。");
        return nullptr;
    }
    // The question is put to the whole host, so a terminal on another canvas blocks this one too.
    if (kind == PanelKind::DataTerminal && hasDataTerminal(host)) {
        error = tr("数据终端全程序只能有一个：它占着当前唯一的数据通道，开第二个会和第一个抢设备。");
        return nullptr;
    }
    // Repeated here because addPanel can be called directly, without createPanel's lookup. It has
    // to stay above the increment of panelSerial, or a refused kind would use up a number.
    if (!rowOf(kind)) {
        error = unknownKindMessage();
        return nullptr;
    }

    Panel panel;
    panel.kind = kind;
    // One serial serves all kinds and canvases: with panelSerial at 4, a new plot becomes
    // "panel_5", "wave_5" and "曲线 5", and a spectrogram made next takes 6. Titles of one kind can
    // therefore skip numbers, while ids built from the serial don't repeat as long as it only
    // grows.
    const std::string number = std::to_string(++host.panelSerial);
    panel.id = "panel_" + number;
    panel.title = titlePrefix(kind);
    // The data terminal still consumes a number for its id; just its title goes without.
    if (kind != PanelKind::DataTerminal) panel.title += number;
    if (kind == PanelKind::Plot) {
        panel.wave.id = "wave_" + number;
        panel.wave.title = panel.title;
    } else if (kind == PanelKind::MeterRow) {
        panel.wave.id = "meter_" + number;
        panel.wave.title = panel.title;
    } else if (kind == PanelKind::Spectro) {
        // Allocated for spectrograms alone. In other panels the pointer stays as the default
        // constructor left it, so users of it test it first.
        panel.spectro = std::make_unique<SpectroPanel>();
        panel.spectro->plotId = "spec_" + number;
    }
    // The push may reallocate the vector and move the panels already there, so pointers into this
    // stack taken earlier must not be used afterwards.
    target.panels.push_back(std::move(panel));
    target.group.lead = nullptr;
    // Removes a sentence left by an earlier refusal, so success always comes with an empty error.
    error.clear();
    return &target.panels.back();
}

Panel* addMeterRowPanel(CanvasHost& host, uint64_t canvas, const dsp::ChannelStore& store, std::string& error,
                        const dsp::RunContext* context) {
    bool hadPlot = false;
    // The index isn't validated until addPanel runs, so this look at the canvas needs its own
    // bounds check.
    if (canvas < host.canvases.size()) {
        const std::vector<Panel>& panels = host.canvases[canvas].panels;
        hadPlot = std::any_of(panels.begin(), panels.end(), [](const Panel& p) { return p.kind == PanelKind::Plot; });
    }
    Panel* panel = addPanel(host, canvas, PanelKind::MeterRow, error);
    if (!panel) return nullptr;
    std::string note;
    // The resize message is dropped; the loop below goes by the actual number of cells.
    meterResize(panel->meter, 4, note);

    std::vector<uint16_t> channels;
    if (context) {
        for (const SignalOption& option : listSignals(store, *context))
            if (option.analog) channels.push_back(option.id);
    } else {
        // Without a context there is no signal list to consult, so trace ids are taken as they
        // come, four at most to match the four cells.
        const uint32_t traces = store.traceCount();
        for (uint32_t id = 0; id < traces && id < 4; ++id) channels.push_back(uint16_t(id));
    }
    for (size_t i = 0; i < panel->meter.cells.size(); ++i) {
        MeterCell& cell = panel->meter.cells[i];
        cell.analog = true;
        // When there are fewer signals than cells the last one repeats: channels 0 and 2 fill four
        // cells as 0, 2, 2, 2. The empty case is split off first because size() - 1 would wrap
        // around.
        cell.channel = channels.empty() ? 0 : channels[std::min(i, channels.size() - 1)];
        // Cells start with the Screen scope when the canvas already had a plot, and with Tail
        // otherwise.
        cell.scope = hadPlot ? MeterScope::Screen : MeterScope::Tail;
    }
    return panel;
}

}  // namespace gui
