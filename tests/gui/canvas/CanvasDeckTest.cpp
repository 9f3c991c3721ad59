/*
 * Checks the arithmetic of the canvas deck without drawing anything: how many columns a layout
 * gives, where tiles and splitters lie, how a splitter drag moves weight, and which canvases are
 * shown. The functions work on plain values; tileDeck and nudgeDeckWeights also alter the weight
 * vectors passed to them. The drag test hands the result of one call to the next, so the order of
 * its steps matters.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "gui/canvas/CanvasDeck.h"

namespace {

TEST(CanvasDeck, ColumnsFollowTheNumberOfCanvasesOrTheFixedChoice) {
    struct Case {
        uint64_t canvases;
        int layout;
        uint32_t columns;
    };
    // Layout 0 takes the smallest square grid that holds the canvases: 5 do not fit in 2 x 2, so
    // they get 3 columns. A fixed layout is capped by the number of canvases (2 canvases under
    // layout 4 give 2), and kDeckTabs follows the square rule here, 7 canvases giving 3.
    const Case cases[] = {{0, 0, 0},
                          {1, 0, 1},
                          {2, 0, 2},
                          {4, 0, 2},
                          {5, 0, 3},
                          {9, 0, 3},
                          {5, 1, 1},
                          {5, 4, 4},
                          {2, 4, 2},
                          {3, 3, 3},
                          {7, gui::kDeckTabs, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(gui::deckColumns(c.canvases, c.layout), c.columns) << c.canvases << " " << c.layout;
}

TEST(CanvasDeck, TilesFillTheDeckInCreationOrderBetweenSixPixelSplitters) {
    // Empty on purpose: tileDeck has to bring both to the size of the grid with weight 1.0 in each
    // new place.
    std::vector<double> columns, rows;
    const gui::DeckGrid grid = gui::tileDeck(5, 3, columns, rows, 1006, 606);
    ASSERT_EQ(grid.tiles.size(), 5u);
    EXPECT_EQ(grid.rows, 2u);
    EXPECT_EQ(columns, std::vector<double>(3, 1.0));
    EXPECT_EQ(rows, std::vector<double>(2, 1.0));
    EXPECT_EQ(grid.spaceX, 1006 - 12.0f);
    // Row by row, left to right; the short last row keeps the columns of the first, and its last
    // tile takes the third column's place too, so nothing of the deck is left empty.
    EXPECT_EQ(grid.tiles[3].x, grid.tiles[0].x);
    EXPECT_EQ(grid.tiles[4].x, grid.tiles[1].x);
    EXPECT_EQ(grid.tiles[4].x + grid.tiles[4].w, 1006.0f);
    EXPECT_GT(grid.tiles[1].x, grid.tiles[0].x + grid.tiles[0].w);
    ASSERT_EQ(grid.columnSplitters.size(), 2u);
    ASSERT_EQ(grid.rowSplitters.size(), 1u);
    EXPECT_EQ(grid.columnSplitters[0].x, grid.tiles[0].x + grid.tiles[0].w);
    EXPECT_EQ(grid.columnSplitters[0].w, 6.0f);
    EXPECT_EQ(grid.columnSplitters[0].h, 606.0f) << "between tiles of both rows";
    EXPECT_EQ(grid.columnSplitters[1].h, grid.tiles[2].h) << "only beside the first row's third tile";
    EXPECT_EQ(grid.tiles[2].x + grid.tiles[2].w, 1006.0f) << "the last column reaches the edge";
    EXPECT_EQ(grid.tiles[3].y + grid.tiles[3].h, 606.0f);
    float area = 0;
    for (const gui::DeckRect& t : grid.tiles) area += t.w * t.h;
    // The last tile also covers the 6 pixel strip where a second splitter would have run, so the
    // tiles' area exceeds the shared space by that strip.
    EXPECT_NEAR(area, grid.spaceX * grid.spaceY + 6 * grid.tiles[4].h, 1) << "the tiles cover the deck";

    // Three canvases in two columns: the third spans the whole width below the first two.
    std::vector<double> two, pair;
    const gui::DeckGrid three = gui::tileDeck(3, 2, two, pair, 800, 500);
    EXPECT_EQ(three.tiles[2].x, 0.0f);
    EXPECT_EQ(three.tiles[2].w, 800.0f);
    EXPECT_EQ(three.columnSplitters[0].h, three.tiles[0].h);

    // Weights share the space; a weight of layouts that is not positive counts as small.
    columns = {2, 1, 1};
    rows = {1, -5};
    const gui::DeckGrid weighted = gui::tileDeck(5, 3, columns, rows, 1012, 606);
    // 1012 less two splitters leaves 1000 pixels, and 2 of the 4 parts of weight are 500.
    EXPECT_EQ(weighted.tiles[0].w, 500.0f);
    EXPECT_GT(weighted.tiles[0].h, 10 * weighted.tiles[3].h);
}

TEST(CanvasDeck, SplitterDragsMoveWeightBetweenNeighboursOnly) {
    std::vector<double> weights = {1, 1, 1};
    // 100 of 600 pixels is a sixth of the total weight 3, so 0.5 passes from the second weight to
    // the first.
    gui::nudgeDeckWeights(weights, 0, 600, 100);
    EXPECT_DOUBLE_EQ(weights[0], 1.5);
    EXPECT_DOUBLE_EQ(weights[1], 0.5);
    EXPECT_EQ(weights[2], 1.0);
    gui::nudgeDeckWeights(weights, 0, 600, 1000);  // stops at the smallest tile
    // The floor is 80 pixels, here a weight of 0.4; the rest of the drag is dropped and the pair
    // still sums to 2.
    EXPECT_DOUBLE_EQ(weights[1], 80.0 * 3 / 600);
    EXPECT_DOUBLE_EQ(weights[0] + weights[1], 2.0);
    gui::nudgeDeckWeights(weights, 2, 600, 50);  // no neighbour
    EXPECT_EQ(weights[2], 1.0);
}

TEST(CanvasDeck, OneCanvasOrAllAreShown) {
    const std::vector<std::string> ids = {"canvas_1", "canvas_2", "canvas_3"};
    gui::DeckState deck;
    EXPECT_EQ(gui::deckShown(deck, ids), (std::vector<uint64_t>{0, 1, 2}));
    deck.maximised = "canvas_2";
    EXPECT_EQ(gui::deckShown(deck, ids), (std::vector<uint64_t>{1}));
    deck.maximised = "canvas_9";  // closed meanwhile
    EXPECT_EQ(gui::deckShown(deck, ids).size(), 3u);
    deck.layout = gui::kDeckTabs;
    // With nothing selected the first canvas is shown; the stale maximised id does not matter.
    EXPECT_EQ(gui::deckShown(deck, ids), (std::vector<uint64_t>{0}));
    deck.selected = "canvas_3";
    EXPECT_EQ(gui::deckShown(deck, ids), (std::vector<uint64_t>{2}));
    EXPECT_TRUE(gui::deckShown(deck, {}).empty());

    EXPECT_EQ(gui::deckTitle("画布 1 · 静止###canvas_1"), "画布 1 · 静止");
    EXPECT_EQ(gui::deckTitle("a##b###canvas_2"), "a##b") << "a title keeps its own ##";
}

}  // namespace
