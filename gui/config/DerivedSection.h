#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "dsp/processing/DerivedSignals.h"
#include "dsp/processing/PowerConfig.h"

// The derived-signal section ("派生信号") of configuration files and recordings: the derived definitions
// and, in its member "power_analysis", the power-analysis groups.
namespace gui {

// Replaces `section` by the section object (version 2) of the lists. Cannot fail.
void derivedToJson(const std::vector<dsp::DerivedDef>& definitions, const std::vector<dsp::PowerGroup>& groups,
                   nlohmann::json& section);

// Reads a section of version 1 or 2. True: `definitions` replaced by the section's, `groups` by its groups
// (or the group migrated from version 1, or none), `note` the migration note or empty. False: one
// sentence in `error`; the outputs are then not meant to be used.
bool derivedFromJson(const nlohmann::json& section, std::vector<dsp::DerivedDef>& definitions,
                     std::vector<dsp::PowerGroup>& groups, std::string& error, std::string& note);

// One operand as the file writes it: {"derived": id} for an operand naming another signal (a derived
// definition or a power output), {"ch": n} for a raw channel.
nlohmann::json powerInputToJson(const dsp::DerivedInput& input);

// One group object without its id and name.
void powerGroupToJson(const dsp::PowerGroup& group, nlohmann::json& object);

// Reads the settings members of a group object into a fresh default configuration, which replaces
// `target` only on success; with `check` the assembled settings must pass the shape check. `migrating`
// reads a version 1 object, whose "enabled" switch the caller has taken.
bool powerFieldsFromJson(const nlohmann::json& object, dsp::PowerConfig& target, bool check, std::string& error,
                         bool migrating = false);

}  // namespace gui
