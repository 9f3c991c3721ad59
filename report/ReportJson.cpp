/*
 * Reads and writes report JSON without letting odd content throw: the typed readers look a key up
 * through member and fall back when its type does not fit, and parseJsonObject turns parse
 * exceptions into a message.
 */
#include "report/ReportJson.h"

namespace report {

using nlohmann::json;

std::string dumpReportJson(const json& value, int indent) {
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

bool parseJsonObject(const std::string& text, json& object, std::string& detail) {
    // Reset first, so a failed parse also leaves an empty object and not the caller's old value.
    object = json::object();
    try {
        json parsed = json::parse(text);
        if (parsed.is_object()) object = std::move(parsed);
    } catch (const json::exception& e) {
        detail = e.what();
        return false;
    }
    return true;
}

namespace {

// The pointer refers into `object` and must not outlive it.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::string jsonText(const json& object, const char* key, const std::string& fallback) {
    const json* v = member(object, key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

uint64_t jsonUnsigned(const json& object, const char* key, uint64_t fallback) {
    const json* v = member(object, key);
    if (!v) return fallback;
    if (v->is_number_unsigned()) return v->get<uint64_t>();
    // Reached by negative numbers and by values stored from signed integers; a float such as 3.0
    // gets the fallback.
    if (v->is_number_integer()) {
        const int64_t i = v->get<int64_t>();
        return i < 0 ? fallback : static_cast<uint64_t>(i);
    }
    return fallback;
}

double jsonNumber(const json& object, const char* key, double fallback) {
    const json* v = member(object, key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

bool jsonFlag(const json& object, const char* key, bool fallback) {
    const json* v = member(object, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

bool ledgerHasKind(const json& ledger) {
    const json* kind = member(ledger, "kind");
    if (!kind || kind->is_null()) return false;
    if (kind->is_string()) return !kind->get<std::string>().empty();
    // Numbers and booleans are never empty in this library, so even a kind of 0 counts.
    return !kind->empty();  // empty objects and arrays count as none
}

}  // namespace report
