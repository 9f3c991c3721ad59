/*
 * Converts the trigger settings, with their sources and report options, to a JSON section and
 * back. triggerToJson writes the current version with all its members; triggerFromJson also
 * accepts older versions and keeps the profile's present value for an optional member that is
 * absent. It passes each source to readSource and the report to readReport, which in turn uses
 * readGroup for the curve groups. Lists are collected apart and replace the old ones once all
 * their items are accepted, but single values are stored as they are read, so a failed read can
 * leave the profile partly updated.
 */
#include "gui/config/TriggerProfile.h"

#include <cfloat>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/config/SectionValues.h"

namespace gui {

namespace {

using korvessan::trKey;
using section::Json;
using section::member;
using section::optionalBool;
using section::optionalString;
using section::refuse;

bool nonNegativeFinite(const Json& value) {
    double v = 0.0;
    // Zero passes, negative numbers don't, and the finite test turns away NaN and infinity.
    return section::numberValue(value, v) && std::isfinite(v) && v >= 0.0;
}

// A non-negative integer that fits 16 bits: refused above, not cut to its low bits.
bool channelNumber(const Json& value, uint16_t& out) {
    if (!section::integerIn(value, 0, 65535)) return false;
    out = uint16_t(value.get<uint64_t>());
    return true;
}

// Any value other than 1 becomes "lanes", so what is written is one of the two tags that readStyle
// knows.
const char* styleTag(uint8_t style) { return style == 1 ? "shared" : "lanes"; }

// `position` counts from 1 and serves the messages alone. Kind, channel and mode are required, a
// threshold only for an analog source, and an absent `invert` keeps the value that `source` came
// with.
bool readSource(const Json& item, size_t position, dsp::TriggerDef& source, std::string& error) {
    const std::string prefix = std::string(tr("第 ")) + std::to_string(position) + tr(" 个触发源");
    if (!item.is_object()) return refuse(error, prefix + tr("不是对象"));
    const Json* kind = member(item, "kind");
    if (!kind || !kind->is_string()) return refuse(error, prefix + tr("缺 kind（analog / digital）"));
    const std::string& kindText = kind->get_ref<const std::string&>();
    if (kindText == "analog")
        source.kind = 0;
    else if (kindText == "digital")
        source.kind = 1;
    else
        return refuse(error, prefix + tr("的 kind 只接受「analog」或「digital」，实际为「") + kindText + "\"");
    const Json* channel = member(item, "channel");
    if (!channel || !channelNumber(*channel, source.channel))
        return refuse(error, prefix + tr("缺 channel（非负整数）"));
    const Json* mode = member(item, "mode");
    if (!mode || !mode->is_string()) return refuse(error, prefix + tr("缺 mode（触发方式名）"));
    source.mode = mode->get_ref<const std::string&>();
    // Names of older files; the next save writes the current ones.
    if (source.mode == "level_high") source.mode = "rising";
    if (source.mode == "level_low") source.mode = "falling";
    // Looked up after the renaming above, so "level_high" is judged as "rising"; in the other
    // order the old names would depend on still being in the mode table.
    if (dsp::findTrigMode(source.mode) < 0)
        return refuse(error, prefix + tr("的触发方式「") + source.mode + tr("」不在方式表中"));
    // A digital source skips this block, so a threshold written for one is neither required nor
    // checked nor stored.
    if (source.kind == 0) {
        const Json* threshold = member(item, "threshold");
        double value = 0.0;
        if (!threshold || !section::numberValue(*threshold, value))
            return refuse(error, prefix + tr("缺 threshold（模拟源的阈值）"));
        // Tested before the conversion: a double beyond the float range does not convert.
        if (!(std::fabs(value) <= FLT_MAX)) return refuse(error, prefix + tr("的 threshold 必须是有限数"));
        // The negated comparison above also refuses NaN, because a comparison with NaN is false. A
        // threshold of 1e39 fails it, while 3e38 is below the float limit of about 3.4e38 and
        // arrives here.
        source.threshold = float(value);
    }
    if (const Json* invert = member(item, "invert")) {
        if (!invert->is_boolean()) return refuse(error, prefix + tr("的 invert 必须是布尔"));
        source.invert = invert->get<bool>();
    }
    return true;
}

// `value` must already be known to be a string, since get_ref throws otherwise; both callers test
// that first, which also gives a wrong type its own message. `style` stays untouched when the tag
// is unknown.
bool readStyle(const Json& value, uint8_t& style) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text != "lanes" && text != "shared") return false;
    style = text == "shared" ? 1 : 0;
    return true;
}

