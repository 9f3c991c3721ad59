/*
 * Shares a canvas's height among the bodies of its stacked panels. layoutStack takes off chrome
 * rows and gaps and divides the rest by weight; fitBodyLimits takes that layout and bends its
 * heights to each body's limits. nudgeWeightPair turns a drag in pixels into a shift of weight
 * between two neighbours, which shows in the next layout made from those weights. Collapsed panels
 * take no part in the share-out.
 */
#include "gui/canvas/StackLayout.h"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

constexpr double kMinWeight = 0.05;
constexpr float kMinBodyPixels = 24;

}  // namespace

float panelChromeRows(const Panel& panel) {
    if (panel.collapsed) return 0;
    switch (panel.kind) {
        case PanelKind::Plot:
        case PanelKind::Spectro:
            return 4;
        case PanelKind::DataTerminal:
            return 1;
        default:
            return 3;
    }
}

double panelWeight(const Panel& panel) { return std::max(panel.weight, kMinWeight); }

StackLayout layoutStack(const std::vector<Panel>& panels, float available, float rowHeight, float gap) {
    StackLayout layout;
    layout.bodyHeights.assign(panels.size(), 0.0f);
    float rows = 0;
    uint32_t open = 0;
    double totalWeight = 0;
    double largestWeight = 0;
    for (const Panel& panel : panels) {
        rows += panelChromeRows(panel);
        if (panel.collapsed) continue;
        ++open;
        totalWeight += panelWeight(panel);
        largestWeight = std::max(largestWeight, panelWeight(panel));
    }
    const float gaps = open >= 2 ? float(open - 1) * gap : 0.0f;
    layout.chromeHeight = rowHeight * rows + gaps;
    // The negated test also catches NaN. The bodies then keep height 0, but chromeHeight is
    // already set for the caller.
    if (!(available > layout.chromeHeight)) return layout;
    const float space = available - layout.chromeHeight;
    layout.bodySpace = space;
    // Weights of layouts are unbounded: shares of weights whose sum overflows are taken relative
    // to the largest.
    const double scale = std::isfinite(totalWeight) ? 1.0 : largestWeight;
    // Two open panels of weight 1e308 add up to infinity, so both are divided by 1e308, the total
    // becomes 2 and each share is 0.5. If one weight is itself infinite, the new total is NaN and
    // the check below returns zero heights.
    if (scale != 1.0) {
        totalWeight = 0;
        for (const Panel& panel : panels)
            if (!panel.collapsed) totalWeight += panelWeight(panel) / scale;
    }
    if (!(space > 0) || !(totalWeight > 0)) return layout;
    // Each open body gets 24 pixels up front and weight divides only the remainder; when there is
    // not room for that, weight divides everything. With 300 pixels and weights 1 and 3, 252 are
    // shared, giving 63 + 24 = 87 and 189 + 24 = 213.
    const float minimum = space >= kMinBodyPixels * float(open) ? kMinBodyPixels : 0.0f;
    const float shared = space - float(open) * minimum;
    for (size_t i = 0; i < panels.size(); ++i) {
        if (panels[i].collapsed) continue;
        const float share = float(panelWeight(panels[i]) / scale / totalWeight);
        layout.bodyHeights[i] = share * shared + minimum;
    }
    return layout;
}

void nudgeSplitWeights(Panel& upper, Panel& lower, double totalWeight, double bodySpace, double minPixels,
                       double deltaPixels) {
    if (&upper == &lower) return;
    nudgeWeightPair(upper.weight, lower.weight, totalWeight, bodySpace, minPixels, deltaPixels);
}

