#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "app/EngineStatus.h"
#include "app/FileDialogs.h"
#include "app/ProgramWatch.h"
#include "dsp/core/ChannelStore.h"
#include "dsp/core/RunContext.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/processing/DerivedSignals.h"
#include "dsp/processing/PowerConfig.h"
#include "dsp/recording/AggregateIndex.h"
#include "dsp/sources/PowerInject.h"
#include "gui/canvas/CanvasModel.h"
#include "gui/canvas/CanvasSnapshot.h"
#include "gui/canvas/PngSnapshot.h"
#include "gui/canvas/ToolbarContext.h"
#include "gui/config/AppConfig.h"
#include "gui/config/PageLayout.h"
#include "gui/config/TriggerProfile.h"
#include "gui/tabs/ContourRules.h"
#include "gui/tabs/FrameSyncWatch.h"
#include "gui/tabs/InjectionRules.h"
#include "gui/tabs/RealtimeFrame.h"
#include "gui/tabs/RealtimeRun.h"

class SourceState;

namespace gui {
// Registers the sidebar width with imgui.ini ("[RealtimeSidebar][Korvessan]"); once per context.
void installRealtimeIniEntry();
// A power group's analysis latency: its look-ahead and half its window, 0 without a rate.
double powerLatencyMs(const dsp::PowerStageInfo& group, double rate);
}  // namespace gui

// The realtime tab ("###tab_显示"): a resizable sidebar with run control, playback, injection,
// recording and the signal list beside the page of canvases it owns. Interface thread only; the engine
// changes only through posted commands awaited with sync.
class TabItemRealtime {
public:
    using SpikePick = gui::SpikeChoice;

    TabItemRealtime();
    explicit TabItemRealtime(std::unique_ptr<gui::FileDialogs> dialogs);
    ~TabItemRealtime();
    TabItemRealtime(const TabItemRealtime&) = delete;
    TabItemRealtime& operator=(const TabItemRealtime&) = delete;

    // One frame of the tab. `frame` holds this frame's engine snapshots (stats taken once by the shell).
    void Show(dsp::AcquisitionEngine& engine, SourceState& source, const gui::EngineFrame& frame,
              const gui::AppConfig& applied, const std::vector<dsp::DerivedDef>& derivedApplied,
              const std::vector<dsp::PowerGroup>& powerApplied, const gui::TriggerProfile& trigger,
              const std::function<void()>& deviceQuickPanel);

    // Whole-page exchange.
    gui::PageLayout currentPage(const dsp::ChannelStore& store, const dsp::RunContext& context) const;
    // Takes the layout as the page (fresh ids, bindings migrated, deviations in `pageNote`), or refuses
    // with a sentence and keeps the page. A layout without canvases empties the page, so that the next
    // frame seeds the default one, and says so in `pageNote`, which its caller logs where nothing
    // else says it.
    bool adoptPage(const gui::PageLayout& layout, const dsp::ChannelStore& store, const dsp::RunContext& context,
                   std::string& error);
    // Seeds the default page now rather than in the next frame, when it is due.
    void seedDefaultPage(const dsp::ChannelStore& store, const dsp::RunContext& context);
    // A layout text stored with a recording: empty changes nothing; failures are logged.
    bool adoptLayoutFromText(const std::string& text, const dsp::ChannelStore& store, const dsp::RunContext& context,
                             std::string& error);
    // Ids of the derived outputs some canvas binds.
    std::vector<std::string> boundDerivedIds(const dsp::ChannelStore& store, const dsp::RunContext& context) const;