// Id, name, digital and channels are required; style, overview and detail may be missing and then
// keep what the caller put into `group`. Channels are appended, so the group has to come in with
// an empty list.
bool readGroup(const Json& item, size_t position, dsp::TriggerReportGroup& group, std::string& error) {
    if (!item.is_object())
        return refuse(error, std::string(tr("第 ")) + std::to_string(position) + tr(" 个曲线组不是对象"));
    const Json* id = member(item, "id");
    // An empty id is refused, whereas an empty name further down is accepted as long as it is a
    // string.
    if (!id || !id->is_string() || id->get_ref<const std::string&>().empty()) return refuse(error, tr("曲线组缺 id"));
    group.id = id->get_ref<const std::string&>();
    const Json* name = member(item, "name");
    if (!name || !name->is_string()) return refuse(error, tr("曲线组缺 name"));
    group.name = name->get_ref<const std::string&>();
    const Json* digital = member(item, "digital");
    if (!digital || !digital->is_boolean()) return refuse(error, tr("曲线组缺 digital"));
    group.digital = digital->get<bool>();
    if (const Json* style = member(item, "style")) {
        if (!style->is_string()) return refuse(error, tr("曲线组 style 必须是字符串"));
        if (!readStyle(*style, group.style)) return refuse(error, tr("曲线组 style 只能是 lanes 或 shared"));
    }
    const Json* channels = member(item, "channels");
    if (!channels || !channels->is_array()) return refuse(error, tr("曲线组 channels 必须是数组"));
    for (const Json& channel : *channels) {
        uint16_t number = 0;
        if (!channelNumber(channel, number)) return refuse(error, tr("曲线组 channels 必须是非负整数数组"));
        // The file's order is kept, and so are repeated channel numbers.
        group.channels.push_back(number);
    }
    if (const Json* overview = member(item, "overview")) {
        if (!overview->is_boolean()) return refuse(error, tr("曲线组 overview 必须是布尔"));
        group.overview = overview->get<bool>();
    }
    if (const Json* detail = member(item, "detail")) {
        if (!detail->is_boolean()) return refuse(error, tr("曲线组 detail 必须是布尔"));
        group.detail = detail->get<bool>();
    }
    return true;
}

// Expects an object; triggerFromJson tests that before the call. Fields go straight into `config`,
// so those read before a failure stay changed.
bool readReport(const Json& report, dsp::TriggerReportConfig& config, std::string& error) {
    // Read first because the static switch may take its value from it in the next step.
    if (!optionalBool(report, "enabled", config.enabled, trKey("report.enabled 必须是布尔"), error)) return false;
    // Sections with a single report switch meant the static report by it.
    if (!member(report, "static_enabled") && member(report, "enabled")) config.staticEnabled = config.enabled;
    // An explicit "static_enabled" overrides the value taken over from "enabled"; an absent one
    // leaves that value in place. So {"enabled": true} alone turns the static report on, and
    // adding "static_enabled": false turns it off again.
    if (!optionalBool(report, "static_enabled", config.staticEnabled, trKey("report.static_enabled 必须是布尔"),
                      error) ||
        !optionalBool(report, "interactive_enabled", config.interactiveEnabled,
                      trKey("report.interactive_enabled 必须是布尔"), error))
        return false;
    if (const Json* style = member(report, "interactive_style")) {
        if (!style->is_string()) return refuse(error, tr("report.interactive_style 必须是字符串"));
        if (!readStyle(*style, config.interactiveStyle))
            return refuse(error, tr("report.interactive_style 只能是 lanes 或 shared"));
    }
    if (!optionalString(report, "name", config.name, trKey("report.name 必须是字符串"), error) ||
        !optionalString(report, "note", config.note, trKey("report.note 必须是字符串"), error))
        return false;
    if (const Json* detail = member(report, "detail_ms")) {
        // Two tests for the sake of two messages: "5" is reported as not a number, -5 as not a
        // non-negative finite one.
        if (!detail->is_number()) return refuse(error, tr("report.detail_ms 必须是数字"));
        if (!nonNegativeFinite(*detail)) return refuse(error, tr("report.detail_ms 必须是非负有限数"));
        config.detailMs = detail->get<double>();
    }
    if (!optionalBool(report, "per_hit_detail", config.perHitDetail, trKey("report.per_hit_detail 必须是布尔"), error))
        return false;
    const Json* groups = member(report, "groups");
    // No "groups" member keeps the groups that `config` has, while an empty array removes them.
    if (!groups) return true;
    if (!groups->is_array()) return refuse(error, tr("report.groups 必须是数组"));
    std::vector<dsp::TriggerReportGroup> read;
    for (const Json& item : *groups) {
        dsp::TriggerReportGroup group;
        group.overview = true;  // a group of the file shows both unless it says otherwise
        group.detail = true;
        // `read` holds just the groups accepted so far, so its size plus one is the 1-based
        // position of this item.
        if (!readGroup(item, read.size() + 1, group, error)) return false;
        read.push_back(std::move(group));
    }
    config.groups = std::move(read);
    return true;
}

