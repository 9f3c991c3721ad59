#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dsp::analysis {

// A run of samples a panel took from the display store, possibly thinned out.
struct AnalysisInput {
    const float* values = nullptr;
    uint64_t count = 0;
    double startTime = 0.0;  // s, time of the first value
    double step = 0.0;       // s between values
    uint64_t stride = 1;     // raw samples per value
    bool sampled = false;
    bool valid = false;
    std::string reason;  // why the input is not valid
};

// How much a kernel thinned or cut, for the panel's sampling note.
struct AnalysisBudget {
    uint64_t inputValues = 0;
    uint64_t secondCount = 0;  // trend points
    uint64_t outputs = 0;
    uint64_t stride = 1;
    bool sampled = false;
};

struct HistogramBin {
    double lower = 0.0;
    double upper = 0.0;
    uint64_t count = 0;
};

struct HistogramResult {
    std::vector<HistogramBin> bins;
    double minimum = 0.0;
    double maximum = 0.0;
    double mean = 0.0;
    double stddev = 0.0;
    uint64_t finiteValues = 0;
    AnalysisBudget budget;
    bool ok = false;
    std::string error;
};

struct XYCell {
    double x = 0.0;
    double y = 0.0;
    uint64_t count = 0;
};

struct XYResult {
    std::vector<XYCell> points;
    uint64_t gridColumns = 0;
    uint64_t gridRows = 0;
    std::vector<float> density;  // column + k * row, row 0 at the lowest y
    double xMin = 0.0;
    double xMax = 0.0;
    double yMin = 0.0;
    double yMax = 0.0;
    AnalysisBudget budget;
    bool ok = false;
    std::string error;
};

struct TrendPoint {
    double time = 0.0;
    double value = 0.0;
};

struct TrendResult {
    std::vector<TrendPoint> points;
    AnalysisBudget budget;
    bool ok = false;
    std::string error;
};

enum class TrendStat : uint32_t { Mean = 0, Rms = 1, Peak = 2, Pp = 3 };

HistogramResult buildHistogram(const AnalysisInput& input, uint32_t maxBins);
XYResult buildXY(const AnalysisInput& x, const AnalysisInput& y, uint32_t maxPoints);
TrendResult buildTrend(const AnalysisInput& input, TrendStat stat, double windowMs, uint32_t maxPoints);
const char* trendStatTag(TrendStat stat);
bool trendStatFromTag(const std::string& text, TrendStat& stat);

}  // namespace dsp::analysis
