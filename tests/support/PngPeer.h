#pragma once

// PNG files read back by python3-png (tests/support/png_region.py), never by the program's own code.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/Spawn.h"

namespace kvtest {

// Runs a peer program; its exit status, and what it printed into `output`.
inline int runPeer(const std::vector<std::string>& argv, std::string* output = nullptr) {
    platform::RunOptions options;
    options.timeoutMs = 60000;
    platform::RunResult result;
    std::string error;
    EXPECT_TRUE(platform::runProgram(argv, options, result, error)) << error;
    if (output) *output = result.output;
    return result.exitCode;
}

inline std::string pngRegionScript() { return std::string(KV_SOURCE_DIR) + "/tests/support/png_region.py"; }

// One decode answers every query: "s" gives {"width height"}, "p x y" {"rrggbb"}, "m x y w h rrggbb"
// the region's rows of '#' (pixels of that colour) and '.'.
inline std::vector<std::vector<std::string>> pngLook(const std::string& file, const std::vector<std::string>& queries) {
    std::vector<std::string> argv{"/usr/bin/python3", pngRegionScript(), "look", file};
    argv.insert(argv.end(), queries.begin(), queries.end());
    std::string output;
    EXPECT_EQ(runPeer(argv, &output), 0) << file;
    std::vector<std::vector<std::string>> answers(1);
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line == "--") {
            answers.emplace_back();
        } else {
            answers.back().push_back(line);
        }
    }
    answers.pop_back();
    answers.resize(queries.size());
    return answers;
}

inline std::string pngPixelQuery(int x, int y) { return "p " + std::to_string(x) + " " + std::to_string(y); }

inline std::string pngMaskQuery(int x, int y, int w, int h, const std::string& colour) {
    return "m " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h) +
           " " + colour;
}

inline bool pngEqual(const std::string& a, const std::string& b) {
    return runPeer({"/usr/bin/python3", pngRegionScript(), "equal", a, b}) == 0;
}

}  // namespace kvtest
