/*
 * Lays out forms: labels whose fields start at one column, captions with a line, and two stacked
 * sections that share a height. The row and caption functions work on Dear ImGui's current window
 * and cursor. The section functions are plain arithmetic, with nudgeSectionWeight changing the
 * kind of weight that layoutSections takes.
 */
#include "app/FormLayout.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/Theme.h"

namespace gui {

// Returns the screen x at which the field starts. With a minimum of 78, a label of 50 plus 8
// spacing puts it at x0 + 78, one of 90 at x0 + 98.
float formRowLabel(const char* label, float minLabelWidth) {
    const float x0 = ImGui::GetCursorScreenPos().x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    const float w = ImGui::GetItemRectSize().x + ImGui::GetStyle().ItemSpacing.x;
    const float column = x0 + std::max(w, minLabelWidth);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // SameLine counts from the window's scrolled content, so the screen position is converted
    // first.
    ImGui::SameLine(column - (window->Pos.x - window->Scroll.x), -1.0f);
    return column;
}

float formRowLabel(const char* label) { return formRowLabel(label, 6.0f * ImGui::GetFontSize()); }

// Passing the result to formRowLabel as minLabelWidth lines up the rows; null and empty labels are
// skipped.
float formLabelColumnWidth(const char* const* labels, int count) {
    float width = 6.0f * ImGui::GetFontSize();
    for (int i = 0; i < count; ++i) {
        if (!labels[i] || !labels[i][0]) continue;
        width = std::max(width, ImGui::CalcTextSize(labels[i]).x + ImGui::GetStyle().ItemSpacing.x);
    }
    return width;
}

float formFieldWidth() { return std::min(ImGui::GetContentRegionAvail().x, 320.0f); }

bool sliderDouble(const char* label, double* value, double minimum, double maximum, const char* format) {
    if (minimum > maximum) maximum = minimum;
    return ImGui::SliderScalar(label, ImGuiDataType_Double, value, &minimum, &maximum, format, 0);
}

// Dear ImGui 1.86 has no separator with text: the caption sits on a line that runs to the right edge.
void sectionText(const char* caption) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 textSize = ImGui::CalcTextSize(caption, nullptr, true);
    const ImVec2 pos = window->DC.CursorPos;
    const float pad = style.FramePadding.y;
    const float right = pos.x + ImGui::GetContentRegionAvail().x;
    const ImRect bb(pos, ImVec2(right, pos.y + textSize.y + 2 * pad));
    // Advances the cursor before ItemAdd can report the caption as clipped, so the content height
    // does not depend on what is visible.
    ImGui::ItemSize(bb.GetSize());
    if (!ImGui::ItemAdd(bb, 0)) return;
    const float textX = pos.x + 3.0f + style.ItemInnerSpacing.x * 2;
    const float midY = bb.GetCenter().y;
    ImDrawList* draw = window->DrawList;
    const ImU32 line = ImGui::GetColorU32(ImGuiCol_Separator);
    draw->AddText(ImVec2(textX, pos.y + pad), ImGui::GetColorU32(ImGuiCol_Text), caption);
    const float after = textX + textSize.x + style.ItemInnerSpacing.x;
    if (after < right) draw->AddLine(ImVec2(after, midY), ImVec2(right, midY), line);
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    if (max.y > min.y) {
        const ImVec4 accent = col(Role::Accent);
        draw->AddRectFilled(ImVec2(min.x, min.y + 1), ImVec2(min.x + 3, max.y - 1),
                            ImGui::GetColorU32(ImVec4(accent.x, accent.y, accent.z, 0.95f)), 0.0f);
    }
}

SectionSizes layoutSections(float available, double weight, bool firstOpen, bool secondOpen, float collapsedHeight,
                            float minSection, float splitterHeight, float gap) {
    SectionSizes out;
    float H = available;
    const float c = std::max(collapsedHeight, 0.0f);
    if (!firstOpen && !secondOpen) {
        out.first = c;
        out.second = c;
        return out;
    }
    if (firstOpen != secondOpen) {
        H = std::max(H, 0.0f);
        gap = std::max(gap, 0.0f);
        // With 400 available, 24 collapsed and a gap of 6, the open section gets 370.
        const float open = std::max(H - c - gap, c);
        out.first = firstOpen ? open : c;
        out.second = firstOpen ? c : open;
        return out;
    }
    const float m = std::max(minSection, 0.0f);
    if (H >= splitterHeight + 2 * m) {
        out.splitter = splitterHeight;
        H -= splitterHeight;
    }
    H = std::max(H, 0.0f);
    if (2 * m > H) {
        out.first = H / 2;
    } else {
        // The second section's minimum wins over the weight: with 394 left, a minimum of 80 and
        // weight 0.9, the 354.6 is cut to 314 and the second gets 80.
        out.first = std::min(H - m, std::max(m, static_cast<float>(weight * static_cast<double>(H))));
    }
    out.second = H - out.first;
    return out;
}

void nudgeSectionWeight(double& weight, float delta, float total, float minPixels, float minFraction) {
    if (total <= 1) return;
    // The stricter limit counts: 80 pixels of 400 are 0.2, so the weight stays within 0.2 to 0.8.
    // Where the limits meet or cross, in too small a total, the weight is left alone.
    const double lo = std::max(static_cast<double>(minFraction), static_cast<double>(minPixels) / total);
    const double hi = 1.0 - lo;
    if (hi > lo) weight = std::min(hi, std::max(lo, weight + static_cast<double>(delta) / total));
}

}  // namespace gui
