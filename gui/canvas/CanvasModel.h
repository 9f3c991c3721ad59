#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/canvas/AnalysisPanels.h"
#include "gui/canvas/CanvasDeck.h"
#include "gui/canvas/DataTerminalState.h"
#include "gui/canvas/MeasureTable.h"
#include "gui/canvas/MeterRow.h"
#include "gui/canvas/PanelKind.h"
#include "gui/canvas/SpectroPanel.h"
#include "gui/canvas/WaveWidget.h"
#include "report/CanvasSnapshotMeta.h"

// The structure of the realtime page: a host of canvases, each a stack of panels. Interface thread
// only. Adding, removing or reordering panels moves them in memory, so nothing keeps a pointer into
// a panel or a canvas across frames.
namespace gui {

using Rect4 = std::array<float, 4>;

// One panel: its identity, its place in the stack and the state of every kind side by side, of
// which only its own kind's is used.
struct Panel {
    Panel() = default;
    Panel(Panel&&) = default;
    Panel& operator=(Panel&&) = default;
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    std::string id;
    PanelKind kind = PanelKind::Plot;
    std::string title = "曲线";  // data text, stored untranslated
    bool collapsed = false;
    double weight = 1.0;  // split weight in the stack, above 0
    // Geometry of the last frame.
    float bodyHeightPx = 0;
    // The body height (chrome rows and body, as the kind gets it) below which the kind cannot be
    // used, as the kind measured its toolbar last frame; 0 until it has drawn.
    float minBodyPx = 0;
    // The same for the most the kind can use (a meter row's cells at their biggest digits); 0 when
    // it uses whatever it gets.
    float maxBodyPx = 0;
    float topPx = 0;
    float bottomPx = 0;
    Rect4 upButtonRect{};  // min x, min y, max x, max y
    Rect4 downButtonRect{};
    Rect4 bindButtonRect{};
    Rect4 collapseButtonRect{};
    Rect4 removeButtonRect{};
    // The bind popup's last bulk refusal; shown until the next bulk action or until it closes.
    std::string bindRefusal;

    WaveWidget wave;
    MeterRow meter;
    Rect4 meterButtonRect{};  // x, y, w, h
    uint32_t meterPopupId = 0;
    MeasureTable measure;
    std::unique_ptr<SpectroPanel> spectro;  // only spectrogram panels have one
    DataTerminalState terminal;
    TrendPanelState trend;
    HistogramPanelState histogram;
    XYPanelState xy;
};

// The shared window width of a canvas's plot panels.
struct WidgetGroup {
    bool shared = true;  // "同宽"
    // The first plot panel that is not collapsed; set while drawing, cleared by every change of
    // the stack.
    WaveWidget* lead = nullptr;
};

struct CanvasReportFiling;  // a snapshot being filed, owned by the canvas host's report code

// One canvas: a window holding a stack of panels.
struct WaveCanvas {
    WaveCanvas() = default;
    WaveCanvas(WaveCanvas&&) = default;
    WaveCanvas& operator=(WaveCanvas&&) = default;
    WaveCanvas(const WaveCanvas&) = delete;
    WaveCanvas& operator=(const WaveCanvas&) = delete;

    std::string id;
    std::string title = "画布 1";  // data text, stored untranslated
    std::vector<Panel> panels;     // top to bottom
    WidgetGroup group;
    bool frozen = false;
    bool freezeToggle = false;  // request to flip `frozen`, served by the page
    bool focused = false;
    // Playback position (the centre of every panel's view) and its committed changes.
    double viewPos = 0.0;
    uint64_t viewPosChanges = 0;
    double dragPos = 0.0;
    bool dragging = false;
    double neededSpan = 0.0;
    bool squeezed = false;
    Rect4 posSliderRect{};
    // Whole-run contour strip.
    double contourShare = 0.0;  // 0: the default share
    int32_t contourSlot = 0;
    int64_t contourFitKey = -1;
    bool contourDragging = false;
    double contourGrab = 0.0;
    double contourDragStart = 0.0;
    Rect4 contourHeaderRect{-1, -1, -1, -1};
    float contourHeightPx = -1;
    Rect4 contourSeamRect{-1, -1, -1, -1};
    Rect4 contourPlotRect{-1, -1, -1, -1};
    Rect4 contourBoxPx{-1, -1, -1, -1};
    std::array<float, 6> contourAxis{-1, -1, -1, -1, -1, -1};
    float spareHeightPx = 0;
    // The panel stack's area and the height its panels take, which scrolls in it when larger.
    float stackHeightPx = 0;
    float stackContentPx = 0;
    // The sample range the canvas shows, for "this screen" scopes.
    bool screenRangeValid = false;
    uint64_t screenFirst = 0;
    uint64_t screenEnd = 0;
    bool closeRequested = false;
    // Geometry of the last frame in main-viewport coordinates: the tile, its title row, its buttons.
    Rect4 windowRect{};
    Rect4 titleRect{};
    Rect4 closeButtonRect{};
    Rect4 addPanelButtonRect{};
    // Snapshot report.
    bool capturePending = false;
    bool captureReady = false;
    bool reportPopupOpen = false;
    std::array<double, 4> captureRect{};  // x0, y0, x1, y1
    std::string reportDir;
    std::string reportName;
    std::string eventName;
    std::string captureStamp;
    std::string reportNote;
    bool includeStats = true;
    std::vector<report::ChannelStat> captureStats;
    std::string captureError;
    std::vector<uint8_t> capturePixels;  // RGB
    int32_t captureWidth = 0;
    int32_t captureHeight = 0;
    Rect4 reportButtonRect{};
    std::array<float, 16> reportPopupRects{};
    Rect4 openFolderButtonRect{};                // "打开报告目录" (min x, min y, max x, max y)
    std::shared_ptr<CanvasReportFiling> filing;  // while "记录到报告" runs
};

// All canvases of the realtime page.
struct CanvasHost {
    std::vector<WaveCanvas> canvases;  // creation order
    uint64_t canvasSerial = 0;         // last canvas number given; only grows
    uint64_t panelSerial = 0;          // last panel number given, over all canvases and kinds; only grows
    std::array<char, 128> signalFilter{};
    std::string notice;  // one-shot; the canvas strip takes it
    // What the strip shows: the last notice, for a few seconds or until the next one.
    std::string noticeShown;
    double noticeShownAt = 0.0;
    DeckState deck;
    Rect4 addCanvasButtonRect{};
    Rect4 deckComboRect{};
    // Filings of canvases closed while their report was being written.
    std::vector<std::shared_ptr<CanvasReportFiling>> orphanFilings;
};

// Appends an empty canvas numbered canvasSerial + 1.
void addCanvas(CanvasHost& host);
// False when an index is out of range; nothing changes then.
bool removeCanvas(CanvasHost& host, uint64_t canvas);
bool removePanel(CanvasHost& host, uint64_t canvas, uint64_t panel);
// Swaps the panel with its upper or lower neighbour.
bool movePanel(CanvasHost& host, uint64_t canvas, uint64_t panel, bool up);
uint64_t panelCount(const CanvasHost& host);
bool hasDataTerminal(const CanvasHost& host);
// Title, the translated frozen mark, then "###" and the id, which alone names the window.
std::string canvasWindowLabel(const WaveCanvas& canvas);

}  // namespace gui
