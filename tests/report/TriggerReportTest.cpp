// Trigger report generation: numbering, the event object, switches, images and data scripts,
// T0 and the hits, and every failure leaving the report directory as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <nlohmann/json.hpp>

#include "EpisodeStreams.h"
#include "ReportTestFiles.h"
#include "report/CanvasSnapshotReport.h"
#include "report/TriggerReport.h"
#include "tests/support/PngPeer.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A prepared episode of the square stream: one frame a millisecond, T0 at `trigger`.
std::shared_ptr<report::ReportEpisode> squareEpisode(const fs::path& base, uint64_t frames, uint64_t trigger,
                                                     uint32_t ratio = 1) {
    const kvtest::SquareStream stream(frames, 400, ratio);
    auto e = std::make_shared<report::ReportEpisode>();
    e->layout = stream.layout;
    e->framePeriodUs = 1000;
    // A frame holds `ratio` samples for each channel, so the sample rate is the frame rate times
    // the ratio. With ratio 2 this is 2000 samples a second, and frame 300 begins at sample 600.
    e->sampleRateHz = 1000.0 * ratio;
    e->interfaceText = "虚拟硬件";
    // The second name is left empty on purpose: that channel is then labelled by its number alone,
    // "CH2", where the first reads "CH1 Ua".
    e->analogNames = {"Ua", ""};
    e->digitalNames = {"run"};
    e->rawFrames = stream.bytes;
    e->frameCount = frames;
    e->preMs = 100;
    e->postMs = 300;
    e->timeText = "2024-05-01 10:00:00.000";
    e->closeReason = "post 录满";
    e->combine = "and";
    dsp::TriggerDef rising;
    rising.mode = "rising";
    rising.threshold = 500;
    e->sources = {rising};
    e->triggerFrame = trigger;
    // The only hit is the trigger itself, so by default the hit table holds nothing but the T0
    // row.
    e->hitFrames = {trigger};
    e->hitsTotal = 1;
    // Reports are filed below this folder, in "Reports" and then the report name, which is the
    // path the fixture's reportDir() builds.
    e->saveDir = base.string();
    e->episodeName = "ep_0001";
    return e;
}

// Turns on both reports with two curve groups. The groups give three images: overview and detail
// of the analog one, and the overview of the digital one. Tests rely on that count and on the ids
// "g1" and "g2" in file names, so a change here moves many expected values.
dsp::TriggerReportConfig bothReports() {
    dsp::TriggerReportConfig config;
    config.staticEnabled = true;
    config.interactiveEnabled = true;
    config.name = "trig";
    config.note = "备注 <b>";
    config.detailMs = 40;
    dsp::TriggerReportGroup analog;
    analog.id = "g1";
    analog.name = "电压";
    analog.channels = {0, 1};
    analog.overview = true;
    analog.detail = true;
    dsp::TriggerReportGroup digital;
    digital.id = "g2";
    digital.name = "bits";
    digital.digital = true;
    digital.style = 1;
    digital.channels = {0};
    digital.overview = true;
    config.groups = {analog, digital};
    return config;
}

// Reads what was committed to disk. A ledger that does not parse makes json::parse throw, which
// fails the calling test.
json ledgerOf(const fs::path& reportDir) { return json::parse(kvtest::readFile(reportDir / "report.json")); }

// The JSON object inside a data script "(function(){ ... g[...] = {...};\n})();".
json scriptObject(const fs::path& file) {
    const std::string text = kvtest::readFile(file);
    const size_t from = text.find("] = ");
    // The object starts behind the first "] = " and ends at the last closing sequence, so a
    // similar text inside one of its strings does not cut it short. The 4 below is the length of
    // "] = ".
    const size_t to = text.rfind(";\n})();");
    return json::parse(text.substr(from + 4, to - from - 4));
}

// Every file and folder under `root` with its bytes, so two states of a tree compare whole.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    // A missing folder gives an empty map, the same as an empty folder does.
    if (!fs::exists(root)) return tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        // Folders are entered too, so an empty one left behind by a failed report makes the
        // comparison fail.
        tree[rel] = e.is_directory() ? "<dir>" : kvtest::readFile(e.path());
    }
    return tree;
}

class TriggerReport : public ::testing::Test {
protected:
    // The default name has to match the one set in bothReports().
    fs::path reportDir(const std::string& name = "trig") const { return dir.path() / "Reports" / name; }

    bool generate(std::shared_ptr<const report::ReportEpisode> episode, const dsp::TriggerReportConfig& config,
                  std::string& err) {
        // The parameter type selects the overload for a prepared episode; other overloads take an
        // episode directory or a snapshot.
        return report::generateTriggerReport(std::move(episode), config, err);
    }

    kvtest::TempDir dir;
};

