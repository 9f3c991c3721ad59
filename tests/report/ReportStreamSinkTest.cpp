// The report stream sink: binning into columns, raw samples, digital bits, the frame parser's calls.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "dsp/core/FrameParser.h"
#include "report/ReportStreamSink.h"

namespace {

using report::kReportColumns;
using report::ReportColumn;
using report::ReportImage;
using report::ReportStreamSink;

// Fields not set here keep FrameLayout's defaults; tests that need another sample type or byte
// order set it on the returned layout before building a sink or parser from it.
dsp::FrameLayout analogLayout(uint32_t channels, uint32_t digitalBits = 0, uint32_t ratio = 1) {
    dsp::FrameLayout layout;
    layout.analogChannels = channels;
    layout.digitalBits = digitalBits;
    layout.oversampleRatio = ratio;
    return layout;
}

// Covers the half-open range [first, end). The image keeps only the address of the group, so the
// group must outlive it. The column vectors stay empty here; the sink's constructor sizes them.
ReportImage imageOver(const dsp::TriggerReportGroup& group, uint64_t first, uint64_t end) {
    ReportImage image;
    image.group = &group;
    image.firstSample = first;
    image.endSample = end;
    return image;
}

// The columns holding samples, as {column, count}.
std::vector<std::pair<size_t, uint64_t>> filled(const std::vector<ReportColumn>& columns) {
    // Goes by `valid`, not by `count`, and keeps index order, so the size of the result is the
    // number of columns that received something.
    std::vector<std::pair<size_t, uint64_t>> out;
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c].valid) out.push_back({c, columns[c].count});
    return out;
}

// Checks the column formula on its own first, then uses it as the reference for what the sink has
// binned.
TEST(ReportStreamSink, SamplePointsLandInTheirColumns) {
    struct Case {
        // `end` is exclusive. `filledColumns` is the smaller of the number of points and the
        // number of columns, since fewer points than columns leave gaps.
        uint64_t first, end;
        std::vector<std::pair<uint64_t, size_t>> pointToColumn;
        size_t filledColumns;
    };
    // A column is (point - first) x 1520 / (end - first), rounded down. In the last case 4561
    // points are one more than 3 x 1520: point 10 gives 3 x 1520 / 4561 = 0 and point 11 gives 4 x
    // 1520 / 4561 = 1, so column 0 takes four points and the others three.
    const std::vector<Case> cases = {
        {0, 3040, {{0, 0}, {1, 0}, {2, 1}, {3038, 1519}, {3039, 1519}}, 1520},
        // Fewer points than columns: 101 - 100 = 1, 1 x 1520 / 100 = 15.
        {100, 200, {{100, 0}, {101, 15}, {199, 1504}}, 100},
        {0, 1520, {{0, 0}, {1519, 1519}}, 1520},
        {7, 7 + 4561, {{7, 0}, {10, 0}, {11, 1}, {4567, 1519}}, 1520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.end));
        for (const auto& [point, column] : c.pointToColumn)
            EXPECT_EQ(report::reportColumnOf(point, c.first, c.end), column) << point;
        // Fed in uneven pieces, each point binned once into the column the formula gives.
        const dsp::FrameLayout layout = analogLayout(1);
        dsp::TriggerReportGroup group;
        group.channels = {0};
        std::vector<ReportImage> images = {imageOver(group, c.first, c.end)};
        // The sink is fed from point 0 to 50 points beyond the image's end, so the counts below
        // also show that points before `first` and from `end` on are left out.
        ReportStreamSink sink(layout, c.end + 50, images, false);
        std::vector<float> values(c.end + 50);
        // These integers are far below 2^24, so a float holds each of them exactly and the
        // comparisons below need no tolerance.
        for (size_t i = 0; i < values.size(); ++i) values[i] = float(i);
        for (uint64_t at = 0; at < values.size();) {
            // Piece sizes run 1, 2, 4 and so on up to 512, then vary between 1 and 977, so pieces
            // start and stop inside columns as well as at their edges.
            const uint32_t n = uint32_t(std::min<uint64_t>(values.size() - at, 1 + at % 977));
            // The samples carry no point number: the sink takes `position` as the point of the
            // first value, so it must be set before each call.
            sink.position = at;
            sink.onAnalog(0, values.data() + at, n);
            at += n;
        }
        const std::vector<ReportColumn>& columns = images[0].analog[0];
        ASSERT_EQ(columns.size(), kReportColumns);
        EXPECT_EQ(filled(columns).size(), c.filledColumns);
        // Counted point by point, without any idea of column boundaries; columns that no point
        // maps to expect 0.
        std::vector<uint64_t> expected(kReportColumns);
        for (uint64_t i = c.first; i < c.end; ++i) ++expected[report::reportColumnOf(i, c.first, c.end)];
        for (size_t k = 0; k < kReportColumns; ++k) {
            ASSERT_EQ(columns[k].count, expected[k]) << k;
            // An empty column has no first point, so the search below would run on to a later
            // column's point.
            if (!columns[k].valid) continue;
            // Values equal their point index: min is the column's first point, max and last its last.
            uint64_t firstPoint = c.first;
            while (report::reportColumnOf(firstPoint, c.first, c.end) < k) ++firstPoint;
            // In the range starting at 7, column 1 holds points 11, 12 and 13: min 11, count 3,
            // max 11 + 3 - 1 = 13.
            EXPECT_EQ(columns[k].min, float(firstPoint));
            EXPECT_EQ(columns[k].max, float(firstPoint + columns[k].count - 1));
            EXPECT_EQ(columns[k].last, columns[k].max);
        }
    }
}

