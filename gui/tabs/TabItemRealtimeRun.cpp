// The run-control and normal-recording sections of the realtime tab's sidebar.
#include <imgui.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/StatusSlot.h"
#include "app/TextWrap.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/recording/Recorder.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/config/ConfigDoc.h"
#include "gui/config/Profile.h"
#include "gui/source/SourceState.h"
#include "gui/tabs/TabItemRealtime.h"

namespace {

// Divisor for the raw and compressed sizes shown by drawRecording: 104857600 bytes are printed as
// 100.0 MB.
constexpr double kMiB = 1048576.0;

// Matches the space, the tab and the full-width ideographic space (U+3000), which Chinese input
// methods commonly produce.
bool refusesBlank(ImGuiInputTextCallbackData* data) {
    const ImWchar c = data->EventChar;
    return c == ' ' || c == '\t' || c == 0x3000;
}

// ImGui drops the character when a CallbackCharFilter callback returns nonzero, so 1 means refused
// and 0 lets it through.
int blankFilter(ImGuiInputTextCallbackData* data) { return refusesBlank(data) ? 1 : 0; }

// Marks the plot panels of each canvas for a forced redraw and leaves other panel kinds alone.
// drawRunControl calls it after a press that really started or stopped acquisition.
void refreshPlots(gui::CanvasHost& host) {
    for (gui::WaveCanvas& canvas : host.canvases)
        for (gui::Panel& panel : canvas.panels)
            if (panel.kind == gui::PanelKind::Plot) panel.wave.forceRedraw = true;
}

}  // namespace

// Packs the given configuration into one JSON document by filling a Profile and letting ConfigDoc
// serialise it. Four parts are copied from the arguments as they are, so the caller decides which
// lists count as in force; the layout alone is built here, by currentPage from the engine's store
// and context.
nlohmann::json TabItemRealtime::recordingDocument(const gui::AppConfig& applied,
                                                  const std::vector<dsp::DerivedDef>& derived,
                                                  const std::vector<dsp::PowerGroup>& power,
                                                  const gui::TriggerProfile& trigger,
                                                  const dsp::AcquisitionEngine& engine) const {
    // The configuration in force, so that the recording loads like a configuration file.
    gui::Profile profile;
    profile.hardware = applied;
    profile.derived = derived;
    profile.power = power;
    profile.trigger = trigger;
    profile.layout = currentPage(engine.store(), engine.context());
    nlohmann::json document;
    gui::ConfigDoc::toJson(profile, document);
    return document;
}

