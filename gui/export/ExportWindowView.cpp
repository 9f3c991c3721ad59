// Drawing the export window: six boxed sections over the window's state, then the start and cancel
// buttons with the progress or the outcome of the last export.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/FormLayout.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/export/ExportWindow.h"

namespace gui {

namespace {

using korvessan::trFmt;

// Held as keys and passed through tr() in beginSection() at drawing time. The position is the
// section's index, shared with the bodies in drawSections() and with sectionHeights, so the three
// must keep the same order.
constexpr const char* kSections[6] = {korvessan::trKey("源"),   korvessan::trKey("段"),   korvessan::trKey("范围"),
                                      korvessan::trKey("通道"), korvessan::trKey("格式"), korvessan::trKey("输出")};

}  // namespace

// The form's geometry for one frame.
struct ExportForm {
    // Left edge of the centred form in screen space. Cursor and wrap calls need it converted by
    // localX(), while the draw list takes it as it is.
    float x = 0;       // left edge, screen space
    float width = 0;   // W
    float pad = 0;     // p
    float labels = 0;  // label column
    // The width between the two paddings, held at 200 or more; label column and fields share it.
    float inner = 0;   // L
    // What the label column leaves of the inner width, held at 160 or more.
    float fields = 0;  // M
    // For short entries such as the station name, which would look lost across the full field
    // width.
    float narrow() const { return std::min(320.0f, fields); }
};

namespace {

// The width a button will take, known before it is drawn, so that the input field to its left can
// leave room for it.
float buttonWidth(const char* text) { return ImGui::CalcTextSize(text).x + 2 * ImGui::GetStyle().FramePadding.x; }

// The last item's rectangle.
std::array<float, 4> itemRect() {
    // ImGui keeps just the latest item's rectangle, so this has to be called right after the
    // button and before SameLine() is followed by another item.
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    return {min.x, min.y, max.x, max.y};
}

// Screen x as the window-local position the wrap and cursor calls take.
float localX(float screenX) {
    // For a window at x = 100 without scrolling, screen position 140 becomes 40. Scrolling is
    // added back because cursor positions count from the start of the content, not from its
    // visible part.
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    return screenX - window->Pos.x + window->Scroll.x;
}

void rowLabel(const ExportForm& form, const char* label) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(Role::TextSecondary));
    formRowLabel(label, form.labels);
    ImGui::PopStyleColor();
}

void wrapped(const ExportForm& form, const std::string& text, const ImVec4* colour = nullptr) {
    // Wraps at the form's inner right edge rather than the window's, so that text stays inside the
    // section box.
    ImGui::PushTextWrapPos(localX(form.x + form.width - form.pad));
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    // Unformatted output: paths and error texts may contain "%", which a formatting call would
    // interpret.
    ImGui::TextUnformatted(text.c_str());
    // The same condition as the push above, to keep ImGui's colour stack balanced.
    if (colour) ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

// A section's title, then its box as tall as the section measured in the frame before, and its indent.
float beginSection(const ExportForm& form, int index, const float* heights) {
    ImGui::SetCursorPosX(localX(form.x));
    sectionText(tr(kSections[index]));
    // The box's upper edge. The caller hands it to endSection(), which measures the height from
    // it.
    const float top = ImGui::GetCursorScreenPos().y;
    // In the first frame the height is still 0, so the section appears without a box once. The box
    // is drawn before the contents because the draw list paints in order and a later fill would
    // cover them.
    if (heights[index] > 1) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 min(form.x, top), max(form.x + form.width, top + heights[index]);
        draw->AddRectFilled(min, max, ImGui::GetColorU32(col(Role::MenuBg)), 4.0f);
        ImVec4 border = ImGui::GetStyleColorVec4(ImGuiCol_Border);
        // The theme's border may be translucent; the outline is drawn fully opaque.
        border.w = 1.0f;
        draw->AddRect(min, max, ImGui::GetColorU32(border), 4.0f, 0, 1.0f);
    }
    // Indent() counts from the window's content edge, not from the form. With the window at 100, a
    // content edge of 8, the form at 150 and a padding of 10, the indent is 160 - 108 = 52.
    const float indent = form.x + form.pad - (ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMin().x);
    ImGui::Indent(indent);
    ImGui::Dummy(ImVec2(0, 2));
    return top;
}