TEST_F(TriggerReport, RefusalsWriteNothing) {
    std::string err;
    // The null pointer is given its type because a bare nullptr would fit more than one overload.
    EXPECT_FALSE(report::generateTriggerReport(std::shared_ptr<const report::ReportEpisode>(), bothReports(), err));
    EXPECT_EQ(err, "报告模型为空");
    EXPECT_FALSE(report::generateReportFromEpisode(nullptr, bothReports(), err));
    EXPECT_EQ(err, "报告输入为空");
    struct Case {
        std::function<void(dsp::TriggerReportConfig&)> change;
        const char* sentence;
    };
    // Any of the three switches is enough to ask for a report, so the first case clears them all.
    // The last name is not empty but is still refused, with a sentence of its own.
    const std::vector<Case> cases = {
        {[](dsp::TriggerReportConfig& c) { c.staticEnabled = c.interactiveEnabled = c.enabled = false; },
         "报告未启用或名字为空"},
        {[](dsp::TriggerReportConfig& c) { c.name.clear(); }, "报告未启用或名字为空"},
        {[](dsp::TriggerReportConfig& c) { c.name = "..."; }, "报告名字非法"},
    };
    for (const Case& c : cases) {
        dsp::TriggerReportConfig config = bothReports();
        c.change(config);
        EXPECT_FALSE(generate(squareEpisode(dir.path(), 500, 100), config, err));
        EXPECT_EQ(err, c.sentence);
    }
    // Checked once after all refusals: neither the "Reports" folder nor a lock file may have been
    // made by then.
    EXPECT_EQ(kvtest::entriesOf(dir.path()), "");
}

