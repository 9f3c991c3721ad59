// The device panels and the presence watch: FT4222H interfaces of the stand-in bridge library, a
// pseudo-terminal listed through a tree of device links, a loopback listener.
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dsp/engine/AcquisitionEngine.h"
#include "gui/tabs/MainTabBar.h"
#include "platform/TtyList.h"
#include "tests/dsp/sources/FtBridgeFixture.h"
#include "tests/support/HeadlessImGui.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/PtyPair.h"

namespace {

namespace fs = std::filesystem;

// One frame of the device panel, as the realtime tab's sidebar draws it.
void panelFrame(kvtest::HeadlessImGui& imgui, TabItemHWCfg& tab, bool editable = true) {
    imgui.beginFrame();
    ImGui::Begin("sidebar");
    tab.drawDeviceQuickPanel(editable);
    ImGui::End();
    imgui.endFrame();
}

TabItemHWCfg ftTab() {
    TabItemHWCfg tab;
    tab.draft.kind = dsp::DeviceKind::Ft4222hSpiSlave;
    return tab;
}

using FtPanel = kvtest::FtBridge;

TEST_F(FtPanel, TheOnlyDataInterfaceIsChosenAndReachesTheEngineByARequest) {
    fakeFtAddDevice("FT4222 A", "", 0x11, 0, 0);
    fakeFtAddDevice("FT4222 B", "", 0x12, 0, 0);
    kvtest::HeadlessImGui imgui;
    TabItemHWCfg tab = ftTab();
    tab.scanFtDevices();
    ASSERT_TRUE(tab.ftScanned) << tab.ftScanError;
    EXPECT_EQ(tab.ftSelected, 0);
    EXPECT_EQ(tab.ftQuickText, "仅有一路可接收数据，已选中：FT4222 A 位置 0x00000011");
    EXPECT_TRUE(tab.ftQuickOk);
    panelFrame(imgui, tab);
    EXPECT_EQ(tab.draft.ftDevice, "FT4222 A");
    EXPECT_EQ(tab.draft.ftLocId, 0x11u);
    EXPECT_TRUE(tab.applyRequested) << "before the first apply a choice applies the whole draft";
    EXPECT_FALSE(tab.deviceChangeRequested);

    // After an apply of the same kind a new choice is a device change only.
    tab.applyRequested = false;
    tab.applied = tab.draft;
    tab.appliedOnce = true;
    fakeFtAddDevice("FT4222 A", "", 0x21, 0, 0);
    tab.scanFtDevices();
    EXPECT_EQ(tab.ftQuickText, "已恢复原先选择的接口：FT4222 A 位置 0x00000011")
        << "the interface chosen before wins over several data interfaces";
    tab.ftSelected = 2;
    panelFrame(imgui, tab);
    EXPECT_EQ(tab.draft.ftLocId, 0x21u);
    EXPECT_TRUE(tab.deviceChangeRequested);
    EXPECT_FALSE(tab.applyRequested);
}

TEST_F(FtPanel, ABoardOnAnotherPortIsFoundAgainOrTheChoiceIsCleared) {
    const int board = fakeFtAddDevice("FT4222 A", "", 0x11, 0, 0);
    TabItemHWCfg tab = ftTab();
    tab.draft.ftDevice = "FT4222 A";
    tab.draft.ftLocId = 0x11;
    fakeFtMove(board, 0x31);
    tab.scanFtDevices();
    EXPECT_EQ(tab.ftSelected, 0);
    EXPECT_EQ(tab.ftQuickText, "仅有一路可接收数据，已选中：FT4222 A 位置 0x00000031");

    fakeFtUnplug(board);
    fakeFtAddDevice("FT4222 B", "", 0x41, 0, 0);
    tab.scanFtDevices();
    EXPECT_EQ(tab.ftSelected, -1);
    EXPECT_EQ(tab.ftQuickText, "原先选择的接口已不在列表中（更换 USB 端口会改变位置号），请重新选择。");
    EXPECT_TRUE(tab.draft.ftDevice.empty());
    EXPECT_EQ(tab.draft.ftLocId, 0u);

    tab.scanFtDevices();
    EXPECT_EQ(tab.ftQuickText, "未找到可接收数据的接口（列表中各路均标记为「非数据流」）");
}

TEST_F(FtPanel, ARefusedChangeIsNotAskedForAgain) {
    fakeFtAddDevice("FT4222 A", "", 0x11, 0, 0);
    fakeFtAddDevice("FT4222 A", "", 0x12, 0, 0);
    kvtest::HeadlessImGui imgui;
    TabItemHWCfg tab = ftTab();
    tab.scanFtDevices();
    tab.applied = tab.draft;
    tab.applied.ftDevice = "FT4222 A";
    tab.applied.ftLocId = 0x11;
    tab.appliedOnce = true;
    tab.ftSelected = 1;  // the user picks the other interface
    panelFrame(imgui, tab);
    ASSERT_TRUE(tab.deviceChangeRequested);

    // What the tab bar does with a refusal: the applied selection in the draft and in the panel.
    tab.deviceChangeRequested = false;
    tab.draft.ftDevice = tab.applied.ftDevice;
    tab.draft.ftLocId = tab.applied.ftLocId;
    tab.selectAppliedFtDevice();
    EXPECT_EQ(tab.ftSelected, 0);
    for (int frame = 0; frame < 3; ++frame) panelFrame(imgui, tab);
    EXPECT_FALSE(tab.deviceChangeRequested || tab.applyRequested);
    EXPECT_EQ(tab.draft.ftLocId, 0x11u);
}

TEST_F(FtPanel, TheProbeReportsItsOutcome) {
    fakeFtAddDevice("FT4222 A", "", 0x11, 0, 0);
    TabItemHWCfg tab = ftTab();
    tab.scanFtDevices();
    tab.draft.ftDevice = "FT4222 A";
    tab.draft.ftLocId = 0x11;
    tab.testFtDevice();
    EXPECT_TRUE(tab.ftQuickOk) << tab.ftQuickText;
    EXPECT_FALSE(fakeFtIsOpen(0)) << "the probe releases the interface";

    fakeFtSetStatus("FT4222_SetClock", 4);
    tab.testFtDevice();
    EXPECT_FALSE(tab.ftQuickOk);
    EXPECT_EQ(tab.ftQuickText.rfind("在「", 0), 0u) << tab.ftQuickText;
}

// A pseudo-terminal named by a device link, as udev names a USB adapter.
class PortTree {
public:
    explicit PortTree(const std::string& slave)
        : root_(fs::temp_directory_path() / ("kv-hwtab-" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
        fs::create_directories(root_ / "by-id");
        fs::create_directories(root_ / "class");
        fs::create_symlink(slave, root_ / "by-id" / "usb-Maker_Board_1234-if00-port0");
        lister = std::make_unique<platform::SystemPortLister>((root_ / "class").string(), (root_ / "by-id").string());
    }
    ~PortTree() { fs::remove_all(root_); }
    std::unique_ptr<platform::SystemPortLister> lister;

private:
    fs::path root_;
};

TEST(SerialPanel, TheOnlyPortIsFilledInOpensAndIsWatchedUntilItGoes) {
    auto pty = std::make_unique<kvtest::PtyPair>();
    ASSERT_TRUE(pty->ok());
    const std::string port = pty->slavePath();
    PortTree tree(port);
    MainTabBar bar;
    TabItemHWCfg& tab = bar.hwTab;
    tab.portLister = tree.lister.get();
    tab.draft.kind = dsp::DeviceKind::Serial;
    tab.scanSerialPorts();
    ASSERT_TRUE(tab.serialScanned) << tab.serialScanError;
    EXPECT_EQ(tab.draft.serial.port, port);
    EXPECT_EQ(tab.serialQuickText, "仅找到一个端口，已填入：" + port);
    EXPECT_EQ(tab.serialQuickKind, 1);

    tab.testSerialPort();
    EXPECT_EQ(tab.serialQuickKind, 1) << tab.serialQuickText;
    EXPECT_EQ(tab.serialQuickText.rfind("开得起来（约 ", 0), 0u) << tab.serialQuickText;

    // Applied and stopped: the watch looks once a second.
    dsp::AcquisitionEngine engine;
    tab.applied = tab.draft;
    tab.appliedOnce = true;
    bar.pollDeviceWatch(engine, 10.0);
    EXPECT_TRUE(bar.watchValid && bar.watchPresent);
    EXPECT_EQ(bar.watchText.rfind(port + " · 115200 8N1", 0), 0u) << bar.watchText;
    pty.reset();  // the adapter is pulled
    bar.pollDeviceWatch(engine, 10.5);
    EXPECT_TRUE(bar.watchPresent) << "the previous result stays within the second";
    bar.pollDeviceWatch(engine, 11.0);
    EXPECT_TRUE(bar.watchValid);
    EXPECT_FALSE(bar.watchPresent);
    EXPECT_EQ(bar.watchText, port + " 现在不在清单上：USB 转串口重插之后设备名常会变，按「获取端口」看它换到了哪一个");

    tab.testSerialPort();
    EXPECT_EQ(tab.serialQuickKind, 3);
}

// A press and release of the left button at `at`, a frame each.
void clickAt(kvtest::HeadlessImGui& imgui, TabItemHWCfg& tab, ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    panelFrame(imgui, tab);
    io.MouseDown[0] = true;
    panelFrame(imgui, tab);
    io.MouseDown[0] = false;
    panelFrame(imgui, tab);
}

// Clicks the port-path field, types over it and clicks elsewhere, as a user commits a path.
void typePortPath(kvtest::HeadlessImGui& imgui, TabItemHWCfg& tab, const std::string& path) {
    ImGuiIO& io = ImGui::GetIO();
    panelFrame(imgui, tab);
    clickAt(imgui, tab, ImVec2(tab.itemCentres.at("serial-path").x, tab.itemCentres.at("serial-path").y));
    io.AddInputCharactersUTF8(path.c_str());
    panelFrame(imgui, tab);
    clickAt(imgui, tab, ImVec2(1200, 700));
}

// Pseudo-terminals are never listed: their path is typed. The line about the port a scan filled in
// goes as soon as the port is another one, typed or changed from elsewhere.
TEST(SerialPanel, ATypedPathBecomesThePortAndTheFillInLineGoesWithTheOldPort) {
    kvtest::PtyPair listed, typed;
    ASSERT_TRUE(listed.ok() && typed.ok());
    PortTree tree(listed.slavePath());
    kvtest::HeadlessImGui imgui;
    TabItemHWCfg tab;
    tab.portLister = tree.lister.get();
    tab.draft.kind = dsp::DeviceKind::Serial;
    tab.scanSerialPorts();
    ASSERT_EQ(tab.draft.serial.port, listed.slavePath());
    ASSERT_EQ(tab.serialQuickText, "仅找到一个端口，已填入：" + listed.slavePath());
    panelFrame(imgui, tab);
    EXPECT_FALSE(tab.serialQuickText.empty()) << "the line stays while it speaks of the port in the draft";
    tab.applyRequested = false;

    typePortPath(imgui, tab, typed.slavePath().substr(5));  // "pts/N": /dev/ may be left out
    EXPECT_EQ(tab.draft.serial.port, typed.slavePath());
    EXPECT_EQ(tab.serialQuickText, "");
    EXPECT_TRUE(tab.applyRequested) << "before the first apply a typed port applies the whole draft";
    EXPECT_EQ(tab.serialPathEdit, typed.slavePath()) << "the field shows the port in the draft";
    tab.testSerialPort();
    EXPECT_EQ(tab.serialQuickKind, 1) << tab.serialQuickText;

    tab.draft.serial.port.clear();
    tab.scanSerialPorts();
    ASSERT_EQ(tab.serialQuickKind, 1);
    tab.draft.serial.port = typed.slavePath();  // a refused device change or a loaded file sets it back
    panelFrame(imgui, tab);
    EXPECT_EQ(tab.serialQuickText, "");
    EXPECT_EQ(tab.serialQuickKind, 0);
}

TEST(SerialPanel, ACurrentPortOutsideTheScanIsTheLastRow) {
    kvtest::PtyPair pty;
    ASSERT_TRUE(pty.ok());
    PortTree tree(pty.slavePath());
    kvtest::HeadlessImGui imgui;
    TabItemHWCfg tab;
    tab.portLister = tree.lister.get();
    tab.draft.kind = dsp::DeviceKind::Serial;
    tab.draft.serial.port = "ttyKV9";
    tab.scanSerialPorts();
    EXPECT_EQ(tab.draft.serial.port, "ttyKV9") << "a chosen port is not replaced";
    EXPECT_TRUE(tab.serialQuickText.empty());
    panelFrame(imgui, tab);
    EXPECT_FALSE(tab.applyRequested || tab.deviceChangeRequested) << "nothing was chosen";
}

TEST(DeviceWatch, OnlyAppliedSerialAndBridgeSelectionsAreWatched) {
    dsp::AcquisitionEngine engine;
    MainTabBar bar;
    for (dsp::DeviceKind kind : {dsp::DeviceKind::Virtual, dsp::DeviceKind::Tcp, dsp::DeviceKind::Serial}) {
        bar.hwTab.applied.kind = kind;
        bar.hwTab.applied.netHost = "127.0.0.1";
        bar.hwTab.appliedOnce = true;
        bar.pollDeviceWatch(engine, 1.0);
        EXPECT_FALSE(bar.watchValid) << int(kind);  // the serial one names no port
        EXPECT_TRUE(bar.watchPresent);
    }
    bar.hwTab.applied.serial.port = "/dev/ttyKV-no-such-port";
    bar.hwTab.appliedOnce = false;
    bar.pollDeviceWatch(engine, 2.0);
    EXPECT_FALSE(bar.watchValid) << "nothing is watched before an apply";
}

TEST(NetworkPanel, TheConnectionTestReachesALoopbackListener) {
    auto server = std::make_unique<kvtest::LoopbackServer>();
    TabItemHWCfg tab;
    tab.draft.kind = dsp::DeviceKind::Tcp;
    tab.draft.netHost = "127.0.0.1";
    tab.draft.netPort = server->port();
    tab.draft.netConnectTimeoutMs = 1000;
    tab.testNetworkConnection();
    EXPECT_EQ(tab.netTestKind, 1) << tab.netTestText;
    EXPECT_EQ(tab.netTestText, "连上了（没有收取任何数据）：地址与端口是通的。");

    server.reset();  // nobody listens on that port now
    tab.testNetworkConnection();
    EXPECT_EQ(tab.netTestKind, 3);
    EXPECT_FALSE(tab.netTestText.empty());
}

// The host typed key by key asks for nothing while the field is being edited; leaving it asks once: a
// device change under the applied network kind, the whole draft when another kind is applied.
TEST(NetworkPanel, AHostTypedKeyByKeyIsAskedForOnceWhenTheEditEnds) {
    for (const dsp::DeviceKind appliedKind : {dsp::DeviceKind::Tcp, dsp::DeviceKind::Virtual}) {
        kvtest::HeadlessImGui imgui;
        TabItemHWCfg tab;
        tab.draft.kind = dsp::DeviceKind::Tcp;
        tab.applied = tab.draft;
        tab.applied.kind = appliedKind;
        tab.appliedOnce = true;
        ImGuiIO& io = ImGui::GetIO();
        panelFrame(imgui, tab);
        clickAt(imgui, tab, ImVec2(tab.itemCentres.at("net-host").x, tab.itemCentres.at("net-host").y));
        for (const char c : std::string("127.0.0.1")) {
            io.AddInputCharacter(c);
            panelFrame(imgui, tab);
            EXPECT_FALSE(tab.deviceChangeRequested || tab.applyRequested) << "after " << c;
        }
        EXPECT_EQ(tab.draft.netHost, "127.0.0.1");
        clickAt(imgui, tab, ImVec2(1200, 700));
        EXPECT_EQ(tab.deviceChangeRequested, appliedKind == dsp::DeviceKind::Tcp);
        EXPECT_EQ(tab.applyRequested, appliedKind != dsp::DeviceKind::Tcp);
    }
}

}  // namespace
