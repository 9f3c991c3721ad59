#include "gui/panels/DataTerminalViewDisplay.h"

#include <algorithm>

#include "app/services/LangCatalog.h"

namespace gui {

namespace {

double lineHeightOf(const std::string& line, float natural, float wrapWidth, const TerminalTextMeasure& measure) {
    return natural <= wrapWidth ? measure.lineHeight : measure.wrapped(line, wrapWidth);
}

void resetCache(TerminalWrapCache& cache, const DataTerminalState& state) {
    cache.generation = state.displayGeneration;
    cache.first = state.firstLine;
    cache.natural.clear();
    cache.tops.clear();
    cache.end = 0;
}

}  // namespace

void syncWrapCache(DataTerminalState& state, float wrapWidth, const TerminalTextMeasure& measure) {
    TerminalWrapCache& cache = state.wrap;
    wrapWidth = std::max(wrapWidth, 1.0f);
    if (cache.generation != state.displayGeneration || cache.first > state.firstLine) resetCache(cache, state);
    while (cache.first < state.firstLine && !cache.natural.empty()) {
        cache.natural.pop_front();
        cache.tops.pop_front();
        ++cache.first;
    }
    if (cache.natural.empty()) {
        cache.first = state.firstLine;
        cache.end = 0;
    }
    if (cache.natural.size() > state.lines.size()) resetCache(cache, state);
    if (wrapWidth != cache.wrapWidth) {
        cache.wrapWidth = wrapWidth;
        double running = cache.tops.empty() ? 0.0 : cache.tops.front();
        for (size_t i = 0; i < cache.natural.size(); ++i) {
            cache.tops[i] = running;
            running += lineHeightOf(state.lines[i], cache.natural[i], wrapWidth, measure);
        }
        cache.end = running;
    }
    for (size_t i = cache.natural.size(); i < state.lines.size(); ++i) {
        const float natural = measure.natural(state.lines[i]);
        cache.natural.push_back(natural);
        cache.tops.push_back(cache.end);
        cache.end += lineHeightOf(state.lines[i], natural, wrapWidth, measure);
    }
}

double wrapTop(const TerminalWrapCache& cache, size_t i) {
    if (cache.tops.empty()) return 0.0;
    return (i < cache.tops.size() ? cache.tops[i] : cache.end) - cache.tops.front();
}

double wrapHeight(const TerminalWrapCache& cache) { return cache.tops.empty() ? 0.0 : cache.end - cache.tops.front(); }

size_t firstLineInView(const TerminalWrapCache& cache, double scrollY) {
    const double absolute = (cache.tops.empty() ? 0.0 : cache.tops.front()) + scrollY;
    // The last line whose top is at or above the scroll position is the one it cuts through.
    const auto after = std::upper_bound(cache.tops.begin(), cache.tops.end(), absolute);
    if (after == cache.tops.begin()) return 0;
    const size_t line = size_t(after - cache.tops.begin()) - 1;
    const double bottom = line + 1 < cache.tops.size() ? cache.tops[line + 1] : cache.end;
    return bottom > absolute ? line : line + 1;
}

void drawTerminalDisplay(DataTerminalState& state, ImVec2 size) {
    // The look of a read-only text field.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetStyleColorVec4(ImGuiCol_FrameBg));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImGui::GetStyle().FramePadding);
    ImGui::BeginChild("##sa_disp", size, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImFont* font = ImGui::GetFont();
    const float fontSize = ImGui::GetFontSize();
    const float wrapWidth = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    TerminalTextMeasure measure;
    measure.lineHeight = fontSize;
    measure.natural = [](const std::string& line) {
        return ImGui::CalcTextSize(line.data(), line.data() + line.size()).x;
    };
    measure.wrapped = [](const std::string& line, float width) {
        return ImGui::CalcTextSize(line.data(), line.data() + line.size(), false, width).y;
    };
    syncWrapCache(state, wrapWidth, measure);

    const TerminalWrapCache& cache = state.wrap;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const double scrollY = ImGui::GetScrollY();
    const double viewBottom = scrollY + ImGui::GetWindowHeight();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    for (size_t i = firstLineInView(cache, scrollY); i < state.lines.size() && wrapTop(cache, i) < viewBottom; ++i) {
        const std::string& line = state.lines[i];
        draw->AddText(font, fontSize, ImVec2(origin.x, origin.y + float(wrapTop(cache, i))), colour, line.data(),
                      line.data() + line.size(), wrapWidth);
    }
    ImGui::Dummy(ImVec2(0, float(wrapHeight(cache))));

    if (ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel > 0) state.follow = false;
    if (state.autoscroll && state.follow) ImGui::SetScrollHereY(1.0f);
    if (ImGui::BeginPopupContextWindow("##sa_copy")) {
        if (ImGui::MenuItem(tr("复制全部"))) ImGui::SetClipboardText(state.displayText.c_str());
        ImGui::EndPopup();
    }
    ImGui::EndChild();
}

}  // namespace gui
