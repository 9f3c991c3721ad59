// The realtime tab's frame: the steps before drawing, the sidebar beside the main area, the main area's
// statistics and warm-up lines and the canvases.
#include "gui/tabs/TabItemRealtime.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/FramePacing.h"
#include "app/IniIdEntry.h"
#include "app/StatusSlot.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/CanvasHostView.h"
#include "gui/canvas/EditLock.h"
#include "gui/source/SourceState.h"
#include "gui/tabs/ApplyCommand.h"

namespace {

// The sidebar width lives twice: `sidebarWidth` in the tab, which drawing uses, and
// `g_sidebarWidth` here, which the ini callbacks use. This constant starts only the second. The
// member has its own 260 in the header and takes over `g_sidebarWidth` only after the ini file
// delivered a value, so a new starting width has to be set in both places.
constexpr float kSidebarFirstPx = 260.0f;
// Goes to the ini entry only. Show does not clamp to it but to the room in the window, less 200 px
// for the main area.
constexpr int kSidebarMaxPx = 4000;
constexpr float kSidebarMinPx = 160.0f;
constexpr float kSplitterPx = 6.0f;

// The ini callbacks capture nothing and so cannot reach a tab object, hence a variable at file
// level. Show writes the clamped width back here every frame, so a save gets the width last shown,
// cut to whole pixels.
int g_sidebarWidth = int(kSidebarFirstPx);
// Raised when the ini file delivers a width and lowered by the next Show that takes it over.
// Without it Show would copy the integer back each frame, and `sidebarWidth` would lose its
// fraction every time.
bool g_sidebarRead = false;

// The setter stores the width without checking it against the window, because the available width
// is known only inside Show, which clamps it before use.
gui::IniIdEntry g_sidebarEntry{"RealtimeSidebar", int(kSidebarFirstPx), kSidebarMaxPx,
                               [](int width) {
                                   g_sidebarWidth = width;
                                   g_sidebarRead = true;
                               },
                               [] { return g_sidebarWidth; }};

}  // namespace

namespace gui {

void installRealtimeIniEntry() { installIniIdEntry(g_sidebarEntry); }

}  // namespace gui

TabItemRealtime::TabItemRealtime() : TabItemRealtime(gui::makeDesktopFileDialogs()) {}

// Members are initialised in the order of their declaration, not of this list. `shell_` and
// `saver_` are built from `*dialogs_` and `watch_`, so those two must stay declared ahead of them
// in the header.
TabItemRealtime::TabItemRealtime(std::unique_ptr<gui::FileDialogs> dialogs)
    : dialogs_(std::move(dialogs)), shell_(*dialogs_, watch_), saver_(*dialogs_) {}

// The wait runs in the destructor's body, while `host_` and the other members still exist; they
// are destroyed only after it returns.
TabItemRealtime::~TabItemRealtime() { finishFilings(); }

void TabItemRealtime::finishFilings() { gui::finishCanvasReportFilings(host_); }

// ImGui reports two corners, the records hold a corner and a size: (10, 20) to (110, 50) becomes
// {10, 20, 100, 30}. It reads the item submitted last, so call it before the next widget.
TabItemRealtime::Rect TabItemRealtime::lastItemRect() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {a.x, a.y, b.x - a.x, b.y - a.y};
}

