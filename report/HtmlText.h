#pragma once

#include <string>

// Outside text made safe for the report pages.
namespace report {

// "&", "<", ">", the double quote and the apostrophe as entities; all other bytes unchanged.
// For element text and attribute values alike.
std::string htmlEscape(const std::string& text);

// JSON text for an inline script: "<", ">" and "&" as \u003c, \u003e, \u0026, so nothing in it
// can end the script element.
std::string jsonStringForHtml(const std::string& json);

}  // namespace report
