// The trigger card: the recorder's state, the trigger sources, storage and report settings with their
// curve groups, the dry run of the draft and the arm row.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <filesystem>

#include "app/FileDialogs.h"
#include "app/FormLayout.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/recording/Recorder.h"
#include "gui/tabs/DelayedTooltip.h"
#include "gui/tabs/HwFormWidgets.h"
#include "gui/tabs/PrimaryButton.h"
#include "gui/tabs/TabItemSourceCfg.h"
#include "report/ReportText.h"
#include "report/ReportTransaction.h"

namespace fs = std::filesystem;

namespace {

// Enforced by the add button below; the limit is also written out in that button's tooltip, so the
// two must change together.
constexpr size_t kMaxTriggerSources = 8;
// Upper bound in milliseconds for the wait in disarmTrigger, which runs on the thread that draws
// the interface.
constexpr uint32_t kDisarmSyncMs = 5000;

OperationLog& journal() { return OperationLog::Instance(); }

// Paints the chip by hand and then reserves its area. A neutral chip ignores role and uses the
// border and muted text colours.
void drawChip(const char* text, gui::Role role, bool neutral) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float font = ImGui::GetFontSize(), height = ImGui::GetFrameHeight();
    const ImVec2 textSize = ImGui::CalcTextSize(text);
    // Sums what is drawn below: padding on both sides, the dot, one gap and the text. With font
    // 16, padding 4, spacing 8 and text 60 wide this is 12 + 8.8 + 8 + 60 = 88.8. The text starts
    // at 22.8, which leaves the same 6 on the right as on the left. The factor 0.55 is the dot's
    // diameter and must stay twice the 0.275 used for its radius.
    const float width = (2 + style.FramePadding.x) * 2 + 0.55f * font + style.ItemSpacing.x + textSize.x;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImVec4 fill = gui::col(neutral ? gui::Role::Border : role);
    fill.w = neutral ? 0.22f : 0.13f;
    const ImVec4 dot = gui::col(neutral ? gui::Role::TextMuted : role);
    const ImVec4 ink = gui::col(neutral ? gui::Role::TextSecondary : role);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, ImVec2(at.x + width, at.y + height), ImGui::GetColorU32(fill), height / 2);
    const float radius = 0.275f * font;
    draw->AddCircleFilled(ImVec2(at.x + 2 + style.FramePadding.x + radius, at.y + height / 2), radius,
                          ImGui::GetColorU32(dot), 12);
    draw->AddText(
        ImVec2(at.x + 2 + style.FramePadding.x + 2 * radius + style.ItemSpacing.x, at.y + (height - textSize.y) / 2),
        ImGui::GetColorU32(ink), text);
    // Draw list calls do not move the cursor. The dummy item claims the space, so that SameLine
    // puts the following text beside the chip and not over it.
    ImGui::Dummy(ImVec2(width, height));
    ImGui::SameLine();
}

bool fieldRow(const char* label, float labelWidth, float fieldWidth) {
    gui::formRowLabel(label, labelWidth);
    ImGui::SetNextItemWidth(fieldWidth);
    return true;
}

}  // namespace