// NaN and infinities must stay out of every statistic of a column, yet remain in the raw samples.
// The first part uses columns of two points, the second columns of forty.
TEST(ReportStreamSink, SumsAndNonFiniteValues) {
    // Only Float32 samples can be NaN or infinite.
    dsp::FrameLayout layout = analogLayout(2);
    layout.sampleType = dsp::SampleType::Float32;
    dsp::TriggerReportGroup group;
    group.channels = {1};
    // Two points for each column, so values 0 and 1 go to column 0, 2 and 3 to column 1, 4 and 5
    // to column 2.
    std::vector<ReportImage> images = {imageOver(group, 0, 2 * kReportColumns)};
    ReportStreamSink sink(layout, 2 * kReportColumns, images, true);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Column 0 gets 3 and -1; column 1 only NaN and +inf; column 2 gets 2 and NaN.
    const float values[6] = {3.0f, -1.0f, nan, inf, nan, 2.0f};
    // `position` is left at its initial value, which the checks below take as point 0.
    sink.onAnalog(1, values, 6);
    const std::vector<ReportColumn>& columns = images[0].analog[1];
    EXPECT_TRUE(columns[0].valid);
    EXPECT_EQ(columns[0].min, -1.0f);
    EXPECT_EQ(columns[0].max, 3.0f);
    EXPECT_EQ(columns[0].last, -1.0f);
    EXPECT_EQ(columns[0].sum, 2.0);
    // 3 x 3 + (-1) x (-1) = 10; the sum above is 3 - 1 = 2.
    EXPECT_EQ(columns[0].sumSq, 10.0);
    EXPECT_EQ(columns[0].count, 2u);
    // A column that got only non-finite values looks like one that got none, so it must not be
    // read as a column with value 0.
    EXPECT_FALSE(columns[1].valid);
    EXPECT_EQ(columns[1].count, 0u);
    EXPECT_EQ(columns[2].count, 1u);
    // The NaN comes before the 2 in this column, so a skipped value must not stop the ones after
    // it.
    EXPECT_EQ(columns[2].last, 2.0f);
    // Raw samples are kept as they came, NaN included.
    EXPECT_EQ(sink.rawAnalog[1][0], 3.0f);
    EXPECT_TRUE(std::isnan(sink.rawAnalog[1][2]));
    EXPECT_EQ(sink.rawAnalog[1][3], inf);
    EXPECT_TRUE(images[0].analog[0].empty()) << "channel 0 is not in the group";

    // Long columns (40 points each) take the wide path: a NaN inside one is still left out.
    std::vector<ReportImage> wide = {imageOver(group, 0, 40 * kReportColumns)};
    // The image spans 60800 points but only 80 arrive. Column width follows from the image's
    // range, not from the sink's point count, so just the first two columns fill.
    ReportStreamSink longSink(layout, 80, wide, false);
    std::vector<float> run(80, 1.0f);
    for (int i = 0; i < 40; ++i) run[size_t(i)] = float(i);
    // Point 20 lies in the middle of column 0, with finite values on both sides of it.
    run[20] = nan;
    longSink.onAnalog(1, run.data(), uint32_t(run.size()));
    const ReportColumn& first = wide[0].analog[1][0];
    EXPECT_EQ(first.count, 39u);
    // 0 + 1 + ... + 39 = 780, less the 20 that the NaN replaced.
    EXPECT_EQ(first.sum, 780.0 - 20.0);
    EXPECT_EQ(first.min, 0.0f);
    EXPECT_EQ(first.max, 39.0f);
    EXPECT_EQ(first.last, 39.0f);
    // The column after the one with the NaN holds forty ones and must be complete: the skipped
    // value shifts nothing.
    const ReportColumn& second = wide[0].analog[1][1];
    EXPECT_EQ(second.count, 40u);
    EXPECT_EQ(second.sum, 40.0);
    EXPECT_EQ(second.sumSq, 40.0);
}

