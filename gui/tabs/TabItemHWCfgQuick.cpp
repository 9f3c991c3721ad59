// The device panel of the realtime tab's sidebar: listing, choosing and testing the FT4222H
// interface, the serial port or the network peer.
#include <imgui.h>

#include <algorithm>

#include "app/FormLayout.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/sources/Ft4222h.h"
#include "dsp/sources/TcpSource.h"
#include "gui/tabs/HwFormRules.h"
#include "gui/tabs/HwFormWidgets.h"
#include "gui/tabs/TabItemHWCfg.h"

using gui::hw::coloredWrapped;
using gui::hw::mutedWrapped;
using gui::hw::statusLine;
using gui::hw::tooltip;

namespace {

// Looks only at the fields that belong to a's kind, so it is meaningful only when both
// configurations have the same kind; the caller checks that first. For the serial source just the
// port counts: a changed baud rate does not trigger a device change and waits for a full apply.
// Kinds without a selectable device always compare equal.
bool sameDeviceSelection(const gui::AppConfig& a, const gui::AppConfig& b) {
    switch (a.kind) {
        case dsp::DeviceKind::Serial:
            return a.serial.port == b.serial.port;
        case dsp::DeviceKind::Ft4222hSpiSlave:
            return a.ftDevice == b.ftDevice && a.ftLocId == b.ftLocId;
        case dsp::DeviceKind::Tcp:
            return a.netHost == b.netHost && a.netPort == b.netPort && a.netConnectTimeoutMs == b.netConnectTimeoutMs;
        default:
            return true;
    }
}

}  // namespace

// Only sets a flag; nothing is applied during drawing. A device change is sent on top of the
// applied configuration, which works only if there is one and it has the same kind. Otherwise the
// whole draft has to go out.
void TabItemHWCfg::requestDeviceSelectionChange() {
    if (appliedOnce && draft.kind == applied.kind)
        deviceChangeRequested = true;
    else
        applyRequested = true;
}

void TabItemHWCfg::selectAppliedFtDevice() {
    // Resetting the list selection matters because drawFtDeviceQuick copies the selected row into
    // the draft on every frame. A refused row left selected would overwrite the restored device at
    // once.
    ftSelected = -1;
    for (size_t i = 0; i < ftDevices.size(); ++i)
        if (ftDevices[i].description == applied.ftDevice && ftDevices[i].locationId == applied.ftLocId)
            ftSelected = int32_t(i);
}

// Settles the selection in three steps: the interface the draft names, else the only one that
// carries data, else none. ftQuickText tells the user which case applied. The description and the
// location must both match, so a board moved to another USB port counts as a different one.
void TabItemHWCfg::scanFtDevices() {
    // Cleared here so that a note from an earlier scan cannot outlive this one.
    ftScanNote.clear();
    ftScanned = dsp::ftEnumerate(ftDevices, ftScanError, &ftScanNote);
    ftSelected = -1;
    bool lost = false;
    if (!draft.ftDevice.empty() || draft.ftLocId != 0) {
        for (size_t i = 0; i < ftDevices.size(); ++i)
            if (ftDevices[i].description == draft.ftDevice && ftDevices[i].locationId == draft.ftLocId) {
                ftSelected = int32_t(i);
                ftQuickText = std::string(gui::tr("已恢复原先选择的接口：")) + ftDevices[i].label();
                ftQuickOk = true;
                return;
            }
        // Remembers that the draft named an interface that is no longer listed. This changes the
        // message and the draft only if no single data interface can take its place below.
        lost = true;
    }
    // The loop leaves ftSelected at the last data interface, which is meaningful only when the
    // count is 1. With data interfaces at rows 0 and 2 it ends at 2 with a count of 2, and the
    // selection is reset to -1 further down.
    int dataInterfaces = 0;
    for (size_t i = 0; i < ftDevices.size(); ++i)
        if (ftDevices[i].dataInterface) {
            ++dataInterfaces;
            ftSelected = int32_t(i);
        }
    if (dataInterfaces == 1) {
        ftQuickText = std::string(gui::tr("仅有一路可接收数据，已选中：")) + ftDevices[size_t(ftSelected)].label();
        ftQuickOk = true;
        return;
    }
    ftSelected = -1;
    ftQuickOk = false;
    // Tested before `lost`, so a failed enumeration does not clear the device stored in the draft;
    // only a successful scan that misses it does.
    if (!ftScanned) {
        ftQuickText = gui::tr("尚未枚举，请先按「获取设备」");
    } else if (lost) {
        ftQuickText = gui::tr("原先选择的接口已不在列表中（更换 USB 端口会改变位置号），请重新选择。");
        draft.ftDevice.clear();
        draft.ftLocId = 0;
    } else if (dataInterfaces == 0) {
        ftQuickText = gui::tr("未找到可接收数据的接口（列表中各路均标记为「非数据流」）");
    } else {
        ftQuickText = gui::tr("有多路可接收数据的接口：请在下面选择一路。");
    }
}

