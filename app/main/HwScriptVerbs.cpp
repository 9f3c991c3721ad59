/*
 * Runs script commands against the hardware tab: edits its draft, presses apply, aims the pointer,
 * opens sections and writes a line-based text dump. hw-set changes only the draft; the applied
 * configuration is left to hw-apply, which goes through the tab's own pressApply. The check that
 * decides whether applying is allowed is shared by hw-apply and the dump, so both give the same
 * answer for the same draft and source.
 */
#include "app/main/HwScriptVerbs.h"

#include <fstream>
#include <sstream>

#include "app/main/CanvasScriptVerbs.h"
#include "gui/tabs/HwFormRules.h"

namespace gui {

namespace {

// Text that does not start with a number gives 0 and does not throw, because setField converts the
// value before it knows whether the field is a number or a text such as a port name.
double numberOf(const std::string& text) {
    try {
        return std::stod(text);
    } catch (const std::exception&) {
        return 0;
    }
}

bool setField(AppConfig& c, const std::string& field, const std::string& value) {
    const double v = numberOf(value);
    // Whole-number fields drop the fraction: 3.9 becomes 3.
    const auto whole = static_cast<long long>(v);
    if (field == "kind") {
        // The kind goes through its row in the tab's list and back, so a kind without a row is
        // refused and the draft stays as it was.
        const int row = hwKindIndex(static_cast<dsp::DeviceKind>(whole));
        if (row < 0) return false;
        c.kind = hwKindAt(row);
    } else if (field == "comm-rate") {
        setCommRate(c, v);
    } else if (field == "oversample") {
        setOverSample(c, whole);
    } else if (field == "digital-bits") {
        setDigitalBits(c, whole);
    } else if (field == "analog-count") {
        setAnalogCount(c, whole);
    } else if (field == "frames-per-read") {
        setFramesPerRead(c, whole);
    } else if (field == "warmup-frames") {
        setWarmupFrames(c, whole);
    } else if (field == "max-view") {
        setMaxViewSeconds(c, v);
    } else if (field == "signal-class") {
        setSignalClass(c, static_cast<uint8_t>(whole));
    } else if (field == "serial-port") {
        c.serial.port = value;
    } else if (field == "baud") {
        c.serial.baud = static_cast<uint32_t>(whole);
    } else if (field == "host") {
        c.netHost = value;
    } else if (field == "port") {
        c.netPort = static_cast<uint16_t>(whole);
    } else if (field == "analog-name") {  // "analog-name N text", N from 0
        std::istringstream words(value);
        size_t index = 0;
        std::string name;
        // The name is a single word and ends at the first blank. The index must address an
        // existing name; the list is not extended here.
        if (!(words >> index >> name) || index >= c.analogNames.size()) return false;
        c.analogNames[index] = name;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool runHwVerb(MainTabBar& tabBar, const StatusInput& status, const std::string& verb, const std::string& arg,
               int windowX, int windowY) {
    TabItemHWCfg& tab = tabBar.hwTab;
    if (verb == "hw-set") {
        std::istringstream words(arg);
        std::string field, value;
        words >> field;
        std::getline(words >> std::ws, value);
        return setField(tab.draft, field, value);
    }
    dsp::FrameLayout layout;
    std::string message;
    // Computed on each call after hw-set has been ruled out, so it reflects the draft as earlier
    // hw-set commands left it. A file source blocks applying even when the draft is valid. The
    // layout and message are needed for the call but not used further.
    const bool applicable = tab.validateDraftForApply(layout, message) && !tabBar.sourceState.isFileSource();
    if (verb == "hw-apply") {
        if (!applicable) return false;
        tab.pressApply();
        return true;
    }
    if (verb == "hw-point") {
        // The stored points are already centres, so only the window's position is added: x 120.7
        // in a window at 50 gives 170. A name without an entry fails.
        const auto at = tab.itemCentres.find(arg);
        if (at == tab.itemCentres.end()) return false;
        return xdotool(
            {"mousemove", std::to_string(int(at->second.x) + windowX), std::to_string(int(at->second.y) + windowY)});
    }
    if (verb == "hw-open") {
        tab.openSection(arg);
        return true;
    }
    // From here on the verb is dump-hw; other names have been answered above or end here.
    if (verb != "dump-hw") return false;
    std::ofstream out(arg, std::ios::binary | std::ios::trunc);
    for (const std::string& section : tab.frameSections) out << "section " << section << "\n";
    out << "chip " << tab.chipText << "\n";
    out << "apply " << (applicable ? "enabled" : "disabled") << "\n";
    out << "watch " << tabBar.watchValid << " " << tabBar.watchPresent << " " << tabBar.watchText << "\n";
    out << "serial-draft " << tab.draft.serial.port << "\n";
    // Before the first apply the applied port is written as an empty text, which keeps `applied`
    // from being read as a configuration in use. The net-applied line follows the same rule.
    out << "serial-applied " << (tab.appliedOnce ? tab.applied.serial.port : std::string()) << "\n";
    out << "serial-line " << tab.serialQuickKind << " " << tab.serialQuickText << "\n";
    out << "apply-error " << tab.lastApplyError << "\n";
    out << "net-draft " << tab.draft.netHost << ":" << tab.draft.netPort << "\n";
    out << "net-applied " << (tab.appliedOnce ? tab.applied.netHost + ":" + std::to_string(tab.applied.netPort) : "")
        << "\n";
    out << "analog-count " << tab.draft.analogCount << " " << (tab.draft.signalClass == 1 ? "three-phase" : "periodic")
        << "\n";
    for (const StatusItem& item : statusItems(status))
        if (!item.separator) out << "status " << item.text << "\n";
    // False when the file could not be opened, since the writes above then leave the stream
    // failed.
    return static_cast<bool>(out);
}

// Ends with a null pointer in place of a count. A verb added to runHwVerb belongs here too.
const char* const* hwVerbs() {
    static const char* const verbs[] = {"hw-set", "hw-apply", "hw-point", "hw-open", "dump-hw", nullptr};
    return verbs;
}

}  // namespace gui
