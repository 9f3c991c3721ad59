#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The canvas deck: Dear ImGui 1.86 has no docking, so the canvases share one area of the page,
// tiled in creation order or shown one at a time behind tabs. Pure functions over values; the
// host draws what they decide.
namespace gui {

// The arrangement imgui.ini keeps ("[Deck][Korvessan]", "Id="): tiles in automatic columns, in
// 1 to 4 fixed columns, or tabs.
constexpr int kDeckAutoColumns = 0;
constexpr int kDeckTabs = 5;
constexpr int kDeckLayoutCount = 6;
constexpr float kDeckSplitterPx = 6;
constexpr float kDeckMinTilePx = 80;

struct DeckRect {
    float x = 0, y = 0, w = 0, h = 0;
};

struct DeckState {
    int layout = kDeckAutoColumns;
    std::string selected;   // tabs: id of the canvas shown; empty or unknown: the first
    std::string maximised;  // tiles: id of the canvas filling the deck; empty: none
    std::vector<double> columnWeights;
    std::vector<double> rowWeights;
    // Splitters of the last frame, in main-viewport coordinates (for tests that drag them).
    std::vector<DeckRect> columnSplitters;
    std::vector<DeckRect> rowSplitters;
};

// Columns for `canvases` tiles: 1 for one, 2 up to four, 3 beyond; a fixed count is kept as long
// as there are that many canvases.
uint32_t deckColumns(uint64_t canvases, int layout);

struct DeckGrid {
    uint32_t columns = 0;
    uint32_t rows = 0;
    std::vector<DeckRect> tiles;  // creation order, relative to the deck's top-left corner
    std::vector<DeckRect> columnSplitters;
    std::vector<DeckRect> rowSplitters;
    float spaceX = 0;  // pixels the columns share (the width less the splitters)
    float spaceY = 0;
};

// Lays `count` tiles out in `columns` columns over width x height, with splitters of
// kDeckSplitterPx between neighbours. The weight lists are resized to the columns and rows (new
// entries weigh 1) and their shares give the widths and heights. The last tile of a short last row
// is widened to the right edge, so the tiles cover the whole area.
DeckGrid tileDeck(uint64_t count, uint32_t columns, std::vector<double>& columnWeights, std::vector<double>& rowWeights,
                  float width, float height);

// Moves weight between columns (or rows) `index` and `index + 1` for a drag of `deltaPixels`, by
// the rule of the panel stack's splitters: the pair keeps its sum and each keeps kDeckMinTilePx.
void nudgeDeckWeights(std::vector<double>& weights, uint64_t index, float space, float deltaPixels);

// Which canvases the deck draws this frame, as indices: every one in tiles, the maximised one
// alone, or in tabs the selected one (the first when the selection names none).
std::vector<uint64_t> deckShown(const DeckState& deck, const std::vector<std::string>& canvasIds);

// The title a tile or tab shows: the window label up to "###".
std::string deckTitle(const std::string& windowLabel);

}  // namespace gui
