/*
 * Draws the strip of page-wide controls and the deck of canvas tiles, and carries out what was
 * clicked there. Each frame drawCanvasHost takes over a newly read arrangement, gets the canvases
 * to show from the deck code, gives each a tile and draws title row, body and report popup in it.
 * The splitters come last and change the weights that the next frame's tiling uses. A click on a
 * tile's × only marks the canvas; erasing waits until the drawing loops are done, because they
 * hold references into host.canvases.
 */
#include "gui/canvas/CanvasHostView.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/FramePacing.h"
#include "app/IniIdEntry.h"
#include "app/StatusSlot.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/CanvasBody.h"
#include "gui/canvas/CanvasDeck.h"
#include "gui/canvas/EditLock.h"
#include "gui/canvas/FrameReadBack.h"
#include "gui/canvas/HostNotice.h"
#include "gui/canvas/PanelKindOps.h"

namespace gui {

namespace {

OperationLog& journal() { return OperationLog::Instance(); }

// The arrangement read from imgui.ini, handed to the host on its next frame, and the one to write.
int g_iniLayout = kDeckAutoColumns;
// True from the moment an arrangement is read until a frame takes it. Without the flag,
// g_iniLayout would replace the user's choice on every frame.
bool g_iniRead = false;
// Refreshed by drawCanvasHost each frame, because the entry's getter has no host to ask.
int g_currentLayout = kDeckAutoColumns;

IniIdEntry g_deckEntry{"Deck", kDeckAutoColumns, kDeckLayoutCount,
                       [](int id) {
                           g_iniLayout = id;
                           g_iniRead = true;
                       },
                       [] { return g_currentLayout; }};

// Corners of the item submitted last, in screen coordinates, so call it before submitting another
// item.
Rect4 itemRect() {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return {a.x, a.y, b.x, b.y};
}

// Values 1 to 4 are column counts. A value without its own case reads as automatic tiling.
const char* layoutName(int layout) {
    switch (layout) {
        case 1:
            return tr("1 列");
        case 2:
            return tr("2 列");
        case 3:
            return tr("3 列");
        case 4:
            return tr("4 列");
        case kDeckTabs:
            return tr("标签页");
        default:
            return tr("自动平铺");
    }
}

void layoutCombo(CanvasHost& host) {
    ImGui::SetNextItemWidth(110);
    const bool open = ImGui::BeginCombo("##deck_layout", layoutName(host.deck.layout));
    host.deckComboRect = itemRect();
    if (open) {
        for (int layout = 0; layout < kDeckLayoutCount; ++layout)
            if (ImGui::Selectable(layoutName(layout), layout == host.deck.layout)) {
                host.deck.layout = layout;
                // A maximised canvas would hide the arrangement just picked, so picking any entry,
                // even the current one, ends the maximising.
                host.deck.maximised.clear();
            }
        ImGui::EndCombo();
    }
    itemTooltip(
        tr("画布的排列方式：按新建顺序平铺（自动为 1 / 2 / 3 列，或固定列数），或以标签页方式一次显示一个。\n"
           "平铺时双击画布标题行可将其放大到整个画布区，再双击恢复。"));
}

// The tab row of the tabs arrangement: one button per canvas, titles drawn as text.
void tabRow(CanvasHost& host, const std::string& shownId) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, 4));
    for (const WaveCanvas& canvas : host.canvases) {
        // The title is data and may contain "##", which a button label would cut off there. So the
        // button is labelled "##tab", sized for the whole text, and the text is painted over it.
        const std::string title = deckTitle(canvasWindowLabel(canvas));
        const ImGuiStyle& style = ImGui::GetStyle();
        const ImVec2 text = ImGui::CalcTextSize(title.c_str(), nullptr, false);
        ImGui::PushID(canvas.id.c_str());
        // Fixed before the button, whose click changes deck.selected, so that the colour's push
        // and pop stay paired.
        const bool selected = canvas.id == shownId;
        if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
        if (ImGui::Button("##tab", ImVec2(text.x + 2 * style.FramePadding.x, ImGui::GetFrameHeight())))
            host.deck.selected = canvas.id;
        if (selected) ImGui::PopStyleColor();
        const ImVec2 at = ImGui::GetItemRectMin();
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
                                            ImGui::GetColorU32(ImGuiCol_Text), title.c_str());
        ImGui::PopID();
        ImGui::SameLine();
    }
    // Ends the row that the last button's SameLine left open; otherwise the tiles' origin would be
    // taken beside the tabs.
    ImGui::NewLine();
    ImGui::PopStyleVar();
}

