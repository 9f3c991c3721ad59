/*
 * Keeps the current plotting context in one file-wide pointer and fills a style's colours from
 * Dear ImGui's. style() reads through that pointer, so a context must be current before it is
 * called. Colours are copied, not linked: a later change of Dear ImGui's theme reaches a plot
 * style through another call of deriveColorsFromImGui.
 */
#include "gui/plot/PlotStyle.h"

#include "gui/plot/Colormaps.h"
#include "gui/plot/PlotState.h"

namespace gui::plot {

namespace {

Context* g_context = nullptr;

ImVec4 withAlpha(ImVec4 c, float alpha) { return ImVec4(c.x, c.y, c.z, alpha); }

}  // namespace

// Both are defined here, where PlotState.h makes detail::Plots complete; unique_ptr could not
// delete the type that the header only declares.
Context::Context() : plots(std::make_unique<detail::Plots>()) {}
Context::~Context() = default;

Context* createContext() {
    Context* ctx = new Context();
    deriveColorsFromImGui(ctx->style);
    g_context = ctx;
    // Is handed no context, so the new one has to be current by now.
    addBuiltinColormaps();
    return ctx;
}

void destroyContext(Context* ctx) {
    if (!ctx) ctx = g_context;
    // Destroying a context that is not current leaves the current one in place. With no argument
    // and no current context, delete gets null and does nothing.
    if (ctx == g_context) g_context = nullptr;
    delete ctx;
}

Context* currentContext() { return g_context; }
void setCurrentContext(Context* ctx) { g_context = ctx; }

PlotStyle& style() { return g_context->style; }

void deriveColorsFromImGui(PlotStyle& s) {
    const ImVec4* im = ImGui::GetStyle().Colors;
    ImVec4* c = s.colors;
    c[PlotCol_FrameBg] = im[ImGuiCol_FrameBg];
    c[PlotCol_PlotBg] = withAlpha(im[ImGuiCol_WindowBg], im[ImGuiCol_WindowBg].w * 0.5f);
    c[PlotCol_PlotBorder] = im[ImGuiCol_Border];
    c[PlotCol_LegendBg] = im[ImGuiCol_PopupBg];
    c[PlotCol_LegendBorder] = im[ImGuiCol_Border];
    c[PlotCol_LegendText] = im[ImGuiCol_Text];
    c[PlotCol_TitleText] = im[ImGuiCol_Text];
    c[PlotCol_InlayText] = im[ImGuiCol_Text];
    c[PlotCol_AxisText] = im[ImGuiCol_Text];
    c[PlotCol_AxisGrid] = withAlpha(im[ImGuiCol_Text], 0.25f);
    // Copies the grid entry, so that one must be set first.
    c[PlotCol_AxisTick] = c[PlotCol_AxisGrid];
    c[PlotCol_AxisBg] = ImVec4(0, 0, 0, 0);
    c[PlotCol_AxisBgHovered] = im[ImGuiCol_ButtonHovered];
    c[PlotCol_AxisBgActive] = im[ImGuiCol_ButtonActive];
    c[PlotCol_Selection] = ImVec4(1, 1, 0, 1);
    c[PlotCol_Crosshairs] = withAlpha(im[ImGuiCol_Border], 0.5f);
}

}  // namespace gui::plot