// The next number is the count of entries already in the ledger plus one, whatever those entries
// hold. Three empty objects therefore lead to E0004, an object with two members to E0003 and a
// lone value to E0002. A ledger that is not an object counts as having no events.
TEST_F(TriggerReport, EventNumbersFollowTheLedgerOnDisk) {
    struct Case {
        const char* what;
        std::string ledger;  // empty: no ledger
        const char* id;
    };
    std::string three = R"({"kind":"trigger_report","events":[{},{},{}]})";
    std::string many = R"({"events":[)";
    // Puts a comma before each entry but the first. With 9999 entries the next id needs five
    // digits, which shows that four is a minimum width and not a limit.
    for (int i = 0; i < 9999; ++i) many += i ? ",{}" : "{}";
    many += "]}";
    const std::vector<Case> cases = {
        {"new directory", "", "E0001"},
        {"no events key", R"({"kind":"trigger_report"})", "E0001"},
        {"null events", R"({"events":null})", "E0001"},
        {"three events", three, "E0004"},
        {"events as an object of two", R"({"events":{"a":1,"b":2}})", "E0003"},
        {"a lone value", R"({"events":5})", "E0002"},
        {"a ledger that is no object", "[1,2,3]", "E0001"},
        {"9999 events", many, "E10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's events, which would otherwise be counted.
        fs::remove_all(reportDir());
        if (!c.ledger.empty()) kvtest::writeFile(reportDir() / "report.json", c.ledger);
        dsp::TriggerReportConfig config = bothReports();
        // Numbering does not depend on images, so none are drawn.
        config.groups.clear();
        std::string err;
        ASSERT_TRUE(generate(squareEpisode(dir.path(), 500, 100), config, err)) << err;
        const json ledger = ledgerOf(reportDir());
        // Whatever form "events" had before, it is an array after filing, and the new event is its
        // last entry.
        ASSERT_TRUE(ledger["events"].is_array());
        EXPECT_EQ(ledger["events"].back()["id"], c.id);
        EXPECT_EQ(ledger["kind"], "trigger_report");
    }
}

TEST_F(TriggerReport, TheEventCarriesTheEpisodeImagesStatisticsAndDataScripts) {
    // Ratio 2 keeps frames and samples apart: 1000 frames are 2000 samples, and the trigger at
    // frame 300 is sample 600. A mix-up of the two units would show in the expected values below.
    auto episode = squareEpisode(dir.path(), 1000, 300, 2);
    episode->hitFrames = {300, 120, 450, 5000};  // 5000 lies beyond the episode
    // These counts do not match the four stored hits, which shows that the event takes them over
    // from the episode and does not work them out from the list.
    episode->hitsTotal = 7;
    episode->hitsOmitted = 3;
    episode->droppedBytes = 12;
    episode->combine = "or";
    // A fully successful report must leave the caller's error text as it was.
    std::string err = "kept";
    ASSERT_TRUE(generate(episode, bothReports(), err));
    EXPECT_EQ(err, "kept");
    const json event = ledgerOf(reportDir())["events"][0];
    std::vector<std::string> keys;
    for (auto it = event.begin(); it != event.end(); ++it) keys.push_back(it.key());
    // The JSON object iterates in sorted key order, so the list is alphabetical. It is also
    // complete: a key added to or dropped from the event fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"close_reason",
                                              "episode",
                                              "group",
                                              "hit_table",
                                              "hits",
                                              "hits_omitted",
                                              "id",
                                              "images",
                                              "integrity",
                                              "interactive_cache",
                                              "interactive_cache_ok",
                                              "interactive_style",
                                              "note",
                                              "post_ms",
                                              "pre_ms",
                                              "source_info",
                                              "statistics",
                                              "statistics_html",
                                              "thumbnail",
                                              "time",
                                              "title",
                                              "trigger_combine",
                                              "trigger_sources"}));
    EXPECT_EQ(event["id"], "E0001");
    EXPECT_EQ(event["episode"], "ep_0001");
    EXPECT_EQ(event["group"], "ep_0001");
    EXPECT_EQ(event["title"], "ep_0001 2024-05-01 10:00:00.000");
    EXPECT_EQ(event["hits"], 7);
    EXPECT_EQ(event["hits_omitted"], 3);
    EXPECT_EQ(event["close_reason"], "post 录满");
    EXPECT_EQ(event["integrity"], "数据不完整：12 B 丢弃");
    // The ledger keeps the note as it was typed; escaping happens when the page is written, as
    // checked further down.
    EXPECT_EQ(event["note"], "备注 <b>");
    EXPECT_EQ(event["trigger_combine"], "全部或");
    // The rows are still stored under "statistics"; this flag only keeps their table off the
    // static page.
    EXPECT_EQ(event["statistics_html"], false);
    EXPECT_EQ(event["interactive_style"], "lanes");
    EXPECT_EQ(event["source_info"], (json{{"触发段", "ep_0001"},
                                          {"hit", "7（省略 3）"},
                                          {"pre / post", "100.000000 / 300.000000 ms"},
                                          {"收段原因", "post 录满"},
                                          {"完整性", "数据不完整：12 B 丢弃"},
                                          {"采样率", "2000.000000 Hz"},
                                          {"硬件接口", "虚拟硬件"},
                                          {"通道数据类型", "Int16"}}));
    EXPECT_EQ(
        event["trigger_sources"],
        (json::array(
            {{{"channel", 1}, {"digital", false}, {"mode", "上升沿"}, {"invert", false}, {"threshold", 500.0}}})));
    // T0 at frame 300 = sample 600; the hits at frames 120 and 450, in stored order; 5000 is left out.
    EXPECT_EQ(event["hit_table"],
              (json::array({{{"label", "T0"}, {"time", "0.300000 s"}, {"delta", "0 ms"}},
                            {{"label", "hit 1"}, {"time", "0.120000 s"}, {"delta", "-180.000000 ms"}},
                            {{"label", "hit 2"}, {"time", "0.450000 s"}, {"delta", "+150.000000 ms"}}})));
    // Images follow the order of the groups, with the overview before the detail. A file name is
    // made of the event id, the group id and the kind, while the group's display name appears only
    // in the "group" field.
    EXPECT_EQ(event["images"],
              (json::array({{{"group", "电压"}, {"kind", "overview"}, {"path", "assets/E0001_g1_overview.png"}},
                            {{"group", "电压"}, {"kind", "detail"}, {"path", "assets/E0001_g1_detail.png"}},
                            {{"group", "bits"}, {"kind", "overview"}, {"path", "assets/E0001_g2_overview.png"}}})));
    // The thumbnail is the first image of the list.
    EXPECT_EQ(event["thumbnail"], "assets/E0001_g1_overview.png");
    // One row per channel with samples, image after image.
    ASSERT_EQ(event["statistics"].size(), 5u);
    // Rows 0 and 1 belong to the analog overview, 2 and 3 to the analog detail and 4 to the
    // digital overview: two channels twice and one bit once make the five rows.
    EXPECT_EQ(event["statistics"][0]["panel"], "电压 Overview");
    EXPECT_EQ(event["statistics"][0]["channel"], "CH1 Ua");
    // 2000 samples at 2000 a second last exactly one second.
    EXPECT_EQ(event["statistics"][0]["range"], "[0.000, 1.000] s");
    EXPECT_EQ(event["statistics"][0]["samples"], 2000);
    EXPECT_EQ(event["statistics"][0]["max"], 1000.0);
    EXPECT_EQ(event["statistics"][0]["min"], 0.0);
    EXPECT_EQ(event["statistics"][1]["channel"], "CH2");
    EXPECT_EQ(event["statistics"][2]["panel"], "电压 Detail");
    // Detail: 40 ms at 2000 S/s = 80 points, half 40 either side of sample 600.
    EXPECT_EQ(event["statistics"][2]["range"], "[0.280, 0.320] s");
    // The detail runs from sample 560 to 640, which at 2000 a second is 0.280 s to 0.320 s.
    EXPECT_EQ(event["statistics"][2]["samples"], 80);
    EXPECT_EQ(event["statistics"][4]["channel"], "D1 run");
    EXPECT_EQ(event["interactive_cache"], "assets/curves/E0001.js");
    EXPECT_EQ(event["interactive_cache_ok"], true);

    const fs::path curves = reportDir() / "assets" / "curves";
    // One index script, one script for each analog channel numbered from 0, and a single one for
    // all digital bits together.
    EXPECT_EQ(kvtest::entriesOf(curves), "E0001.js E0001_ch000.js E0001_ch001.js E0001_dig.js");
    const json index = scriptObject(curves / "E0001.js");
    EXPECT_EQ(index["analog"], (json::array({{{"name", "CH1 Ua"}, {"path", "assets/curves/E0001_ch000.js"}},
                                             {{"name", "CH2"}, {"path", "assets/curves/E0001_ch001.js"}}})));
    // Every bit of the layout gets a name, not just the one that is plotted. Only the first has a
    // name in the episode, so the others take their number counted from 1.
    EXPECT_EQ(index["digital_names"], (json::array({"run", "D2", "D3", "D4", "D5", "D6", "D7", "D8"})));
    EXPECT_EQ(index["digital_words_path"], "assets/curves/E0001_dig.js");
    EXPECT_EQ(index["meta"]["sample_count"], 2000);
    EXPECT_EQ(index["meta"]["t0_sample"], 600);
    // Here T0 stays in the list, unlike the numbered rows of the hit table. Each frame is doubled
    // into samples, 120 to 240 and 450 to 900, and frame 5000 is dropped because the episode ends
    // at 1000.
    EXPECT_EQ(index["meta"]["hit_samples"], (json::array({600, 240, 900})));
    EXPECT_EQ(index["meta"]["sample_rate_hz"], 2000.0);
    EXPECT_EQ(index["meta"]["digital_bits"], 8);
    EXPECT_EQ(index["meta"]["integrity"], "数据不完整：12 B 丢弃");
    // The ramp channel's samples as little-endian floats, point by point.
    const std::string ramp = kvtest::readFile(curves / "E0001_ch001.js");
    // The key in the script counts channels from 0, so "a1" is the channel labelled "CH2".
    EXPECT_NE(ramp.find("e[\"a1\"] = {data:\""), std::string::npos);
    for (const char* image : {"E0001_g1_overview.png", "E0001_g1_detail.png", "E0001_g2_overview.png"})
        EXPECT_TRUE(fs::is_regular_file(reportDir() / "assets" / image)) << image;
    const std::string page = kvtest::readFile(reportDir() / "StaticReport.html");
    // The page states whether the interactive data was generated, so the scripts have to be dealt
    // with before the event's section is written.
    EXPECT_NE(page.find("已生成"), std::string::npos);
    EXPECT_NE(page.find("备注 &lt;b&gt;"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(reportDir() / "InteractiveReport.html"));
}

