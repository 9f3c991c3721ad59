// Report images drawn from binned columns, stored as PNG and read back by python3-png: geometry,
// colours, text, scales, curves, markers and statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "ReportTestFiles.h"
#include "report/ReportImages.h"
#include "tests/support/PngPeer.h"

namespace {

using report::kReportColumns;
using report::ReportColumn;
using report::ReportImage;

namespace fs = std::filesystem;

// The glyphs these tests read, typed from the font's table (bit 4 the leftmost column).
const std::map<char, std::vector<uint8_t>>& glyphs() {
    // Each glyph is seven rows from top to bottom with five pixels in the low bits, so 0x04 lights
    // the middle column. The digits 3 and 6 and the lower-case letters have no entry, and textMask
    // leaves them blank; a test that expects such a character needs its glyph added here or must
    // spell it in capitals.
    static const std::map<char, std::vector<uint8_t>> table = {
        {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
        {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
        {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
        {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
        {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {' ', {0, 0, 0, 0, 0, 0, 0}},
        {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
        {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
        {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
        {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
        {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
        {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
        {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
        {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
        {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
        {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
        {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x1B, 0x11}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
        {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    };
    return table;
}

// What `text` should look like at (0, 0), `width` pixels wide, as mask rows; bytes without a glyph
// here (the bytes of a Chinese character) stay blank.
std::vector<std::string> textMask(const std::string& text, int scale, int width) {
    // A glyph is seven rows high, and each of its pixels becomes a block of scale by scale image
    // pixels.
    std::vector<std::string> rows(size_t(7 * scale), std::string(size_t(width), '.'));
    for (size_t k = 0; k < text.size(); ++k) {
        // The lookup goes byte by byte, so a character of several UTF-8 bytes takes several blank
        // cells and pushes the rest of the text to the right by as many.
        const auto it = glyphs().find(text[k]);
        if (it == glyphs().end()) continue;
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c)
                if (it->second[size_t(r)] & (0x10 >> c))
                    for (int d = 0; d < scale * scale; ++d) {
                        // A cell is six font pixels wide, five for the glyph and one as a gap. d
                        // walks the block of one font pixel, d % scale across and d / scale down.
                        // At scale 2 the second character (k = 1) with c = 3 and d = 3 gives x =
                        // 12 + 6 + 1 = 19, in the lower row of the block.
                        const int x = int(k) * 6 * scale + scale * c + d % scale;
                        if (x < width) rows[size_t(r * scale + d / scale)][size_t(x)] = '#';
                    }
    }
    return rows;
}

// A query for the text box at (x, y) and what it should show.
struct TextAt {
    // x and y are the top left corner of the box. Members are filled in this order from braces,
    // and the scale may be left out for texts of normal size.
    int x, y;
    std::string text;
    std::string colour;
    int scale = 1;

    // Counts bytes, not characters, to match the cells textMask lays out. Query and expected mask
    // share this width, so their rows can be compared directly.
    int width() const { return int(text.size()) * 6 * scale; }
    std::string query() const { return kvtest::pngMaskQuery(x, y, width(), 7 * scale, colour); }
    std::vector<std::string> expected() const { return textMask(text, scale, width()); }
};

void expectTexts(const std::string& png, const std::vector<TextAt>& texts) {
    // All boxes of one image go into a single look at the PNG. Answers come back in the order of
    // the queries, so index i belongs to the same text in both lists.
    std::vector<std::string> queries;
    for (const TextAt& t : texts) queries.push_back(t.query());
    const auto answers = kvtest::pngLook(png, queries);
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(answers[i], texts[i].expected())
            << "\"" << texts[i].text << "\" at " << texts[i].x << "," << texts[i].y;
}

// Every column of channel c (of an analog image with `channels` lists) holding `value`.
void fillFlat(ReportImage& image, size_t channels, uint16_t c, float value, uint64_t perColumn = 2) {
    // resize keeps the lists already filled, so calling this once per channel with the same total
    // builds up an image. c must be below channels.
    image.analog.resize(channels);
    image.analog[c].assign(kReportColumns, ReportColumn{});
    for (ReportColumn& col : image.analog[c]) {
        col.valid = true;
        col.min = col.max = col.last = value;
        col.count = perColumn;
        // The sums fit a column of perColumn equal samples, so the mean comes out as value and the
        // RMS as its magnitude.
        col.sum = double(value) * perColumn;
        col.sumSq = double(value) * value * perColumn;
    }
}

class ReportImages : public ::testing::Test {
protected:
    // Draws into the test's own temporary directory and returns the path for the PNG queries. The
    // hits are sample positions, and the first of them is T0.
    std::string draw(const std::string& name, const ReportImage& image, const dsp::TriggerReportGroup& group,
                     double rate = 1000.0, const std::vector<double>& hits = {},
                     std::vector<report::ChannelStat>* stats = nullptr) {
        const std::string path = (dir.path() / name).string();
        std::string err;
        // EXPECT and not ASSERT, because the fatal macros of GoogleTest can be used only in
        // functions returning void. After a failure the path is still returned and the queries
        // that follow run on it.
        EXPECT_TRUE(report::renderGroupColumns(image, group, context, rate, hits, path, err, stats)) << err;
        return path;
    }

    kvtest::TempDir dir;
    // Default-constructed for each test; a test that wants channel names in the labels sets them
    // here before it draws.
    dsp::RunContext context;
};

TEST_F(ReportImages, BothStylesHaveTheirSizeBackgroundBorderAndGrid) {
    ReportImage image;
    image.title = "g1 Overview";
    image.firstSample = 0;
    image.endSample = 2000;
    dsp::TriggerReportGroup lanes, shared;
    lanes.channels = {0};
    fillFlat(image, 1, 0, 2.0f);
    shared.style = 1;
    // The only hit is sample 600 and therefore T0. It maps to 600 / 2000 * 1498 = 449.4, cut to
    // 449 pixels right of the plot's left edge at 72.
    const std::string lanesPng = draw("lanes.png", image, lanes, 1000, {600});

    // x = 72 + 1498k / 8 for k = 1..7; y = 50 + hk / 4 with h = bottom - 50.
    const int gridX[7] = {259, 446, 633, 821, 1008, 1195, 1382};
    // "s" asks for the image size; the two pixels are opposite corners, outside the plot, where
    // only the background shows.
    std::vector<std::string> queries = {"s", kvtest::pngPixelQuery(0, 0), kvtest::pngPixelQuery(1599, 599)};
    for (const int x : gridX) queries.push_back(kvtest::pngPixelQuery(x, 100));
    // x = 150 lies between the left border at 72 and the first vertical grid line at 259, so the
    // colour found can only come from the horizontal lines.
    for (const int y : {171, 292, 413}) queries.push_back(kvtest::pngPixelQuery(150, y));
    // One point on each side in the order left, right, top, bottom, each chosen away from the grid
    // lines that end there.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{72, 300}, {1570, 300}, {800, 50}, {800, 534}})
        queries.push_back(kvtest::pngPixelQuery(x, y));
    // T0 at sample 600 of 2000: x = 72 + 449, from y 50 to 534, under the lane dividers and the curve.
    for (const int y : {60, 200, 450, 533}) queries.push_back(kvtest::pngPixelQuery(521, y));
    auto answers = kvtest::pngLook(lanesPng, queries);
    // q walks through the answers in the order the queries were pushed. A query added above needs
    // its expectation at the same place below, or all later checks look at the wrong pixel.
    size_t q = 0;
    EXPECT_EQ(answers[q++], std::vector<std::string>{"1600 600"});
    EXPECT_EQ(answers[q++][0], "0c121a");
    EXPECT_EQ(answers[q++][0], "0c121a");
    for (const int x : gridX) EXPECT_EQ(answers[q++][0], "2e4c60") << "grid x " << x;
    for (const int y : {171, 292, 413}) EXPECT_EQ(answers[q++][0], "2e4c60") << "grid y " << y;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(answers[q++][0], "3c5a6e") << "border " << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(answers[q++][0], "762a2a") << "T0 column " << i;

    // The shared style: 1600 x max(680, 18n + 590), grid rows at 170, 290, 410 above its bottom 530.
    for (const size_t n : {size_t(0), size_t(5), size_t(6)}) {
        shared.channels.clear();
        for (uint16_t c = 0; c < n; ++c) shared.channels.push_back(c);
        // The copy brings along channel 0's curve from the lane image. With n = 0 the group names
        // no channel and the curve is not used; with the other counts fillFlat overwrites it.
        ReportImage many = image;
        for (uint16_t c = 0; c < n; ++c) fillFlat(many, n, c, float(c));
        const std::string png = draw("shared" + std::to_string(n) + ".png", many, shared);
        answers = kvtest::pngLook(png, {"s", kvtest::pngPixelQuery(150, 170), kvtest::pngPixelQuery(150, 410),
                                        kvtest::pngPixelQuery(800, 530), kvtest::pngPixelQuery(300, 575)});
        EXPECT_EQ(answers[0][0], n == 6 ? "1600 698" : "1600 680") << n;
        EXPECT_EQ(answers[1][0], "2e4c60");
        EXPECT_EQ(answers[2][0], "2e4c60");
        EXPECT_EQ(answers[3][0], "3c5a6e");
        EXPECT_EQ(answers[4][0], "3c5a6e") << "the rule under the table header";
    }
    EXPECT_EQ(report::reportSharedImageHeight(5), 680u);
    EXPECT_EQ(report::reportSharedImageHeight(6), 698u);
    EXPECT_EQ(report::reportSharedImageHeight(100), 2390u);
}

TEST(ReportImageTexts, TickTextsAndChannelLabels) {
    struct Tick {
        double value;
        const char* text;
    };
    // The values sit on both sides of the change between fixed and scientific form: 0.005 against
    // 0.01 and 99999 against 100000. Zero stays fixed although it is below the small limit, and a
    // negative value is judged by its magnitude.
    for (const Tick& t : std::vector<Tick>{{0, "0.00"},
                                           {0.005, "5.00e-03"},
                                           {-0.005, "-5.00e-03"},
                                           {0.01, "0.01"},
                                           {99999, "99999.00"},
                                           {100000, "1.00e+05"},
                                           {123456, "1.23e+05"},
                                           {-2.5, "-2.50"}})
        EXPECT_EQ(report::reportTickText(t.value), t.text) << t.value;
    struct Label {
        std::vector<std::string> names;
        uint16_t index;
        bool digital;
        const char* label;
    };
    // Indices count from 0 and labels from 1. Of a name only the ASCII part without spaces is
    // kept, at most the 12 letters seen here, and it is left out when nothing remains or when it
    // repeats the plain label. A names list too short for the index gives the plain label as well.
    // Index 65535 must become 65536, so the addition may not wrap at 16 bits.
    const std::vector<Label> labels = {
        {{"", "", "", "Vbus"}, 3, false, "CH4 Vbus"},
        {{"", "", "", "CH4"}, 3, false, "CH4"},
        {{"", "", "", "电压（相）"}, 3, false, "CH4"},
        {{"", "", "", "Ua 相电压 1"}, 3, false, "CH4 Ua1"},
        {{"", "", "", "abcdefghijklmnopqrst"}, 3, false, "CH4 abcdefghijkl"},
        {{}, 3, false, "CH4"},
        {{}, 0, true, "D1"},
        {{"run"}, 0, true, "D1 run"},
        {{"D1"}, 0, true, "D1"},
        {{}, 65535, true, "D65536"},
    };
    for (const Label& l : labels)
        EXPECT_EQ(report::reportChannelLabel(l.names, l.index, l.digital), l.label) << l.label;
}

TEST_F(ReportImages, ScalesTicksAndTimeLabelsAreDrawnInTheFont) {
    // A flat 2.0 spans 1.42 to 2.58; one lane from y 50 to 533 puts its three ticks at 49, 288, 528.
    ReportImage image;
    image.title = "g1 Overview";
    image.endSample = 2000;
    // A flat curve has no span of its own, so the scale opens half a unit to each side and then
    // adds 8 percent of that span: 2.5 + 0.08 = 2.58 and 1.5 - 0.08 = 1.42.
    fillFlat(image, 1, 0, 2.0f);
    dsp::TriggerReportGroup lanes;
    lanes.channels = {0};
    const std::string axis = "96b9cd";
    // Sample 500 is T0 and the time labels count from it, so the left edge reads (0 - 500) / 1000
    // s = -500 ms. The second hit lies beyond the end of the range at 2000. Labels stand at every
    // second grid line, starting 18 pixels to its left, except the first, which starts at the plot
    // edge.
    const std::string png = draw("flat.png", image, lanes, 1000, {500, 2500});
    expectTexts(png, {{38, 49, "2.58", axis},
                      {38, 288, "2.00", axis},
                      {38, 528, "1.42", axis},
                      // T0 at sample 500 of [0, 2000) at 1000 S/s.
                      {72, 540, "-500MS", axis},
                      {428, 540, "+0MS", axis},
                      {803, 540, "+500MS", axis},
                      {1177, 540, "+1000MS", axis},
                      {1552, 540, "+1500MS", axis},
                      {449, 54, "T0", "964e4e"},
                      {78, 53, "CH1", "00e5ff"},
                      {72, 8, "G1 OVERVIEW", "dcf0ff", 2}});

    // Without a rate the labels count sample points; an empty shared image takes -0.08 to 1.08.
    dsp::TriggerReportGroup empty;
    empty.style = 1;
    // The image still holds the flat curve at 2.0, but the group names no channel, so the curve
    // has no influence on the scale.
    const std::string shared = draw("empty.png", image, empty, 0);
    // The five ticks divide 1.16 into steps of 0.29. Each text starts three pixels above its grid
    // row, which puts the middle of its seven rows on the line: 47 for row 50, 167 for row 170.
    expectTexts(shared, {{38, 47, "1.08", axis},
                         {38, 167, "0.79", axis},
                         {38, 287, "0.50", axis},
                         {38, 407, "0.21", axis},
                         {38, 527, "-0.08", axis},
                         {72, 536, "0", axis},
                         {428, 536, "500", axis},
                         {1552, 536, "2000", axis},
                         {78, 562, "CHANNEL", "bed7e6"},
                         {850, 562, "MAX", "bed7e6"},
                         {1330, 562, "MEAN", "bed7e6"}});
}

TEST_F(ReportImages, ChannelsWithoutDataAndTheStatisticsTable) {
    // Channel 0 rises 0..1519 over the columns (two samples each: i and i + 0.5); channel 7 has
    // no valid column.
    ReportImage image;
    image.title = "mix";
    // The range covers 4040 - 1000 = 3040 samples, two for each of the 1520 columns, in agreement
    // with the counts set below.
    image.firstSample = 1000;
    image.endSample = 4040;
    // The lists are indexed by channel number, so channel 7 needs eight of them even though the
    // group shows only two channels. Lists 1 to 6 stay empty.
    image.analog.resize(8);
    image.analog[0].assign(kReportColumns, ReportColumn{});
    for (size_t i = 0; i < kReportColumns; ++i) {
        ReportColumn& col = image.analog[0][i];
        col.valid = true;
        col.min = float(i);
        col.max = float(i) + 0.5f;
        col.count = 2;
        col.sum = 2.0 * i + 0.5;
        col.sumSq = double(i) * i + (i + 0.5) * (i + 0.5);
    }
    image.analog[7].assign(kReportColumns, ReportColumn{});
    context.analogNames = {"Ua", "", "", "", "", "", "", "Ib"};
    dsp::TriggerReportGroup group;
    group.channels = {0, 7};
    std::vector<report::ChannelStat> stats;
    const std::string lanes = draw("lanes.png", image, group, 1000, {}, &stats);
    // ASSERT guards the accesses to stats[0] below.
    ASSERT_EQ(stats.size(), 1u) << "a channel without samples gives no row";
    EXPECT_EQ(stats[0].panel, "mix");
    // The sample limits divided by the rate: 1000 / 1000 and 4040 / 1000 seconds.
    EXPECT_EQ(stats[0].range, "[1.000, 4.040] s");
    EXPECT_EQ(stats[0].channel, "CH1 Ua");
    EXPECT_TRUE(stats[0].visible);
    EXPECT_EQ(stats[0].basis, "原始值");
    EXPECT_EQ(stats[0].samples, 2 * kReportColumns);
    EXPECT_EQ(stats[0].min, 0.0);
    EXPECT_EQ(stats[0].max, 1519.5);
    // The column sums 2i + 0.5 add up to 1519 * 1520 + 760 over 1520 columns; divided by 3040
    // samples that is 759.75.
    EXPECT_DOUBLE_EQ(stats[0].mean, (1519.0 * 1520 + 760) / 3040);
    double sumSq = 0;
    for (size_t i = 0; i < kReportColumns; ++i) sumSq += double(i) * i + (i + 0.5) * (i + 0.5);
    EXPECT_DOUBLE_EQ(stats[0].rms, std::sqrt(sumSq / 3040));
    // Lane 1 (channel 7) from y 292: its label in palette entry 1, "NO DATA" at the right.
    expectTexts(lanes, {{78, 295, "CH8 IB", "ff9f1c"}, {1450, 295, "NO DATA", "b47878"}});

    group.style = 1;
    // Emptied so that the size checked below comes from the shared drawing alone.
    stats.clear();
    const std::string shared = draw("shared.png", image, group, 1000, {}, &stats);
    EXPECT_EQ(stats.size(), 1u);
    const std::string table = "bed7e6", na = "b47878";
    // Table rows are 18 pixels apart. Channel 7 keeps its row with NA in each value column,
    // although it adds nothing to stats.
    expectTexts(shared, {{78, 580, "CH1 UA", "00e5ff"},
                         {850, 580, "1519.5", table},
                         {1010, 580, "0", table},
                         {78, 598, "CH8 IB", "ff9f1c"},
                         {850, 598, "NA", na},
                         {1010, 598, "NA", na},
                         {1170, 598, "NA", na},
                         {1330, 598, "NA", na}});
}

TEST_F(ReportImages, CurvesMarksAndLanesBeyondThePlot) {
    // One valid column: a single point leaves no mark, a column with two values a vertical stroke.
    ReportImage image;
    image.title = "c";
    // One sample per column, so sample positions and column numbers are the same: the hit at
    // sample 100 lands at 100 / 1520 * 1498 = 98 pixels into the plot.
    image.endSample = kReportColumns;
    image.analog.resize(2);
    for (auto& list : image.analog) list.assign(kReportColumns, ReportColumn{});
    // The braces fill the members in declaration order. This column holds a single sample of 1,
    // the next one the two samples 0 and 1, whose sum and sum of squares are both 1.
    image.analog[0][760] = {1.0f, 1.0f, 1.0f, 1.0, 1.0, 1, true};
    image.analog[1][760] = {0.0f, 1.0f, 1.0f, 1.0, 1.0, 2, true};
    dsp::TriggerReportGroup group;
    group.channels = {0, 1};
    // T0 outside the range: neither its marker nor its label; a hit inside: only the marker.
    const std::string png = draw("points.png", image, group, 1000, {-5000, 100});
    // Column 760's centre 760.5 maps to x = 72 + 749; lanes 0 and 1 span y 50..291 and 292..533.
    std::vector<std::string> queries = {
        kvtest::pngMaskQuery(72, 60, 1499, 230, "00e5ff"), kvtest::pngMaskQuery(821, 292, 1, 242, "ff9f1c"),
        kvtest::pngMaskQuery(72, 50, 1499, 485, "964e4e"), kvtest::pngPixelQuery(72 + 98, 200)};
    auto answers = kvtest::pngLook(png, queries);
    // The rows are joined into one string and compared with dots of the same total length, so a
    // single cyan pixel anywhere in the box fails the check.
    EXPECT_EQ(std::string(answers[0].size() * 1499, '.'), [&] {
        std::string all;
        for (const std::string& row : answers[0]) all += row;
        return all;
    }()) << "no cyan below lane 0's label";
    // With a box one pixel wide each row is a string of one character, so counting the rows equal
    // to "#" gives the stroke's length. The padding of 8 percent at both ends leaves about 242 /
    // 1.16 = 208 rows.
    const auto stroke = std::count(answers[1].begin(), answers[1].end(), "#");
    EXPECT_GT(stroke, 200) << "a vertical stroke over most of lane 1";
    for (const std::string& row : answers[2]) EXPECT_EQ(row.find('#'), std::string::npos) << "no T0 label";
    EXPECT_EQ(answers[3][0], "762a2a") << "hit marker at sample 100";

    // 63 lanes: every lane 8 px high; lanes from the 62nd on start at or below y 534 and are not
    // drawn, yet every channel with samples gives a statistics row.
    ReportImage wide;
    wide.title = "wide";
    wide.endSample = 3040;
    dsp::TriggerReportGroup many;
    // Lane c starts at 50 + 8c. Lane 60 starts at 530 and is the last above the bottom border at
    // 534; lane 61 would start at 538.
    for (uint16_t c = 0; c < 63; ++c) {
        many.channels.push_back(c);
        fillFlat(wide, 63, c, float(c));
    }
    std::vector<report::ChannelStat> stats;
    const std::string lanesPng = draw("many.png", wide, many, 1000, {}, &stats);
    // The statistics must not depend on whether a lane found room: the last two channels are not
    // drawn and still count.
    EXPECT_EQ(stats.size(), 63u);
    queries.clear();
    const char* palette[6] = {"00e5ff", "ff9f1c", "ff5fd2", "38e08f", "ffd166", "6c8cff"};
    // Lanes 61 and 62 would cover rows 538 to 553, so most of them would fall into this strip
    // below the plot. The time labels there have a colour of their own and do not disturb the
    // search.
    for (const char* colour : palette) queries.push_back(kvtest::pngMaskQuery(0, 541, 1600, 59, colour));
    queries.push_back(kvtest::pngPixelQuery(100, 50 + 8 * 60 + 1));  // lane 60's first divider
    answers = kvtest::pngLook(lanesPng, queries);
    for (size_t i = 0; i < 6; ++i)
        for (const std::string& row : answers[i]) ASSERT_EQ(row.find('#'), std::string::npos) << palette[i];
    // The divider query was pushed after the six palette colours, hence index 6. It shows that
    // lane 60, which only partly fits, is still drawn.
    EXPECT_EQ(answers[6][0], "284254");
}

TEST_F(ReportImages, AFlatCurveFarFromZeroIsDrawnAcrossTheMiddle) {
    // At -3.5e18 half a unit is below the spacing of doubles; the scale must still open around the value.
    ReportImage image;
    image.title = "far";
    image.endSample = kReportColumns;
    // Doubles near this value are 512 apart, so adding or subtracting 0.5 gives the same number
    // again, and a scale opened that way would have no height to divide by.
    fillFlat(image, 1, 0, -3.5e18f);
    dsp::TriggerReportGroup group;
    group.channels = {0};
    for (const int style : {0, 1}) {
        group.style = style;
        const std::string png = draw("far" + std::to_string(style) + ".png", image, group);
        // The middle row differs by style: in the shared plot it is half of its 480 pixels above
        // the bottom at 530, in a single lane it is 293.
        const int middle = style == 1 ? 530 - 240 : 531 - 238;
        const auto rows = kvtest::pngLook(png, {kvtest::pngMaskQuery(100, middle, 1400, 1, "00e5ff")})[0];
        // Every pixel of the row must have the curve's colour, so a gap or a step of one row would
        // fail as well.
        EXPECT_EQ(std::count(rows[0].begin(), rows[0].end(), '#'), 1400) << "style " << style;
    }
}

TEST_F(ReportImages, TitlesInOtherScriptsKeepTheirPlaceAndLowerCaseIsDrawnAsCapitals) {
    ReportImage image;
    image.endSample = 10;
    dsp::TriggerReportGroup group;
    image.title = "中x ab";
    // "中" is three bytes of 12 pixels each at scale 2: "X" starts 36 pixels in.
    expectTexts(draw("title.png", image, group), {{72, 8, "   X AB", "dcf0ff", 2}});
}

TEST_F(ReportImages, AFailingWriteReturnsTheWritersSentence) {
    // A regular file takes the place of the parent directory, so opening a path below it fails
    // whatever the permissions are.
    kvtest::writeFile(dir.path() / "file", "x");
    ReportImage image;
    image.endSample = 10;
    dsp::TriggerReportGroup group;
    std::string err;
    const std::string path = (dir.path() / "file" / "a.png").string();
    // Called directly, because draw() expects success and would report this failure as an error of
    // the test.
    EXPECT_FALSE(report::renderGroupColumns(image, group, context, 1000, {}, path, err, nullptr));
    EXPECT_EQ(err, "写 PNG 失败（路径打不开，或磁盘不允许写）");
    // The failed write must leave nothing behind, neither the image nor a partial file next to the
    // blocking one.
    EXPECT_EQ(kvtest::entriesOf(dir.path()), "file");
}

}  // namespace
