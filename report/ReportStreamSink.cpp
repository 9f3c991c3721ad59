#include "report/ReportStreamSink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace report {

namespace {

using u128 = unsigned __int128;

// First sample point of column c (0 <= c <= kReportColumns) of an image over [first, first + span).
uint64_t columnStart(uint64_t first, uint64_t span, uint64_t c) {
    return first + uint64_t((u128(c) * span + kReportColumns - 1) / kReportColumns);
}

// Walks the part of [from, from + count) that lies in the image, one column at a time: each
// column's samples are binned by one tight loop, without a division per sample.
template <class ValueAt>
void binInto(std::vector<ReportColumn>& columns, const ReportImage& image, uint64_t from, uint32_t count,
             ValueAt valueAt) {
    const uint64_t lo = std::max(from, image.firstSample);
    const uint64_t hi = std::min(from + count, image.endSample);
    if (lo >= hi) return;
    const uint64_t span = image.endSample - image.firstSample;
    uint64_t i = lo;
    while (i < hi) {
        const uint64_t c = reportColumnOf(i, image.firstSample, image.endSample);
        if (c >= columns.size()) return;
        const uint64_t stop = std::min(columnStart(image.firstSample, span, c + 1), hi);
        ReportColumn& col = columns[c];
        // Starting from +inf and -inf, the first value sets both extremes.
        float lowest = col.min, highest = col.max, last = col.last;
        double sum = col.sum, sumSq = col.sumSq;
        uint64_t binned = 0;
        for (; i < stop; ++i) {
            const float v = valueAt(i - from);
            if (!std::isfinite(v)) continue;
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
            last = v;
            sum += v;
            sumSq += double(v) * v;
            ++binned;
        }
        if (binned == 0) continue;
        col.min = lowest;
        col.max = highest;
        col.last = last;
        col.sum = sum;
        col.sumSq = sumSq;
        col.count += binned;
        col.valid = true;
    }
}

}  // namespace

uint64_t reportColumnOf(uint64_t sample, uint64_t first, uint64_t end) {
    return uint64_t(u128(sample - first) * kReportColumns / (end - first));
}

ReportStreamSink::ReportStreamSink(const dsp::FrameLayout& layout_, uint64_t totalSamples,
                                   std::vector<ReportImage>& images_, bool keepRaw_)
    : layout(layout_), images(images_), keepRaw(keepRaw_) {
    if (keepRaw) {
        rawAnalog.assign(layout.analogChannels, std::vector<float>(totalSamples, 0.0f));
        rawDigital.assign(totalSamples, 0);
    }
    const uint32_t bits = std::min<uint32_t>(layout.digitalBits, 64);
    for (ReportImage& image : images) {
        if (!image.group) continue;
        image.analog.assign(layout.analogChannels, {});
        image.digital.assign(bits, {});
        auto& lists = image.group->digital ? image.digital : image.analog;
        for (const uint16_t c : image.group->channels)
            if (c < lists.size()) lists[c].assign(kReportColumns, ReportColumn{});
    }
}

ReportStreamSink::~ReportStreamSink() = default;

void ReportStreamSink::onAnalog(uint16_t channel, const float* samples, uint32_t count) {
    if (channel >= layout.analogChannels || !samples || count == 0) return;
    if (keepRaw && channel < rawAnalog.size()) {
        std::vector<float>& raw = rawAnalog[channel];
        if (position < raw.size())
            std::memcpy(raw.data() + position, samples,
                        sizeof(float) * std::min<uint64_t>(count, raw.size() - position));
    }
    for (ReportImage& image : images) {
        if (!image.group || image.group->digital || channel >= image.analog.size() || image.analog[channel].empty())
            continue;
        binInto(image.analog[channel], image, position, count, [samples](uint64_t k) { return samples[k]; });
    }
}

void ReportStreamSink::onDigital(const uint64_t* words, uint32_t count) {
    if (!words || count == 0) return;
    if (keepRaw && position < rawDigital.size())
        std::memcpy(rawDigital.data() + position, words,
                    sizeof(uint64_t) * std::min<uint64_t>(count, rawDigital.size() - position));
    for (ReportImage& image : images) {
        if (!image.group || !image.group->digital) continue;
        for (size_t b = 0; b < image.digital.size(); ++b) {
            if (image.digital[b].empty()) continue;
            binInto(image.digital[b], image, position, count,
                    [words, b](uint64_t k) { return float((words[k] >> b) & 1u); });
        }
    }
}

}  // namespace report
