/*
 * Keeps a table of operations indexed by panel kind and looks them up for the host, including the
 * notice sent when panels leave.
 */
#include "gui/canvas/PanelKindOps.h"

#include <array>

namespace gui {

namespace {

std::array<PanelKindOps, kPanelKindCount>& table() {
    // Built on first use, so installation during static initialization finds it ready.
    static std::array<PanelKindOps, kPanelKindCount> ops;
    return ops;
}

}  // namespace

void setPanelKindOps(PanelKind kind, const PanelKindOps& ops) {
    if (uint32_t(kind) < kPanelKindCount) table()[uint32_t(kind)] = ops;
}

const PanelKindOps& panelKindOps(PanelKind kind) {
    // Static because a reference to it is returned.
    static const PanelKindOps none;
    return uint32_t(kind) < kPanelKindCount ? table()[uint32_t(kind)] : none;
}

void panelLeaving(Panel& panel, const ToolbarContext& context) {
    // Kinds without a `leaving` operation have nothing to stop and are skipped.
    if (const auto leaving = panelKindOps(panel.kind).leaving) leaving(panel, context);
}

void panelsLeaving(WaveCanvas& canvas, const ToolbarContext& context) {
    for (Panel& panel : canvas.panels) panelLeaving(panel, context);
}

}  // namespace gui
