#include <gtest/gtest.h>

#include "gui/plot/Colormaps.h"
#include "gui/plot/PlotStyle.h"
#include "tests/support/HeadlessImGui.h"

namespace {

class Colormaps : public ::testing::Test {
protected:
    Colormaps() { gui::plot::createContext(); }
    ~Colormaps() override { gui::plot::destroyContext(); }
    kvtest::HeadlessImGui imgui;
    const ImVec4 three[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
};

TEST_F(Colormaps, NamesAreUniqueAndIndicesStable) {
    EXPECT_EQ(gui::plot::addColormap("a", three, 3, true), 0);
    EXPECT_EQ(gui::plot::addColormap("b", three, 2, false), 1);
    EXPECT_EQ(gui::plot::addColormap("a", three, 1, true), -1);
    EXPECT_EQ(gui::plot::addColormap("", three, 3, true), -1);
    EXPECT_EQ(gui::plot::addColormap("c", three, 0, true), -1);
    EXPECT_EQ(gui::plot::colormapCount(), 2);
    EXPECT_EQ(gui::plot::colormapIndex("b"), 1);
    EXPECT_EQ(gui::plot::colormapIndex("zz"), -1);
    EXPECT_EQ(gui::plot::colormapIndex(nullptr), -1);
    EXPECT_EQ(gui::plot::colormapSize(0), 3);
    EXPECT_EQ(gui::plot::colormapSize(1), 2);
    EXPECT_EQ(gui::plot::colormapSize(2), 0);
    EXPECT_STREQ(gui::plot::colormapName(1), "b");
    EXPECT_STREQ(gui::plot::colormapName(-1), "");
}

TEST_F(Colormaps, ColorsWrapAroundTheirEntries) {
    gui::plot::addColormap("rgb", three, 3, true);
    EXPECT_EQ(gui::plot::colormapColor(0, 4).y, 1.0f);   // entry 1
    EXPECT_EQ(gui::plot::colormapColor(0, -1).z, 1.0f);  // entry 2
    const ImVec4 none = gui::plot::colormapColor(5, 0);
    EXPECT_EQ(none.x + none.y + none.z, 0.0f);
    EXPECT_EQ(none.w, 1.0f);
}

TEST_F(Colormaps, StyleColormapMustExist) {
    gui::plot::addColormap("a", three, 3, true);
    gui::plot::addColormap("b", three, 3, true);
    EXPECT_TRUE(gui::plot::setStyleColormap(1));
    EXPECT_FALSE(gui::plot::setStyleColormap(2));
    EXPECT_FALSE(gui::plot::setStyleColormap(-1));
    EXPECT_EQ(gui::plot::style().colormap, 1);
}

}  // namespace
