// The hardware form: layout, section headers and cards, the communication, channel and buffer
// sections and the status row.
#include "gui/tabs/TabItemHWCfg.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/FormLayout.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/tabs/HwFormRules.h"
#include "gui/tabs/HwFormWidgets.h"
#include "gui/tabs/PrimaryButton.h"
#include "gui/tabs/TabSelect.h"

using gui::hw::coloredWrapped;
using gui::hw::muted;
using gui::hw::mutedWrapped;
using gui::hw::tooltip;

TabItemHWCfg::TabItemHWCfg() {
    // The draft starts from the default configuration file when it reads; start-up applies that file
    // through the tab bar afterwards, so nothing is applied here.
    gui::Profile profile;
    // Both are dropped: a failed read just leaves the draft at its initial values.
    std::string error, notes;
    if (gui::ConfigDoc::readFromFile(gui::ConfigDoc::defaultPath(), profile, error, notes)) {
        draft = profile.hardware;
        OperationLog::Instance().AddF(LogLevel::Info, "启动时读到草稿：%s", gui::ConfigDoc::defaultPath().c_str());
    }
    // Runs whether or not the file was read, so an untouched default draft is fitted as well.
    gui::fitChannelNames(draft);
}

// Relies on labelColumnWidth, which computeLayoutMetrics sets earlier in the frame.
void TabItemHWCfg::formLabel(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, gui::col(gui::Role::TextSecondary));
    gui::formRowLabel(text, labelColumnWidth);
    ImGui::PopStyleColor();
}

// Moves the cursor to where a labelled field would start, so a row without a label lines up under
// the fields.
void TabItemHWCfg::formFieldCol() { ImGui::SetCursorPosX(ImGui::GetCursorPosX() + labelColumnWidth); }

// Reads the rectangle of the last submitted item, so it must come right after the widget it names.
// The centre is in screen coordinates, and a repeated name overwrites the earlier entry.
void TabItemHWCfg::rememberItemCentre(const std::string& name) {
    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    itemCentres[name] = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2};
}

// Recomputed in each visible frame, so the widths follow the font, the style and the translated
// labels.
void TabItemHWCfg::computeLayoutMetrics() {
    // The label column is sized from the translated text of these labels alone, so a new row with
    // a longer label belongs in this list.
    static const char* const kLabels[] = {
        "模拟通道相位差（周期）", "数字通道相位差（周期）", "启动时丢弃帧数",     "最大显示窗口（s）", "通信频率（Hz）",
        "连接超时（ms）",         "模拟波形频率（Hz）",     "数字翻转频率（Hz）", "波特率（手动）",    "信息通道"};
    const char* translated[std::size(kLabels)];
    for (size_t i = 0; i < std::size(kLabels); ++i) translated[i] = gui::tr(kLabels[i]);
    labelColumnWidth = gui::formLabelColumnWidth(translated, int(std::size(kLabels)));
    const ImGuiStyle& style = ImGui::GetStyle();
    const float pad = 2 * style.FramePadding.x;
    narrowFieldWidth = ImGui::CalcTextSize("000000000000").x + pad;
    // Adds room for two step buttons, each one frame height wide with the inner spacing before it.
    stepFieldWidth = narrowFieldWidth + 2 * (ImGui::GetFrameHeight() + style.ItemInnerSpacing.x);
    // The extra frame height leaves room for a combo's arrow button.
    wideFieldWidth = ImGui::CalcTextSize("0000000000000000").x + pad + ImGui::GetFrameHeight();
    nameFieldWidth = ImGui::CalcTextSize("000000000000000000000000").x + pad;
    // With a 16 px font, 4 px frame padding and 8 px window padding this is 16 + 12 - 8 = 20 px.
    // The floor of 0 covers styles whose window padding is the larger part.
    bodyIndent = std::max(0.0f, ImGui::GetFontSize() + 3 * style.FramePadding.x - style.WindowPadding.x);
}

