// The default configuration file in the real program: read into the hardware draft, applied at start-up
// through the tab bar, and shown as the current configuration file.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/app/main/ProgramFixture.h"
#include "tests/platform/FakeProgramDir.h"

namespace {

using namespace programtest;

std::vector<std::string> prefixed(const std::string& path, const std::string& kind) {
    std::vector<std::string> out;
    for (const std::string& line : lines(path))
        if (line.rfind(kind + " ", 0) == 0) out.push_back(line.substr(kind.size() + 1));
    return out;
}

TEST_F(Program, TheDefaultConfigurationFileIsAppliedAtStartUp) {
    // Only the rate and the analog count are given, so 2000 Hz and 6 channels in the dump must
    // stem from this file.
    const nlohmann::json document = {
        {"硬件配置", {{"version", 1}, {"communication", {{"comm_rate", 2000}}}, {"analog_channels", {{"count", 6}}}}}};
    std::ofstream(file("ConfigFileFolder/DefaultCfg.json")) << document.dump(2);
    const std::string script = "tab hardware\nframes 10\ndump-hw " + file("hw.txt") + "\nscreenshot " + file("hw.png") +
                               "\ndump-log " + file("log.txt") + "\nclose\n";
    ASSERT_EQ(run(script), 0);

    const std::vector<std::string> log = lines(file("log.txt"));
    std::vector<std::string> texts;
    // Cuts the 13 bytes ahead of the level tag, so that whole lines can be compared; a shorter
    // line stays as it is.
    for (const std::string& line : log) texts.push_back(line.size() > 13 ? line.substr(13) : line);
    const auto has = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(has("[INFO] 启动时读到草稿：./ConfigFileFolder/DefaultCfg.json")) << text(file("log.txt"));
    EXPECT_TRUE(
        has("[INFO] 启动时按配置文件恢复了这一套：./ConfigFileFolder/DefaultCfg.json（6 路模拟 / 0 位数字，1 个画布 1 "
            "栏）"))
        << text(file("log.txt"));
    // The sections the file lacks, in one line.
    const auto notes = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.rfind("[WARN] 文件里没有「派生信号」段", 0) == 0;
    });
    // Must stop the test here, since notes is dereferenced next.
    ASSERT_NE(notes, texts.end()) << text(file("log.txt"));
    EXPECT_NE(notes->find("；文件里没有「触发录波」段"), std::string::npos);
    EXPECT_NE(notes->find("；文件里没有「画布布局」段"), std::string::npos);

    EXPECT_EQ(prefixed(file("hw.txt"), "chip"), std::vector<std::string>{"已生效"});
    const std::vector<std::string> sections = prefixed(file("hw.txt"), "section");
    // Guards the two indexed reads that follow.
    ASSERT_GE(sections.size(), 3u);
    EXPECT_EQ(sections[1], "通信  虚拟硬件 · 2000 Hz · 1× · 16 B/帧");
    EXPECT_EQ(sections[2], "通道  模拟 6 路 · 数字 0 路");
    const std::vector<std::string> status = prefixed(file("hw.txt"), "status");
    EXPECT_EQ(std::find(status.begin(), status.end(), "未应用配置"), status.end());
}

// A file without a layout, loaded twice through the menu: the missing section is told once per load,
// the load line counts the default page the user gets, and every load's canvas has a new id.
TEST_F(Program, AConfigurationWithoutALayoutIsLoggedOnceWithThePageItGives) {
    const std::string path = file("no-layout.json");
    std::ofstream(path) << nlohmann::json{{"硬件配置", {{"version", 1}, {"analog_channels", {{"count", 6}}}}}}.dump(2);
    kvtest::FakeProgramDir fakes;
    // The fake prints the path as if the user had picked it, once for each load.
    fakes.add("zenity", "printf '%s\\n' '" + path + "'");
    const std::string load =
        "point-text 配置(Config)\nxdo click 1\nframes 4\npoint-text 加载配置文件\nxdo click 1\nframes 10\n";
    ASSERT_EQ(run("tab display\nframes 5\n" + load + "dump-canvases " + file("first.json") + "\n" + load +
                  "dump-canvases " + file("second.json") + "\ndump-log " + file("log.txt") + "\nclose\n"),
              0);
    const std::string log = text(file("log.txt"));
    size_t missing = 0, loaded = 0;
    for (const std::string& line : lines(file("log.txt"))) {
        missing += line.find("本页恢复为程序默认布局") != std::string::npos;
        loaded += line.find("[INFO] 配置已整套生效：" + path + "（1 个画布 / 1 栏）") != std::string::npos;
    }
    // One line for each of the two loads; a message told twice per load would give 4.
    EXPECT_EQ(missing, 2u) << log;
    EXPECT_EQ(loaded, 2u) << log;
    const nlohmann::json first = readJson(file("first.json")), second = readJson(file("second.json"));
    ASSERT_EQ(first["canvases"].size(), 1u);
    ASSERT_EQ(second["canvases"].size(), 1u);
    const auto number = [](const nlohmann::json& dump) {
        // Compared as numbers, because as text "canvas_10" sorts before "canvas_9".
        return std::stoi(dump["canvases"][0]["id"].get<std::string>().substr(std::string("canvas_").size()));
    };
    EXPECT_GT(number(second), number(first)) << "ids given out are never given again";
}

}  // namespace