// Probes the device, role, clock and SPI mode held in the draft, not those last applied, so
// settings can be tried before they are sent. On failure the text names the step that failed.
void TabItemHWCfg::testFtDevice() {
    const dsp::FtProbeResult probe =
        dsp::ftProbe(gui::ftItemOfSelection(draft), dsp::FtRole(draft.ftRole), draft.ftSysClk, draft.ftSpiMode);
    ftQuickOk = probe.ok;
    ftQuickText =
        probe.ok ? probe.summary : gui::tr("在「") + probe.failedStep + gui::tr("」步骤失败：") + probe.summary;
}

void TabItemHWCfg::scanSerialPorts() {
    serialScanNote.clear();
    dsp::SerialPortScan scan;
    std::string error;
    // Without an injected lister the overload that reads the system's own lists is used.
    serialScanned = portLister ? dsp::serialScanPorts(*portLister, scan, error) : dsp::serialScanPorts(scan, error);
    serialScanError = serialScanned ? std::string() : error;
    serialPorts = scan.ports;
    serialScanNote = scan.note;
    // Appended to the scan's own note, so this has to come after the assignment above.
    if (scan.linkOnlyCount > 0)
        serialScanNote += gui::tr("｜其中 ") + std::to_string(scan.linkOnlyCount) +
                          gui::tr(" 个端口只有 by-id 链接，内核的终端清单里没有");
    // One device is one node, whatever links lead to it.
    const auto nodes = std::count_if(serialPorts.begin(), serialPorts.end(),
                                     [](const dsp::SerialPortEntry& entry) { return entry.target.empty(); });
    // Fills in a port only when the draft has none, so a scan never replaces a choice already
    // made. Entries with a target are links and are not counted: one adapter listed as a node and
    // two links still gives nodes == 1.
    if (draft.serial.port.empty() && nodes == 1 && dsp::serialPortNumber(serialPorts[0].port) >= 0) {
        // The port must be stored before the status line is written. setSerialQuickLine records
        // the draft's port, and with the order reversed the panel would drop the message in the
        // same frame as belonging to another port.
        draft.serial.port = serialPorts[0].port;
        setSerialQuickLine(1, gui::tr("仅找到一个端口，已填入：") + serialPorts[0].port);
    } else if (serialScanned && serialPorts.empty()) {
        setSerialQuickLine(
            2, gui::tr("未找到任何端口：适配器可能未连接、驱动未启动，或设备节点尚未出现在内核的终端清单里。"
                       "请检查连接后重新按「获取端口」。"));
    }
}

// Stores the text together with the port it speaks of; drawSerialDeviceQuick compares the two and
// removes the line once the port differs.
void TabItemHWCfg::setSerialQuickLine(int32_t kind, const std::string& text) {
    serialQuickKind = kind;
    serialQuickText = text;
    serialQuickPort = draft.serial.port;
}

void TabItemHWCfg::typeSerialPort(const std::string& path) {
    const std::string typed = dsp::serialNormalizePortName(path);
    // An entry that normalises to nothing leaves the port unchanged, and the field shows the
    // draft's port again in the next frame.
    if (typed.empty()) return;
    draft.serial.port = typed;
    serialQuickText.clear();
    serialQuickKind = 0;
}

