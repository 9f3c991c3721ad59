// The settings of the FT4222H, serial and network sources in the communication section.
#include <imgui.h>

#include <algorithm>

#include "app/FormLayout.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/sources/Ft4222h.h"
#include "dsp/sources/SerialPort.h"
#include "dsp/sources/SerialPortList.h"
#include "dsp/sources/TcpSource.h"
#include "gui/tabs/HwFormRules.h"
#include "gui/tabs/HwFormWidgets.h"
#include "gui/tabs/TabItemHWCfg.h"

using gui::hw::coloredWrapped;
using gui::hw::muted;
using gui::hw::mutedWrapped;
using gui::hw::tooltip;

namespace {

// A combo over a table of labels; true when a row was chosen.
bool tableCombo(const char* id, int& row, int count, const char* (*label)(int), float width) {
    // `row` is both input and output: it selects the preview text and is written only when a row
    // is clicked. `label(row)` runs before any range check, so callers must pass a row between 0
    // and count - 1. Clicking the row already selected also returns true.
    ImGui::SetNextItemWidth(width);
    bool chosen = false;
    if (ImGui::BeginCombo(id, label(row))) {
        for (int i = 0; i < count; ++i)
            if (ImGui::Selectable(label(i), i == row)) {
                row = i;
                chosen = true;
            }
        ImGui::EndCombo();
    }
    return chosen;
}

// Values other than the three listed roles share the last label, so the function always returns a
// text.
const char* roleLabel(dsp::FtRole role) {
    switch (role) {
        case dsp::FtRole::SpiSlave:
            return korvessan::trText("SPI（从机）");
        case dsp::FtRole::SpiMaster:
            return korvessan::trText("SPI（主机）");
        case dsp::FtRole::I2cMaster:
            return korvessan::trText("I2C（主机）");
        default:
            return korvessan::trText("I2C（从机）");
    }
}

}  // namespace

