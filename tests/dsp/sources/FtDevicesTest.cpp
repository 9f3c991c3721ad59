#include <gtest/gtest.h>

#include "dsp/sources/FtDevices.h"
#include "tests/dsp/sources/FtBridgeFixture.h"

namespace {

using dsp::FtRole;

// The answer for a device that is gone, and equally for one that cannot be picked out by
// description because its sole match is in use.
const char kMissing[] = "设备清单中已无该设备（已拔出，或已换到其他 USB 口；换口会改变位置号）";
const char kInUse[] = "该设备正被占用（采集正在使用），本次未对其进行操作";

// Builds a saved identity with no serial. Location 0 means that none was recorded, so a lookup
// goes by description and reports no change of location.
dsp::FtDeviceItem recorded(const char* description, uint32_t location) {
    dsp::FtDeviceItem item;
    item.description = description;
    item.locationId = location;
    return item;
}

class FtDevicesTest : public kvtest::FtBridge {};

// Interfaces are picked by description: of the six entries three are FT4222, the two flagged as
// open come with empty strings and are counted as busy, and the FT232R is dropped without being
// counted.
TEST_F(FtDevicesTest, ListsFt4222InterfacesAndCountsForeignOnes) {
    fakeFtAddDevice("FT4222 A", "A1", 0x11, 0, 0);
    fakeFtAddDevice("", "", 0, 0, 1);  // held by another program
    fakeFtAddDevice("FT232R USB UART", "X9", 0x12, 0, 0);
    fakeFtAddDevice("FT4222 B", "A1", 0x13, 0, 0);
    fakeFtAddDevice("", "", 0, 0, 1);
    fakeFtAddDevice("FT4222", "0123456789ABCDEF", 0x14, 3, 0);  // a serial filling its whole field
    std::vector<dsp::FtDeviceItem> items;
    std::string error;
    int busy = -1;
    ASSERT_TRUE(dsp::ftListDevices(items, error, &busy));
    EXPECT_EQ(busy, 2);
    ASSERT_EQ(items.size(), 3u);
    // A and B share serial A1, so the location in the label is what tells them apart; B also gets
    // the suffix for an interface that carries no data stream.
    EXPECT_EQ(items[0].label(), "FT4222 A 位置 0x00000011  SN A1");
    EXPECT_EQ(items[1].label(), "FT4222 B 位置 0x00000013  SN A1（非数据流接口）");
    EXPECT_EQ(items[2].serial, "0123456789ABCDEF");
    EXPECT_EQ(items[2].chipMode, dsp::kFtChipModeUnknown);  // examined only by enumeration
    EXPECT_FALSE(items[2].modeRead);

    fakeFtReset();
    ASSERT_TRUE(dsp::ftListDevices(items, error, &busy));
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(busy, 0);

    fakeFtSetStatus("FT_CreateDeviceInfoList", 4);
    EXPECT_FALSE(dsp::ftListDevices(items, error, &busy));
    EXPECT_EQ(error, "枚举 USB 设备失败：设备已不存在（已拔出或句柄失效）（码 4）");
    fakeFtSetStatus("FT_CreateDeviceInfoList", 0);
    fakeFtAddDevice("FT4222 A", "A1", 0x11, 0, 0);
    fakeFtSetStatus("FT_GetDeviceInfoList", 19);
    EXPECT_FALSE(dsp::ftListDevices(items, error, &busy));
    EXPECT_EQ(error, "读设备清单失败：设备清单尚未建立（须先执行枚举）");
    EXPECT_TRUE(items.empty());
}

TEST_F(FtDevicesTest, EnumerationExaminesEachFreeInterface) {
    const int held = fakeFtAddDevice("FT4222 A", "H", 0x21, 0, 0);
    const int free = fakeFtAddDevice("FT4222 A", "F", 0x22, 3, 0);
    const int odd = fakeFtAddDevice("FT4222 B", "O", 0x23, 9, 0);
    fakeFtAddDevice("", "", 0, 0, 1);
    fakeFtAddDevice("", "", 0, 0, 1);
    dsp::Ft4222hSource acquisition;  // the running acquisition holds the first
    dsp::Ft4222hSource::Config config;
    config.locationId = 0x21;
    acquisition.configure(config);
    std::string error;
    ASSERT_TRUE(acquisition.open(error)) << error;
    fakeFtSetVersions(0x50000001, 0x01030007, 0x00010428);

    std::vector<dsp::FtDeviceItem> items;
    std::string busyNote;
    ASSERT_TRUE(dsp::ftEnumerate(items, error, &busyNote));
    EXPECT_EQ(
        busyNote,
        "清单中有 2 台设备被其他程序打开。D2XX 对此类条目仅标记「已打开」，不提供描述串与位置号，因此无法判断是否为 "
        "FT4222H。请先关闭占用程序（厂商上位机、其他调试工具等），再按「获取设备」。");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].note, kInUse);
    EXPECT_FALSE(items[0].modeRead);
    EXPECT_TRUE(fakeFtIsOpen(held));  // left alone

    EXPECT_EQ(items[1].note, "");
    EXPECT_TRUE(items[1].modeRead);
    EXPECT_EQ(items[1].chipMode, 3);
    EXPECT_EQ(items[1].rawMode, 3u);
    EXPECT_EQ(items[1].versionText, "芯片 0x50000001 / 库 0x01030007");
    // Raw mode 9 maps to no known chip mode: chipMode falls back to unknown, rawMode keeps the 9,
    // and modeRead stays true because the read itself worked.
    EXPECT_EQ(items[2].chipMode, dsp::kFtChipModeUnknown);
    EXPECT_EQ(items[2].rawMode, 9u);
    EXPECT_TRUE(items[2].modeRead);
    EXPECT_FALSE(fakeFtIsOpen(free));
    EXPECT_FALSE(fakeFtIsOpen(odd));
    // One for the free interface and one for the odd one; a third would mean that the
    // acquisition's device had been touched.
    EXPECT_EQ(fakeFtCalls("FT4222_UnInitialize"), 2);

    acquisition.close();
    fakeFtReset();
    fakeFtAddDevice("FT4222 A", "F", 0x22, 0, 0);
    // The old text must be overwritten even though no device is busy now.
    busyNote = "old note";
    ASSERT_TRUE(dsp::ftEnumerate(items, error, &busyNote));
    EXPECT_EQ(busyNote, "");
}

