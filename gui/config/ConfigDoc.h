#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "gui/config/Profile.h"

namespace gui {

// The configuration document: reads and writes whole configuration files (one JSON object with the
// hardware, derived-signal, trigger and canvas-layout sections, loaded all or nothing) and remembers
// which configuration file is current and whether the configuration in force came from a recording's
// description. Everything but noteLoaded is static and works on a Profile.
struct ConfigDoc {
    static std::string defaultPath() { return "./ConfigFileFolder/DefaultCfg.json"; }

    static const char* hardwareSection() { return "硬件配置"; }
    static const char* layoutSection() { return "画布布局"; }
    static const char* derivedSection() { return "派生信号"; }
    static const char* triggerSection() { return "触发录波"; }

    // An object with the member "录波": a recording's shard description.
    static bool looksLikeRecordShard(const nlohmann::json& value);
    // A shard data file's ".dat" (any letter case) gives its ".json" description; other paths come back
    // unchanged.
    static std::string configSidecarFor(const std::string& path);

    // Reads a configuration file or a shard description (at most the bounded parse's size; a leading
    // UTF-8 BOM is skipped) into `profile`, which is replaced as a whole or, on any failure, untouched.
    // `fromRecording`, when given, tells whether the file is a shard description, also after a failure
    // of the sections.
    static bool readFromFile(const std::string& path, Profile& profile, std::string& error, std::string& notes,
                             bool* fromRecording = nullptr);
    // Reads the sections of a parsed document; absent sections give defaults and a note each.
    static bool fromJson(const nlohmann::json& document, Profile& profile, std::string& error, std::string& notes);
    // The document of `profile`, all four sections written.
    static void toJson(const Profile& profile, nlohmann::json& document);
    // The document as one compact line, as recordings and trigger episodes carry it. False with a
    // sentence when a text of the profile is not valid UTF-8.
    static bool toJsonText(const Profile& profile, std::string& text, std::string& error);
    // Writes the document indented by 2 through an atomic replace (of a link's target for a symbolic
    // link), creating missing folders: the file holds either its old content or the whole new one.
    static bool writeToFile(const std::string& path, const Profile& profile, std::string& error);
    // The derived section of a recording, as text.
    static bool derivedFromJsonText(std::string_view text, std::vector<dsp::DerivedDef>& definitions,
                                    std::vector<dsp::PowerGroup>& groups, std::string& error);
    static bool derivedFromJsonText(std::string_view text, std::vector<dsp::DerivedDef>& definitions,
                                    std::string& error);

    // Records a successful load or save-as: the flag, and the current path when it is not a recording.
    void noteLoaded(const std::string& path, bool fromRecording);

    std::string currentPath = defaultPath();
    bool fromRecording = false;
};

}  // namespace gui