// Draws the bridge settings from the scan list shared with the sidebar. The selected interface
// decides which protocols are offered, while SPI phase, clock and the rate comparison are drawn
// even without a selection.
void TabItemHWCfg::drawFt4222Block() {
    gui::sectionText("FT4222H");
    if (!ftScanned && !ftAutoScanTried) {
        // Set before the scan, so a failed scan is not repeated on every frame; after that the
        // user has to ask for one.
        ftAutoScanTried = true;
        scanFtDevices();
    }
    if (!draft.ftDevice.empty() || draft.ftLocId != 0)
        muted(korvessan::trFmt("设备：%s（位置 0x%08X）", draft.ftDevice.c_str(), draft.ftLocId));
    else
        mutedWrapped(gui::tr("尚未选择设备：到波形显示页侧边栏的「运行控制」里获取并选择。"));
    if (!ftScanError.empty()) coloredWrapped(gui::Role::Error, ftScanError);
    if (!ftScanNote.empty()) coloredWrapped(gui::Role::Warning, ftScanNote);

    // ftSelected is -1 when nothing is chosen, and the list can shrink with a new scan, so both
    // bounds are tested before the list is indexed.
    const bool selected = ftSelected >= 0 && size_t(ftSelected) < ftDevices.size();
    if (!selected || !ftDevices[size_t(ftSelected)].dataInterface) {
        mutedWrapped(gui::tr("选择设备后此项才可用：协议取决于该板卡的 MODE 引脚。"));
    } else {
        const dsp::FtDeviceItem& item = ftDevices[size_t(ftSelected)];
        // Repeated on every frame, so the draft follows the list selection. An interface that
        // carries no data stream does not get this far, and this block leaves the draft's device
        // alone for it.
        draft.ftDevice = item.description;
        draft.ftLocId = item.locationId;
        const std::vector<dsp::FtRole> roles = dsp::ftSelectableRoles(item.chipMode);
        if (roles.empty()) {
            coloredWrapped(gui::Role::Error, korvessan::trFmt("%s：本版本未实现任何可用协议",
                                                              dsp::ftChipModeText(item.chipMode).c_str()));
        } else {
            formLabel(gui::tr("通信协议"));
            const auto at = std::find(roles.begin(), roles.end(), dsp::FtRole(draft.ftRole));
            // A stored role the chip mode does not offer is shown as the first row. The draft
            // keeps its own value until the user picks a row.
            const size_t row = at == roles.end() ? 0 : size_t(at - roles.begin());
            ImGui::SetNextItemWidth(wideFieldWidth);
            if (ImGui::BeginCombo("##ft_role", roleLabel(roles[row]))) {
                for (size_t i = 0; i < roles.size(); ++i)
                    if (ImGui::Selectable(roleLabel(roles[i]), i == row)) draft.ftRole = uint8_t(roles[i]);
                ImGui::EndCombo();
            }
            tooltip(
                gui::tr("仅列出当前板卡的 MODE 引脚允许、且本版本已实现的选项。\n"
                        "MODE 在芯片复位时由 DCNF1/DCNF0 引脚组合锁存，决定接口数量与类型（数据手册表 5.1）；"
                        "软件无法更改，配置为主机时只能作为主机。\n本版本仅实现 SPI "
                        "从机：由板卡提供时钟并推送数据，主机只接收。"));
        }
    }

    formLabel(gui::tr("SPI 相位"));
    // Static storage lets the lambda below use the table without a capture, which it needs in
    // order to convert to the plain function pointer tableCombo takes.
    static const char* const kModes[] = {"模式 0（CPOL=0 CPHA=0）", "模式 1（CPOL=0 CPHA=1）",
                                         "模式 2（CPOL=1 CPHA=0）", "模式 3（CPOL=1 CPHA=1）"};
    // Keeps the row inside the four labels: a stored 7 shows as mode 3, and the draft still holds
    // 7 until a row is chosen.
    int mode = std::min<int>(draft.ftSpiMode, 3);
    if (tableCombo(
            "##ft_spi_mode", mode, 4, [](int i) { return gui::tr(kModes[i]); }, wideFieldWidth))
        draft.ftSpiMode = uint8_t(mode);
    tooltip(gui::tr(
        "必须与板端一致。该设置决定时钟空闲电平与数据采样边沿；从机没有选择余地，只能跟随。\n"
        "配置错误不会报错：时钟与字节数均正常，但每位数据在错误的位置采样，收到的是一串格式合法但内容错误的数据。"
        "请先在板端核对，再按「测试通信」。"));

    formLabel(gui::tr("系统时钟"));
    static const char* const kClocks[] = {"24 MHz", "48 MHz", "60 MHz", "80 MHz"};
    // The draft stores a clock value and the combo works with rows; hwFtClockRow and hwFtClockAt
    // convert between them. kClocks is indexed by the same row, so its order and its four entries
    // must stay in step with hwFtClockCount.
    int clock = gui::hwFtClockRow(draft.ftSysClk);
    if (tableCombo(
            "##ft_clk", clock, gui::hwFtClockCount(), [](int i) { return kClocks[i]; }, wideFieldWidth))
        draft.ftSysClk = gui::hwFtClockAt(clock);
    tooltip(
        gui::tr("芯片内部的系统时钟。它不是采样率，但决定从机可接收的 SCK 上限（数据手册表 "
                "4.2：24→6、48→12、60→15、80→20 MHz）。\n"
                "提高该值只提高上限，实际速率仍由板端决定。"));

    // Computed after the clock combo, so a clock picked in this frame is already in the figures.
    const gui::FtRateCheck rate = gui::hwFtRateCheck(draft);
    formFieldCol();
    // The rates arrive in bytes per second and are divided by 1024, so 2048000 B/s is shown as
    // 2000.0 kB/s.
    muted(korvessan::trFmt("所需 %.1f kB/s｜本档上限 %.1f kB/s（SCK ≤ %.0f MHz）", rate.neededBytesPerSecond / 1024,
                           rate.capacityBytesPerSecond / 1024, rate.sckMhz));
    formFieldCol();
    muted(korvessan::trFmt("读取停顿约 %.0f ms 后队列满（按理论下限计算，实际只会更晚）", rate.queueFullMs));
    // Shown as a warning and nothing more: this block does not stop an apply when the nominal
    // limit is exceeded.
    if (rate.over) {
        formFieldCol();
        coloredWrapped(gui::Role::Warning, gui::tr("超出芯片标称上限（该表给出 SCK 电气上限，不代表一定丢帧）"));
    }
    tooltip(gui::tr(
        "所需 = 帧长 × 帧率；上限 = 该档 SCK 下每个时钟一位。\n它不阻止应用：60 MHz 档实测连续 1.92 MB/s（40 "
        "万帧）未丢，"
        "尽管表上更低。\n丢帧在任何地方都不会报错，请关注状态带的「失步」计数。\n无数据超时为十个帧周期，1 s 到 3 s。\n"
        "队列估计以驱动的 64 KB 读请求为主机队列下限（实测超过 160000 字节），所以只会低估。"));
}