// Shows the recorder's state, works out the layout, then draws sources, settings, notes and the
// arm row. triggerColumns and triggerReserve are set here before the other methods run, because
// drawTriggerSettings and drawReportGroups read the field width from the former.
void TabItemSourceCfg::drawTriggerBlock(dsp::AcquisitionEngine& engine, const dsp::RunContext& ctx,
                                        const dsp::TriggerRecorder::Stats& stats) {
    // A role that stays negative selects the neutral look. max() only keeps the cast valid in that
    // case, as drawChip then ignores the role.
    int role = -1;
    const char* state = gui::triggerChipText(stats, role);
    drawChip(gui::tr(state), gui::Role(std::max(role, 0)), role < 0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextDisabled(
        "%s", korvessan::trFmt("本次记录：%u 段 / %llu 个触发点；本次运行累计 %llu 个触发点、%u 段", stats.episodes,
                               (unsigned long long)stats.hits, (unsigned long long)stats.runHits, stats.runEpisodes)
                  .c_str());
    if (!stats.lastEpisodeDir.empty())
        gui::hw::tooltip(korvessan::trFmt("最近一次触发段：%s", stats.lastEpisodeDir.c_str()));
    // The failure flag, the dropped bytes and the error text are tested separately, so one broken
    // recording can show three messages at once.
    if (stats.failed)
        gui::hw::coloredWrapped(gui::Role::Error, gui::tr("触发记录发生错误，已自动停止（原因见下一行）"));
    if (stats.droppedBytes > 0)
        gui::hw::coloredWrapped(gui::Role::Error,
                                korvessan::trFmt("触发段内有 %llu 字节未写入文件（磁盘写入速度不足），文件存在断点",
                                                 (unsigned long long)stats.droppedBytes));
    if (!stats.error.empty()) gui::hw::coloredWrapped(gui::Role::Error, stats.error);

    const ImGuiStyle& style = ImGui::GetStyle();
    // At least 1, so a collapsed or very narrow window does not feed zero or negative widths into
    // the layout.
    const float W = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    triggerColumns = gui::triggerColumnFit(W, labelColumnWidth, style.ItemSpacing.x);
    // Height kept free at the bottom for the separator and the button of drawArmRow. With a frame
    // of 20 and spacing 4 this is 24 + 8 = 32. A message is measured wrapped at the width W, as it
    // will be drawn; one 26 high adds 30 and makes 62.
    triggerReserve = ImGui::GetFrameHeightWithSpacing() + 2 * style.ItemSpacing.y;
    if (!armMessage.empty())
        triggerReserve += ImGui::CalcTextSize(armMessage.c_str(), nullptr, false, W).y + style.ItemSpacing.y;

    // While armed, the sources and settings can be read but not edited. The notes and the arm row
    // lie outside the disabled ranges, and the latter must, or the trigger could not be disarmed.
    const bool locked = stats.armed;
    if (triggerColumns.twoColumns) {
        // A negative height means "up to this distance from the bottom", which leaves the reserved
        // strip for the arm row.
        ImGui::BeginChild("##trig_left", ImVec2(triggerColumns.leftWidth, -triggerReserve));
        ImGui::BeginDisabled(locked);
        drawTriggerSources(ctx);
        ImGui::EndDisabled();
        ImGui::EndChild();
        // These return the rectangle of the last item, here the child just ended, so they must be
        // read before the next item is submitted. The divider is then drawn in the middle of the
        // gap between the columns.
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::SameLine();
        const float x = b.x + style.ItemSpacing.x / 2;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(x, a.y), ImVec2(x, b.y), ImGui::GetColorU32(ImGuiCol_Separator));
        ImGui::BeginChild("##trig_right", ImVec2(0, -triggerReserve));
        ImGui::BeginDisabled(locked);
        drawTriggerSettings(ctx);
        ImGui::EndDisabled();
        drawTriggerNotes(ctx);
        ImGui::EndChild();
    } else {
        ImGui::BeginChild("##trig_stack", ImVec2(0, -triggerReserve));
        ImGui::BeginDisabled(locked);
        drawTriggerSources(ctx);
        ImGui::Separator();
        drawTriggerSettings(ctx);
        ImGui::EndDisabled();
        drawTriggerNotes(ctx);
        ImGui::EndChild();
    }
    drawArmRow(engine, stats);
}