// Runs one frame in a fixed order: poll pending work, pick the live or the recorded data, prepare
// the page, take over a layout, settle the sidebar width, then draw both children. The steps
// before drawing may change the canvases, so they must not move below the first BeginChild.
void TabItemRealtime::Show(dsp::AcquisitionEngine& engine, SourceState& source, const gui::EngineFrame& frame,
                           const gui::AppConfig& applied, const std::vector<dsp::DerivedDef>& derivedApplied,
                           const std::vector<dsp::PowerGroup>& powerApplied, const gui::TriggerProfile& trigger,
                           const std::function<void()>& deviceQuickPanel) {
    // Both polls depend on frames being drawn. drawMainArea therefore asks for another frame
    // within 0.05 s while `watch_` has work pending or the directory dialog is open.
    watch_.poll();
    pollRecordDirectory();
    const bool playback = source.isFileSource();
    // Context and store must come from the same side, or channel numbers and rates would not fit
    // the samples. The context is a copy that lasts for this call; the store is only a reference.
    const dsp::RunContext context = playback ? source.source.context : frame.context;
    const dsp::ChannelStore& store = playback ? source.source.store : engine.store();

    gui::RealtimeFrameInput in;
    in.playback = playback;
    in.acquiring = engine.acquiring();
    in.recorderRunning = engine.normalRecording();
    in.context = &context;
    in.store = &store;
    const double rate = source.source.context.sampleRate;
    // Turns the start of the loaded segment from frames into seconds: frame 1000 with 4 points per
    // frame at 8000 points per second gives 0.5 s. Live data and a rate of 0 give 0, which also
    // avoids the division.
    in.timeOrigin = playback && rate > 0 ? double(source.source.loadedStart) *
                                               double(source.source.context.layout.oversampleRatio) / rate
                                         : 0.0;
    const gui::RealtimeFrameOutcome outcome = gui::prepareRealtimeFrame(host_, frameMemory, in, source);
    // Set before either child is drawn, so the sidebar's status line and the canvases go by the
    // same answer within a frame.
    editable_ = outcome.structureEditable;
    // The layout stored with a recording replaces the page before drawing, so this frame already
    // shows it. The error text is dropped here because adoptLayoutFromText logs its failures
    // itself.
    if (outcome.adoptRecordingLayout) {
        std::string ignored;
        adoptLayoutFromText(source.source.index.layoutJson, store, context, ignored);
    }

    if (g_sidebarRead) {
        sidebarWidth = float(g_sidebarWidth);
        g_sidebarRead = false;
    }
    const float total = ImGui::GetContentRegionAvail().x;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. With 1000 px in total the range is 160 to 800; with 300 px it would end at 100, so
    // both bounds become 160 and the main area gives way.
    sidebarWidth = std::clamp(sidebarWidth, kSidebarMinPx, std::max(kSidebarMinPx, total - 200.0f));
    g_sidebarWidth = int(sidebarWidth);

    ImGui::BeginChild("##显示_Sidebar", ImVec2(sidebarWidth, 0), true);
    drawSidebar(engine, source, frame, context, store, applied, derivedApplied, powerApplied, trigger, deviceQuickPanel,
                playback, outcome.anyFrozen);
    ImGui::EndChild();

    // Dear ImGui 1.86 has no resizable child: a splitter between the sidebar and the main area.
    ImGui::SameLine(0, 0);
    // InvisibleButton asserts on a zero size, so the height is kept at 1 px or more even when no
    // room is left.
    ImGui::InvisibleButton("##显示_Splitter", ImVec2(kSplitterPx, std::max(ImGui::GetContentRegionAvail().y, 1.0f)));
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    splitterRect = {a.x, a.y, b.x - a.x, b.y - a.y};
    // Active is tested ahead of hovered because both hold while the mouse drags the splitter, and
    // the dragging colour should win.
    const ImGuiCol shade = ImGui::IsItemActive()    ? ImGuiCol_SeparatorActive
                           : ImGui::IsItemHovered() ? ImGuiCol_SeparatorHovered
                                                    : ImGuiCol_Separator;
    // The line is inset by 2 px on each side: 6 px can be grabbed, 2 px are painted.
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(a.x + 2, a.y), ImVec2(b.x - 2, b.y), ImGui::GetColorU32(shade));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // The sidebar has already been drawn with the old width, so a drag shows in the next frame.
    // The clamp is repeated because the width just changed, and the ini settings are marked dirty
    // only when the mouse really moved.
    if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.x != 0) {
        sidebarWidth += ImGui::GetIO().MouseDelta.x;
        sidebarWidth = std::clamp(sidebarWidth, kSidebarMinPx, std::max(kSidebarMinPx, total - 200.0f));
        g_sidebarWidth = int(sidebarWidth);
        ImGui::MarkIniSettingsDirty();
    }
    ImGui::SameLine(0, 0);

    ImGui::BeginChild("##显示_Main", ImVec2(0, 0), false);
    drawMainArea(engine, source, frame, context, store, applied, playback);
    ImGui::EndChild();
}

