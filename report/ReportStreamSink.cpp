#include "report/ReportStreamSink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/WideKernel.h"

namespace report {

namespace {

using u128 = unsigned __int128;

// Column arithmetic in 64 bits while the products fit, which is any range of less than 2^53 points.
constexpr uint64_t kNarrowSpan = UINT64_MAX / kReportColumns;

// First sample point of column c (0 <= c <= kReportColumns) of an image over [first, first + span).
uint64_t columnStart(uint64_t first, uint64_t span, uint64_t c) {
    if (span <= kNarrowSpan) return first + (c * span + kReportColumns - 1) / kReportColumns;
    return first + uint64_t((u128(c) * span + kReportColumns - 1) / kReportColumns);
}

// Calls visit(column, offset, length) for each column's share of [from, from + count) that lies in
// the image, so that each share is binned by one tight loop without a division per sample.
template <class Visit>
void forEachColumnShare(std::vector<ReportColumn>& columns, const ReportImage& image, uint64_t from, uint32_t count,
                        Visit visit) {
    const uint64_t lo = std::max(from, image.firstSample);
    const uint64_t hi = std::min(from + count, image.endSample);
    if (lo >= hi) return;
    const uint64_t span = image.endSample - image.firstSample;
    uint64_t i = lo;
    uint64_t c = reportColumnOf(i, image.firstSample, image.endSample);
    while (i < hi && c < columns.size()) {
        uint64_t next = columnStart(image.firstSample, span, c + 1);
        if (next > i) {
            next = std::min(next, hi);
            visit(columns[c], i - from, next - i);
            i = next;
        }
        ++c;
    }
}

typedef float Float8 __attribute__((vector_size(32)));
typedef float Float4 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));
typedef uint32_t Uint32x8 __attribute__((vector_size(32)));

void binOne(ReportColumn& col, float x) {
    col.min = std::min(col.min, x);  // from +inf and -inf, the first value sets both extremes
    col.max = std::max(col.max, x);
    col.sum += double(x);
    col.sumSq += double(x) * double(x);
    col.last = x;
    ++col.count;
    col.valid = true;
}

// Bins n values sixteen at a time, in lanes of running extremes and sums (two sets, so that each
// addition need not wait for the one before it); false, binning nothing, when one of them is not
// finite. A float's square is exact in double, so only the additions round, and for integer codes
// (every sample type but Float32) not even they.
template <bool kCheck>
KV_KERNEL_INLINE bool binFinite(ReportColumn& col, const float* v, uint64_t n) {
    Float8 lo = col.min - Float8{}, hi = col.max - Float8{};
    Double4 s0 = {}, s1 = {}, s2 = {}, s3 = {}, q0 = {}, q1 = {}, q2 = {}, q3 = {};
    Uint32x8 nonFinite = {};
    uint64_t k = 0;
    const auto take = [&](const float* at, Double4& sumLow, Double4& sumHigh, Double4& sqLow, Double4& sqHigh)
                          KV_INLINE_LAMBDA {
                              Float8 x;
                              std::memcpy(&x, at, sizeof x);
                              if constexpr (kCheck) {
                                  Uint32x8 bits;
                                  std::memcpy(&bits, at, sizeof bits);
                                  nonFinite |= (bits & 0x7F800000u) == 0x7F800000u;
                              }
                              lo = x < lo ? x : lo;
                              hi = x > hi ? x : hi;
                              Float4 first, second;  // converted straight from memory: no shuffles
                              std::memcpy(&first, at, sizeof first);
                              std::memcpy(&second, at + 4, sizeof second);
                              const Double4 low = __builtin_convertvector(first, Double4);
                              const Double4 high = __builtin_convertvector(second, Double4);
                              sumLow += low;
                              sumHigh += high;
                              sqLow += low * low;
                              sqHigh += high * high;
                          };
    for (; k + 16 <= n; k += 16) {
        take(v + k, s0, s1, q0, q1);
        take(v + k + 8, s2, s3, q2, q3);
    }
    if (k + 8 <= n) {
        take(v + k, s0, s1, q0, q1);
        k += 8;
    }
    float lowest = col.min, highest = col.max;
    double total = 0.0, squared = 0.0;
    if (k > 0) {
        uint32_t bad = 0;
        for (int j = 0; j < 8; ++j) {
            bad |= nonFinite[j];
            lowest = std::min(lowest, lo[j]);
            highest = std::max(highest, hi[j]);
        }
        if (bad) return false;
        const Double4 sums = (s0 + s1) + (s2 + s3), squares = (q0 + q1) + (q2 + q3);
        total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        squared = (squares[0] + squares[1]) + (squares[2] + squares[3]);
    }
    for (; k < n; ++k) {
        const float x = v[k];
        if (kCheck && !std::isfinite(x)) return false;
        lowest = std::min(lowest, x);
        highest = std::max(highest, x);
        total += double(x);
        squared += double(x) * double(x);
    }
    col.min = lowest;
    col.max = highest;
    col.sum += total;
    col.sumSq += squared;
    col.last = v[n - 1];
    col.count += n;
    col.valid = true;
    return true;
}

KV_WIDE_KERNEL bool binFloats(ReportColumn& col, const float* v, uint64_t n) { return binFinite<true>(col, v, n); }
// Integer codes are always finite.
KV_WIDE_KERNEL void binCodes(ReportColumn& col, const float* v, uint64_t n) { binFinite<false>(col, v, n); }

// Values that are not finite are stored raw but binned nowhere.
void binAnalog(ReportColumn& col, const float* v, uint64_t n, bool codes) {
    if (codes) {
        binCodes(col, v, n);
        return;
    }
    if (binFloats(col, v, n)) return;
    for (uint64_t k = 0; k < n; ++k)
        if (std::isfinite(v[k])) binOne(col, v[k]);
}

// Bit b of n words: values 0 and 1, so the sum of squares is the sum.
void binBit(ReportColumn& col, const uint64_t* words, uint64_t n, uint32_t b) {
    uint64_t ones = 0;
    for (uint64_t k = 0; k < n; ++k) ones += (words[k] >> b) & 1u;
    // Starting from +inf and -inf, the first values set both extremes.
    col.min = std::min(col.min, ones < n ? 0.0f : 1.0f);
    col.max = std::max(col.max, ones > 0 ? 1.0f : 0.0f);
    col.last = float((words[n - 1] >> b) & 1u);
    col.sum += double(ones);
    col.sumSq += double(ones);
    col.count += n;
    col.valid = true;
}

}  // namespace

uint64_t reportColumnOf(uint64_t sample, uint64_t first, uint64_t end) {
    const uint64_t span = end - first;
    if (span <= kNarrowSpan) return (sample - first) * kReportColumns / span;
    return uint64_t(u128(sample - first) * kReportColumns / span);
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
    const bool codes = layout.sampleType != dsp::SampleType::Float32;
    for (ReportImage& image : images) {
        if (!image.group || image.group->digital || channel >= image.analog.size() || image.analog[channel].empty())
            continue;
        forEachColumnShare(
            image.analog[channel], image, position, count,
            [samples, codes](ReportColumn& col, uint64_t at, uint64_t n) { binAnalog(col, samples + at, n, codes); });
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
            forEachColumnShare(
                image.digital[b], image, position, count,
                [words, b](ReportColumn& col, uint64_t at, uint64_t n) { binBit(col, words + at, n, uint32_t(b)); });
        }
    }
}

}  // namespace report
