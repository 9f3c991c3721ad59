/*
 * Records canvas snapshots into report directories and checks what lands on disk: a JSON ledger,
 * an HTML page and a PNG for each snapshot. The fixture holds one set of metadata and one small
 * image, which tests alter between calls. A successful call appends an event to the ledger that an
 * earlier call or the test itself put there, so the order of calls decides the ids; a refused call
 * must leave the report unchanged. The cases of a held directory and an unreadable ledger record
 * from a child process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "app/services/OperationLog.h"
#include "platform/ImageFile.h"
#include "report/CanvasSnapshotReport.h"
#include "report/ReportTransaction.h"
#include "tests/report/ReportTestFiles.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class CanvasSnapshotReport : public ::testing::Test {
protected:
    CanvasSnapshotReport() {
        meta.event_name = "E1";
        meta.time = "12:00";
        meta.canvas_id = "canvas_3";
        // The angle brackets must stay raw in the ledger and come out escaped in the page; both
        // are checked.
        meta.canvas_title = "主画布 <1>";
        meta.source_state = "静止";
        meta.sample_rate_hz = 1000;
        meta.note = "note & more";
        // Twelve pixels of three bytes, each pixel with its own values, so swapped rows or colours
        // would show in the decoded PNG. The largest red is 11 * 20 = 220 and still fits a byte.
        for (int i = 0; i < 4 * 3; ++i) rgb.insert(rgb.end(), {uint8_t(i * 20), uint8_t(255 - i), uint8_t(i)});
    }
    bool record(const std::string& name, std::string& error, std::string* id = nullptr) {
        return report::recordCanvasSnapshot(base.string(), name, meta, rgb, 4, 3, error, id);
    }
    fs::path dir(const std::string& name) const { return base / "Reports" / name; }
    json ledger(const std::string& name) const { return json::parse(kvtest::readFile(dir(name) / "report.json")); }

    kvtest::TempDir tmp;
    // Built from tmp, so it must stay declared after it. The directory is not created here, which
    // lets a test check that a refused call creates nothing, and leaves room beside it for a
    // directory outside the reports.
    const fs::path base = tmp.path() / "base";
    report::CanvasSnapshotMeta meta;
    std::vector<uint8_t> rgb;
};

TEST_F(CanvasSnapshotReport, TheFirstSnapshotCreatesTheReportAndLaterOnesAppend) {
    std::string error, id;
    std::deque<LogEntry> log;
    OperationLog::Instance().Fetch(log, 100);
    ASSERT_TRUE(record("snaps", error, &id)) << error;
    EXPECT_EQ(id, "S0001");
    // The exact listing also shows that no temporary or lock file stays behind in the report
    // directory.
    EXPECT_EQ(kvtest::entriesOf(dir("snaps")), "CanvasSnapshotReport.html assets report.json");
    platform::RgbaImage png;
    ASSERT_EQ(platform::readImageFile((dir("snaps") / "assets" / "S0001.png").string(), 16, png),
              platform::ImageRead::Ok);
    ASSERT_EQ(png.width, 4);
    ASSERT_EQ(png.height, 3);
    // The decoded image has four bytes a pixel and the source three, so pixel 5 compares bytes 20
    // to 22 with 15 to 17. Alpha is not compared.
    for (size_t p = 0; p < 12; ++p)
        for (size_t c = 0; c < 3; ++c) EXPECT_EQ(png.rgba[p * 4 + c], rgb[p * 3 + c]) << p;

    const json first = ledger("snaps");
    EXPECT_EQ(first["schema"], 4);
    EXPECT_EQ(first["kind"], "canvas_snapshot");
    EXPECT_EQ(first["name"], "snaps");
    EXPECT_TRUE(
        std::regex_match(first["created"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
    const json event = first["events"][0];
    // Both sides are parsed JSON, so key order does not matter. With no title set, the event is
    // named from its name and time, "E1 - 12:00"; the canvas title doubles as the group, and the
    // unset interface and sample type are filed as 未记录 rather than left out.
    EXPECT_EQ(event, json::parse(R"({"canvas_id":"canvas_3","canvas_title":"主画布 <1>","event_name":"E1",
        "group":"主画布 <1>","id":"S0001","image":"assets/S0001.png","image_height":3,"image_width":4,
        "images":[{"group":"主画布 <1>","kind":"snapshot","path":"assets/S0001.png"}],"note":"note & more",
        "source_info":{"画布":"主画布 <1>","状态":"静止","采样率":"1000.000000 Hz","硬件接口":"未记录",
        "通道数据类型":"未记录"},"source_state":"静止","thumbnail":"assets/S0001.png","time":"12:00",
        "title":"E1 - 12:00"})"));
    const std::string text = kvtest::readFile(dir("snaps") / "report.json");
    EXPECT_NE(text.back(), '\n');
    OperationLog::Instance().Fetch(log, 100);
    ASSERT_FALSE(log.empty());
    // Only the last entry is compared, so whatever the log held before does not matter.
    EXPECT_EQ(log.back().text,
              "画布快照已记录：S0001（E1 - 12:00）｜" + (dir("snaps") / "CanvasSnapshotReport.html").string());

    // A title that is set replaces the one built from name and time, and a rate that is not a
    // number is filed as 未记录.
    meta.title = "own title";
    meta.time.clear();
    meta.sample_rate_hz = std::nan("");
    meta.hardware_interface = "TCP";
    meta.sample_type = "Int16";
    ASSERT_TRUE(record("snaps", error, &id)) << error;
    EXPECT_EQ(id, "S0002");
    const json second = ledger("snaps");
    // The creation time belongs to the report, not to the snapshot, so appending has to carry the
    // first value over.
    EXPECT_EQ(second["created"], first["created"]);
    ASSERT_EQ(second["events"].size(), 2u);
    EXPECT_EQ(second["events"][1]["title"], "own title");
    EXPECT_EQ(second["events"][1]["source_info"]["采样率"], "未记录");
    EXPECT_EQ(second["events"][1]["source_info"]["硬件接口"], "TCP");
    EXPECT_EQ(second["events"][1]["source_info"]["通道数据类型"], "Int16");
    const std::string page = kvtest::readFile(dir("snaps") / "CanvasSnapshotReport.html");
    EXPECT_NE(page.find("<title>snaps - 画布快照报告</title>"), std::string::npos);
    EXPECT_NE(page.find("<tr><th>报告类型</th><td>画布快照报告</td></tr><tr><th>报告名称</th><td>snaps</td></tr>"),
              std::string::npos);
    EXPECT_NE(page.find("<section id=\"S0002\""), std::string::npos);
    EXPECT_NE(page.find("主画布 &lt;1&gt;"), std::string::npos);
}

TEST_F(CanvasSnapshotReport, EventNumbersFollowTheLargestSnapshotId) {
    // The next id is one above the largest S number, not the event count: S0002 and S0009 give
    // S0010, while Sabc, S and E0100 do not count. Four digits are a minimum, so S9999 is followed
    // by S10000. A number too large to hold is passed over, and S12x counts as 12, which gives
    // S0013. Null events act like an empty list.
    const struct {
        const char* events;
        const char* next;
    } cases[] = {
        {R"([{"id":"S0002"},{"id":"S0009"},{"id":"Sabc"},{"id":"S"},{"id":"E0100"}])", "S0010"},
        {R"([{"id":"S9999"}])", "S10000"},
        {R"([{"id":"S99999999999999999999999"},{"id":"S12x"}])", "S0013"},
        {R"([])", "S0001"},
        {"null", "S0001"},
    };
    for (const auto& c : cases) {
        kvtest::writeFile(dir("n") / "report.json",
                          std::string(R"({"kind":"canvas_snapshot","name":"n","events":)") + c.events + "}");
        std::string error, id;
        ASSERT_TRUE(record("n", error, &id)) << c.events << ": " << error;
        EXPECT_EQ(id, c.next) << c.events;
        // The image file is named after the id, so a number given twice would put two events on
        // one picture.
        EXPECT_TRUE(fs::exists(dir("n") / "assets" / (id + ".png")));
    }
}

TEST_F(CanvasSnapshotReport, NamesAndDirectoriesThatMustNotReceiveSnapshotsAreRefused) {
    kvtest::writeFile(dir("trig") / "report.json", R"({"kind":"trigger_report"})");
    // An empty ledger file gets the same refusal as one of another kind, unlike the cut-off ledger
    // of "broken", which gets the read error.
    kvtest::writeFile(dir("nokind") / "report.json", "");
    kvtest::writeFile(dir("other") / "readme.txt", "x");
    kvtest::writeFile(dir("broken") / "report.json", "{");
    kvtest::writeFile(dir("kindnum") / "report.json", R"({"kind":5})");
    kvtest::writeFile(dir("evobj") / "report.json", R"({"kind":"canvas_snapshot","events":{"a":1}})");
    kvtest::writeFile(dir("evnum") / "report.json", R"({"kind":"canvas_snapshot","events":[3]})");
    kvtest::writeFile(dir("idnum") / "report.json", R"({"kind":"canvas_snapshot","events":[{"id":7}]})");
    // This is where ../../outside leads from base/Reports. Its kind is the right one, so it is the
    // name check that has to refuse it.
    kvtest::writeFile(tmp.path() / "outside" / "report.json", R"({"kind":"canvas_snapshot"})");
    // The name is a std::string so that one case can carry an embedded NUL; a C string would end
    // there and become the valid name "a".
    const struct {
        std::string name;
        std::string error;
    } cases[] = {
        {"trig", "报告名已被其它类型报告占用，请换一个名字"},
        {"nokind", "报告名已被其它类型报告占用，请换一个名字"},
        {"other", "同名目录已存在且不是有效报告目录，请换一个报告名"},
        {"broken", "画布报告账本读不回来："},
        {"kindnum", "画布报告账本被改坏了，请换一个报告名：kind"},
        {"evobj", "画布报告账本被改坏了，请换一个报告名：events"},
        {"evnum", "画布报告账本被改坏了，请换一个报告名：events"},
        {"idnum", "画布报告账本被改坏了，请换一个报告名：events"},
        {"", "报告名字非法"},
        {".", "报告名字非法"},
        {"..", "报告名字非法"},
        {"../../outside", "报告名字非法"},
        {"a/b", "报告名字非法"},
        {std::string("a\0b", 3), "报告名字非法"},
    };
    for (const auto& c : cases) {
        const std::string before = kvtest::entriesOf(base / "Reports");
        std::string error;
        EXPECT_FALSE(record(c.name, error)) << c.name;
        // Searching backwards from position 0 is a prefix test, since the sentences ending in a
        // colon are followed by details.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
        // Compared around each attempt, so a refused name may not leave a new directory behind.
        EXPECT_EQ(kvtest::entriesOf(base / "Reports"), before) << c.name;
    }
    EXPECT_EQ(kvtest::entriesOf(dir("trig")), "report.json");
    EXPECT_EQ(kvtest::readFile(tmp.path() / "outside" / "report.json"), R"({"kind":"canvas_snapshot"})");
    // An existing directory is accepted as long as it is empty; "other" was refused because it
    // holds a file but no ledger.
    fs::create_directories(dir("empty"));
    std::string error;
    EXPECT_TRUE(record("empty", error)) << error;
}

TEST_F(CanvasSnapshotReport, AFailedSnapshotLeavesTheReportAsItWas) {
    std::string error;
    // The buffer holds 36 bytes, but 4 by 4 pixels need 48. This mismatch and the zero width below
    // are refused before any directory is made.
    EXPECT_FALSE(report::recordCanvasSnapshot(base.string(), "s", meta, rgb, 4, 4, error, nullptr));
    EXPECT_EQ(error, "画布截图为空，不能记录到报告");
    EXPECT_FALSE(report::recordCanvasSnapshot(base.string(), "s", meta, rgb, 0, 3, error, nullptr));
    EXPECT_FALSE(fs::exists(base));

    ASSERT_TRUE(record("s", error)) << error;
    const std::string ledgerBefore = kvtest::readFile(dir("s") / "report.json");
    const std::string pageBefore = kvtest::readFile(dir("s") / "CanvasSnapshotReport.html");
    // The next image cannot be written: the page and ledger stay as they were.
    fs::create_directories(dir("s") / "assets" / "S0002.png" / "x");
    // The id is an output of success only; the marker text shows that a failed call does not write
    // it.
    std::string id = "untouched";
    EXPECT_FALSE(record("s", error, &id));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(id, "untouched");
    EXPECT_EQ(kvtest::readFile(dir("s") / "report.json"), ledgerBefore);
    EXPECT_EQ(kvtest::readFile(dir("s") / "CanvasSnapshotReport.html"), pageBefore);

    // Another process holding the directory: refused with its sentence, nothing filed.
    fs::remove_all(dir("s") / "assets" / "S0002.png");
    // The exit code tells the outcomes apart: 0 for the expected refusal, 1 for a snapshot that
    // was recorded, 2 for a different sentence.
    kvtest::WaitingChild child([&] {
        std::string e;
        if (record("s", e)) return 1;
        return e == "报告目录正被另一进程写入，请稍后重试" ? 0 : 2;
    });
    {
        // The directory is held until this block ends, so the child has to run inside it and the
        // parent's own recording has to come after it.
        report::ReportWriteTransaction held(dir("s"), error);
        ASSERT_TRUE(held.ok()) << error;
        EXPECT_EQ(child.run(), 0);
    }
    EXPECT_EQ(kvtest::readFile(dir("s") / "report.json"), ledgerBefore);
    ASSERT_TRUE(record("s", error, &id)) << error;
    // Neither failed attempt used up a number.
    EXPECT_EQ(id, "S0002");
}

TEST_F(CanvasSnapshotReport, AnUnreadableLedgerIsRefusedAndKept) {
    std::string error;
    ASSERT_TRUE(record("s", error)) << error;
    const std::string before = kvtest::readFile(dir("s") / "report.json");
    // Permission bits do not stop the superuser, so the tree goes to an unprivileged account
    // before the ledger loses its bits, and the recording runs in a child.
    kvtest::handToUnprivileged(tmp.path());
    fs::permissions(dir("s") / "report.json", fs::perms::none);
    const int code = kvtest::runInChild(
        [&] {
            std::string e;
            if (record("s", e)) return 1;
            // The sentence must go on after its colon with a reason, hence the length check.
            return e.rfind("画布报告账本读不回来：", 0) == 0 && e.size() > strlen("画布报告账本读不回来：") ? 0 : 2;
        },
        true);
    EXPECT_EQ(code, 0);
    // Read access has to come back before the ledger can be compared.
    fs::permissions(dir("s") / "report.json", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(kvtest::readFile(dir("s") / "report.json"), before);
}

TEST_F(CanvasSnapshotReport, StatisticsRowsAreFiledOnlyWhenAskedForAndHoldingValues) {
    // Only the channel name is set, which is not enough for the row to be filed.
    report::ChannelStat empty;
    empty.channel = "CH1";
    report::ChannelStat row;
    row.panel = "plot";
    row.range = "[0.000, 1.000] s";
    row.channel = "CH2";
    row.visible = true;
    // JSON has no infinity, so the ledger gets null, while the page prints inf.
    row.max = INFINITY;
    row.min = -1;
    row.rms = 0.5;
    row.mean = 0.25;
    row.samples = 10;
    row.basis = "原始值";
    EXPECT_EQ(report::channelStatJson(row).dump(),
              R"({"basis":"原始值","channel":"CH2","max":null,"mean":0.25,"min":-1.0,"panel":"plot",)"
              R"("range":"[0.000, 1.000] s","rms":0.5,"samples":10,"visible":true})");
    std::string error;
    // The first recording has a filled row but the flag off, the second has both, the third has
    // the flag but only the empty row. Just the second gets a statistics key, holding CH2 alone;
    // the others lack the key instead of carrying an empty array.
    meta.statistics = {empty, row};
    ASSERT_TRUE(record("st", error)) << error;
    meta.include_statistics = true;
    ASSERT_TRUE(record("st", error)) << error;
    meta.statistics = {empty};
    ASSERT_TRUE(record("st", error)) << error;
    const json events = ledger("st")["events"];
    EXPECT_FALSE(events[0].contains("statistics"));
    ASSERT_EQ(events[1]["statistics"].size(), 1u);
    EXPECT_EQ(events[1]["statistics"][0]["channel"], "CH2");
    EXPECT_FALSE(events[2].contains("statistics"));
    EXPECT_NE(kvtest::readFile(dir("st") / "CanvasSnapshotReport.html").find("<td>CH2</td><td>inf</td>"),
              std::string::npos);
}

}  // namespace
