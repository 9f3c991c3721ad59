/*
 * Takes a canvas from button press to filed report in stages. Starting a snapshot stamps the time,
 * collects statistics and arms the pixel capture; when the pixels are ready a popup opens for
 * names and folder, and its record button launches a background task that writes the report.
 * Frames poll that task's future without blocking. The stage is kept in flags of the WaveCanvas:
 * capturePending, captureReady and reportPopupOpen. A filing may outlive its popup, and its canvas
 * too once it is moved to the host's orphan list.
 */
#include "gui/canvas/CanvasSnapshot.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <future>
#include <system_error>

#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/FrameReadBack.h"
#include "platform/Spawn.h"
#include "report/CanvasSnapshotReport.h"
#include "report/ReportText.h"
#include "report/ReportTransaction.h"

namespace gui {

namespace fs = std::filesystem;

// One filing in progress. It has its own copies of the canvas id and title, so the outcome can
// still be logged by title after the canvas is gone. The future comes from std::async, so
// destroying it early blocks until the task ends.
struct CanvasReportFiling {
    struct Outcome {
        bool ok = false;
        std::string eventId;
        std::string error;
    };
    std::string canvasId;
    std::string canvasTitle;
    std::future<Outcome> result;
};

namespace {

// Counted in bytes, not characters.
constexpr size_t kFieldBytes = 1023;

OperationLog& journal() { return OperationLog::Instance(); }

uint64_t sampleIndex(double v) { return v > 0 ? uint64_t(std::llround(std::min(v, 9.0e18))) : 0; }

// Cuts a typed text to the field's size at a character boundary.
void limitField(std::string& text) {
    if (text.size() <= kFieldBytes) return;
    // text[cut] is the first byte to go. While it is a UTF-8 continuation byte the cut moves back,
    // so a split character is dropped whole. A three-byte character at bytes 1022 to 1024 moves
    // the cut from 1023 to 1022, which leaves 1022 bytes.
    size_t cut = kFieldBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
}

void field(const char* id, std::string& text, float width) {
    ImGui::SetNextItemWidth(width);
    // The limit is applied only when the user edits the text; a longer one set by code stays until
    // then.
    if (ImGui::InputText(id, &text)) limitField(text);
}

// Slot k of the popup's rectangles (x, y, w, h): 0 the record button, 1 the folder button, 2 the
// popup, 3 the statistics check box.
void recordRect(WaveCanvas& canvas, int k, const ImVec2& min, const ImVec2& max) {
    // Slot 3 uses floats 12 to 15, so the array needs room for 16.
    float* r = canvas.reportPopupRects.data() + 4 * k;
    r[0] = min.x;
    r[1] = min.y;
    r[2] = max.x - min.x;
    r[3] = max.y - min.y;
}

// Call it directly after the item, since ImGui reports the rectangle of the last item submitted.
void recordItem(WaveCanvas& canvas, int k) { recordRect(canvas, k, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

// Lets deferred code hold an id instead of a pointer; null once the canvas is no longer in the
// host.
WaveCanvas* canvasById(CanvasHost& host, const std::string& id) {
    for (WaveCanvas& c : host.canvases)
        if (c.id == id) return &c;
    return nullptr;
}

// Ends the popup stage and gives up the pixels; clear() alone would keep their capacity. A running
// filing is left in place, and its outcome is picked up later by pollCanvasReportFilings.
void closePopupState(WaveCanvas& canvas) {
    canvas.captureReady = false;
    canvas.reportPopupOpen = false;
    canvas.capturePixels.clear();
    canvas.capturePixels.shrink_to_fit();
    canvas.captureError.clear();
}

// Takes a finished filing's outcome; false while it runs.
bool finished(CanvasReportFiling& filing, CanvasReportFiling::Outcome& outcome) {
    // A zero wait only asks for the state. get() may be called once per future, so after a true
    // result the caller has to drop the filing.
    if (filing.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    outcome = filing.result.get();
    return true;
}

// Copies the metadata, pixels and folder on the calling thread. The task works on those copies
// alone, so the canvas may be edited or closed while it runs.
void startFiling(WaveCanvas& canvas, const ToolbarContext& context, const std::string& dirName) {
    auto filing = std::make_shared<CanvasReportFiling>();
    filing->canvasId = canvas.id;
    filing->canvasTitle = canvas.title;
    const report::CanvasSnapshotMeta meta = canvasSnapshotMeta(canvas, context);
    filing->result =
        std::async(std::launch::async, [root = canvas.reportDir, dirName, meta, pixels = canvas.capturePixels,
                                        w = canvas.captureWidth, h = canvas.captureHeight]() {
            CanvasReportFiling::Outcome out;
            // A capture hook may deliver fewer bytes than its width and height say.
            if (w < 1 || h < 1 || pixels.size() / 3 / size_t(w) < size_t(h)) {
                // The test divides the byte count rather than multiplying width by height, which
                // could overflow. For 4 x 2 pixels, 24 bytes give 24 / 3 / 4 = 2 rows and pass,
                // while 23 bytes give 1 row and end here.
                out.error = tr("像素缓冲与宽高对不上");
                return out;
            }
            out.ok = report::recordCanvasSnapshot(root, dirName, meta, pixels, w, h, out.error, &out.eventId);
            return out;
        });
    // A canvas holds one filing at a time. The popup keeps to this by leaving its record button
    // inert while a filing exists; any other caller has to check first.
    canvas.filing = std::move(filing);
}

}  // namespace

void openCanvasReportFolder(CanvasHost& host, WaveCanvas& canvas, CanvasReportShell& shell) {
    std::string dirName;
    if (!report::sanitizeReportName(canvas.reportName, dirName)) {
        canvas.captureError = tr("报告名字非法，请换一个名字。");
        return;
    }
    const std::string dir = (fs::path(canvas.reportDir) / "Reports" / dirName).string();
    platform::ChildProgram opener;
    std::string error;
    if (!report::openReportDirectory(dir, opener, error)) {
        canvas.captureError = error;
        return;
    }
    // The callback may run after the canvas is gone, so it takes the id and looks the canvas up
    // again. The host is held by reference and must outlive the watch. The failure is logged
    // whether or not the canvas is found.
    shell.watch.watch(std::move(opener), [&host, id = canvas.id](int) {
        if (WaveCanvas* c = canvasById(host, id)) c->captureError = tr("系统没能打开报告目录");
        journal().AddF(LogLevel::Fail, "系统没能打开报告目录（画布 %s）", id.c_str());
    });
}

bool fileCanvasSnapshot(WaveCanvas& canvas, const ToolbarContext& context) {
    std::string dirName;
    // Checked before the task starts, so a bad name shows in the popup at once and nothing is
    // launched.
    if (!report::sanitizeReportName(canvas.reportName, dirName)) {
        canvas.captureError = tr("报告名字非法，请换一个名字。");
        return false;
    }
    startFiling(canvas, context, dirName);
    return true;
}

namespace {

void chooseFolder(WaveCanvas& canvas, CanvasReportShell& shell) {
    platform::DialogRequest request;
    request.folder = true;
    request.title = tr("选择报告保存目录");
    // The error_code overloads do not throw on a failed lookup. A folder that cannot be looked up
    // counts as missing, and the dialog then starts in the current directory.
    std::error_code ec;
    const bool exists = !canvas.reportDir.empty() && fs::exists(canvas.reportDir, ec);
    request.startDir =
        fs::absolute(exists ? fs::path(canvas.reportDir) : fs::path("."), ec).lexically_normal().string();
    // Marks this canvas as the owner of the dialog; runCanvasReportPopup polls for the result only
    // under the matching id.
    shell.folderFor = canvas.id;
    shell.dialogs.open(request);
}

// Takes the canvas's finished filing: the popup closes on success, shows the error otherwise.
void takeFiling(WaveCanvas& canvas, bool inPopup) {
    CanvasReportFiling::Outcome outcome;
    if (!canvas.filing || !finished(*canvas.filing, outcome)) return;
    // Dropped on failure as well: the record button becomes usable again and the user can retry
    // with the same pixels.
    canvas.filing.reset();
    if (!outcome.ok) {
        canvas.captureError = outcome.error;
        // An open popup shows the error itself, so only a failure without one goes to the log.
        if (!inPopup)
            journal().AddF(LogLevel::Fail, "画布报告记录失败：画布「%s」%s", canvas.title.c_str(),
                           outcome.error.c_str());
        return;
    }
    journal().AddF(LogLevel::Info, "画布报告记录成功：画布「%s」事件 %s", canvas.title.c_str(),
                   outcome.eventId.c_str());
    // ImGui allows this call only between BeginPopup and EndPopup, hence the flag.
    if (inPopup) ImGui::CloseCurrentPopup();
    closePopupState(canvas);
}

void drawPopupBody(CanvasHost& host, WaveCanvas& canvas, const ToolbarContext& context, CanvasReportShell& shell) {
    // Done first because a successful filing closes the popup, and then nothing more of the body
    // may be drawn.
    takeFiling(canvas, true);
    if (!canvas.reportPopupOpen) return;
    const bool filing = canvas.filing != nullptr;
    ImGui::TextUnformatted(tr("生成画布快照报告"));
    ImGui::Separator();
    ImGui::TextUnformatted(tr("报告存放路径"));
    field("##canvas_report_root", canvas.reportDir, std::max(60.0f, ImGui::GetContentRegionAvail().x - 120));
    ImGui::SameLine();
    // Read once, because chooseFolder sets folderFor between beginInert and endInert. Both calls
    // need the same value or ImGui's stacks become unbalanced. A dialog opened by another canvas
    // blocks the button too.
    const bool dialogOpen = !shell.folderFor.empty();
    beginInert(dialogOpen);
    if (ImGui::Button(tr("选择目录…")) && !dialogOpen) chooseFolder(canvas, shell);
    recordItem(canvas, 1);
    endInert(dialogOpen);
    ImGui::TextUnformatted(tr("报告命名"));
    field("##canvas_report_name", canvas.reportName, -1);
    ImGui::TextUnformatted(tr("事件命名"));
    field("##canvas_report_event", canvas.eventName, -1);
    ImGui::TextUnformatted(tr("备注（可选）"));
    field("##canvas_report_note", canvas.reportNote, -1);

    // The statistics date from the capture, so editing the fields here does not change whether
    // there are any.
    const bool noStats = canvas.captureStats.empty();
    beginInert(noStats);
    ImGui::Checkbox("##include_stats", &canvas.includeStats);
    endInert(noStats);
    recordItem(canvas, 3);
    itemTooltip(noStats ? tr("当前画布没有可统计的曲线通道。")
                        : tr("附带各曲线面板在快照时刻可见区间内已绑定通道的 max/min/rms/mean 统计。"));
    ImGui::SameLine();
    ImGui::TextUnformatted(tr("附带可视区间统计"));

    if (!canvas.captureError.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(Role::Warning));
        ImGui::TextWrapped("%s", canvas.captureError.c_str());
        ImGui::PopStyleColor();
    }
    const bool named = !canvas.reportDir.empty() && !canvas.reportName.empty();
    // Reset each frame so that no old rectangle remains while the button is not drawn. Unlike
    // recordRect's slots it holds two corners, not a corner and a size.
    canvas.openFolderButtonRect = {};
    if (named) {
        if (ImGui::Button(tr("打开报告目录"))) openCanvasReportFolder(host, canvas, shell);
        canvas.openFolderButtonRect = {ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                                       ImGui::GetItemRectMax().y};
    }
    ImGui::Separator();
    // Fixed before the button for the same reason as dialogOpen: fileCanvasSnapshot sets
    // canvas.filing in between.
    const bool canFile = named && canvas.captureReady && !filing;
    beginInert(!canFile);
    if (ImGui::Button(filing ? tr("正在记录…") : tr("记录到报告")) && canFile) fileCanvasSnapshot(canvas, context);
    endInert(!canFile);
    recordItem(canvas, 0);
    ImGui::SameLine();
    if (ImGui::Button(tr("关闭"))) {
        ImGui::CloseCurrentPopup();
        // Closing does not cancel a running filing.
        closePopupState(canvas);
    }
}

}  // namespace

std::string nowStampForCanvasReport() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same clock reading as the seconds; the remainder by 1000 keeps only the part
    // below a second, so 1234567 ms gives 567.
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03lld", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
    return text;
}

void plotSnapshotStats(const Panel& panel, const dsp::ChannelStore& store, double rate,
                       std::vector<report::ChannelStat>& rows) {
    const WaveWidget& w = panel.wave;
    const double t0 = w.visibleT0, t1 = w.visibleT1, o = w.timeOrigin;
    // The negated tests turn away NaN as well as empty or reversed ranges.
    if (!(rate > 0) || !(t1 > t0)) return;
    // Times become sample indices relative to the plot's origin. With rate 1000, origin 10 and a
    // view of 10.5 to 12 s, b is 500 and e is 2000.
    const double endPosition = (t1 - o) * rate;
    // A view that ends at or before the origin holds no samples. One that only starts before it
    // begins at 0, through sampleIndex.
    if (!(endPosition > 0)) return;
    const uint64_t b = sampleIndex((t0 - o) * rate);
    const uint64_t e = sampleIndex(endPosition);
    if (b >= e) return;
    char range[96];
    std::snprintf(range, sizeof range, "[%.3f, %.3f] s", t0, t1);
    std::vector<float> block(4096);
    for (size_t i = 0; i < w.traces.size(); ++i) {
        const TraceBind& trace = w.traces[i];
        if (trace.channel >= store.traceCount()) continue;
        const dsp::ChannelTrace* source = store.trace(trace.channel);
        uint64_t first = b, end = e;
        // A copy serves only the channel it was taken of: slots are reused as traces change.
        const bool copied = w.snapshotTaken && i < w.snapshotCopies.size() && w.snapshotCopies[i] &&
                            w.snapshotCopies[i]->slot() == trace.channel;
        if (copied) {
            // The copy counts from its own first sample, which sits at index start in the store.
            // With start 300, the range 500 to 2000 becomes 200 to 1700; with b at 100, first
            // becomes 0.
            const uint64_t start = i < w.copyStarts.size() ? w.copyStarts[i] : 0;
            // Also keeps the unsigned e - start below from wrapping around.
            if (start >= e) continue;
            first = b > start ? b - start : 0;
            end = e - start;
            source = w.snapshotCopies[i].get();
        }
        // Read once and used for both limits, so they agree even if the count moves on. With 1500
        // written, an end of 1700 is cut to 1500.
        const uint64_t written = source->samplesWritten();
        end = std::min(end, written);
        first = std::max(first, source->oldestHeld(written));
        if (first >= end) continue;
        uint64_t count = 0;
        // Infinite start values let the first finite sample replace both extremes. They cannot
        // reach a row, because a count of 0 is skipped below.
        double sum = 0, squares = 0, most = -INFINITY, least = INFINITY;
        source->readHeld(first, end, block.data(), block.size(), [&](uint64_t, const float* samples, uint64_t n) {
            for (uint64_t k = 0; k < n; ++k) {
                // Gain and offset are applied before anything is summed, so all figures are in
                // displayed units. Non-finite values are left out of the count too, which keeps
                // the divisors right.
                const double v = double(samples[k]) * trace.gain + trace.offset;
                if (!std::isfinite(v)) continue;
                ++count;
                sum += v;
                squares += v * v;
                most = std::max(most, v);
                least = std::min(least, v);
            }
        });
        if (count == 0) continue;
        report::ChannelStat row;
        row.panel = panel.title;
        row.range = range;
        // Unnamed channels are numbered from 1, so channel 0 is shown as CH1.
        row.channel = trace.name.empty() ? "CH" + std::to_string(unsigned(trace.channel) + 1) : trace.name;
        // Hidden traces get a row as well, marked as not visible.
        row.visible = !trace.hidden;
        row.max = most;
        row.min = least;
        row.mean = sum / double(count);
        // For the values 3 and 4 the mean is 3.5 and the rms is sqrt(25 / 2), about 3.54.
        row.rms = std::sqrt(squares / double(count));
        row.samples = count;
        row.basis = (trace.gain != 1.0 || trace.offset != 0.0) ? tr("显示换算值") : tr("原始值");
        rows.push_back(std::move(row));
    }
}

std::vector<report::ChannelStat> collectCanvasReportStats(const WaveCanvas& canvas, const dsp::ChannelStore& store,
                                                          const dsp::RunContext& context) {
    std::vector<report::ChannelStat> rows;
    if (!(context.sampleRate > 0)) return rows;
    for (const Panel& panel : canvas.panels)
        if (panel.kind == PanelKind::Plot && !panel.collapsed)
            plotSnapshotStats(panel, store, context.sampleRate, rows);
    return rows;
}

report::CanvasSnapshotMeta canvasSnapshotMeta(const WaveCanvas& canvas, const ToolbarContext& context) {
    report::CanvasSnapshotMeta meta;
    // The stamp is the one taken when the snapshot started, not the time of filing.
    meta.title = (canvas.eventName.empty() ? canvas.title : canvas.eventName) + " - " + canvas.captureStamp;
    meta.event_name = canvas.eventName;
    meta.time = canvas.captureStamp;
    meta.canvas_id = canvas.id;
    meta.canvas_title = canvas.title;
    meta.source_state = context.still ? tr("静止") : tr("停止采集");
    meta.hardware_interface = context.sourceName;
    meta.sample_rate_hz = context.sampleRateHz;
    meta.sample_type = context.sampleTypeName;
    meta.note = canvas.reportNote;
    // The statistics are passed along even when the box is unticked; this flag carries the choice.
    meta.include_statistics = canvas.includeStats;
    meta.statistics = canvas.captureStats;
    return meta;
}

bool reportButtonEnabled(const WaveCanvas& canvas, const ToolbarContext& c) {
    return c.configured && (c.still || !c.running) && !canvas.capturePending && !canvas.reportPopupOpen;
}

void startCanvasSnapshot(CanvasHost& host, WaveCanvas& canvas, const dsp::ChannelStore& store,
                         const dsp::RunContext& context, double x0, double y0, double x1, double y1) {
    canvas.capturePending = true;
    canvas.captureReady = false;
    canvas.captureRect = {x0, y0, x1, y1};
    // Stamp and statistics are taken in the frame that arms the capture, so they match the picture
    // rather than the moment of filing.
    canvas.captureStamp = nowStampForCanvasReport();
    canvas.captureStats = collectCanvasReportStats(canvas, store, context);
    // Must be empty before the capture is armed: runCanvasReportPopup takes any error text during
    // a pending capture as a failed capture.
    canvas.captureError.clear();
    canvas.capturePixels.clear();
    canvas.captureWidth = canvas.captureHeight = 0;
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 scale = io.DisplayFramebufferScale;
    // Interface coordinates are scaled to framebuffer pixels; at scale 2 a display 800 wide counts
    // as 1600.
    FbRect fb;
    if (!frameBufferRect(x0, y0, x1, y1, scale.x, scale.y, int32_t(io.DisplaySize.x * scale.x),
                         int32_t(io.DisplaySize.y * scale.y), fb)) {
        // Cleared here so that runCanvasReportPopup does not log the same failure again.
        canvas.capturePending = false;
        canvas.captureError = tr("画布这一帧没有可截图的可见区域");
        journal().AddF(LogLevel::Fail, "画布报告截图失败：画布「%s」没有可见区域", canvas.id.c_str());
        return;
    }
    armCanvasCapture(host, canvas, fb);
}

void runCanvasReportPopup(CanvasHost& host, WaveCanvas& canvas, const ToolbarContext& context,
                          CanvasReportShell& shell) {
    // A capture that failed after being armed ends here; pending is cleared, so it is logged once.
    if (canvas.capturePending && !canvas.captureReady && !canvas.captureError.empty()) {
        canvas.capturePending = false;
        journal().AddF(LogLevel::Fail, "画布报告截图失败：%s", canvas.captureError.c_str());
    }
    // Runs once per capture, since reportPopupOpen is set inside. The folder and names get
    // defaults only where empty, so earlier entries survive.
    if (canvas.captureReady && !canvas.reportPopupOpen) {
        canvas.capturePending = false;
        // Has to run in the same ImGui id scope as the BeginPopup below, or the two ids differ.
        ImGui::OpenPopup("##canvas_snapshot_report");
        canvas.reportPopupOpen = true;
        if (canvas.reportDir.empty()) {
            std::error_code ec;
            canvas.reportDir = fs::current_path(ec).string();
        }
        if (canvas.reportName.empty()) canvas.reportName = canvas.title;
        if (canvas.eventName.empty()) canvas.eventName = canvas.title;
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        // Keeps the popup 12 units inside the work area. In an area 1280 wide starting at 0, x is
        // at most 1280 - 12 - 560 = 708, so a button at 900 gives 708. The inner max keeps the
        // upper bound from falling below the lower one in a narrow window, which std::clamp
        // requires.
        const float x = std::clamp(canvas.reportButtonRect[0], vp->WorkPos.x + 12,
                                   std::max(vp->WorkPos.x + 12, vp->WorkPos.x + vp->WorkSize.x - 12 - 560));
        const float y = std::clamp(canvas.reportButtonRect[3] + 4, vp->WorkPos.y + 12,
                                   std::max(vp->WorkPos.y + 12, vp->WorkPos.y + vp->WorkSize.y - 12 - 300));
        ImGui::SetNextWindowPos(ImVec2(x, y));
    }
    if (!canvas.reportPopupOpen) return;

    std::vector<std::string> chosen;
    // The id is compared first, so another canvas does not take a result that is not its own.
    if (shell.folderFor == canvas.id && shell.dialogs.poll(chosen)) {
        shell.folderFor.clear();
        // An empty result leaves the folder as it was.
        if (!chosen.empty() && !chosen[0].empty()) canvas.reportDir = chosen[0];
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(std::min(560.0f, vp->WorkSize.x - 24), std::min(300.0f, vp->WorkSize.y - 24)));
    if (ImGui::BeginPopup("##canvas_snapshot_report", ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse)) {
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        recordRect(canvas, 2, pos, ImVec2(pos.x + size.x, pos.y + size.y));
        drawPopupBody(host, canvas, context, shell);
        ImGui::EndPopup();
    } else if (shell.folderFor != canvas.id) {
        closePopupState(canvas);  // closed by a click outside or Escape
    }
}

// Canvases with an open popup are passed over, because drawPopupBody takes their outcome and shows
// errors there.
void pollCanvasReportFilings(CanvasHost& host) {
    for (WaveCanvas& canvas : host.canvases)
        if (!canvas.reportPopupOpen) takeFiling(canvas, false);
    CanvasReportFiling::Outcome outcome;
    auto& orphans = host.orphanFilings;
    for (size_t i = 0; i < orphans.size();) {
        if (!finished(*orphans[i], outcome)) {
            ++i;
            continue;
        }
        if (outcome.ok)
            journal().AddF(LogLevel::Info, "画布报告记录成功：画布「%s」事件 %s", orphans[i]->canvasTitle.c_str(),
                           outcome.eventId.c_str());
        else
            journal().AddF(LogLevel::Fail, "画布报告记录失败：画布「%s」%s", orphans[i]->canvasTitle.c_str(),
                           outcome.error.c_str());
        // The next filing moves into slot i, so i is not advanced.
        orphans.erase(orphans.begin() + long(i));
    }
}

// The move leaves the canvas without a filing, so the outcome is not handled twice.
void keepFilingOf(CanvasHost& host, WaveCanvas& canvas) {
    if (canvas.filing) host.orphanFilings.push_back(std::move(canvas.filing));
}

void finishCanvasReportFilings(CanvasHost& host) {
    // Everything goes to the orphan list first, so one loop waits for all of it, including filings
    // whose popup is still open. The final poll then finds each one ready, logs it and removes it.
    for (WaveCanvas& canvas : host.canvases) keepFilingOf(host, canvas);
    for (auto& filing : host.orphanFilings)
        if (filing->result.valid()) filing->result.wait();
    pollCanvasReportFilings(host);
}

}  // namespace gui
