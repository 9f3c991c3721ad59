/*
 * Lays out the terminal's lines as wrapped rows and draws the ones in view, remembering each
 * line's measurements between frames. The cache in the state holds parallel queues, one entry per
 * line, and `first` ties entry 0 to the running number of a line, so trimming at the front and
 * appending at the back touch only the ends. Each frame syncs the cache with the lines and the
 * width, finds the lines in view, refines estimated heights, and draws. Syncing must come first,
 * because the other functions index the cache and the lines with the same numbers.
 */
#include "gui/panels/DataTerminalViewDisplay.h"

#include <algorithm>
#include <cmath>

#include "app/services/LangCatalog.h"

namespace gui {

namespace {

// Text measured per frame while estimated heights are made exact: a few milliseconds.
constexpr uint64_t kRefineBytesPerFrame = 262144;

// The wrapped measurement is the costly one, so it runs only for lines wider than the wrapping
// width.
double exactHeight(const std::string& line, float natural, float wrapWidth, const TerminalTextMeasure& measure) {
    return natural <= wrapWidth ? measure.lineHeight : measure.wrapped(line, wrapWidth);
}

// As many rows as the unwrapped width needs at least; word wrapping may need more.
float estimatedHeight(float natural, float wrapWidth, float lineHeight) {
    return lineHeight * std::max(1.0f, std::ceil(natural / wrapWidth));
}

void resetCache(TerminalWrapCache& cache, const DataTerminalState& state) {
    cache = TerminalWrapCache{};
    cache.generation = state.displayGeneration;
    cache.first = state.firstLine;
}

// The estimate count is lowered before the flag goes, since it must equal the number of entries
// not marked exact. The remaining tops are not shifted: with heights 16, 16, 32 they become 16, 32
// and `end` stays 64, so trimming a line costs no pass over the others.
void popFront(TerminalWrapCache& cache) {
    if (!cache.exact.front()) --cache.estimated;
    cache.natural.pop_front();
    cache.heights.pop_front();
    cache.exact.pop_front();
    cache.tops.pop_front();
    ++cache.first;
}

// The running tops from line i on (iterators: a 64 MiB display has a million lines).
void relayFrom(TerminalWrapCache& cache, size_t i) {
    double running =
        i == 0 ? (cache.tops.empty() ? 0.0 : cache.tops.front()) : cache.tops[i - 1] + cache.heights[i - 1];
    auto height = cache.heights.begin() + long(i);
    for (auto top = cache.tops.begin() + long(i); top != cache.tops.end(); ++top, ++height) {
        *top = running;
        running += *height;
    }
    cache.end = running;
}

}  // namespace

void syncWrapCache(DataTerminalState& state, float wrapWidth, const TerminalTextMeasure& measure) {
    TerminalWrapCache& cache = state.wrap;
    wrapWidth = std::max(wrapWidth, 1.0f);
    // Entries are reusable only if they describe the same lines. A new generation, a first line
    // that went backwards, or more entries than the present and trimmed lines together could
    // account for means they do not, and everything is measured anew.
    if (cache.generation != state.displayGeneration || cache.first > state.firstLine ||
        cache.natural.size() > state.lines.size() + (state.firstLine - cache.first))
        resetCache(cache, state);
    while (cache.first < state.firstLine && !cache.natural.empty()) popFront(cache);
    // With nothing left to reuse, the reset also brings `first` up to the state's first line,
    // which matters when more lines were trimmed than were cached. The width is carried over
    // because a reset loses it.
    if (cache.natural.empty()) {
        const float width = cache.wrapWidth;
        resetCache(cache, state);
        cache.wrapWidth = width;
    }
    if (wrapWidth != cache.wrapWidth) {
        // Lines that fit stay one row; the wider ones are estimated now and measured later.
        cache.wrapWidth = wrapWidth;
        // The queues are walked in step by iterator; `estimated` is counted afresh, as every flag
        // is rewritten here.
        auto height = cache.heights.begin();
        auto exact = cache.exact.begin();
        uint64_t estimated = 0;
        for (auto natural = cache.natural.begin(); natural != cache.natural.end(); ++natural, ++height, ++exact) {
            const bool fits = *natural <= wrapWidth;
            estimated += !fits;
            *exact = fits;
            *height = fits ? measure.lineHeight : estimatedHeight(*natural, wrapWidth, measure.lineHeight);
        }
        cache.estimated = estimated;
        relayFrom(cache, 0);
    }
    // New lines are measured exactly at the current width, so this follows the width change. Each
    // takes the old `end` as its top and moves `end` on by its height, so no earlier top needs
    // relaying.
    for (size_t i = cache.natural.size(); i < state.lines.size(); ++i) {
        const float natural = measure.natural(state.lines[i]);
        const auto height = float(exactHeight(state.lines[i], natural, wrapWidth, measure));
        cache.natural.push_back(natural);
        cache.heights.push_back(height);
        cache.exact.push_back(1);
        cache.tops.push_back(cache.end);
        cache.end += height;
    }
}

bool refineWrapCache(DataTerminalState& state, size_t from, size_t to, uint64_t budgetBytes,
                     const TerminalTextMeasure& measure) {
    TerminalWrapCache& cache = state.wrap;
    if (cache.estimated == 0) return false;
    // The lowest line whose height changed; the entry count stands for none. Tops are relaid once
    // from there after all measuring, instead of once per line.
    size_t lowest = cache.heights.size();
    uint64_t spent = 0;
    const auto measureLine = [&](size_t i) {
        if (cache.exact[i]) return;
        const auto height = float(measure.wrapped(state.lines[i], cache.wrapWidth));
        spent += state.lines[i].size();
        if (height != cache.heights[i]) {
            cache.heights[i] = height;
            lowest = std::min(lowest, i);
        }
        cache.exact[i] = 1;
        --cache.estimated;
    };
    // Lines in view are measured whatever they cost, as they are about to be drawn, but their
    // bytes still count against the budget for the rest.
    for (size_t i = from; i < std::min(to, cache.heights.size()); ++i) measureLine(i);
    // The budget is tested before each line, so the last one measured may exceed it. Once no
    // estimates remain the scan ends early.
    for (size_t i = cache.heights.size(); i-- > 0 && spent < budgetBytes && cache.estimated > 0;) measureLine(i);
    if (lowest == cache.heights.size()) return false;
    relayFrom(cache, lowest);
    return true;
}

// An index at or past the end gives the bottom of the last line, so the top of line i + 1 can be
// asked for without a check.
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
    // The colour and padding are taken up when the child begins, so they are popped at once and do
    // not leak into its contents or its popup. EndChild must be reached whatever BeginChild
    // returns.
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
    const double scrollY = ImGui::GetScrollY();
    const double viewBottom = scrollY + ImGui::GetWindowHeight();
    size_t first = 0, last = 0;
    // The range is half open and ends at the first line whose top is at or below the window's
    // bottom.
    const auto inView = [&] {
        first = last = firstLineInView(cache, scrollY);
        while (last < state.lines.size() && wrapTop(cache, last) < viewBottom) ++last;
    };
    inView();
    // Changed heights move the tops, so the range found before no longer matches and is looked up
    // again.
    if (refineWrapCache(state, first, last, kRefineBytesPerFrame, measure)) inView();

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    for (size_t i = first; i < last; ++i) {
        const std::string& line = state.lines[i];
        // The position is subtracted in double and only then narrowed to float. The wrapping width
        // must be the one the cache was synced with, or rows would overlap the next line.
        draw->AddText(font, fontSize, ImVec2(origin.x, origin.y + float(wrapTop(cache, i))), colour, line.data(),
                      line.data() + line.size(), wrapWidth);
    }
    // Text put in the draw list takes no layout space; this item of the full height gives the
    // child its scroll range, including the lines not drawn.
    ImGui::Dummy(ImVec2(0, float(wrapHeight(cache))));

    // The wheel is checked before the scroll request, otherwise the same frame would pull the view
    // back down. Following is only switched off here.
    if (ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel > 0) state.follow = false;
    // Aligns the bottom of the item just laid out, which is the end of the display, with the
    // bottom of the window.
    if (state.autoscroll && state.follow) ImGui::SetScrollHereY(1.0f);
    if (ImGui::BeginPopupContextWindow("##sa_copy")) {
        if (ImGui::MenuItem(tr("复制全部"))) ImGui::SetClipboardText(state.displayText.c_str());
        ImGui::EndPopup();
    }
    ImGui::EndChild();
}

}  // namespace gui
