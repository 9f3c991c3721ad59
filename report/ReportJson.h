#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

// The one place report JSON is written and read back, type-safely: ledgers may be hand-edited.
namespace report {

// Compact (indent -1) or indented text; bytes that are not UTF-8 (Linux names are bytes)
// become U+FFFD instead of failing.
std::string dumpReportJson(const nlohmann::json& value, int indent = -1);

// Strict JSON (no comments, one value) into `object`: a value that is not an object gives an
// empty object. False with the parser's description when the text does not parse.
bool parseJsonObject(const std::string& text, nlohmann::json& object, std::string& detail);

// Members of an object read with a default when the object, the key or the type is not there.
std::string jsonText(const nlohmann::json& object, const char* key, const std::string& fallback = {});
uint64_t jsonUnsigned(const nlohmann::json& object, const char* key, uint64_t fallback = 0);
double jsonNumber(const nlohmann::json& object, const char* key, double fallback = 0.0);
bool jsonFlag(const nlohmann::json& object, const char* key, bool fallback = false);

// Whether a ledger names its report's kind ("kind" neither missing, null nor empty).
bool ledgerHasKind(const nlohmann::json& ledger);

}  // namespace report
