// What the trigger recorder writes about an episode and its sources.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "dsp/core/JsonText.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/recording/RecordingDir.h"
#include "dsp/recording/TriggerRecorder.h"

namespace dsp {

namespace {

// Versions the trigger object alone; the shard record carries its own version under the same key
// name.
constexpr int kTriggerObjectVersion = 2;

// The recording's name for a source's channel, or "CH<n+1>" / "BIT<n>" when it has none.
std::string channelName(const TriggerDef& source, const TriggerRecorder::Config& config) {
    // The kind flag is true for a digital source, and it selects both the list of names and the
    // fallback. Analog channel 0 without a name becomes "CH1", while digital channel 0 becomes
    // "BIT0".
    const std::vector<std::string>& names = source.kind ? config.digitalChannelNames : config.channelNames;
    if (source.channel < names.size() && !names[source.channel].empty()) return names[source.channel];
    return source.kind ? "BIT" + std::to_string(source.channel) : "CH" + std::to_string(source.channel + 1);
}

// Turns a stream frame into a position within the episode: frame 1000 in an episode that starts at
// 800 gives 200. A frame before the start gives 0, as the unsigned difference would wrap to a huge
// number.
uint64_t sinceStart(uint64_t frame, uint64_t start) { return frame > start ? frame - start : 0; }

}  // namespace

std::string TriggerRecorder::wallStamp() { return wallStamp(std::chrono::system_clock::now()); }

// startEpisode() passes in its own clock reading, so the episode's stamp and the time of its first
// frame come from the same instant.
std::string TriggerRecorder::wallStamp(std::chrono::system_clock::time_point when) {
    const LocalTime local = localTimeOf(when);
    const std::tm& t = local.calendar;
    char text[64];
    // std::tm counts years from 1900 and months from 0, hence the two additions. The result looks
    // like "2026-12-17 09:05:03.042".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, local.millis);
    return text;
}

// One line of text for people, with the sources joined by the translated separator. An inverted
// analog source on channel 0 with threshold 0.5 reads "模拟[CH1] <mode> 阈值=0.500000(取反)".
std::string TriggerRecorder::sourceDesc() const {
    std::string text;
    for (const TriggerDef& source : config_.defs) {
        if (!text.empty()) text += korvessan::trText("；");
        // A negative index means that the mode is not in the table, so it is shown as "?" and the
        // table is not indexed.
        const int mode = findTrigMode(source.mode);
        const char* label = mode < 0 ? "?" : korvessan::trText(trigModes()[size_t(mode)].label);
        const std::string name = channelName(source, config_);
        if (source.kind) {
            text += korvessan::trFmt("数字[%s] %s", name.c_str(), label);
        } else {
            text += korvessan::trFmt("模拟[%s] %s 阈值=%f", name.c_str(), label, double(source.threshold));
        }
        if (source.invert) text += korvessan::trText("(取反)");
    }
    return text;
}

// Called twice for a recorded episode: with null when it opens, which leaves close_reason empty,
// and with the reason when it closes, when the hits are complete. It reads the episode's members,
// so it has to run before clearEpisode().
std::string TriggerRecorder::buildTriggerJson(const char* closeReason) const {
    nlohmann::json sources = nlohmann::json::array();
    for (const TriggerDef& source : config_.defs) {
        nlohmann::json entry = {
            {"kind", source.kind ? "数字" : "模拟"},
            {"channel", source.channel},
            {"channel_name", channelName(source, config_)},
            {"mode", source.mode},
            {"invert", source.invert},
        };
        // Only analog sources have a threshold; for a digital one the key is left out.
        if (!source.kind) entry["threshold"] = source.threshold;
        sources.push_back(std::move(entry));
    }
    nlohmann::json hitFrames = nlohmann::json::array();
    for (const uint64_t frame : hitFrames_) hitFrames.push_back(sinceStart(frame, episodeStart_));
    // hits_ runs on across episodes, so the count from before this episode is taken off.
    const uint64_t hitsTotal = hits_.load() - hitBase_;
    // Frame positions appear twice, relative to the episode's first frame and, in the "_global"
    // keys, relative to the stream. The hit lists are capped but the total is not: 12 hits with 10
    // listed give hits_omitted 2.
    const nlohmann::json object = {
        {"版本", kTriggerObjectVersion},
        {"程序版本", KV_PROGRAM_VERSION},
        {"combine", config_.combine == TriggerCombine::And ? "and" : "or"},
        {"pre_ms", config_.preMs},
        {"post_ms", config_.postMs},
        {"system_time", episodeTime_},
        {"episode_start_frame", episodeStart_},
        {"trigger_frame", sinceStart(triggerFrame_, episodeStart_)},
        {"trigger_frame_global", triggerFrame_},
        {"close_reason", closeReason ? closeReason : ""},
        {"hits_total", hitsTotal},
        {"hits", hitTimes_},
        {"hit_frames", std::move(hitFrames)},
        {"hit_frames_global", hitFrames_},
        {"hits_omitted", hitsTotal > hitTimes_.size() ? hitsTotal - hitTimes_.size() : 0},
        {"sources", std::move(sources)},
    };
    std::string text, error;
    // When the object cannot be written as text the caller gets an empty string, never a partial
    // one.
    if (!dumpJson(object, -1, text, error)) text.clear();
    return text;
}

}  // namespace dsp
