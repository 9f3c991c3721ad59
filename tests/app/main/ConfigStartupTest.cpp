// The default configuration file in the real program: read into the hardware draft, applied at start-up
// through the tab bar, and shown as the current configuration file.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/app/main/ProgramFixture.h"

namespace {

using namespace programtest;

std::vector<std::string> prefixed(const std::string& path, const std::string& kind) {
    std::vector<std::string> out;
    for (const std::string& line : lines(path))
        if (line.rfind(kind + " ", 0) == 0) out.push_back(line.substr(kind.size() + 1));
    return out;
}

TEST_F(Program, TheDefaultConfigurationFileIsAppliedAtStartUp) {
    const nlohmann::json document = {
        {"硬件配置", {{"version", 1}, {"communication", {{"comm_rate", 2000}}}, {"analog_channels", {{"count", 6}}}}}};
    std::ofstream(file("ConfigFileFolder/DefaultCfg.json")) << document.dump(2);
    const std::string script = "tab hardware\nframes 10\ndump-hw " + file("hw.txt") + "\nscreenshot " + file("hw.png") +
                               "\ndump-log " + file("log.txt") + "\nclose\n";
    ASSERT_EQ(run(script), 0);

    const std::vector<std::string> log = lines(file("log.txt"));
    std::vector<std::string> texts;
    for (const std::string& line : log) texts.push_back(line.size() > 13 ? line.substr(13) : line);
    const auto has = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    EXPECT_TRUE(has("[INFO] 启动时读到草稿：./ConfigFileFolder/DefaultCfg.json")) << text(file("log.txt"));
    EXPECT_TRUE(
        has("[INFO] 启动时按配置文件恢复了这一套：./ConfigFileFolder/DefaultCfg.json（6 路模拟 / 0 位数字，0 个画布 0 "
            "栏）"))
        << text(file("log.txt"));
    // The sections the file lacks, in one line.
    const auto notes = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.rfind("[WARN] 文件里没有「派生信号」段", 0) == 0;
    });
    ASSERT_NE(notes, texts.end()) << text(file("log.txt"));
    EXPECT_NE(notes->find("；文件里没有「触发录波」段"), std::string::npos);
    EXPECT_NE(notes->find("；文件里没有「画布布局」段"), std::string::npos);

    EXPECT_EQ(prefixed(file("hw.txt"), "chip"), std::vector<std::string>{"已生效"});
    const std::vector<std::string> sections = prefixed(file("hw.txt"), "section");
    ASSERT_GE(sections.size(), 3u);
    EXPECT_EQ(sections[1], "通信  虚拟硬件 · 2000 Hz · 1× · 16 B/帧");
    EXPECT_EQ(sections[2], "通道  模拟 6 路 · 数字 0 路");
    const std::vector<std::string> status = prefixed(file("hw.txt"), "status");
    EXPECT_EQ(std::find(status.begin(), status.end(), "未应用配置"), status.end());
}

}  // namespace