// Edits triggerDraft.sources directly, one table row per source. The table is drawn even without
// an applied configuration; the signals are then looked up in whatever list triggerSignalChoices
// returns.
void TabItemSourceCfg::drawTriggerSources(const dsp::RunContext& ctx) {
    if (!ctx.configured)
        ImGui::TextDisabled("%s", gui::tr("（先在「硬件配置/数据导入」页应用配置，触发源按通道号引用）"));
    ImGui::TextUnformatted(gui::tr("触发源"));
    const std::vector<gui::TriggerSignalChoice> choices = gui::triggerSignalChoices(ctx);
    const std::vector<dsp::TrigModeInfo>& modes = dsp::trigModes();
    const size_t modeCount = std::min<size_t>(modes.size(), 16);
    std::vector<dsp::TriggerDef>& sources = triggerDraft.sources;
    // The size serves as "nothing to remove". Erasing waits until the table is finished, because
    // doing it inside the loop would shift the rows and invalidate the source reference in use.
    size_t removeAt = sources.size();
    const ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_PadOuterX;
    if (ImGui::BeginTable("##trig_sources", 5, flags)) {
        ImGui::TableSetupColumn(gui::tr("信号"), ImGuiTableColumnFlags_WidthStretch, 200);
        ImGui::TableSetupColumn(gui::tr("方式"), ImGuiTableColumnFlags_WidthStretch, 100);
        ImGui::TableSetupColumn(gui::tr("阈值"), ImGuiTableColumnFlags_WidthStretch, 90);
        ImGui::TableSetupColumn(gui::tr("取反"), ImGuiTableColumnFlags_WidthStretch, 50);
        ImGui::TableSetupColumn(gui::tr("删除"), ImGuiTableColumnFlags_WidthStretch, 46);
        ImGui::TableHeadersRow();
        for (size_t i = 0; i < sources.size(); ++i) {
            dsp::TriggerDef& source = sources[i];
            ImGui::PushID(int(i));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // Negative when the source's signal is not among the choices. The combo then previews
            // the first choice without highlighting it or changing the source, and the red text
            // below says that the signal is missing.
            const int found = gui::findTriggerSignal(choices, source);
            if (!choices.empty()) {
                ImGui::SetNextItemWidth(-1);
                const size_t shown = found >= 0 ? size_t(found) : 0;
                if (ImGui::BeginCombo("##trig_sig", choices[shown].label.c_str())) {
                    for (size_t k = 0; k < choices.size(); ++k) {
                        ImGui::PushID(int(k));
                        if (ImGui::Selectable(choices[k].label.c_str(), int(k) == found))
                            gui::applyTriggerSignal(choices[k], source);
                        ImGui::PopID();
                    }
                    ImGui::EndCombo();
                }
            }
            if (found < 0) ImGui::TextColored(gui::col(gui::Role::Error), "%s", gui::tr("该信号不在当前配置中"));

            ImGui::TableNextColumn();
            // Negative for a tag the table does not know. The preview falls back to entry 0, so
            // the table must not be empty, while the tooltip names the unknown tag and avoids
            // indexing with the negative value.
            const int mode = dsp::findTrigMode(source.mode);
            ImGui::SetNextItemWidth(-1);
            if (ImGui::BeginCombo("##trig_mode", gui::tr(modes[size_t(std::max(mode, 0))].label))) {
                // The tag is stored, not the position, so a stored mode does not depend on the
                // order of the table. At most the first 16 modes are offered.
                for (size_t k = 0; k < modeCount; ++k)
                    if (ImGui::Selectable(gui::tr(modes[k].label), int(k) == mode)) source.mode = modes[k].tag;
                ImGui::EndCombo();
            }
            gui::delayedTooltip(
                mode < 0 ? korvessan::trFmt("方式「%s」不在方式表中（启用触发会被拒绝）", source.mode.c_str())
                         : std::string(gui::tr(modes[mode].label)) + "\n" + gui::tr(modes[mode].help));

            ImGui::TableNextColumn();
            // A threshold has meaning for sources of kind 0. Others leave the cell empty, and the
            // TableNextColumn after it still moves on, so the columns stay aligned.
            if (source.kind == 0) {
                ImGui::SetNextItemWidth(-1);
                ImGui::InputFloat("##trig_thr", &source.threshold, 0, 0, "%g");
                gui::delayedTooltip(
                    gui::tr("阈值判定规则：\n  上升沿 = 上一点 < 阈值 且 当前值 >= 阈值\n  下降沿 = 上一点 >= 阈值 且 "
                            "当前值 < 阈值\n只"
                            "有跨越阈值的那一拍算触发；持续停在阈值以上或以下不会反复触发。\n单位为该通道进入缓冲区后的"
                            "工程量（原始值"
                            "转换后的浮点数）。"));
            }
            ImGui::TableNextColumn();
            ImGui::Checkbox(gui::trLabel("取反###trig_inv").c_str(), &source.invert);
            gui::delayedTooltip(
                gui::tr("取反作用于「本次采样条件是否成立」，不作用于「是否有数据」：\n无效数据（NaN/"
                        "Inf）按不成立处理，取反后即为成"
                        "立。\n组合方式为「全部与」时，A·(非B) "
                        "按此方式表达；组合方式为「全部或」时，一个取反的边沿源在首个采样点即"
                        "成立，表现为启用后立即触发。"));
            ImGui::TableNextColumn();
            if (ImGui::SmallButton(gui::tr("删"))) removeAt = i;
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (removeAt < sources.size()) sources.erase(sources.begin() + long(removeAt));
    // The button is the first operand, so it is drawn even when the list is full; with 8 sources a
    // click simply adds nothing.
    if (ImGui::Button((std::string(gui::tr("加触发源")) + "##trig_add").c_str()) &&
        sources.size() < kMaxTriggerSources) {
        dsp::TriggerDef source;
        source.mode = "rising";
        sources.push_back(source);
    }
    rememberCentre("trig_add");
    gui::hw::tooltip(
        gui::tr("最多 8 个触发源，每个源可单独取反，源之间按下方组合方式连接。\n示例：A·(非B) 需要两个源，B "
                "取反，组合方式选「全部与」"
                "。\n「信号」列表仅包含原始模拟通道与数字位：派生通道不能作为触发源。\n触发判定读取本批原始值，而派生值"
                "在批处理结束时"
                "才计算，二者在顺序上相差一层；若需支持，必须先确定数据接收链与派生计算的先后顺序。"));
}

// Edits the rest of the trigger draft and the storage members beside it. Numeric limits are
// applied as the fields are drawn, and the report section ends with the curve groups, which share
// the static report's disabled state.
void TabItemSourceCfg::drawTriggerSettings(const dsp::RunContext& ctx) {
    const float label = labelColumnWidth, field = triggerColumns.fieldWidth;
    gui::TriggerProfile& t = triggerDraft;
    dsp::TriggerReportConfig& report = t.report;

    static std::string combineItems;
    // ImGui::Combo expects items separated by zero bytes and closed by an empty one; the last '\0'
    // plus the terminator of c_str() form that end. The leading std::string makes each '\0' an
    // appended character instead of pointer arithmetic. The text is rebuilt on each frame and so
    // follows the current language.
    combineItems = std::string(gui::tr("全部与（同时满足）")) + '\0' + gui::tr("全部或（任一满足）") + '\0';
    fieldRow(gui::tr("组合方式"), label, field);
    int combine = t.combine == dsp::TriggerCombine::Or ? 1 : 0;
    if (ImGui::Combo("##trig_combine", &combine, combineItems.c_str()))
        t.combine = combine == 1 ? dsp::TriggerCombine::Or : dsp::TriggerCombine::And;

    fieldRow(gui::tr("触发前录（ms）"), label, field);
    ImGui::InputDouble("##trig_pre", &t.preMs, 0, 0, "%.1f");
    // Applied on each frame and not just after an edit, so a negative value that came in with the
    // draft is corrected as soon as the card is drawn.
    t.preMs = std::max(t.preMs, 0.0);
    gui::hw::tooltip(
        gui::tr("触发时刻之前保留的原始数据时长，取自内存中的滚动历史。\n开始等待到触发的间隔短于该值时，实际"
                "保留时长会相应缩短。"));
    fieldRow(gui::tr("触发后录（ms）"), label, field);
    ImGui::InputDouble("##trig_post", &t.postMs, 0, 0, "%.1f");
    t.postMs = std::max(t.postMs, 0.0);
    gui::hw::tooltip(
        gui::tr("触发后额外录制的时长（不含触发帧）。\n触发后录窗口内再次触发会延长结束时刻，数据继续写入同一触"
                "发段。"));
    fieldRow(gui::tr("单次触发段 hit 上限"), label, field);
    // The cap is taken on the unsigned value, before the cast, so a huge number cannot become
    // negative. A stored 5000 is shown as 1000 and stays stored until the field is edited; an edit
    // is limited to 1 to 1000, so typing 0 gives 1.
    int hits = int(std::min<uint32_t>(t.maxHitsPerEpisode, 1000));
    if (ImGui::InputInt("##trig_hit_limit", &hits, 1, 100)) t.maxHitsPerEpisode = uint32_t(std::clamp(hits, 1, 1000));
    gui::hw::tooltip(gui::tr("达到上限后当前段正常收尾，本轮不再响应新触发；停止后重新开始才复位。"));

    const ImGuiStyle& style = ImGui::GetStyle();
    // Leaves room for the browse button and one gap, so the pair ends where the other fields do. A
    // field of 300, padding 4, dots 12 wide and spacing 8 give 300 - 20 - 8 = 272; narrow cards
    // stop at 120.
    const float dirWidth =
        std::max(120.0f, field - (2 * style.FramePadding.x + ImGui::CalcTextSize("...").x) - style.ItemSpacing.x);
    fieldRow(gui::tr("保存目录"), label, dirWidth);
    // Read-only because the path comes from the folder dialog, through pollFolderDialog.
    ImGui::InputText("##trig_dir", &triggerDir, ImGuiInputTextFlags_ReadOnly);
    ImGui::SameLine();
    // One dialog at a time: the button stays off until pollFolderDialog has seen the answer.
    ImGui::BeginDisabled(folderDialogOpen_ || !dialogs);
    if (ImGui::Button("...##trig")) chooseTriggerDir();
    ImGui::EndDisabled();
    fieldRow(gui::tr("文件名前缀"), label, field);
    gui::hw::inputNoBlanks("##trig_name", "", triggerPrefix);
    rememberCentre("trig_name");
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + label);
    ImGui::TextDisabled("%s",
                        gui::tr("每次触发创建一个独立子目录「前缀_触发时刻」，内含 wave_000.dat 与 wave_000.json"));
    gui::formRowLabel(gui::tr("压缩"), label);
    ImGui::Checkbox("zstd###trig", &triggerCompress);
    gui::hw::tooltip(korvessan::trFmt(
        "%s\n· 每次触发一个目录；目录内的分片按同一上限切分（默认 1 GiB，按压缩前计算）。", dsp::compressFormatTip()));
    fieldRow(gui::tr("等级"), label, field);
    ImGui::SliderInt("##trig_level", &triggerLevel, 1, 12, "%d");
    gui::hw::tooltip(dsp::compressLevelTip());

    ImGui::Separator();
    gui::formRowLabel(gui::tr("记录数据"), label);
    ImGui::Checkbox("##trig_record_data", &triggerRecordData);
    gui::hw::tooltip(gui::tr("关闭后只不保存 .dat / .json 触发段；触发判定、统计与报告仍正常进行。默认启用。"));
    gui::formRowLabel(gui::tr("生成静态报告"), label);
    // enabled is the "or" of the two report kinds and is recomputed where either box changes.
    // Turning static off while interactive is on leaves it true. A further kind of report would
    // have to join both expressions.
    if (ImGui::Checkbox("##trig_report_static", &report.staticEnabled))
        report.enabled = report.staticEnabled || report.interactiveEnabled;
    gui::hw::tooltip(
        gui::tr("每次触发段完整收尾后，把曲线图与事件信息追加到同一份静态报告。生成 StaticReport.html；同名继续"
                "写，改名另起一份。"));
    gui::formRowLabel(gui::tr("生成交互报告"), label);
    if (ImGui::Checkbox("##trig_report_interactive", &report.interactiveEnabled))
        report.enabled = report.staticEnabled || report.interactiveEnabled;
    gui::hw::tooltip(
        gui::tr("生成 InteractiveReport.html 与逐事件原始曲线缓存；浏览器端按需载入事件、支持勾选曲线、缩放平移"
                "、hit 跳转与读数。"));
    gui::formRowLabel(gui::tr("交互曲线样式"), label);
    int style3 = report.interactiveStyle == 1 ? 1 : 0;
    if (ImGui::Combo("##trig_report_style", &style3, "Lanes\0Shared\0")) report.interactiveStyle = uint8_t(style3);
    fieldRow(gui::tr("报告名称"), label, field);
    gui::hw::inputNoBlanks("##trig_report_name", "", report.name);
    rememberCentre("trig_report_name");
    fieldRow(gui::tr("报告备注（可选）"), label, field);
    ImGui::InputText("##trig_report_note", &report.note);
    gui::hw::tooltip(gui::tr("写入每个触发报告事件的备注；可留空。"));
    gui::formRowLabel("", label);
    if (ImGui::Button((std::string(gui::tr("打开报告目录")) + "##trig_open_reports").c_str())) openReportFolder();
    rememberCentre("trig_open_reports");

    // The detail window, the per-hit switch and the curve groups are editable only with the static
    // report on; the interactive report's style above does not depend on it.
    ImGui::BeginDisabled(!report.staticEnabled);
    fieldRow(gui::tr("精细窗口(ms)"), label, field);
    ImGui::InputDouble("##trig_report_detail", &report.detailMs, 0, 0, "%.1f");
    report.detailMs = std::max(report.detailMs, 0.0);
    gui::hw::tooltip(gui::tr("围绕主触发点的精细图时间窗；留 0 则不生成精细图。"));
    gui::formRowLabel(gui::tr("每 hit 精细图"), label);
    ImGui::Checkbox("##trig_report_per_hit", &report.perHitDetail);
    gui::hw::tooltip(gui::tr("打开后段内每个 hit 都生成一张精细图；关闭时只给主触发点 T0 一张。"));
    drawReportGroups(ctx);
    ImGui::EndDisabled();
}

// Called on each frame, even with the static report off, when its widgets are merely disabled. It
// keeps groupFilters in step with the groups: entry k of one belongs to entry k of the other.
void TabItemSourceCfg::drawReportGroups(const dsp::RunContext& ctx) {
    std::vector<dsp::TriggerReportGroup>& groups = triggerDraft.report.groups;
    // Seeds a first group holding the analog channels, once, when the static report is first seen
    // enabled. The flag is set even if groups already exist, so a user who later deletes them all
    // is not given the default group again.
    if (triggerDraft.report.staticEnabled && !reportGroupsSeeded) {
        reportGroupsSeeded = true;
        if (groups.empty()) {
            dsp::TriggerReportGroup group;
            group.id = gui::newTriggerGroupId(groups);
            group.name = gui::tr("全部模拟");
            // Channel numbers are stored as uint16_t. The second condition ends the loop before a
            // number could wrap round to 0.
            for (uint32_t c = 0; c < ctx.layout.analogChannels && c <= UINT16_MAX; ++c)
                group.channels.push_back(uint16_t(c));
            group.overview = group.detail = true;
            groups.push_back(group);
        }
    }
    ImGui::TextUnformatted(gui::tr("曲线组"));
    // Grows the filter list when the draft brought more groups than there are filters; the loop
    // below indexes it with k and relies on this.
    if (groupFilters.size() < groups.size()) groupFilters.resize(groups.size());
    const std::vector<gui::TriggerSignalChoice> all = gui::triggerSignalChoices(ctx);
    const float field = triggerColumns.fieldWidth;
    for (size_t k = 0; k < groups.size(); ++k) {
        dsp::TriggerReportGroup& group = groups[k];
        ImGui::PushID(int(k));
        ImGui::TextUnformatted(korvessan::trFmt("组 %zu", k + 1).c_str());
        ImGui::SetNextItemWidth(field);
        gui::hw::inputNoBlanks("##group_name", "", group.name);
        int kind = group.digital ? 1 : 0;
        ImGui::SetNextItemWidth(field);
        // Picking the kind already set must not cost the user the selection, hence the comparison.
        // A real change clears the channels, because the numbers would otherwise be read as
        // channels of the other kind.
        if (ImGui::Combo("##group_kind", &kind, "Analog\0Digital\0") && (kind == 1) != group.digital) {
            group.digital = kind == 1;
            group.channels.clear();
        }
        int style = group.style == 1 ? 1 : 0;
        ImGui::SetNextItemWidth(field);
        if (ImGui::Combo("##group_style", &style, "Lanes\0Shared\0")) group.style = uint8_t(style);
        gui::hw::tooltip(
            gui::tr("Lanes：每路一条水平道，各自量程；\nShared：所有路共用一个坐标轴，图下方列通道最大值/最小值。"));

        // The pointers refer to elements of all, which is not modified and lives until the end of
        // the method.
        std::vector<const gui::TriggerSignalChoice*> kindChoices;
        for (const gui::TriggerSignalChoice& choice : all)
            if ((choice.kind == 1) == group.digital) kindChoices.push_back(&choice);
        const auto holds = [&](uint16_t channel) {
            return std::find(group.channels.begin(), group.channels.end(), channel) != group.channels.end();
        };
        std::string preview;
        for (const gui::TriggerSignalChoice* choice : kindChoices) {
            if (!holds(choice->channel)) continue;
            // Cuts between labels, not inside one, and counts bytes. With labels of 10 bytes the
            // text grows 10, 22, 34, 46, so four are shown and a fifth becomes "...". A long text
            // with no further selected curve gets no dots.
            if (preview.size() > 41) {
                preview += "...";
                break;
            }
            preview += (preview.empty() ? "" : ", ") + choice->label;
        }
        if (preview.empty()) preview = gui::tr("未选择");
        if (ImGui::Button((gui::tr("选择曲线") + std::string(": ") + preview + "##group_pick").c_str(),
                          ImVec2(field, 0)))
            ImGui::OpenPopup("##report_group_channels");
        // The popup is opened and begun under the same pushed group index. That pairs the two
        // calls and gives each group a popup of its own despite the shared name.
        if (ImGui::BeginPopup("##report_group_channels")) {
            const ImVec2 at = ImGui::GetWindowPos();
            ImVec4 strip = gui::col(gui::Role::Accent);
            strip.w = 0.9f;
            ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + ImGui::GetWindowWidth(), at.y + 2),
                                                      ImGui::GetColorU32(strip));
            ImGui::TextDisabled("%s", korvessan::trFmt("已选 %zu 路", group.channels.size()).c_str());
            // Select all and invert work on the whole kind, including curves that the name filter
            // hides at the moment.
            if (ImGui::SmallButton(gui::tr("全选"))) {
                group.channels.clear();
                for (const gui::TriggerSignalChoice* choice : kindChoices) group.channels.push_back(choice->channel);
            }
            ImGui::SameLine();
            if (ImGui::SmallButton(gui::tr("反选"))) {
                // Collected in a separate vector because holds() reads group.channels; changing
                // that during the loop would alter the answers. With curves 0 to 3 and 1, 2
                // selected the result is 0, 3.
                std::vector<uint16_t> flipped;
                for (const gui::TriggerSignalChoice* choice : kindChoices)
                    if (!holds(choice->channel)) flipped.push_back(choice->channel);
                group.channels = flipped;
            }
            ImGui::SameLine();
            if (ImGui::SmallButton(gui::tr("清空"))) group.channels.clear();
            ImGui::SetNextItemWidth(-1);
            ImGui::InputTextWithHint("##group_filter", gui::tr("过滤名称"), &groupFilters[k]);
            ImGui::BeginChild("##group_list", ImVec2(0, 240), true);
            for (const gui::TriggerSignalChoice* choice : kindChoices) {
                // Plain, case-sensitive substring search. An empty filter is found at position 0
                // of each label and so hides nothing.
                if (choice->label.find(groupFilters[k]) == std::string::npos) continue;
                bool on = holds(choice->channel);
                ImGui::PushID(choice->channel);
                if (ImGui::Checkbox(choice->label.c_str(), &on)) {
                    // A new tick goes to the end, so channels keeps the order of ticking, while
                    // the select-all button yields the order of the choice list.
                    if (on)
                        group.channels.push_back(choice->channel);
                    else
                        std::erase(group.channels, choice->channel);
                }
                ImGui::PopID();
            }
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        ImGui::Checkbox("Overview", &group.overview);
        ImGui::SameLine();
        ImGui::Checkbox("Detail", &group.detail);
        ImGui::SameLine();
        // The click is only noted here, so that PopID runs before the group is erased and the ID
        // stack stays balanced.
        const bool remove = ImGui::SmallButton(gui::tr("删除组"));
        ImGui::PopID();
        if (remove) {
            groups.erase(groups.begin() + long(k));
            if (k < groupFilters.size()) groupFilters.erase(groupFilters.begin() + long(k));
            // After the erase the group reference and the loop position are no longer valid. The
            // loop stops, and the groups behind the removed one are drawn again on the next frame.
            break;
        }
    }
    if (ImGui::Button(gui::tr("添加曲线组"))) {
        dsp::TriggerReportGroup group;
        group.id = gui::newTriggerGroupId(groups);
        group.name = gui::tr("新曲线组");
        group.overview = group.detail = true;
        groups.push_back(group);
        // The new group needs its filter entry, which starts empty.
        groupFilters.resize(groups.size());
    }
}

