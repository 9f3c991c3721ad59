#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "gui/config/AppConfig.h"

// The hardware section ("硬件配置") of configuration files and recordings: one AppConfig as JSON and back.
namespace gui {

// Most channels (and channel names) a section may declare per kind: far above any frame the layout
// accepts, low enough that fitting the names never asks for memory the machine lacks.
constexpr uint32_t kHardwareMaxChannels = 65536;
// Most bytes the fitted names of one kind may hold: room for every channel's name many times over, but
// not for the "_copy" chains of thousands of copies of one name, which grow with the square of their count.
constexpr size_t kHardwareMaxNameBytes = 8u << 20;

// Replaces `section` by the section object of `config`, every member written. Cannot fail.
void hardwareToJson(const AppConfig& config, nlohmann::json& section);

// Reads and checks a section into `config`; members that are absent keep its values. False with one
// sentence in `error` at the first fault, `config` then untouched; on success `error` is emptied.
bool hardwareFromJson(const nlohmann::json& section, AppConfig& config, std::string& error);

// The three small readers of the section. Each is true without touching the target when `object` is not
// an object or lacks the member.
// A boolean member; false for any other type.
bool readBool(const nlohmann::json& object, const char* key, bool& out);
// A number member (integer or floating) as a double; false for any other type.
bool readNumber(const nlohmann::json& object, const char* key, double& out);
// The member "names": false when it is not an array of strings or holds more than kHardwareMaxChannels
// entries. The names are taken as written; fitting them to the channel count normalises them.
bool readNames(const nlohmann::json& object, std::vector<std::string>& names);

}  // namespace gui