// Stacks the sections from top to bottom. Which ones appear depends on the source: the playback
// and contour sections belong to a recording, the injection sections to a configured virtual
// device.
void TabItemRealtime::drawSidebar(dsp::AcquisitionEngine& engine, SourceState& source, const gui::EngineFrame& frame,
                                  const dsp::RunContext& context, const dsp::ChannelStore& store,
                                  const gui::AppConfig& applied, const std::vector<dsp::DerivedDef>& derivedApplied,
                                  const std::vector<dsp::PowerGroup>& powerApplied, const gui::TriggerProfile& trigger,
                                  const std::function<void()>& deviceQuickPanel, bool playback, bool anyFrozen) {
    // Start and Stop are the same button: the line above it keeps the height of the longer text.
    const char* editableLine = gui::tr("结构可编辑（已停止）");
    const char* runningLine = gui::tr("运行中：画布、面板与绑定不可编辑");
    gui::reservedStatusLine(editable_ ? editableLine : runningLine, {editableLine, runningLine},
                            gui::col(editable_ ? gui::Role::Success : gui::Role::Warning),
                            gui::tr("画布、面板与信号绑定只能在停止时修改：在控件仍在取数时销毁它会形成竞态。\n"
                                    "视图参数不受影响：各面板工具条中的宽度、静止、游标与 Y 轴可随时调整。"));

    drawRunControl(engine, source, frame, context, applied, derivedApplied, powerApplied, trigger, deviceQuickPanel,
                   playback);
    // drawContourIndexControls also starts and stops the index build, so that build is steered
    // only in frames where a recording is the source.
    if (playback) {
        drawPlaybackControls(source, context, anyFrozen);
        drawContourIndexControls(source, context);
    }
    const bool acquiring = engine.acquiring();
    // Kept as a member so that the result can be read after the frame. The power section asks for
    // more than this flag: the applied signal class must be 1 as well.
    injectionShown = !playback && context.configured && applied.kind == dsp::DeviceKind::Virtual;
    if (injectionShown) {
        drawSpikeSection(engine, context, acquiring);
        if (applied.signalClass == 1) drawPowerSection(engine, context, applied, acquiring);
    }
    drawRecording(engine, frame, context, playback);
    drawSignalList(store, context);
}

// Gathers the toolbar's inputs first, since the canvases drawn below need the finished `toolbar_`.
// After drawing it serves PNG requests and decides how soon the next frame has to come.
void TabItemRealtime::drawMainArea(dsp::AcquisitionEngine& engine, SourceState& source, const gui::EngineFrame& frame,
                                   const dsp::RunContext& context, const dsp::ChannelStore& store,
                                   const gui::AppConfig& applied, bool playback) {
    gui::ToolbarInputs in;
    in.running = engine.acquiring();
    in.playback = playback;
    in.context = context;
    in.storeDepthSamples = store.window();
    in.deviceTypeName = frame.device.typeName;
    // A recording gives one event per power stage, in the order of `context.powerStages`; a live
    // run takes the engine's own list.
    if (playback) {
        for (size_t i = 0; i < context.powerStages.size(); ++i)
            in.powerFits.push_back(source.source.pipeline.powerEvent(i));
    } else {
        in.powerFits = engine.powerEvents();
    }
    // `in.applied` points to this local, so it is good only until this method returns. It stays
    // null while nothing is configured.
    const dsp::ApplyConfig appliedCommand = gui::applyCommandOf(applied, context.layout, {}, {});
    in.applied = context.configured ? &appliedCommand : nullptr;
    in.recordingSeconds = frameMemory.fileSeconds;
    in.loadCapacitySeconds = source.capacitySeconds();
    // The primary view is an index that can lie past the end of the canvases, hence the range
    // check. Otherwise the title stays empty.
    if (playback && source.hasPrimaryView && source.primaryView < host_.canvases.size())
        in.crowdingCanvasTitle = host_.canvases[size_t(source.primaryView)].title;
    const double rate = source.source.context.sampleRate;
    // The same formula as `in.timeOrigin` in Show; change the two together, or toolbar and page
    // would disagree about where the segment begins.
    in.loadedStartSeconds = playback && rate > 0 ? double(source.source.loadedStart) *
                                                       double(source.source.context.layout.oversampleRatio) / rate
                                                 : 0.0;
    in.engine = &engine;
    in.terminalRawMode = engine.terminalRawMode();
    toolbar_ = gui::buildToolbarContext(in);

    drawStatistics(frame, context, store, source, playback);
    gui::drawCanvasStrip(host_, editable_);
    // Draws the contour strip of each canvas the host hands over. It captures `source` and
    // `context` by reference and must not be kept beyond this call.
    const gui::PerCanvasHook hook = [this, &source, &context](gui::WaveCanvas& canvas,
                                                              const gui::ToolbarContext& toolbar) {
        drawCanvasContour(canvas, source, context, toolbar);
    };
    gui::drawCanvasHost(host_, store, context, toolbar_, editable_, hook, shell_);
    saver_.serve(host_, recording.directory, host_.notice);
    if (saver_.busy()) gui::requestContinuousFrames();  // the read-back needs the rendered frame
    // Work that finishes outside the interface brings no input event, so the tab asks for frames
    // itself: about 20 per second while a report is being filed, a dialog is open or the index is
    // being built. A busy PNG save asks for continuous frames instead.
    bool polling = !host_.orphanFilings.empty() || watch_.pending() > 0 || dirDialogOpen_;
    for (const gui::WaveCanvas& canvas : host_.canvases) polling = polling || canvas.filing;
    if (polling || source.indexJob.running.load()) gui::requestFrameWithin(0.05);
}