// The constructor decides which channels get columns; the later calls may fill only those.
// Channels a layout lacks are ignored rather than refused.
TEST(ReportStreamSink, OnlyTheGroupsChannelsGetColumns) {
    const dsp::FrameLayout layout = analogLayout(4, 8);
    dsp::TriggerReportGroup analog, digital;
    analog.channels = {9, 2};  // 9 is beyond the layout
    digital.digital = true;
    // Bit 70 is beyond the 8 bits of the layout and also beyond a 64-bit word, so it must not be
    // used as a shift or an index.
    digital.channels = {3, 70};
    ReportImage lonely;  // no group: left as it is
    lonely.analog = {std::vector<ReportColumn>(3)};
    std::vector<ReportImage> images = {imageOver(analog, 0, 10), imageOver(digital, 0, 10), lonely};
    ReportStreamSink sink(layout, 10, images, false);
    // Both outer vectors get the layout's size whatever the group's kind, so a reader can index
    // any channel and find an empty inner vector when it was not asked for.
    ASSERT_EQ(images[0].analog.size(), 4u);
    ASSERT_EQ(images[0].digital.size(), 8u);
    for (size_t c = 0; c < 4; ++c) EXPECT_EQ(images[0].analog[c].size(), c == 2 ? kReportColumns : 0u) << c;
    for (size_t b = 0; b < 8; ++b) EXPECT_EQ(images[1].digital[b].size(), b == 3 ? kReportColumns : 0u) << b;
    EXPECT_EQ(images[2].analog.size(), 1u);
    EXPECT_EQ(images[2].analog[0].size(), 3u);
    EXPECT_TRUE(sink.rawAnalog.empty());
    EXPECT_TRUE(sink.rawDigital.empty());

    // Bit 3 binned as 0 or 1, its sum equal to its sum of squares.
    std::vector<uint64_t> words(10);
    // The two words are complements in their low byte: 0x08 has only bit 3 set, 0xF7 all but bit
    // 3. Points 0, 3, 6 and 9 give four ones; reading a neighbouring bit would give six.
    for (size_t i = 0; i < words.size(); ++i) words[i] = i % 3 == 0 ? 0x08 : 0xF7;
    sink.onDigital(words.data(), 10);
    double sum = 0, sumSq = 0;
    uint64_t count = 0;
    for (const ReportColumn& col : images[1].digital[3]) {
        // Ten points over 1520 columns leave most of them empty, and those hold no meaningful min
        // or max.
        if (!col.valid) continue;
        EXPECT_TRUE(col.min == 0.0f || col.min == 1.0f);
        EXPECT_TRUE(col.max == 0.0f || col.max == 1.0f);
        sum += col.sum;
        sumSq += col.sumSq;
        count += col.count;
    }
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(sum, 4.0);
    // 0 and 1 are their own squares, so the two sums must agree exactly.
    EXPECT_EQ(sum, sumSq);
    // An analog call for a channel beyond the layout, a null pointer or no samples changes nothing.
    const float v = 1.0f;
    // Channel 4 is the first index past the layout's 0 to 3.
    sink.onAnalog(4, &v, 1);
    sink.onAnalog(2, nullptr, 1);
    sink.onAnalog(2, &v, 0);
    // Also shows that the digital words above put nothing into the analog image.
    EXPECT_TRUE(filled(images[0].analog[2]).empty());
}

