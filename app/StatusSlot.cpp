/*
 * Draws status lines whose space does not depend on their text. StatusRow collects lines through
 * add and draws them over one invisible button, which takes the place and answers the hover.
 * reservedStatusLine measures the alternatives first, draws the shown text and then moves the
 * cursor down to the reserved height.
 */
#include "app/StatusSlot.h"

#include <imgui_internal.h>

#include <algorithm>

#include "app/TextWrap.h"

namespace gui {

namespace {

constexpr const char* kGap = "   ";

void explain(const std::string& text) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(35 * ImGui::GetFontSize());
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

}  // namespace

void StatusRow::add(std::string text, const ImVec4& colour, std::string explanation) {
    lines_.push_back({std::move(text), colour, std::move(explanation)});
}

void StatusRow::draw(const char* id) const {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // At least 1, because InvisibleButton asserts on a zero size.
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // As tall as the row it continues (a text line, or a row of buttons), one frame when it starts one.
    const float rowHeight = ImGui::GetCurrentWindow()->DC.CurrLineSize.y;
    const float height = rowHeight > 0 ? rowHeight : ImGui::GetFrameHeight();
    ImGui::InvisibleButton(id, ImVec2(width, height));
    const float right = at.x + width;
    const float gap = ImGui::CalcTextSize(kGap).x;
    float x = at.x;
    bool cut = false;
    for (const Line& line : lines_) {
        const char* text = line.text.c_str();
        const ImVec2 size = ImGui::CalcTextSize(text, text + line.text.size());
        const float y = at.y + (height - size.y) / 2;
        if (x < right) {
            ImGui::PushStyleColor(ImGuiCol_Text, line.colour);
            ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), ImVec2(x, y), ImVec2(right, y + size.y), right, right,
                                      text, text + line.text.size(), &size);
            ImGui::PopStyleColor();
        }
        // x runs on past the edge so that lines left out also count as cut: in a row 100 wide with
        // gap 10, lines of 60 and 50 end at 60 and 120, so the second sets it.
        cut = cut || x + size.x > right;
        x += size.x + gap;
    }
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    std::string whole;
    for (const Line& line : lines_) {
        // With nothing cut, a line without an explanation is already readable in the row; with a
        // cut, the tooltip repeats the lines in full.
        if (!cut && line.explanation.empty()) continue;
        if (!whole.empty()) whole += "\n\n";
        whole += line.text;
        if (!line.explanation.empty()) whole += "\n" + line.explanation;
    }
    if (!whole.empty()) explain(whole);
}

void reservedStatusLine(const char* shown, std::initializer_list<const char*> alternatives, const ImVec4& colour,
                        const char* explanation) {
    float reserved = 0;
    for (const char* text : alternatives) reserved = std::max(reserved, wrappedTextHeight(text));
    const float top = ImGui::GetCursorPosY();
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    wrappedText(shown);
    ImGui::PopStyleColor();
    if (explanation && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", explanation);
    // ImGui leaves the cursor one item spacing below the text, so the same spacing is added here.
    // The cursor is only moved down, so a shown text taller than the alternatives keeps its own
    // height.
    const float below = top + reserved + ImGui::GetStyle().ItemSpacing.y;
    if (ImGui::GetCursorPosY() < below) ImGui::SetCursorPosY(below);
}

}  // namespace gui
