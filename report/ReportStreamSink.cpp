#include "report/ReportStreamSink.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/RowLoad.h"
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

// Calls visit(column index, offset, length) for each column's share of [from, from + count) that
// lies in the image, so that each share is binned by one tight loop without a division per sample.
template <class Visit>
void forEachColumnShare(const ReportImage& image, uint64_t from, uint64_t count, Visit visit) {
    const uint64_t lo = std::max(from, image.firstSample);
    const uint64_t hi = std::min(from + count, image.endSample);
    if (lo >= hi) return;
    const uint64_t span = image.endSample - image.firstSample;
    uint64_t i = lo;
    uint64_t c = reportColumnOf(i, image.firstSample, image.endSample);
    while (i < hi && c < kReportColumns) {
        uint64_t next = columnStart(image.firstSample, span, c + 1);
        if (next > i) {
            next = std::min(next, hi);
            visit(c, i - from, next - i);
            i = next;
        }
        ++c;
    }
}

// The Part's rule for one value, in sample order.
void binOne(ReportColumn& col, float x) {
    col.min = std::min(col.min, x);  // from +inf and -inf, the first value sets both extremes
    col.max = std::max(col.max, x);
    col.sum += double(x);
    col.sumSq += double(x) * double(x);
    col.last = x;
    ++col.count;
    col.valid = true;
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

// The columns of sixteen channels side by side while rows are binned into them: lane k is channel
// c0 + k. Each lane adds its channel's values one after the other, as binOne does, so that sums
// and sums of squares come out bit for bit; only sixteen channels advance at once.
struct ColumnLanes {
    float min[dsp::kRowChannels], max[dsp::kRowChannels], last[dsp::kRowChannels];
    double sum[dsp::kRowChannels], sumSq[dsp::kRowChannels];
    uint64_t count[dsp::kRowChannels];
};

typedef double Doubles4 __attribute__((vector_size(32)));

// Vectors go through references, as passing them by value would change the calling convention
// between the two copies of a kernel. Built element by element, which compiles to one conversion
// per half.
KV_KERNEL_INLINE void halves(const dsp::Floats8& x, Doubles4& low, Doubles4& high) {
    low = Doubles4{x[0], x[1], x[2], x[3]};
    high = Doubles4{x[4], x[5], x[6], x[7]};
}

// Eight lanes of running column values; each takes its channel's values in row order.
struct EightColumns {
    dsp::Floats8 lo, hi, last;
    Doubles4 sum0, sum1, sumSq0, sumSq1;
    dsp::Ints8 counted = {};

    template <bool kMayBeNonFinite>
    KV_KERNEL_INLINE void add(dsp::Floats8 x) {
        if constexpr (kMayBeNonFinite) {
            // Values that are not finite are binned nowhere: they add 0 and count nothing.
            const dsp::Ints8 finite = ((dsp::Ints8)x & 0x7F800000) != 0x7F800000;
            x = finite ? x : dsp::Floats8{};
            lo = finite & (x < lo) ? x : lo;
            hi = finite & (x > hi) ? x : hi;
            last = finite ? x : last;
            counted -= finite;
        } else {
            lo = x < lo ? x : lo;
            hi = x > hi ? x : hi;
        }
        Doubles4 low, high;
        halves(x, low, high);
        sum0 += low;
        sum1 += high;
        sumSq0 += low * low;
        sumSq1 += high * high;
    }
};

template <class Load>
KV_KERNEL_INLINE void takeLanes(const ColumnLanes& lanes, int h, EightColumns& e) {
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        const uint32_t k = Load::laneChannel(h, j);
        e.lo[j] = lanes.min[k];
        e.hi[j] = lanes.max[k];
        e.last[j] = lanes.last[k];
        if (j < 4) {
            e.sum0[j] = lanes.sum[k];
            e.sumSq0[j] = lanes.sumSq[k];
        } else {
            e.sum1[j - 4] = lanes.sum[k];
            e.sumSq1[j - 4] = lanes.sumSq[k];
        }
    }
}