// Edits the draft's serial settings in place through a reference. The port is only displayed here
// because it is chosen in the sidebar. The rate comparison and the problem line come last so that
// they judge the values just edited.
void TabItemHWCfg::drawSerialBlock() {
    gui::sectionText(gui::tr("通用串口"));
    dsp::SerialSettings& s = draft.serial;
    if (!s.port.empty())
        muted(korvessan::trFmt("端口：%s（在波形显示页侧边栏「运行控制」里切换）", s.port.c_str()));
    else
        mutedWrapped(gui::tr("尚未选择端口：到波形显示页侧边栏的「运行控制」里获取并选择，或输入设备路径。"));

    const std::vector<uint32_t>& bauds = dsp::serialStandardBauds();
    const auto standard = std::find(bauds.begin(), bauds.end(), s.baud);
    // Taken before the widgets run. A baud rate changed further down therefore switches the combo
    // text and the warning in the next frame.
    const bool isStandard = standard != bauds.end();
    formLabel(gui::tr("波特率"));
    const std::string current = isStandard ? std::to_string(s.baud) : std::string(gui::tr("（手动填写）"));
    ImGui::SetNextItemWidth(wideFieldWidth);
    if (ImGui::BeginCombo("##serial_baud", current.c_str())) {
        for (uint32_t baud : bauds)
            if (ImGui::Selectable(std::to_string(baud).c_str(), baud == s.baud)) s.baud = baud;
        // The result is ignored on purpose of the layout: this row only marks that the value is
        // outside the list, and the number itself is entered in the field below.
        ImGui::Selectable(gui::tr("（手动填写）"), !isStandard);
        ImGui::EndCombo();
    }
    tooltip(gui::tr(
        "最后一项用于手动填写：允许非标准值，没有上限；驱动不校验该值，错误的值也会被静默接受。\n"
        "标称波特率不等于吞吐量（回环线发送 64 KiB：115200 时达到算术上限的 97%，921600 时约 70%，3M 时刚过一半），"
        "因此只拒绝算术上不可能工作的配置；能否运行只有开始后才看得出：看「失步」计数与丢弃字节数。"));
    formLabel(gui::tr("波特率（手动）"));
    // Edited as a signed 64-bit value so that out-of-range input can be clamped instead of
    // wrapping: -5 becomes 0 and 5000000000 becomes 4294967295. A 0 is let through and reported at
    // the end of the block.
    long long raw = s.baud;
    ImGui::SetNextItemWidth(narrowFieldWidth);
    if (ImGui::InputScalar("##serial_baud_raw", ImGuiDataType_S64, &raw, nullptr, nullptr, "%lld"))
        s.baud = uint32_t(std::clamp<long long>(raw, 0, 4294967295LL));
    tooltip(gui::tr("与上方的下拉框为同一数值。填写 0 会被拒绝并说明原因。"));
    if (!isStandard) {
        formFieldCol();
        coloredWrapped(gui::Role::Warning, gui::tr("该值不在常用列表中：驱动不校验它，设置后不会报错。实际能否运行只能"
                                                   "在采集时确认：关注状态带的「失步」计数与丢弃字节数。"));
    }

    formLabel(gui::tr("数据位"));
    // Maps 5 to 8 data bits onto rows 0 to 3, so 8 is row 3. A stored 9 shows row 0 but stays 9 in
    // the draft until a row is chosen, and the problem line names it meanwhile.
    int dataRow = s.dataBits >= 5 && s.dataBits <= 8 ? s.dataBits - 5 : 0;
    if (tableCombo("##serial_data_bits", dataRow, gui::hwSerialDataBitsCount(), gui::hwSerialDataBitsLabel,
                   wideFieldWidth))
        s.dataBits = gui::hwSerialDataBitsAt(dataRow);
    tooltip(
        gui::tr("对端用于表示一个数据字节的位数。它与校验位、停止位共同决定「每字节位数」，从而决定同一波特率下每秒可传"
                "输的字节数。"));
    formLabel(gui::tr("校验位"));
    // The stored code serves as the row. A code above 4 is shown as row 0 without being rewritten,
    // which keeps the label lookup in range; stop bits and flow control below do the same with a
    // limit of 2.
    int parity = s.parity <= 4 ? s.parity : 0;
    if (tableCombo("##serial_parity", parity, gui::hwSerialParityCount(), gui::hwSerialParityLabel, wideFieldWidth))
        s.parity = gui::hwSerialParityAt(parity);
    tooltip(
        gui::tr("必须与对端完全一致。校验位配置错误的症状不是报错，而是帧头无法对齐（计入状态带的「失步」）。\n"
                "标志校验与空格校验同样各占一位，均计入「每字节位数」。"));
    formLabel(gui::tr("停止位"));
    int stop = s.stopBits <= 2 ? s.stopBits : 0;
    if (tableCombo("##serial_stop", stop, gui::hwSerialStopCount(), gui::hwSerialStopLabel, wideFieldWidth))
        s.stopBits = gui::hwSerialStopAt(stop);
    formLabel(gui::tr("流控"));
    int flow = s.flow <= 2 ? s.flow : 0;
    if (tableCombo("##serial_flow", flow, gui::hwSerialFlowCount(), gui::hwSerialFlowLabel, wideFieldWidth))
        s.flow = gui::hwSerialFlowAt(flow);
    tooltip(
        gui::tr("对端仅连接 TX/RX 两根线时，选择硬件流控会使程序持续等待 CTS。\n"
                "本程序的读循环不等待对端授权（设备会持续推送），因此默认无流控；选择 RTS·CTS 时，RTS "
                "仅作为握手信号，发送仍等待 CTS。\n"
                "选择无流控且速率超过当前波特率时，「应用配置」会拒绝该配置：此类配置必然丢数据，且丢数据不会报错。"));

    formFieldCol();
    ImGui::Checkbox(gui::trLabel("打开时拉高 DTR##serial_dtr").c_str(), &s.dtr);
    tooltip(
        gui::tr("部分设备需要 DTR 拉高后才开始发送；部分板卡（带自动复位功能）在 DTR 拉高时复位，此类板卡需关闭此项。\n"
                "配置错误的典型症状是「按开始后没有任何字节」，对应的错误说明会指向此项。"));
    formFieldCol();
    ImGui::Checkbox(gui::trLabel("打开时拉高 RTS##serial_rts").c_str(), &s.rts);
    tooltip(gui::tr("选择硬件流控时，该引脚不表示电平，而用于握手；此项会被忽略。"));
    formFieldCol();
    ImGui::Checkbox(gui::trLabel("打开时清空队列##serial_purge").c_str(), &s.purgeOnOpen);
    tooltip(
        gui::tr("停止期间，对端发送的字节会堆积在驱动队列中。若不清空，按下「开始」后这些数据会先进入时间轴，"
                "形成帧头对齐但内容错误的合法数据。\n仅在确实需要利用残留数据补齐上一帧时，才应关闭此项。"));

    const uint32_t frameBytes = gui::frameSizePreview(draft);
    // The limit is the baud rate divided by the bits on the line per byte. With 8 data bits, no
    // parity and one stop bit that is 1 + 8 + 1 = 10 bits, so 115200 baud carries 11520 bytes per
    // second, or 11.25 of the kB shown here.
    const dsp::SerialRateCheck rate = dsp::serialCheckRate(frameBytes, draft.commRate, s);
    formFieldCol();
    if (rate.valid) {
        muted(korvessan::trFmt("所需 %.1f kB/s｜本档上限 %.1f kB/s（每字节 %.1f 位）", rate.neededBytesPerSecond / 1024,
                               rate.capacityBytesPerSecond / 1024, rate.bitsPerByte));
        tooltip(
            gui::tr("所需 = 帧率 × 帧长；上限 = 波特率 ÷ 每字节位数（起始位 + 数据位 + 校验位 + 停止位）。\n"
                    "超过上限时「应用配置」会失败：这样的配置必然静默丢数据。\n"
                    "低于上限也不证明能跑（回环实测：921600 时约 70%，3M 时刚过一半）。\n"
                    "对照不留余量：余量会在看不出原因的情况下拒绝能工作的配置。"));
        // Red rather than yellow as in the FT4222H block, because a serial line over this limit is
        // refused on apply.
        if (!rate.fits) {
            formFieldCol();
            coloredWrapped(
                gui::Role::Error,
                korvessan::trFmt("该帧布局每秒需要 %.0f 字节，%u 波特率最多承载 %.0f 字节（每字节 %.1f 位）。"
                                 "超出的部分必然丢失，且不会报错。",
                                 rate.neededBytesPerSecond, s.baud, rate.capacityBytesPerSecond, rate.bitsPerByte));
        }
    } else {
        muted(gui::tr("当前波特率或帧格式无效，无法生成速率对照。"));
    }

    // Holds one problem at a time, in the order port name, data bits, baud rate; a later one
    // appears once the earlier is solved. An empty port is not reported here, since the line at
    // the top of the block already asks for one.
    std::string problem;
    if (!s.port.empty() && dsp::serialPortNumber(s.port) < 0)
        problem = korvessan::trFmt(
            "端口名「%s」不是有效的串口名：应为 /dev 下的终端设备（/dev/ttyUSB0、/dev/ttyACM0、/dev/ttyS0）。"
            "/dev/ 前缀可有可无，程序会自动补全。",
            s.port.c_str());
    else if (s.dataBits < 5 || s.dataBits > 8)
        problem =
            korvessan::trText("数据位仅支持 5~8，输入值超出该范围（不会自动调整为 8：调整会改变链路的电气格式）。");
    else if (s.baud == 0)
        problem =
            korvessan::trText("波特率不能是 0：驱动不校验这个值，设进去也不会报错，只是线上实际速率与设定值不一致。");
    if (!problem.empty()) {
        formFieldCol();
        coloredWrapped(gui::Role::Error, problem);
    }
}