// Draws a collapsing header with its summary at the right and a rule beneath, and returns whether
// the body is open. It also sets currentSectionId and headerBottom, which sectionBodyBegin and
// sectionBodyEnd read, so both have to run for this section before the next header is drawn.
bool TabItemHWCfg::sectionHeader(const char* title, const char* id, const std::string& summary, bool openByDefault) {
    const float font = ImGui::GetFontSize();
    // The first header of a frame is recognised by frameSections still being empty and gets a
    // smaller gap above it, so the list must be cleared before the first section.
    ImGui::Dummy(ImVec2(0, (frameSections.empty() ? 0.35f : 0.9f) * font));
    const ImVec4 accent = gui::col(gui::Role::Accent);
    ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(accent.x, accent.y, accent.z, 0.10f));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4(accent.x, accent.y, accent.z, 0.18f));
    // ImGui takes the ID only from "###" onwards, so the open state survives a change of the
    // translated title.
    const std::string label = std::string(title) + "###" + id;
    // A one-shot request: it is cleared as soon as it is used, otherwise the user could not close
    // the section again.
    if (sectionToOpen_ == id) {
        ImGui::SetNextItemOpen(true);
        sectionToOpen_.clear();
    }
    const bool open = ImGui::CollapsingHeader(label.c_str(),
                                              openByDefault ? ImGuiTreeNodeFlags_DefaultOpen : ImGuiTreeNodeFlags_None);
    ImGui::PopStyleColor(4);
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    currentSectionId = id;
    // One pixel below the header: the rule is drawn here and the body's card starts here.
    headerBottom = max.y + 1;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (!summary.empty()) {
        const ImVec2 titleSize = ImGui::CalcTextSize(title);
        const ImVec2 size = ImGui::CalcTextSize(summary.c_str());
        // The summary is left out whole when it would crowd the title. With 4 px frame padding,
        // the header needs 20 px beyond the two text widths.
        if (max.x - min.x >= titleSize.x + size.x + 5 * style.FramePadding.x)
            draw->AddText(ImVec2(max.x - style.FramePadding.x - size.x, min.y + (max.y - min.y - size.y) / 2),
                          ImGui::GetColorU32(gui::col(gui::Role::TextSecondary)), summary.c_str());
    }
    draw->AddLine(ImVec2(min.x, headerBottom), ImVec2(max.x, headerBottom), ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(0, 2 + style.ItemSpacing.y));
    // Recorded for closed sections too, so the list holds the headers drawn in this frame in their
    // order.
    frameSections.push_back(std::string(title) + "  " + summary);
    return open;
}

// The card must be drawn before the content to lie behind it, yet its height is known only
// afterwards. It therefore uses the height that sectionBodyEnd stored in an earlier frame: a body
// opened for the first time has no card for one frame, and a changed height catches up one frame
// later.
void TabItemHWCfg::sectionBodyBegin() {
    const auto stored = sectionHeights.find(currentSectionId);
    if (stored != sectionHeights.end() && stored->second > 1) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 a(columnLeft, headerBottom), b(columnLeft + columnWidth, headerBottom + stored->second);
        ImVec4 fill = gui::col(gui::Role::MenuBg);
        // The fill is made opaque whatever alpha the theme colour carries.
        fill.w = 1;
        draw->AddRectFilled(a, b, ImGui::GetColorU32(fill), 4);
        draw->AddRect(a, b, ImGui::GetColorU32(gui::col(gui::Role::Border)), 4, 0, 1);
    }
    ImGui::Indent(bodyIndent);
}

void TabItemHWCfg::sectionBodyEnd() {
    const float y = ImGui::GetCursorScreenPos().y;
    // Measured from the header's rule to the cursor plus a margin: with the rule at 100, the
    // cursor at 240 and 4 px item spacing, the stored height is 240 + 4 + 2 - 100 = 146.
    sectionHeights[currentSectionId] = std::max(0.0f, y + ImGui::GetStyle().ItemSpacing.y + 2 - headerBottom);
    ImGui::Unindent(bodyIndent);
}