TEST(ReportStreamSink, FedByTheFrameParserWithPositionsItFillsEverySamplePoint) {
    // Two parse calls of 256 frames at oversampling 2 fill sample points 0 to 1023.
    dsp::FrameLayout layout = analogLayout(1, 8, 2);
    // Ten bytes: 4 of sync, one digital byte for each of the two points, then two 16-bit samples.
    // The size check after the loop holds the bytes built here to that layout.
    const uint64_t frameBytes = layout.frameBytes();
    std::vector<uint8_t> bytes;
    for (uint64_t f = 0; f < 512; ++f) {
        const uint8_t sync[4] = {0x5A, 0x5A, 0x5A, 0x5A};
        bytes.insert(bytes.end(), sync, sync + 4);
        bytes.push_back(uint8_t(2 * f));  // digital byte of point 2f, then of 2f + 1
        bytes.push_back(uint8_t(2 * f + 1));
        for (uint64_t p = 0; p < 2; ++p) {
            // Each sample's code is its own point number, at most 1023, so it fits a signed 16-bit
            // sample and any misplaced point shows.
            const auto code = uint16_t(int16_t(2 * f + p));
            // Low byte first, the byte order of the default layout.
            bytes.push_back(uint8_t(code & 0xFF));
            bytes.push_back(uint8_t(code >> 8));
        }
    }
    ASSERT_EQ(bytes.size(), 512 * frameBytes);
    dsp::TriggerReportGroup group;
    group.channels = {0};
    std::vector<ReportImage> images = {imageOver(group, 0, 1024)};
    ReportStreamSink sink(layout, 1024, images, true);
    dsp::FrameParser parser(layout);
    uint64_t offset = 0, base = 0;
    int calls = 0;
    while (offset < bytes.size()) {
        // The parser does not tell the sink where its samples belong, so the caller sets the
        // position before each parse.
        sink.position = base;
        const uint32_t consumed = parser.parse(bytes.data() + offset, bytes.size() - offset, sink);
        // Without progress the loop would never end.
        ASSERT_GT(consumed, 0u);
        offset += consumed;
        // Positions count sample points, not frames: 256 frames at two points each move the base
        // by 512.
        base += parser.lastFrameCount() * 2;
        ++calls;
    }
    EXPECT_EQ(calls, 2);
    for (uint64_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(sink.rawAnalog[0][i], float(i)) << i;
        // The digital byte wraps at 256, so point 300 holds 44; only the low eight bits are
        // compared.
        ASSERT_EQ(sink.rawDigital[i] & 0xFF, i & 0xFF) << i;
    }
    uint64_t binned = 0;
    for (const ReportColumn& col : images[0].analog[0]) binned += col.count;
    EXPECT_EQ(binned, 1024u);
    // The samples are in point order: each column's values rise.
    for (size_t k = 1; k < kReportColumns; ++k) {
        // 1024 points over 1520 columns leave gaps, so only neighbours that both hold a value are
        // compared.
        if (images[0].analog[0][k].valid && images[0].analog[0][k - 1].valid) {
            EXPECT_LT(images[0].analog[0][k - 1].max, images[0].analog[0][k].min);
        }
    }
}

// Takes no rows, so that the parser hands the sink converted columns, binned a value at a time.
struct ColumnsOnly : dsp::IParseSink {
    // Keeps a reference, so the sink must outlive this wrapper; `position` is still set on the
    // sink itself.
    explicit ColumnsOnly(ReportStreamSink& s) : sink(s) {}
    void onAnalog(uint16_t channel, const float* samples, uint32_t count) override {
        sink.onAnalog(channel, samples, count);
    }
    void onDigital(const uint64_t* words, uint32_t count) override { sink.onDigital(words, count); }
    void onRawFrames(const uint8_t*, uint32_t) override {}
    ReportStreamSink& sink;
};