TEST_F(FtDevicesTest, EnumerationNotesWhatFailed) {
    fakeFtAddDevice("FT4222 A", "F", 0x22, 0, 0);
    // The last two columns give what survives the failure: a failed open leaves neither mode nor
    // version, while a failed mode read still lets the version through.
    const struct {
        const char* call;
        int status;
        std::string note;
        bool modeRead;
        bool version;
    } cases[] = {
        {"FT_OpenEx", 3, "打开失败：无法打开：该设备被其他程序占用，或句柄已失效", false, false},
        {"FT4222_GetChipMode", 1000, "MODE 读失败：该板卡的 MODE 引脚配置不支持此操作", false, true},
        {"FT4222_GetVersion", 4, "", true, false},  // a version that cannot be read is no fault
    };
    // The device stays registered across the rows, so the status forced by the row before has to
    // be cleared by hand.
    for (const auto& c : cases) {
        fakeFtSetStatus("FT_OpenEx", 0);
        fakeFtSetStatus("FT4222_GetChipMode", 0);
        fakeFtSetStatus("FT4222_GetVersion", 0);
        fakeFtSetStatus(c.call, c.status);
        std::vector<dsp::FtDeviceItem> items;
        std::string error;
        ASSERT_TRUE(dsp::ftEnumerate(items, error));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].note, c.note) << c.call;
        EXPECT_EQ(items[0].modeRead, c.modeRead);
        EXPECT_EQ(items[0].chipMode, c.modeRead ? 0 : dsp::kFtChipModeUnknown);
        EXPECT_EQ(items[0].versionText.empty(), !c.version);
    }
    fakeFtSetStatus("FT4222_GetVersion", 0);
    // A failure of the list itself makes the whole call return false, whereas the failures of a
    // single device above left the call successful.
    fakeFtSetStatus("FT_CreateDeviceInfoList", 5);
    std::vector<dsp::FtDeviceItem> items;
    std::string error;
    EXPECT_FALSE(dsp::ftEnumerate(items, error));
    EXPECT_EQ(error, "枚举 USB 设备失败：系统资源不足（USB 栈或内存）（码 5）");
}