void TabItemRealtime::drawStatistics(const gui::EngineFrame& frame, const dsp::RunContext& context,
                                     const dsp::ChannelStore& store, SourceState& source, bool playback) {
    // Without a configuration the whole row is left out, including the room for the status lines.
    if (!context.configured) return;
    const dsp::RunStats& stats = frame.stats;
    if (playback) {
        const dsp::FileIndex& file = source.source.index;
        ImGui::TextUnformatted(korvessan::trFmt("回放 %.1f s / %llu 帧   已载入 %.3f s   录制时丢弃 %llu B",
                                                source.fileSeconds(), (unsigned long long)file.runFrames,
                                                source.segmentSeconds(), (unsigned long long)file.droppedBytes)
                                   .c_str());
        const std::string warnings = file.warnings.empty()
                                         ? std::string(gui::tr("元数据无告警。"))
                                         : gui::tr("告警：") + file.warnings +
                                               gui::tr("\n丢弃字节非 0 时，丢弃点之后的帧号与设备时间戳不再一一对应");
        // A recording without a list of runs falls back to `noRun`. Otherwise `currentRun` must be
        // a valid index, as it is not checked here.
        const dsp::RecordRun& run = file.runs.empty() ? file.noRun : file.runs[size_t(file.currentRun)];
        gui::itemTooltip(korvessan::trFmt("目录：%s\n分片 %u 个，合计 %llu 字节；已载入起始帧 %llu，本次载入 %llu 帧\n"
                                          "缓冲区容量 %llu 个时间点/通道（决定单次可展开的宽度）\n%s",
                                          file.dir.c_str(), run.shardCount, (unsigned long long)file.runBytes,
                                          (unsigned long long)source.source.loadedStart,
                                          (unsigned long long)source.source.loadedCount,
                                          (unsigned long long)source.source.capacityPoints, warnings.c_str())
                             .c_str());
    } else {
        // The rate is averaged over at least one second: 2500 new frames in 1.25 s show as 2000. A
        // counter lower than the remembered one means that counting began anew. Both marks are
        // then reset, because the unsigned difference would wrap to a huge number; the old rate
        // stays until the next full second.
        const double now = ImGui::GetTime();
        const uint64_t n = stats.frames;
        if (!rateSampled_ || n < rateCount_) {
            rateSampled_ = true;
            rateClock_ = now;
            rateCount_ = n;
        } else if (now - rateClock_ >= 1.0) {
            shownRate_ = double(n - rateCount_) / (now - rateClock_);
            rateClock_ = now;
            rateCount_ = n;
        }
        // Adding 0.5 before the cast rounds to the nearest whole number. A rate of 0, before the
        // first full second or when no frame came in the last one, shows as dashes.
        const std::string rateText =
            shownRate_ > 0 ? korvessan::trFmt("%lld 帧/s", (long long)(shownRate_ + 0.5)) : std::string("--");
        // `parserLoad` counts in thousandths, so 873 is shown as 87.3%.
        ImGui::TextUnformatted(korvessan::trFmt("丢弃 %llu B   失步 %llu   解析占用 %.1f%%   帧率 %s",
                                                (unsigned long long)stats.droppedBytes,
                                                (unsigned long long)stats.initialResyncs, stats.parserLoad / 10.0,
                                                rateText.c_str())
                                   .c_str());
        gui::itemTooltip(
            korvessan::trFmt(
                "丢弃：设计目标恒为 0。非 0 表示数据通路异常：字节环写满时程序阻塞等待，不会丢弃。\n"
                "失步：按帧头重新对齐的计数。突然增加通常意味着接线或时钟问题。\n"
                "解析占用：解析线程每秒的工作时间占比（单核满载为 100%%）。虚拟硬件限速采集时，设备内部等待也计入该值，"
                "因此接近 100%% 属正常。\n帧率：最近 1 s 的平均值（设定值 %.0f 帧/s）；瞬时波动过大时不显示。\n"
                "时间点 %llu 个，相当于 %.2f s 数据；环容量 %llu 个/通道。",
                context.frameRate, (unsigned long long)stats.samplePoints,
                double(stats.samplePoints) / std::max(context.sampleRate, 1.0), (unsigned long long)store.window())
                .c_str());
    }
    // Lines that come and go share the rest of the statistics row, so that the strip and the
    // canvases below never move when one appears or leaves.
    gui::StatusRow status;
    // Until a frame parses, the power analysis has not begun: its estimate would promise what no
    // data backs, and where no sync word is found that is what the line says instead.
    const uint64_t unsynced = playback ? 0 : gui::unsyncedBytes(syncWatch_, frame.acquiring, stats, ImGui::GetTime());
    // Missing sync takes precedence over the power warm-up lines, so the two are not shown
    // together.
    if (unsynced > 0) {
        status.add(gui::noSyncLine(unsynced, context.layout), gui::col(gui::Role::Warning));
    } else if (!playback && frame.acquiring && stats.frames > 0) {
        for (const dsp::PowerStageInfo& group : context.powerStages) {
            if (group.firstSlot >= store.traceCount()) continue;
            // The line leaves once the group's first trace has more than `validFrom` samples. With
            // `validFrom` 4000 at 20000 points per second it announces 0.20 s and goes at sample
            // 4001. The check above it skips groups whose trace the store does not have.
            if (store.trace(group.firstSlot)->samplesWritten() > group.validFrom) continue;
            const std::string& name = group.groupName.empty() ? group.groupId : group.groupName;
            status.add(korvessan::trFmt("电力分析「%s」暖机中：第一个完整窗还没算出来（约需 %.2f s）", name.c_str(),
                                        double(group.validFrom) / std::max(context.sampleRate, 1.0)),
                       ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled),
                       gui::tr("分析要等窗内“未来”的样本到齐才能算，因此发布比原始数据晚半个窗。\n"
                               "这里还多一段事件前视：10 ms 的过渡要看到它结束才能定出 τ。\n"
                               "时间戳仍是物理时刻；右端竖线标出分析有效到哪里。"));
        }
    }
    // The warm-up belongs to the live stream: a recording played back has none.
    if (!playback && stats.warmupRemaining > 0)
        status.add(korvessan::trFmt("启动预热：已丢弃 %llu 帧（约 %.2f s），剩余 %llu 帧。该段不显示、不录制，"
                                    "全部丢弃后才开始正式采集",
                                    (unsigned long long)stats.warmupDiscarded,
                                    double(stats.warmupDiscarded) / std::max(context.frameRate, 1.0),
                                    (unsigned long long)stats.warmupRemaining),
                   ImGui::GetStyleColorVec4(ImGuiCol_Text),
                   gui::tr("丢弃的帧数来自「硬件配置」页的「启动时丢弃帧数」。\n预热期间的数据既不显示也不录制；"
                           "时间轴从第一帧保留的数据开始计时。\n预热丢弃的帧不计入「丢弃」。"));
    // Continues the row of the text drawn above, so no other item may come in between.
    ImGui::SameLine(0, 3 * ImGui::GetStyle().ItemSpacing.x);
    status.draw("##显示_状态行");
}
