/*
 * Builds display strings from a trace's or panel's current values and changes neither.
 * formatPlotReadout prints the cursor distances as stored, so cursorReadout must have refreshed
 * them first.
 */
#include "gui/panels/WaveReadout.h"

#include <cstdio>

#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/FreezeControl.h"

namespace gui {

const char* waveTraceLabel(const TraceBind& trace, char* buffer, size_t size) {
    // The result points into the trace or into the buffer, so it lives no longer than its source.
    if (!trace.name.empty()) return trace.name.c_str();
    std::snprintf(buffer, size, "CH%u", unsigned(trace.channel) + 1);
    return buffer;
}

std::string waveScaleSuffix(double gain, double offset) {
    char text[64] = "";
    // The offset is tested first, so a gain of 1 is still written beside it: 1 and -0.5 give " ×1
    // -0.5".
    if (offset != 0)
        std::snprintf(text, sizeof text, " ×%.4g %+.4g", gain, offset);
    else if (gain != 1)
        std::snprintf(text, sizeof text, " ×%.4g", gain);
    return text;
}

std::string formatPlotReadout(const WaveWidget& w) {
    using korvessan::trFmt;
    std::string out =
        trFmt("该面板：%s（%s）\n", trData(w.title.c_str()), freezeStateText(!w.followLatest, w.snapshotTaken));
    out += trFmt("可见区间：%.6f 到 %.6f s，共 %.6f s\n", w.visibleT0, w.visibleT1, w.visibleT1 - w.visibleT0);
    out += trFmt("一屏：%.3f s，采样率：%.0f Hz\n", w.windowSeconds, w.sampleRate);
    if (w.cursorsOn) {
        out += trFmt("游标 A：%.6f s，B：%.6f s\n", w.cursorA, w.cursorB);
        // Cursors 0.25 s apart at 1000 Hz read as 250 points and 4 Hz.
        out += trFmt("ΔX = %.6f s（%.0f 点）  1/ΔX = %.4f Hz\n", w.deltaX, w.sampleRate * w.deltaX, w.inverseDeltaX);
    } else {
        out += tr("游标没开\n");
    }
    std::string names;
    for (const TraceBind& t : w.traces) {
        if (t.hidden || t.name.empty()) continue;
        if (!names.empty()) names += " / ";
        names += t.name;
    }
    out += trFmt("曲线：%s\n", names.empty() ? tr("没有显示中的曲线") : names.c_str());
    return out;
}

}  // namespace gui
