/*
 * Builds the about window's texts and works out its sizes. aboutVersionLine feeds
 * aboutIdentityLine, and aboutSections joins that line with the list from aboutComponents.
 * aboutPlainText then flattens the sections for copying. Nothing is cached: each call builds its
 * strings anew, and the size functions depend on their arguments alone.
 */
#include "app/AboutInfo.h"

#include <GLFW/glfw3.h>
#include <curl/curl.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <zstd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/BuildInfo.h"
#include "app/services/LangCatalog.h"

namespace {

constexpr char kDash[] = " \u2014 ";
constexpr char kStbNotice[] = "Sean Barrett, public domain (or MIT: Copyright (c) 2017 Sean Barrett)";

// The null test comes before value[0] is read; null and an empty string both give the fallback.
std::string orFallback(const char* value, const char* fallback) { return value && value[0] ? value : fallback; }

std::string dotted(int a, int b, int c) {
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}

std::string glfwVersion() {
    int major = 0, minor = 0, rev = 0;
    glfwGetVersion(&major, &minor, &rev);
    return dotted(major, minor, rev);
}

std::string fontconfigVersion() {
    // 21301 gives 2.13.1: 21301 / 10000 is 2, 213 % 100 is 13 and 21301 % 100 is 1.
    const int v = FcGetVersion();  // major * 10000 + minor * 100 + revision
    return dotted(v / 10000, v / 100 % 100, v % 100);
}

}  // namespace

std::string aboutVersionLine() {
    return std::string(korvessan::build::kVersion) + " (" + orFallback(korvessan::build::kBranch, "unknown") + " " +
           orFallback(korvessan::build::kBuildType, "Unknown") + ")";
}

std::string aboutIdentityLine() { return std::string(korvessan::build::kProduct) + " " + aboutVersionLine(); }

// Where a library has a version call, it is asked at run time; nlohmann/json gives its version
// through macros. An empty version means the name is shown alone.
std::vector<AboutComponent> aboutComponents() {
    return {
        {"Dear ImGui", ImGui::GetVersion(), "MIT", "Copyright (c) 2014-2021 Omar Cornut"},
        {"GLFW", glfwVersion(), "zlib/libpng",
         "Copyright (c) 2002-2006 Marcus Geelnard; Copyright (c) 2006-2019 Camilla L\u00f6wy"},
        {"Zstandard", ZSTD_versionString(), "BSD-3-Clause (dual-licensed with GPLv2)",
         "Copyright (c) Meta Platforms, Inc. and affiliates. All rights reserved."},
        {"kissfft", "", "BSD-3-Clause", "Copyright (c) 2003-2022, Mark Borgerding"},
        {"libcurl", curl_version_info(CURLVERSION_NOW)->version, "curl",
         "Copyright (c) 1996-2022, Daniel Stenberg, <daniel@haxx.se>, and many contributors"},
        {"Fontconfig", fontconfigVersion(), "MIT", "Copyright \u00a9 2000-2007 Keith Packard and others"},
        {"nlohmann/json", dotted(NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR, NLOHMANN_JSON_VERSION_PATCH),
         "MIT", "Copyright (c) 2013-2022 Niels Lohmann"},
        {"stb_image", "2.27", "Public Domain", kStbNotice},
        {"stb_image_write", "1.16", "Public Domain", kStbNotice},
    };
}

std::vector<AboutSection> aboutSections() {
    std::vector<AboutSection> sections;
    sections.push_back({"", {aboutIdentityLine()}});
    AboutSection libraries{gui::tr("第三方开源库"), {}};
    for (const AboutComponent& c : aboutComponents()) {
        std::string line = c.name;
        if (!c.version.empty()) line += " " + c.version;
        libraries.lines.push_back(line + kDash + c.license + kDash + c.notice);
    }
    sections.push_back(std::move(libraries));
    // The std::string around the first literal is needed, as two character arrays cannot be joined
    // with +.
    sections.push_back({gui::tr("第三方组件"),
                        {std::string("FTDI LibFT4222 / D2XX") + kDash + "Proprietary license" + kDash +
                         "Copyright (c) Future Technology Devices International Limited"}});
    return sections;
}

std::string aboutPlainText() {
    std::string text;
    for (const AboutSection& s : aboutSections()) {
        // The identity section has no title, so it must not add an empty line at the top.
        if (!s.title.empty()) text += s.title + "\n";
        for (const std::string& line : s.lines) text += line + "\n";
        text += "\n";
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// A work width of 600 gives 492, raised to 560; 800 gives 656; 1000 gives 820, cut to 780.
float aboutWindowWidth(float workWidth) { return std::min(std::max(0.82f * workWidth, 560.0f), 780.0f); }

float aboutWindowMaxHeight(float workHeight) { return 0.9f * workHeight; }

// The outer min wins: 40 pixels of rows stay 40 even with a minimum of 78. With 700 of rows and 50
// left, the result is 78 and the list has to scroll.
float aboutListHeight(float rowsHeight, float spaceLeft, float minimum) {
    return std::min(rowsHeight, std::max(spaceLeft, minimum));
}