// Host and port are shown for reference and edited in the sidebar; the connect timeout is the only
// value this block changes.
void TabItemHWCfg::drawNetworkBlock() {
    gui::sectionText(gui::tr("网络（TCP）"));
    if (!draft.netHost.empty())
        muted(korvessan::trFmt("目标：%s:%u（在波形显示页侧边栏「运行控制」里切换）", draft.netHost.c_str(),
                               unsigned(draft.netPort)));
    else
        mutedWrapped(gui::tr("尚未填写地址：到波形显示页侧边栏的「运行控制」里填上设备的 IP 与端口。"));

    formLabel(gui::tr("连接超时（ms）"));
    // InputInt works on a signed int, so a larger unsigned value is capped at INT32_MAX; a plain
    // cast could show it as negative.
    int timeout = int(std::min<uint32_t>(draft.netConnectTimeoutMs, INT32_MAX));
    ImGui::SetNextItemWidth(stepFieldWidth);
    // The typed number, which may be negative, goes through gui::setConnectTimeout instead of
    // being stored directly. sameDeviceSelection also compares the timeout, so with the network
    // source applied the sidebar treats a new one as a device change.
    if (ImGui::InputInt("##net_timeout", &timeout, 100, 100)) gui::setConnectTimeout(draft, timeout);
    tooltip(
        korvessan::trFmt("按「开始」时最多等多久建立连接（%u~%u ms，默认 %u）。\n"
                         "给小了会在设备还没起监听时误报「连不上」；给大了按开始之后界面像卡住。",
                         dsp::TcpSource::kMinConnectTimeoutMs, dsp::TcpSource::kMaxConnectTimeoutMs, 3000u));
    mutedWrapped(gui::tr("上位机做客户端：连到设备上监听的端口，只接收波形字节（这一版不下发）。"));
    tooltip(
        gui::tr("选 "
                "TCP：同一连接内字节不丢、不重、不乱序，否则连接断开；这正适合从字节流里切出定长帧——丢一个采样会让之后"
                "的全部错位而无人察觉。\n"
                "只接收：波形占满了连接，设备发回的字节与波形字节无法区分（帧头只是四个 0x5A），下发要等第二条连接。"));
}
