/*
 * Settles the per-frame flags of a page's canvases and plots. applyFreezeRequests consumes
 * requests and updates `frozen`; applyPlotFlags then derives each plot's following from it, so
 * they are to be called in that order.
 */
#include "gui/canvas/PageFlags.h"

#include "app/services/OperationLog.h"

namespace gui {

void applyFreezeRequests(CanvasHost& host, bool playback) {
    for (WaveCanvas& canvas : host.canvases) {
        // Requests are cleared as they are read, and several in one canvas still give a single
        // flip.
        bool flip = canvas.freezeToggle;
        canvas.freezeToggle = false;
        for (Panel& panel : canvas.panels)
            if (panel.kind == PanelKind::Plot && panel.wave.freezeRequest) {
                panel.wave.freezeRequest = false;
                flip = true;
            }
        if (!flip) continue;
        canvas.frozen = !canvas.frozen;
        // Frozen analysis copies belong to one freeze, so they go on entering and on leaving it.
        for (Panel& panel : canvas.panels) {
            if (panel.kind == PanelKind::Trend) analysisClearFrozen(panel.trend);
            if (panel.kind == PanelKind::Histogram) analysisClearFrozen(panel.histogram);
            if (panel.kind == PanelKind::XY) analysisClearFrozen(panel.xy);
        }
        const char* line = playback ? (canvas.frozen ? "回放静止：内存里那一截可自由缩放平移"
                                                     : "回放恢复跟随：画面重新贴到已载入那截的末尾")
                                    : (canvas.frozen ? "画面静止：时间与数据流照常，已创建快照，可自由缩放与平移"
                                                     : "恢复跟随：接着当前时间继续滚动（时间轴不清零）");
        OperationLog::Instance().Add(LogLevel::Info, line);
    }
}

void applyPlotFlags(CanvasHost& host, bool running, bool playback, double timeOrigin) {
    for (WaveCanvas& canvas : host.canvases)
        for (Panel& panel : canvas.panels) {
            if (panel.kind != PanelKind::Plot) continue;
            panel.wave.followLatest = !canvas.frozen && (playback || running);
            // Only a running live source would overwrite what is on screen, so playback and a
            // stopped source take no snapshot.
            panel.wave.snapshotOnFreeze = !playback && running;
            panel.wave.timeOrigin = timeOrigin;
        }
}

}  // namespace gui
