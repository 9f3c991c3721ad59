/*
 * Times the filing of one trigger event into a report directory, and Base64 encoding, each beside
 * a plain baseline that moves bytes without the report code. ReportDir builds a directory of many
 * events once and keeps the contents of its three files in memory. Before each timed filing they
 * are written back, so every iteration meets a directory of the same size. fileEvent then runs the
 * real sequence of transaction, file check, append and commit. The plain read and write baseline
 * goes over the same three files, so its time shows how much of a filing is mere file traffic.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileBytes.h"
#include "report/Base64.h"
#include "report/ReportLedger.h"
#include "report/ReportTransaction.h"
#include "report/StaticReport.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A trigger report event of the usual size: sources, hits, eight statistics rows, four images.
json triggerEvent(int n) {
    // The number is padded to four digits, so 7 becomes E0007 and 2000 becomes E2000. Sixteen
    // bytes hold any int.
    char id[16];
    std::snprintf(id, sizeof id, "E%04d", n);
    json stats = json::array(), images = json::array();
    for (int i = 0; i < 8; ++i)
        stats.push_back({{"panel", "g1 Overview"},
                         {"range", "[-0.500, 2.000] s"},
                         {"channel", "CH" + std::to_string(i)},
                         {"visible", true},
                         {"max", 1.25 * i},
                         {"min", -0.5 * i},
                         {"rms", 0.7071 * i},
                         {"mean", 0.01 * i},
                         {"samples", 2500},
                         {"basis", "原始值"}});
    // The path depends only on id and kind, so the four entries name two different paths.
    for (const char* kind : {"overview", "detail", "overview", "detail"})
        images.push_back(
            {{"group", "g1"}, {"kind", kind}, {"path", std::string("assets/") + id + "_g1_" + kind + ".png"}});
    return {{"id", id},
            {"title", std::string("触发 ") + id},
            {"time", "2024-05-01 10:00:00.000"},
            {"group", "g1"},
            {"hits", 3},
            {"integrity", "完整"},
            {"interactive_cache", std::string("assets/curves/") + id + ".js"},
            {"interactive_cache_ok", true},
            {"episode", std::string("trigger_") + id},
            {"close_reason", "post 录满"},
            {"note", "bench note"},
            {"source_info", {{"硬件接口", "虚拟设备"}, {"采样率", "10000.000000 Hz"}, {"帧长", "68 B"}}},
            {"trigger_combine", "全部与"},
            {"trigger_sources",
             {{{"channel", 0}, {"digital", false}, {"mode", "rising"}, {"threshold", 0.5}},
              {{"channel", 3}, {"digital", true}, {"mode", "falling"}, {"invert", true}}}},
            {"hit_table",
             {{{"label", "T0"}, {"time", "0.500 s"}, {"delta", "+0.000 ms"}},
              {{"label", "hit 1"}, {"time", "0.700 s"}, {"delta", "+200.000 ms"}},
              {{"label", "hit 2"}, {"time", "0.900 s"}, {"delta", "+400.000 ms"}}}},
            {"statistics", stats},
            {"images", images},
            {"thumbnail", images[0]["path"]}};
}

std::string readAll(const fs::path& path) {
    std::string bytes;
    platform::readFileBytes(path.string(), bytes);
    return bytes;
}

// Truncating drops the tail of a longer earlier file. The temporary stream closes at the end of
// the statement, so the bytes are written out before the function returns.
void writeAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// A report directory already holding `filed` events, built without filing them one by one.
class ReportDir {
public:
    // The process id keeps benchmark programs running at the same time out of each other's
    // folders. base_ must stay declared before dir_, which is built from it.
    explicit ReportDir(int filed)
        : base_(fs::temp_directory_path() / ("kv-bench-report-" + std::to_string(::getpid()))), dir_(base_ / "bench") {
        fs::remove_all(base_);
        std::string error;
        {
            // The block commits and ends this transaction before report.json is read back and
            // before the scratch folder's transaction begins.
            report::ScopedReportTransaction txn(dir_, error);
            report::ensureReportFiles(dir_, "bench", true, true, "lanes", error);
            txn.commit(error);
        }
        json ledger = json::parse(readAll(dir_ / "report.json"));
        std::string rows, sections, lines;
        const fs::path scratch = base_ / "scratch";
        report::ScopedReportTransaction txn(scratch, error);
        // A miniature page made of just the two insertion markers with a bar between them. Once an
        // event is appended it reads row, TOC marker, bar, section, events marker, so the event's
        // two pieces can be cut out. The cut takes the first bar in the page, so a row must not
        // contain one.
        const std::string anchors = "<!--STATIC_REPORT_TOC_END-->|<!--STATIC_REPORT_EVENTS_END-->";
        for (int n = 1; n <= filed; ++n) {
            const json event = triggerEvent(n);
            ledger["events"].push_back(event);
            lines += report::interactiveEventLine(event);
            // Starting from the bare markers for each event keeps the page small. Appending to the
            // real page would make every step handle all earlier events again.
            report::reportWriteTextAtomic(scratch / "page.html", anchors, error);
            report::appendStaticReportEntry(scratch / "page.html", event, error);
            const std::string page = report::reportReadText(scratch / "page.html");
            const size_t bar = page.find("<!--STATIC_REPORT_TOC_END-->|");
            rows += page.substr(0, bar);
            sections +=
                page.substr(page.find('|') + 1, page.find("<!--STATIC_REPORT_EVENTS_END-->") - page.find('|') - 1);
        }
        std::string page = readAll(dir_ / "StaticReport.html");
        // Each marker is searched for just before its insertion, so the first insertion cannot
        // leave the second with a stale position.
        page.insert(page.find("<!--STATIC_REPORT_EVENTS_END-->"), sections);
        page.insert(page.find("<!--STATIC_REPORT_TOC_END-->"), rows);
        files_ = {{dir_ / "report.json", ledger.dump(2)},
                  {dir_ / "StaticReport.html", page},
                  {dir_ / "assets" / "events.js", lines}};
        restore();
    }
    ~ReportDir() { fs::remove_all(base_); }

    // Rewrites only these three files and leaves anything else in the directory alone. The folders
    // must already exist, because ofstream does not create them.
    void restore() const {
        for (const auto& [path, bytes] : files_) writeAll(path, bytes);
    }
    const fs::path& dir() const { return dir_; }
    // Measures the contents kept in memory, not the files on disk, which may have grown since.
    size_t bytes() const {
        size_t total = 0;
        for (const auto& f : files_) total += f.second.size();
        return total;
    }
    const std::vector<std::pair<fs::path, std::string>>& files() const { return files_; }

private:
    fs::path base_, dir_;
    std::vector<std::pair<fs::path, std::string>> files_;
};

// The order matters: the files must be there before the append, and the commit comes last. The
// first step to fail ends the chain, so commit is not called after a failed append.
bool fileEvent(const fs::path& dir, const json& event, std::string& error) {
    report::ScopedReportTransaction txn(dir, error);
    return txn.installed() && report::ensureReportFiles(dir, "bench", true, true, "lanes", error) &&
           report::appendReportEvent(dir, event, error) && txn.commit(error);
}

// Filing event n (images are not part of it) right after event n - 1 was filed, as the report
// worker does; event 1 creates the directory's files.
void BM_FileEvent(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Two fewer than n, because event n - 1 is filed in each iteration and event n is the timed
    // one. For n = 2000 the directory starts with 1998 events, E1999 is filed off the clock and
    // E2000 is timed. For n = 1 the maximum keeps the count at 0.
    const ReportDir dir(std::max(0, n - 2));
    const json previous = triggerEvent(n - 1), event = triggerEvent(n);
    std::string error;
    for (auto _ : state) {
        state.PauseTiming();
        if (n == 1) {
            fs::remove_all(dir.dir());
        } else {
            // Takes back the two events the previous iteration filed. Otherwise the ledger and
            // page would grow with every iteration and the time with them.
            dir.restore();
            if (!fileEvent(dir.dir(), previous, error)) state.SkipWithError(error.c_str());
        }
        state.ResumeTiming();
        if (!fileEvent(dir.dir(), event, error)) state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_FileEvent)->Arg(1)->Arg(2000)->Unit(benchmark::kMillisecond);

// The baseline: reading and writing back the ledger, page and event list bytes of n - 1 events.
void BM_PlainReadWrite(benchmark::State& state) {
    // One event fewer than the argument, so the files match what filing event n finds: 1999 events
    // for 2000, and none for 1.
    const ReportDir dir(static_cast<int>(state.range(0)) - 1);
    for (auto _ : state) {
        for (const auto& f : dir.files()) {
            const std::string bytes = readAll(f.first);
            writeAll(f.first, bytes);
        }
    }
    // The size of one pass over the three files, not a sum over the iterations.
    state.counters["dir_bytes"] = static_cast<double>(dir.bytes());
}
BENCHMARK(BM_PlainReadWrite)->Arg(1)->Arg(2000)->Unit(benchmark::kMillisecond);

// 14680064 bytes, which leaves a remainder of 2 when divided by 3, so the encoder's handling of an
// incomplete last group runs too.
constexpr size_t kBase64Bytes = 14u << 20;

void BM_Base64(benchmark::State& state) {
    std::vector<uint8_t> bytes(kBase64Bytes);
    // The shifted term keeps the pattern from repeating every 256 bytes: index 0 gives 0, while
    // index 256 gives 2.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
    for (auto _ : state) benchmark::DoNotOptimize(report::reportBase64Encode(bytes.data(), bytes.size()));
    // Counts input bytes rather than the longer encoded text, so the rate compares directly with
    // the memcpy one.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBase64Bytes));
}
BENCHMARK(BM_Base64)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
    // Both buffers are filled here, so their memory is touched before the timing starts.
    std::vector<uint8_t> from(kBase64Bytes, 7), to(kBase64Bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        // Makes the compiler assume the copied bytes are read, so it cannot drop the copy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBase64Bytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