// The tile's title row: the title as text, the "×" at the right; a double-click maximises.
void titleRow(CanvasHost& host, WaveCanvas& canvas) {
    const std::string title = deckTitle(canvasWindowLabel(canvas));
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float h = ImGui::GetFrameHeight();
    // Leaves room for a 4 pixel gap and the square ×: with a width of 300 and h of 20, the title
    // gets 276. The lower bound of 1 matters in a very narrow tile, since ImGui asserts on an
    // invisible button of size zero.
    ImGui::InvisibleButton("##title", ImVec2(std::max(1.0f, width - h - 4), h));
    canvas.titleRect = itemRect();
    // The double-click is a toggle: it stores this canvas's id, or clears it when this canvas is
    // already the maximised one. Tabs show one canvas at a time, so it does nothing there.
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0) && host.deck.layout != kDeckTabs)
        host.deck.maximised = host.deck.maximised == canvas.id ? std::string() : canvas.id;
    // Spans the full width and is painted before the ×, which therefore appears on top of it.
    ImGui::GetWindowDrawList()->AddRectFilled(
        start, ImVec2(start.x + width, start.y + h),
        ImGui::GetColorU32(canvas.focused ? ImGuiCol_TitleBgActive : ImGuiCol_TitleBg));
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(start.x + ImGui::GetStyle().FramePadding.x, start.y + ImGui::GetStyle().FramePadding.y),
        ImGui::GetColorU32(ImGuiCol_Text), title.c_str());
    ImGui::SameLine(0, 4);
    if (ImGui::Button("×", ImVec2(h, h))) canvas.closeRequested = true;
    canvas.closeButtonRect = itemRect();
    itemTooltip(tr("关闭并销毁本画布（连同其中所有面板）。"));
}

// Draws one draggable boundary. `r` is relative to `origin`, while `recorded` gets x, y, width and
// height relative to the main viewport. The tiles of this frame are already placed, so a drag
// shows in the next one.
void deckSplitter(const char* id, const DeckRect& r, const ImVec2& origin, bool vertical, std::vector<double>& weights,
                  uint64_t index, float space, DeckRect& recorded) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x + r.x, origin.y + r.y));
    // All splitters of one direction share the same `id` text; the index keeps them apart.
    ImGui::PushID(int(index));
    ImGui::InvisibleButton(id, ImVec2(std::max(1.0f, r.w), std::max(1.0f, r.h)));
    const ImGuiCol colour = ImGui::IsItemActive()    ? ImGuiCol_ButtonActive
                            : ImGui::IsItemHovered() ? ImGuiCol_Button
                                                     : ImGuiCol_Separator;
    ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                              ImGui::GetColorU32(colour));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive())
        ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    // Movement since the last frame only, so a drag adds up from small steps: 3 pixels and then 2
    // nudge the weights twice, by 3 and by 2.
    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    const float d = vertical ? delta.x : delta.y;
    if (ImGui::IsItemActive() && d != 0) nudgeDeckWeights(weights, index, space, d);
    const ImVec2 vp = ImGui::GetMainViewport()->Pos;
    recorded = {ImGui::GetItemRectMin().x - vp.x, ImGui::GetItemRectMin().y - vp.y, r.w, r.h};
    ImGui::PopID();
}

// Works in passes: every marked canvas first lets its panels leave while the whole list is still
// in place, then has its running report kept, and only then is erased.
void closeRequested(CanvasHost& host, const ToolbarContext& context) {
    bool any = false;
    for (WaveCanvas& canvas : host.canvases) {
        if (!canvas.closeRequested) continue;
        any = true;
        journal().AddF(LogLevel::Info, "关闭并销毁画布「%s」（里面 %zu 个面板一起删）", canvas.title.c_str(),
                       canvas.panels.size());
        panelsLeaving(canvas, canvasToolbarContext(context, canvas));
    }
    if (!any) return;
    // A report still being written has to outlive its canvas, so the host takes it before the
    // erase drops the canvas's own hold on it.
    for (WaveCanvas& canvas : host.canvases)
        if (canvas.closeRequested) keepFilingOf(host, canvas);
    host.canvases.erase(std::remove_if(host.canvases.begin(), host.canvases.end(),
                                       [](const WaveCanvas& c) { return c.closeRequested; }),
                        host.canvases.end());
    // The erase shifts the canvases behind the gap, so the capture's target must be found again.
    retargetCanvasCapture(host);
}

}  // namespace

void installDeckIniEntry() { installIniIdEntry(g_deckEntry); }

void drawCanvasStrip(CanvasHost& host, bool editable) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
    gateEditable(editable);
    // The click is also checked against `editable` here, so a locked page adds nothing whatever
    // the gate lets through.
    if (ImGui::Button(tr("＋画布")) && editable) {
        addCanvas(host);
        journal().Add(LogLevel::Info, "新建一个画布（空白，曲线面板在里面加）");
    }
    ungateEditable(editable);
    host.addCanvasButtonRect = itemRect();
    lockedTooltip(editable, tr("新建一个画布：它排在画布区里，按新建顺序平铺，或在标签页之间切换。\n"
                               "新画布为空，曲线面板需在其中单独添加。"));
    ImGui::SameLine();
    ImGui::TextDisabled(
        "%s", korvessan::trFmt("画布 %zu 个 / 面板 %zu 个", host.canvases.size(), size_t(panelCount(host))).c_str());
    itemTooltip(
        tr("画布标题行右侧的 × 会销毁该画布及其中的所有面板，而非隐藏。\n"
           "如需保留但不显示，请勿关闭：可改用标签页排列，或双击另一画布的标题行将其放大。\n"
           "排列方式由 ImGui 记录（imgui.ini），画布布局 JSON 不保存几何信息。"));
    ImGui::SameLine();
    layoutCombo(host);
    const std::string& notice = takeNotice(host, ImGui::GetTime());
    if (!notice.empty()) {
        // In the rest of the strip's row, so that showing it moves nothing below.
        StatusRow row;
        row.add(notice, col(Role::Warning));
        ImGui::SameLine();
        row.draw("##notice");
        // Asks for a frame just after the notice expires, so that it disappears without any input.
        // With 1.5 s left, the frame is due within 1.51 s.
        requestFrameWithin(std::max(0.0, host.noticeShownAt + kNoticeSeconds - ImGui::GetTime()) + 0.01);
    }
    ImGui::PopStyleVar();
}