void endSection(const ExportForm& form, int index, float top, float* heights) {
    ImGui::Dummy(ImVec2(0, 2));
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // Kept for the next frame's box, so a section that grows or shrinks has a box of the old size
    // for one frame. The cursor already lies one item spacing below the last item; a second
    // spacing is added as bottom margin.
    heights[index] = std::max(0.0f, ImGui::GetCursorScreenPos().y + spacing - top);
    // Must be the same amount as in beginSection(), or the following sections would drift
    // sideways.
    ImGui::Unindent(form.x + form.pad - (ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMin().x));
    ImGui::Dummy(ImVec2(0, spacing));
}

// The form in the current window: at most 72 font heights wide, centred.
ExportForm formHere() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float available = ImGui::GetContentRegionAvail().x;
    ExportForm form;
    // Sized by the font so that the form grows with the interface scale. With a 15 pixel font and
    // 1200 available, the form is 1080 wide and starts 60 further right.
    form.width = std::min(72 * ImGui::GetFontSize(), available);
    form.x = ImGui::GetCursorScreenPos().x + std::max(0.0f, (available - form.width) / 2);
    form.pad = std::max(8.0f, style.WindowPadding.x);
    // The label column is measured from these translated texts, so it follows the chosen language.
    // A longer label added to a row belongs here too, along with the count passed below.
    const char* labels[] = {tr("起始时间（YYYY-MM-DD HH:MM:SS）"), tr("抽点（每 N 个时间点取 1）"), tr("文件名前缀"),
                            tr("输出目录"), tr("源路径")};
    form.labels = formLabelColumnWidth(labels, 5);
    // The lower limits keep the widths positive in a very narrow window, where the form then
    // reaches past its edge.
    form.inner = std::max(200.0f, form.width - 2 * form.pad);
    form.fields = std::max(160.0f, form.inner - form.labels);
    return form;
}

const char* compressionText(const dsp::ExportSource& s, std::string& out) {
    // The text lives in the caller's string, and the returned pointer is valid as long as that
    // string is neither changed nor destroyed.
    out = s.compressed ? trFmt("压缩 %s（等级 %d）", s.compression.c_str(), s.compressionLevel) : tr("未压缩");
    return out.c_str();
}

}  // namespace

void ExportWindow::pollDialog() {
    std::vector<std::string> chosen;
    if (dialog_ == Dialog::None || !dialogs_.poll(chosen)) return;
    const Dialog which = dialog_;
    // Cleared before the choice is looked at, so that the export window comes back in the next
    // frame even if nothing was picked.
    dialog_ = Dialog::None;
    // An empty list means no folder was chosen; the paths stay as they were.
    if (chosen.empty()) return;
    if (which == Dialog::Source) {
        sourcePath = chosen.front();
        // A new source has to be inspected at once, since runs, channels and names all come from
        // it. An output folder needs no such step.
        loadSource();
    } else {
        outputDir = chosen.front();
    }
}

