/*
 * These tests file events into a report directory on disk and read back the ledger report.json,
 * the event table assets/events.js and the HTML pages. Most steps go through the fixture's file(),
 * which opens a transaction, prepares the report files with the given switches, appends one event
 * and commits. Between calls the tests edit, damage or lock the files, then check that the next
 * call rebuilds, extends or refuses them. State passes from one call to the next through the
 * directory itself, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "report/ReportLedger.h"
#include "report/ReportTransaction.h"
#include "tests/report/ReportTestFiles.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ReportLedger : public ::testing::Test {
protected:
    // One event filed the way trigger reports do it: prepare and append in one transaction.
    bool file(const json& event, bool staticOn, bool interactiveOn, std::string& error,
              const std::string& style = "lanes") {
        // The transaction opens before anything is written, and the && chain below reaches commit
        // only when both earlier steps succeed. Any other way out leaves it uncommitted, which
        // undoes what was written.
        report::ScopedReportTransaction txn(dir, error);
        if (!txn.installed()) return false;
        return report::ensureReportFiles(dir, "bench", staticOn, interactiveOn, style, error, {{"来源", "虚拟设备"}}) &&
               report::appendReportEvent(dir, event, error) && txn.commit(error);
    }
    json ledger() const { return json::parse(kvtest::readFile(dir / "report.json")); }
    std::string eventsJs() const { return kvtest::readFile(dir / "assets" / "events.js"); }

    kvtest::TempDir tmp;
    // Initialised from tmp, so it must stay declared after it: members are built in declaration
    // order.
    const fs::path dir = tmp.path() / "Reports" / "bench";
};

TEST_F(ReportLedger, FixedKeysStayAndSwitchesFollowTheLatestCall) {
    std::string error;
    ASSERT_TRUE(file({{"id", "E0001"}}, true, false, error)) << error;
    const std::string text = kvtest::readFile(dir / "report.json");
    // rfind with position 0 matches only at the start, so this is a prefix test. It pins the raw
    // layout of two-space indent and sorted keys, which the parsed comparison below cannot see.
    EXPECT_EQ(text.rfind("{\n  \"created\": \"report\",\n  \"events\": [\n", 0), 0u) << text;
    EXPECT_EQ(ledger(), json::parse(R"({"created":"report","events":[{"id":"E0001"}],"interactive_enabled":false,
        "interactive_file":"","interactive_style":"lanes","kind":"trigger_report","name":"bench","schema":3,
        "static_enabled":true,"static_file":"StaticReport.html"})"));
    EXPECT_TRUE(fs::is_directory(dir / "assets" / "curves"));
    EXPECT_FALSE(fs::exists(dir / "InteractiveReport.html"));
    EXPECT_FALSE(fs::exists(dir / "assets" / "events.js"));

    // Hand edits: other keys survive, the fixed keys are kept.
    json edited = ledger();
    edited["name"] = "renamed";
    edited["extra"] = {1, 2};
    // dump() without an argument writes one compact line, so the next call has to cope with a
    // ledger that is not laid out as it left it.
    kvtest::writeFile(dir / "report.json", edited.dump());
    ASSERT_TRUE(file({{"id", "E0002"}}, false, false, error, "shared")) << error;
    const json after = ledger();
    // The second call passes "bench" again, yet the edited name stays. The switches, file names
    // and style do follow that call: static_file becomes empty although the page is still on disk.
    EXPECT_EQ(after["name"], "renamed");
    EXPECT_EQ(after["extra"], json({1, 2}));
    EXPECT_EQ(after["static_enabled"], false);
    EXPECT_EQ(after["static_file"], "");
    EXPECT_EQ(after["interactive_style"], "shared");
    ASSERT_EQ(after["events"].size(), 2u);
    // The page made while the switch was on keeps receiving entries.
    EXPECT_NE(kvtest::readFile(dir / "StaticReport.html").find("id=\"E0002\""), std::string::npos);
}

TEST_F(ReportLedger, LedgersOfOtherShapesAreRebuiltButBrokenOnesStopTheReport) {
    std::string error;
    // Valid JSON of the wrong shape: an array, a number, a string, and an object whose events is
    // not an array. The empty text counts as a new ledger. Each round overwrites report.json, so
    // exactly one event is expected every time.
    for (const char* text : {"[1,2]", "42", "\"text\"", "{\"events\":{\"a\":1},\"keep\":true}", ""}) {
        kvtest::writeFile(dir / "report.json", text);
        ASSERT_TRUE(file({{"id", "E1"}}, false, false, error)) << text << ": " << error;
        EXPECT_EQ(ledger()["events"], json::parse(R"([{"id":"E1"}])")) << text;
        EXPECT_EQ(ledger()["kind"], "trigger_report");
    }
    // operator[] on a non-const json adds a missing key as null, so comparing with nullptr tests
    // that the key is absent.
    EXPECT_EQ(ledger()["keep"], nullptr);  // the last text was empty: a new ledger
    // A cut-off object, trailing text after a complete value, and a comment, which the parser
    // rejects by default. None may be replaced: the bytes stay as they were, and no static page is
    // left behind although the switch is on.
    for (const char* text : {"{\"a\":", "{} x", "{/*c*/}"}) {
        kvtest::writeFile(dir / "report.json", text);
        EXPECT_FALSE(file({{"id", "E2"}}, true, true, error)) << text;
        EXPECT_EQ(error.rfind("报告账本读不回来：", 0), 0u) << error;
        EXPECT_EQ(kvtest::readFile(dir / "report.json"), text);
        EXPECT_FALSE(fs::exists(dir / "StaticReport.html"));
    }
}