// Opens the port with the draft's settings, so values not yet applied are what gets tested.
// Success is shown as kind 1 and failure as kind 3, with a general sentence when the check returns
// no message.
void TabItemHWCfg::testSerialPort() {
    const dsp::SerialOpenCheck check = dsp::serialCheckPortOpens(draft.serial);
    if (check.ok)
        setSerialQuickLine(1, korvessan::trFmt("开得起来（约 %.0f ms），测完已经放开了。", check.elapsedMs));
    else
        setSerialQuickLine(3, !check.message.empty()
                                  ? check.message
                                  : std::string(gui::tr("无法打开该端口，且驱动未给出原因（此情况应上报）。")));
}

// Uses a source of its own, separate from the engine's. open() runs on the interface thread and
// blocks it until the peer answers or the attempt ends, and only a successful open is followed by
// close().
void TabItemHWCfg::testNetworkConnection() {
    dsp::TcpSource probe;
    probe.configure({draft.netHost, draft.netPort, draft.netConnectTimeoutMs});
    std::string error;
    if (probe.open(error)) {
        probe.close();
        netTestText = gui::tr("连上了（没有收取任何数据）：地址与端口是通的。");
        netTestKind = 1;
    } else {
        netTestText = error;
        netTestKind = 3;
    }
}

// Draws the panel for the draft's kind and afterwards checks whether the device differs from the
// applied one. The panels ask for their own changes as well; the check at the end also catches a
// selection that was changed elsewhere.
void TabItemHWCfg::drawDeviceQuickPanel(bool editable) {
    gui::sectionText(gui::tr("设备（端口 / 板卡）"));
    const bool chooses = draft.kind == dsp::DeviceKind::Serial || draft.kind == dsp::DeviceKind::Ft4222hSpiSlave ||
                         draft.kind == dsp::DeviceKind::Tcp;
    ImGui::PushID("device_quick");
    ImGui::BeginDisabled(!editable);
    // Cleared before the panels run, because only the serial and network ones set it. Otherwise a
    // field that was active before a change of kind would keep blocking the request below.
    deviceTextEditing = false;
    switch (draft.kind) {
        case dsp::DeviceKind::Serial:
            drawSerialDeviceQuick();
            break;
        case dsp::DeviceKind::Ft4222hSpiSlave:
            drawFtDeviceQuick();
            break;
        case dsp::DeviceKind::Tcp:
            drawNetworkDeviceQuick();
            break;
        default:
            mutedWrapped(gui::tr("虚拟硬件：不需要选择端口。"));
            break;
    }
    // Closed before the hints, so the explanation of why the controls are locked is not dimmed
    // with them.
    ImGui::EndDisabled();
    ImGui::PopID();
    if (!editable) mutedWrapped(gui::tr("采集中不能切换设备：先按「停止」。"));
    if (chooses) mutedWrapped(gui::tr("选择端口/设备后立即生效（不写配置文件）"));
    // Equal kinds are required because sameDeviceSelection looks at one kind only. After a refusal
    // applyDeviceChangeToEngine puts the applied selection back into the draft, so the comparison
    // matches again and the request does not repeat every frame.
    if (editable && chooses && !deviceTextEditing && appliedOnce && draft.kind == applied.kind &&
        !sameDeviceSelection(draft, applied))
        deviceChangeRequested = true;
    if (!lastApplyError.empty()) coloredWrapped(gui::Role::Error, lastApplyError);
}