template <class Load, bool kMayBeNonFinite>
KV_KERNEL_INLINE void giveLanes(const EightColumns& e, int h, uint64_t n, ColumnLanes& lanes) {
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        const uint32_t k = Load::laneChannel(h, j);
        lanes.min[k] = e.lo[j];
        lanes.max[k] = e.hi[j];
        lanes.last[k] = e.last[j];
        lanes.sum[k] = j < 4 ? e.sum0[j] : e.sum1[j - 4];
        lanes.sumSq[k] = j < 4 ? e.sumSq0[j] : e.sumSq1[j - 4];
        lanes.count[k] += kMayBeNonFinite ? uint64_t(e.counted[j]) : n;
    }
}

// kChecked: the rows reach the end of the buffer.
template <class Raw, bool kSwap, bool kChecked>
KV_KERNEL_INLINE void binRowsOf(const dsp::AnalogRows& rows, uint64_t first, uint64_t n, uint32_t c0,
                                ColumnLanes& lanes) {
    using Load = dsp::RowLoad<Raw, kSwap>;
    constexpr bool kMayBeNonFinite = std::is_same_v<Raw, float>;
    EightColumns a, b;
    takeLanes<Load>(lanes, 0, a);
    takeLanes<Load>(lanes, 1, b);
    dsp::RowWalk walk(rows, first);
    const uint64_t offset = uint64_t(c0) * sizeof(Raw);
    const uint8_t* const limit = kChecked ? rows.end : nullptr;
    dsp::Floats8 v0 = {}, v1 = {};
    for (uint64_t r = 0; r < n; ++r, walk.next()) {
        Load::load(walk.at() + offset, limit, v0, v1);
        a.add<kMayBeNonFinite>(v0);
        b.add<kMayBeNonFinite>(v1);
    }
    // Codes are all binned: the last is the last row's.
    if (!kMayBeNonFinite && n > 0) {
        a.last = v0;
        b.last = v1;
    }
    giveLanes<Load, kMayBeNonFinite>(a, 0, n, lanes);
    giveLanes<Load, kMayBeNonFinite>(b, 1, n, lanes);
}

template <class Raw, bool kSwap>
KV_KERNEL_INLINE void binRows(const dsp::AnalogRows& rows, uint64_t first, uint64_t n, uint32_t c0,
                              ColumnLanes& lanes) {
    if (n == 0) return;
    const uint8_t* lastRow = rows.row(first + n - 1) + uint64_t(c0) * sizeof(Raw);
    if (lastRow + dsp::RowLoad<Raw, kSwap>::kBytes <= rows.end) {
        binRowsOf<Raw, kSwap, false>(rows, first, n, c0, lanes);
    } else {
        binRowsOf<Raw, kSwap, true>(rows, first, n, c0, lanes);
    }
}

// One kernel for every sample type and byte order.
KV_WIDE_KERNEL void binAny(const dsp::AnalogRows& rows, uint64_t first, uint64_t n, uint32_t c0, ColumnLanes& lanes) {
    dsp::withRowLoad(rows.type, rows.bigEndian, [&](auto load) KV_INLINE_LAMBDA {
        using Load = decltype(load);
        binRows<typename Load::Sample, Load::kSwapped>(rows, first, n, c0, lanes);
    });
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
    for (ReportImage& image : images) {
        if (!image.group || image.group->digital || channel >= image.analog.size() || image.analog[channel].empty())
            continue;
        std::vector<ReportColumn>& columns = image.analog[channel];
        forEachColumnShare(image, position, count, [&](uint64_t c, uint64_t at, uint64_t n) {
            for (uint64_t k = 0; k < n; ++k)
                if (std::isfinite(samples[at + k])) binOne(columns[c], samples[at + k]);
        });
    }
}