void TabItemSourceCfg::drawTriggerNotes(const dsp::RunContext& ctx) {
    const std::vector<dsp::TriggerDef>& sources = triggerDraft.sources;
    if (ctx.configured && !sources.empty()) {
        // A dry run: the draft is configured into a local TriggerCore with the channel counts of
        // the current layout, and only its error text is used. The recorder is not involved, so
        // this can run on each frame while the user edits.
        dsp::TriggerCore scratch;
        std::string error;
        if (!scratch.configure(sources, triggerDraft.combine, uint16_t(ctx.layout.analogChannels),
                               uint16_t(ctx.layout.digitalBits), error))
            gui::hw::coloredWrapped(gui::Role::Error, error);
    } else if (!ctx.configured && !sources.empty()) {
        ImGui::TextDisabled("%s", gui::tr("（配置生效后才能执行预演校验）"));
    }
    if (!triggerFileSet) {
        // TextDisabled does not wrap by itself; position 0 wraps at the edge of the window.
        ImGui::PushTextWrapPos(0);
        ImGui::TextDisabled("%s", gui::tr("（尚未启用过触发记录：这一份草稿不会写入配置文件，也不会随录波分片携带）"));
        ImGui::PopTextWrapPos();
    }
}

// Arming and disarming take different paths: a click on arm only raises armRequested, while a
// click on disarm runs disarmTrigger on the spot. The reserve computed in drawTriggerBlock must
// cover what is drawn here.
void TabItemSourceCfg::drawArmRow(dsp::AcquisitionEngine& engine, const dsp::TriggerRecorder::Stats& stats) {
    const bool armed = stats.armed;
    const char* text = gui::tr(armed ? "停用触发" : "启用触发");
    const float width = ImGui::CalcTextSize(text).x + 2 * ImGui::GetStyle().FramePadding.x + 2 * ImGui::GetFontSize();
    ImGui::Separator();
    const float available = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // Pushes the button to the right edge. If it is wider than the space left, the cursor stays
    // put, since the offset would be negative.
    if (width < available) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + available - width);
    if (armed) {
        if (ImGui::Button((std::string(text) + "##trig_arm").c_str(), ImVec2(width, 0)))
            disarmTrigger(engine, stats.episodeOpen);
        rememberCentre("trig_arm");
    } else {
        gui::pushPrimaryButton();
        ImGui::BeginDisabled(!gui::armAllowed(triggerDraft, false));
        if (ImGui::Button((std::string(text) + "##trig_arm").c_str(), ImVec2(width, 0))) {
            // Removes the message of an earlier attempt, so a text shown later belongs to this
            // request.
            armMessage.clear();
            armRequested = true;
        }
        ImGui::EndDisabled();
        gui::popPrimaryButton();
        rememberCentre("trig_arm");
        gui::hw::tooltip(
            triggerDraft.sources.empty()
                ? gui::tr(
                      "没有触发源时无法启用触发：不会触发的定义不会产生任何录波数据，引擎也会拒绝整份配置。\n请先按「加"
                      "触发源」至少添加一路。")
                : gui::tr(
                      "启用后进入等待触发状态；等待期间数据仅写入内存，不写入磁盘。\n触发后按上述定义自动记录一个触发段"
                      "（触发前 + "
                      "触发后）；触发后录窗口内再次触发会延长该触发段。\n采集运行中可以启用触发（在本页按「开"
                      "始」即保持等待）。\n采集运行期间本页入口不可用：停用需已在本页，或先停止采集。"));
    }
    if (!armMessage.empty()) gui::hw::coloredWrapped(gui::Role::Error, armMessage);
}