// Draws the state line, the start/stop button, the device error block and the optional quick
// panel. In playback it shows the file path, an inert button and the last source error, then
// returns, so nothing below that branch touches the engine while a file is the source.
void TabItemRealtime::drawRunControl(dsp::AcquisitionEngine& engine, SourceState& source, const gui::EngineFrame& frame,
                                     const dsp::RunContext& context, const gui::AppConfig& applied,
                                     const std::vector<dsp::DerivedDef>& derivedApplied,
                                     const std::vector<dsp::PowerGroup>& powerApplied,
                                     const gui::TriggerProfile& trigger, const std::function<void()>& deviceQuickPanel,
                                     bool playback) {
    // Reset before the early return, so that a folded header leaves no stale button rectangle.
    startButtonRect = {-1, -1, -1, -1};
    if (!ImGui::CollapsingHeader(gui::trLabel("运行控制###显示_运行控制").c_str(), ImGuiTreeNodeFlags_DefaultOpen))
        return;
    // Read once, before the button can act: the caption, the choice between stop and start, and
    // the later check for a change all depend on this same earlier value.
    const bool acquiring = engine.acquiring();
    if (playback) {
        ImGui::TextWrapped("%s", gui::tr("状态：回放文件源（时间不再前进，位置见各画布上方的「位置」行）"));
        ImGui::PushStyleColor(ImGuiCol_Text, gui::col(gui::Role::Success));
        ImGui::TextWrapped("%s", source.filePath.c_str());
        ImGui::PopStyleColor();
        // The button is still drawn so that the section keeps its shape, but it is inert and its
        // result is not used.
        gui::beginInert(true);
        ImGui::Button(gui::tr(acquiring ? "停止" : "开始"), ImVec2(-1, 0));
        startButtonRect = lastItemRect();
        gui::endInert(true);
        // A failed run switch in choosePlaybackRun leaves its reason here.
        if (!source.lastError.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, gui::col(gui::Role::Error));
            ImGui::TextWrapped("%s", source.lastError.c_str());
            ImGui::PopStyleColor();
        }
        return;
    }
    ImGui::TextUnformatted(korvessan::trFmt("状态：%s", gui::tr(engine.stateName().c_str())).c_str());
    if (!context.configured) ImGui::TextDisabled("%s", gui::tr("请先在「硬件配置/数据导入」页应用配置。"));
    const bool pressed = ImGui::Button(gui::tr(acquiring ? "停止" : "开始"), ImVec2(-1, 0));
    startButtonRect = lastItemRect();
    // Without an applied configuration the button is drawn but a press is ignored, because the
    // start branch is only reached when context.configured is true.
    if (!context.configured) {
        ImGui::SameLine();
        ImGui::TextDisabled("%s", gui::tr("（需先应用配置）"));
    } else if (pressed) {
        // Starting passes the full recording document only when recording is enabled; otherwise an
        // empty JSON object goes along and currentPage is not run.
        if (acquiring)
            gui::stopRun(engine, host_);
        else
            gui::startRun(engine, recording,
                          recording.enabled ? recordingDocument(applied, derivedApplied, powerApplied, trigger, engine)
                                            : nlohmann::json::object(),
                          host_);
        // Compares with the state from before the press. A refused start leaves both values false,
        // so the plots are not redrawn for nothing.
        if (engine.acquiring() != acquiring) refreshPlots(host_);
    }
    if (frame.stats.state == uint8_t(dsp::EngineState::Error)) {
        ImGui::TextColored(gui::col(gui::Role::Error), "%s", gui::tr("设备错误"));
        if (ImGui::Button(gui::tr("复位错误"), ImVec2(-1, 0))) gui::resetDeviceError(engine);
        if (!frame.stats.lastError.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, gui::col(gui::Role::Warning));
            ImGui::TextWrapped("%s", frame.stats.lastError.c_str());
            ImGui::PopStyleColor();
        }
    }
    // An empty std::function means that there is no panel. The test is needed because calling an
    // empty one throws std::bad_function_call.
    if (deviceQuickPanel) {
        ImGui::Separator();
        deviceQuickPanel();
    }
}

// Opens the folder dialog at the current recording directory, or at the working directory if that
// one does not exist. The answer arrives later through pollRecordDirectory, and
// recording.directory stays unchanged until then.
void TabItemRealtime::chooseRecordDirectory() {
    std::error_code ec;
    platform::DialogRequest request;
    request.folder = true;
    request.title = gui::tr("选择录波保存目录");
    // The error_code overload does not throw on a file system error but yields false, which leads
    // to the "." fallback as well.
    const std::filesystem::path start = std::filesystem::exists(recording.directory, ec)
                                            ? std::filesystem::path(recording.directory)
                                            : std::filesystem::path(".");
    // Made absolute and normalised: with working directory /work, "./rec/../data" becomes
    // "/work/data".
    request.startDir = std::filesystem::absolute(start, ec).lexically_normal().string();
    // Marks the dialog as pending. The flag keeps the "..." button from opening a second one and
    // lets pollRecordDirectory ask for the result.
    dirDialogOpen_ = true;
    dialogs_->open(request);
}

// Collects the answer to chooseRecordDirectory. The flag is tested first, so dialogs_ is not
// polled unless this section has a request pending.
void TabItemRealtime::pollRecordDirectory() {
    std::vector<std::string> chosen;
    if (!dirDialogOpen_ || !dialogs_->poll(chosen)) return;
    // Cleared before the answer is examined, so that a cancelled dialog also frees the button for
    // another try.
    dirDialogOpen_ = false;
    // No path, or an empty one, counts as a cancel: the old directory is kept and only a log line
    // is written.
    if (chosen.empty() || chosen.front().empty()) {
        OperationLog::Instance().AddF(LogLevel::Info, "未选择录波目录（保持 %s）", recording.directory.c_str());
        return;
    }
    recording.directory = chosen.front();
    OperationLog::Instance().AddF(LogLevel::Info, "录波目录：%s", recording.directory.c_str());
}