// Validates the draft first, because the summaries, the buffer section and the footer all use the
// result. The form then scrolls in a child window, while notes, errors and the status row stay
// fixed below it. The apply button only raises a request through pressApply; the draft is not
// applied in this call.
void TabItemHWCfg::Show(dsp::AcquisitionEngine& engine, SourceState& source, const gui::ConfigDoc& doc,
                        const std::vector<dsp::DerivedDef>& derivedDraft,
                        const std::vector<dsp::DerivedDef>& derivedApplied,
                        const std::vector<dsp::PowerGroup>& powerApplied) {
    // A native dialog answers inside open; the in-window one over the following frames.
    pollRecordingDialog(engine, source, derivedApplied, powerApplied);
    // Cleared before the early return, so a hidden tab reads as not visible. The dialog poll above
    // has already run by then, so an answer is picked up even while another tab is in front.
    visibleThisFrame = false;
    if (!ImGui::BeginTabItem(gui::trLabel("硬件配置/数据导入###tab_硬件").c_str(), nullptr,
                             gui::takeTabSelection(selectRequested)))
        return;
    visibleThisFrame = true;
    frameSections.clear();
    const bool playback = source.isFileSource();

    dsp::FrameLayout layout;
    layout.syncWord = 0x5A5A5A5A;
    std::string message;
    const bool valid = validateDraftForApply(layout, message);
    // The error of the last apply takes precedence over the draft's own validation message; only
    // one of them is shown.
    const std::string shownError = !lastApplyError.empty() ? lastApplyError : message;
    dsp::CapacityPlan plan;
    // When a condition fails, plan keeps its default values.
    if (valid && draft.commRate > 0 && layout.oversampleRatio != 0)
        plan = gui::hwBufferEstimate(draft, layout, derivedDraft.size());

    computeLayoutMetrics();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float fullWidth = ImGui::GetContentRegionAvail().x;
    // The column is at most 68 font heights wide: with a 16 px font that is 1088 px, so 1400 px of
    // available width leaves an offset of 156 px on each side.
    const float colWidth = std::max(1.0f, std::min(68 * ImGui::GetFontSize(), fullWidth));
    const float wrapWidth = std::max(1.0f, colWidth - style.ScrollbarSize - 2 * style.WindowPadding.x);
    const auto wrappedHeight = [&](const std::string& text) {
        return ImGui::CalcTextSize(text.c_str(), nullptr, false, wrapWidth).y + style.ItemSpacing.y;
    };
    // Height kept free below the child for the footer. Each text is measured at the wrap width it
    // is later drawn with, so a new footer line has to be counted here too, or the status row is
    // pushed down out of its place.
    float under = 2 * style.ItemSpacing.y + ImGui::GetFrameHeightWithSpacing();
    if (!shownError.empty()) under += wrappedHeight(shownError);
    for (const std::string& note : applyNotes) under += wrappedHeight(note);
    const char* fromRecordingNote =
        "当前配置来自录波文件，不会写回录波；如需保留，请用「另存为…」保存为独立的配置文件。";
    if (doc.fromRecording) under += wrappedHeight(gui::tr(fromRecordingNote));

    // A negative height makes the child fill the window except for that many pixels at the bottom.
    ImGui::BeginChild("##硬件配置_mainwindow", ImVec2(0, -under), false);
    const float offset = std::max(0.0f, (ImGui::GetContentRegionAvail().x - colWidth) / 2);
    ImGui::Indent(offset);
    // Read after the indent, so it is the column's left edge in screen coordinates. The section
    // cards and the footer align to it.
    columnLeft = ImGui::GetCursorScreenPos().x;
    columnWidth = colWidth;
    // Dear ImGui 1.86 keeps the work rectangle internal: narrowing it keeps every full-width item in the column.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Both edges are saved so they can be put back before the child ends; the min below can only
    // narrow them.
    const float workRight = window->WorkRect.Max.x, contentRight = window->ContentRegionRect.Max.x;
    window->WorkRect.Max.x = std::min(workRight, columnLeft + columnWidth);
    window->ContentRegionRect.Max.x = std::min(contentRight, columnLeft + columnWidth);

    const std::string sourceSummary =
        playback ? korvessan::trFmt("录波文件 · %.2f s", source.fileSeconds()) : std::string(gui::tr("实时采集"));
    // Drawn before the read-only block begins, so the data source controls are not disabled during
    // playback.
    if (sectionHeader(gui::tr("数据源"), "hw_source", sourceSummary, true)) {
        sectionBodyBegin();
        drawDataSourceSection(engine, source);
        sectionBodyEnd();
    }
    // The recording's own layout is in force while it plays: the live draft is read-only.
    const bool readOnly = source.isFileSource();
    // The source is asked again instead of reusing playback, because the section just drawn
    // receives it for modification. The result is kept in a constant so the pops further down
    // match these pushes.
    if (readOnly) {
        ImGui::BeginDisabled();
        // Dims the form further, on top of the disabled alpha that BeginDisabled already applies.
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.5f);
    }

    // A kind without a row gives a negative index and is shown under the label of row 0; the
    // draft's kind itself is not changed.
    const char* kindLabel = gui::hwKindLabel(std::max(0, gui::hwKindIndex(draft.kind)));
    const std::string commSummary =
        valid ? korvessan::trFmt("%s · %.6g Hz · %u× · %u B/帧", kindLabel, draft.commRate,
                                 unsigned(layout.oversampleRatio), unsigned(layout.frameBytes()))
              : korvessan::trFmt("%s · 配置无效", kindLabel);
    if (sectionHeader(gui::tr("通信"), "hw_comm", commSummary, false)) {
        sectionBodyBegin();
        drawCommSection();
        sectionBodyEnd();
    }
    if (sectionHeader(gui::tr("通道"), "hw_channels",
                      korvessan::trFmt("模拟 %u 路 · 数字 %u 路", draft.analogCount, draft.digitalBits), false)) {
        sectionBodyBegin();
        drawChannelsSection();
        sectionBodyEnd();
    }
    // The kind is tested first, so for other devices the header is neither drawn nor added to
    // frameSections.
    if (draft.kind == dsp::DeviceKind::Virtual &&
        sectionHeader(gui::tr("虚拟硬件波形"), "hw_wave", waveSummary(), false)) {
        sectionBodyBegin();
        drawWaveSection();
        sectionBodyEnd();
    }
    // Megabytes are decimal here: 512000000 bytes reads as 512 MB.
    const std::string bufferSummary =
        valid ? korvessan::trFmt("%.2f s · 约 %.0f MB", plan.secondsHeld, double(plan.totalBytes) / 1000000.0)
              : std::string(gui::tr("配置无效"));
    if (sectionHeader(gui::tr("缓冲"), "hw_buffer", bufferSummary, false)) {
        sectionBodyBegin();
        drawBufferSection(valid, message, plan);
        sectionBodyEnd();
    }

    if (readOnly) {
        ImGui::PopStyleVar();
        ImGui::EndDisabled();
    }
    window->WorkRect.Max.x = workRight;
    window->ContentRegionRect.Max.x = contentRight;
    ImGui::Unindent(offset);
    ImGui::EndChild();

    ImGui::Separator();
    // The footer lies outside the child and its centring, so it is moved over by the distance to
    // the column's left edge.
    ImGui::Indent(std::max(0.0f, columnLeft - ImGui::GetCursorScreenPos().x));
    // The same width was used to reserve the footer's height, so the texts break into the lines
    // that were counted.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrapWidth);
    for (const std::string& note : applyNotes) coloredWrapped(gui::Role::Warning, note);
    if (!applyNotes.empty()) ImGui::Spacing();
    if (!shownError.empty()) {
        coloredWrapped(gui::Role::Error, shownError);
        ImGui::Spacing();
    }
    if (doc.fromRecording) {
        coloredWrapped(gui::Role::Warning, gui::tr(fromRecordingNote));
        tooltip(
            gui::tr("（当前配置来自录波文件：上方配置文件未被修改；此时「保存到当前配置文件」不会写入任何内容，"
                    "因为覆盖录波的 JSON 会损坏该录制。如需保留，请使用「另存为…」。）"));
        ImGui::Spacing();
    }
    ImGui::PopTextWrapPos();
    // The validation message is passed rather than shownError: an invalid draft disables the apply
    // button, while a failed apply leaves it usable for another try.
    drawStatusRow(doc, playback, message);
    ImGui::EndTabItem();
}

