#pragma once

#include <vector>

#include "gui/canvas/CanvasModel.h"

// How a canvas shares its height among the bodies of its panel stack, and how a splitter drag
// moves weight between two neighbours.
namespace gui {

struct StackLayout {
    std::vector<float> bodyHeights;  // per panel; 0 when collapsed or without room
    float bodySpace = 0;             // pixels left for all bodies after the chrome
    float chromeHeight = 0;          // pixels of all chrome rows and gaps
};

StackLayout layoutStack(const std::vector<Panel>& panels, float available, float rowHeight, float gap);
// Chrome rows of the panel: 0 when collapsed.
float panelChromeRows(const Panel& panel);
// The weight the share-out uses: at least 0.05.
double panelWeight(const Panel& panel);
// Moves weight from one panel to the other for a drag of `deltaPixels` (downwards grows the upper
// one); the pair keeps its sum and each keeps at least the weight of `minPixels` of body.
void nudgeSplitWeights(Panel& upper, Panel& lower, double totalWeight, double bodySpace, double minPixels,
                       double deltaPixels);
// The same rule over two bare weights sharing `space` pixels (the canvas deck's columns and rows).
void nudgeWeightPair(double& upper, double& lower, double totalWeight, double space, double minPixels,
                     double deltaPixels);

// The smallest plot a panel can still be read in: plots, spectrograms, trend, histogram and XY views.
constexpr float kUsablePlotPx = 120;

// The height left to the share-out once the header rows of collapsed panels, which it does not
// count, are taken off.
float stackShareSpace(const std::vector<Panel>& panels, float available, float rowHeight);

// The layout's body heights made to respect each open body's minimum and maximum (0: none): a body
// below its minimum is raised to it, one above its maximum lowered to it, and the pixels come from or
// go to the others in proportion to their shares, so that all still add up to the layout's body
// space, unless every open body stands at its maximum (the stack is then shorter than its area). When
// the minimums alone need more than that space, every open body gets its minimum and the stack is
// taller than its area (the canvas scrolls). Collapsed panels keep 0.
std::vector<float> fitBodyLimits(const std::vector<Panel>& panels, const StackLayout& layout,
                                 const std::vector<float>& minimums, const std::vector<float>& maximums);

}  // namespace gui
