/*
 * Checks how layout JSON becomes a page, starting from the fixture page as the writer stores it. A
 * case changes a few members of that JSON through JSON pointers; a refusal must then give its
 * exact sentence and leave a prefilled page untouched, while an accepted change must equal the
 * fixture page with the matching field changed. Reading is thus all or nothing, and success
 * replaces whatever the page and the error text held before. Further tests cover text that is not
 * a single JSON object and the translated messages, which depend on process-wide language state
 * that has to be put back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/config/LayoutFile.h"
#include "tests/gui/config/LayoutFixture.h"

namespace {

using nlohmann::json;

// Where the fixture keeps each kind.
constexpr const char* kPlot = "/canvases/0/panels/0";
// These indexes follow the order of the push_back calls in the fixture. A panel inserted ahead of
// another shifts them, and edits would land on a panel of the wrong kind.
constexpr const char* kMeter = "/canvases/0/panels/1";
constexpr const char* kSpectro = "/canvases/0/panels/2";
constexpr const char* kMeasure = "/canvases/0/panels/3";
constexpr const char* kTerminal = "/canvases/1/panels/0";
constexpr const char* kTrend = "/canvases/1/panels/1";
constexpr const char* kHistogram = "/canvases/1/panels/2";
constexpr const char* kXY = "/canvases/1/panels/3";

// Joins a panel's pointer and the rest of the path; `rest` has to bring its own leading slash.
std::string at(const char* panel, const char* rest) { return std::string(panel) + rest; }

// One change to the fixture's section: a member set to a value, or removed (no value).
struct Edit {
    std::string pointer;
    // No value and a JSON null are different edits: no value removes the member, null leaves it
    // present with the wrong type. For an optional member such as a trace's offset or the XY
    // scope, the first is accepted and the second refused.
    std::optional<json> value;
};

// Goes through the writer, so the cases start from the keys and types that real files get, and a
// key renamed in the writer alone makes the reader fail here.
json fixtureSection() {
    json section;
    gui::LayoutFile::toSectionJson(layout_fixture::everyKindPage(), section);
    return section;
}

// Applies the edits in order to a fresh section, so cases cannot affect each other.
json edited(const std::vector<Edit>& edits) {
    json section = fixtureSection();
    for (const Edit& e : edits) {
        const json::json_pointer pointer(e.pointer);
        if (e.value) {
            // Creates a member that does not exist yet, and an index equal to an array's length
            // appends to it. The cases with a new key such as share_x and the one that adds panels
            // 4 to 6 rely on this.
            section[pointer] = *e.value;
        } else {
            // Erases by key, so the parent must be an object. Removing an array element this way
            // would throw.
            section[pointer.parent_pointer()].erase(pointer.back());
        }
    }
    return section;
}

// A destination that a refusal must leave alone.
gui::PageLayout before() {
    // Each field set here is one that a reader working directly on the destination would
    // overwrite, so a late refusal that had already stored the version or the fingerprint is
    // noticed.
    gui::PageLayout page;
    page.version = 7;
    page.fingerprint = {1, 2, 3.0};
    page.pageContourShare = 0.5;
    page.canvases.emplace_back().title = "before";
    return page;
}

// Repeats `unit` until at least `count` bytes are there and never cuts one in half, so the result
// can be longer than asked: 4096 with a 3-byte character gives 4098. An empty `unit` would loop
// forever.
std::string bytes(size_t count, const char* unit) {
    std::string text;
    while (text.size() < count) text += unit;
    return text;
}

// Analog rows on channels 0 to count - 1, valid in themselves, so that only their number can be at
// fault. 8 is the limit: 8 rows are accepted, 9 and 10 refused.
json rowsOf(size_t count) {
    json rows = json::array();
    for (size_t i = 0; i < count; ++i) rows.push_back({{"analog", true}, {"channel", i}, {"name", "c"}});
    return rows;
}

// The round trip through text, which the edited sections skip. It covers escaping and number
// formatting in addition to the reader's checks.
TEST(LayoutReader, TheFixturePageReadsBackEqual) {
    const gui::PageLayout fixture = layout_fixture::everyKindPage();
    std::string text;
    std::string error;
    ASSERT_TRUE(gui::LayoutFile::toJsonText(fixture, text, error)) << error;
    // Starts from a filled page, so leftovers such as the canvas "before" would break the
    // comparison.
    gui::PageLayout read = before();
    error = "stale";
    ASSERT_TRUE(gui::LayoutFile::fromJsonText(text, read, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(read, fixture);
}

// Each case expects one exact sentence. Where a case holds two faults, the sentence also fixes the
// order of the checks: with an unknown kind and no weight, the weight is reported; with tail_ms
// and refresh_hz both 0 in the measure table, tail_ms is; with send_text missing and max_kb too
// small, the missing member is.
TEST(LayoutReader, RefusesEachFaultWithItsSentenceAndLeavesThePageAlone) {
    struct Case {
        std::vector<Edit> edits;
        std::string message;
    };
    // The first whole number of such characters above the limit of 4096 bytes. A limit counted in
    // characters would let it pass.
    const std::string sendText4098 = bytes(4098, "温");  // 1366 characters of 3 bytes
    // Ranges are judged before fractions are dropped: -0.5 for analog_num would be cut to 0 and
    // 65535.5 for a channel to 65535, both valid, yet both are refused. 4294967296.0 is one more
    // than 32 bits hold. INFINITY and NAN can only be tested on a section, since JSON text has no
    // form for them. The window name "hann\0x" is 6 bytes long and would pass as "hann" if
    // compared as a C string; the message has to repeat all 6 bytes.
    const Case cases[] = {
        // Member readers at the top level.
        {{{"/version", std::nullopt}}, "布局文件缺字段或类型不对：version"},
        {{{"/version", "2"}}, "布局文件缺字段或类型不对：version"},
        {{{"/version", 2.5}}, "version 不在 0~999 之内"},
        {{{"/version", -1}}, "version 不在 0~999 之内"},
        {{{"/version", 1000}}, "version 不在 0~999 之内"},
        {{{"/channels/fs_eff_hz", true}}, "布局文件缺字段或类型不对：fs_eff_hz"},
        {{{"/channels/fs_eff_hz", INFINITY}}, "fs_eff_hz 不是有限数值"},
        {{{"/channels/analog_num", -1}}, "analog_num 超出非负整数范围"},
        {{{"/channels/analog_num", -0.5}}, "analog_num 超出非负整数范围"},
        {{{"/channels/digital_bits", 4294967296.0}}, "digital_bits 超出非负整数范围"},
        // Structure and ranges of the page and its canvases.
        {{{"/channels", std::nullopt}}, "布局文件缺少 channels 段：无法判断该布局属于哪一套通道。"},
        {{{"/channels", json::array()}}, "布局文件缺少 channels 段：无法判断该布局属于哪一套通道。"},
        {{{"/contour_share", 1.5}},
         "contour_share 必须在 0~1 之间（它表示整段轮廓占该区域高度的比例，0 = 使用默认值）"},
        {{{"/contour_share", "0.5"}}, "布局文件缺字段或类型不对：contour_share"},
        {{{"/canvases", std::nullopt}},
         "布局文件缺少 canvases 数组：v1 文件只有扁平的 widgets 清单，v2 不接受这种结构（不自动迁移的原因见 restore "
         "的说明）"},
        {{{"/canvases/1", "canvas"}}, "canvases 里有一项不是对象"},
        {{{"/canvases/1/id", 2}}, "布局文件缺字段或类型不对：id"},
        {{{"/canvases/1/share_width", std::nullopt}}, "布局文件缺字段或类型不对：share_width"},
        {{{"/canvases/1/share_x", false}}, "share_width 与旧键 share_x 写的是相反的值，无法确定采用哪一个"},
        {{{"/canvases/1/share_x", 1}}, "布局文件缺字段或类型不对：share_x"},
        {{{"/canvases/1/share_width", std::nullopt}, {"/canvases/1/share_x", "yes"}},
         "布局文件缺字段或类型不对：share_x"},
        {{{"/canvases/1/contour_share", -0.1}},
         "画布的 contour_share 必须在 0~1 之间（它表示整段轮廓占画布高度的比例，0 = 使用默认值）"},
        {{{"/canvases/1/panels", json::object()}}, "画布「分析」缺 panels 数组"},
        {{{"/canvases/1/panels/2", 5}}, "画布「分析」的 panels 里有一项不是对象"},
        // Common panel members; the five are read before the kind is judged.
        {{{at(kXY, "/collapsed"), 0}}, "布局文件缺字段或类型不对：collapsed"},
        {{{at(kXY, "/kind"), "Plot"}},
         "无法识别的控件类型「Plot」，这份程序现有的是 plot / meter_row / spectro / measure / data_terminal / trend / "
         "histogram / xy（手改过键值、或者文件来自更新的版本都会这样）"},
        {{{at(kXY, "/kind"), "bars"}, {at(kXY, "/weight"), std::nullopt}}, "布局文件缺字段或类型不对：weight"},
        {{{at(kXY, "/weight"), 0}}, "面板「李萨如」的 weight 必须大于 0"},
        {{{at(kXY, "/weight"), -1}}, "面板「李萨如」的 weight 必须大于 0"},
        // Plot: the member readers' sentences stand alone.
        {{{at(kPlot, "/px_per_bucket"), std::nullopt}}, "布局文件缺字段或类型不对：px_per_bucket"},
        {{{at(kPlot, "/refresh_hz"), 0}}, "面板「电压」的 window_seconds / refresh_hz 必须大于 0"},
        {{{at(kPlot, "/lane_share"), 1.01}}, "面板「电压」的 lane_share 必须在 0~1 之间（0 = 逻辑行按行数自动给高）"},
        {{{at(kPlot, "/traces"), std::nullopt}}, "面板「电压」缺 traces 数组"},
        {{{at(kPlot, "/digitals"), "none"}, {at(kPlot, "/traces/0"), 1}}, "面板「电压」缺 digitals 数组"},
        {{{at(kPlot, "/traces/1/name"), std::nullopt}}, "面板「电压」的 traces 里有一项不对（缺 channel 或 name）"},
        {{{at(kPlot, "/traces/1/channel"), 65536}}, "面板「电压」的 traces 里有一项不对（缺 channel 或 name）"},
        {{{at(kPlot, "/traces/1/gain"), "x"}},
         "面板「电压」的 traces 里有一项的 gain 不是有限数（显示换算 y = a·x + b）"},
        {{{at(kPlot, "/traces/1/gain"), NAN}, {at(kPlot, "/traces/1/offset"), nullptr}},
         "面板「电压」的 traces 里有一项的 gain 不是有限数（显示换算 y = a·x + b）"},
        {{{at(kPlot, "/traces/0/offset"), false}},
         "面板「电压」的 traces 里有一项的 offset 不是有限数（显示换算 y = a·x + b）"},
        {{{at(kPlot, "/digitals/0/channel"), -1}}, "面板「电压」的 digitals 里有一项不对（缺 channel 或 name）"},
        // Meter row.
        {{{at(kMeter, "/refresh_hz"), "2"}}, "布局文件缺字段或类型不对：refresh_hz"},
        {{{at(kMeter, "/refresh_hz"), 0}}, "仪表行「读数」的 refresh_hz 必须大于 0"},
        {{{at(kMeter, "/cells"), std::nullopt}}, "仪表行「读数」缺 cells 数组"},
        {{{at(kMeter, "/cells/1"), json::array()}}, "仪表行「读数」的 cells 里有一项不是对象"},
        {{{at(kMeter, "/cells/1/alarm_hi"), std::nullopt}},
         "仪表行「读数」有一格的字段不对：布局文件缺字段或类型不对：alarm_hi"},
        {{{at(kMeter, "/cells/1/channel"), 70000}}, "仪表行「读数」有一格的字段不对：channel 超出 0~65535"},
        {{{at(kMeter, "/cells/1/stat"), 8}}, "仪表行「读数」有一格的字段不对：stat 不在 0~7 之内"},
        {{{at(kMeter, "/cells/1/digits"), 6.5}}, "仪表行「读数」有一格的字段不对：digits 不在 0~6 之内"},
        {{{at(kMeter, "/cells/1/tail_ms"), 0}}, "仪表行「读数」有一格的 tail_ms 必须大于 0"},
        // Spectrogram: the member readers' sentences are wrapped.
        {{{at(kSpectro, "/window"), std::nullopt}}, "频谱面板「谱」的字段不对：布局文件缺字段或类型不对：window"},
        {{{at(kSpectro, "/signal_channel"), -1}}, "频谱面板「谱」的字段不对：signal_channel 超出 0~65535"},
        {{{at(kSpectro, "/signal_analog"), false}, {at(kSpectro, "/has_signal"), false}},
         "频谱面板「谱」绑定到数字位：频谱仅接受模拟类通道（数字位在环中以打包字存储，没有可供 FFT 使用的样本流）。"},
        {{{at(kSpectro, "/db_range"), 0}}, "频谱面板「谱」的 freq_resolution_hz、max_freq_hz、db_range 必须均大于 0"},
        {{{at(kSpectro, "/window"), "Hann"}},
         "频谱面板「谱」的 window 字段无法识别：Hann」。当前支持 hann、rect、blackman、flattop。"},
        {{{at(kSpectro, "/window"), std::string("hann\0x", 6)}},
         "频谱面板「谱」的 window 字段无法识别：" + std::string("hann\0x", 6) +
             "」。当前支持 hann、rect、blackman、flattop。"},
        {{{at(kSpectro, "/window_seconds"), 0}},
         "频谱面板「谱」的 window_seconds 必须大于 0（本面板横轴的时间宽度，单位为秒）"},
        {{{at(kSpectro, "/full_scale"), -1}},
         "频谱面板「谱」的 full_scale 必须大于或等于 0（0 表示使用该配置的存储类型半幅；它是本面板 dB 的参考）"},
        {{{at(kSpectro, "/style"), 1}}, "频谱面板「谱」的字段不对：布局文件缺字段或类型不对：style"},
        // Measure table.
        {{{at(kMeasure, "/digits"), 7}}, "测量表「表」的字段不对：digits 不在 0~6 之内"},
        {{{at(kMeasure, "/tail_ms"), 0}, {at(kMeasure, "/refresh_hz"), 0}}, "测量表「表」的 tail_ms 必须大于 0"},
        {{{at(kMeasure, "/cols"), true}}, "测量表「表」的 cols 不是对象"},
        {{{at(kMeasure, "/cols/freq"), 1}}, "测量表「表」的字段不对：布局文件缺字段或类型不对：freq"},
        {{{at(kMeasure, "/refresh_hz"), -2}, {at(kMeasure, "/rows"), 0}}, "测量表「表」的 refresh_hz 必须大于 0"},
        {{{at(kMeasure, "/rows"), std::nullopt}}, "测量表「表」缺 rows 数组"},
        {{{at(kMeasure, "/rows/1"), "row"}}, "测量表「表」的 rows 里有一项不是对象"},
        {{{at(kMeasure, "/rows/1/analog"), "true"}}, "测量表「表」有一行的字段不对：布局文件缺字段或类型不对：analog"},
        {{{at(kMeasure, "/rows"), rowsOf(9)}}, "测量表「表」有 9 行，超过上限 8"},
        // Trend, histogram and XY: every member optional, the present ones judged.
        {{{at(kTrend, "/signal_channel"), 65535.5}}, "时间趋势「趋势」的字段不对：signal_channel 超出 0~65535"},
        {{{at(kTrend, "/window_ms"), 0}}, "时间趋势「趋势」的窗口与刷新率必须大于 0"},
        {{{at(kTrend, "/stat"), "median"}}, "时间趋势「趋势」的统计量无法识别"},
        {{{at(kTrend, "/stat"), 2}}, "时间趋势「趋势」的字段不对：布局文件缺字段或类型不对：stat"},
        {{{at(kTrend, "/scope"), 1}}, "时间趋势「趋势」的作用域无法识别"},
        {{{at(kTrend, "/tail_ms"), -1}}, "时间趋势「趋势」的窗口必须大于 0"},
        {{{at(kHistogram, "/refresh_hz"), 0}, {at(kHistogram, "/scope"), "bad"}}, "直方图「分布」的刷新率必须大于 0"},
        {{{at(kHistogram, "/scope"), "Screen"}}, "直方图「分布」的作用域无法识别"},
        {{{at(kHistogram, "/tail_ms"), 0}}, "直方图「分布」的窗口必须大于 0"},
        {{{at(kXY, "/y_name"), 3}}, "XY 图「李萨如」的字段不对：布局文件缺字段或类型不对：y_name"},
        {{{at(kXY, "/refresh_hz"), 0}}, "XY 图「李萨如」的刷新率必须大于 0"},
        {{{at(kXY, "/scope"), nullptr}}, "XY 图「李萨如」的作用域无法识别"},
        {{{at(kXY, "/tail_ms"), INFINITY}}, "XY 图「李萨如」的字段不对：tail_ms 不是有限数值"},
        // Data terminal: every member required, the ranges judged after all are read.
        {{{at(kTerminal, "/send_text"), std::nullopt}, {at(kTerminal, "/max_kb"), 7}},
         "数据终端「终端」的字段不对：布局文件缺字段或类型不对：send_text"},
        {{{at(kTerminal, "/line_ending"), 4}}, "数据终端「终端」的字段不对：line_ending 不在 0~3 之内"},
        {{{at(kTerminal, "/period_ms"), 4294967296.0}}, "数据终端「终端」的字段不对：period_ms 超出非负整数范围"},
        {{{at(kTerminal, "/max_kb"), 7}}, "数据终端「终端」的 max_kb 必须在 8~65536 之间"},
        {{{at(kTerminal, "/max_kb"), 65537}}, "数据终端「终端」的 max_kb 必须在 8~65536 之间"},
        {{{at(kTerminal, "/send_share"), 0.71}},
         "数据终端「终端」的 sidebar_share 必须在 0.15~0.6、send_share 必须在 0.15~0.7 之间"},
        {{{at(kTerminal, "/sidebar_share"), 0.149}},
         "数据终端「终端」的 sidebar_share 必须在 0.15~0.6、send_share 必须在 0.15~0.7 之间"},
        {{{at(kTerminal, "/period_ms"), 19}}, "数据终端「终端」的 period_ms 必须在 20~3600000 之间"},
        {{{at(kTerminal, "/period_ms"), 3600001}}, "数据终端「终端」的 period_ms 必须在 20~3600000 之间"},
        {{{at(kTerminal, "/send_text"), sendText4098}}, "数据终端「终端」的 send_text 超过 4096 字节"},
    };
    // A fresh page and error text for each case, so a value left by one cannot hide a fault in the
    // next.
    for (const Case& c : cases) {
        const json section = edited(c.edits);
        gui::PageLayout page = before();
        std::string error = "stale";
        // Only the first pointer of a case is printed. Several cases share one, and then the
        // expected sentence in the output tells them apart.
        EXPECT_FALSE(gui::LayoutFile::fromSectionJson(section, page, error)) << c.edits[0].pointer;
        EXPECT_EQ(error, c.message) << c.edits[0].pointer;
        EXPECT_EQ(page, before()) << c.edits[0].pointer;
    }
}

// The counterpart of the refusals: each case describes the same change twice, as edits to the JSON
// and as a change to the fixture page. Comparing whole pages also shows that an edit has no effect
// on any other field.
TEST(LayoutReader, AcceptsWhatTheFormatAllowsAndFillsDefaults) {
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        // Captures by reference where it uses the helpers below, which is fine because they live
        // as long as the cases do.
        std::function<void(gui::PageLayout&)> expect;  // applied to the fixture
    };
    // The written return type matters: without it the lambda would return a copy and the changes
    // to the expected page would be lost.
    const auto plot = [](gui::PageLayout& p) -> gui::PanelLayout& { return p.canvases[0].panels[0]; };
    const auto spectro = [](gui::PageLayout& p) -> gui::PanelLayout& { return p.canvases[0].panels[2]; };
    const auto terminal = [](gui::PageLayout& p) -> gui::PanelLayout& { return p.canvases[1].panels[0]; };
    // 1365 characters of 3 bytes plus one of 1 byte make 4096, exactly the limit.
    const std::string sendText4096 = bytes(4095, "温") + "x";
    // Four kinds of leniency are covered: values at the ends of their ranges, members that may be
    // missing, unknown members that are ignored, and things this reader passes on for the restore
    // to judge.
    const Case cases[] = {
        {"whole floating versions", {{"/version", 2.0}}, [](gui::PageLayout&) {}},
        {"any version is the restore's to judge", {{"/version", 1}}, [](gui::PageLayout& p) { p.version = 1; }},
        {"fractions dropped after the range test",
         {{"/channels/analog_num", 3.7}, {"/channels/digital_bits", 4294967295.0}, {"/channels/fs_eff_hz", -5}},
         [](gui::PageLayout& p) {
             // 3.7 is cut to 3, 4294967295.0 is the largest value 32 bits hold, and the rate may
             // even be negative, as it only has to be finite.
             p.fingerprint = {3, 4294967295u, -5.0};
         }},
        {"unknown members anywhere",
         {{"/future", 1},
          {"/canvases/0/zoom", "x"},
          {at(kPlot, "/cursor"), json::array()},
          {at(kPlot, "/traces/0/colour"), "red"},
          {at(kMeasure, "/cols/extra"), 3}},
         [](gui::PageLayout&) {}},
        {"the page-wide contour share of old layouts",
         {{"/contour_share", 0.25}},
         [](gui::PageLayout& p) { p.pageContourShare = 0.25; }},
        {"no canvases", {{"/canvases", json::array()}}, [](gui::PageLayout& p) { p.canvases.clear(); }},
        {"only the old share key",
         {{"/canvases/0/share_width", std::nullopt}, {"/canvases/0/share_x", true}},
         [](gui::PageLayout& p) { p.canvases[0].shareWidth = true; }},
        {"both share keys agreeing", {{"/canvases/0/share_x", false}}, [](gui::PageLayout&) {}},
        {"no canvas contour share",
         {{"/canvases/0/contour_share", std::nullopt}},
         [](gui::PageLayout& p) { p.canvases[0].contourShare = 0.0; }},
        {"a tiny weight", {{at(kPlot, "/weight"), 1e-9}}, [&](gui::PageLayout& p) { plot(p).weight = 1e-9; }},
        {"a trace without display scaling, no lane share",
         {{at(kPlot, "/traces/1/gain"), std::nullopt},
          {at(kPlot, "/traces/1/offset"), std::nullopt},
          {at(kPlot, "/lane_share"), std::nullopt}},
         [&](gui::PageLayout& p) {
             // A missing gain and offset mean y = x, and a missing lane_share means the automatic
             // height.
             plot(p).traces[1].gain = 1.0;
             plot(p).traces[1].offset = 0.0;
             plot(p).laneShare = 0.0;
         }},
        {"integers where numbers are expected, a channel at the top of its range",
         {{at(kPlot, "/weight"), 2}, {at(kPlot, "/traces/1/channel"), 65535}},
         [&](gui::PageLayout& p) {
             plot(p).weight = 2.0;
             // The top of the channel range; 65536 is refused above.
             plot(p).traces[1].channel = 65535;
         }},
        {"a meter row of 12 cells",
         {{at(kMeter, "/cells"),
           json(std::vector<json>(12, fixtureSection()[json::json_pointer(at(kMeter, "/cells/0"))]))}},
         [](gui::PageLayout& p) {
             auto& cells = p.canvases[0].panels[1].cells;
             cells.assign(12, cells[0]);
         }},
        {"a spectrogram's unknown style and unit",
         {{at(kSpectro, "/style"), "bars"}, {at(kSpectro, "/y_unit"), "dB"}},
         [&](gui::PageLayout& p) {
             // An unknown style or unit falls back to the default, unlike an unknown `window`,
             // which refuses the file. The match is exact, so "dB" does not count as "dbfs".
             spectro(p).style = "waterfall";
             spectro(p).yUnit = "dbfs";
         }},
        {"a spectrogram without its optional members",
         {{at(kSpectro, "/window_seconds"), std::nullopt},
          {at(kSpectro, "/full_scale"), std::nullopt},
          {at(kSpectro, "/style"), std::nullopt},
          {at(kSpectro, "/y_unit"), std::nullopt}},
         [&](gui::PageLayout& p) {
             // This default belongs to the spectrogram's reading; a plot without px_per_bucket, by
             // contrast, is refused, so which members are optional depends on the kind.
             spectro(p).windowSeconds = 1.0;
             spectro(p).fullScale = 0.0;
             spectro(p).style = "waterfall";
             spectro(p).yUnit = "dbfs";
         }},
        {"a measure table of 8 rows without cols",
         {{at(kMeasure, "/rows"), rowsOf(8)}, {at(kMeasure, "/cols"), std::nullopt}},
         [](gui::PageLayout& p) {
             gui::PanelLayout& m = p.canvases[0].panels[3];
             // Without `cols` the columns return to their defaults and do not all turn off.
             m.columns = {};
             m.rows.clear();
             // Has to match what rowsOf(8) produces: analog, channel equal to the index, name "c".
             for (uint16_t i = 0; i < 8; ++i) m.rows.push_back({true, i, "c"});
         }},
        {"a trend with none of its members",
         {{at(kTrend, "/has_signal"), std::nullopt},
          {at(kTrend, "/signal_analog"), std::nullopt},
          {at(kTrend, "/signal_channel"), std::nullopt},
          {at(kTrend, "/signal_name"), std::nullopt},
          {at(kTrend, "/stat"), std::nullopt},
          {at(kTrend, "/window_ms"), std::nullopt},
          {at(kTrend, "/refresh_hz"), std::nullopt},
          {at(kTrend, "/scope"), std::nullopt},
          {at(kTrend, "/tail_ms"), std::nullopt}},
         [](gui::PageLayout& p) {
             gui::PanelLayout& t = p.canvases[1].panels[1];
             // The fixture gives its trend panel only trend settings besides kind, id and title,
             // so a default panel with the same three is what remains once those members are gone.
             // The new panel is complete before it is assigned, so passing pointers into `t` is
             // fine.
             t = layout_fixture::panel("trend", t.id.c_str(), t.title.c_str());
         }},
        {"the data terminal's bounds",
         {{at(kTerminal, "/max_kb"), 8},
          {at(kTerminal, "/period_ms"), 3600000},
          {at(kTerminal, "/sidebar_share"), 0.6},
          {at(kTerminal, "/send_share"), 0.7},
          {at(kTerminal, "/send_text"), sendText4096}},
         [&](gui::PageLayout& p) {
             // Both ends of each range are valid. This case takes the upper ends except for
             // max_kb, and the next case takes the opposite ends; the refusals above use the
             // nearest values outside, such as 7 and 65537 for max_kb.
             terminal(p).maxKb = 8;
             terminal(p).periodMs = 3600000;
             terminal(p).sidebarShare = 0.6;
             terminal(p).sendShare = 0.7;
             terminal(p).sendText = sendText4096;
         }},
        {"the data terminal's other bounds",
         {{at(kTerminal, "/max_kb"), 65536},
          {at(kTerminal, "/period_ms"), 20},
          {at(kTerminal, "/sidebar_share"), 0.15},
          {at(kTerminal, "/send_share"), 0.15}},
         [&](gui::PageLayout& p) {
             terminal(p).maxKb = 65536;
             terminal(p).periodMs = 20;
             terminal(p).sidebarShare = 0.15;
             terminal(p).sendShare = 0.15;
         }},
        {"what only the restore judges: a second terminal, seven panels, empty and repeated ids",
         {{"/canvases/0/panels/4", fixtureSection()[json::json_pointer(kTerminal)]},
          {"/canvases/0/panels/5", fixtureSection()[json::json_pointer(kPlot)]},
          {"/canvases/0/panels/6", fixtureSection()[json::json_pointer(kPlot)]},
          {"/canvases/0/id", ""}},
         [](gui::PageLayout& p) {
             // Canvas 0 has four panels, so the edits at 4, 5 and 6 append three and make seven.
             // The copies keep their ids, which gives the repeated ones.
             auto& panels = p.canvases[0].panels;
             const gui::PanelLayout plotPanel = panels[0];
             panels.push_back(p.canvases[1].panels[0]);
             panels.push_back(plotPanel);
             panels.push_back(plotPanel);
             p.canvases[0].id.clear();
         }},
    };
    for (const Case& c : cases) {
        // Built anew for each case because `expect` changes it in place.
        gui::PageLayout expected = layout_fixture::everyKindPage();
        c.expect(expected);
        gui::PageLayout page = before();
        std::string error = "stale";
        EXPECT_TRUE(gui::LayoutFile::fromSectionJson(edited(c.edits), page, error)) << c.what << ": " << error;
        EXPECT_EQ(error, "") << c.what;
        EXPECT_EQ(page, expected) << c.what;
    }
}

// One sentence covers every text that is not exactly one JSON object, whatever the reason: another
// JSON type, empty text, a second value after the first, a comment, a file cut off halfway, or
// 1000 opening brackets.
TEST(LayoutReader, ATextThatIsNoSingleObjectIsRefusedWhole) {
    std::string valid;
    std::string error;
    ASSERT_TRUE(gui::LayoutFile::toJsonText(layout_fixture::everyKindPage(), valid, error));
    for (const std::string& text : {std::string("[]"), std::string("1"), std::string(""), std::string("{} {}"),
                                    valid + "\n{}", std::string("{/* note */ \"version\": 2}"),
                                    valid.substr(0, valid.size() / 2), std::string("\"{}\""), std::string(1000, '[')}) {
        gui::PageLayout page = before();
        error = "stale";
        // The valid layout is long, so only the first 40 bytes are printed.
        EXPECT_FALSE(gui::LayoutFile::fromJsonText(text, page, error)) << text.substr(0, 40);
        EXPECT_EQ(error, "布局文件不是合法的 JSON 对象") << text.substr(0, 40);
        EXPECT_EQ(page, before());
    }
    // An array where the section belongs reads as a section without "version".
    gui::PageLayout page = before();
    // The section reader has no sentence of its own for a wrong outer type; the first member it
    // looks for is the one reported missing.
    EXPECT_FALSE(gui::LayoutFile::fromSectionJson(json::array({fixtureSection()}), page, error));
    EXPECT_EQ(error, "布局文件缺字段或类型不对：version");
    EXPECT_EQ(page, before());
    // An old flat layout has no canvases.
    EXPECT_FALSE(gui::LayoutFile::fromJsonText(
        R"({"version": 1, "channels": {"analog_num": 4, "digital_bits": 0, "fs_eff_hz": 1000}, "widgets": []})", page,
        error));
    // rfind with position 0 tests only for the prefix, as the sentence goes on with an
    // explanation.
    EXPECT_EQ(error.rfind("布局文件缺少 canvases 数组", 0), 0u) << error;
    // Trailing white space is fine.
    EXPECT_TRUE(gui::LayoutFile::fromJsonText(valid + " \n\t", page, error)) << error;
    // The refusals before this left `page` as it was, so its content comes from this one read.
    EXPECT_EQ(page, layout_fixture::everyKindPage());
}

