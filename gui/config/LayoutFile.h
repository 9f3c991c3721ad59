#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "gui/config/PageLayout.h"

// The canvas-layout section of configuration files and recordings: the page layout as JSON and back.
namespace gui::LayoutFile {

// Replaces `section` by the section object of `page`. Writes whatever the records hold: the reader
// judges the values, and a number that is not finite becomes null.
void toSectionJson(const PageLayout& page, nlohmann::json& section);

// The section as a text indented by 2 blanks, non-ASCII as UTF-8. False with a sentence in `error`
// (and `text` untouched) when a string of the page is not valid UTF-8.
bool toJsonText(const PageLayout& page, std::string& text, std::string& error);

// Reads a section: checks its members' types, forms and ranges and stops at the first fault with one
// sentence. `page` is replaced only when the whole section is accepted; `error` is then emptied.
// Members it does not know are ignored.
bool fromSectionJson(const nlohmann::json& section, PageLayout& page, std::string& error);

// Parses `text` (one JSON object, nothing but white space after it, no comments) and reads it as a
// section; `page` is untouched on any failure.
bool fromJsonText(std::string_view text, PageLayout& page, std::string& error);

}  // namespace gui::LayoutFile
