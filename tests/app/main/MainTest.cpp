// The real program on the virtual display that scripts/test provides, driven by its test script.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app/BuildInfo.h"
#include "platform/ImageFile.h"
#include "platform/Spawn.h"

namespace {

namespace fs = std::filesystem;

struct Rgb {
    int r, g, b;
    bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A role colour as Dear ImGui turns it into bytes.
Rgb bytes(float r, float g, float b) {
    auto byte = [](float v) { return static_cast<int>(v * 255.0f + 0.5f); };
    return {byte(r), byte(g), byte(b)};
}

// Colour `top` with `alpha` over `below`, give or take the rounding of the blend.
Rgb over(const Rgb& top, float alpha, const Rgb& below) {
    auto mix = [alpha](int t, int b) { return static_cast<int>(t * alpha + b * (1 - alpha) + 0.5f); };
    return {mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b)};
}

bool near(const Rgb& a, const Rgb& b) {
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

std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A run folder as scripts/run prepares it: resources and ConfigFileFolder beside imgui.ini.
class Program : public ::testing::Test {
protected:
    Program() : dir(fs::temp_directory_path() / ("kv-main-" + std::to_string(::getpid()))) {
        fs::remove_all(dir);
        fs::create_directories(dir / "ConfigFileFolder");
        fs::create_directory_symlink(fs::path(KV_SOURCE_DIR) / "resources", dir / "resources");
        // See KeepLibrariesLoaded.c: the OpenGL driver's memory must not look leaked after its unload.
        ::setenv("LD_PRELOAD", KV_KEEP_LIBRARIES_LOADED, 1);
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    }
    ~Program() override { fs::remove_all(dir); }

    std::string file(const std::string& name) const { return (dir / name).string(); }

    // Runs the program with a script in the run folder; returns its exit code.
    int run(const std::string& script) {
        std::ofstream(file("script.txt")) << script;
        EXPECT_NE(std::getenv("DISPLAY"), nullptr) << "needs the virtual display that scripts/test starts";
        platform::RunOptions options;
        options.workDir = dir.string();
        options.timeoutMs = 120000;
        options.keepStderr = true;
        platform::RunResult result;
        std::string error;
        EXPECT_TRUE(platform::runProgram({KV_PROGRAM, "--test-script", file("script.txt")}, options, result, error))
            << error;
        EXPECT_FALSE(result.timedOut);
        return result.exitCode;
    }

    fs::path dir;
};

TEST_F(Program, StartsDrawsTheMainWindowAndShutsDownInOrder) {
    ASSERT_EQ(run("trace " + file("trace.txt") + "\nframes 3\nscreenshot " + file("collapsed.png") + "\ndump-menu " +
                  file("menu.txt") + "\nexpand-log\nframes 3\nscreenshot " + file("expanded.png") + "\ndump-log " +
                  file("log.txt") + "\nclose\n"),
              0);

    EXPECT_EQ(lines(file("trace.txt")),
              (std::vector<std::string>{"startup:window", "startup:interface", "startup:menu-bar", "startup:engine",
                                        "shutdown:context-gone", "shutdown:interface", "shutdown:window",
                                        "shutdown:engine", "shutdown:menu-bar", "shutdown:log-window"}));
    EXPECT_EQ(lines(file("menu.txt")), (std::vector<std::string>{"文件(File)", "配置(Config)", "帮助(Help)"}));

    const std::vector<std::string> log = lines(file("log.txt"));
    ASSERT_FALSE(log.empty());
    const std::string opening = std::string("[INFO] 打开应用：Korvessan ") + korvessan::build::kVersion + "（" +
                                korvessan::build::kBuildType + "，构建于 " + korvessan::build::kBuildDate + "，提交 " +
                                korvessan::build::kCommit + "）";
    EXPECT_EQ(log[0].substr(13), opening);
    EXPECT_EQ(text(file("log.txt")).find("程序图标读取失败"), std::string::npos);

    // Neon: menu bar, window background, the status bar's accent strip.
    const Screenshot collapsed(file("collapsed.png"));
    ASSERT_EQ(collapsed.width(), 1280);
    ASSERT_EQ(collapsed.height(), 720);
    EXPECT_GT(collapsed.distinctColours(), 20u) << "a blank or single-colour frame";
    EXPECT_EQ(collapsed.at(640, 2), bytes(0.063f, 0.094f, 0.141f));
    EXPECT_EQ(collapsed.at(640, 360), bytes(0.078f, 0.125f, 0.173f));
    const Rgb window = bytes(0.078f, 0.125f, 0.173f);
    EXPECT_GT(collapsed.countNear(over(bytes(0, 0.898f, 1), 0.9f, window)), 1000u);

    // With the log open, the splitter sits between the tab host and the log.
    const Rgb separator = bytes(0.165f, 0.29f, 0.373f);
    EXPECT_LT(collapsed.fullRows(separator), 4);
    const Screenshot expanded(file("expanded.png"));
    EXPECT_GE(expanded.fullRows(separator), 4);
}

TEST_F(Program, LanguageAndThemeChangeAtOnceAndAreRemembered) {
    ASSERT_EQ(run("frames 2\nlanguage 1\ntheme 0\nframes 2\ndump-menu " + file("english.txt") + "\nscreenshot " +
                  file("paper.png") + "\nclose\n"),
              0);
    EXPECT_EQ(lines(file("english.txt")), (std::vector<std::string>{"File", "Config", "Help"}));
    EXPECT_EQ(Screenshot(file("paper.png")).at(640, 2), bytes(0.969f, 0.976f, 0.984f));
    const std::string ini = text(file("imgui.ini"));
    EXPECT_NE(ini.find("[Lang][Korvessan]\nId=1\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[Theme][Korvessan]\nId=0\n"), std::string::npos) << ini;

    // The next start takes both from imgui.ini at its first frame.
    ASSERT_EQ(run("dump-menu " + file("first.txt") + "\nscreenshot " + file("first.png") + "\nabout\nframes 10\n" +
                  "screenshot " + file("about.png") + "\ndump-log " + file("log.txt") + "\nlanguage 0\nframes 1\n" +
                  "dump-menu " + file("chinese.txt") + "\nclose\n"),
              0);
    EXPECT_EQ(lines(file("first.txt")), (std::vector<std::string>{"File", "Config", "Help"}));
    EXPECT_EQ(Screenshot(file("first.png")).at(640, 2), bytes(0.969f, 0.976f, 0.984f));
    EXPECT_EQ(lines(file("chinese.txt")), (std::vector<std::string>{"文件(File)", "配置(Config)", "帮助(Help)"}));
    // Log texts stay as written, in Chinese.
    EXPECT_NE(text(file("log.txt")).find("[INFO] 打开应用：Korvessan"), std::string::npos);
    // The about window is modal: everything behind it dims (fading in over a few frames).
    const Rgb menu = bytes(0.969f, 0.976f, 0.984f), dimmed = Screenshot(file("about.png")).at(640, 2);
    EXPECT_LT(dimmed.r, menu.r - 3);
    EXPECT_LT(dimmed.b, menu.b - 3);
}

}  // namespace