void ExportWindow::draw(bool recording, const std::string& recordingDir) {
    if (dialog_ != Dialog::None) {
        // The window waits for its folder dialog.
        pollDialog();
        // Nothing is drawn while the dialog is open, nor in the frame that collects its answer.
        return;
    }
    if (!visible) return;
    const bool recordingHere = recordingWritesSource(recording, recordingDir);
    // Read once for the frame: the worker can finish at any moment, and the close button and the
    // disabled state should agree with each other.
    const bool busy = running.load();
    // 980 × 820 the first time, within the main window.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Centres the window: in a 1920 × 1080 work area it starts at 470, 130. A work area smaller
    // than the window gives an offset of 0 instead of a negative one.
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + std::max(0.0f, (viewport->WorkSize.x - 980) / 2),
                                   viewport->WorkPos.y + std::max(0.0f, (viewport->WorkSize.y - 820) / 2)),
                            ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(std::min(980.0f, viewport->WorkSize.x), std::min(820.0f, viewport->WorkSize.y)),
                             ImGuiCond_FirstUseEver);
    // ImGui derives the window's identity from the part starting at "###", so the visible title
    // can change with the language without the window losing its place.
    const std::string title = trLabel("导出数据###export_window");
    // A null pointer removes the title bar's close button, so the window stays open while an
    // export runs.
    if (!ImGui::Begin(title.c_str(), busy ? nullptr : &visible, ImGuiWindowFlags_NoCollapse)) {
        // ImGui requires End() even when Begin() returns false.
        ImGui::End();
        return;
    }
    // The sections scroll; the buttons below them stay in view.
    ImGui::BeginChild("##export_form", ImVec2(0, -std::max(footerHeight_, ImGui::GetFrameHeightWithSpacing())));
    // The worker has its own copy of the request; locking the form keeps what is shown in step
    // with what is being written.
    ImGui::BeginDisabled(busy);
    // The geometry is taken inside the child window, whose scroll bar can narrow the available
    // width. The footer lies outside it and computes its own below.
    drawSections(formHere(), recordingHere);
    ImGui::EndDisabled();
    ImGui::EndChild();
    const float footerTop = ImGui::GetCursorScreenPos().y;
    drawFooter(formHere(), recordingHere);
    // Measured after drawing and used in the next frame to reserve room below the scrolling part,
    // since progress, outcome and error texts change the footer's height.
    footerHeight_ = ImGui::GetCursorScreenPos().y - footerTop;
    ImGui::End();
}

void ExportWindow::drawSections(const ExportForm& form, bool recordingHere) {
    // The order must follow kSections.
    const std::function<void()> bodies[6] = {
        [&] { drawSource(form); },   [&] { drawRun(form); },    [&] { drawRange(form); },
        [&] { drawChannels(form); }, [&] { drawFormat(form); }, [&] { drawOutput(form, recordingHere); },
    };
    // Without a loaded source only the first section.
    for (int i = 0; i < 6 && (i == 0 || source.ok); ++i) {
        const float top = beginSection(form, i, sectionHeights);
        // The first body can reload the source. The loop condition reads source.ok again before
        // the next section, so after a failed load the sections that index source.runs are not
        // drawn.
        bodies[i]();
        endSection(form, i, top, sectionHeights);
    }
}

