/*
 * Changes and queries the host's canvases and their panel stacks. Indices are checked before
 * anything is touched. Changes to the canvas list end by retargeting the capture, and changes to a
 * stack clear its group's lead, since both move elements in memory.
 */
#include "gui/canvas/CanvasModel.h"

#include "app/services/LangCatalog.h"
#include "gui/canvas/FrameReadBack.h"

namespace gui {

void addCanvas(CanvasHost& host) {
    WaveCanvas canvas;
    // The serial counts on regardless of the list's size: after canvas_2 is closed, the next is
    // canvas_3, so no id returns.
    const std::string number = std::to_string(++host.canvasSerial);
    canvas.id = "canvas_" + number;
    canvas.title = "画布 " + number;
    host.canvases.push_back(std::move(canvas));
    retargetCanvasCapture(host);  // the canvases may have moved
}

bool removeCanvas(CanvasHost& host, uint64_t canvas) {
    if (canvas >= host.canvases.size()) return false;
    host.canvases.erase(host.canvases.begin() + long(canvas));
    retargetCanvasCapture(host);
    return true;
}

bool removePanel(CanvasHost& host, uint64_t canvas, uint64_t panel) {
    if (canvas >= host.canvases.size()) return false;
    WaveCanvas& target = host.canvases[canvas];
    if (panel >= target.panels.size()) return false;
    target.panels.erase(target.panels.begin() + long(panel));
    // The lead may point into the erased panel or one that has shifted.
    target.group.lead = nullptr;
    return true;
}

bool movePanel(CanvasHost& host, uint64_t canvas, uint64_t panel, bool up) {
    if (canvas >= host.canvases.size()) return false;
    WaveCanvas& target = host.canvases[canvas];
    const uint64_t count = target.panels.size();
    // With three panels, moving panel 2 down fails because 2 + 1 equals the count. An empty stack
    // already fails the first test.
    if (panel >= count || (up && panel == 0) || (!up && panel + 1 == count)) return false;
    std::swap(target.panels[panel], target.panels[up ? panel - 1 : panel + 1]);
    target.group.lead = nullptr;
    return true;
}

uint64_t panelCount(const CanvasHost& host) {
    uint64_t count = 0;
    for (const WaveCanvas& canvas : host.canvases) count += canvas.panels.size();
    return count;
}

bool hasDataTerminal(const CanvasHost& host) {
    for (const WaveCanvas& canvas : host.canvases)
        for (const Panel& panel : canvas.panels)
            if (panel.kind == PanelKind::DataTerminal) return true;
    return false;
}

std::string canvasWindowLabel(const WaveCanvas& canvas) {
    std::string label = canvas.title;
    if (canvas.frozen) label += std::string(" · ") + tr("静止");
    return label + "###" + canvas.id;
}

}  // namespace gui