TEST_F(FtDevicesTest, PresenceMatchesByLocationThenByAUniqueDescription) {
    const int held = fakeFtAddDevice("FT4222 A", "S1", 0x100, 0, 0);
    fakeFtAddDevice("FT4222 B", "S1", 0x101, 0, 0);
    fakeFtAddDevice("FT4222 C", "S2", 0x200, 0, 0);
    dsp::Ft4222hSource acquisition;
    acquisition.configure({"FT4222 A", 0x100});
    std::string error;
    ASSERT_TRUE(acquisition.open(error)) << error;

    // Rows follow the order of matching: an exact location wins even over a wrong description,
    // then a description counts if a single free device carries it. 0x300 belongs to no device, so
    // FT4222 C is found at 0x200 with a note on the move, while an empty description matches
    // nothing.
    const struct {
        dsp::FtDeviceItem item;
        bool present;
        std::string label;
        std::string note;
    } cases[] = {
        {recorded("FT4222 A", 0x100), true, "FT4222 A 位置 0x00000100  SN S1", ""},  // held by the acquisition
        {recorded("whatever", 0x101), true, "FT4222 B 位置 0x00000101  SN S1（非数据流接口）", ""},
        {recorded("FT4222 C", 0), true, "FT4222 C 位置 0x00000200  SN S2（非数据流接口）", ""},
        {recorded("FT4222 C", 0x300), true, "FT4222 C 位置 0x00000200  SN S2（非数据流接口）",
         "位置号已变化（记录为 0x00000300，当前为 0x00000200）；同一 USB 口重插也会变化，该设备已按描述串重新匹配"},
        {recorded("FT4222 A", 0x300), false, "", kMissing},  // the only carrier is in use
        {recorded("", 0x300), false, "", kMissing},
        {recorded("", 0), false, "", kMissing},
    };
    for (const auto& c : cases) {
        const dsp::FtPresence presence = dsp::ftCheckPresence(c.item);
        EXPECT_EQ(presence.present, c.present) << c.item.description;
        EXPECT_EQ(presence.label, c.label);
        EXPECT_EQ(presence.note, c.note);
    }
    EXPECT_EQ(fakeFtCalls("FT_OpenEx"), 1);  // the acquisition's own: presence opens nothing
    EXPECT_TRUE(fakeFtIsOpen(held));

    // The identity that matched in the table now fails, since FT4222 C sits at both 0x200 and
    // 0x201 and neither can be preferred.
    fakeFtAddDevice("FT4222 C", "S3", 0x201, 0, 0);
    EXPECT_FALSE(dsp::ftCheckPresence(recorded("FT4222 C", 0x300)).present);  // two candidates

    acquisition.close();
    fakeFtReset();
    // An empty list says the device is gone; a failed enumeration must give its own reason
    // instead, so that a driver fault does not pass for an unplugged device.
    EXPECT_EQ(dsp::ftCheckPresence(recorded("FT4222 A", 0x100)).note, kMissing);
    fakeFtSetStatus("FT_CreateDeviceInfoList", 4);
    EXPECT_EQ(dsp::ftCheckPresence(recorded("FT4222 A", 0x100)).note,
              "枚举 USB 设备失败：设备已不存在（已拔出或句柄失效）（码 4）");
}

TEST_F(FtDevicesTest, ProbeThatPasses) {
    const int device = fakeFtAddDevice("FT4222 A", "S1", 0x100, 0, 0);
    const uint8_t waiting[5] = {1, 2, 3, 4, 5};
    fakeFtPushReceived(device, waiting, 5);
    fakeFtSetMaxTransfer(512);
    const dsp::FtProbeResult result = dsp::ftProbe(recorded("FT4222 A", 0x100), FtRole::SpiSlave, 2, 7);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.failedStep, "");
    EXPECT_EQ(result.chipMode, 0);
    EXPECT_EQ(result.receiveBytes, 5u);
    EXPECT_EQ(result.maxTransfer, 512u);
    EXPECT_EQ(result.libraryVersion, "0x00010428");
    EXPECT_EQ(result.chipVersion, "芯片 0x01020304");
    EXPECT_EQ(fakeFtLast("clock"), 2);
    EXPECT_EQ(fakeFtLast("cpol"), 0);  // SPI mode 7 acts as 0
    EXPECT_EQ(fakeFtLast("cpha"), 0);
    EXPECT_EQ(result.summary,
              "能开、能设成 SPI 从机（CPOL/CPHA = 0/0）、能问接收状态；此刻缓冲里有 5 字节，芯片报的单次传输上限 512 "
              "字节（AN_329 指出该值为写方向的上限；读方向的硬限制是接口的 uint16，因此采集不以该值作为判据）。"
              "这只证明 USB 与芯片之间的链路正常：板卡是否真正推送数据，只能在开始采集后确认。");
    EXPECT_FALSE(fakeFtIsOpen(device));
    EXPECT_EQ(fakeFtCalls("FT4222_UnInitialize"), 1);
    // Counts cannot be negative, so a sum of 0 proves that none of the three was called: a probe
    // does not retune or reset the device.
    EXPECT_EQ(fakeFtCalls("FT_SetUSBParameters") + fakeFtCalls("FT_SetLatencyTimer") + fakeFtCalls("FT4222_SPI_Reset"),
              0);
}

