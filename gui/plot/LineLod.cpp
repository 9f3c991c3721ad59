#include "gui/plot/LineLod.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/plot/Strided.h"

namespace gui::plot {

namespace {

// How far beyond the plot a pixel may lie before its segment is clipped: floats stay exact to
// about a hundredth of a pixel there.
constexpr double kFar = 1e5;

struct Point {
    double x, y;
};

// Writes points into `out`, clipping segments to a box far around the plot.
class Emitter {
public:
    Emitter(std::vector<ImVec2>& out, double left, double right, double top, double bottom)
        : out_(out), x0_(left - kFar), x1_(right + kFar), y0_(top - kFar), y1_(bottom + kFar) {}

    void point(Point p) {
        if (!hasPrev_) {
            hasPrev_ = true;
            prevShown_ = inside(p);
            if (prevShown_) push(p);
            prev_ = p;
            return;
        }
        Point a = prev_, b = p;
        if (clip(a, b)) {
            if (!prevShown_) {
                pushBreak();
                push(a);
            }
            push(b);
            prevShown_ = inside(p);
        } else {
            prevShown_ = false;
        }
        prev_ = p;
    }

    void breakLine() {
        hasPrev_ = false;
        pushBreak();
    }

    // A line ends with its last point, never with a break.
    void finish() {
        if (!out_.empty() && isLineBreak(out_.back())) out_.pop_back();
    }

private:
    bool inside(Point p) const { return p.x >= x0_ && p.x <= x1_ && p.y >= y0_ && p.y <= y1_; }
    void push(Point p) { out_.push_back(ImVec2(static_cast<float>(p.x), static_cast<float>(p.y))); }
    void pushBreak() {
        if (!out_.empty() && !isLineBreak(out_.back())) {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            out_.push_back(ImVec2(nan, nan));
        }
    }

    // Liang-Barsky: shortens a-b to its part inside the box; false when none is.
    bool clip(Point& a, Point& b) const {
        if (inside(a) && inside(b)) return true;
        const double dx = b.x - a.x, dy = b.y - a.y;
        double t0 = 0.0, t1 = 1.0;
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {a.x - x0_, x1_ - a.x, a.y - y0_, y1_ - a.y};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0.0) {
                if (q[i] < 0.0) return false;
                continue;
            }
            const double t = q[i] / p[i];
            if (p[i] < 0.0) {
                if (t > t1) return false;
                if (t > t0) t0 = t;
            } else {
                if (t < t0) return false;
                if (t < t1) t1 = t;
            }
        }
        const Point start = a;
        if (t1 < 1.0) b = Point{start.x + t1 * dx, start.y + t1 * dy};
        if (t0 > 0.0) a = Point{start.x + t0 * dx, start.y + t0 * dy};
        return true;
    }

    std::vector<ImVec2>& out_;
    double x0_, x1_, y0_, y1_;
    Point prev_{0, 0};
    bool hasPrev_ = false;
    bool prevShown_ = false;  // prev_ is the last point written
};

// Consecutive points of one pixel column: only the lowest and highest are written, in order.
struct ColumnRun {
    bool active = false;
    double column = 0;
    int count = 0;
    int minIndex = 0, maxIndex = 0;
    Point minPoint{0, 0}, maxPoint{0, 0};

    void start(double col, int i, Point p) {
        active = true;
        column = col;
        count = 1;
        minIndex = maxIndex = i;
        minPoint = maxPoint = p;
    }
    void add(int i, Point p) {
        ++count;
        if (p.y < minPoint.y) {
            minPoint = p;
            minIndex = i;
        }
        if (p.y > maxPoint.y) {
            maxPoint = p;
            maxIndex = i;
        }
    }
    void flush(Emitter& e) {
        if (!active) return;
        active = false;
        if (minIndex == maxIndex) {
            e.point(minPoint);
        } else if (minIndex < maxIndex) {
            e.point(minPoint);
            e.point(maxPoint);
        } else {
            e.point(maxPoint);
            e.point(minPoint);
        }
    }
};

enum Region { kNone = 2, kLeft = -1, kInside = 0, kRight = 1 };

}  // namespace

void linePixels(const double* xs, const double* ys, int count, int stride, const AxisTransform& x,
                const AxisTransform& y, float left, float right, std::vector<ImVec2>& out) {
    out.clear();
    if (!xs || !ys || count <= 0) return;
    const double top = std::min(y.toPixels(y.min), y.toPixels(y.max));
    const double bottom = std::max(y.toPixels(y.min), y.toPixels(y.max));
    Emitter emit(out, left, right, top, bottom);
    ColumnRun run;
    int previous = kNone;  // region of the previous point, kNone after a break
    Point held{0, 0};      // last point of the current stretch outside the plot
    bool heldWritten = false;

    for (int i = 0; i < count; ++i) {
        const double vx = stridedValue(xs, i, stride), vy = stridedValue(ys, i, stride);
        if (!std::isfinite(vx) || !std::isfinite(vy)) {
            run.flush(emit);
            emit.breakLine();
            previous = kNone;
            continue;
        }
        const Point p{x.toPixels(vx), y.toPixels(vy)};
        const int region = p.x < left ? kLeft : (p.x > right ? kRight : kInside);
        if (region != previous && (previous == kLeft || previous == kRight) && !heldWritten) emit.point(held);
        if (region != kInside) {
            run.flush(emit);
            // The first point of a stretch outside continues the line; its last one is written only
            // when the line comes back (or crosses to the other side).
            heldWritten = region != previous && previous != kNone;
            if (heldWritten) emit.point(p);
            held = p;
        } else {
            // Inside the plot the pixel is finite and small: a truncation rounded down is floor.
            double column = static_cast<double>(static_cast<long long>(p.x));
            if (column > p.x) column -= 1.0;
            if (run.active && column == run.column) {
                run.add(i, p);
            } else {
                run.flush(emit);
                run.start(column, i, p);
            }
        }
        previous = region;
    }
    run.flush(emit);
    emit.finish();
}

}  // namespace gui::plot
