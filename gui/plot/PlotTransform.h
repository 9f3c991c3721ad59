#pragma once

// The linear map between one axis's plot values and screen pixels. For the Y axis the pixel of the
// minimum is the bottom of the plot, so values grow upwards.
namespace gui::plot {

struct AxisTransform {
    double min = 0.0;
    double max = 1.0;
    double pixMin = 0.0;  // pixel of `min`
    double scale = 1.0;   // pixels per plot unit, negative for a Y axis

    double toPixels(double v) const { return pixMin + (v - min) * scale; }
    double toPlot(double pixel) const { return min + (pixel - pixMin) / scale; }
};

// `max` must exceed `min`.
inline AxisTransform makeTransform(double min, double max, double pixMin, double pixMax) {
    return AxisTransform{min, max, pixMin, (pixMax - pixMin) / (max - min)};
}

}  // namespace gui::plot