TEST_F(ReportLedger, AnUnreadableLedgerIsNotTakenAsNew) {
    std::string error;
    ASSERT_TRUE(file({{"id", "E1"}}, false, true, error)) << error;
    const std::string ledgerBytes = kvtest::readFile(dir / "report.json");
    const std::string eventsBytes = eventsJs();
    // A superuser can read a file whatever its mode bits say, so the folder is handed over first
    // and the attempt runs in a child process.
    kvtest::handToUnprivileged(tmp.path());
    for (const fs::path& locked : {dir / "report.json", dir / "assets" / "events.js"}) {
        fs::permissions(locked, fs::perms::none);
        // Assertions made in a child would not reach this test, so the exit code carries the
        // result: 0 for the expected refusal, 1 if the event was filed, 2 if the message has the
        // wrong start or gives no detail after it.
        const int code = kvtest::runInChild(
            [&] {
                std::string e;
                if (file({{"id", "E2"}}, false, true, e)) return 1;
                const char* want =
                    locked.filename() == "report.json" ? "报告账本读不回来：" : "交互报告事件表读不回来：";
                return e.rfind(want, 0) == 0 && e.size() > std::string(want).size() ? 0 : 2;
            },
            true);
        EXPECT_EQ(code, 0) << locked;
        // Restored within the round, so that in the second round the ledger is readable and the
        // refusal must come from events.js. The comparisons after the loop need both files
        // readable too.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(kvtest::readFile(dir / "report.json"), ledgerBytes);
    EXPECT_EQ(eventsJs(), eventsBytes);
}

TEST_F(ReportLedger, TheInteractiveSwitchWritesThePageOnceAndOneLinePerEvent) {
    std::string error;
    ASSERT_TRUE(file({{"id", "E0"}}, false, false, error)) << error;
    EXPECT_FALSE(fs::exists(dir / "assets" / "events.js"));
    const json event = {{"id", "E1"},
                        {"time", "t"},
                        {"hits", 3},
                        {"integrity", "完整"},
                        {"interactive_cache", "assets/curves/E1.js"},
                        {"statistics", {{{"panel", "p Overview"}, {"max", 1.5}}}},
                        {"other", "ignored"}};
    ASSERT_TRUE(file(event, false, true, error)) << error;
    // Only some fields reach the table, partly renamed: interactive_cache becomes cache,
    // statistics becomes stats, and "other" is left out.
    EXPECT_EQ(
        eventsJs(),
        "(function(){var g=window.__TRIGGER_REPORT_EVENTS__||(window.__TRIGGER_REPORT_EVENTS__={});g[\"E1\"]="
        "{\"cache\":\"assets/curves/E1.js\",\"hits\":3,\"id\":\"E1\",\"integrity\":\"完整\",\"stats\":[{\"max\":1.5,"
        "\"panel\":\"p Overview\"}],\"time\":\"t\"};})();\n");
    const std::string page = kvtest::readFile(dir / "InteractiveReport.html");
    // An event with little in it: the negative hit count becomes 0, missing texts become empty
    // strings, and no stats key is written. The changed style does not rewrite the existing page.
    ASSERT_TRUE(file({{"id", "E2"}, {"hits", -1}}, false, true, error, "shared")) << error;
    EXPECT_EQ(kvtest::readFile(dir / "InteractiveReport.html"), page);
    EXPECT_NE(
        eventsJs().find("g[\"E2\"]={\"cache\":\"\",\"hits\":0,\"id\":\"E2\",\"integrity\":\"\",\"time\":\"\"};})();\n"),
        std::string::npos);
    ASSERT_TRUE(file({{"id", "E3"}}, false, false, error)) << error;
    const std::string lines = eventsJs();
    // E0 and E3 were filed with the switch off, so just E1 and E2 have lines. The static page
    // differs: it goes on receiving entries after its switch is turned off.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
}

TEST_F(ReportLedger, LaterEventsKeepTheLedgerInItsOneForm) {
    // Filed one after another (the fast path that extends the text it wrote before), hand-edited
    // in between, rolled back: the ledger is always the sorted, indented form of its content.
    std::string error;
    const json event = {{"id", "E"},
                        {"nested", {{"a", {1, 2}}, {"b", json::object()}, {"c", json::array()}}},
                        {"text", "line\nbreak \"q\""}};
    for (int i = 0; i < 4; ++i) {
        json e = event;
        e["id"] = "E" + std::to_string(i);
        ASSERT_TRUE(file(e, i % 2 == 0, true, error)) << error;
        const std::string text = kvtest::readFile(dir / "report.json");
        // json objects keep their keys sorted, so parsing and dumping with indent 2 gives the one
        // normal form. Text equal to it has neither stray layout nor unsorted keys.
        EXPECT_EQ(text, json::parse(text).dump(2)) << i;
        if (i == 1) {
            json edited = ledger();
            edited["zz_extra"] = {{"k", {1, {{"x", "y"}}}}};
            kvtest::writeFile(dir / "report.json", edited.dump());
        }
        // This transaction ends with its scope and without a commit, so the appended event must
        // vanish. The next round then files E3 as the fourth event, not the fifth.
        if (i == 2) {
            report::ScopedReportTransaction txn(dir, error);
            ASSERT_TRUE(report::appendReportEvent(dir, {{"id", "rolled back"}}, error)) << error;
        }
    }
    const json final = ledger();
    ASSERT_EQ(final["events"].size(), 4u);
    EXPECT_EQ(final["events"][3]["id"], "E3");
    EXPECT_EQ(final["events"][3]["nested"], event["nested"]);
    EXPECT_EQ(final["zz_extra"], json({{"k", {1, {{"x", "y"}}}}}));
    EXPECT_EQ(final["static_enabled"], false);
}

TEST_F(ReportLedger, NamesThatAreNotUtf8AreKeptAsReplacementCharacters) {
    std::string error;
    // The byte 0xFF never occurs in UTF-8, and json's dump() throws on such text by default. The
    // ledger must hold U+FFFD, the bytes EF BF BD, in its place.
    ASSERT_TRUE(file({{"id", "E1"}, {"title", std::string("bad \xff name")}}, true, true, error)) << error;
    EXPECT_EQ(ledger()["events"][0]["title"], "bad \xEF\xBF\xBD name");
    EXPECT_NE(eventsJs().find("\"id\":\"E1\""), std::string::npos);
}

}  // namespace