// The one `message` covers a wrong type as well as a negative or non-finite number. `out` changes
// only when the value is accepted.
bool readSpan(const Json& object, const char* key, double& out, const char* message, std::string& error) {
    const Json* value = member(object, key);
    if (!value) return true;
    if (!nonNegativeFinite(*value)) return refuse(error, tr(message));
    out = value->get<double>();
    return true;
}

}  // namespace

// `section` is replaced, not merged into. The keys and tags here must stay in step with the
// readers above, which look them up by the same text.
void triggerToJson(const TriggerProfile& profile, Json& section) {
    section = Json::object();
    section["version"] = 3;
    section["combine"] = profile.combine == dsp::TriggerCombine::And ? "and" : "or";
    section["pre_ms"] = profile.preMs;
    section["post_ms"] = profile.postMs;
    section["max_hits_per_episode"] = profile.maxHitsPerEpisode;
    section["base_dir"] = profile.baseDir;
    section["name_prefix"] = profile.namePrefix;
    section["compress"] = profile.compress;
    section["compression_level"] = profile.compressionLevel;
    section["record_data"] = profile.recordData;

    const dsp::TriggerReportConfig& r = profile.report;
    Json report = Json::object();
    // The overall switch is written as true if any of the three is on. With `enabled` false and
    // `staticEnabled` true the file says "enabled": true, and a reload brings that combined value
    // back.
    report["enabled"] = r.enabled || r.staticEnabled || r.interactiveEnabled;
    report["static_enabled"] = r.staticEnabled;
    report["interactive_enabled"] = r.interactiveEnabled;
    report["interactive_style"] = styleTag(r.interactiveStyle);
    report["name"] = r.name;
    report["note"] = r.note;
    report["detail_ms"] = r.detailMs;
    report["per_hit_detail"] = r.perHitDetail;
    Json groups = Json::array();
    for (const dsp::TriggerReportGroup& g : r.groups) {
        Json group = Json::object();
        group["id"] = g.id;
        group["name"] = g.name;
        group["digital"] = g.digital;
        group["style"] = styleTag(g.style);
        Json channels = Json::array();
        for (uint16_t channel : g.channels) channels.push_back(uint64_t(channel));
        group["channels"] = std::move(channels);
        group["overview"] = g.overview;
        group["detail"] = g.detail;
        groups.push_back(std::move(group));
    }
    report["groups"] = std::move(groups);
    section["report"] = std::move(report);

    Json sources = Json::array();
    for (const dsp::TriggerDef& s : profile.sources) {
        Json source = Json::object();
        // Any kind other than 0 is written as "digital" and read back as 1.
        source["kind"] = s.kind == 0 ? "analog" : "digital";
        source["channel"] = uint64_t(s.channel);
        source["mode"] = s.mode;
        // Widening a float to double is exact, so the value survives the round trip: 0.1f is
        // written as 0.10000000149011612 and converts back to the same float. Digital sources omit
        // the key, which readSource doesn't ask of them.
        if (s.kind == 0) source["threshold"] = double(s.threshold);
        source["invert"] = s.invert;
        sources.push_back(std::move(source));
    }
    section["sources"] = std::move(sources);
}

