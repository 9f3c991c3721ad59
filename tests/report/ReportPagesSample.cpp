// Writes report directories for the browser check: a trigger report with two events (two analog
// channels, two digital bits, one digital name that is markup), a report whose events have a
// missing index script and one of an older format, a canvas snapshot report, and a trigger report
// in English.
// Usage: report_pages_sample <folder>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/services/LangCatalog.h"
#include "app/services/PngWriter.h"
#include "report/CanvasSnapshotReport.h"
#include "report/InteractiveReport.h"
#include "report/ReportLedger.h"
#include "report/ReportText.h"
#include "report/ReportTransaction.h"
#include "report/TriggerReport.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// At the 1000 Hz set below, 2000 samples last 2 s. With the trigger at sample 500 the time axis
// runs from (0 - 500) / 1000 = -0.5 s to (2000 - 500) / 1000 = 1.5 s, the range written in the
// statistics of event 2.
constexpr uint64_t kSamples = 2000;
constexpr uint64_t kT0 = 500;

// Returns w * h * 3 bytes, row by row: red grows to the right, green grows downwards, and blue is
// the constant tint that tells the images apart.
std::vector<uint8_t> gradient(int w, int h, uint8_t tint) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rgb.insert(rgb.end(), {uint8_t(x * 255 / w), uint8_t(y * 255 / h), tint});
    return rgb;
}

// Files one complete event in one transaction. The curve files come first, then the index that
// lists their paths, the image, and last the ledger entry that points to index and image. Each
// failure returns before the commit, so no half-made event is kept.
bool fileEvent(const fs::path& dir, const std::string& id, int number, std::string& error) {
    report::ScopedReportTransaction txn(dir, error);
    if (!txn.installed()) return false;
    if (!report::ensureReportFiles(dir, "a<b&c", true, true, "lanes", error, {{"硬件接口", "虚拟设备 <v>"}}))
        return false;
    const std::vector<std::string> analogNames = {"CH1 电压", "CH2 \"电流\""};
    const std::vector<std::string> digitalNames = {"D0 run", "<img src=x onerror=\"window.__pwned=1\">"};
    std::vector<std::string> paths;
    for (size_t c = 0; c < analogNames.size(); ++c) {
        std::vector<float> samples(kSamples);
        // Channel c has amplitude c + 1 and a period of 400 * (c + 1) samples: 400 for the first,
        // 800 for the second. The event number shifts the wave by 100 samples, a quarter period of
        // the first channel, so the two events show different curves.
        for (uint64_t s = 0; s < kSamples; ++s)
            samples[s] = static_cast<float>((c + 1) * std::sin(2 * M_PI * (s + 100.0 * number) / (400.0 * (c + 1))));
        char name[64];
        // The path is relative to the report directory, for example assets/curves/E0001_ch000.js.
        // It is joined to dir for writing but stored as it is for the index. With the
        // five-character ids used here it fits the buffer easily.
        std::snprintf(name, sizeof name, "assets/curves/%s_ch%03zu.js", id.c_str(), c);
        paths.push_back(name);
        if (!report::writeInteractiveChannelCache((dir / name).string(), id, c, samples, error)) return false;
    }
    std::vector<uint64_t> words(kSamples);
    // Bit 0 flips every 100 samples and bit 1 every 250. At s = 250 the word is 2 (250 / 100 = 2
    // is even, 250 / 250 = 1 is odd), and at s = 350 it is 3.
    for (uint64_t s = 0; s < kSamples; ++s) words[s] = ((s / 100) & 1) | (((s / 250) & 1) << 1);
    const std::string digPath = "assets/curves/" + id + "_dig.js";
    if (!report::writeInteractiveDigitalCache((dir / digPath).string(), id, words, error)) return false;
    report::InteractiveEventMeta meta;
    meta.id = id;
    meta.style = "lanes";
    meta.time = "2024-05-0" + std::to_string(number) + " 10:00:00.000";
    meta.episode = "trigger_000" + std::to_string(number);
    meta.close_reason = "post 录满";
    meta.integrity = "完整";
    meta.sample_count = kSamples;
    meta.t0_sample = kT0;
    // The first hit is the trigger itself, the second comes 0.7 s later. The count must agree with
    // "hits" in the ledger entry below.
    meta.hit_samples = {kT0, 1200};
    meta.sample_rate_hz = 1000.0;
    // Matches the two bits packed into each word and the two entries of digitalNames.
    meta.digital_bits = 2;
    meta.cache = "assets/curves/" + id + ".js";
    if (!report::writeInteractiveEventIndex((dir / meta.cache).string(), meta, analogNames, paths, digitalNames,
                                            digPath, error))
        return false;
    const std::string image = "assets/" + id + "_overview.png";
    // The callback writes to the path it is handed, not to dir / image, because the helper decides
    // where the bytes go first.
    if (!report::reportWriteGenerated(
            dir / image,
            [&](const fs::path& file, std::string& e) {
                return gui::writePngRgb(file.string(), 320, 180, gradient(320, 180, uint8_t(number * 90)), e);
            },
            error))
        return false;
    json event = {{"id", id},
                  {"title", "事件 " + std::to_string(number)},
                  {"time", meta.time},
                  {"hits", 2},
                  {"integrity", meta.integrity},
                  {"interactive_cache", meta.cache},
                  {"images", {{{"group", "g1"}, {"kind", "overview"}, {"path", image}}}}};
    // Only the second event carries statistics, so the pages show an entry with a table and one
    // without. The channel name in it is the markup string, which must appear as text there too.
    if (number == 2)
        event["statistics"] = {{{"panel", "g1 Overview"},
                                {"range", "[-0.500, 1.500] s"},
                                {"channel", digitalNames[1]},
                                {"max", 1.0},
                                {"min", 0.0},
                                {"rms", 0.5},
                                {"mean", 0.25}}};
    return report::appendReportEvent(dir, event, error) && txn.commit(error);
}