void ExportWindow::drawSource(const ExportForm& form) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* browse = tr("浏览…");
    const char* rescan = tr("重新扫描");
    rowLabel(form, tr("源路径"));
    const float button = std::max(buttonWidth(browse), buttonWidth(rescan));
    // The field takes what the label and both buttons leave: with an inner width of 900, labels of
    // 260, buttons of 80 and a spacing of 8, that is 464.
    ImGui::SetNextItemWidth(std::max(120.0f, form.inner - form.labels - 2 * button - 2 * style.ItemSpacing.x));
    ImGui::InputText("##export_source", &sourcePath);
    // Refers to the input field just drawn, so it has to stay directly behind it. It turns true
    // when editing ends, which spares a scan of the folder for each typed character.
    const bool edited = ImGui::IsItemDeactivatedAfterEdit();
    ImGui::SameLine();
    const bool browsed = ImGui::Button(browse);
    buttonRects["browse"] = itemRect();
    if (browsed) {
        // The dialog starts in the folder that contains the current source, where neighbouring
        // recordings are likely to be in view.
        const std::string parent = std::filesystem::path(sourcePath).parent_path().string();
        platform::DialogRequest request;
        request.folder = true;
        request.title = tr("选择录制目录");
        // A bare name or an empty path has no parent; "." then stands for the current directory.
        request.startDir = std::filesystem::absolute(parent.empty() ? "." : parent).lexically_normal().string();
        // From the next frame on, draw() polls the dialog instead of drawing the window.
        dialog_ = Dialog::Source;
        dialogs_.open(request);
    }
    ImGui::SameLine();
    const bool rescanned = ImGui::Button(rescan);
    buttonRects["rescan"] = itemRect();
    // Loading waits until the row is complete, so the texts below already describe the new source
    // in this frame.
    if (rescanned) loadSource();
    if (edited) loadSource();

    if (!sourceError.empty()) {
        const ImVec4 error = col(Role::Error);
        wrapped(form, sourceError, &error);
    }
    if (!source.ok) return;
    const dsp::FrameLayout& layout = source.layout;
    // Holds the text that compressionText() returns a pointer to, and therefore has to outlive the
    // call below.
    std::string compression;
    wrapped(form, trFmt("段 %zu · 帧长 %u B · %s · %s · 模拟 %u 路 / 数字 %u 位", source.runs.size(),
                        unsigned(layout.frameBytes()), dsp::sampleTypeName(layout.sampleType),
                        compressionText(source, compression), layout.analogChannels, layout.digitalBits));
    if (!source.notes.empty()) wrapped(form, source.notes);
    if (source.droppedBytes)
        wrapped(form, trFmt("录制期间丢过 %llu 字节：时间轴按文件连续，和真实时刻可能有偏差。",
                            (unsigned long long)source.droppedBytes));
}