// Rows edit a local copy of the draft's number and pass it to a gui setter only when ImGui reports
// an edit, so merely drawing the form does not rewrite these values. The connection block in the
// middle depends on the kind chosen just above it.
void TabItemHWCfg::drawCommSection() {
    formLabel(gui::tr("硬件类型"));
    int row = std::max(0, gui::hwKindIndex(draft.kind));
    // As wide as its longest row, so that no kind is cut.
    float longest = 0;
    for (int k = 0; k < gui::hwKindCount(); ++k)
        longest = std::max(longest, ImGui::CalcTextSize(gui::hwKindLabel(k)).x);
    ImGui::SetNextItemWidth(
        std::max(wideFieldWidth, longest + 2 * ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight()));
    if (ImGui::Combo("##hw_kind", &row, gui::hwKindLabelGetter, nullptr, gui::hwKindCount()))
        draft.kind = gui::hwKindAt(row);
    rememberItemCentre("kind");
    tooltip(
        gui::tr("仅列出本程序实际支持的设备类型。\nFT601 USB3 "
                "为预留项，驱动尚未接入；选择后按「应用配置」只会得到一条错误提示。\n"
                "通用串口使用 /dev 下的终端设备（/dev/ttyUSB…、/dev/ttyACM…），可与任意 USB 转串口芯片配合使用。"));

    // Only these three kinds have connection fields of their own; the others go straight on to the
    // common rows.
    switch (draft.kind) {
        case dsp::DeviceKind::Ft4222hSpiSlave:
            drawFt4222Block();
            break;
        case dsp::DeviceKind::Serial:
            drawSerialBlock();
            break;
        case dsp::DeviceKind::Tcp:
            drawNetworkBlock();
            break;
        default:
            break;
    }

    formLabel(gui::tr("通信频率（Hz）"));
    ImGui::SetNextItemWidth(narrowFieldWidth);
    double rate = draft.commRate;
    // A step of 0 removes the plus and minus buttons, which is why the narrow width is enough.
    if (ImGui::InputDouble("##comm_rate_hz", &rate, 0, 0, "%.3f")) gui::setCommRate(draft, rate);
    ImGui::SameLine();
    // At 1000 Hz the period reads 1000.000 us. A rate of zero or below shows 1000000 us instead of
    // being divided by.
    muted(korvessan::trFmt("帧周期 %.3f us，帧长 %u B", draft.commRate > 0 ? 1000000.0 / draft.commRate : 1000000.0,
                           gui::frameSizePreview(draft)));

    // The virtual device gets no stall notice. By the rule given in the tooltip, 1000 Hz waits 1 s
    // (ten periods are only 10 ms), 5 Hz waits 2 s, 2 Hz is capped at 3 s, and 0.5 Hz waits 4 s,
    // because two periods must fit.
    if (draft.kind != dsp::DeviceKind::Virtual) {
        formFieldCol();
        muted(gui::hwStallText(draft.commRate));
        const char* why = draft.kind == dsp::DeviceKind::Serial
                              ? "对端没有在发送，或它的 TX 没有接到本端口的 "
                                "RX（波特率、数据位、校验位不对时表现为失步，而不是无数据）。"
                          : draft.kind == dsp::DeviceKind::Ft4222hSpiSlave
                              ? "FT4222H 对每次查询都回答没有数据：板端停了（时钟、SPI 线松动、SPI 相位不对）。"
                          : draft.kind == dsp::DeviceKind::Tcp
                              ? "TCP 对端保持着连接却什么也不发（断开连接会立即报错，不用等这段时间）。"
                              : "该类型没有数据源，出现此情况请上报。";
        tooltip(korvessan::trFmt(
            "采集过程中连续该时长未收到任何字节时，程序将停止采集、显示错误并弹出对话框。\n%s\n"
            "规则：十个帧周期，至少 1 s，至多 3 s（至少也有两个帧周期），所以低于约 3 Hz 时总是 3 s 或更长。",
            korvessan::trText(why)));
    }

    formLabel(gui::tr("一次读帧数"));
    // Edited as a signed 64-bit value, so a negative or very large entry reaches the setter as
    // typed instead of wrapping in a narrower unsigned field. The other counts in this form do the
    // same.
    long long frames = draft.framesPerRead;
    ImGui::SetNextItemWidth(narrowFieldWidth);
    if (ImGui::InputScalar("##frames_per_read", ImGuiDataType_S64, &frames, nullptr, nullptr, "%lld"))
        gui::setFramesPerRead(draft, frames);
    tooltip(
        gui::tr("读线程一次最多请求的帧数。0 = 自动：约 commRate / 60 帧（大约一个画面帧的数据），"
                "受设备单次上限与 4096 约束；范围 0~4096。"));
    // Computed after the input, so the text and warnings already reflect an edit made in this
    // frame.
    const dsp::ReadChunkPlan readPlan = gui::hwReadPlan(draft);
    ImGui::SameLine();
    muted(gui::hwReadPlanText(draft, readPlan));
    // An empty text means there is nothing to warn about; the two warnings are independent and can
    // appear together.
    const std::string slow = gui::hwReadPlanSlowText(readPlan), over = gui::hwReadPlanLimitText(draft, readPlan);
    if (!slow.empty()) {
        formFieldCol();
        coloredWrapped(gui::Role::Warning, slow);
    }
    if (!over.empty()) {
        formFieldCol();
        coloredWrapped(gui::Role::Warning, over);
    }

    formLabel(gui::tr("启动时丢弃帧数"));
    long long warmup = draft.warmupFrames;
    ImGui::SetNextItemWidth(narrowFieldWidth);
    if (ImGui::InputScalar("##warmup_frames", ImGuiDataType_S64, &warmup, nullptr, nullptr, "%lld"))
        gui::setWarmupFrames(draft, warmup);
    // 500 frames at 1000 Hz give 0.5 s; a rate of zero or below gives 0 instead of a division by
    // zero.
    const double warmupSeconds = draft.commRate > 0 ? draft.warmupFrames / draft.commRate : 0.0;
    tooltip(
        korvessan::trFmt("%u 帧，约 %.3f s。\n每次开始后（即使帧头已对齐）先丢弃这些帧：不显示、不录制，"
                         "时间零点落在第一个保留的帧上，也不计入丢弃字节。",
                         draft.warmupFrames, warmupSeconds));
    if (draft.warmupFrames != 0) {
        ImGui::SameLine();
        muted(korvessan::trFmt("启动时丢弃 %u 帧（约 %.3f s）后开始", draft.warmupFrames, warmupSeconds));
    }

    formLabel(gui::tr("过采样倍率"));
    long long ratio = draft.overSample;
    ImGui::SetNextItemWidth(narrowFieldWidth);
    if (ImGui::InputScalar("##oversample", ImGuiDataType_S64, &ratio, nullptr, nullptr, "%lld"))
        gui::setOverSample(draft, ratio);

    formLabel(gui::tr("模拟数据类型"));
    ImGui::SetNextItemWidth(wideFieldWidth);
    if (draft.signalClass == 1) {
        // Runs each time this row is drawn with signal class 1, not just when the class changes,
        // so a draft that arrived with that class from a file is covered before the combo reads
        // its type.
        gui::forcePowerLayout(draft);
        static const char* const kSigned[] = {"int16", "int32", "float32"};
        static const dsp::SampleType kSignedTypes[] = {dsp::SampleType::Int16, dsp::SampleType::Int32,
                                                       dsp::SampleType::Float32};
        // A type outside the three offered is shown as row 0, but the combo writes analogType only
        // when the user picks a row.
        int typeRow = draft.analogType == dsp::SampleType::Int32     ? 1
                      : draft.analogType == dsp::SampleType::Float32 ? 2
                                                                     : 0;
        if (ImGui::Combo("##analog_type_power", &typeRow, kSigned, 3)) draft.analogType = kSignedTypes[typeRow];
        tooltip(gui::tr("三相电力信号只允许有符号类型：无符号类型装不下负半周。"));
    } else {
        static const char* const kTypes[] = {"int16", "uint16", "int32", "uint32", "float32"};
        // The row number is cast to and from dsp::SampleType, so the list above must stay in the
        // enum's numeric order. A value beyond the last row is shown as row 4.
        int typeRow = std::min(int(draft.analogType), 4);
        if (ImGui::Combo("##analog_type", &typeRow, kTypes, 5)) draft.analogType = dsp::SampleType(typeRow);
    }

    formFieldCol();
    ImGui::Checkbox(gui::trLabel("大端字节序").c_str(), &draft.bigEndian);
    ImGui::SameLine();
    ImGui::Checkbox(gui::trLabel("数字段 MSB first").c_str(), &draft.msbFirst);
    formFieldCol();
    muted(gui::tr("字节序须与硬件一致；位序只影响按位解析，不影响存储。"));
}

