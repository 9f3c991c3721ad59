#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/RunContext.h"
#include "dsp/recording/TriggerRecorder.h"
#include "report/CanvasSnapshotMeta.h"
#include "report/ReportStreamSink.h"

// The images of a trigger report: one curve group over one range of sample points, drawn from
// its binned columns on a software canvas, in lanes (a lane and a scale per channel) or shared
// (one scale, with a statistics table below).
namespace report {

struct ReportPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width x height x 3, rows from the top
};

// Draws the image; appends one statistics row per channel with samples to `stats` (may be null).
// `hitSamples` holds sample indexes, T0 first.
ReportPicture drawReportImage(const ReportImage& image, const dsp::TriggerReportGroup& group,
                              const dsp::RunContext& context, double sampleRateHz,
                              const std::vector<double>& hitSamples, std::vector<ChannelStat>* stats);

// Draws the image and stores it as a PNG through the calling thread's report transaction; false
// with the writer's sentence in `err`.
bool renderGroupColumns(const ReportImage& image, const dsp::TriggerReportGroup& group, const dsp::RunContext& context,
                        double sampleRateHz, const std::vector<double>& hitSamples, const std::string& pngPath,
                        std::string& err, std::vector<ChannelStat>* stats);

// The height of a shared-style image of `channels` channels.
uint64_t reportSharedImageHeight(uint64_t channels);
// An axis value: "%.2e" for magnitudes below 0.01 or from 100000 on (zero excepted), else "%.2f".
std::string reportTickText(double value);
// "CH"/"D" and the 1-based index, then the name's ASCII letters and digits (at most 12) when
// they say something else.
std::string reportChannelLabel(const std::vector<std::string>& names, uint16_t index, bool digital);

}  // namespace report
