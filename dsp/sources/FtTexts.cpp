/*
 * Turns status numbers, chip modes, roles and device entries into translated text, and answers
 * small questions about modes, interfaces and clocks. The functions keep no state and can be
 * called in any order. Values outside the known ones end in a default branch instead of failing.
 * Texts for a failed open are chosen first by their own table, which hands the remaining numbers
 * to the general one.
 */
#include <cstdio>

#include "dsp/core/TranslationHook.h"
#include "dsp/sources/Ft4222h.h"

namespace dsp {

// Several statuses share one sentence, so the number can't be recovered from the text.
std::string ftStatusText(int32_t status) {
    using korvessan::trText;
    switch (status) {
        case 0:
            return trText("正常");
        case 1:
        case 2:
        case 4:
            return trText("设备已不存在（已拔出或句柄失效）");
        case 3:
            return trText("该设备未按当前角色初始化，或初始化失败");
        case 5:
            return trText("系统资源不足（USB 栈或内存）");
        case 6:
        case 16:
            return trText("参数无效");
        case 10:
        case 1011:
            return trText("传输失败（线路不稳定或超时过短）");
        case 17:
        case 1000:
        case 1001:
        case 1003:
        case 1004:
        case 1005:
        case 1006:
        case 1012:
        case 1013:
        case 1021:
            return trText("该板卡的 MODE 引脚配置不支持此操作");
        case 19:
            return trText("设备清单尚未建立（须先执行枚举）");
        case 1009:
            return trText("传入了空指针（程序错误，非设备错误）");
        case 1010:
            return trText("单次请求超过芯片上限");
        default:
            return trText("未知错误");
    }
}

// The same number reads differently when it comes from opening. Status 3 means a missing role
// initialisation in the general table, but a device in use or a dead handle here; status 6 has no
// entry here and gets the general text for an invalid parameter.
std::string ftOpenFailText(int32_t status) {
    using korvessan::trText;
    switch (status) {
        case 1:
        case 3:
            return trText("无法打开：该设备被其他程序占用，或句柄已失效");
        case 2:
            return trText("系统中不存在该设备（未插入，或记录的身份已失效；更换 USB 口会改变位置号）");
        case 4:
            return trText("无法打开：USB 链路不通（线缆、端口或驱动）");
        case 5:
            return trText("无法打开：系统资源不足（USB 栈或内存）");
        default:
            return ftStatusText(status);
    }
}

std::string ftChipModeText(FtChipMode mode) {
    using korvessan::trText;
    switch (mode) {
        case 0:
            return trText("MODE0：1 路 SPI/I2C + 1 路 GPIO（能做 SPI 从机）");
        case 1:
            return trText("MODE1：3 路 SPI 主机 + GPIO（做不了从机，也做不了 I2C）");
        case 2:
            return trText("MODE2：4 路 SPI 主机（做不了从机，也没有 GPIO）");
        case 3:
            return trText("MODE3：只有 1 路 SPI/I2C（能做 SPI 从机）");
        default:
            return trText("MODE 读不到（或读回来的值不在 0~3）");
    }
}

std::string ftRoleName(FtRole role) {
    using korvessan::trText;
    switch (role) {
        case FtRole::SpiSlave:
            return trText("SPI（从机）");
        case FtRole::SpiMaster:
            return trText("SPI（主机）");
        case FtRole::I2cMaster:
            return trText("I2C（主机）");
        default:
            return trText("I2C（从机）");
    }
}

std::vector<FtRole> ftSelectableRoles(FtChipMode mode) {
    // Modes 0 and 3 offer every role, 1 and 2 only SPI master; of these only SPI slave is implemented.
    if (mode == 0 || mode == 3) return {FtRole::SpiSlave};
    // An empty list means no role can be offered, which also covers a mode that could not be read.
    return {};
}

bool ftIsDataInterface(const std::string& description) {
    const size_t size = description.size();
    // Only a space followed by one last character counts as an interface suffix: "X A" is
    // accepted, "X B" is not, and "XB" passes as having no suffix. The size test comes first
    // because `size - 2` would wrap around on a shorter string.
    if (size >= 2 && description[size - 2] == ' ') return description[size - 1] == 'A' || description[size - 1] == 'a';
    return true;
}

unsigned ftClockMhz(FtSysClock clock) {
    switch (clock) {
        case 1:
            return 24;
        case 2:
            return 48;
        case 3:
            return 80;
        // Any value without a case of its own reads as 60.
        default:
            return 60;
    }
}

std::string ftLocationText(uint32_t locationId) {
    // The text takes ten characters and the terminator, so 16 bytes are enough.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", locationId);
    return text;
}

std::string FtDeviceItem::label() const {
    std::string text = description.empty() ? korvessan::trText("（无法读取描述串）") : description;
    std::string location = korvessan::trFmt(" 位置 0x%08X", locationId);
    // The location piece has 31 bytes at most; a cut never splits a UTF-8 character.
    if (location.size() > 31) {
        // `location[cut]` is the first byte to be dropped. While it is a UTF-8 continuation byte,
        // the cut moves back to the start of that character: one occupying bytes 30 to 32 moves
        // the cut from 31 to 30 and is dropped whole.
        size_t cut = 31;
        while (cut > 0 && (static_cast<unsigned char>(location[cut]) & 0xC0) == 0x80) --cut;
        location.resize(cut);
    }
    text += location;
    if (!serial.empty()) text += "  SN " + serial;
    if (!dataInterface) text += korvessan::trText("（非数据流接口）");
    return text;
}

}  // namespace dsp
