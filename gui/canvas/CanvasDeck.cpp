/*
 * Works out which canvases a frame shows and where their tiles and splitters lie, from plain
 * values and without drawing. The number of indices from deckShown and the column count from
 * deckColumns are the kind of input tileDeck takes to split an area by weight. The weight lists
 * are shared state: tileDeck sizes them, and nudgeDeckWeights then shifts weight within a pair,
 * given the spaceX or spaceY of the same grid.
 */
#include "gui/canvas/CanvasDeck.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "gui/canvas/StackLayout.h"

namespace gui {

namespace {

// NaN, infinite, negative and tiny weights count as 0.05, so no tile drops out of the division;
// the stored weight stays as it is.
double weightOf(double w) { return std::isfinite(w) && w > 0.05 ? w : 0.05; }

// Shares `space` by the weights; the parts add up to the space.
std::vector<float> share(const std::vector<double>& weights, float space) {
    double total = 0;
    for (double w : weights) total += weightOf(w);
    std::vector<float> parts(weights.size(), 0.0f);
    // Finite weights can still add up to infinity, in which case the space is split equally. A
    // space that is zero, negative or NaN gives parts of 0.
    if (!(space > 0) || !(total > 0) || !std::isfinite(total)) {
        if (space > 0 && !weights.empty()) parts.assign(weights.size(), space / float(weights.size()));
        return parts;
    }
    float used = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        // Rounding down keeps the inner edges on whole pixels and the last part takes the
        // remainder: three equal weights over 100 give 33, 33 and 34.
        parts[i] = i + 1 == weights.size() ? space - used : std::floor(float(weightOf(weights[i]) / total) * space);
        used += parts[i];
    }
    return parts;
}

}  // namespace

uint32_t deckColumns(uint64_t canvases, int layout) {
    if (canvases == 0) return 0;
    if (layout >= 1 && layout <= 4) return uint32_t(std::min<uint64_t>(uint64_t(layout), canvases));
    if (canvases == 1) return 1;
    return canvases <= 4 ? 2 : 3;
}

DeckGrid tileDeck(uint64_t count, uint32_t columns, std::vector<double>& columnWeights, std::vector<double>& rowWeights,
                  float width, float height) {
    DeckGrid grid;
    if (count == 0 || columns == 0) return grid;
    grid.columns = uint32_t(std::min<uint64_t>(columns, count));
    grid.rows = uint32_t((count + grid.columns - 1) / grid.columns);
    // Shrinking drops the weights at the end, so a column that comes back later starts at 1 again.
    columnWeights.resize(grid.columns, 1.0);
    rowWeights.resize(grid.rows, 1.0);
    grid.spaceX = std::max(0.0f, width - kDeckSplitterPx * float(grid.columns - 1));
    grid.spaceY = std::max(0.0f, height - kDeckSplitterPx * float(grid.rows - 1));
    const std::vector<float> widths = share(columnWeights, grid.spaceX);
    const std::vector<float> heights = share(rowWeights, grid.spaceY);
    std::vector<float> left(grid.columns), top(grid.rows);
    float x = 0, y = 0;
    for (uint32_t c = 0; c < grid.columns; ++c) {
        left[c] = x;
        x += widths[c];
        if (c + 1 < grid.columns) grid.columnSplitters.push_back({x, 0, kDeckSplitterPx, height});
        x += kDeckSplitterPx;
    }
    for (uint32_t r = 0; r < grid.rows; ++r) {
        top[r] = y;
        y += heights[r];
        if (r + 1 < grid.rows) grid.rowSplitters.push_back({0, y, width, kDeckSplitterPx});
        y += kDeckSplitterPx;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t c = uint32_t(i % grid.columns), r = uint32_t(i / grid.columns);
        grid.tiles.push_back({left[c], top[r], widths[c], heights[r]});
    }
    // A short last row leaves no hole: its last tile reaches the right edge, and the column
    // splitters it spans end above it.
    const uint32_t inLastRow = uint32_t(count - uint64_t(grid.rows - 1) * grid.columns);
    // With 5 tiles in 3 columns the last row holds 2, so tile 4 is widened and splitter 1 is cut
    // short while splitter 0 keeps its full height. A single row is always full, hence a row above
    // exists here.
    if (inLastRow < grid.columns) {
        DeckRect& last = grid.tiles.back();
        last.w = std::max(0.0f, width - last.x);
        for (uint32_t c = inLastRow - 1; c < grid.columnSplitters.size(); ++c)
            grid.columnSplitters[c].h = std::max(0.0f, top[grid.rows - 1] - kDeckSplitterPx);
    }
    return grid;
}

void nudgeDeckWeights(std::vector<double>& weights, uint64_t index, float space, float deltaPixels) {
    if (index + 1 >= weights.size()) return;
    // Summed with the same lower bound as in share, so a pixel of drag is measured against the
    // total the layout used.
    double total = 0;
    for (double w : weights) total += weightOf(w);
    nudgeWeightPair(weights[index], weights[index + 1], total, space, kDeckMinTilePx, deltaPixels);
}

std::vector<uint64_t> deckShown(const DeckState& deck, const std::vector<std::string>& canvasIds) {
    std::vector<uint64_t> shown;
    if (canvasIds.empty()) return shown;
    const std::string& one = deck.layout == kDeckTabs ? deck.selected : deck.maximised;
    const auto found = std::find(canvasIds.begin(), canvasIds.end(), one);
    // An id that matches no canvas falls through to the default for the mode instead of leaving
    // the deck blank.
    if (!one.empty() && found != canvasIds.end()) return {uint64_t(found - canvasIds.begin())};
    if (deck.layout == kDeckTabs) return {0};
    shown.resize(canvasIds.size());
    std::iota(shown.begin(), shown.end(), 0);
    return shown;
}

std::string deckTitle(const std::string& windowLabel) {
    const size_t hidden = windowLabel.find("###");
    return hidden == std::string::npos ? windowLabel : windowLabel.substr(0, hidden);
}

}  // namespace gui