// The count fields go through setters, while each grid draws one field per entry of its name list,
// so the length of that list, not the count, decides how many fields appear.
void TabItemHWCfg::drawChannelsSection() {
    gui::sectionText(gui::tr("数字通道"));
    formLabel(gui::tr("数字通道数量"));
    long long bits = draft.digitalBits;
    ImGui::SetNextItemWidth(narrowFieldWidth);
    if (ImGui::InputScalar("##digital_num", ImGuiDataType_S64, &bits, nullptr, nullptr, "%lld"))
        gui::setDigitalBits(draft, bits);
    rememberItemCentre("digital-count");
    // 0, 24 and 64 pass, while 12 and 72 are flagged. This only colours a hint; blocking the apply
    // is left to the validation message.
    if (draft.digitalBits % 8 != 0 || draft.digitalBits > 64) {
        formFieldCol();
        coloredWrapped(gui::Role::Error, gui::tr("必须是 0 或 8 的倍数，且不超过 64"));
    }
    drawNamesGrid("digital", draft.digitalNames);

    gui::sectionText(gui::tr("模拟通道"));
    formLabel(gui::tr("模拟通道数量"));
    long long count = draft.analogCount;
    ImGui::SetNextItemWidth(narrowFieldWidth);
    // BeginDisabled is called with a condition rather than inside an if, so it always pairs with
    // the EndDisabled below.
    ImGui::BeginDisabled(draft.signalClass == 1);
    if (ImGui::InputScalar("##analog_num", ImGuiDataType_S64, &count, nullptr, nullptr, "%lld"))
        gui::setAnalogCount(draft, count);
    ImGui::EndDisabled();
    rememberItemCentre("analog-count");
    if (draft.signalClass == 1) {
        ImGui::SameLine();
        muted(gui::tr("三相电力信号固定 6 路"));
        // The class stays in force under every kind, but only the virtual device's section offers its combo.
        if (draft.kind != dsp::DeviceKind::Virtual) {
            ImGui::SameLine();
            if (ImGui::SmallButton(gui::trLabel("改为周期波形##periodic_class").c_str())) gui::setSignalClass(draft, 0);
            rememberItemCentre("periodic-class");
            tooltip(
                gui::tr("三相电力信号是虚拟硬件的信号类型，换了设备类型也仍然生效，所以通道数量锁在 6 路。\n"
                        "改为周期波形后通道数量可以修改；现有 6 路通道、名称与数据类型都保留。"));
        }
    }
    drawNamesGrid("analog", draft.analogNames);

    formLabel(gui::tr("信息通道"));
    // An empty name, or an index beyond the name list, falls back to a one-based label: index 2
    // becomes "CH3". The preview depends on this bounds check, because infoChannel may point past
    // the list.
    const auto channelName = [this](int i) {
        const std::string& name = size_t(i) < draft.analogNames.size() ? draft.analogNames[size_t(i)] : std::string();
        return name.empty() ? "CH" + std::to_string(i + 1) : name;
    };
    const std::string preview = draft.infoChannel < 0 ? std::string(gui::tr("无")) : channelName(draft.infoChannel);
    ImGui::SetNextItemWidth(wideFieldWidth);
    if (ImGui::BeginCombo("##info_channel", preview.c_str())) {
        if (ImGui::Selectable(gui::tr("无"), draft.infoChannel < 0)) draft.infoChannel = -1;
        for (uint32_t i = 0; i < draft.analogCount; ++i) {
            // The index serves as the ID, so channels sharing a name remain separate rows.
            ImGui::PushID(int(i));
            if (ImGui::Selectable(channelName(int(i)).c_str(), draft.infoChannel == int32_t(i)))
                draft.infoChannel = int32_t(i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    tooltip(
        gui::tr("这一路模拟通道的原始字节按信息帧字节流解释：F0F0 / 2 字节长度 / 数据 / 0000。\n"
                "它不参与波形、派生、电力分析、触发、仪表与测量；应用时引用它的下游会被自动清理并逐条报告。\n"
                "勾选「接收裸数据」时运行态忽略信息通道，字节按原样显示。\n数据段长度与结束字的字节序跟随上面的「大端」"
                "设置。"));
}

// Lays the names out row by row, in as many columns as the remaining width allows. The key keeps
// the widget IDs of the digital and analog grids apart and prefixes the remembered positions, as
// in "analog-name-3".
void TabItemHWCfg::drawNamesGrid(const char* key, std::vector<std::string>& names) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const int digits = gui::namesGridIndexDigits(names.size());
    // Indices are zero-padded to one common digit count, so 7 prints as "07" with two digits and
    // the fields line up.
    const float indexWidth = ImGui::CalcTextSize(std::string(size_t(digits), '0').c_str()).x + style.ItemSpacing.x;
    const float cell = nameFieldWidth + indexWidth + 2 * style.ItemSpacing.x;
    const int columns = gui::namesGridColumns(ImGui::GetContentRegionAvail().x, cell);
    const float left = ImGui::GetCursorPosX();
    ImGui::PushID(key);
    for (size_t i = 0; i < names.size(); ++i) {
        ImGui::PushID(int(i));
        // Only the first cell of a row starts a new line. With 3 columns, i = 4 gives 4 % 3 = 1
        // and lands one cell to the right of the left edge. The column count must be at least 1,
        // since it is the divisor.
        if (i % size_t(columns) != 0) ImGui::SameLine(left + float(i % size_t(columns)) * cell);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(gui::col(gui::Role::TextMuted), "%0*zu", digits, i + 1);
        ImGui::SameLine(left + float(i % size_t(columns)) * cell + indexWidth);
        ImGui::SetNextItemWidth(nameFieldWidth);
        gui::hw::inputNoBlanks("##name", gui::tr("输入名称（不能包含空格）"), names[i]);
        rememberItemCentre(std::string(key) + "-name-" + std::to_string(i + 1));
        ImGui::PopID();
    }
    ImGui::PopID();
}

// The window length stays editable with an invalid draft, but the figures after it are skipped,
// because plan was not computed for such a draft.
void TabItemHWCfg::drawBufferSection(bool valid, const std::string& message, const dsp::CapacityPlan& plan) {
    formLabel(gui::tr("最大显示窗口（s）"));
    float seconds = float(draft.maxViewSeconds);
    ImGui::SetNextItemWidth(narrowFieldWidth);
    // The float copy is written back only after an edit, so displaying it does not round the
    // stored value.
    if (ImGui::InputFloat("##max_view_s", &seconds, 0, 0, "%.2f")) gui::setMaxViewSeconds(draft, seconds);
    tooltip(
        gui::tr("该值决定显示环形缓冲的长度、绘图面板窗口宽度滑块的最大值，以及冻结后能回看多远。\n"
                "内存按 该值 × 通道数 × 采样率 计算；最长 60 s（更长的历史请用录波）。\n"
                "派生通道会增加内存，但不会缩短窗口。"));
    if (!valid) {
        coloredWrapped(gui::Role::Error, korvessan::trFmt("配置无效：%s", message.c_str()));
        return;
    }
    formFieldCol();
    ImGui::Text("%s", korvessan::trFmt("等效采样率 %.0f Hz", gui::effectiveSampleRate(draft)).c_str());
    formFieldCol();
    // Limited means that the memory budget allows less than was asked for, so the line shows the
    // requested length beside the one held.
    if (plan.limited)
        coloredWrapped(
            gui::Role::Warning,
            korvessan::trFmt("最大显示窗口 %.2f s（请求值 %.2f s；按当前布局的通道数与采样率，内存预算仅允许此值）",
                             plan.secondsHeld, plan.requestedSeconds));
    else
        ImGui::TextUnformatted(
            korvessan::trFmt("最大显示窗口 %.2f s（默认 %.2f s）", plan.secondsHeld, plan.shortSeconds).c_str());
    formFieldCol();
    ImGui::TextUnformatted(korvessan::trFmt("缓冲合计约 %.0f MB", double(plan.totalBytes) / 1000000.0).c_str());
}

// Only raises the request; the apply itself happens elsewhere. The names are normalized first, so
// the draft compared and applied afterwards already holds their final form. Clearing the old error
// and notes keeps the results of an earlier attempt from being shown as this one's.
void TabItemHWCfg::pressApply() {
    gui::normalizeChannelNames(draft.digitalNames);
    gui::normalizeChannelNames(draft.analogNames);
    applyRequested = true;
    lastApplyError.clear();
    applyNotes.clear();
}

void TabItemHWCfg::drawStatusRow(const gui::ConfigDoc& doc, bool playback, const std::string& message) {
    // The chip weighs playback, the last apply error, the validation message and whether the draft
    // still equals the applied configuration. Its text is kept untranslated in chipText and
    // translated only for drawing.
    const gui::HwChip chip =
        gui::hwStatusChip(playback, lastApplyError, message, appliedOnce, gui::sameConfig(draft, applied));
    chipText = chip.text;
    chipRole = chip.role;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float font = ImGui::GetFontSize();
    const char* text = gui::tr(chip.text);
    const float height = ImGui::GetFrameHeight();
    // Must match the offsets used for drawing below: a margin, a dot 0.55 of the font size wide,
    // the item spacing, the text and a margin again.
    const float chipWidth =
        2 * (2 + style.FramePadding.x) + 0.55f * font + style.ItemSpacing.x + ImGui::CalcTextSize(text).x;
    const char* applyLabel = gui::tr("应用配置");
    const float buttonWidth = ImGui::CalcTextSize(applyLabel).x + 2 * style.FramePadding.x + 2.4f * font;
    const float rowLeft = ImGui::GetCursorPosX();
    const float available = std::min(ImGui::GetContentRegionAvail().x, columnWidth);

    if (!doc.currentPath.empty()) {
        // Both separators are accepted; a path without either is shown whole.
        const size_t slash = doc.currentPath.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? doc.currentPath : doc.currentPath.substr(slash + 1);
        const std::string line = korvessan::trFmt("当前配置文件：%s", name.c_str());
        // The file name gives way first when room is short. A 260 px line, a 90 px chip, a 110 px
        // button and two 8 px gaps need 476 px, so the line appears at 480 px and is dropped at
        // 470 px.
        if (ImGui::CalcTextSize(line.c_str()).x + chipWidth + buttonWidth + 2 * style.ItemSpacing.x <= available) {
            ImGui::AlignTextToFramePadding();
            muted(line);
            tooltip(doc.currentPath);
            ImGui::SameLine();
        }
    }

    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves the chip's space and gives the tooltip an item to hover; the visible chip is
    // painted over it through the draw list.
    ImGui::InvisibleButton("##hw_status_chip", ImVec2(chipWidth, height));
    // A negative role stands for the neutral tone and must not be cast to gui::Role.
    const bool neutral = chip.role < 0;
    const ImVec4 tone = neutral ? gui::col(gui::Role::TextSecondary) : gui::col(gui::Role(chip.role));
    ImVec4 back = neutral ? gui::col(gui::Role::Border) : tone;
    back.w = neutral ? 0.22f : 0.13f;
    const ImVec4 dot = neutral ? gui::col(gui::Role::TextMuted) : tone;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, ImVec2(at.x + chipWidth, at.y + height), ImGui::GetColorU32(back), height / 2);
    // Half of the 0.55 font size reserved for the dot in chipWidth.
    const float radius = 0.275f * font;
    draw->AddCircleFilled(ImVec2(at.x + 2 + style.FramePadding.x + radius, at.y + height / 2), radius,
                          ImGui::GetColorU32(dot), 12);
    draw->AddText(ImVec2(at.x + 2 + style.FramePadding.x + 0.55f * font + style.ItemSpacing.x,
                         at.y + (height - ImGui::CalcTextSize(text).y) / 2),
                  ImGui::GetColorU32(tone), text);
    tooltip(
        gui::tr("两者的区别：\n· 草稿：在本页填写的参数，尚未验证，可能有意未填完整；\n"
                "· 生效：引擎当前实际使用的配置（帧长、通道数、命名、缓冲预算等）。\n"
                "配置文件记录的是软件的当前使用状态，因此保存的是生效配置；\n否则文件中可能出现从未生效的参数，\n"
                "「打开文件即恢复当时配置」这一约定将不再成立。"));

    ImGui::SameLine();
    const float remaining = rowLeft + available - ImGui::GetCursorPosX();
    // Right-aligns the button when there is room: with the row ending at 600, the cursor at 300
    // and a 120 px button, it moves to 480. Otherwise it stays directly after the chip.
    if (remaining > style.ItemSpacing.x + buttonWidth) ImGui::SetCursorPosX(rowLeft + available - buttonWidth);
    gui::pushPrimaryButton();
    // Blocked during playback, when the live draft is read-only, and while the draft fails
    // validation.
    ImGui::BeginDisabled(playback || !message.empty());
    if (ImGui::Button(gui::trLabel("应用配置##hw_apply").c_str(), ImVec2(buttonWidth, 0))) pressApply();
    rememberItemCentre("apply");
    ImGui::EndDisabled();
    gui::popPrimaryButton();
}