TEST_F(FtDevicesTest, ProbeStopsAtTheFirstFailingStep) {
    // Rows with a null failing call are refused by the probe itself. unInitialised is 1 from the
    // SPI slave initialisation onwards, even when that call fails, and 0 for stops before it; the
    // handle must end up closed either way.
    const struct {
        uint8_t rawMode;
        FtRole role;
        const char* failing;
        int status;
        const char* step;
        int wantStatus;
        std::string summary;
        int unInitialised;
    } cases[] = {
        {0, FtRole::I2cSlave, nullptr, 0, "选协议", 17, "I2C（从机） 这一版本还没接进来（只做了 SPI 从机）", 0},
        {0, FtRole::SpiMaster, nullptr, 0, "选协议", 17, "SPI（主机） 这一版本还没接进来（只做了 SPI 从机）", 0},
        {1, FtRole::SpiSlave, nullptr, 0, "查 MODE", 1003,
         "MODE1：3 路 SPI 主机 + GPIO（做不了从机，也做不了 I2C），做不了 SPI（从机）", 0},
        {0, FtRole::SpiSlave, "FT4222_SetClock", 1001, "设系统时钟", 1001,
         "设系统时钟 60 MHz 失败：该板卡的 MODE 引脚配置不支持此操作", 0},
        {3, FtRole::SpiSlave, "FT4222_SPISlave_InitEx", 3, "初始化为 SPI 从机", 3,
         "初始化失败：该设备未按当前角色初始化，或初始化失败（MODE 读回来 3）", 1},
        {0, FtRole::SpiSlave, "FT4222_SPISlave_SetMode", 6, "设 SPI 相位", 6, "设 CPOL/CPHA 失败：参数无效", 1},
        {0, FtRole::SpiSlave, "FT4222_SPISlave_GetRxStatus", 10, "读接收状态", 10,
         "问接收状态失败：传输失败（线路不稳定或超时过短）", 1},
        {0, FtRole::SpiSlave, "FT_OpenEx", 4, "打开设备", 4,
         "无法打开该设备：无法打开：USB 链路不通（线缆、端口或驱动）", 0},
    };
    for (const auto& c : cases) {
        fakeFtReset();
        const int device = fakeFtAddDevice("FT4222 A", "S1", 0x100, c.rawMode, 0);
        if (c.failing) fakeFtSetStatus(c.failing, c.status);
        const dsp::FtProbeResult result = dsp::ftProbe(recorded("FT4222 A", 0x100), c.role, 0, 0);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failedStep, c.step);
        EXPECT_EQ(result.status, c.wantStatus);
        EXPECT_EQ(result.summary, c.summary);
        EXPECT_FALSE(fakeFtIsOpen(device)) << c.step;
        EXPECT_EQ(fakeFtCalls("FT4222_UnInitialize"), c.unInitialised) << c.step;
        EXPECT_EQ(result.libraryVersion, "0x00010428");
        // A device that did not open has no chip version or mode to report. Even a refused
        // protocol is reported after these were read, so the other rows have them.
        if (std::string(c.step) != "打开设备") {
            EXPECT_EQ(result.chipVersion, "芯片 0x01020304");  // gathered before the failure
            EXPECT_EQ(result.rawMode, c.rawMode);
        }
    }

    fakeFtReset();
    fakeFtAddDevice("FT4222 A", "S1", 0x100, 200, 0);  // mode unreadable as a value: the mode step is skipped
    const dsp::FtProbeResult unknown = dsp::ftProbe(recorded("FT4222 A", 0x100), FtRole::SpiSlave, 0, 0);
    EXPECT_TRUE(unknown.ok) << unknown.summary;
    EXPECT_EQ(unknown.chipMode, dsp::kFtChipModeUnknown);
    EXPECT_EQ(unknown.rawMode, 200u);

    // With neither description nor location there is nothing to match, so the probe fails at the
    // opening step and does not settle for the one device present.
    const dsp::FtProbeResult nothing = dsp::ftProbe(recorded("", 0), FtRole::SpiSlave, 0, 0);
    EXPECT_EQ(nothing.failedStep, "打开设备");
    EXPECT_EQ(nothing.status, 2);
    EXPECT_EQ(nothing.summary,
              "无法打开该设备：系统中不存在该设备（未插入，或记录的身份已失效；更换 USB 口会改变位置号）");
    EXPECT_EQ(nothing.libraryVersion, "0x00010428");
    EXPECT_EQ(fakeFtCalls("FT_OpenEx"), 1);  // only the probe above: none for the empty identity
}

}  // namespace