// Posts the command, waits for the engine and then reads the counters, in that order, so the
// logged totals are meant to include an episode closed by the stop. The wait can hold up drawing
// for as long as kDisarmSyncMs.
void TabItemSourceCfg::disarmTrigger(dsp::AcquisitionEngine& engine, bool episodeWasOpen) {
    armMessage.clear();
    engine.post(dsp::DisarmTrigger{});
    engine.sync(kDisarmSyncMs);
    const dsp::TriggerRecorder::Stats after = engine.triggerStats();
    journal().AddF(LogLevel::Info, "触发记录已停用：共 %u 段 / %llu 点%s", after.episodes,
                   (unsigned long long)after.hits, episodeWasOpen ? "（正在录的段已当场收尾，文件完整）" : "");
}

// Only starts the dialog. folderDialogOpen_ stays set until pollFolderDialog collects the answer,
// and the guard here covers callers other than the disabled button.
void TabItemSourceCfg::chooseTriggerDir() {
    if (!dialogs || folderDialogOpen_) return;
    platform::DialogRequest request;
    request.folder = true;
    request.title = gui::tr("选择触发录波保存目录");
    // Selects the overloads of exists and absolute that report through ec instead of throwing, so
    // an unreadable folder does not interrupt drawing.
    std::error_code ec;
    const bool exists = !triggerDir.empty() && fs::exists(triggerDir, ec);
    // The dialog programs take the start folder as a path of its own only when it is absolute.
    fs::path start = fs::absolute(exists ? fs::path(triggerDir) : fs::path("."), ec).lexically_normal();
    // Normalising keeps a trailing separator: "/data/rec/" has an empty file name, and its parent
    // is "/data/rec". The "." used when no folder is set ends the same way, as "/home/x/." becomes
    // "/home/x/".
    if (!start.has_filename()) start = start.parent_path();
    request.startDir = start.string();
    folderDialogOpen_ = true;
    dialogs->open(request);
}

