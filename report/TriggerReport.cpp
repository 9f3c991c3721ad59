/*
 * Turns one trigger episode into one event of a report directory: plot images, optional
 * interactive data scripts and a ledger entry. The public overloads bring their input to a
 * ReportEpisode, and generateReportFromEpisode checks the settings, opens the transaction and
 * hands over to fileEvent. There the event id comes from the ledger, timelineOf fixes the sample
 * axis that the later steps share, and a single parse fills both image columns and raw samples.
 * Rendering and script writing then add to the event's JSON, which goes to the ledger last. Errors
 * travel as text through reference parameters.
 */
#include "report/TriggerReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "dsp/core/FrameParser.h"
#include "dsp/core/RunContext.h"
#include "report/CanvasSnapshotReport.h"
#include "report/InteractiveReport.h"
#include "report/ReportImages.h"
#include "report/ReportLedger.h"
#include "report/ReportStreamSink.h"
#include "report/ReportText.h"
#include "report/ReportTransaction.h"

namespace report {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Upper bound on the bytes offered to one parse call. A chunk may end inside a frame; the loop
// moves on by what the parser consumed, so the rest is offered again with the next chunk.
constexpr size_t kParseChunkBytes = 1048576;
// Frames per parse call: long runs per column keep the binning loops long.
constexpr uint32_t kParseFrameCap = 4096;

// printf's "%f" (fixed, six decimals) of any magnitude.
std::string fixed6(double value) {
    // The first call measures, because the largest double prints 309 digits before the point. A
    // negative length, snprintf's error value, counts as 0 and ends as an empty string.
    const int length = std::snprintf(nullptr, 0, "%f", value);
    std::string text(size_t(std::max(length, 0)) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%f", value);
    text.pop_back();
    return text;
}

// Pads to four digits and grows past that: 7 gives E0007, 12345 gives E12345. The largest uint64_t
// has 20 digits, so the buffer is long enough.
std::string eventIdOf(uint64_t number) {
    char text[32];
    std::snprintf(text, sizeof text, "E%04llu", static_cast<unsigned long long>(number));
    return text;
}

// Where T0 lies when the recorded trigger frame is of no use: the pre-trigger time, else the middle.
uint64_t estimatedTriggerFrame(double preMs, double framePeriodUs, uint64_t frames) {
    if (std::isfinite(preMs) && std::isfinite(framePeriodUs) && preMs > 0 && framePeriodUs > 0) {
        // Milliseconds become microseconds and then frames: 5 ms of pre-trigger time at 100 us per
        // frame gives k = 50.
        const double k = preMs * 1000.0 / framePeriodUs;
        // The 9e18 bound keeps llround inside the range of long long. Rounding can still reach the
        // end, as 99.6 of 100 frames becomes 100, so the result is tested again and that case
        // falls to the middle, frame 50.
        if (k < double(frames) && k < 9e18) {
            const long long rounded = std::llround(k);
            if (rounded > 0 && uint64_t(rounded) < frames) return uint64_t(rounded);
        }
    }
    return frames / 2;
}

// The sample points of the episode, T0 and the hits, as generation and the images use them.
struct Timeline {
    uint32_t pointsPerFrame = 1;
    double sampleRate = 1.0;
    uint64_t frames = 0;  // whole frames actually held
    uint64_t samples = 0;
    uint64_t t0Frame = 0;
    uint64_t t0Sample = 0;
    std::vector<double> hits;  // sample indexes, T0 first
};

Timeline timelineOf(const ReportEpisode& ep) {
    Timeline t;
    // A ratio of 0 counts as one point per frame, and a missing rate becomes 1 Hz so that later
    // divisions by it do not divide by zero.
    t.pointsPerFrame = ep.layout.oversampleRatio ? ep.layout.oversampleRatio : 1;
    t.sampleRate = ep.sampleRateHz > 0 ? ep.sampleRateHz : 1.0;
    // A frame count beyond the bytes held, or bytes ending in a partial frame, must not size
    // samples that are not there nor lose the frames that are.
    t.frames = std::min<uint64_t>(ep.frameCount, ep.rawFrames.size() / ep.layout.frameBytes());
    t.samples = t.frames * t.pointsPerFrame;
    const uint64_t n = t.frames;
    // A trigger frame of 0 stands as the first frame unless the first hit lies beyond the held
    // frames. With 100 frames held, a first hit at 120, 5 ms of pre-trigger time and 100 us per
    // frame, T0 is estimated as frame 50.
    if (ep.triggerFrame != 0) {
        t.t0Frame = reportTriggerFrame(ep.triggerFrame, ep.preMs, ep.framePeriodUs, n);
    } else if (n > 0 && !ep.hitFrames.empty() && ep.hitFrames[0] >= n) {
        t.t0Frame = estimatedTriggerFrame(ep.preMs, ep.framePeriodUs, n);
    }
    t.t0Sample = t.t0Frame * t.pointsPerFrame;
    // T0 goes in unconditionally, so hits[0] exists even when no frame is held. The loop then
    // drops hits beyond the held frames and the one equal to T0, which would otherwise appear
    // twice.
    t.hits.push_back(double(t.t0Sample));
    for (const uint64_t frame : ep.hitFrames)
        if (frame < n && frame != t.t0Frame) t.hits.push_back(double(frame * t.pointsPerFrame));
    return t;
}

// Group ids come from configuration files: in file names only [A-Za-z0-9_-] is kept, and a
// name that two groups then share is made unique with "_" and the group's position.
std::vector<std::string> fileGroupIds(const std::vector<dsp::TriggerReportGroup>& groups) {
    // The result runs parallel to the groups, so imagesOf can use one index for both. The ids "a
    // b" and "a_b" both clean to a_b; if the second is at position 2 it becomes a_b_2. The suffix
    // is repeated while the name is still taken.
    std::vector<std::string> ids;
    std::set<std::string> taken;
    for (size_t i = 0; i < groups.size(); ++i) {
        std::string id;
        for (const char c : groups[i].id)
            id += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
                      ? c
                      : '_';
        while (!taken.insert(id).second) id += "_" + std::to_string(i + 1);
        ids.push_back(std::move(id));
    }
    return ids;
}

std::vector<ReportImage> imagesOf(const dsp::TriggerReportConfig& settings, const Timeline& t,
                                  const std::string& eventId) {
    std::vector<ReportImage> images;
    const std::vector<std::string> ids = fileGroupIds(settings.groups);
    const auto add = [&](size_t g, uint64_t first, uint64_t end, const std::string& suffix, bool detail) {
        // An empty range gives no image. This covers an episode without samples and a detail span
        // that rounds to zero.
        if (first >= end) return;
        const dsp::TriggerReportGroup& group = settings.groups[g];
        ReportImage image;
        // Points into settings.groups, so the settings must outlive the images and their group
        // list must not change meanwhile.
        image.group = &group;
        image.firstSample = first;
        image.endSample = end;
        image.fileName = eventId + "_" + ids[g] + "_" + suffix + ".png";
        image.title = group.name + (detail ? " Detail" : " Overview");
        image.detail = detail;
        images.push_back(std::move(image));
    };
    for (size_t g = 0; g < settings.groups.size(); ++g) {
        const dsp::TriggerReportGroup& group = settings.groups[g];
        if (group.overview) add(g, 0, t.samples, "overview", false);
        // The negated comparison also skips a NaN span, which a test for "<= 0" would let through.
        if (!group.detail || !(settings.detailMs > 0)) continue;
        const uint64_t half = reportDetailHalfSamples(settings.detailMs, t.sampleRate, t.samples);
        const auto around = [&](uint64_t centre, const std::string& suffix) {
            // Neither end can wrap: the subtraction runs when half is below centre, and the
            // addition saturates at UINT64_MAX. With 1000 samples, centre 100 and half 250, the
            // image covers samples 0 to 349.
            const uint64_t first = half < centre ? centre - half : 0;
            const uint64_t end = std::min(centre > UINT64_MAX - half ? UINT64_MAX : centre + half, t.samples);
            add(g, first, end, suffix, true);
        };
        if (settings.perHitDetail) {
            for (size_t i = 0; i < t.hits.size(); ++i)
                around(uint64_t(t.hits[i]), "hit" + std::to_string(i) + "_detail");
        } else {
            around(t.t0Sample, "detail");
        }
    }
    return images;
}

json sourceInfoOf(int lang, const ReportEpisode& ep, const Timeline& t, const std::string& integrity) {
    // nlohmann::json sorts object keys by default, so the order of these assignments does not
    // decide the order of the rows.
    json info = json::object();
    info[reportText(lang, "触发段")] = ep.episodeName;
    info[reportText(lang, "hit")] = reportFormat(lang, "%llu（省略 %llu）", ep.hitsTotal, ep.hitsOmitted);
    info["pre / post"] = fixed6(ep.preMs) + " / " + fixed6(ep.postMs) + " ms";
    info[reportText(lang, "收段原因")] = reportDynamicText(lang, ep.closeReason.c_str());
    info[reportText(lang, "完整性")] = integrity;
    info[reportText(lang, "采样率")] = fixed6(t.sampleRate) + " Hz";
    info[reportText(lang, "硬件接口")] =
        ep.interfaceText.empty() ? reportText(lang, "未记录") : reportText(lang, ep.interfaceText.c_str());
    info[reportText(lang, "通道数据类型")] = dsp::sampleTypeName(ep.layout.sampleType);
    return info;
}

// Times count from the first held sample and deltas from T0. At 100000 Hz with T0 at sample 1000,
// a hit at sample 1500 shows 0.015000 s and +5.000000 ms; an earlier hit gets its minus sign from
// fixed6.
json hitTableOf(const Timeline& t) {
    json rows = json::array();
    rows.push_back({{"label", "T0"}, {"time", fixed6(double(t.t0Sample) / t.sampleRate) + " s"}, {"delta", "0 ms"}});
    for (size_t i = 1; i < t.hits.size(); ++i) {
        const double delta = (t.hits[i] - double(t.t0Sample)) / t.sampleRate * 1000.0;
        rows.push_back({{"label", "hit " + std::to_string(i)},
                        {"time", fixed6(t.hits[i] / t.sampleRate) + " s"},
                        {"delta", (delta >= 0 ? "+" : "") + fixed6(delta) + " ms"}});
    }
    return rows;
}

// Fills the fields that need no written file. Images, thumbnail and statistics are added by
// fileEvent, and the interactive cache fields start as "none" until writeDataScripts overwrites
// them.
json eventOf(int lang, const ReportEpisode& ep, const dsp::TriggerReportConfig& settings, const Timeline& t,
             const std::string& id, const std::string& style) {
    const std::string integrity = ep.droppedBytes == 0 ? reportText(lang, "数据完整")
                                                       : reportFormat(lang, "数据不完整：%llu B 丢弃", ep.droppedBytes);
    json sources = json::array();
    for (const dsp::TriggerDef& s : ep.sources)
        sources.push_back({{"channel", unsigned(s.channel) + 1},
                           {"digital", s.kind == 1},
                           {"mode", reportDynamicText(lang, s.mode.c_str())},
                           {"invert", s.invert},
                           {"threshold", double(s.threshold)}});
    json event = json::object();
    event["id"] = id;
    event["episode"] = ep.episodeName;
    event["time"] = ep.timeText;
    event["hits"] = ep.hitsTotal;
    event["hits_omitted"] = ep.hitsOmitted;
    event["pre_ms"] = ep.preMs;
    event["post_ms"] = ep.postMs;
    event["close_reason"] = ep.closeReason;
    event["integrity"] = integrity;
    event["title"] = ep.episodeName + " " + ep.timeText;
    event["group"] = ep.episodeName;
    event["note"] = settings.note;
    event["source_info"] = sourceInfoOf(lang, ep, t, integrity);
    event["trigger_sources"] = std::move(sources);
    event["trigger_combine"] = reportText(lang, ep.combine == "or" ? "全部或" : "全部与");
    event["hit_table"] = hitTableOf(t);
    event["images"] = json::array();
    event["statistics_html"] = false;
    event["interactive_cache"] = "";
    event["interactive_cache_ok"] = false;
    event["interactive_style"] = style;
    return event;
}

// One pass over the held frames fills the images' columns and, when kept, every raw sample.
bool parseEpisode(const ReportEpisode& ep, const Timeline& t, ReportStreamSink& sink, std::string& err) {
    dsp::FrameParser parser(ep.layout);
    parser.frameCap = kParseFrameCap;
    // Ends at the last whole frame, so the bytes of a trailing partial frame are not parsed.
    const uint64_t bytes = t.frames * ep.layout.frameBytes();
    uint64_t offset = 0, sampleBase = 0;
    while (offset < bytes) {
        const size_t chunk = size_t(std::min<uint64_t>(bytes - offset, kParseChunkBytes));
        // The sink is told the episode-wide index of the first sample this call delivers, so it
        // must be set before parse. At 4 points per frame, a call that takes 4096 frames moves the
        // next position on by 16384.
        sink.position = sampleBase;
        const uint32_t consumed = parser.parse(ep.rawFrames.data() + offset, chunk, sink);
        // Without this exit a call that consumes nothing would repeat for ever on the same bytes.
        if (consumed == 0) {
            err = reportText("解析报告数据失败：") + parser.lastError();
            return false;
        }
        offset += consumed;
        sampleBase += uint64_t(parser.lastFrameCount()) * t.pointsPerFrame;
    }
    return true;
}

// Writes the channel scripts first and then the index that lists their paths. A failed analog or
// digital script returns false and ends the event. A failed index returns true, with
// interactive_cache_ok false and the reason in err, so the event can still be filed.
bool writeDataScripts(const ReportEpisode& ep, const Timeline& t, const ReportStreamSink& sink, const fs::path& dir,
                      const std::string& id, const std::string& style, json& event, std::string& err) {
    const fs::path curves = dir / "assets" / "curves";
    InteractiveEventMeta meta;
    meta.id = id;
    meta.style = style;
    meta.time = ep.timeText;
    meta.episode = ep.episodeName;
    meta.close_reason = ep.closeReason;
    meta.integrity = event["integrity"].get<std::string>();
    meta.sample_count = t.samples;
    meta.t0_sample = std::min(t.t0Sample, t.samples);
    for (const double h : t.hits) meta.hit_samples.push_back(std::min(uint64_t(h), t.samples));
    meta.sample_rate_hz = t.sampleRate;
    meta.digital_bits = std::min<uint32_t>(ep.layout.digitalBits, 63);
    meta.cache = "assets/curves/" + id + ".js";

    std::vector<std::string> labels, paths;
    // Limited by the buffers the sink really holds, which keeps rawAnalog[c] in range.
    const size_t analog = std::min<size_t>(ep.layout.analogChannels, sink.rawAnalog.size());
    for (size_t c = 0; c < analog; ++c) {
        labels.push_back(reportChannelLabel(ep.analogNames, uint16_t(std::min<size_t>(c, 65535)), false));
        char file[64];
        std::snprintf(file, sizeof file, "%s_ch%03zu.js", id.c_str(), c);
        paths.push_back(std::string("assets/curves/") + file);
        if (!writeInteractiveChannelCache((curves / file).string(), id, c, sink.rawAnalog[c], err)) return false;
    }
    std::vector<std::string> digitalNames;
    for (uint32_t b = 0; b < meta.digital_bits; ++b)
        digitalNames.push_back(b < ep.digitalNames.size() && !ep.digitalNames[b].empty() ? ep.digitalNames[b]
                                                                                         : "D" + std::to_string(b + 1));
    std::string digitalPath;
    if (meta.digital_bits != 0) {
        const std::string file = id + "_dig.js";
        digitalPath = "assets/curves/" + file;
        if (!writeInteractiveDigitalCache((curves / file).string(), id, sink.rawDigital, err)) return false;
    }
    std::string indexError;
    const bool indexed = writeInteractiveEventIndex((curves / (id + ".js")).string(), meta, labels, paths, digitalNames,
                                                    digitalPath, indexError);
    event["interactive_cache"] = meta.cache;
    event["interactive_cache_ok"] = indexed;
    if (!indexed) err = indexError;
    return true;
}

// Everything between opening the transaction and its commit; `indexError` receives the sentence
// of an event index script that could not be written.
bool fileEvent(const ReportEpisode& ep, const dsp::TriggerReportConfig& settings, const fs::path& dir,
               const std::string& dirName, std::string& err, std::string& indexError) {
    LedgerSummary ledger;
    if (!readLedgerSummary(dir, "trigger_report", ledger, err)) return false;
    if (ledger.otherKind) {
        err = reportText("报告名已被其它类型报告占用，请换一个名字");
        return false;
    }
    // Ids follow from the number of events already in the ledger: after 6 events this one is
    // E0007.
    const std::string id = eventIdOf(ledger.events + 1);
    // The general switch alone means a static report; together with interactiveEnabled it adds no
    // static one, which then needs staticEnabled.
    const bool staticOn = settings.staticEnabled || (settings.enabled && !settings.interactiveEnabled);
    const bool interactive = settings.interactiveEnabled;
    const std::string style = settings.interactiveStyle == 1 ? "shared" : "lanes";
    const int lang = reportLanguage();
    const std::vector<std::pair<std::string, std::string>> shellRows = {
        {reportText(lang, "报告类型"), reportText(lang, "静态触发记录报告")},
        {reportText(lang, "报告名称"), dirName},
        {reportText(lang, "交互报告"), reportText(lang, interactive ? "已生成" : "未生成")},
    };
    if (!ensureReportFiles(dir, dirName, staticOn, interactive, style, err, shellRows)) return false;

    const Timeline t = timelineOf(ep);
    dsp::RunContext context;
    context.layout = ep.layout;
    context.framePeriodUs = ep.framePeriodUs;
    context.frameRate = ep.framePeriodUs > 0 ? 1000000.0 / ep.framePeriodUs : 0.0;
    context.sampleRate = t.sampleRate;
    context.analogNames = ep.analogNames;
    context.digitalNames = ep.digitalNames;

    // The sink gets this list when it is built and the rendering loop reads it after the parse, so
    // it must be complete here. Without a static report it is empty, and so are the statistics.
    std::vector<ReportImage> images = staticOn ? imagesOf(settings, t, id) : std::vector<ReportImage>();
    // Checked before the sink sizes anything by the layout: a valid layout holds at least one
    // byte per sample point, so every buffer stays within the episode's own size.
    std::string layoutError;
    if (!ep.layout.isValid(layoutError)) {
        err = reportText("解析报告数据失败：") + layoutError;
        return false;
    }
    ReportStreamSink sink(ep.layout, t.samples, images, interactive);
    if (!parseEpisode(ep, t, sink, err)) return false;

    json event = eventOf(lang, ep, settings, t, id, style);
    std::vector<ChannelStat> stats;
    for (const ReportImage& image : images) {
        const fs::path png = dir / "assets" / image.fileName;
        if (!renderGroupColumns(image, *image.group, context, t.sampleRate, t.hits, png.string(), err, &stats))
            return false;
        event["images"].push_back({{"group", image.group->name},
                                   {"kind", image.detail ? "detail" : "overview"},
                                   {"path", "assets/" + image.fileName}});
    }
    if (!event["images"].empty()) event["thumbnail"] = event["images"][0]["path"];
    if (!stats.empty()) {
        json rows = json::array();
        for (const ChannelStat& stat : stats) rows.push_back(channelStatJson(stat));
        event["statistics"] = std::move(rows);
    }
    if (interactive && !writeDataScripts(ep, t, sink, dir, id, style, event, indexError)) {
        err = indexError;
        return false;
    }
    return appendReportEvent(dir, event, err);
}

}  // namespace

// For a non-empty episode the result is below frameCount. Trigger frame 120 of 100 frames, with no
// usable pre-trigger time, gives 50.
uint64_t reportTriggerFrame(uint64_t triggerFrame, double preMs, double framePeriodUs, uint64_t frameCount) {
    if (frameCount == 0) return 0;
    if (triggerFrame < frameCount) return triggerFrame;
    return estimatedTriggerFrame(preMs, framePeriodUs, frameCount);
}

// At 100000 Hz a 10 ms span gives h = 500. With 4000 samples the cap is 1000, so 500 is returned;
// with 1000 samples the cap of 250 wins. Below 4 samples the cap is 1, because a quarter would
// truncate to 0. A result of 0 makes imagesOf add no detail image.
uint64_t reportDetailHalfSamples(double detailMs, double sampleRateHz, uint64_t sampleCount) {
    if (!(detailMs > 0) || !(sampleRateHz > 0) || sampleCount == 0) return 0;
    const double h = detailMs * 0.001 * sampleRateHz * 0.5;
    if (!std::isfinite(h) || !(h > 0)) return 0;
    const uint64_t cap = sampleCount < 4 ? 1 : sampleCount / 4;
    // Comparing with the cap first keeps a huge h away from llround, whose result must fit long
    // long.
    return h >= double(cap) ? cap : std::min<uint64_t>(uint64_t(std::llround(h)), cap);
}

bool generateReportFromEpisode(std::shared_ptr<const ReportEpisode> episode, const dsp::TriggerReportConfig& settings,
                               std::string& err) {
    if (!episode) {
        err = reportText("报告输入为空");
        return false;
    }
    if (!(settings.staticEnabled || settings.interactiveEnabled || settings.enabled) || settings.name.empty()) {
        err = reportText("报告未启用或名字为空");
        return false;
    }
    std::string dirName;
    if (!sanitizeReportName(settings.name, dirName)) {
        err = reportText("报告名字非法");
        return false;
    }
    const fs::path dir = fs::path(episode->saveDir) / "Reports" / dirName;
    // Helpers clear their error texts on success; the caller's text is kept unless something fails.
    std::string error, indexError;
    ScopedReportTransaction txn(dir, error);
    // The short-circuit sets the order: nothing is filed unless the transaction was installed, and
    // nothing is committed unless filing succeeded.
    if (!txn.installed() || !fileEvent(*episode, settings, dir, dirName, error, indexError) || !txn.commit(error)) {
        err = error;
        return false;  // the transaction rolls back what it staged
    }
    // The event is already committed here, so this text is a warning beside a true result.
    if (!indexError.empty()) err = indexError;
    return true;
}

bool generateTriggerReport(std::shared_ptr<const ReportEpisode> episode, const dsp::TriggerReportConfig& config,
                           std::string& error) {
    if (!episode) {
        error = reportText("报告模型为空");
        return false;
    }
    return generateReportFromEpisode(std::move(episode), config, error);
}

// The snapshot is turned into an episode before any transaction is opened, so a failure here
// leaves the report directory alone.
bool generateTriggerReport(const std::shared_ptr<const dsp::TriggerEpisodeSnapshot>& snapshot,
                           const dsp::TriggerReportConfig& config, std::string& error) {
    auto episode = std::make_shared<ReportEpisode>();
    if (!makeReportEpisode(snapshot, *episode, error)) return false;
    return generateReportFromEpisode(std::move(episode), config, error);
}

bool generateTriggerReport(const std::string& episodeDir, const dsp::TriggerReportConfig& config, std::string& error) {
    auto episode = std::make_shared<ReportEpisode>();
    if (!makeReportEpisode(episodeDir, *episode, error)) return false;
    return generateReportFromEpisode(std::move(episode), config, error);
}

}  // namespace report
