// The data-source section of the hardware tab: live acquisition or a recording opened for playback,
// and what the opened recording holds.
#include <imgui.h>

#include <algorithm>
#include <filesystem>

#include "app/FileDialogs.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/tabs/HwFormWidgets.h"
#include "gui/tabs/SourceStatus.h"
#include "gui/tabs/TabItemHWCfg.h"

using gui::hw::coloredWrapped;
using gui::hw::mutedWrapped;
using gui::hw::tooltip;

namespace {

OperationLog& journal() { return OperationLog::Instance(); }

// A source button: the current one in the header colours with the text colour, the other one plain.
bool sourceButton(const char* label, bool current, float width) {
    // The current button overrides all three button states plus the text colour, while the other
    // one changes only its text and keeps the theme's button colours.
    if (current) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_HeaderActive));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::GetStyleColorVec4(ImGuiCol_HeaderHovered));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImGui::GetStyleColorVec4(ImGuiCol_HeaderHovered));
        ImGui::PushStyleColor(ImGuiCol_Text, gui::col(gui::Role::Text));
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, gui::col(gui::Role::TextSecondary));
    }
    const bool pressed = ImGui::Button(label, ImVec2(width, 0));
    // The count has to match the branch taken above: four colours were pushed for the current
    // button, one for the other. A mismatch would leave a colour on ImGui's stack and tint the
    // widgets drawn after it, or pop one that belongs to the caller.
    ImGui::PopStyleColor(current ? 4 : 1);
    return pressed;
}

}  // namespace

// Runs once per frame. Returning to live acquisition closes the file at once, whereas choosing a
// recording only starts a dialog here; pollRecordingDialog collects the answer in a later frame.
// The details below the controls are drawn only while a file is the source.
void TabItemHWCfg::drawDataSourceSection(dsp::AcquisitionEngine&, SourceState& source) {
    // State at the start of the frame. closeFile() below can change the source, so the later parts
    // ask isFileSource() again, while the two buttons and the close button keep to this one value
    // for the whole row.
    const bool file = source.isFileSource();
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* live = gui::tr("实时采集");
    const char* recording = gui::tr("录波文件…");
    // Both buttons get the width of the longer translated label. A label needs two paddings, so
    // four leave one spare on each side: texts of 60 and 80 pixels with a padding of 4 give 80 +
    // 16 = 96.
    const float width =
        std::max(ImGui::CalcTextSize(live).x, ImGui::CalcTextSize(recording).x) + 4 * style.FramePadding.x;
    // No horizontal gap, so the two buttons touch and read as one switch; the vertical spacing
    // stays as it was.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, style.ItemSpacing.y));
    // The button call stands first in the condition so that it is drawn in either state. The test
    // of file then ignores a press while the source is already live, which would otherwise close
    // nothing and still write a journal line.
    if (sourceButton((std::string(live) + "##src_live").c_str(), !file, width) && file) {
        source.closeFile();
        journal().Add(LogLevel::Info, "数据源切回实时采集");
    }
    ImGui::SameLine();
    // Unlike the live button, this one also acts when it is current, so another recording can be
    // picked without closing the open one first.
    const bool open = sourceButton((std::string(recording) + "##src_file").c_str(), file, width);
    rememberItemCentre("open-recording");
    if (open) startOpenRecording();
    ImGui::PopStyleVar();
    if (!recordDir.empty()) tooltip(korvessan::trFmt("上次使用的录制目录：%s", recordDir.c_str()));
    if (file) {
        ImGui::SameLine();
        if (ImGui::SmallButton(gui::trLabel("关闭并回到实时##src_close").c_str())) {
            source.closeFile();
            journal().Add(LogLevel::Info, "已关闭录制，数据源回到实时采集");
        }
    }
    // Only sets the flag. openRecordingPath reads it when the chosen file is opened, so a change
    // made while the dialog is still up counts too, and a recording that is already open is not
    // touched.
    ImGui::Checkbox(gui::trLabel("仅导入选中的分片##only_shard").c_str(), &onlySelectedShard);
    tooltip(
        gui::tr("录波按大小切成若干分片。不勾选：载入所选分片所在的整段录制，共用一条时间轴；\n"
                "勾选：只载入所选的这一片（更快、更短）。\n该选项在打开或重新打开录波时生效。"));

    if (source.isFileSource()) {
        coloredWrapped(gui::Role::Success, gui::tr("当前源：录波文件"));
        mutedWrapped(gui::recordingLabel(source));
    }
    // Placed before the early return so that the message is visible even when the failed open left
    // the source live.
    if (!source.lastError.empty())
        coloredWrapped(gui::Role::Error, korvessan::trFmt("打开失败：%s", source.lastError.c_str()));
    if (!source.isFileSource()) return;

    const dsp::FileIndex& index = source.source.index;
    // currentRun is checked against the list first. With no runs, 0 < 0 is false and noRun
    // supplies the values, so the lines below need no empty case of their own.
    const dsp::RecordRun& run = index.currentRun < index.runs.size() ? index.runs[index.currentRun] : index.noRun;
    ImGui::PushTextWrapPos(0);
    // The casts give each %llu an argument of exactly that type, whatever integer type the index
    // uses for its counts.
    ImGui::TextUnformatted(korvessan::trFmt("总时长 %.2f s，%llu 帧 / %u 个分片 / %llu 字节", source.fileSeconds(),
                                            static_cast<unsigned long long>(index.runFrames), run.shardCount,
                                            static_cast<unsigned long long>(index.runBytes))
                               .c_str());
    ImGui::PopTextWrapPos();
    if (index.singleShard)
        mutedWrapped(
            korvessan::trFmt("这次只导入了分片 %u 一片：同一次录波的其它分片没有载入（时间轴仍按录制当时的序号）。"
                             "要看整段：取消勾选「仅导入选中的分片」，再重新打开这份录波。",
                             run.firstIndex));
    const dsp::FrameLayout& layout = index.ctx.layout;
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(
        korvessan::trFmt(
            "帧布局（来自随片 JSON，本页只读）：%u 模拟 × %s + %u 数字，过采样 %u，%s，帧长 %u B，帧周期 %.3f us",
            unsigned(layout.analogChannels), dsp::sampleTypeName(layout.sampleType), unsigned(layout.digitalBits),
            unsigned(layout.oversampleRatio), gui::tr(layout.bigEndian ? "大端" : "小端"),
            unsigned(layout.frameBytes()), index.ctx.framePeriodUs)
            .c_str());
    ImGui::TextUnformatted(gui::tr("查看范围与缩放均在「波形显示」页设置：拖动位置滑块或点击轮廓图。"));
    ImGui::PopTextWrapPos();
    // Zero means that no loss was recorded and draws nothing. With a single shard loaded the text
    // limits the count to losses up to that shard.
    if (index.droppedBytes != 0) {
        const auto dropped = static_cast<unsigned long long>(index.droppedBytes);
        coloredWrapped(
            gui::Role::Warning,
            index.singleShard
                ? korvessan::trFmt(
                      "截至这一片，本次录制曾丢失 %llu 字节：文件不连续，丢弃点之后的帧号与设备时刻不再一一对应。",
                      dropped)
                : korvessan::trFmt("本次录制曾丢失 %llu 字节：文件不连续，丢弃点之后的帧号与设备时刻不再一一对应。",
                                   dropped));
    }
    if (!index.warnings.empty()) coloredWrapped(gui::Role::Warning, index.warnings);
}