// A message can consist of a panel's wrapper and the member reader's sentence. Each is translated
// by itself, and the English text must still join up. Titles and key names stay as the file has
// them.
TEST(LayoutReader, MessagesFollowTheLanguagePieceByPiece) {
    gui::setLang(gui::Lang::English);
    // Both settings are needed, the language and the hook that leads the messages to the
    // catalogue, and both are global. Until they are reset at the end, a test that expects Chinese
    // sentences would fail.
    korvessan::g_translator = gui::tr;
    struct Case {
        Edit edit;
        const char* message;
    };
    const Case cases[] = {
        {{at(kSpectro, "/window"), std::nullopt},
         "Spectrogram \"谱\" has a wrong field. The layout file lacks a field or has one of the wrong type: window"},
        {{at(kMeasure, "/rows"), rowsOf(10)}, "Measure table \"表\" has 10 rows, above the limit of 8"},
        {{at(kPlot, "/traces/0/gain"), "1"},
         "Panel \"电压\": an item of traces has a gain that is not a finite number (display scaling y = a·x + b)"},
        {{at(kMeter, "/cells/0/scope"), 3},
         "Meter row \"读数\": a cell has a wrong field. scope is not a whole number "
         "within 0~2 (bounds included)"},
    };
    // Uses EXPECT, not ASSERT: an ASSERT that failed would leave the test at once and skip the
    // reset below.
    for (const Case& c : cases) {
        gui::PageLayout page;
        std::string error;
        EXPECT_FALSE(gui::LayoutFile::fromSectionJson(edited({c.edit}), page, error));
        EXPECT_EQ(error, c.message);
    }
    // With no translator set, the messages are the Chinese originals that the other tests compare
    // with.
    korvessan::g_translator = nullptr;
    gui::setLang(gui::Lang::Chinese);
}

}  // namespace
