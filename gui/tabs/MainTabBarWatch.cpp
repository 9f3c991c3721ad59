// The presence watch over the applied device while acquisition is stopped.
#include "dsp/core/TranslationHook.h"
#include "dsp/sources/FtDevices.h"
#include "dsp/sources/SerialPortList.h"
#include "gui/tabs/HwFormRules.h"
#include "gui/tabs/MainTabBar.h"

// Watches the applied configuration, not the draft. With nothing applied, or no identifiable
// device, the state is reset to unwatched and present, so an old warning does not linger.
void MainTabBar::pollDeviceWatch(dsp::AcquisitionEngine& engine, double now) {
    const gui::AppConfig& applied = hwTab.applied;
    // Either a description or a non-zero location is enough to identify the interface.
    const bool ft =
        applied.kind == dsp::DeviceKind::Ft4222hSpiSlave && (!applied.ftDevice.empty() || applied.ftLocId != 0);
    const bool serial = applied.kind == dsp::DeviceKind::Serial && !applied.serial.port.empty();
    if (!hwTab.appliedOnce || (!ft && !serial)) {
        watchValid = false;
        watchPresent = true;
        watchText.clear();
        return;
    }
    // The device belongs to the engine while it acquires; its read path reports a lost device.
    if (engine.acquiring()) {
        watchValid = true;
        watchPresent = true;
        watchText.clear();
        return;
    }
    // Between checks the last result stays on show. A check at 12.3 s sets the next to 13.3 s. The
    // early returns above leave this time alone, so once acquisition has run past it, the first
    // call afterwards checks at once.
    if (nextWatchTime > now) return;
    nextWatchTime = now + 1.0;
    watchValid = true;
    if (ft) {
        const dsp::FtPresence presence = dsp::ftCheckPresence(gui::ftItemOfSelection(applied));
        watchPresent = presence.present;
        watchText = presence.present ? presence.label : presence.note;
        return;
    }
    // A lister set on the hardware tab takes precedence; without one the overload that needs only
    // the port name is used.
    watchPresent = hwTab.portLister ? dsp::serialPortPresent(*hwTab.portLister, applied.serial.port)
                                    : dsp::serialPortPresent(applied.serial.port);
    watchText = watchPresent ? dsp::serialDetailLine(applied.serial)
                             : korvessan::trFmt(
                                   "%s 现在不在清单上：USB 转串口重插之后设备名常会变，按「获取端口」看它换到了哪一个",
                                   applied.serial.port.c_str());
}
