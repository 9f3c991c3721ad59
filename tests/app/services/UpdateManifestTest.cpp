/*
 * Checks the text steps behind looking for an update: reading a version, ordering two versions,
 * building the addresses and taking the version out of latest.json. The steps build on each other:
 * a manifest's version must itself parse as three numbers, so "1.28" is refused both alone and
 * inside the JSON.
 */
#include <gtest/gtest.h>

#include "app/services/UpdateManifest.h"

namespace {

using dsp::update::Version;

TEST(UpdateVersion, Parsing) {
    // Blanks may stand around the text and before a number, as in "1. 2. 3", but not between a
    // number and its dot, as in "1 .2.3". A plus sign and leading zeros pass, a minus sign does
    // not. 99999999999 is more than a 32-bit integer holds.
    const struct {
        const char* text;
        bool valid;
        Version v;
    } cases[] = {
        {"1.2.3", true, {1, 2, 3}},
        {"  1.2.3 \t\n", true, {1, 2, 3}},
        {"01.002.0003", true, {1, 2, 3}},
        {"+1.2.3", true, {1, 2, 3}},
        {"1. 2. 3", true, {1, 2, 3}},
        {"1.28.0", true, {1, 28, 0}},
        {"1.2.3.4", false, {}},
        {"1.2.x", false, {}},
        {"1.-2.3", false, {}},
        {"1.28", false, {}},
        {"", false, {}},
        {"1 .2.3", false, {}},
        {"99999999999.0.0", false, {}},
        {"1.2.3a", false, {}},
    };
    for (const auto& c : cases) {
        // Starts at a value no row expects, so a failed parse that wrote to its output shows.
        Version v{7, 7, 7};
        EXPECT_EQ(dsp::update::parseVersion(c.text, v), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(v.major, c.v.major) << c.text;
            EXPECT_EQ(v.minor, c.v.minor) << c.text;
            EXPECT_EQ(v.patch, c.v.patch) << c.text;
        } else {
            EXPECT_EQ(v.major, 7) << c.text << ": written although invalid";
        }
    }
}

TEST(UpdateVersion, Comparison) {
    // Fields compare as numbers, the major one first: 1.9.99 is below 1.27.26 because 9 < 27,
    // though as text "9" sorts after "2".
    const struct {
        Version a, b;
        int expected;
    } cases[] = {
        {{1, 28, 0}, {1, 27, 26}, 1},  {{1, 9, 99}, {1, 27, 26}, -1},  {{2, 0, 0}, {1, 99, 99}, 1},
        {{1, 27, 26}, {1, 27, 26}, 0}, {{1, 27, 25}, {1, 27, 26}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(dsp::update::compareVersion(c.a, c.b), c.expected);
}

TEST(UpdateAddresses, JoiningKeepsExactlyOneSlash) {
    using dsp::update::joinUrl;
    EXPECT_EQ(joinUrl("https://k.example/", "downloads/latest.json"), "https://k.example/downloads/latest.json");
    EXPECT_EQ(joinUrl("https://k.example", "downloads/latest.json"), "https://k.example/downloads/latest.json");
    EXPECT_EQ(joinUrl("https://k.example/", "/downloads/latest.json"), "https://k.example/downloads/latest.json");
    EXPECT_EQ(joinUrl("https://k.example", "/x"), "https://k.example/x");
    EXPECT_EQ(joinUrl("  https://k.example/ \n", " download/ "), "https://k.example/download/");
    // With an empty base no slash is put in front of the path.
    EXPECT_EQ(joinUrl("", "download/"), "download/");
    EXPECT_EQ(joinUrl("https://k.example/", ""), "https://k.example/");
    EXPECT_EQ(dsp::update::latestManifestUrl("https://k.example/"), "https://k.example/downloads/latest.json");
    EXPECT_EQ(dsp::update::downloadPageUrl("https://k.example/"), "https://k.example/download/");
}

TEST(UpdateManifest, Reading) {
    const struct {
        const char* body;
        bool ok;
        const char* result;  // the version on success, the error otherwise
    } cases[] = {
        {R"({"version":"1.28.0","notes":"x"})", true, "1.28.0"},
        {R"({"version":1.28})", false, "latest.json has no version string"},
        {R"({"name":"k"})", false, "latest.json has no version string"},
        {R"({"version":"1.28"})", false, "latest.json version is invalid"},
        {R"(["1.28.0"])", false, "latest.json is not a JSON object"},
    };
    for (const auto& c : cases) {
        // Fresh strings for each row, so no text is left over from the row before.
        std::string version, error;
        EXPECT_EQ(dsp::update::parseLatestVersion(c.body, version, error), c.ok) << c.body;
        EXPECT_EQ(c.ok ? version : error, c.result) << c.body;
    }
    std::string version, error;
    // The object is complete here, but text after it still makes the whole body invalid.
    EXPECT_FALSE(dsp::update::parseLatestVersion(R"({"version":"1.0.0"} trailing)", version, error));
    EXPECT_NE(error.find("parse error"), std::string::npos) << error;
}

}  // namespace