// Rows of sixteen channels at a time, for the images whose groups hold any of them: each column's
// share of the call is binned lane by lane, starting from what the column holds.
bool ReportStreamSink::onAnalogRows(const dsp::AnalogRows& rows) {
    if (!dsp::takesRowsOf(rows.type) || rows.channels != layout.analogChannels) return false;
    const uint64_t count = rows.count();
    if (count == 0) return true;
    if (keepRaw) {
        for (uint32_t c = 0; c < rows.channels && c < rawAnalog.size(); ++c) {
            std::vector<float>& raw = rawAnalog[c];
            if (position < raw.size())
                rows.convertChannel(c, 0, uint32_t(std::min<uint64_t>(count, raw.size() - position)),
                                    raw.data() + position);
        }
    }
    // Images over the same range have the same columns: the first of them bins for all, each
    // channel once into every image that holds it.
    const auto binsAnalog = [](const ReportImage& image) { return image.group && !image.group->digital; };
    const auto sameRange = [](const ReportImage& a, const ReportImage& b) {
        return a.firstSample == b.firstSample && a.endSample == b.endSample;
    };
    ColumnLanes lanes;
    for (size_t i = 0; i < images.size(); ++i) {
        const ReportImage& leader = images[i];
        if (!binsAnalog(leader)) continue;
        bool binnedBefore = false;
        for (size_t j = 0; j < i && !binnedBefore; ++j)
            binnedBefore = binsAnalog(images[j]) && sameRange(images[j], leader);
        if (binnedBefore) continue;
        for (uint32_t c0 = 0; c0 < rows.channels; c0 += dsp::kRowChannels) {
            targets_.clear();
            const std::vector<ReportColumn>* source[dsp::kRowChannels] = {};
            for (size_t j = i; j < images.size(); ++j) {
                ReportImage& image = images[j];
                if (!binsAnalog(image) || !sameRange(image, leader)) continue;
                for (uint32_t k = 0; k < dsp::kRowChannels && c0 + k < image.analog.size(); ++k) {
                    if (image.analog[c0 + k].empty()) continue;
                    targets_.push_back({k, &image.analog[c0 + k]});
                    if (!source[k]) source[k] = &image.analog[c0 + k];
                }
            }
            if (targets_.empty()) continue;
            forEachColumnShare(leader, position, count, [&](uint64_t c, uint64_t at, uint64_t n) {
                for (uint32_t k = 0; k < dsp::kRowChannels; ++k) {
                    const ReportColumn col = source[k] ? (*source[k])[c] : ReportColumn{};
                    lanes.min[k] = col.min;
                    lanes.max[k] = col.max;
                    lanes.last[k] = col.last;
                    lanes.sum[k] = col.sum;
                    lanes.sumSq[k] = col.sumSq;
                    lanes.count[k] = col.count;
                }
                binAny(rows, at, n, c0, lanes);
                for (const auto& [k, list] : targets_) {
                    ReportColumn& col = (*list)[c];
                    col.min = lanes.min[k];
                    col.max = lanes.max[k];
                    col.last = lanes.last[k];
                    col.sum = lanes.sum[k];
                    col.sumSq = lanes.sumSq[k];
                    col.count = lanes.count[k];
                    col.valid = col.count > 0;
                }
            });
        }
    }
    return true;
}

void ReportStreamSink::onDigital(const uint64_t* words, uint32_t count) {
    if (!words || count == 0) return;
    if (keepRaw && position < rawDigital.size())
        std::memcpy(rawDigital.data() + position, words,
                    sizeof(uint64_t) * std::min<uint64_t>(count, rawDigital.size() - position));
    for (ReportImage& image : images) {
        if (!image.group || !image.group->digital) continue;
        for (size_t b = 0; b < image.digital.size(); ++b) {
            std::vector<ReportColumn>& columns = image.digital[b];
            if (columns.empty()) continue;
            forEachColumnShare(image, position, count, [&](uint64_t c, uint64_t at, uint64_t n) {
                binBit(columns[c], words + at, n, uint32_t(b));
            });
        }
    }
}

}  // namespace report