    // Page queries and edits; indexes out of range give false, -1 or nothing.
    uint64_t panelCount() const;
    uint64_t plotPanelCount() const;
    int panelKindAt(size_t canvas, size_t panel) const;
    uint64_t panelsWithoutRange() const;
    std::vector<std::string> panelBoundSignals(size_t canvas, size_t panel) const;
    std::vector<std::string> canvasLabels() const;
    void addCanvas();
    bool removeCanvasAt(size_t canvas);
    bool removePanelAt(size_t canvas, size_t panel);
    bool movePanelAt(size_t canvas, size_t panel, bool up);
    bool addPlotPanel(size_t canvas, const dsp::ChannelStore& store, std::string& error);
    bool addMeterPanel(size_t canvas, const dsp::ChannelStore& store, std::string& error);
    bool addSpectroPanel(size_t canvas, const dsp::ChannelStore& store, std::string& error);
    bool bindCurveAt(size_t canvas, size_t panel, uint16_t channel);
    bool setPanelWindowAt(size_t canvas, size_t panel, double seconds, double bufferSeconds);
    bool setSpectroWindowAt(size_t canvas, size_t panel, double seconds, double bufferSeconds);
    // Ticks or unticks a digital bit of the contour's channel choice.
    bool contourBindBit(uint16_t bit, bool bind);
    // Posts the power draft as `kind` (restore-everything sends the initial draft); the sync's result.
    bool submitPowerInjection(dsp::AcquisitionEngine& engine, dsp::PowerInjectKind kind, bool first, bool second);

    // The run combo's choice of run `chosen` (0-based): nothing while a canvas is frozen or for the
    // current run; a switch sends every canvas back to 0 s without a pending position and is logged;
    // a refusal becomes the source's error and is logged as a failure. Whether the run changed.
    bool choosePlaybackRun(SourceState& source, size_t chosen, bool anyFrozen);

    // Sections drawn by Show.
    void drawPlaybackControls(SourceState& source, const dsp::RunContext& context, bool anyFrozen);
    void drawContourIndexControls(SourceState& source, const dsp::RunContext& context);
    void drawCanvasContour(gui::WaveCanvas& canvas, SourceState& source, const dsp::RunContext& context,
                           const gui::ToolbarContext& toolbar);
    void drawContourPlot(gui::WaveCanvas& canvas, SourceState& source, const dsp::RunContext& context,
                         const gui::ToolbarContext& toolbar, float height);

    gui::CanvasHost& host() { return host_; }
    const gui::CanvasHost& host() const { return host_; }
    gui::PlotPngSaver& pngSaver() { return saver_; }
    // The toolbar context of the last frame drawn.
    const gui::ToolbarContext& toolbarContext() const { return toolbar_; }
    bool structureEditable() const { return editable_; }
    // Waits for snapshot reports still being filed.
    void finishFilings();

    // Recording settings, drafts and texts; they live as long as the program runs.
    gui::RecordingSettings recording;
    std::array<char, 128> signalFilter{};
    std::string pageAdoption;
    std::vector<SpikePick> spikePicks;
    std::string spikePreview;  // the channel combo's, rebuilt every frame the section is offered
    int32_t spikePoints = 1;
    double spikeValue = 0.0;
    std::string spikeStatus;
    bool spikeStatusError = false;
    dsp::PowerInject powerDraft;
    std::string powerStatus;
    bool powerStatusError = false;
    struct ScriptedPower {
        bool pending = false;
        dsp::PowerInjectKind kind = dsp::PowerInjectKind::Fundamental;
        bool first = false;
        bool second = false;
    } scriptedPower;
    bool injectionShown = false;
    float sidebarWidth = 260.0f;

    // Inspection records of the last frame (x, y, width, height; -1 when not drawn).
    using Rect = std::array<float, 4>;
    // The last item's rectangle as the records hold it.
    static Rect lastItemRect();
    Rect startButtonRect{-1, -1, -1, -1};
    Rect recordHeaderRect{-1, -1, -1, -1};
    Rect recordEnableRect{-1, -1, -1, -1};
    Rect shardFieldRect{-1, -1, -1, -1};
    Rect spikeHeaderRect{-1, -1, -1, -1};
    Rect spikeButtonRect{-1, -1, -1, -1};
    Rect powerHeaderRect{-1, -1, -1, -1};
    Rect splitterRect{-1, -1, -1, -1};
    Rect runComboRect{-1, -1, -1, -1};
    struct PowerGroupRows {
        uint32_t drawn = 0;
        uint32_t matched = 0;
        Rect node{-1, -1, -1, -1};
        double latencyMs = -1.0;
    };
    std::vector<PowerGroupRows> signalGroups;
    std::vector<std::string> signalRows;  // the rows of the signal list drawn, marks included
    std::vector<Rect> signalRowRects;
    std::string signalListNote;  // what the list said instead of rows, empty when it drew some

