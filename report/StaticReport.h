#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

// The printable report page: a shell written once, then one contents row and one section per
// event, each inserted before its anchor comment. Reads and writes go through the thread's
// report transaction.
namespace report {

struct StaticReportShellInfo {
    std::string title;                                            // empty: the fallback title
    std::string fallbackTitle;                                    // a catalog text
    std::vector<std::pair<std::string, std::string>> sourceInfo;  // (label, value), in the report language
    bool interactiveLink = false;
};

// Writes the shell when the page does not exist yet; an existing page is left as it is.
bool ensureStaticReportShell(const std::filesystem::path& page, const StaticReportShellInfo& info, std::string& error);

// Adds the event's contents row and section.
bool appendStaticReportEntry(const std::filesystem::path& page, const nlohmann::json& event, std::string& error);

}  // namespace report