// The selected row is copied into the draft on every frame. The device remembered at the top is
// compared with the draft at the end, so a change by scan or by combo leads to the same single
// request.
void TabItemHWCfg::drawFtDeviceQuick() {
    const std::string device = draft.ftDevice;
    const uint32_t location = draft.ftLocId;
    const float full = ImGui::GetContentRegionAvail().x;
    if (ImGui::Button(gui::trLabel("获取设备##ft_scan").c_str(), ImVec2(full, 0))) scanFtDevices();
    tooltip(gui::tr(
        "扫描当前连接的 FT4222H，并读取每路接口的 MODE 引脚（读取时打开该接口，完成后立即释放）。\n"
        "插拔板卡后必须重新按此按钮：设备列表不会自动刷新。\n可接收数据的一路会自动选中，其余标记为「非数据流」。"));
    if (!ftScanError.empty()) coloredWrapped(gui::Role::Error, ftScanError);
    if (!ftScanNote.empty()) coloredWrapped(gui::Role::Warning, ftScanNote);

    std::vector<std::string> rows;
    for (const dsp::FtDeviceItem& item : ftDevices) {
        std::string row = item.label();
        if (!item.dataInterface) row += gui::tr("｜非数据流");
        // The chip mode is added only if it was actually read; an interface held by another
        // program may be listed without one.
        if (item.modeRead) row += gui::tr("｜") + dsp::ftChipModeText(item.chipMode);
        if (!item.note.empty()) row += gui::tr("｜") + item.note;
        rows.push_back(std::move(row));
    }
    // A placeholder row keeps the list from being empty, so the combo below can always index it.
    // Its text tells apart devices in use elsewhere, a scan that found nothing and no successful
    // scan yet.
    if (rows.empty())
        rows.push_back(gui::tr(!ftScanNote.empty() ? "（列表中的设备正被其他程序占用，无法读取身份）"
                               : ftScanned         ? "（未找到 FT4222H：请检查连接与驱动）"
                                                   : "（尚未按「获取设备」）"));
    mutedWrapped(gui::tr("设备USB端口"));
    // Without a selection the combo displays row 0, but ftSelected stays -1 and the draft is
    // untouched until a row is clicked.
    const size_t shown = ftSelected >= 0 && size_t(ftSelected) < rows.size() ? size_t(ftSelected) : 0;
    ImGui::SetNextItemWidth(full);
    if (ImGui::BeginCombo("##quick_ft", rows[shown].c_str())) {
        for (size_t i = 0; i < rows.size(); ++i) {
            // Rows can carry the same text, and the index keeps their ImGui ids apart.
            ImGui::PushID(int(i));
            // With an empty device list the only row is the placeholder, and clicking it must not
            // select anything.
            if (ImGui::Selectable(rows[i].c_str(), i == shown) && !ftDevices.empty()) {
                ftSelected = int32_t(i);
                ftQuickText.clear();
                ftQuickOk = false;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    tooltip(
        gui::tr("设备身份由「描述串 + 物理端口」组成：FT4222H 出厂默认禁用序列号，更换 USB 端口会改变位置号。\n"
                "重新插拔或更换端口后，需重新按「获取设备」。"));

    bool testable = false;
    if (ftSelected >= 0 && size_t(ftSelected) < ftDevices.size()) {
        const dsp::FtDeviceItem& item = ftDevices[size_t(ftSelected)];
        draft.ftDevice = item.description;
        draft.ftLocId = item.locationId;
        // An interface without a data stream can still be selected and reaches the draft, but it
        // cannot be tested; nor can one whose chip mode offers no usable role.
        testable = item.dataInterface && !dsp::ftSelectableRoles(item.chipMode).empty();
    }
    ImGui::BeginDisabled(!testable);
    if (ImGui::Button(gui::trLabel("测试通信##ft_test").c_str(), ImVec2(full, 0))) testFtDevice();
    ImGui::EndDisabled();
    tooltip(testable
                ? gui::tr("依次执行：打开接口 → 设置系统时钟 → 初始化为 SPI 从机 → 查询一次接收状态 → 释放并关闭。\n"
                          "该测试只验证 USB 与芯片之间的连接：全部通过也不代表板端正在推送数据。\n"
                          "测试完成后释放接口句柄；采集时引擎会重新打开。")
                : gui::tr("当前不可用：请先「获取设备」并选择一路数据流接口（A 路），且该板卡的 MODE "
                          "需允许本版本支持的协议。"));
    if (!ftQuickText.empty()) statusLine(ftQuickOk ? 1 : 3, ftQuickText);
    if (draft.ftDevice != device || draft.ftLocId != location) requestDeviceSelectionChange();
}

// The port can change in three ways here: by scan, by combo or by typed path. All of them write
// the draft, and the comparison with the port remembered at the top turns any of them into one
// request at the end.
void TabItemHWCfg::drawSerialDeviceQuick() {
    const std::string port = draft.serial.port;
    const float full = ImGui::GetContentRegionAvail().x;
    if (ImGui::Button(gui::trLabel("获取端口##serial_scan").c_str(), ImVec2(full, 0))) scanSerialPorts();
    tooltip(gui::tr(
        "同时查询两个来源：内核的终端清单（/sys/class/tty，仅提供名称）与 /dev/serial/by-id 链接（提供设备名）。\n"
        "插拔 USB 转串口后必须重新按此按钮：重新插入常会改变设备名，这是最常见的失配原因。\n"
        "下拉里列出扫描到的端口及其 by-id 链接；伪终端（虚拟串口、测试台）不在其中，请在下拉下方输入它的路径。\n"
        "找不到时先查线、供电与驱动。"));
    if (!serialScanError.empty()) coloredWrapped(gui::Role::Error, serialScanError);
    if (!serialScanNote.empty()) coloredWrapped(gui::Role::Warning, serialScanNote);

    const std::string normalized = dsp::serialNormalizePortName(draft.serial.port);
    std::vector<std::string> rows;
    // The list size stands for "not found". With three ports and no match `shown` stays 3, and the
    // extra row appended below gets exactly that index, so the preview lookup is valid in both
    // cases.
    size_t shown = serialPorts.size();
    for (size_t i = 0; i < serialPorts.size(); ++i) {
        const dsp::SerialPortEntry& entry = serialPorts[i];
        std::string row = entry.port;
        if (!entry.target.empty()) row += " → " + entry.target;
        if (!entry.friendlyName.empty()) row += gui::tr("｜") + entry.friendlyName;
        if (!entry.note.empty()) row += gui::tr("｜") + entry.note;
        rows.push_back(std::move(row));
        if (entry.port == normalized) shown = i;
    }
    if (shown == serialPorts.size())
        rows.push_back(draft.serial.port.empty() ? std::string(gui::tr("（尚未选择端口）"))
                                                 : korvessan::trFmt("%s（当前，不在扫描列表）", normalized.c_str()));
    mutedWrapped(gui::tr("端口"));
    ImGui::SetNextItemWidth(full);
    if (ImGui::BeginCombo("##quick_port", rows[shown].c_str())) {
        for (size_t i = 0; i < rows.size(); ++i) {
            ImGui::PushID(int(i));
            if (ImGui::Selectable(rows[i].c_str(), i == shown)) {
                // The appended row for an unlisted port has no entry behind it, so choosing it
                // keeps the current port and only clears the status line.
                if (i < serialPorts.size()) draft.serial.port = serialPorts[i].port;
                serialQuickText.clear();
                serialQuickKind = 0;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    tooltip(gui::tr(
        "下拉列表来自最近一次扫描。设备名是唯一身份标识：重新插入 USB 转串口后设备名常会改变，因此换口后需重新扫描；"
        "/dev/serial/by-id 下的链接名重插后不变。\n"
        "扫描列不出的端口（伪终端等）可在下方输入路径。\n"
        "选中端口后立即生效（不写配置文件）；当前生效的端口不在列表里时，它作为最后一项显示。"));

    // A path the scan cannot list: committed on Enter or when the field is left after an edit.
    if (!serialPathActive) serialPathEdit = draft.serial.port;
    ImGui::SetNextItemWidth(full);
    gui::hw::inputNoBlanks("##quick_port_path", gui::tr("或输入设备路径，如 /dev/pts/3"), serialPathEdit,
                           ImGuiInputTextFlags_AutoSelectAll);  // a click selects the path, typing replaces it
    // Both item queries speak of the widget submitted last, so no other widget may come between
    // the input field and them. The flag is kept for the next frame, where it stops the draft's
    // port from overwriting a text still being typed.
    serialPathActive = ImGui::IsItemActive();
    deviceTextEditing = serialPathActive;
    rememberItemCentre("serial-path");
    // In the frame the field is left, serialPathEdit still holds the typed text, because the
    // refresh above was skipped while the field was active. The path must be taken now, as the
    // next frame reloads the field from the draft.
    if (ImGui::IsItemDeactivatedAfterEdit()) typeSerialPort(serialPathEdit);
    tooltip(
        gui::tr("设备节点的路径，/dev/ 可省略：伪终端（虚拟串口、测试台）扫描列不出，在这里输入，"
                "回车或离开此框后生效。\n应用时照常检查：名称须是 /dev 下的路径，节点须是终端设备。"));

    // A name serialPortNumber rejects with a negative result is not offered for testing, the same
    // rule the settings block uses for its error line.
    const bool testable = !draft.serial.port.empty() && dsp::serialPortNumber(draft.serial.port) >= 0;
    ImGui::BeginDisabled(!testable);
    if (ImGui::Button(gui::trLabel("测试通信##serial_test").c_str(), ImVec2(full, 0))) testSerialPort();
    ImGui::EndDisabled();
    tooltip(testable ? gui::tr("按当前参数打开该端口一次，成功打开后立即释放。\n"
                               "使用与按下「开始」时相同的装配流程（独占打开 → 设置电气参数 → 设置读超时 → "
                               "按设置清空队列 → 拉起 DTR/RTS）。\n"
                               "该测试仅证明三点：端口存在、未被其他程序占用、驱动接受这组参数。\n"
                               "不能证明：驱动不校验波特率（非标准值也会被如实读回）；对端当前是否在发送。\n"
                               "副作用：会按所选项拉一次 DTR/RTS；勾选「打开时清空队列」时还会清空收发队列。\n"
                               "测试不向链路写入任何字节，完成后立即释放端口。")
                     : gui::tr("当前不可用：请先按「获取端口」从列表中选择端口，或输入设备路径。"));
    mutedWrapped(gui::tr("仅验证端口能否打开，不接收数据，测试后立即释放"));
    // A status line speaks of the port it was written for.
    if (draft.serial.port != serialQuickPort) {
        serialQuickText.clear();
        serialQuickKind = 0;
    }
    if (!serialQuickText.empty()) statusLine(serialQuickKind, serialQuickText);
    // Compared after all three ways of choosing a port have run. A partly typed path does not
    // count, because the draft changes only once the edit is committed.
    if (draft.serial.port != port) requestDeviceSelectionChange();
}

// Host and port are written to the draft while they are typed, unlike the serial path.
// deviceTextEditing therefore holds back the panel's comparison until the edit ends, so the engine
// is not sent a half-typed host.
void TabItemHWCfg::drawNetworkDeviceQuick() {
    ImGui::SetNextItemWidth(180);
    gui::hw::inputNoBlanks("##net_host", gui::tr("设备 IP，如 192.168.1.50"), draft.netHost);
    rememberItemCentre("net-host");
    deviceTextEditing = ImGui::IsItemActive();
    // Under another applied kind a new peer means the whole draft, as a port or board chosen does.
    if (ImGui::IsItemDeactivatedAfterEdit()) requestDeviceSelectionChange();
    tooltip(gui::tr(
        "设备那边的 IP（或主机名）。局域网里通常直接填 IP ——\n主机名要靠 DNS/mDNS 解析，而局域网多半没有。\n"
        "只填地址，端口填在右边那一格。\n子网掩码不用在这里配：那是网卡的属性，由操作系统判断直连还是走网关。"));
    ImGui::SameLine();
    int port = draft.netPort;
    ImGui::SetNextItemWidth(90);
    // A step of 0 removes the plus and minus buttons, leaving a plain number field. The value goes
    // through gui::setNetPort and is not written to the draft directly.
    if (ImGui::InputInt("##net_port", &port, 0, 0)) gui::setNetPort(draft, port);
    rememberItemCentre("net-port");
    // Combined with the host field's state, since a plain assignment would lose the fact that the
    // host is being edited.
    deviceTextEditing = deviceTextEditing || ImGui::IsItemActive();
    if (ImGui::IsItemDeactivatedAfterEdit()) requestDeviceSelectionChange();
    tooltip(
        korvessan::trFmt("设备监听的端口。默认 %u 落在动态/私有段（49152~65535），\n"
                         "刻意避开 502（Modbus TCP）、5025（SCPI）、4840（OPC UA）这些工业常用口。",
                         unsigned(dsp::TcpSource::kDefaultPort)));
    if (ImGui::Button(gui::trLabel("测试连接##net_test").c_str(), ImVec2(ImGui::GetContentRegionAvail().x, 0)))
        testNetworkConnection();
    tooltip(
        gui::tr("真连一次再立刻断开：只验通不通，不收取数据、不改变任何配置。\n"
                "最多等「连接超时」那么久，期间界面会停住 —— 这是唯一一处会卡界面的按钮。\n"
                "采集中不可用（先按「停止」）：连接句柄归引擎。"));
    // Shows the result of the last test; unlike the serial line it is not tied to the host and
    // port it was made with.
    if (!netTestText.empty()) statusLine(netTestKind, netTestText);
}
