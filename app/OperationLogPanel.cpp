/*
 * Draws the operation log as a collapsible panel with filters and automatic scrolling. Each `Draw`
 * fetches the log into `entries`, rebuilds the index list `visible` when a filter is on, then
 * draws the header, context menu and rows, and last adjusts the scroll position. `visible` holds
 * positions in `entries`, so the two are cleared together. Filters changed in the context menu
 * work from the next frame on, since the rebuild has already run.
 */
#include "app/OperationLogPanel.h"

#include <string>

#include "app/services/LangCatalog.h"
#include "app/Theme.h"

namespace {

// Bytes of multi-byte UTF-8 characters lie outside A-Z and pass unchanged.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(const char* text, size_t n) {
    std::string out(text, n);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

ImVec4 levelColor(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return gui::col(gui::Role::Info);
        case LogLevel::Warn:
            return gui::col(gui::Role::Warning);
        case LogLevel::Fail:
            return gui::col(gui::Role::Error);
    }
    return gui::col(gui::Role::Text);
}

}  // namespace

// Empties the shared log as well as the panel. The level switches and the keyword stay as they
// are.
void OperationLogPanel::Init(uint64_t cap) {
    capacity = cap;
    entries.clear();
    visible.clear();
    following = true;
    lastScrollTarget = -1;
    filtered = false;
    expanded = false;
    collapsedHeight = 0;
    OperationLog::Instance().Clear();
}

void OperationLogPanel::Clear() {
    entries.clear();
    visible.clear();
    following = true;
    // Forgets the old target; otherwise the smaller scroll position of the emptied list could look
    // like scrolling up.
    lastScrollTarget = -1;
    OperationLog::Instance().Clear();
}

bool OperationLogPanel::IsVisible(LogLevel level) const {
    switch (level) {
        case LogLevel::Info:
            return showInfo;
        case LogLevel::Warn:
            return showWarn;
        case LogLevel::Fail:
            return showFail;
    }
    return true;
}

// Ignores case for ASCII letters: `err` finds `ERROR`. An empty keyword matches everything.
bool OperationLogPanel::MatchFilter(const std::string& text) const {
    if (!filter[0]) return true;
    return lowered(text.data(), text.size()).find(lowered(filter, std::char_traits<char>::length(filter))) !=
           std::string::npos;
}

void OperationLogPanel::RebuildVisible() {
    filtered = filter[0] || !showInfo || !showWarn || !showFail;
    // `visible` may be stale after this return, so it counts only while `filtered` is true.
    if (!filtered) return;
    visible.clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        const LogEntry& e = entries[i];
        if (IsVisible(e.level) && MatchFilter(e.text)) visible.push_back(static_cast<uint32_t>(i));
    }
}

std::string OperationLogPanel::VisibleText() const {
    std::string out;
    // Covers every shown entry, also those scrolled out of view, one line of time, tag and text
    // each.
    for (size_t i = 0; i < ShownCount(); ++i) {
        const LogEntry& e = Shown(i);
        out += e.time;
        out += ' ';
        out += logLevelTag(e.level);
        out += ' ';
        out += e.text;
        out += '\n';
    }
    return out;
}

void OperationLogPanel::CopyVisibleToClipboard() const { ImGui::SetClipboardText(VisibleText().c_str()); }

void OperationLogPanel::DrawContextMenu() {
    // Attaches to the current window: the scrolling child when expanded, the outer box when
    // collapsed.
    if (!ImGui::BeginPopupContextWindow("##ctx")) return;
    if (ImGui::MenuItem(gui::tr("清空日志"))) Clear();
    if (ImGui::MenuItem(gui::tr("复制可见日志"))) CopyVisibleToClipboard();
    ImGui::Separator();
    ImGui::MenuItem(gui::tr("自动滚动"), nullptr, &autoScroll);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", gui::tr("勾选后自动滚动到最新一条。向上翻看历史时会自动暂停（无需取消勾选），\n"
                                        "滚回底部后自动恢复。此项显示的是设置状态，不是当前是否正在跟随。"));
    const char* followState = !autoScroll ? gui::tr("（已关闭自动滚动）")
                              : following ? gui::tr("跟随中")
                                          : gui::tr("（已向上翻看，跟随已暂停）");
    ImGui::TextDisabled("%s", followState);
    ImGui::Separator();
    ImGui::TextDisabled("%s", gui::tr("级别过滤"));
    ImGui::MenuItem(gui::tr("信息"), nullptr, &showInfo);
    ImGui::MenuItem(gui::tr("警告"), nullptr, &showWarn);
    ImGui::MenuItem(gui::tr("错误"), nullptr, &showFail);
    ImGui::Separator();
    ImGui::TextDisabled("%s", gui::tr("关键字过滤"));
    ImGui::SetNextItemWidth(220);
    // `filter` must stay an array: `sizeof` gives the whole buffer, terminator included.
    ImGui::InputTextWithHint("##filter", gui::tr("输入关键字..."), filter, sizeof filter);
    ImGui::Separator();
    ImGui::TextDisabled(gui::tr("共 %d 条 / 显示 %d 条 / 上限 %d 条"), static_cast<int>(entries.size()),
                        static_cast<int>(ShownCount()), static_cast<int>(capacity));
    if (gui::currentLang() == gui::Lang::English) {
        ImGui::Separator();
        ImGui::TextDisabled("%s",
                            gui::tr("日志正文不翻译：由引擎的日志宏直接生成。\n如需保存，请使用「复制可见日志」。"));
    }
    ImGui::EndPopup();
}