// Rows taken whole bin as the values would one at a time, sums included bit for bit: for every
// sample type and byte order, with channels beyond a row load's sixteen, columns spread over
// several parse calls, images over the same range, NaN and infinities among Float32 samples and
// Int32 codes large enough that the order of the additions shows in their sums of squares.
TEST(ReportStreamSink, RowsBinAsTheirValuesWouldOneAtATime) {
    const dsp::SampleType types[] = {dsp::SampleType::Int16, dsp::SampleType::Uint16, dsp::SampleType::Int32,
                                     dsp::SampleType::Uint32, dsp::SampleType::Float32};
    // A fixed seed makes each run use the same bytes, so a failure can be repeated.
    std::mt19937 rng(3);
    for (dsp::SampleType type : types) {
        for (bool bigEndian : {false, true}) {
            dsp::FrameLayout layout = analogLayout(19, 8, 2);
            layout.sampleType = type;
            layout.bigEndian = bigEndian;
            const uint32_t frames = 3000;
            std::vector<uint8_t> bytes(frames * layout.frameBytes());
            // Fills whole frames; the loop below then changes only some of the samples.
            for (uint8_t& b : bytes) b = uint8_t(rng());
            const uint32_t size = layout.sampleBytes();
            for (uint32_t f = 0; f < frames; ++f) {
                // Two sample points of 19 channels in each frame, 38 samples in a row.
                for (uint32_t s = 0; s < 2 * 19; ++s) {
                    uint8_t* at = bytes.data() + f * layout.frameBytes() + layout.analogOffset() + s * size;
                    if (type == dsp::SampleType::Float32 && rng() % 8 == 0) {
                        const float special[] = {NAN, INFINITY, -INFINITY, -0.0f};
                        uint32_t bits;
                        // Copied as bits, so that a NaN's pattern and the sign of -0.0 reach the
                        // frame unchanged.
                        std::memcpy(&bits, &special[rng() % 4], 4);
                        for (uint32_t k = 0; k < 4; ++k) at[k] = uint8_t(bits >> (bigEndian ? 24 - 8 * k : 8 * k));
                    } else if (type == dsp::SampleType::Int32) {
                        // Sets the top byte to 0x40 to 0x7F, which makes the code positive and at
                        // least 2^30. Its square needs more bits than a double's 53, so sums of
                        // squares are rounded and depend on the order of addition.
                        at[bigEndian ? 0 : 3] = uint8_t(0x40 | (rng() & 0x3F));  // codes near 2^30
                    }
                }
            }
            dsp::TriggerReportGroup first, second;
            first.channels = {0, 3, 18};
            second.channels = {17, 5};
            const uint64_t points = 2 * frames;
            // Images over one range share their passes over the rows.
            std::vector<ReportImage> rowImages = {imageOver(first, 0, points), imageOver(first, 1000, 1100),
                                                  imageOver(second, 7, points - 3), imageOver(second, 0, points)};
            // Copied before either sink exists, so both start from the same images and fill their
            // own columns, while the group pointers are shared.
            std::vector<ReportImage> columnImages = rowImages;
            ReportStreamSink rows(layout, points, rowImages, true), columns(layout, points, columnImages, true);
            ColumnsOnly columnsOnly(columns);
            dsp::FrameParser parser(layout);
            // With 700 frames a call ends after 1400 points. Column 354 of the first image holds
            // points 1398 to 1401, so its sums must carry on from one call to the next.
            parser.frameCap = 700;  // columns of the first image span parse calls
            uint64_t base = 0;
            for (size_t at = 0; at < bytes.size();) {
                rows.position = columns.position = base;
                const uint32_t used = parser.parse(bytes.data() + at, bytes.size() - at, rows);
                // The same bytes go through the parser twice, once for each sink; both must use up
                // the same number or the two would drift apart.
                ASSERT_EQ(parser.parse(bytes.data() + at, bytes.size() - at, columnsOnly), used);
                at += used;
                base += 2 * parser.lastFrameCount();
            }
            const std::string where = std::string(dsp::sampleTypeName(type)) + (bigEndian ? " BE" : " LE");
            // Compared as bytes: equal NaNs match, which == would deny, and 0.0 differs from -0.0.
            for (uint32_t c = 0; c < 19; ++c)
                ASSERT_EQ(std::memcmp(rows.rawAnalog[c].data(), columns.rawAnalog[c].data(), points * sizeof(float)), 0)
                    << where << ", raw channel " << c;
            for (size_t i = 0; i < rowImages.size(); ++i) {
                for (size_t ch = 0; ch < rowImages[i].analog.size(); ++ch) {
                    const std::vector<ReportColumn>& got = rowImages[i].analog[ch];
                    const std::vector<ReportColumn>& want = columnImages[i].analog[ch];
                    // Channels outside an image's group are empty on both sides, so this also
                    // checks the choice of channels.
                    ASSERT_EQ(got.size(), want.size());
                    for (size_t k = 0; k < got.size(); ++k) {
                        const ReportColumn& g = got[k];
                        const ReportColumn& w = want[k];
                        // Checked first, since the other fields of a column are compared only when
                        // it is valid.
                        ASSERT_TRUE(g.valid == w.valid && g.count == w.count)
                            << where << ", image " << i << ", channel " << ch << ", column " << k;
                        if (!w.valid) continue;
                        // Bit patterns, because == would take -0.0 for 0.0. A sum that differs in
                        // its last bit fails as well, so a tolerance must not creep in here.
                        ASSERT_TRUE(std::bit_cast<uint32_t>(g.min) == std::bit_cast<uint32_t>(w.min) &&
                                    std::bit_cast<uint32_t>(g.max) == std::bit_cast<uint32_t>(w.max) &&
                                    std::bit_cast<uint32_t>(g.last) == std::bit_cast<uint32_t>(w.last) &&
                                    std::bit_cast<uint64_t>(g.sum) == std::bit_cast<uint64_t>(w.sum) &&
                                    std::bit_cast<uint64_t>(g.sumSq) == std::bit_cast<uint64_t>(w.sumSq))
                            << where << ", image " << i << ", channel " << ch << ", column " << k << ": sum " << g.sum
                            << " vs " << w.sum << ", sumSq " << g.sumSq << " vs " << w.sumSq;
                    }
                }
            }
        }
    }
}

}  // namespace