TEST_F(TriggerReport, SwitchesDecideWhatIsWritten) {
    struct Case {
        const char* what;
        std::function<void(dsp::TriggerReportConfig&, report::ReportEpisode&)> change;
        size_t images;
        bool scripts;
        bool staticPage;
    };
    // The numbers are changes from the three images of bothReports(). A detail span of 0 removes
    // the one detail image and leaves two. Images are made for the static page, so the interactive
    // report alone has none, and the plain enabled flag acts like the static switch. An episode
    // counted as 0 frames still gets its scripts and page.
    const std::vector<Case> cases = {
        {"only the enabled flag",
         [](auto& c, auto&) { c.staticEnabled = c.interactiveEnabled = false, c.enabled = true; }, 3, false, true},
        {"only interactive", [](auto& c, auto&) { c.staticEnabled = false; }, 0, true, false},
        {"no curve groups", [](auto& c, auto&) { c.groups.clear(); }, 0, true, true},
        {"detail span 0", [](auto& c, auto&) { c.detailMs = 0; }, 2, true, true},
        {"frame count 0", [](auto&, auto& e) { e.frameCount = 0; }, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting afresh keeps the event number at E0001, which the paths below contain.
        fs::remove_all(dir.path() / "Reports");
        dsp::TriggerReportConfig config = bothReports();
        auto episode = squareEpisode(dir.path(), 500, 100);
        c.change(config, *episode);
        std::string err;
        ASSERT_TRUE(generate(episode, config, err)) << err;
        const json event = ledgerOf(reportDir())["events"][0];
        EXPECT_EQ(event["images"].size(), c.images);
        // Without images these two keys are absent, not present and empty.
        EXPECT_EQ(event.contains("thumbnail"), c.images > 0);
        EXPECT_EQ(event.contains("statistics"), c.images > 0);
        EXPECT_EQ(fs::exists(reportDir() / "assets" / "curves" / "E0001.js"), c.scripts);
        // This key, by contrast, is there in every case and holds an empty string when no scripts
        // were asked for.
        EXPECT_EQ(event["interactive_cache"], c.scripts ? "assets/curves/E0001.js" : "");
        EXPECT_EQ(fs::exists(reportDir() / "StaticReport.html"), c.staticPage);
        if (c.staticPage) {
            EXPECT_NE(kvtest::readFile(reportDir() / "StaticReport.html").find(c.scripts ? "已生成" : "未生成"),
                      std::string::npos);
        }
    }
}

TEST(TriggerReportTimes, TriggerFrameAndDetailWidth) {
    struct Frame {
        uint64_t trigger;
        double preMs, periodUs;
        uint64_t frames, t0;
    };
    // A trigger inside the episode is used as it is, such as 7. One beyond the end is replaced by
    // the pre-trigger time in frames: 500 ms at 100 us a frame gives 5000. If that does not fit
    // either, or is 0 or not a number, the middle is taken, 1500 of 3000. An episode of no frames
    // gives 0.
    for (const Frame& f : std::vector<Frame>{{7, 500, 100, 20000, 7},
                                             {30000, 500, 100, 20000, 5000},
                                             {30000, 500, 100, 3000, 1500},
                                             {30000, 0, 100, 3000, 1500},
                                             {30000, 500, 0, 3000, 1500},
                                             {30000, NAN, 100, 3000, 1500},
                                             {30000, 0.04, 100, 3000, 1500},  // rounds to 0
                                             {30000, 0.05, 100, 3000, 1},     // halves away from zero
                                             {5, 500, 100, 0, 0}})
        EXPECT_EQ(report::reportTriggerFrame(f.trigger, f.preMs, f.periodUs, f.frames), f.t0)
            << f.trigger << " " << f.preMs << " " << f.frames;
    struct Half {
        double spanMs, rate;
        uint64_t count, half;
    };
    // Half the span in sample points, rounded: 40 ms at 2000 a second is 80 points, so 40. The
    // result is capped in proportion to the episode, 500 for 2000 points, and is still 1 for an
    // episode of 3. A zero or unusable span, rate or count gives 0, which means no detail.
    for (const Half& h : std::vector<Half>{{40, 2000, 2000, 40},
                                           {0, 2000, 2000, 0},
                                           {40, 0, 2000, 0},
                                           {40, NAN, 2000, 0},
                                           {40, 2000, 0, 0},
                                           {1e300, 2000, 2000, 500},
                                           {1e300, 1e300, 2000, 0},  // not finite
                                           {40, 2000, 3, 1},
                                           {1.5, 1000, 100, 1}})  // 0.75 rounds to 1
        EXPECT_EQ(report::reportDetailHalfSamples(h.spanMs, h.rate, h.count), h.half) << h.spanMs << " " << h.count;
}

TEST_F(TriggerReport, TZeroHitsAndPerHitDetails) {
    struct Case {
        const char* what;
        uint64_t trigger;
        std::vector<uint64_t> hits;
        double rate;
        std::vector<std::string> labels;
        std::string t0Time;
        std::vector<std::string> details;
    };
    // The hit equal to T0 gets no row of its own, so numbering starts with the first other hit in
    // stored order, even one that came before T0. In the file names hit0 stands for T0 and hit1
    // for the row "hit 1".
    const std::vector<Case> cases = {
        // Two hits inside and one equal to T0: T0 and two hit rows, one detail image each.
        {"hits around T0",
         100,
         {100, 40, 300},
         1000,
         {"T0", "hit 1", "hit 2"},
         "0.100000 s",
         {"E0001_g1_hit0_detail.png", "E0001_g1_hit1_detail.png", "E0001_g1_hit2_detail.png"}},
        // Trigger frame 0 stays frame 0 when the first hit lies inside ...
        {"trigger 0, hit inside",
         0,
         {0, 10},
         1000,
         {"T0", "hit 1"},
         "0.000000 s",
         {"E0001_g1_hit0_detail.png", "E0001_g1_hit1_detail.png"}},
        // ... and is estimated from the pre-trigger time when the first hit lies beyond the episode.
        {"trigger 0, hit beyond", 0, {900}, 1000, {"T0"}, "0.100000 s", {"E0001_g1_hit0_detail.png"}},
        // Without a rate the times count sample points.
        {"no rate", 100, {100}, 0, {"T0"}, "100.000000 s", {"E0001_g1_hit0_detail.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path() / "Reports");
        auto episode = squareEpisode(dir.path(), 500, c.trigger);
        episode->hitFrames = c.hits;
        episode->sampleRateHz = c.rate;
        dsp::TriggerReportConfig config = bothReports();
        // Leaves one analog group without its overview, so that the image list holds nothing but
        // the details.
        config.groups.resize(1);
        config.groups[0].overview = false;
        config.perHitDetail = true;
        // Without a rate one sample a second is assumed. 40 ms would then be 0.04 points, which
        // rounds to a half width of 0 and draws no detail; 40000 ms gives 40 points.
        config.detailMs = c.rate > 0 ? 40 : 40000;
        std::string err;
        ASSERT_TRUE(generate(episode, config, err)) << err;
        const json event = ledgerOf(reportDir())["events"][0];
        std::vector<std::string> labels;
        for (const json& row : event["hit_table"]) labels.push_back(row["label"]);
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(event["hit_table"][0]["time"], c.t0Time);
        std::vector<std::string> images;
        for (const json& image : event["images"])
            images.push_back(fs::path(image["path"].get<std::string>()).filename());
        EXPECT_EQ(images, c.details);
        // The assumed rate of 1 Hz is also what the event shows, and it is why T0 at sample 100
        // reads as 100 seconds.
        if (c.rate == 0) {
            EXPECT_EQ(event["source_info"]["采样率"], "1.000000 Hz");
        }
    }
}

TEST_F(TriggerReport, SixtyFourDigitalBitsGiveSixtyThreeInTheDataScripts) {
    auto episode = squareEpisode(dir.path(), 10, 5);
    // Replaces the stream's layout with a default one that gets only digital bits, so the frame
    // bytes have to be built again to fit it.
    episode->layout = dsp::FrameLayout();
    episode->layout.digitalBits = 64;
    episode->rawFrames.assign(10 * episode->layout.frameBytes(), 0);
    // The 12 is the length of one frame in this layout: four leading bytes of 0x5A and eight bytes
    // for the 64 bits, which stay zero. It has to change together with the layout.
    for (size_t f = 0; f < 10; ++f)
        for (size_t i = 0; i < 4; ++i) episode->rawFrames[f * 12 + i] = 0x5A;
    dsp::TriggerReportConfig config = bothReports();
    config.groups.clear();
    std::string err;
    ASSERT_TRUE(generate(episode, config, err)) << err;
    const json index = scriptObject(reportDir() / "assets" / "curves" / "E0001.js");
    // The name list must have the same length as this count, so its last entry is index 62, "D63".
    EXPECT_EQ(index["meta"]["digital_bits"], 63);
    EXPECT_EQ(index["digital_names"].size(), 63u);
    EXPECT_EQ(index["digital_names"][62], "D63");
    // With no analog channels the index still carries the key, as an empty array.
    EXPECT_EQ(index["analog"], json::array());
}

TEST_F(TriggerReport, AnEventIndexScriptThatCannotBeWrittenStillFilesTheEvent) {
    // Puts a folder that is not empty where the index script belongs, so that the script cannot be
    // moved into place.
    fs::create_directories(reportDir() / "assets" / "curves" / "E0001.js" / "in-the-way");
    std::string err;
    ASSERT_TRUE(generate(squareEpisode(dir.path(), 500, 100), bothReports(), err));
    // The one case here where the call succeeds and still sets the error text: the event is filed,
    // and the text tells what went wrong with its script.
    EXPECT_EQ(err.rfind("备份报告文件失败：", 0), 0u) << err;
    const json event = ledgerOf(reportDir())["events"][0];
    // The flag is what marks the script as unusable; the path is recorded all the same.
    EXPECT_EQ(event["interactive_cache_ok"], false);
    EXPECT_EQ(event["interactive_cache"], "assets/curves/E0001.js");
}

TEST_F(TriggerReport, FailuresLeaveTheDirectoryAsItWasAndTheNextEventTakesTheSameId) {
    std::string err;
    // Files E0001 first, so that each failure below happens in a directory with content to lose.
    ASSERT_TRUE(generate(squareEpisode(dir.path(), 500, 100), bothReports(), err)) << err;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void(report::ReportEpisode&)> change;
        const char* sentence;
        std::function<void()> undo;
    };
    // A folder with the name of the next event's first image. It has to use E0002, the id every
    // failed attempt is given.
    const fs::path blocker = reportDir() / "assets" / "E0002_g1_overview.png";
    const std::string goodLedger = kvtest::readFile(reportDir() / "report.json");
    const std::vector<Case> cases = {
        {"an image in the way", [&] { kvtest::writeFile(blocker / "keep.txt", "x"); }, [](auto&) {},
         "备份报告文件失败：", [&] { fs::remove_all(blocker); }},
        {"a layout the parser refuses", [] {}, [](auto& e) { e.layout.oversampleRatio = 0; },
         "解析报告数据失败：过采样倍率必须 >= 1", [] {}},
        {"a canvas snapshot report of that name",
         [&] {
             // Moves the trigger report aside so that a canvas snapshot report can take the same
             // name. The picture handed over is 2 by 2 pixels, 12 bytes at three bytes a pixel.
             fs::rename(reportDir(), dir.path() / "aside");
             report::CanvasSnapshotMeta meta;
             std::string e;
             ASSERT_TRUE(report::recordCanvasSnapshot(dir.path().string(), "trig", meta, std::vector<uint8_t>(12, 0), 2,
                                                      2, e, nullptr))
                 << e;
         },
         [](auto&) {}, "报告名已被其它类型报告占用，请换一个名字",
         [&] {
             // The snapshot report has to go first, because a folder cannot be renamed onto one
             // that is not empty.
             fs::remove_all(reportDir());
             fs::rename(dir.path() / "aside", reportDir());
         }},
        {"a ledger that does not parse", [&] { kvtest::writeFile(reportDir() / "report.json", "{\"events\": ["); },
         [](auto&) {}, "报告账本读不回来：", [&] { kvtest::writeFile(reportDir() / "report.json", goodLedger); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        // Taken after the obstacle is in place, so the comparison covers the obstacle as well as
        // the files of E0001.
        const auto before = treeOf(reportDir());
        auto episode = squareEpisode(dir.path(), 500, 100);
        c.change(*episode);
        // Filled beforehand to show that a failure replaces the old text: the expected sentence
        // must stand at the very start.
        err = "earlier";
        EXPECT_FALSE(generate(episode, bothReports(), err));
        EXPECT_EQ(err.rfind(c.sentence, 0), 0u) << err;
        EXPECT_EQ(treeOf(reportDir()), before);
        c.undo();
    }
    // With all obstacles undone the next report succeeds, and its id shows that the failed
    // attempts used up no number.
    ASSERT_TRUE(generate(squareEpisode(dir.path(), 500, 100), bothReports(), err)) << err;
    EXPECT_EQ(ledgerOf(reportDir())["events"][1]["id"], "E0002");
}

TEST_F(TriggerReport, AnUnreadableLedgerFailsBeforeAnythingIsStaged) {
    std::string err;
    ASSERT_TRUE(generate(squareEpisode(dir.path(), 500, 100), bothReports(), err)) << err;
    // Removing the permissions does not stop the superuser from reading the file, so the attempt
    // is made in a child process after the folder has been handed to an unprivileged user.
    fs::permissions(reportDir() / "report.json", fs::perms::none);
    kvtest::handToUnprivileged(dir.path());
    const auto before = treeOf(reportDir());
    const fs::path answer = dir.path() / "answer.txt";
    // The exit code is turned round: 0 means that the report was refused as expected, 1 that it
    // was filed.
    const int code = kvtest::runInChild(
        [&] {
            std::string e;
            const bool ok = report::generateTriggerReport(squareEpisode(dir.path(), 500, 100), bothReports(), e);
            // The child's variables are not visible here, so the error text travels through a
            // file. It lies outside the report directory and so does not disturb the tree
            // comparison. The unnamed stream closes at the end of the statement, before the child
            // returns.
            std::ofstream(answer) << e;
            return ok ? 1 : 0;
        },
        true);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(kvtest::readFile(answer), "报告账本读不回来：Permission denied");
    // The ledger must be readable again before the trees are compared.
    fs::permissions(reportDir() / "report.json", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(treeOf(reportDir()), before);
}

TEST_F(TriggerReport, GroupIdsFromFilesNeverLeaveTheAssetsFolder) {
    dsp::TriggerReportConfig config = bothReports();
    config.groups.resize(1);
    config.groups[0].detail = false;
    const dsp::TriggerReportGroup base = config.groups[0];
    // Five copies of a group that has only an overview, so each id gives exactly one image, in the
    // same order.
    config.groups = {base, base, base, base, base};
    // Characters other than letters, digits, "-" and "_" turn into "_". The six in "../../" become
    // six underscores, so the id can no longer climb out of the folder.
    config.groups[0].id = "../../x";
    config.groups[1].id = "a#b";
    // This id and the ones before and after it all turn into "a_b". The first keeps the plain
    // name; the later two add their position in the list counted from 1, giving "a_b_3" and
    // "a_b_4", so that no image overwrites another.
    config.groups[2].id = "a?b";
    config.groups[3].id = "a_b";
    config.groups[4].id = "g-1_Z";
    config.groups[1].name = "名字 #1";
    std::string err;
    ASSERT_TRUE(generate(squareEpisode(dir.path(), 500, 100), config, err)) << err;
    const json event = ledgerOf(reportDir())["events"][0];
    std::vector<std::string> images;
    for (const json& image : event["images"]) images.push_back(image["path"]);
    EXPECT_EQ(images, (std::vector<std::string>{"assets/E0001_______x_overview.png", "assets/E0001_a_b_overview.png",
                                                "assets/E0001_a_b_3_overview.png", "assets/E0001_a_b_4_overview.png",
                                                "assets/E0001_g-1_Z_overview.png"}));
    // Only the id is altered for use in a file name; the display name keeps its space and "#".
    EXPECT_EQ(event["images"][1]["group"], "名字 #1");
    // Everything written lies inside the report directory; outside it only its lock file and the base.
    std::vector<std::string> outside;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        const std::string rel = fs::relative(e.path(), dir.path()).string();
        // Leaves out the report directory and all that is in it, so what remains was written
        // elsewhere.
        if (rel.rfind("Reports/trig", 0) != 0) outside.push_back(rel);
    }
    std::sort(outside.begin(), outside.end());
    ASSERT_EQ(outside.size(), 2u) << ::testing::PrintToString(outside);
    EXPECT_EQ(outside[0], "Reports");
    // The lock file's name begins with a dot, and it lies beside the report directory, not inside
    // it.
    EXPECT_EQ(outside[1].rfind("Reports/.", 0), 0u) << outside[1];
    for (const std::string& image : images) EXPECT_TRUE(fs::is_regular_file(reportDir() / image)) << image;
}

TEST_F(TriggerReport, ByteCountsBeyondTheFramesHeldOrEndingInAPartFrame) {
    struct Case {
        const char* what;
        uint64_t frameCount;
        size_t extraBytes;
        uint64_t samples;
    };
    // The number of samples is the smaller of the counted frames and the whole frames held. 500
    // frames and 7 bytes give 500, a count of 5000 is cut to 500, and a count of 300 leaves the
    // other 200 frames unused. The ratio is 1, so frames and samples are equal.
    for (const Case& c : std::vector<Case>{{"a partial frame at the end", 500, 7, 500},
                                           {"more frames counted than held", 5000, 0, 500},
                                           {"fewer frames counted than held", 300, 0, 300}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path() / "Reports");
        auto episode = squareEpisode(dir.path(), 500, 100);
        episode->frameCount = c.frameCount;
        episode->rawFrames.insert(episode->rawFrames.end(), c.extraBytes, 0x5A);
        std::string err;
        ASSERT_TRUE(generate(episode, bothReports(), err)) << err;
        const json index = scriptObject(reportDir() / "assets" / "curves" / "E0001.js");
        EXPECT_EQ(index["meta"]["sample_count"], c.samples);
        // The statistics must use the same shortened length as the scripts; reading up to the
        // stated count would run past the data.
        EXPECT_EQ(ledgerOf(reportDir())["events"][0]["statistics"][0]["samples"], c.samples);
    }
}

TEST_F(TriggerReport, AGeneratorKilledMidCommitLeavesALedgerThatParses) {
    // Small events, so that much of each one's time is its commit; killed at several moments.
    dsp::TriggerReportConfig config = bothReports();
    config.groups.clear();
    for (const int delayMs : {3, 17, 41, 90}) {
        SCOPED_TRACE(delayMs);
        // The child sends one byte through this pipe once its first event is filed. The delay is
        // counted from then on, so the ledger is known to exist when the kill comes.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            // Repeats without a pause so that the kill can land at any step of an event; the byte
            // is sent only once.
            for (bool told = false;;) {  // files events until killed
                std::string err;
                // Leaves with _exit so that the forked copy of the test program does not run the
                // exit handlers or flush the buffers it shares with the parent. Code 2 tells this
                // failure from a kill.
                if (!report::generateTriggerReport(squareEpisode(dir.path(), 50, 10), config, err)) ::_exit(2);
                if (!told) told = ::write(ready[1], "r", 1) == 1;
            }
        }
        ::close(ready[1]);
        char c = 0;
        // The parent has closed its own writing end, so if the child dies before its first event
        // this returns 0 and does not block for ever.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Tells a child ended by the signal from one that gave up by itself, in which case the
        // kill would have tested nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed on its own: " << WEXITSTATUS(status);
        const json ledger = ledgerOf(reportDir());
        const size_t filed = ledger["events"].size();
        // The directory is not cleared between delays, so the count grows from round to round and
        // only a lower bound can be checked.
        ASSERT_GE(filed, 1u);
        std::string err;
        // Must get through although the child died without any cleanup: neither its lock nor
        // half-finished files may stand in the way of the next event.
        ASSERT_TRUE(generate(squareEpisode(dir.path(), 50, 10), config, err)) << err;
        const json after = ledgerOf(reportDir());
        ASSERT_EQ(after["events"].size(), filed + 1);
        char id[16];
        // Builds the id in the same way as the numbering, at least four digits from the count plus
        // one, so no number is skipped or used twice.
        std::snprintf(id, sizeof id, "E%04zu", filed + 1);
        EXPECT_EQ(after["events"].back()["id"], id);
    }
}

TEST_F(TriggerReport, AnEpisodeFromItsSnapshotAndFromItsDirectoryGivesTheSameImagesAndData) {
    const kvtest::SquareStream stream(1500, 400, 2);
    // The same stream is captured twice, once with its episodes recorded to disk and once held in
    // memory. Separate base folders make both reports number their event E0001, so the file names
    // can be compared directly.
    const auto recorded = kvtest::captureEpisodes(stream, (dir.path() / "disk").string(), true, 60, 120);
    const auto held = kvtest::captureEpisodes(stream, (dir.path() / "memory").string(), false, 60, 120);
    ASSERT_EQ(recorded.size(), 3u);
    ASSERT_EQ(held.size(), 3u);
    dsp::TriggerReportConfig config = bothReports();
    config.perHitDetail = true;
    std::string err;
    // The two calls use different overloads, one reading the episode back from its directory and
    // the other taking the snapshot. From there on the results must not differ.
    ASSERT_TRUE(report::generateTriggerReport(recorded[1].dir, config, err)) << err;
    ASSERT_TRUE(report::generateTriggerReport(held[1].snapshot, config, err)) << err;
    const fs::path disk = dir.path() / "disk" / "Reports" / "trig", memory = dir.path() / "memory" / "Reports" / "trig";
    // With a detail for each hit the analog detail is named after its hit; hit0 alone means that
    // the episode has no other hit than T0.
    const std::vector<std::string> images = {"E0001_g1_overview.png", "E0001_g1_hit0_detail.png",
                                             "E0001_g2_overview.png"};
    for (const std::string& image : images) {
        ASSERT_TRUE(fs::exists(disk / "assets" / image)) << image;
        // Images go through an image comparison, while the data scripts below must be equal byte
        // for byte.
        EXPECT_TRUE(kvtest::pngEqual((disk / "assets" / image).string(), (memory / "assets" / image).string()))
            << image;
    }
    for (const char* script : {"E0001_ch000.js", "E0001_ch001.js", "E0001_dig.js"})
        EXPECT_EQ(kvtest::readFile(disk / "assets" / "curves" / script),
                  kvtest::readFile(memory / "assets" / "curves" / script))
            << script;
}

}  // namespace
