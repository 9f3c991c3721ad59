#pragma once

// The real program on a virtual display of its own, driven by its test script: a run folder,
// sanitizer logs, screenshots and what the program writes. Each test has its own X server, so
// tests run side by side without moving each other's pointer or taking each other's focus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ImageFile.h"
#include "platform/Spawn.h"
#include "tests/support/PngPeer.h"
#include "tests/support/PrivateDisplay.h"

namespace programtest {

namespace fs = std::filesystem;

struct Rgb {
    int r, g, b;
    bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A role colour as Dear ImGui turns it into bytes.
inline Rgb bytes(float r, float g, float b) {
    auto byte = [](float v) { return static_cast<int>(v * 255.0f + 0.5f); };
    return {byte(r), byte(g), byte(b)};
}

// Colour `top` with `alpha` over `below`, give or take the rounding of the blend.
inline Rgb over(const Rgb& top, float alpha, const Rgb& below) {
    auto mix = [alpha](int t, int b) { return static_cast<int>(t * alpha + b * (1 - alpha) + 0.5f); };
    return {mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b)};
}

inline bool near(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

class Screenshot {
public:
    explicit Screenshot(const std::string& path) {
        EXPECT_EQ(platform::readImageFile(path, 8192, image), platform::ImageRead::Ok) << path;
    }
    int width() const { return image.width; }
    int height() const { return image.height; }
    Rgb at(int x, int y) const {
        const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    size_t countNear(const Rgb& c) const {
        size_t n = 0;
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) n += near(at(x, y), c);
        return n;
    }
    size_t distinctColours() const {
        std::set<Rgb> seen;
        for (int y = 0; y < height(); y += 2)
            for (int x = 0; x < width(); x += 2) seen.insert(at(x, y));
        return seen.size();
    }
    // The most consecutive rows in which nearly the whole width has colour c.
    int fullRows(const Rgb& c) const {
        int run = 0, best = 0;
        for (int y = 0; y < height(); ++y) {
            int n = 0;
            for (int x = 20; x < width() - 20; ++x) n += at(x, y) == c;
            run = n > (width() - 40) * 9 / 10 ? run + 1 : 0;
            best = std::max(best, run);
        }
        return best;
    }

private:
    platform::RgbaImage image;
};

// The accent colour at alpha 0.9 over any of the dark neon backgrounds.
inline bool accentLike(const Rgb& c) {
    const Rgb accent = bytes(0, 0.898f, 1);
    return std::abs(c.r - accent.r) <= 30 && std::abs(c.g - accent.g) <= 30 && std::abs(c.b - accent.b) <= 30;
}

// Rows from `top` down in which every pixel from x0 to x1 (inclusive) is accent-like.
inline std::vector<int> accentRows(const Screenshot& shot, int x0, int x1, int top) {
    std::vector<int> rows;
    for (int y = top; y < shot.height(); ++y) {
        bool all = true;
        for (int x = x0; x <= x1 && all; ++x) all = accentLike(shot.at(x, y));
        if (all) rows.push_back(y);
    }
    return rows;
}

struct WindowRect {
    int x = 0, y = 0, w = 0, h = 0, hidden = 0;
    bool shown = false;
};

// What "dump-window" wrote.
inline WindowRect windowRect(const std::string& path) {
    std::ifstream in(path);
    WindowRect r;
    r.shown = static_cast<bool>(in >> r.x >> r.y >> r.w >> r.h >> r.hidden);
    return r;
}

// What "dump-canvases" and the like wrote; a discarded value when it is no JSON.
inline nlohmann::json readJson(const std::string& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
}

inline std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline std::string text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// pngcheck accepts the file and python3-png decodes it to the given size.
inline void expectPng(const std::string& path, int width, int height) {
    EXPECT_EQ(kvtest::runPeer({"pngcheck", "-q", path}), 0) << path;
    std::string size;
    EXPECT_EQ(kvtest::runPeer({"/usr/bin/python3", kvtest::pngRegionScript(), "size", path}, &size), 0) << path;
    EXPECT_EQ(size, std::to_string(width) + " " + std::to_string(height) + "\n") << path;
}

// The PNG file equals the screenshot's pixels from (x, y) on.
inline bool sameAsScreenshot(const std::string& png, const std::string& shot, int x, int y) {
    return kvtest::runPeer({"/usr/bin/python3", kvtest::pngRegionScript(), "same", png, shot, std::to_string(x),
                            std::to_string(y)}) == 0;
}

// Script lines that drag row `row` of the signal list with the real pointer onto the `point` target.
inline std::string signalDrag(int row, const std::string& target) {
    return "realtime-point signal " + std::to_string(row) +
           "\nxdo mousedown 1\nframes 2\nxdo mousemove_relative -- 40 0\nframes 2\npoint " + target +
           "\nframes 3\nxdo mouseup 1\nframes 3\n";
}

// A run folder as scripts/run prepares it: resources and ConfigFileFolder beside imgui.ini; and a
// display of the test's own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakCheckerRuns = true;
#else
constexpr bool kLeakCheckerRuns = false;
#endif

class Program : public ::testing::Test {
protected:
    Program() : dir(fs::temp_directory_path() / ("kv-main-" + std::to_string(::getpid()))) {
        fs::remove_all(dir);
        fs::create_directories(dir / "ConfigFileFolder");
        fs::create_directory_symlink(fs::path(KV_SOURCE_DIR) / "resources", dir / "resources");
        // See KeepLibrariesLoaded.c: the OpenGL driver's memory must not look leaked after its unload.
        ::setenv("LD_PRELOAD", KV_KEEP_LIBRARIES_LOADED, 1);
        // Sanitizer reports go to files, so a crash of the leak checker's own tracer, which is not a
        // finding about the program, can be told apart and the run repeated.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS",
                 (std::string(asan ? asan : "") + ":verify_asan_link_order=0:log_path=" + file("sanitizer")).c_str(),
                 1);
    }
    ~Program() override { fs::remove_all(dir); }

    std::string file(const std::string& name) const { return (dir / name).string(); }

    // Runs the program with a script in the run folder; returns its exit code.
    int run(const std::string& script) {
        std::ofstream(file("script.txt")) << script;
        EXPECT_TRUE(display.ok()) << "Xvfb did not start";
        platform::RunOptions options;
        options.workDir = dir.string();
        options.timeoutMs = 120000;
        options.keepStderr = true;
        platform::RunResult result;
        // A repeated run must start from the files the first one found, not from what it wrote.
        const fs::path before = dir.string() + ".before";
        const auto copyOptions = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
        if (kLeakCheckerRuns) {
            fs::remove_all(before);
            fs::copy(dir, before, copyOptions);
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt > 0) {
                fs::remove_all(dir);
                fs::copy(before, dir, copyOptions);
            }
            removeSanitizerLogs();
            std::string error;
            EXPECT_TRUE(platform::runProgram({KV_PROGRAM, "--test-script", file("script.txt")}, options, result, error))
                << error;
            const std::string reports = sanitizerLogs();
            if (result.exitCode != 0 &&
                reports.find("LeakSanitizer has encountered a fatal error") != std::string::npos && attempt == 0) {
                std::cerr << "the leak checker's tracer failed; running the script again\n" << reports;
                continue;
            }
            EXPECT_EQ(reports, "");
            break;
        }
        fs::remove_all(before);
        EXPECT_FALSE(result.timedOut);
        return result.exitCode;
    }

    std::vector<fs::path> sanitizerLogFiles() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().rfind("sanitizer.", 0) == 0) out.push_back(entry.path());
        return out;
    }
    void removeSanitizerLogs() const {
        for (const fs::path& p : sanitizerLogFiles()) fs::remove(p);
    }
    std::string sanitizerLogs() const {
        std::string all;
        for (const fs::path& p : sanitizerLogFiles()) all += text(p.string());
        return all;
    }

    kvtest::PrivateDisplay display;
    fs::path dir;
};

}  // namespace programtest
