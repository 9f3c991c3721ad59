/*
 * Converts one power analysis group to its JSON object and reads the configuration part back.
 * Writing fills a fresh object with all fields, so a saved group doesn't depend on the defaults of
 * the program that loads it. Reading goes through powerFieldsFromJson: it checks the versions
 * first, lets readFields overlay the members that are present on a default PowerConfig, optionally
 * validates the result, and hands it over only when all of that succeeded. Each failure ends the
 * reading at once with one translated message in `error`.
 */
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/config/DerivedSection.h"
#include "gui/config/SectionValues.h"

namespace gui {

namespace {

using korvessan::trFmt;
using section::Json;
using section::member;
using section::refuse;

// `out` is already assigned when the finite test fails, so callers pass either a scratch variable
// or a config that is dropped on failure.
bool finiteNumber(const Json& value, double& out) { return section::numberValue(value, out) && std::isfinite(out); }

// An absent key is no error and leaves `out` as it is. Operands are appended in file order to what
// `out` already holds, without removing duplicates.
bool readOperands(const Json& object, const char* key, std::vector<dsp::DerivedInput>& out, std::string& error) {
    const Json* list = member(object, key);
    if (!list) return true;
    if (!list->is_array()) return refuse(error, trFmt("power_analysis 的 %s 必须是数组", key));
    for (const Json& item : *list) {
        if (!item.is_object()) return refuse(error, trFmt("power_analysis 的 %s 里有非对象项", key));
        const Json* ch = member(item, "ch");
        const Json* derived = member(item, "derived");
        // Exactly one of the two must be there: {"ch": 3} passes, while {} and {"ch": 3,
        // "derived": "x"} are refused. A member whose value is null counts as present, since
        // member() looks for the key and not at its value.
        if (bool(ch) == bool(derived))
            return refuse(error,
                          trFmt("power_analysis 的 %s 每一项要么写 ch、要么写 derived，不能两个都写或都不写", key));
        dsp::DerivedInput input;
        if (ch) {
            // The bound is the largest 32-bit value. Without it the cast below would wrap, and
            // 4294967296 would silently become channel 0.
            if (!section::integerIn(*ch, 0, 4294967295))
                return refuse(error, trFmt("power_analysis 的 %s 里 ch 不是非负整数", key));
            input.ch = uint32_t(ch->get<uint64_t>());
        } else {
            // The type test has to come first, because get_ref throws on a value that is not a
            // string.
            if (!derived->is_string() || derived->get_ref<const std::string&>().empty())
                return refuse(error, trFmt("power_analysis 的 %s 里 derived 引用不是非空字符串", key));
            input.derived = true;
            input.ref = derived->get_ref<const std::string&>();
        }
        out.push_back(std::move(input));
    }
    return true;
}

// `notArray` and `badItem` are untranslated message keys; they go through tr() here, at the moment
// one is needed.
bool readStrings(const Json& object, const char* key, std::vector<std::string>& out, const char* notArray,
                 const char* badItem, std::string& error) {
    const Json* list = member(object, key);
    if (!list) return true;
    if (!list->is_array()) return refuse(error, tr(notArray));
    // A list in the file replaces the default one entirely, so an empty array means no entries,
    // whereas an absent key keeps the default.
    out.clear();
    for (const Json& item : *list) {
        if (!item.is_string() || item.get_ref<const std::string&>().empty()) return refuse(error, tr(badItem));
        out.push_back(item.get_ref<const std::string&>());
    }
    return true;
}

// Members that are absent keep the value `c` came with. Fields are stored as they are read, so
// after a failure `c` is partly filled and must be discarded, as powerFieldsFromJson does with its
// local config.
bool readFields(const Json& object, dsp::PowerConfig& c, std::string& error) {
    if (const Json* wiring = member(object, "wiring")) {
        if (!wiring->is_string()) return refuse(error, tr("power_analysis 的 wiring 必须是字符串"));
        const std::string& text = wiring->get_ref<const std::string&>();
        if (text != "three_wire" && text != "four_wire")
            return refuse(error, tr("power_analysis 的 wiring 只能是 three_wire 或 four_wire"));
        c.wiring = text == "four_wire" ? 1 : 0;
    }
    if (const Json* order = member(object, "phase_order")) {
        if (!order->is_string()) return refuse(error, tr("power_analysis 的 phase_order 必须是字符串"));
        // Any string is accepted at this point, as for "transform" below; the content is not
        // compared with a list of known values here.
        c.phase_order = order->get_ref<const std::string&>();
    }
    if (!readOperands(object, "voltage_inputs", c.voltage_inputs, error) ||
        !readOperands(object, "current_inputs", c.current_inputs, error))
        return false;
    if (const Json* neutral = member(object, "neutral_input")) {
        // Negative values are allowed; the range just guarantees that the cast to 32 bits keeps
        // the value.
        if (!section::integerIn(*neutral, INT32_MIN, INT32_MAX))
            return refuse(error, tr("power_analysis 的 neutral_input 必须是整数"));
        c.neutral_input = int32_t(neutral->get<int64_t>());
    }
    // The first entry spells out the pair type, from which the type of the list is deduced; the
    // bare braces after it would not compile on their own.
    for (const auto& [key, field] : {std::pair<const char*, double*>{"v_rated", &c.v_rated},
                                     {"i_rated", &c.i_rated},
                                     {"f_nom", &c.f_nom},
                                     {"hop_cycles", &c.hop_cycles},
                                     {"event_min_df", &c.event_min_df},
                                     {"event_min_confidence", &c.event_min_confidence}}) {
        const Json* value = member(object, key);
        if (value && !finiteNumber(*value, *field))
            return refuse(error, trFmt("power_analysis 的 %s 必须是有限数值", key));
    }
    // Zero passes this test for all three fields, so with `check` off it can reach the caller's
    // config.
    for (const auto& [key, field] : {std::pair<const char*, uint32_t*>{"window_cycles", &c.window_cycles},
                                     {"samples_per_cycle", &c.samples_per_cycle},
                                     {"harmonic_order", &c.harmonic_order}}) {
        const Json* value = member(object, key);
        if (!value) continue;
        // Refused beyond 32 bits rather than cut: 4294967298 is no window of 2 cycles.
        if (!section::integerIn(*value, 0, 4294967295))
            return refuse(error, trFmt("power_analysis 的 %s 必须是非负整数", key));
        *field = uint32_t(value->get<uint64_t>());
    }
    if (const Json* transform = member(object, "transform")) {
        if (!transform->is_string()) return refuse(error, tr("power_analysis 的 transform 必须是字符串"));
        c.transform = transform->get_ref<const std::string&>();
    }
    for (const auto& [key, field] : {std::pair<const char*, bool*>{"sequence_separation", &c.sequence_separation},
                                     {"interpolate_periodic", &c.interpolate_periodic},
                                     {"event_detection", &c.event_detection}}) {
        const Json* value = member(object, key);
        if (!value) continue;
        // The numbers 0 and 1 are not taken for booleans.
        if (!value->is_boolean()) return refuse(error, trFmt("power_analysis 的 %s 必须是布尔", key));
        *field = value->get<bool>();
    }
    if (const Json* taus = member(object, "event_tau_candidates_ms")) {
        if (!taus->is_array()) return refuse(error, tr("power_analysis 的 event_tau_candidates_ms 必须是数组"));
        // Cleared for the same reason as in readStrings: the file's candidates replace the
        // defaults instead of extending them.
        c.event_tau_candidates_ms.clear();
        for (const Json& item : *taus) {
            double tau = 0.0;
            if (!finiteNumber(item, tau))
                return refuse(error, tr("power_analysis 的 event_tau_candidates_ms 里有非数值"));
            c.event_tau_candidates_ms.push_back(tau);
        }
    }
    // The && stops at the first list that fails, so `error` keeps the message for that one.
    return readStrings(object, "outputs", c.outputs, korvessan::trKey("power_analysis 的 outputs 必须是数组"),
                       korvessan::trKey("power_analysis 的 outputs 里有非字符串或空串"), error) &&
           readStrings(object, "power1459_outputs", c.power1459_outputs,
                       korvessan::trKey("power_analysis 的 power1459_outputs 必须是数组"),
                       korvessan::trKey("power_analysis 的 power1459_outputs 里有非字符串或空串"), error);
}

}  // namespace

Json powerInputToJson(const dsp::DerivedInput& input) {
    // A power output has no form of its own: named like a derived signal, a reload fails visibly when
    // applied instead of silently binding a raw channel.
    Json operand = Json::object();
    if (input.derived || input.power)
        operand["derived"] = input.ref;
    else
        operand["ch"] = uint64_t(input.ch);
    return operand;
}

void powerGroupToJson(const dsp::PowerGroup& group, Json& object) {
    const dsp::PowerConfig& c = group.config;
    object = Json::object();
    object["version"] = 1;
    object["algorithm_version"] = 1;
    // Any wiring code other than 1 is written as "three_wire", so the result is a tag that
    // readFields accepts.
    object["wiring"] = c.wiring == 1 ? "four_wire" : "three_wire";
    object["phase_order"] = c.phase_order;
    for (const auto& [key, list] :
         {std::pair<const char*, const std::vector<dsp::DerivedInput>*>{"voltage_inputs", &c.voltage_inputs},
          {"current_inputs", &c.current_inputs}}) {
        // An explicit array, so that a group without operands writes [] and not null, which
        // readOperands would refuse.
        Json operands = Json::array();
        for (const dsp::DerivedInput& input : *list) operands.push_back(powerInputToJson(input));
        object[key] = std::move(operands);
    }
    object["neutral_input"] = int64_t(c.neutral_input);
    object["v_rated"] = c.v_rated;
    object["i_rated"] = c.i_rated;
    object["f_nom"] = c.f_nom;
    object["hop_cycles"] = c.hop_cycles;
    object["window_cycles"] = c.window_cycles;
    object["samples_per_cycle"] = c.samples_per_cycle;
    object["harmonic_order"] = c.harmonic_order;
    object["transform"] = c.transform;
    object["sequence_separation"] = c.sequence_separation;
    object["interpolate_periodic"] = c.interpolate_periodic;
    object["event_detection"] = c.event_detection;
    Json taus = Json::array();
    for (double tau : c.event_tau_candidates_ms) taus.push_back(tau);
    object["event_tau_candidates_ms"] = std::move(taus);
    object["event_min_df"] = c.event_min_df;
    object["event_min_confidence"] = c.event_min_confidence;
    object["outputs"] = c.outputs;
    // Writes the list that effectivePower1459Outputs derives from the config, not the stored
    // field; a reload therefore reads that result as its explicit list.
    object["power1459_outputs"] = dsp::effectivePower1459Outputs(c);
    // powerFieldsFromJson doesn't read these two back: it fills a PowerConfig, and the id and name
    // belong to the group around it. Code that restores a group has to take them from the object
    // itself.
    object["id"] = group.id;
    object["name"] = group.name;
}

// `target` is assigned only on success. With `check` off the shape validation is skipped and just
// types and ranges are tested; with `migrating` on, an "enabled" member is tolerated.
bool powerFieldsFromJson(const Json& object, dsp::PowerConfig& target, bool check, std::string& error, bool migrating) {
    if (!object.is_object()) return refuse(error, tr("power_analysis 必须是 JSON 对象"));
    const Json* version = member(object, "version");
    // The number must be written as an integer: 1 passes, 1.0 is a float to the library and is
    // refused.
    if (!version || !version->is_number_integer()) return refuse(error, tr("power_analysis 缺少整数 version"));
    if (!section::integerIn(*version, 1, 1)) return refuse(error, tr("power_analysis 只认 v1（用当前版本重存一次）"));
    if (const Json* algorithm = member(object, "algorithm_version")) {
        if (!algorithm->is_number_integer()) return refuse(error, tr("power_analysis 的 algorithm_version 不是整数"));
        // The lower end is open, so an older or even negative algorithm version loads, while 2 is
        // refused with a message that the file is newer than the program.
        if (!section::integerIn(*algorithm, INT64_MIN, 1))
            return refuse(error, tr("这份配置的电力分析算法版本比程序新，当前程序算不了（原始样本不受影响）"));
    }
    dsp::PowerConfig config;
    // Being in the file is what makes a group take part, so a leftover "enabled": false would be
    // misleading if it were ignored. While migrating it is let through, and readFields doesn't
    // look at it.
    if (!migrating && member(object, "enabled"))
        return refuse(error,
                      tr("power_analysis 的这一组里不该再有 enabled（有这一组就是参与计算，不要它请把这一组删掉）"));
    if (!readFields(object, config, error)) return false;
    std::string problem;
    // Runs on the completed config, since its verdict concerns the fields together with the
    // defaults that filled the gaps.
    if (check && !dsp::validatePowerConfigShape(config, problem))
        return refuse(error, std::string(tr("power_analysis 的这一组不合格：")) + problem);
    target = std::move(config);
    return true;
}

}  // namespace gui