// Two events whose index scripts the viewer cannot use: one missing, one without "style".
bool legacyReport(const fs::path& dir, std::string& error) {
    report::ScopedReportTransaction txn(dir, error);
    if (!txn.installed()) return false;
    if (!report::ensureReportFiles(dir, "legacy", false, true, "shared", error)) return false;
    if (!report::reportWriteTextAtomic(dir / "assets" / "curves" / "OLD1.js",
                                       "window.__TRIGGER_REPORT_CACHE__={OLD1:{analog:[],meta:{id:'OLD1'}}};\n", error))
        return false;
    // GONE.js is never written, which makes it the missing script. Both entries share one
    // transaction, so they are kept together or not at all.
    return report::appendReportEvent(dir, {{"id", "GONE"}, {"interactive_cache", "assets/curves/GONE.js"}}, error) &&
           report::appendReportEvent(dir, {{"id", "OLD1"}, {"interactive_cache", "assets/curves/OLD1.js"}}, error) &&
           txn.commit(error);
}

bool snapshots(const fs::path& base, std::string& error) {
    report::CanvasSnapshotMeta meta;
    meta.event_name = "快照 <1>";
    meta.canvas_id = "canvas_1";
    meta.canvas_title = "画布 & 1";
    meta.source_state = "静止";
    meta.sample_rate_hz = 1000;
    meta.note = "<script>window.__pwned=1</script>";
    meta.include_statistics = true;
    report::ChannelStat stat;
    stat.panel = "plot";
    stat.range = "[0.000, 1.000] s";
    stat.channel = "<b>CH1</b>";
    stat.max = 1;
    stat.samples = 10;
    meta.statistics = {stat};
    // The same name and meta are recorded twice with different tints, 100 and 200, giving two
    // snapshots under "snaps". The sizes passed on must match those given to gradient(), since the
    // buffer does not carry them.
    for (int i = 1; i <= 2; ++i)
        if (!report::recordCanvasSnapshot(base.string(), "snaps", meta, gradient(400, 240, uint8_t(i * 100)), 400, 240,
                                          error, nullptr))
            return false;
    return true;
}

// A trigger report in English of one episode closed by disarming: 200 frames of a ramp on one channel.
bool englishReport(const fs::path& base, std::string& error) {
    auto episode = std::make_shared<report::ReportEpisode>();
    episode->layout.analogChannels = 1;
    episode->framePeriodUs = 1000;
    episode->sampleRateHz = 1000;
    episode->analogNames = {"Ua"};
    // Each frame is six bytes: four of 0x5A, then two for the single channel, the counter and a
    // zero. The counter stays below 200 and so fits in one byte. frameCount must equal the number
    // of frames appended here.
    for (int16_t f = 0; f < 200; ++f)
        episode->rawFrames.insert(episode->rawFrames.end(), {0x5A, 0x5A, 0x5A, 0x5A, uint8_t(f), 0});
    episode->frameCount = 200;
    // At 1000 us per frame, 50 ms before the trigger are 50 frames, which puts it at frame 50. The
    // 100 ms after it end at frame 150, inside the 200 frames.
    episode->preMs = 50;
    episode->postMs = 100;
    episode->timeText = "2024-05-03 10:00:00.000";
    episode->closeReason = dsp::kTriggerCloseDisarmed;
    episode->triggerFrame = 50;
    episode->hitFrames = {50};
    episode->hitsTotal = 1;
    episode->saveDir = base.string();
    episode->episodeName = "trigger_0003";
    dsp::TriggerReportConfig settings;
    settings.staticEnabled = true;
    settings.interactiveEnabled = true;
    settings.name = "english";
    dsp::TriggerReportGroup group;
    group.id = "g1";
    group.name = "U";
    group.channels = {0};
    group.overview = true;
    settings.groups = {group};
    // The language is global to the process, and the report texts follow it only after the
    // refresh, so the two calls go together and in this order. The result is kept in ok so that
    // Chinese is restored after a failure as well.
    gui::setLang(gui::Lang::English);
    report::refreshReportLanguage();
    const bool ok = report::generateReportFromEpisode(episode, settings, error);
    gui::setLang(gui::Lang::Chinese);
    report::refreshReportLanguage();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const fs::path base = argv[1];
    std::error_code ec;
    // Deletes the given folder with everything in it, so pass one that holds nothing else. A
    // folder that does not exist yet is no error here.
    fs::remove_all(base, ec);
    std::string error;
    const fs::path trigger = base / "Reports" / "a_b_c";
    // The steps run left to right and stop at the first failure, so error holds that step's
    // message. E0001 and E0002 go into the same directory, whose name is chosen here apart from
    // the report name "a<b&c".
    if (!fileEvent(trigger, "E0001", 1, error) || !fileEvent(trigger, "E0002", 2, error) ||
        !legacyReport(base / "Reports" / "legacy", error) || !snapshots(base, error) || !englishReport(base, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
