/*
 * Checks the status bar mostly without drawing it: statusItems turns a StatusInput into a list of
 * chips and separators, and the tests compare their texts, colour roles and tooltips. Most tests
 * start from liveStopped() and change the few fields they are about. The last one draws the bar
 * and checks the measured size.
 */
#include <gtest/gtest.h>

#include "app/services/LangCatalog.h"
#include "app/StatusBar.h"
#include "tests/support/HeadlessImGui.h"

namespace {

// The bar as one line: chip texts separated by blanks, "|" for separators.
std::string line(const gui::StatusInput& in) {
    std::string out;
    for (const gui::StatusItem& item : gui::statusItems(in)) {
        if (!out.empty()) out += ' ';
        out += item.separator ? "|" : item.text;
    }
    return out;
}

// The reference points into items. A caller that passes a temporary list must use or copy the chip
// within the same expression, as the tests below do. If nothing matches, the test is marked failed
// and an empty static item is returned, so the caller can go on.
const gui::StatusItem& chip(const std::vector<gui::StatusItem>& items, const std::string& prefix) {
    for (const gui::StatusItem& i : items)
        if (!i.separator && i.text.rfind(prefix, 0) == 0) return i;
    static const gui::StatusItem none{};
    ADD_FAILURE() << "no chip starting with " << prefix;
    return none;
}

gui::StatusInput liveStopped() {
    gui::StatusInput in;
    in.configApplied = true;
    in.live = true;
    in.sourceLabel = "实时设备";
    in.rateHz = 20000;
    in.lookbackSec = 10;
    return in;
}

TEST(StatusBar, WhatEachStateShows) {
    gui::StatusInput none;
    gui::StatusInput stopped = liveStopped();
    // With deviceError, playback and acquiring all set, the error decides the first chip.
    gui::StatusInput error = stopped;
    error.deviceError = true;
    error.playback = true;
    error.acquiring = true;
    // Playback shows neither the loss counts nor the recording state, and an empty source label is
    // replaced by a text saying that the source is unknown.
    gui::StatusInput playback = stopped;
    playback.live = false;
    playback.playback = true;
    playback.sourceLabel = "";
    gui::StatusInput busy = stopped;
    busy.acquiring = true;
    busy.recording = true;
    busy.recordBytes = 1572864;  // 1.5 MiB
    busy.droppedBytes = 1;
    busy.lostSync = 2;
    busy.recordError = "磁盘已满";
    busy.triggerArmed = true;
    busy.triggerEpisodes = 3;
    busy.triggerHits = 40;
    // Episodes already counted keep the trigger chip visible after disarming; without them, as in
    // stopped, there is no trigger chip.
    gui::StatusInput disarmed = stopped;
    disarmed.triggerEpisodes = 3;
    const struct {
        const gui::StatusInput& in;
        const char* line;
    } cases[] = {
        {none, "未应用配置"},
        {stopped, "已停止 | 实时设备 | 20000 Hz fs_eff | 回看 10.00 s | 丢弃 0 B 失步 0 | 未录"},
        {error, "设备错误 | 实时设备 | 20000 Hz fs_eff | 回看 10.00 s | 丢弃 0 B 失步 0 | 未录"},
        {playback, "回放中 | 源未知 | 20000 Hz fs_eff | 回看 10.00 s |"},
        {busy,
         "采集中 | 实时设备 | 20000 Hz fs_eff | 回看 10.00 s | 丢弃 1 B 失步 2 | 录波中 1.5 MB 录波出错 "
         "等待触发·3 段 / 40 点"},
        {disarmed, "已停止 | 实时设备 | 20000 Hz fs_eff | 回看 10.00 s | 丢弃 0 B 失步 0 | 未录 未启用·3 段 / 0 点"},
    };
    for (const auto& c : cases) EXPECT_EQ(line(c.in), c.line);
}

TEST(StatusBar, ColorsFollowTheCounts) {
    const auto quiet = gui::statusItems(liveStopped());
    // The two zero counts differ on purpose: no dropped bytes is shown as a success, no lost sync
    // as neutral. One of each then gives an error and a warning.
    EXPECT_EQ(chip(quiet, "丢弃").role, gui::Role::Success);
    EXPECT_EQ(chip(quiet, "失步").role, gui::Role::Neutral);
    EXPECT_EQ(chip(quiet, "已停止").role, gui::Role::Neutral);
    gui::StatusInput in = liveStopped();
    in.droppedBytes = 1;
    in.lostSync = 1;
    in.triggerArmed = true;
    in.triggerFailed = true;
    const auto noisy = gui::statusItems(in);
    EXPECT_EQ(chip(noisy, "丢弃").role, gui::Role::Error);
    EXPECT_EQ(chip(noisy, "失步").role, gui::Role::Warning);
    EXPECT_EQ(chip(noisy, "等待触发").role, gui::Role::Warning);
    in.triggerFailed = false;
    // While an episode is being captured the chip changes its text as well as its colour, so it is
    // looked up by another prefix.
    in.triggerCapturing = true;
    EXPECT_EQ(chip(gui::statusItems(in), "记录中").role, gui::Role::Info);
}

TEST(StatusBar, Tooltips) {
    gui::StatusInput in = liveStopped();
    in.resyncEvents = 12;
    in.deviceError = true;
    auto items = gui::statusItems(in);
    // Just the end of the tooltip is compared, where the number of resync events is filled in.
    const std::string sync = chip(items, "失步").tooltip;
    const std::string tail = "（缓冲溢出发生在芯片内部）。12 次（对齐事件，不计入丢失）";
    EXPECT_EQ(sync.substr(sync.size() - tail.size()), tail);
    // Without an error text the reason line is left out altogether, rather than shown empty.
    EXPECT_EQ(chip(items, "设备错误").tooltip.find("原因："), std::string::npos);
    in.lastError = "读取超时";
    items = gui::statusItems(in);
    EXPECT_NE(chip(items, "设备错误").tooltip.find("\n原因：读取超时\n"), std::string::npos);
    EXPECT_FALSE(chip(items, "fs_eff").hasTooltip);

    in.triggerArmed = true;
    in.triggerLastDir = "/rec/trig_01";
    const std::string trigger = chip(gui::statusItems(in), "等待触发").tooltip;
    EXPECT_EQ(trigger.rfind("已在「信号源配置」页启用触发", 0), 0u);
    EXPECT_NE(trigger.find("\n最近一次触发录波：/rec/trig_01"), std::string::npos);
}

// Walks the chip through its three states: configured but not yet checked, checked and absent,
// then present and open. Absence is a warning, and its tooltip says that it is not a fault.
TEST(StatusBar, DeviceChip) {
    gui::StatusInput in = liveStopped();
    in.deviceKnown = true;
    in.deviceType = "SerialPort";
    in.deviceDetail = "/dev/ttyUSB0";
    EXPECT_EQ(line(in).rfind("已停止 | 实时设备 | 设备已配置 | 20000 Hz", 0), 0u) << line(in);
    in.deviceChecked = true;
    in.deviceNote = "端口已消失";
    const gui::StatusItem absent = chip(gui::statusItems(in), "设备不在");
    EXPECT_EQ(absent.role, gui::Role::Warning);
    EXPECT_EQ(absent.tooltip.rfind("SerialPort：未检测到\n端口已消失\n此状态不是故障", 0), 0u) << absent.tooltip;
    in.devicePresent = true;
    in.deviceNote.clear();
    in.acquiring = true;
    in.deviceOpen = true;
    const gui::StatusItem online = chip(gui::statusItems(in), "设备在线");
    EXPECT_EQ(online.tooltip.rfind("SerialPort｜在线\n/dev/ttyUSB0\n采集中：", 0), 0u) << online.tooltip;
    EXPECT_NE(online.tooltip.find("\n该接口句柄当前由本程序持有"), std::string::npos);
}

TEST(StatusBar, EnglishTexts) {
    gui::setLang(gui::Lang::English);
    gui::StatusInput in = liveStopped();
    // The source label is the caller's text and is shown as given, so the test translates it
    // itself.
    in.sourceLabel = gui::tr("实时设备");
    // The texts are translated while the items are built, so the line must be made before the
    // language is set back.
    const std::string english = line(in);
    gui::setLang(gui::Lang::Chinese);
    EXPECT_EQ(english,
              "Stopped | Live device | 20000 Hz fs_eff | Look-back 10.00 s | Dropped 0 B Sync lost 0 | Not recording");
}

TEST(StatusBar, DrawnOnOneLine) {
    EXPECT_EQ(gui::status_bar::usedLines(), 1);
    kvtest::HeadlessImGui imgui;
    imgui.beginFrame();
    gui::StatusInput in = liveStopped();
    gui::drawStatusBar(in);
    imgui.endFrame();
    EXPECT_EQ(gui::status_bar::usedLines(), 1);
    EXPECT_GT(gui::status_bar::usedWidthPx(), 100);
    // One row of frame height plus the window padding above and below.
    EXPECT_FLOAT_EQ(gui::status_bar::heightPx(), ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().WindowPadding.y);
}

}  // namespace
