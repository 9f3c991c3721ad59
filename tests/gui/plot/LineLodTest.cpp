/*
 * Checks how a data line is turned into pixel points: dense data is reduced to each column's
 * extremes, non-finite values split the line, points that cannot affect the visible part are
 * dropped, and far ones are clipped. The Line helper holds the data and both axis transforms and
 * returns the points of one run. Break markers in that output separate stretches, which the other
 * helpers split or skip when counting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "gui/plot/LineLod.h"

namespace {

using gui::plot::AxisTransform;
using gui::plot::makeTransform;

constexpr float kLeft = 100.0f, kRight = 1100.0f;  // 1000 columns wide
const double kNaN = std::nan("");

// Splits the output at its break markers. A stretch is opened only when a point arrives, so
// leading, trailing or repeated markers create no empty stretches.
std::vector<std::vector<ImVec2>> stretches(const std::vector<ImVec2>& points) {
    std::vector<std::vector<ImVec2>> out;
    bool open = false;
    for (const ImVec2& p : points) {
        if (gui::plot::isLineBreak(p)) {
            open = false;
            continue;
        }
        if (!open) out.emplace_back();
        open = true;
        out.back().push_back(p);
    }
    return out;
}

size_t pointCount(const std::vector<ImVec2>& points) {
    size_t n = 0;
    for (const ImVec2& p : points) n += gui::plot::isLineBreak(p) ? 0 : 1;
    return n;
}

struct Line {
    std::vector<double> xs, ys;
    AxisTransform x = makeTransform(0, 1, kLeft, kRight);
    // The pixel range runs from 500 down to 100 because screen y grows downwards while plot values
    // grow upwards.
    AxisTransform y = makeTransform(0, 1, 500, 100);
    std::vector<ImVec2> run() const {
        std::vector<ImVec2> out;
        // The stride of sizeof(double) says that the values are tightly packed.
        gui::plot::linePixels(xs.data(), ys.data(), static_cast<int>(xs.size()), sizeof(double), x, y, kLeft, kRight,
                              out);
        return out;
    }
};

TEST(LineLod, AMillionPointsTakeTwoPerColumnAndKeepEveryColumnsExtremes) {
    Line line;
    const int n = 1000000;
    const int spike = 654321;
    // The wave stays within -1.3 to 1.3, so this range shows it whole together with the spike at
    // 10.
    line.y = makeTransform(-2, 12, 500, 100);
    for (int i = 0; i < n; ++i) {
        line.xs.push_back(static_cast<double>(i) / (n - 1));
        line.ys.push_back(std::sin(i * 0.001) + 0.3 * std::sin(i * 0.37));
    }
    line.ys[spike] = 10.0;
    const std::vector<ImVec2> out = line.run();
    // The last point, x = 1, falls on pixel 1100 and so in a column of its own. That makes 1001
    // columns and at most 2002 extremes, within the bound of 2004.
    EXPECT_LE(pointCount(out), 2u * 1000 + 4);
    ASSERT_EQ(stretches(out).size(), 1u);

    // Per pixel column, the input's lowest and highest point are written, and in x order.
    std::map<double, std::pair<int, int>> extremes;  // column: indices of min and max
    for (int i = 0; i < n; ++i) {
        const double column = std::floor(line.x.toPixels(line.xs[i]));
        auto [it, fresh] = extremes.try_emplace(column, i, i);
        // The strict comparisons keep the earliest index when values tie.
        if (line.ys[i] < line.ys[it->second.first]) it->second.first = i;
        if (line.ys[i] > line.ys[it->second.second]) it->second.second = i;
    }
    std::set<std::pair<float, float>> written;
    float previousX = -1e9f;
    for (const ImVec2& p : out) {
        written.emplace(p.x, p.y);
        // A column's two extremes must be written in data order. Putting the lowest first
        // regardless would step x backwards wherever the highest came earlier.
        EXPECT_GE(p.x, previousX);
        previousX = p.x;
    }
    // The lookup compares floats exactly, so the expected pixel has to go through the same
    // transforms and the same narrowing to float as the output.
    auto pixel = [&](int i) {
        return std::make_pair(static_cast<float>(line.x.toPixels(line.xs[i])),
                              static_cast<float>(line.y.toPixels(line.ys[i])));
    };
    EXPECT_EQ(extremes.size(), 1001u);
    for (const auto& [column, idx] : extremes) {
        EXPECT_TRUE(written.count(pixel(idx.first))) << "lowest of column " << column;
        EXPECT_TRUE(written.count(pixel(idx.second))) << "highest of column " << column;
    }
    EXPECT_TRUE(written.count(pixel(spike)));
}

TEST(LineLod, NonFiniteValuesLeaveGapsThatAreNeverBridged) {
    const struct {
        const char* name;
        std::vector<double> xs, ys;
        // Points expected between gaps, in order: {2, 2} means two points, a break, then two more.
        // A lone point still counts as a stretch of 1.
        std::vector<size_t> stretchSizes;
    } cases[] = {
        {"gap in y", {0, 0.1, 0.2, 0.3, 0.4}, {0, 1, kNaN, 1, 0}, {2, 2}},
        {"gap in x", {0, 0.1, kNaN, 0.3, 0.4}, {0, 1, 1, 1, 0}, {2, 2}},
        {"infinite y", {0, 0.1, 0.2, 0.3}, {0, INFINITY, 1, 0}, {1, 2}},
        {"leading and trailing", {0, 0.1, 0.2, 0.3}, {kNaN, 1, 0, kNaN}, {2}},
        {"runs of gaps", {0, 0.1, 0.2, 0.3, 0.4, 0.5}, {1, kNaN, kNaN, kNaN, 0, 1}, {1, 2}},
        {"nothing finite", {0, 0.1}, {kNaN, kNaN}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line;
        line.xs = c.xs;
        line.ys = c.ys;
        const auto out = line.run();
        std::vector<size_t> sizes;
        for (const auto& s : stretches(out)) sizes.push_back(s.size());
        EXPECT_EQ(sizes, c.stretchSizes);
        if (!out.empty()) {
            // Markers may only stand between stretches, so neither end of the output is one.
            EXPECT_FALSE(gui::plot::isLineBreak(out.front()));
            EXPECT_FALSE(gui::plot::isLineBreak(out.back()));
        }
    }
}

TEST(LineLod, PointsOutsideAreDroppedWhereTheLineCannotReachThePlot) {
    // The view spans 3 to 6. A point outside stays if a segment to its neighbour can reach the
    // view: sorted data keeps 2 and 7 beside the edges, and 0 to 9 stays because it crosses. In
    // "wandering outside" the second 0 goes, since 1, 0 and 2 all lie to the left.
    const struct {
        const char* name;
        std::vector<double> xs;
        std::vector<double> kept;  // x of the points written
    } cases[] = {
        {"sorted", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 3, 4, 5, 6, 7}},
        {"back and forth", {0, 4, 9, 4, 0}, {0, 4, 9, 4, 0}},
        {"wandering outside", {0, 1, 2, 4, 1, 0, 2, 5}, {2, 4, 1, 2, 5}},
        {"across without a point inside", {0, 9}, {0, 9}},
        {"never near", {0, 1, 2}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line line;
        line.x = makeTransform(3, 6, kLeft, kRight);
        line.xs = c.xs;
        line.ys.assign(c.xs.size(), 0.5);
        std::vector<double> kept;
        // Rounding removes the float error of the trip to pixels and back, so whole x values
        // compare exactly.
        for (const ImVec2& p : line.run()) kept.push_back(std::round(line.x.toPlot(p.x)));
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(LineLod, FarPointsAreClippedAlongTheirSegment) {
    // Zoomed into a microsecond between samples a millisecond apart: the neighbours lie about
    // a billion pixels away.
    Line line;
    line.x = makeTransform(0, 1e-6, kLeft, kRight);
    line.y = makeTransform(-1, 1, 500, 100);
    line.xs = {-1e-3, 5e-7, 1e-3};
    line.ys = {-0.9, 0.0, 0.9};
    const auto out = line.run();
    ASSERT_EQ(out.size(), 3u);
    const double slope =
        (line.y.toPixels(0.9) - line.y.toPixels(0.0)) / (line.x.toPixels(1e-3) - line.x.toPixels(5e-7));
    for (const ImVec2& p : out) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        // Unclipped, the two outer points would lie beyond this limit.
        EXPECT_LT(std::fabs(p.x), 2e5f);
    }
    const ImVec2 mid = out[1];
    // The left segment spans 1.0005e-3 in x and the right one 0.9995e-3 for the same rise, so
    // their slopes differ by just under 0.1 percent, which the tolerance of 1e-3 still admits.
    for (const ImVec2& end : {out[0], out[2]})
        EXPECT_NEAR((end.y - mid.y) / (end.x - mid.x), slope, std::fabs(slope) * 1e-3 + 1e-9);
}

}  // namespace