void nudgeWeightPair(double& upper, double& lower, double totalWeight, double bodySpace, double minPixels,
                     double deltaPixels) {
    // The address check matters because one weight passed as both halves would be counted twice
    // and then overwritten. Each early return leaves both weights as they were.
    if (!(bodySpace > 1) || !(totalWeight > 0) || &upper == &lower) return;
    const double pair = upper + lower;
    if (!(pair > 0) || !std::isfinite(pair)) return;
    // Pixels become weight through totalWeight / bodySpace. With 400 pixels, a total of 4 and a
    // 40-pixel minimum, the floor is 0.4; a drag of 50 adds 0.5, so weights 1 and 1 become 1.5 and
    // 0.5.
    const double floor = std::max(kMinWeight, minPixels * totalWeight / bodySpace);
    double weight = upper + deltaPixels * totalWeight / bodySpace;
    // Tested before the clamp, since std::clamp is undefined when its lower bound exceeds its
    // upper one.
    if (pair < 2 * floor)
        weight = pair / 2;  // no room for both floors: split the pair evenly
    else
        weight = std::clamp(weight, floor, pair - floor);
    // A NaN drag passes through the clamp unchanged, so it is stopped here before either weight is
    // written.
    if (!std::isfinite(weight)) return;
    upper = weight;
    lower = pair - weight;
}

float stackShareSpace(const std::vector<Panel>& panels, float available, float rowHeight) {
    float collapsed = 0;
    for (const Panel& panel : panels) collapsed += panel.collapsed ? rowHeight : 0.0f;
    return std::max(0.0f, available - collapsed);
}

std::vector<float> fitBodyLimits(const std::vector<Panel>& panels, const StackLayout& layout,
                                 const std::vector<float>& minimums, const std::vector<float>& maximums) {
    const size_t n = panels.size();
    std::vector<float> out(n, 0.0f);
    const auto open = [&](size_t i) { return !panels[i].collapsed; };
    const auto minimum = [&](size_t i) { return i < minimums.size() ? std::max(minimums[i], 0.0f) : 0.0f; };
    // A maximum below the minimum is raised to it, so the minimum wins. A missing or non-positive
    // entry means no maximum.
    const auto maximum = [&](size_t i) {
        const float m = i < maximums.size() ? maximums[i] : 0.0f;
        return m > 0 ? std::max(m, minimum(i)) : 0.0f;
    };
    const auto height = [&](size_t i) { return i < layout.bodyHeights.size() ? layout.bodyHeights[i] : 0.0f; };
    float need = 0;
    for (size_t i = 0; i < n; ++i) need += open(i) ? minimum(i) : 0.0f;
    if (!(need < layout.bodySpace)) {
        for (size_t i = 0; i < n; ++i) out[i] = open(i) ? minimum(i) : 0.0f;
        return out;
    }
    // Pin the bodies outside their limits, share the rest among the others by their heights, and
    // repeat while that share pushes another one outside its own.
    std::vector<float> pinned(n, -1.0f);
    // A pin of -1 marks a free body. Each repeat needs at least one new pin and pins are never
    // lifted, so the loop ends after at most n + 1 passes.
    for (bool again = true; again;) {
        again = false;
        float left = layout.bodySpace, shares = 0;
        for (size_t i = 0; i < n; ++i) {
            if (!open(i)) continue;
            if (pinned[i] >= 0)
                left -= pinned[i];
            else
                shares += height(i);
        }
        for (size_t i = 0; i < n; ++i) {
            if (!open(i)) continue;
            // Three bodies of height 100 share 300 pixels and one has a minimum of 160: the first
            // pass pins it, the second divides the remaining 140 into 70 and 70. The test on
            // shares avoids dividing by zero.
            out[i] = pinned[i] >= 0 ? pinned[i] : shares > 0 ? height(i) / shares * left : 0.0f;
            if (pinned[i] >= 0) continue;
            if (out[i] < minimum(i)) {
                pinned[i] = minimum(i);
                again = true;
            } else if (maximum(i) > 0 && out[i] > maximum(i)) {
                pinned[i] = maximum(i);
                again = true;
            }
        }
    }
    return out;
}

}  // namespace gui