void OperationLogPanel::DrawRows() {
    ImGuiListClipper clipper;
    // Only rows in view are submitted. Their positions come from one row height, so each row must
    // keep the same height.
    clipper.Begin(static_cast<int>(ShownCount()));
    const ImVec4 muted = gui::col(gui::Role::TextMuted);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const LogEntry& e = Shown(static_cast<size_t>(row));
            ImGui::TextColored(muted, "%s", e.time.c_str());
            ImGui::SameLine(0, 8);
            ImGui::TextColored(levelColor(e.level), "%s", logLevelTag(e.level));
            ImGui::SameLine(0, 8);
            ImGui::TextUnformatted(e.text.c_str());
        }
    }
}

void OperationLogPanel::FollowBottom() {
    const float max = ImGui::GetScrollMaxY();
    const float y = ImGui::GetScrollY();
    // Below the last target means the user scrolled up: target 500 and y 460 stop following. New
    // rows raise only `max`, so y 500 with `max` 540 still follows.
    if (lastScrollTarget >= 0 && y < lastScrollTarget - 0.5f) following = false;
    // Comes second, so being at the bottom wins, as when the list shrinks and y is clamped to a
    // smaller `max`.
    if (y >= max - 0.5f) following = true;
    if (autoScroll) {
        if (wasAutoScroll) {
            if (following) {
                ImGui::SetScrollY(max);
                lastScrollTarget = max;
            } else {
                lastScrollTarget = -1;
            }
        } else {
            following = true;
            wasAutoScroll = true;
            ImGui::SetScrollY(max);
            lastScrollTarget = max;
        }
    } else {
        wasAutoScroll = false;
        lastScrollTarget = -1;
    }
}

void OperationLogPanel::Draw(const char* id, ImVec2 size) {
    OperationLog::Instance().Fetch(entries, capacity);
    ImGui::PushID(id);
    RebuildVisible();

    // The box height is chosen before the header can change `expanded`, so a click resizes the box
    // in the next frame.
    const bool wasExpanded = expanded;
    // Dear ImGui 1.86 child windows cannot size themselves: a collapsed one is one header high.
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 outer = wasExpanded ? size : ImVec2(0, ImGui::GetFrameHeight() + 2 * style.WindowPadding.y);
    ImGui::BeginChild("##日志框", outer, true);

    std::string header = gui::tr("操作日志");
    if (!entries.empty()) {
        header += gui::tr("：");
        header += std::to_string(entries.size());
        header += gui::tr(" 条");
    }
    // The fixed ID after `###` keeps the header the same item while the count in its label
    // changes.
    header += "###操作日志_框";
    ImGui::SetNextItemOpen(expanded, ImGuiCond_Always);
    expanded = ImGui::CollapsingHeader(header.c_str());

    if (expanded) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2));
        ImGui::BeginChild(gui::trLabel("操作日志###scroll").c_str(), ImVec2(0, 0), false,
                          ImGuiWindowFlags_HorizontalScrollbar);
        DrawContextMenu();
        DrawRows();
        FollowBottom();
        ImGui::EndChild();
        ImGui::PopStyleVar();
    } else {
        DrawContextMenu();
    }
    const float height = ImGui::GetWindowHeight();
    ImGui::EndChild();
    // A frame that has just collapsed still has the expanded height, so it is not measured.
    if (!wasExpanded && !expanded) collapsedHeight = height;
    ImGui::PopID();
}
