#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

// Typed access to the members of configuration sections. Every helper tests the JSON type before it
// takes a value, so the library never throws, and integers are compared at their full width: the
// parser keeps a non-negative integer unsigned, so a value above 2^63 is never read as a negative one.
namespace gui::section {

using Json = nlohmann::json;

// The member, or null when `object` is not an object or has no such member.
const Json* member(const Json& object, const char* key);

// A JSON integer, signed or unsigned, whose value lies in [lo, hi].
bool integerIn(const Json& value, int64_t lo, int64_t hi);
// A JSON integer of 0 or more (also one built as a signed value in code).
bool nonNegativeInteger(const Json& value);
// A JSON integer that fits 64-bit signed, as that; false for anything else.
bool integerValue(const Json& value, int64_t& out);
// Any JSON number as a double; false for anything else (booleans included).
bool numberValue(const Json& value, double& out);
// The decimal text of a number as the library holds it (an unsigned value above 2^63 included).
std::string numberText(const Json& value);

// Puts `message` into `error`; false, for `return refuse(...)`.
bool refuse(std::string& error, std::string message);
// An optional member: absent keeps `out`; of another type, false with the translated `message`.
bool optionalString(const Json& object, const char* key, std::string& out, const char* message, std::string& error);
bool optionalBool(const Json& object, const char* key, bool& out, const char* message, std::string& error);

// Appends a non-fatal note, after "；" when the notes already hold one.
void addNote(std::string& notes, const std::string& note);

}  // namespace gui::section