// `version` is the one required member. Since accepted values are stored at once, a caller that
// needs all or nothing should pass a copy and keep it only on true.
bool triggerFromJson(const Json& section, TriggerProfile& profile, std::string& error) {
    if (!section.is_object()) return refuse(error, tr("「触发录波」段必须是 JSON 对象"));
    const Json* version = member(section, "version");
    if (!version || !version->is_number_integer()) return refuse(error, tr("缺 version 或不是整数"));
    if (!section::integerIn(*version, 1, 3))
        return refuse(error, std::string(tr("这一段是 v")) + section::numberText(*version) +
                                 tr("，程序只认 v1 ~ v3（用当前版本重存一次）"));
    if (const Json* combine = member(section, "combine")) {
        // For a value that isn't a string the text is its JSON type, so "combine": 1 is reported
        // as "number" and get_ref is not called on it.
        const std::string text =
            combine->is_string() ? combine->get_ref<const std::string&>() : std::string(combine->type_name());
        if (!combine->is_string() || (text != "and" && text != "or"))
            return refuse(error, tr("combine 只接受「and」或「or」，实际为「") + text + "\"");
        profile.combine = text == "and" ? dsp::TriggerCombine::And : dsp::TriggerCombine::Or;
    }
    if (!readSpan(section, "pre_ms", profile.preMs, trKey("pre_ms 必须是非负有限数"), error) ||
        !readSpan(section, "post_ms", profile.postMs, trKey("post_ms 必须是非负有限数"), error))
        return false;
    if (const Json* sources = member(section, "sources")) {
        if (!sources->is_array())
            return refuse(error, tr("sources 必须是数组（没配触发源就写空数组，而不是不写这一项）"));
        // Collected apart, so a bad third source leaves the profile's existing sources whole
        // instead of replacing them with the first two.
        std::vector<dsp::TriggerDef> read;
        for (const Json& item : *sources) {
            dsp::TriggerDef source;
            if (!readSource(item, read.size() + 1, source, error)) return false;
            read.push_back(std::move(source));
        }
        profile.sources = std::move(read);
    }
    if (const Json* hits = member(section, "max_hits_per_episode")) {
        // The first test separates the messages: -1 or "5" is no non-negative integer, while 0 and
        // 1001 are integers outside the allowed range.
        if (!section::nonNegativeInteger(*hits)) return refuse(error, tr("max_hits_per_episode 必须是非负整数"));
        if (!section::integerIn(*hits, 1, 1000)) return refuse(error, tr("max_hits_per_episode 必须在 1 ~ 1000 之间"));
        profile.maxHitsPerEpisode = uint32_t(hits->get<uint64_t>());
    }
    if (!optionalString(section, "base_dir", profile.baseDir, trKey("base_dir 必须是字符串"), error) ||
        !optionalString(section, "name_prefix", profile.namePrefix, trKey("name_prefix 必须是字符串"), error) ||
        !optionalBool(section, "compress", profile.compress, trKey("compress 必须是布尔"), error))
        return false;
    if (const Json* level = member(section, "compression_level")) {
        if (!level->is_number_integer()) return refuse(error, tr("compression_level 必须是整数"));
        if (!section::integerIn(*level, 1, 12)) return refuse(error, tr("compression_level 必须在 1 ~ 12 之间"));
        // The range test before it makes the narrowing harmless; no value above 12 gets this far.
        profile.compressionLevel = int32_t(level->get<int64_t>());
    }
    if (!optionalBool(section, "record_data", profile.recordData, trKey("record_data 必须是布尔"), error)) return false;
    const Json* report = member(section, "report");
    // Without a report member the profile's report settings stay as they are, including its
    // groups.
    if (!report) return true;
    if (!report->is_object()) return refuse(error, tr("report 必须是对象"));
    return readReport(*report, profile.report, error);
}

}  // namespace gui