// Meant to be called repeatedly: it returns at once when no dialog is open or the open one has not
// finished.
void TabItemSourceCfg::pollFolderDialog() {
    if (!dialogs || !folderDialogOpen_) return;
    std::vector<std::string> chosen;
    if (!dialogs->poll(chosen)) return;
    // Cleared before the answer is examined, so a cancelled dialog also frees the browse button.
    // An empty answer leaves triggerDir unchanged.
    folderDialogOpen_ = false;
    if (chosen.empty() || chosen.front().empty()) return;
    triggerDir = chosen.front();
    journal().AddF(LogLevel::Info, "触发录波目录：%s", triggerDir.c_str());
}

bool TabItemSourceCfg::openReportFolder() {
    // The name reaches a path: only what it makes as one directory name may, as the reports themselves do.
    std::string dirName;
    // The cleaned name is written to dirName, and the path below uses that and not the text typed
    // by the user. A refused name is logged and nothing is opened.
    if (!report::sanitizeReportName(triggerDraft.report.name, dirName)) {
        journal().Add(LogLevel::Fail, "打开报告目录失败：报告名字非法");
        return false;
    }
    const std::string dir = (fs::path(triggerDir) / "Reports" / dirName).string();
    platform::ChildProgram opener;
    std::string error;
    if (!report::openReportDirectory(dir, opener, error)) {
        journal().AddF(LogLevel::Fail, "打开报告目录失败：%s", error.c_str());
        return false;
    }
    // The started program outlives this call, so the handle is moved to the member openers_. The
    // callback may run later and therefore captures nothing from this scope.
    openers_.watch(std::move(opener),
                   [](int) { journal().Add(LogLevel::Fail, "打开报告目录失败：系统没能打开报告目录"); });
    return true;
}
