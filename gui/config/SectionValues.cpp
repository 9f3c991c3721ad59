/*
 * Type-checked readers for JSON section members, which return false or null instead of throwing.
 * member() finds a value, the number helpers test its type and range before converting it, and the
 * optional readers combine both steps, reporting a wrong type through refuse().
 */
#include "gui/config/SectionValues.h"

#include <limits>

#include "app/services/LangCatalog.h"

namespace gui::section {

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool integerIn(const Json& value, int64_t lo, int64_t hi) {
    if (value.is_number_unsigned()) {
        const uint64_t v = value.get<uint64_t>();
        // Both guards keep a negative bound from being converted to unsigned. With hi = -1 the
        // cast would give the largest 64-bit value and admit everything; with lo = -5 it would
        // give a huge minimum and refuse ordinary values such as 3.
        return hi >= 0 && v <= uint64_t(hi) && (lo <= 0 || v >= uint64_t(lo));
    }
    if (!value.is_number_integer()) return false;
    const int64_t v = value.get<int64_t>();
    return v >= lo && v <= hi;
}

bool nonNegativeInteger(const Json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
}

bool integerValue(const Json& value, int64_t& out) {
    // The full signed range still excludes something: an unsigned 9223372036854775808 is refused
    // here rather than wrapped to a negative number.
    if (!integerIn(value, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max())) return false;
    out = value.get<int64_t>();
    return true;
}

bool numberValue(const Json& value, double& out) {
    if (!value.is_number()) return false;
    out = value.get<double>();
    return true;
}

std::string numberText(const Json& value) {
    // Must come before the next test, which is also true for unsigned values and would print
    // 18446744073709551615 as -1.
    if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    if (value.is_number_float()) return value.dump();  // finite: the parser makes no other
    return value.type_name();
}

bool refuse(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

bool optionalString(const Json& object, const char* key, std::string& out, const char* message, std::string& error) {
    const Json* value = member(object, key);
    if (!value) return true;
    if (!value->is_string()) return refuse(error, tr(message));
    out = value->get_ref<const std::string&>();
    return true;
}

bool optionalBool(const Json& object, const char* key, bool& out, const char* message, std::string& error) {
    const Json* value = member(object, key);
    if (!value) return true;
    if (!value->is_boolean()) return refuse(error, tr(message));
    out = value->get<bool>();
    return true;
}

void addNote(std::string& notes, const std::string& note) {
    if (!notes.empty()) notes += "；";
    notes += note;
}

}  // namespace gui::section