// First half of opening a recording: prepares the request and hands it to the dialog service.
// recordingDialogOpen_ tells pollRecordingDialog that an answer is due, and it also makes further
// presses do nothing until that answer has arrived.
void TabItemHWCfg::startOpenRecording() {
    if (!dialogs || recordingDialogOpen_) return;
    std::error_code error;
    // The error_code overload reports failure as false instead of throwing, so a remembered folder
    // that has since been removed or cannot be read falls back to the working directory.
    const std::string start = !recordDir.empty() && std::filesystem::is_directory(recordDir, error) ? recordDir : ".";
    platform::DialogRequest request;
    request.title = gui::tr("选择本次录制的元数据（wave_NNN.json）");
    // The dialog programs take the start folder as a path of its own only when it is absolute.
    std::filesystem::path folder = std::filesystem::absolute(start, error).lexically_normal();
    // A trailing separator leaves the path without a file name, and taking the parent drops it:
    // "/work/" becomes "/work". The root is unharmed, because the parent of "/" is "/" itself.
    if (!folder.has_filename()) folder = folder.parent_path();  // "/work/." normalises to "/work/"
    request.startDir = folder.string();
    request.filters = {{gui::tr("录波元数据"), "*.json"}};
    recordingDialogOpen_ = true;
    dialogs->open(request);
}

// Second half of opening a recording, meant to be called repeatedly while the dialog is up. It
// returns at once when no dialog was started or no answer has come yet. The engine and the applied
// definitions are only passed through to openRecordingPath.
void TabItemHWCfg::pollRecordingDialog(dsp::AcquisitionEngine& engine, SourceState& source,
                                       const std::vector<dsp::DerivedDef>& derivedApplied,
                                       const std::vector<dsp::PowerGroup>& powerApplied) {
    if (!dialogs || !recordingDialogOpen_) return;
    std::vector<std::string> chosen;
    if (!dialogs->poll(chosen)) return;
    // Cleared before the answer is looked at, so a cancelled choice or a failed open still allows
    // the next dialog.
    recordingDialogOpen_ = false;
    // An empty list is a cancelled dialog: the source stays as it is and only the journal notes
    // it.
    if (chosen.empty()) {
        journal().Add(LogLevel::Info, "未选择录制文件，保持当前源");
        return;
    }
    openRecordingPath(engine, source, chosen.front(), derivedApplied, powerApplied);
}

// Opens the given path without a dialog of its own. The result goes to the journal either way, and
// the return value tells the caller whether the source was opened.
bool TabItemHWCfg::openRecordingPath(dsp::AcquisitionEngine& engine, SourceState& source, const std::string& path,
                                     const std::vector<dsp::DerivedDef>& derivedApplied,
                                     const std::vector<dsp::PowerGroup>& powerApplied) {
    // Stored before the outcome is known, so the next dialog starts in this folder even if the
    // open fails. A bare file name has no parent and leaves recordDir empty, which
    // startOpenRecording treats as the working directory.
    recordDir = std::filesystem::path(path).parent_path().string();
    std::string error;
    const bool ok = source.openFile(engine, path, derivedApplied, powerApplied, error,
                                    onlySelectedShard ? dsp::FileIndex::SelectedShard : dsp::FileIndex::WholeDirectory);
    if (ok)
        journal().AddF(LogLevel::Info, "已打开录制：%s（%s）", gui::recordingLabel(source).c_str(),
                       onlySelectedShard ? "仅选中的分片" : "所在的整段");
    else
        journal().AddF(LogLevel::Fail, "打开录制失败：%s", error.c_str());
    return ok;
}
