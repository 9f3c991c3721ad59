#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/core/ParseSink.h"
#include "dsp/recording/TriggerRecorder.h"

// One pass of an episode's frames through the frame parser fills every report image's pixel
// columns and, for the interactive report, keeps every raw sample.
namespace report {

// Pixel columns of a report image's plot area.
constexpr uint32_t kReportColumns = 1520;

// The samples of one channel that fell into one column.
struct ReportColumn {
    float min = std::numeric_limits<float>::infinity();
    float max = -std::numeric_limits<float>::infinity();
    float last = 0.0f;
    double sum = 0.0;
    double sumSq = 0.0;
    uint64_t count = 0;
    bool valid = false;  // at least one sample binned; min, max and last mean nothing otherwise
};

// One image to draw: its range of sample points and, once parsed, its binned columns.
struct ReportImage {
    const dsp::TriggerReportGroup* group = nullptr;  // not owned; an image without one is left alone
    uint64_t firstSample = 0;
    uint64_t endSample = 0;  // exclusive, above firstSample
    std::string fileName;
    std::string title;
    bool detail = false;
    std::vector<std::vector<ReportColumn>> analog;   // by analog channel; empty unless in the group
    std::vector<std::vector<ReportColumn>> digital;  // by digital bit
};

// Sample points are numbered over the whole episode from 0; the caller sets `position` to the
// first point of each parse call. The layout and the images must outlive the sink. Samples are the
// frame parser's: only those of a Float32 layout can be NaN or infinite (and are then binned nowhere).
class ReportStreamSink : public dsp::IParseSink {
public:
    ReportStreamSink(const dsp::FrameLayout& layout, uint64_t totalSamples, std::vector<ReportImage>& images,
                     bool keepRaw);
    ~ReportStreamSink() override;

    void onAnalog(uint16_t channel, const float* samples, uint32_t count) override;
    void onDigital(const uint64_t* words, uint32_t count) override;
    void onRawFrames(const uint8_t*, uint32_t) override {}
    // Interleaved layouts: the samples are converted and binned row by row.
    bool onAnalogRows(const dsp::AnalogRows& rows) override;

    const dsp::FrameLayout& layout;
    std::vector<ReportImage>& images;
    bool keepRaw;
    uint64_t position = 0;
    std::vector<std::vector<float>> rawAnalog;  // per analog channel, one value per sample point
    std::vector<uint64_t> rawDigital;           // one word per sample point

private:
    // The column lists a pass over rows fills, by lane.
    std::vector<std::pair<uint32_t, std::vector<ReportColumn>*>> targets_;
};

// The column of sample point `sample` in an image over [first, end): the range split into
// kReportColumns equal parts.
uint64_t reportColumnOf(uint64_t sample, uint64_t first, uint64_t end);

}  // namespace report