// Draws the recording settings and the recorder's progress. The inputs edit the recording member
// directly, and drawRunControl hands that to startRun on the next start; nothing here starts or
// stops a recording. Statistics come from the frame, while the running state is asked of the
// engine.
void TabItemRealtime::drawRecording(dsp::AcquisitionEngine& engine, const gui::EngineFrame& frame,
                                    const dsp::RunContext& context, bool playback) {
    recordHeaderRect = recordEnableRect = shardFieldRect = {-1, -1, -1, -1};
    const bool open = ImGui::CollapsingHeader(gui::trLabel("普通录波###显示_普通录波").c_str());
    // Taken even when the section is folded, unlike the other two rectangles, which stay at -1 in
    // that case.
    recordHeaderRect = lastItemRect();
    if (!open) return;
    const bool recorderRuns = engine.normalRecording();
    // The recorder is tested apart from acquisition, so the settings stay locked for as long as
    // either of them runs.
    const bool locked = playback || engine.acquiring() || recorderRuns;
    const dsp::Recorder::Stats& stats = frame.record;
    if (playback) gui::wrappedTextDisabled(gui::tr("（回放模式下不能录波：录波写入的是采集流，不是从文件读回的数据）"));
    // The inert region reaches down to the level slider, and endInert must get the same flag. The
    // status lines after it are drawn normally.
    gui::beginInert(locked);
    ImGui::Checkbox(gui::tr("启用录波（随「开始」一同启动）"), &recording.enabled);
    recordEnableRect = lastItemRect();

    ImGui::TextUnformatted(gui::tr("保存目录"));
    ImGui::SetNextItemWidth(-40);
    // The read-only flag keeps ImGui from writing into the string's own buffer; the size includes
    // the terminating null. The path changes only through the folder dialog.
    ImGui::InputText("##rec_dir", recording.directory.data(), recording.directory.size() + 1,
                     ImGuiInputTextFlags_ReadOnly);
    ImGui::SameLine();
    if (ImGui::Button("...") && !dirDialogOpen_) chooseRecordDirectory();

    ImGui::TextUnformatted(gui::tr("文件名前缀"));
    // string::copy adds no terminator, so the zero-filled array supplies it: at most 127 bytes are
    // copied and the last byte stays 0. A longer prefix is shown cut, but the stored one is
    // replaced only when the field is edited.
    std::array<char, 128> prefix{};
    recording.prefix.copy(prefix.data(), prefix.size() - 1);
    ImGui::SetNextItemWidth(-60);
    if (ImGui::InputText("##rec_prefix", prefix.data(), prefix.size(), ImGuiInputTextFlags_CallbackCharFilter,
                         blankFilter))
        recording.prefix = prefix.data();
    ImGui::SameLine();
    if (ImGui::SmallButton(gui::tr("默认"))) recording.prefix = "record";
    ImGui::PushTextWrapPos(0);
    ImGui::TextDisabled("%s", gui::tr("每次录制创建一个子目录「前缀_开始时刻(毫秒)」，所有分片保存在该目录内"));
    ImGui::PopTextWrapPos();

    ImGui::TextUnformatted(gui::tr("单片上限（MB）"));
    ImGui::SetNextItemWidth(-1);
    // Zero steps hide the plus and minus buttons. The typed value is stored unclamped, so code
    // that reads shardMb has to expect values outside the limits.
    ImGui::InputDouble("##rec_shard", &recording.shardMb, 0.0, 0.0, "%.0f");
    shardFieldRect = lastItemRect();
    gui::itemTooltip(korvessan::trFmt("单个分片达到该大小（压缩前）后切换到下一片，范围 %.0f ~ %.0f MB。\n"
                                      "该值为近似上限：自版本 2 起，分片边界向下取整到整帧，因此实际容量最多少一帧。\n"
                                      "超出范围时不会自动夹取：界面就地显示红字并阻止「开始」。\n"
                                      "该项配置错误不会报错，只会按错误的大小静默切换分片。",
                                      gui::kShardMinMb, gui::kShardMaxMb)
                         .c_str());
    if (!gui::shardLimitValid(recording.shardMb)) {
        ImGui::PushStyleColor(ImGuiCol_Text, gui::col(gui::Role::Warning));
        gui::wrappedText(
            gui::tr("单片上限必须为 16 ~ 65536 MB 之间的数值。该输入不会自动夹取到范围内；"
                    "数值无效时「开始」会被阻止，采集不会启动。"));
        ImGui::PopStyleColor();
    }
    gui::ShardEstimate estimate;
    // The estimate needs the frame layout of an applied configuration, and the line is left out
    // when estimateShard reports failure.
    if (context.configured && gui::estimateShard(context, recording.shardMb, estimate)) {
        gui::wrappedTextDisabled(korvessan::trFmt("每片 %llu 帧 ≈ %.1f s（帧长 %llu B，单片最多 %.1f MB）",
                                                  (unsigned long long)estimate.frames, estimate.seconds,
                                                  (unsigned long long)estimate.frameBytes, estimate.megabytes)
                                     .c_str());
    }

    ImGui::Checkbox(gui::tr("压缩（zstd）"), &recording.compress);
    // The format tip goes in as an argument, so a percent sign in it is not read as a format; the
    // literal one in this text has to be doubled.
    gui::itemTooltip(korvessan::trFmt("%s\n· 上限以压缩前的大小计算：一个 1 GiB 的分片压缩后约占 0.1 GiB 磁盘空间。\n"
                                      "· 分片切换落在整块边界上，而块是整帧的整数倍，因此分片可能超出上限最多一块"
                                      "（256 KB / 1 GiB ≈ 0.02%%）；不压缩时不会超出，实际比上限少不到一帧。",
                                      gui::tr(dsp::compressFormatTip()))
                         .c_str());
    ImGui::SameLine();
    // The slider leaves room for its label on the right.
    ImGui::SetNextItemWidth(-(ImGui::CalcTextSize(gui::tr("等级")).x + ImGui::GetStyle().ItemInnerSpacing.x));
    ImGui::SliderInt(gui::trLabel("等级##rec_level").c_str(), &recording.level, 1, 12, "%d");
    gui::itemTooltip(gui::tr(dsp::compressLevelTip()));
    gui::endInert(locked);

    // Both counts must be positive, which also keeps the division from having a zero divisor.
    // 104857600 raw and 10485760 compressed bytes give 100.0 MB, 10.0 MB and 10%.
    if (recorderRuns && stats.rawBytes > 0 && stats.compressedBytes > 0)
        ImGui::TextUnformatted(korvessan::trFmt("原始 %.1f MB → 磁盘 %.1f MB（%.0f%%）", double(stats.rawBytes) / kMiB,
                                                double(stats.compressedBytes) / kMiB,
                                                double(stats.compressedBytes) * 100.0 / double(stats.rawBytes))
                                   .c_str());
    // These come and go with Start and Stop: a row of their own keeps the signal list below in place.
    gui::StatusRow state;
    const ImVec4 muted = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    if (locked) state.add(gui::tr("（运行中锁定，停止后可改）"), muted);
    if (!playback && !context.configured) state.add(gui::tr("（需先应用配置：帧布局会写入随片 JSON）"), muted);
    if (recorderRuns) state.add(gui::tr("● 录波中"), gui::col(gui::Role::Success));
    state.draw("##rec_state");
    // The byte count keeps the summary on screen after the recorder has stopped, as long as the
    // statistics still hold data.
    if (stats.running || stats.rawBytes > 0) {
        gui::wrappedText(gui::recordShardLine(stats).c_str());
        if (stats.droppedBytes > 0)
            ImGui::TextColored(
                gui::col(gui::Role::Error), "%s",
                korvessan::trFmt("磁盘跟不上：丢弃 %llu 字节 / %llu 次，文件不连续",
                                 (unsigned long long)stats.droppedBytes, (unsigned long long)stats.dropEvents)
                    .c_str());
        if (!stats.directory.empty()) {
            ImGui::PushTextWrapPos(0);
            ImGui::TextDisabled("%s", stats.directory.c_str());
            ImGui::PopTextWrapPos();
        }
    }
    // Outside the block above, so that a recorder which failed before its first byte still shows
    // its error.
    if (!stats.error.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, gui::col(gui::Role::Warning));
        ImGui::TextWrapped("%s", stats.error.c_str());
        ImGui::PopStyleColor();
    }
}