void ExportWindow::drawRun(const ExportForm& form) {
    rowLabel(form, tr("段"));
    // Runs are numbered from 1 for the user but from 0 in runIndex: index 0 is shown as run 1.
    const auto label = [this](size_t i) {
        const dsp::ExportSource::Run& run = source.runs[i];
        return trFmt("第 %zu 段（wave_%03u–%03u，%.3f s，%llu 帧）", i + 1, run.firstShard, run.lastShard, run.seconds,
                     (unsigned long long)run.frames);
    };
    // The subtraction needs at least one run; loadSource() relies on the same when it takes the
    // first run of a loaded source.
    const size_t shown = std::min<size_t>(runIndex, source.runs.size() - 1);
    ImGui::SetNextItemWidth(std::min(620.0f, form.fields));
    if (ImGui::BeginCombo("##export_run", label(shown).c_str())) {
        for (size_t i = 0; i < source.runs.size(); ++i) {
            ImGui::PushID(int(i));
            // Picking the run that is already current also goes through chooseRun() and so returns
            // the range to the whole run.
            if (ImGui::Selectable(label(i).c_str(), i == shown)) chooseRun(i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

void ExportWindow::drawRange(const ExportForm& form) {
    rowLabel(form, tr("范围"));
    if (ImGui::RadioButton(tr("整段"), wholeRun)) wholeRun = true;
    ImGui::SameLine();
    if (ImGui::RadioButton(tr("自定义"), !wholeRun)) wholeRun = false;
    rowLabel(form, tr("起始（s）"));
    ImGui::SetNextItemWidth(160);
    // Both step arguments are 0, which leaves out the plus and minus buttons.
    ImGui::InputDouble("##export_range_start", &rangeStartS, 0, 0, "%.6f");
    rowLabel(form, tr("结束（s）"));
    ImGui::SetNextItemWidth(160);
    ImGui::InputDouble("##export_range_end", &rangeEndS, 0, 0, "%.6f");
    // Has to come after both inputs and before the frame numbers are taken, so that the line below
    // reflects the limited values. It runs for the whole-run choice too, where the range has no
    // effect on the frames.
    clampRange();
    const uint64_t run = std::min<uint64_t>(runIndex, source.runs.size() - 1);
    const uint64_t begin = selectedBeginFrame();
    uint64_t count = selectedFrameCount();
    // Applies the rule of beginExport(): a count of 0 means up to the end of the run. A whole run
    // of 10000 frames shows begin 0 and count 10000.
    if (count == 0) count = source.runs[run].frames > begin ? source.runs[run].frames - begin : 0;
    wrapped(form, trFmt("起始帧 %llu · 帧数 %llu", (unsigned long long)begin, (unsigned long long)count));
}

void ExportWindow::drawChannels(const ExportForm& form) {
    const auto selected = [](const std::vector<uint8_t>& flags) {
        // The flags are bytes, and anything but 0 counts as selected, as in the check boxes below.
        return size_t(std::count_if(flags.begin(), flags.end(), [](uint8_t f) { return f != 0; }));
    };
    rowLabel(form, tr("通道"));
    ImGui::TextDisabled("%s", trFmt("已选 %zu / %u 模拟 · %zu / %u 数字", selected(analogSelected),
                                    source.layout.analogChannels, selected(digitalSelected), source.layout.digitalBits)
                                  .c_str());
    if (ImGui::Button(tr("模拟全选"))) std::fill(analogSelected.begin(), analogSelected.end(), 1);
    ImGui::SameLine();
    if (ImGui::Button(tr("模拟清空"))) std::fill(analogSelected.begin(), analogSelected.end(), 0);
    ImGui::SameLine();
    if (ImGui::Button(tr("数字全选"))) std::fill(digitalSelected.begin(), digitalSelected.end(), 1);
    ImGui::SameLine();
    if (ImGui::Button(tr("数字清空"))) std::fill(digitalSelected.begin(), digitalSelected.end(), 0);
    // A fixed height of 160 with its own scrolling, so a recording with many channels does not
    // stretch the form.
    ImGui::BeginChild("##export_channels", ImVec2(form.inner, 160), true);
    const auto box = [](int id, const std::string& label, uint8_t& flag) {
        // All the boxes share the label "##on"; the index on the ID stack tells them apart.
        ImGui::PushID(id);
        // Checkbox() needs a bool, while the flags are stored as bytes, hence the copy there and
        // back.
        bool on = flag != 0;
        // The name is drawn as text beside a box without a label, so "##" or "%" in it change nothing.
        if (ImGui::Checkbox("##on", &on)) flag = on ? 1 : 0;
        ImGui::SameLine();
        ImGui::TextUnformatted(label.c_str());
        ImGui::PopID();
    };
    // Each list in a scope of its own: a recording may have any number of analog channels.
    ImGui::PushID("analog");
    // The labels are built anew in each frame from the loaded source, so the flag lists must match
    // its channel counts; loadSource() sizes them.
    for (uint32_t i = 0; i < analogSelected.size(); ++i) box(int(i), channelLabel(true, i, source), analogSelected[i]);
    ImGui::PopID();
    ImGui::PushID("digital");
    for (uint32_t i = 0; i < digitalSelected.size(); ++i)
        box(int(i), channelLabel(false, i, source), digitalSelected[i]);
    ImGui::PopID();
    ImGui::EndChild();
}

void ExportWindow::drawFormat(const ExportForm& form) {
    rowLabel(form, tr("格式"));
    if (ImGui::RadioButton(tr("原始二进制（.dat）"), format == dsp::kExportRaw)) format = dsp::kExportRaw;
    ImGui::SameLine();
    if (ImGui::RadioButton("CSV", format == dsp::kExportCsv)) format = dsp::kExportCsv;
    ImGui::SameLine();
    if (ImGui::RadioButton("COMTRADE", format == dsp::kExportComtrade)) format = dsp::kExportComtrade;
    if (format == dsp::kExportRaw) {
        wrapped(form, tr("导出为 单片录制目录：wave_000.dat + wave_000.json；json 会被本程序重新打开。"));
    } else if (format == dsp::kExportCsv) {
        rowLabel(form, tr("分隔符"));
        const char* separators[] = {tr("逗号 ,"), tr("分号 ;")};
        ImGui::SetNextItemWidth(160);
        // Entry 0 is the comma and 1 the semicolon; buildRequest() turns the index into the
        // character, so this order is fixed.
        ImGui::Combo("##export_delim", &separatorIndex, separators, 2);
        rowLabel(form, tr("抽点（每 N 个时间点取 1）"));
        ImGui::SetNextItemWidth(160);
        ImGui::InputInt("##export_decimate", &decimation, 1, 10);
        // The field accepts typed zeros and negative numbers; 1 keeps every point.
        if (decimation < 1) decimation = 1;
        rowLabel(form, tr("选项"));
        ImGui::Checkbox(tr("Excel 兼容（UTF-8 BOM）"), &csvBom);
        ImGui::SameLine();
        ImGui::Checkbox(tr("写表头"), &csvHeader);
    } else {
        wrapped(form, tr("COMTRADE 1999：按布局自动选 BINARY / BINARY32 / FLOAT32；数字位每 16 位打包。"));
        wrapped(form, tr("通道名只保留 ASCII，中文名回退成 CHn / Dn；额定频率按 50 Hz 写。"));
        if (source.startTimeUs != 0) {
            ImGui::Checkbox(tr("起始时间自动（录制开始 + 区间偏移）"), &startTimeAuto);
        } else {
            // With no recorded start there is nothing to derive the time from. Turning the
            // automatic mode off enables the field below and makes buildRequest() parse it.
            startTimeAuto = false;
            wrapped(form, tr("这份录制没有记开始时间，请手工填写。"));
        }
        // Refreshed in each frame because run and range move the start. When the user switches to
        // manual entry, the last computed time stays in the field as a starting value.
        if (startTimeAuto) fillStartTimeText();
        rowLabel(form, tr("起始时间（YYYY-MM-DD HH:MM:SS）"));
        ImGui::BeginDisabled(startTimeAuto);
        ImGui::SetNextItemWidth(form.narrow());
        // ImGui edits the fixed buffer in place and keeps the text within the given size,
        // terminator included.
        ImGui::InputText("##export_start_time", startTimeText, sizeof startTimeText);
        ImGui::EndDisabled();
        rowLabel(form, tr("站名"));
        ImGui::SetNextItemWidth(form.narrow());
        ImGui::InputText("##export_station", station, sizeof station);
    }
}

void ExportWindow::drawOutput(const ExportForm& form, bool recordingHere) {
    const char* choose = tr("选择目录…");
    rowLabel(form, tr("输出目录"));
    // As in the source row, the width is what remains beside the label and the button, but at
    // least 120.
    ImGui::SetNextItemWidth(
        std::max(120.0f, form.inner - form.labels - buttonWidth(choose) - ImGui::GetStyle().ItemSpacing.x));
    ImGui::InputText("##export_outdir", &outputDir);
    ImGui::SameLine();
    const bool chosen = ImGui::Button(choose);
    buttonRects["choose-dir"] = itemRect();
    if (chosen) {
        platform::DialogRequest request;
        request.folder = true;
        request.title = tr("选择导出目录");
        // An empty output folder starts the dialog in the current directory; the path is made
        // absolute and tidied as text.
        request.startDir = std::filesystem::absolute(outputDir.empty() ? "." : outputDir).lexically_normal().string();
        dialog_ = Dialog::Output;
        dialogs_.open(request);
    }
    rowLabel(form, tr("文件名前缀"));
    ImGui::SetNextItemWidth(form.narrow());
    ImGui::InputText("##export_base", &baseName);

    wrapped(form, tr("将写出：") + previewPath());
    dsp::ExportRequest request;
    std::string why;
    // The same function that beginExport() uses, so the estimate rests on the settings an export
    // started now would get. If it refuses, its reason takes the estimate's place.
    if (buildRequest(request, why)) {
        for (const std::string& line : estimateLines(dsp::estimateExport(source, request))) wrapped(form, line);
    } else if (!why.empty()) {
        wrapped(form, why);
    }
    // This explains the disabled start button in the footer, which checks the same flag.
    if (recordingHere) {
        const ImVec4 error = col(Role::Error);
        wrapped(form, tr("这个目录正在录波：先停止录波再导出。"), &error);
    }
}

void ExportWindow::drawFooter(const ExportForm& form, bool recordingHere) {
    ImGui::SetCursorPosX(localX(form.x));
    ImGui::Separator();
    // The separator ends its line and puts the cursor back at the window's left edge, so the
    // form's edge has to be set again.
    ImGui::SetCursorPosX(localX(form.x));
    // One reading for the whole footer. In the frame of the click it stays false, so progress and
    // cancel appear one frame later; no old outcome shows then, since beginExport() has lowered
    // resultReady.
    const bool busy = running.load();
    ImGui::BeginDisabled(recordingHere || busy || sourcePath.empty());
    const bool start = ImGui::Button(tr("开始导出"), ImVec2(120, 0));
    buttonRects["start"] = itemRect();
    // The return value is not needed: a refusal leaves its reason in lastError, shown at the end
    // of the footer.
    if (start) beginExport();
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (busy) {
        const bool cancel = ImGui::Button(tr("取消"));
        buttonRects["cancel"] = itemRect();
        // Just a request: the worker ends by itself, and the footer stays in its busy form until
        // running turns false.
        if (cancel) cancelRequested.store(true);
        const uint64_t done = framesDone.load(), total = framesTotal.load();
        ImGui::SetCursorPosX(localX(form.x));
        // A total of 0 would divide by zero and shows an empty bar instead. 2500 of 10000 frames
        // give 0.25.
        ImGui::ProgressBar(total ? float(double(done) / double(total)) : 0.0f, ImVec2(-1, 0));
        ImGui::SetCursorPosX(localX(form.x));
        wrapped(form, trFmt("正在导出：%llu / %llu 帧", (unsigned long long)done, (unsigned long long)total));
    } else {
        const bool close = ImGui::Button(tr("关闭"));
        buttonRects["close"] = itemRect();
        if (close) visible = false;
        if (resultReady.load()) drawOutcome(form);
    }
    // Holds reasons for not starting an export and stays until the next attempt clears it. Errors
    // of an export that did run are in the result and are shown by drawOutcome().
    if (!lastError.empty()) {
        const ImVec4 error = col(Role::Error);
        ImGui::SetCursorPosX(localX(form.x));
        wrapped(form, lastError, &error);
    }
}

void ExportWindow::drawOutcome(const ExportForm& form) {
    dsp::ExportResult result;
    {
        // Copied under the lock, so the texts can be drawn and logged without holding it.
        std::lock_guard<std::mutex> lock(resultMutex);
        result = lastResult;
    }
    ImGui::SetCursorPosX(localX(form.x));
    // Tested first, so a cancelled export is reported as such and not as a failure.
    if (result.cancelled) {
        wrapped(form, tr("已取消，未留下半成品。"));
    } else if (result.ok) {
        const ImVec4 success = col(Role::Success);
        wrapped(form,
                trFmt("导出完成：%llu 帧，%s", (unsigned long long)result.frames, formatBytes(result.bytes).c_str()),
                &success);
        ImGui::SetCursorPosX(localX(form.x));
        wrapped(form, result.outputPath);
        // This runs in each frame while the outcome is on screen; the flag limits the log to one
        // entry per export, and beginExport() lowers it again.
        if (!resultLogged)
            OperationLog::Instance().AddF(LogLevel::Info, "导出完成：%s（%llu 帧）", result.outputPath.c_str(),
                                          (unsigned long long)result.frames);
        resultLogged = true;
    } else {
        const ImVec4 error = col(Role::Error);
        wrapped(form, tr("导出失败：") + result.error, &error);
        // The error text is passed as an argument and not as the format, so a "%" in it is
        // harmless.
        if (!resultLogged) OperationLog::Instance().AddF(LogLevel::Fail, "导出失败：%s", result.error.c_str());
        resultLogged = true;
    }
}

}  // namespace gui
