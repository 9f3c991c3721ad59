/*
 * Converts the derived-channel definitions and the power-analysis groups to one JSON section and
 * back. Reading runs from derivedFromJson down to each definition and its operands, then to the
 * groups, through readGroups for version 2 or migrateVersion1 for version 1. The first problem
 * ends the reading: a sentence goes into `error` and false is passed straight up. Definitions are
 * gathered in a local list and handed over last, while groups are filled directly in the caller's
 * list. Writing produces version 2 whatever version was read.
 */
#include "gui/config/DerivedSection.h"

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/config/SectionValues.h"

namespace gui {

namespace {

using korvessan::trFmt;
using section::Json;
using section::member;
using section::refuse;

// Fills a default-constructed `input` with one of the two operand forms. The id in `derived` is
// not looked up here, so an operand may name a definition further down the list.
bool readOperand(const Json& item, const std::string& label, dsp::DerivedInput& input, std::string& error) {
    if (!item.is_object()) return refuse(error, label + tr("的操作数不是对象"));
    const Json* ch = member(item, "ch");
    const Json* derived = member(item, "derived");
    // Equal truth values cover both bad cases at once: {} gives false == false, and {"ch": 1,
    // "derived": "x"} gives true == true. Past this test exactly one pointer is set.
    if (bool(ch) == bool(derived))
        return refuse(
            error, label + tr("的操作数要么写 ch（原始通道号）、要么写 derived（派生通道 id），不能两个都写或都不写"));
    if (ch) {
        // Refused beyond 32 bits rather than cut: 4294967298 is no channel 2.
        if (!section::integerIn(*ch, 0, 4294967295)) return refuse(error, label + tr("的 ch 不是非负整数"));
        input.ch = uint32_t(ch->get<uint64_t>());
        return true;
    }
    // `derived` cannot be null here, since the `ch` form has already returned. The type test must
    // stay in front of get_ref, which throws on a value of another type.
    if (!derived->is_string() || derived->get_ref<const std::string&>().empty())
        return refuse(error, label + tr("的 derived 引用不是非空字符串"));
    input.derived = true;
    input.ref = derived->get_ref<const std::string&>();
    return true;
}

bool readDefinition(const Json& item, size_t position, std::unordered_set<std::string>& ids, dsp::DerivedDef& def,
                    std::string& error) {
    const std::string label = std::string(tr("第 ")) + std::to_string(position) + tr(" 条派生通道");
    if (!item.is_object()) return refuse(error, label + tr("不是对象"));
    // Three mandatory strings share one check. Only `id` is also tested for being empty; `op` may
    // be any text, and derivedToJson writes an operation unknown to findDerivedOp back without k,
    // b and cutoff.
    for (const auto& [key, field] :
         {std::pair<const char*, std::string*>{"id", &def.id}, {"name", &def.name}, {"op", &def.op}}) {
        const Json* value = member(item, key);
        if (!value || !value->is_string()) return refuse(error, label + tr("缺 ") + key + tr("（字符串）"));
        *field = value->get_ref<const std::string&>();
    }
    if (def.id.empty())
        return refuse(error, label + tr("的 id 为空（绑定与引用均通过 id 定位，为空时无法引用该通道）"));
    if (ids.count(def.id)) return refuse(error, label + tr("的 id「") + def.id + tr("」和前面某一条重复"));
    const Json* inputs = member(item, "inputs");
    if (!inputs || !inputs->is_array()) return refuse(error, label + tr("缺 inputs 数组"));
    for (const Json& operand : *inputs) {
        dsp::DerivedInput input;
        if (!readOperand(operand, label, input, error)) return false;
        def.inputs.push_back(std::move(input));
    }
    // These numbers are optional: an absent member leaves the DerivedDef default in place.
    for (const auto& [key, field] :
         {std::pair<const char*, double*>{"k", &def.k}, {"b", &def.b}, {"cutoff", &def.cutoff}}) {
        const Json* value = member(item, key);
        if (value && !section::numberValue(*value, *field))
            return refuse(error, label + tr("的 ") + key + tr(" 不是数值"));
    }
    // Recorded only once the whole definition is accepted, so `ids` holds exactly the ids of the
    // entries before the current one.
    ids.insert(def.id);
    return true;
}

// Plain ASCII ranges keep the answer independent of the locale: "pa2" passes, while "2pa", "p_a"
// and any non-ASCII byte fail.
bool idCharactersValid(const std::string& id) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(id[0])) return false;
    for (char c : id)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

// Appends to `groups`, which must arrive empty because the group number in the messages is taken
// from its size. On failure the groups before the bad one stay in the list.
bool readGroups(const Json& list, std::vector<dsp::PowerGroup>& groups, std::string& error) {
    if (!list.is_array()) return refuse(error, tr("power_analysis 必须是数组（一组一个对象）"));
    std::unordered_set<std::string> ids, names;
    for (const Json& item : list) {
        const size_t n = groups.size() + 1;
        if (!item.is_object()) return refuse(error, trFmt("power_analysis 的第 %zu 组不是对象", n));
        const std::string label = trFmt("第 %zu 组电力分析", n);
        dsp::PowerGroup group;
        const Json* id = member(item, "id");
        if (!id || !id->is_string()) return refuse(error, label + tr("缺 id（字符串，通道的身份由它派生）"));
        group.id = id->get_ref<const std::string&>();
        if (group.id.empty()) return refuse(error, label + tr("的 id 为空（通道的身份由它派生，不能为空）"));
        if (!idCharactersValid(group.id))
            return refuse(error, label + tr("的 id「") + group.id +
                                     tr("」只能是字母开头、后接字母或数字（它会成为通道名的一部分）"));
        if (const Json* name = member(item, "name")) {
            if (!name->is_string()) return refuse(error, label + tr("的 name 不是字符串"));
            group.name = name->get_ref<const std::string&>();
        }
        // insert().second is false when the name is already there, so one call both tests and
        // records it. Empty names are skipped, so several groups may go unnamed.
        if (!group.name.empty() && !names.insert(group.name).second)
            return refuse(
                error, label + tr("的名字「") + group.name + tr("」和前面某一组重复（通道按名字找绑定，重名会认错）"));
        if (!ids.insert(group.id).second)
            return refuse(error, trFmt("第 %zu 组电力分析的 id「%s」和前面某一组重复", n, group.id.c_str()));
        // powerFieldsFromJson gets no group number, so its sentence is caught here and prefixed
        // with the label.
        std::string fieldError;
        if (!powerFieldsFromJson(item, group.config, true, fieldError))
            return refuse(error, label + tr("：") + fieldError);
        groups.push_back(std::move(group));
    }
    return true;
}

// A version 1 section held one power object with an on/off switch; it becomes the group "pa" when on.
bool migrateVersion1(const Json& power, std::vector<dsp::PowerGroup>& groups, std::string& error, std::string& note) {
    // A missing switch counts as on. Its value also serves as the `check` argument below, so
    // settings that are off skip the shape check, yet a failure while reading them still refuses
    // the section.
    bool on = true;
    if (const Json* enabled = member(power, "enabled")) {
        if (!enabled->is_boolean()) return refuse(error, tr("power_analysis 的 enabled 必须是布尔"));
        on = enabled->get<bool>();
    }
    dsp::PowerConfig config;
    // Read in place, the switch skipped: copying the object to drop it would recurse through all of it.
    if (!powerFieldsFromJson(power, config, on, error, true)) return false;
    // Version 2 has no group that is off, so nothing is added and the note reports the loss. This
    // is still a success.
    if (!on) {
        note =
            tr("「派生信号」段是 v1、电力分析当时是关着的：v2 "
               "没有「关着的一组」，这一组的参数没有带过来（要用请新建一组重新填）");
        return true;
    }
    groups.push_back({"pa", "PA", std::move(config)});
    note = tr("「派生信号」段是 v1：那一整段电力分析已转成一组「PA」（存盘时写成 v2）");
    return true;
}

}  // namespace