    // The notes of the last page adopted.
    std::string pageNote;

    // What the frame's steps remember: the page-seeded flag, the last binding check, spans, counters.
    gui::RealtimeFrameMemory frameMemory;

    // Whole-run contour.
    gui::Panel contourPanel;
    bool contourSeeded = false;
    bool contourOn = false;
    std::vector<uint16_t> contourStarted;

private:
    void drawSidebar(dsp::AcquisitionEngine& engine, SourceState& source, const gui::EngineFrame& frame,
                     const dsp::RunContext& context, const dsp::ChannelStore& store, const gui::AppConfig& applied,
                     const std::vector<dsp::DerivedDef>& derivedApplied,
                     const std::vector<dsp::PowerGroup>& powerApplied, const gui::TriggerProfile& trigger,
                     const std::function<void()>& deviceQuickPanel, bool playback, bool anyFrozen);
    void drawRunControl(dsp::AcquisitionEngine& engine, SourceState& source, const gui::EngineFrame& frame,
                        const dsp::RunContext& context, const gui::AppConfig& applied,
                        const std::vector<dsp::DerivedDef>& derivedApplied,
                        const std::vector<dsp::PowerGroup>& powerApplied, const gui::TriggerProfile& trigger,
                        const std::function<void()>& deviceQuickPanel, bool playback);
    void drawRecording(dsp::AcquisitionEngine& engine, const gui::EngineFrame& frame, const dsp::RunContext& context,
                       bool playback);
    void drawSpikeSection(dsp::AcquisitionEngine& engine, const dsp::RunContext& context, bool acquiring);
    void drawPowerSection(dsp::AcquisitionEngine& engine, const dsp::RunContext& context, const gui::AppConfig& applied,
                          bool acquiring);
    void drawSignalList(const dsp::ChannelStore& store, const dsp::RunContext& context);
    void drawMainArea(dsp::AcquisitionEngine& engine, SourceState& source, const gui::EngineFrame& frame,
                      const dsp::RunContext& context, const dsp::ChannelStore& store, const gui::AppConfig& applied,
                      bool playback);
    void drawStatistics(const gui::EngineFrame& frame, const dsp::RunContext& context, const dsp::ChannelStore& store,
                        SourceState& source, bool playback);
    void chooseRecordDirectory();
    void pollRecordDirectory();
    nlohmann::json recordingDocument(const gui::AppConfig& applied, const std::vector<dsp::DerivedDef>& derived,
                                     const std::vector<dsp::PowerGroup>& power, const gui::TriggerProfile& trigger,
                                     const dsp::AcquisitionEngine& engine) const;

    std::unique_ptr<gui::FileDialogs> dialogs_;
    gui::ProgramWatch watch_;
    gui::CanvasReportShell shell_;
    gui::PlotPngSaver saver_;
    gui::CanvasHost host_;
    gui::ToolbarContext toolbar_;
    bool editable_ = true;
    bool dirDialogOpen_ = false;
    double rateClock_ = 0.0;
    uint64_t rateCount_ = 0;
    bool rateSampled_ = false;
    double shownRate_ = 0.0;
    gui::FrameSyncWatch syncWatch_;
    uint64_t spikeAckSeen_ = 0;
    uint64_t powerAckSeen_ = 0;
    struct QueryKey {
        uint16_t id = 0;
        uint64_t run = 0;
        uint64_t covered = 0;
        uint64_t baseBucket = 0;
        uint64_t generation = 0;  // of the source's data
        bool operator==(const QueryKey&) const = default;
    };
    QueryKey lastQuery_{0xFFFF, 0, 0, 0, 0};
    uint32_t queried_ = 0;
    std::array<dsp::IndexBucket, 1200> buckets_{};
    gui::ContourSeries contourSeries_;
    std::vector<double> boxX_, boxY_;
};