void drawCanvasHost(CanvasHost& host, const dsp::ChannelStore& store, const dsp::RunContext& run,
                    const ToolbarContext& context, bool editable, const PerCanvasHook& hook, CanvasReportShell& shell) {
    if (g_iniRead) {
        host.deck.layout = g_iniLayout;
        g_iniRead = false;
    }
    // Comes after the hand-over above; otherwise the arrangement offered for writing would lag
    // behind the one just read.
    g_currentLayout = host.deck.layout;
    ImVec2 size = ImGui::GetContentRegionAvail();
    size.y = std::max(size.y, 160.0f);
    ImGui::BeginChild("##canvas_dock", size, false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Refilled below only when several tiles are shown, so no splitter rects linger from an
    // earlier arrangement.
    host.deck.columnSplitters.clear();
    host.deck.rowSplitters.clear();
    if (host.canvases.empty()) {
        ImGui::TextDisabled("%s", tr("当前没有画布：点击上方的「＋画布」新建（仅停止时可操作）。"));
    } else {
        std::vector<std::string> ids;
        for (const WaveCanvas& c : host.canvases) ids.push_back(c.id);
        // Indices into `ids`, which has the order of host.canvases, so they serve for both. The
        // tab row and the tiles rely on at least one coming back for a non-empty list.
        const std::vector<uint64_t> shown = deckShown(host.deck, ids);
        const bool tabs = host.deck.layout == kDeckTabs;
        if (tabs) tabRow(host, ids[shown[0]]);
        // Taken after the tab row, so the tiles begin below it and share only the height that is
        // left.
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        const ImVec2 area = ImGui::GetContentRegionAvail();
        std::vector<DeckRect> tiles;
        DeckGrid grid;
        // One canvas fills the area and `grid` stays empty, so the splitter loops below do
        // nothing.
        if (shown.size() == 1) {
            tiles = {{0, 0, area.x, area.y}};
        } else {
            grid = tileDeck(shown.size(), deckColumns(shown.size(), host.deck.layout), host.deck.columnWeights,
                            host.deck.rowWeights, area.x, area.y);
            tiles = grid.tiles;
        }
        for (size_t k = 0; k < shown.size(); ++k) {
            // `k` counts tiles and `index` counts canvases: with only the third canvas shown, k is
            // 0 and index is 2.
            const uint64_t index = shown[k];
            WaveCanvas& canvas = host.canvases[index];
            ImGui::SetCursorScreenPos(ImVec2(origin.x + tiles[k].x, origin.y + tiles[k].y));
            // Keys the tile's ImGui state to the canvas, not to its place, so it follows the
            // canvas when the tiling changes.
            ImGui::PushID(canvas.id.c_str());
            ImGui::BeginChild("##tile", ImVec2(std::max(1.0f, tiles[k].w), std::max(1.0f, tiles[k].h)), true,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
            const ImVec2 vp = ImGui::GetMainViewport()->Pos;
            const ImVec2 pos = ImGui::GetWindowPos(), extent = ImGui::GetWindowSize();
            canvas.windowRect = {pos.x - vp.x, pos.y - vp.y, pos.x + extent.x - vp.x, pos.y + extent.y - vp.y};
            titleRow(host, canvas);
            const ToolbarContext own = canvasToolbarContext(context, canvas);
            drawCanvasBody(index, canvas, host, store, run, own, editable, hook);
            runCanvasReportPopup(host, canvas, own, shell);
            ImGui::EndChild();
            ImGui::PopID();
        }
        for (size_t i = 0; i < grid.columnSplitters.size(); ++i) {
            // The new element is filled before the next emplace_back, which may move the vector's
            // storage.
            host.deck.columnSplitters.emplace_back();
            deckSplitter("##deck_column", grid.columnSplitters[i], origin, true, host.deck.columnWeights, i,
                         grid.spaceX, host.deck.columnSplitters.back());
        }
        for (size_t i = 0; i < grid.rowSplitters.size(); ++i) {
            host.deck.rowSplitters.emplace_back();
            deckSplitter("##deck_row", grid.rowSplitters[i], origin, false, host.deck.rowWeights, i, grid.spaceY,
                         host.deck.rowSplitters.back());
        }
    }
    ImGui::EndChild();
    closeRequested(host, context);
    pollCanvasReportFilings(host);
}

}  // namespace gui