void derivedToJson(const std::vector<dsp::DerivedDef>& definitions, const std::vector<dsp::PowerGroup>& groups,
                   Json& section) {
    section = Json::object();
    section["version"] = 2;
    Json channels = Json::array();
    for (const dsp::DerivedDef& def : definitions) {
        Json object = Json::object();
        object["id"] = def.id;
        object["name"] = def.name;
        object["op"] = def.op;
        Json inputs = Json::array();
        for (const dsp::DerivedInput& input : def.inputs) inputs.push_back(powerInputToJson(input));
        object["inputs"] = std::move(inputs);
        // Parameters are written only for an operation that uses them. A cutoff set on one that
        // does not is therefore lost on saving and comes back as the default.
        if (const int row = dsp::findDerivedOp(def.op); row >= 0) {
            const dsp::DerivedOp& op = dsp::derivedOps()[size_t(row)];
            if (op.usesKB) {
                object["k"] = def.k;
                object["b"] = def.b;
            }
            if (op.usesCutoff) object["cutoff"] = def.cutoff;
        }
        channels.push_back(std::move(object));
    }
    section["channels"] = std::move(channels);
    Json power = Json::array();
    for (const dsp::PowerGroup& group : groups) {
        Json object;
        powerGroupToJson(group, object);
        power.push_back(std::move(object));
    }
    section["power_analysis"] = std::move(power);
}

bool derivedFromJson(const Json& section, std::vector<dsp::DerivedDef>& definitions,
                     std::vector<dsp::PowerGroup>& groups, std::string& error, std::string& note) {
    if (!section.is_object()) return refuse(error, tr("「派生信号」段必须是 JSON 对象"));
    const Json* version = member(section, "version");
    if (!version) return refuse(error, tr("缺少 version（每段自带版本，缺少时无法判断字段格式）"));
    if (!version->is_number_integer()) return refuse(error, tr("version 不是整数"));
    if (!section::integerIn(*version, 1, 2))
        return refuse(error, std::string(tr("这一段是 v")) + section::numberText(*version) +
                                 tr("，程序只认 v1/v2（用当前版本重存一次）"));
    const bool version1 = section::integerIn(*version, 1, 1);
    const Json* channels = member(section, "channels");
    if (!channels || !channels->is_array())
        return refuse(error, tr("缺少 channels 数组（没有派生通道时应写为空数组，而不是省略该键）"));
    std::vector<dsp::DerivedDef> read;
    std::unordered_set<std::string> ids;
    for (const Json& item : *channels) {
        dsp::DerivedDef def;
        if (!readDefinition(item, read.size() + 1, ids, def, error)) return false;
        read.push_back(std::move(def));
    }
    // Cleared only after all channels have passed. Without this, groups from an earlier load would
    // survive a section that has no power_analysis, and would shift the numbering in readGroups.
    groups.clear();
    note.clear();
    if (const Json* power = member(section, "power_analysis")) {
        if (version1 ? !migrateVersion1(*power, groups, error, note) : !readGroups(*power, groups, error)) return false;
    }
    // Handed over last, so a refusal at any point leaves the old definitions in place.
    definitions = std::move(read);
    return true;
}

}  // namespace gui
