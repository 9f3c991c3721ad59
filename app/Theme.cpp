/*
 * Writes the selected theme record into the ImGui style and, when a plot context exists, into the
 * plot style and colormaps. applyTheme is the entry point: it stores the choice in g_current and
 * then runs the writers in a fixed order, since later ones replace colours set by earlier ones.
 * col and themeLineWeight look up the current record on each call, so their callers pick up a
 * change of theme at once. The ini entry is given applyTheme and currentTheme, under the type name
 * that applyTheme also looks up among ImGui's settings handlers.
 */
#include "app/Theme.h"

#include <imgui_internal.h>

#include "app/IniIdEntry.h"
#include "gui/plot/Colormaps.h"
#include "gui/plot/PlotStyle.h"

namespace gui {

namespace {

// Id of the applied record, used as an index into kRegistry, so a record's id must equal its
// position there.
int g_current = kDefaultTheme;
bool g_covered[ImGuiCol_COUNT] = {};

constexpr char kIniType[] = "Theme";

const ThemeRecord& record(int index) {
    // The unsigned casts fold both bounds into one test: -1 becomes a huge value and falls back to
    // the default theme, like an index past the end.
    return static_cast<unsigned>(index) < static_cast<unsigned>(kThemeCount) ? *kRegistry[index]
                                                                             : *kRegistry[kDefaultTheme];
}

// Linear blend, alpha included: t = 0 gives a, t = 1 gives b, and going from 0.2 to 0.6 with t =
// 0.25 gives 0.3.
ImVec4 mix(const ImVec4& a, const ImVec4& b, float t) {
    return ImVec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}

ImVec4 alpha(const ImVec4& c, float a) { return ImVec4(c.x, c.y, c.z, a); }

// Sets colours and marks them as covered. The constructor clears the marks, so they describe one
// pass; a colour written without set stays unmarked.
class ColorWriter {
public:
    explicit ColorWriter(ImVec4* colors) : colors_(colors) {
        for (bool& c : g_covered) c = false;
    }
    void set(ImGuiCol idx, const ImVec4& value) {
        colors_[idx] = value;
        g_covered[idx] = true;
    }

private:
    ImVec4* colors_;
};

// Dear ImGui 1.86 names: Tab* "Active"/"Unfocused" are the later "Selected"/"Dimmed", NavHighlight
// the later NavCursor; colours it lacks (overlines, docking, links, tree lines...) are not set.
void writeImGuiColors(const ThemeRecord& t, ImVec4* colors) {
    const ImVec4* r = t.roles;
    auto role = [r](Role x) { return r[static_cast<int>(x)]; };
    const ImVec4 text = role(Role::Text), muted = role(Role::TextMuted), window = role(Role::WindowBg),
                 frame = role(Role::FrameBg), title = role(Role::TitleBg), menu = role(Role::MenuBg),
                 border = role(Role::Border), accent = role(Role::Accent);
    ColorWriter w(colors);
    w.set(ImGuiCol_Text, text);
    w.set(ImGuiCol_TextDisabled, muted);
    w.set(ImGuiCol_WindowBg, window);
    w.set(ImGuiCol_ChildBg, window);
    w.set(ImGuiCol_PopupBg, role(Role::PopupBg));
    w.set(ImGuiCol_Border, border);
    w.set(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    w.set(ImGuiCol_FrameBg, frame);
    // Interaction states shift the base colour towards the accent, further for active than for
    // hovered, so a theme record needs no roles for them.
    w.set(ImGuiCol_FrameBgHovered, mix(frame, accent, 0.16f));
    w.set(ImGuiCol_FrameBgActive, mix(frame, accent, 0.26f));
    w.set(ImGuiCol_TitleBg, mix(title, border, 0.35f));
    w.set(ImGuiCol_TitleBgActive, title);
    w.set(ImGuiCol_TitleBgCollapsed, mix(title, window, 0.5f));
    w.set(ImGuiCol_MenuBarBg, menu);
    w.set(ImGuiCol_ScrollbarBg, title);
    w.set(ImGuiCol_ScrollbarGrab, border);
    w.set(ImGuiCol_ScrollbarGrabHovered, mix(border, text, 0.2f));
    w.set(ImGuiCol_ScrollbarGrabActive, mix(border, text, 0.35f));
    w.set(ImGuiCol_CheckMark, accent);
    w.set(ImGuiCol_SliderGrab, accent);
    w.set(ImGuiCol_SliderGrabActive, mix(accent, text, 0.25f));
    w.set(ImGuiCol_Button, mix(frame, accent, 0.14f));
    w.set(ImGuiCol_ButtonHovered, mix(frame, accent, 0.32f));
    w.set(ImGuiCol_ButtonActive, mix(frame, accent, 0.48f));
    w.set(ImGuiCol_Header, mix(window, accent, 0.16f));
    w.set(ImGuiCol_HeaderHovered, mix(window, accent, 0.3f));
    w.set(ImGuiCol_HeaderActive, mix(window, accent, 0.42f));
    w.set(ImGuiCol_Separator, border);
    w.set(ImGuiCol_SeparatorHovered, accent);
    w.set(ImGuiCol_SeparatorActive, accent);
    w.set(ImGuiCol_ResizeGrip, mix(window, accent, 0.2f));
    w.set(ImGuiCol_ResizeGripHovered, mix(window, accent, 0.4f));
    w.set(ImGuiCol_ResizeGripActive, mix(window, accent, 0.6f));
    w.set(ImGuiCol_TabHovered, mix(title, accent, 0.35f));
    w.set(ImGuiCol_Tab, title);
    w.set(ImGuiCol_TabActive, mix(menu, accent, 0.14f));
    w.set(ImGuiCol_TabUnfocused, title);
    w.set(ImGuiCol_TabUnfocusedActive, mix(menu, accent, 0.07f));
    w.set(ImGuiCol_PlotLines, role(Role::Info));
    w.set(ImGuiCol_PlotLinesHovered, accent);
    w.set(ImGuiCol_PlotHistogram, role(Role::Success));
    w.set(ImGuiCol_PlotHistogramHovered, accent);
    w.set(ImGuiCol_TableHeaderBg, mix(window, border, 0.45f));
    w.set(ImGuiCol_TableBorderStrong, border);
    w.set(ImGuiCol_TableBorderLight, mix(border, window, 0.5f));
    w.set(ImGuiCol_TableRowBg, ImVec4(0, 0, 0, 0));
    w.set(ImGuiCol_TableRowBgAlt, mix(window, text, 0.035f));
    w.set(ImGuiCol_TextSelectedBg, mix(accent, window, 0.6f));
    w.set(ImGuiCol_DragDropTarget, accent);
    w.set(ImGuiCol_NavHighlight, text);
    w.set(ImGuiCol_NavWindowingHighlight, ImVec4(0, 0, 0, 0.7f));
    w.set(ImGuiCol_NavWindowingDimBg, ImVec4(0, 0, 0, 0.2f));
    w.set(ImGuiCol_ModalWindowDimBg, ImVec4(0, 0, 0, 0.35f));
}

// Written over the blended colours for one theme. These writes bypass ColorWriter, which works
// because writeImGuiColors has already marked the same slots; a slot set here alone would be
// reported as uncovered.
void writeHighContrast(ImVec4* c) {
    const ImVec4 pale(0.925f, 0.941f, 0.957f, 1), light(0.839f, 0.863f, 0.886f, 1), button(0.894f, 0.91f, 0.925f, 1),
        mid(0.808f, 0.839f, 0.871f, 1), dark(0.69f, 0.745f, 0.8f, 1), darker(0.588f, 0.659f, 0.729f, 1);
    c[ImGuiCol_FrameBgHovered] = pale;
    c[ImGuiCol_FrameBgActive] = light;
    c[ImGuiCol_TableRowBgAlt] = light;
    c[ImGuiCol_Button] = button;
    c[ImGuiCol_ButtonHovered] = mid;
    c[ImGuiCol_Header] = mid;
    c[ImGuiCol_TableHeaderBg] = mid;
    c[ImGuiCol_TextSelectedBg] = mid;
    c[ImGuiCol_ButtonActive] = dark;
    c[ImGuiCol_HeaderHovered] = dark;
    c[ImGuiCol_HeaderActive] = darker;
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(1, 1, 1, 0.55f);
}

void writeSizes(const ThemeRecord& t, ImGuiStyle& s) {
    s.WindowRounding = t.windowRounding;
    s.ChildRounding = t.childRounding;
    s.PopupRounding = t.popupRounding;
    s.FrameRounding = t.frameRounding;
    s.ScrollbarRounding = t.scrollbarRounding;
    s.GrabRounding = t.grabRounding;
    s.TabRounding = t.tabRounding;
    // Compares addresses, not contents, so t must be the record itself and not a copy.
    const float borders = &t == &kDaylight ? 2.0f : 1.0f;
    s.WindowBorderSize = borders;
    s.ChildBorderSize = borders;
    s.PopupBorderSize = borders;
    s.FrameBorderSize = borders;
}

void writePlotStyle(const ThemeRecord& t) {
    plot::PlotStyle& ps = plot::style();
    // Must come before the assignments below, which replace four of the plot colours, and after
    // the ImGui colours are written.
    plot::deriveColorsFromImGui(ps);
    const ImVec4* r = t.roles;
    ps.colors[plot::PlotCol_AxisText] = r[static_cast<int>(Role::TextSecondary)];
    ps.colors[plot::PlotCol_AxisGrid] = r[static_cast<int>(Role::Grid)];
    ps.colors[plot::PlotCol_Selection] = alpha(r[static_cast<int>(Role::Selection)], &t == &kDaylight ? 0.40f : 0.28f);
    ps.colors[plot::PlotCol_Crosshairs] = alpha(r[static_cast<int>(Role::Accent)], 0.7f);
    plot::setStyleColormap(plot::colormapIndex(t.key));
}

IniIdEntry g_iniEntry{kIniType, kDefaultTheme, kThemeCount, applyTheme, currentTheme};

}  // namespace

void applyTheme(int index) {
    const ThemeRecord& t = record(index);
    // Taken from the record and not from index, so an index out of range stores the id of the
    // default theme.
    g_current = t.id;
    const bool plotting = plot::currentContext() != nullptr;
    // Registered ahead of writePlotStyle, which looks the colormap up by the theme's key. Without
    // a plot context both steps are skipped, and plots take the theme at the next applyTheme call
    // made with one.
    if (plotting) registerThemeColormaps();
    ImGuiStyle& style = ImGui::GetStyle();
    writeImGuiColors(t, style.Colors);
    if (&t == &kDaylight) writeHighContrast(style.Colors);
    writeSizes(t, style);
    if (plotting) writePlotStyle(t);
    // Until the handler is installed, ImGui has nothing that would save the choice, so the
    // settings stay unmarked.
    if (ImGui::FindSettingsHandler(kIniType)) ImGui::MarkIniSettingsDirty();
}

int currentTheme() { return g_current; }

ImVec4 col(Role role) {
    const int i = static_cast<int>(role);
    // A role out of range falls back to the first entry instead of reading outside the array.
    return record(g_current).roles[i >= 0 && i < kRoleCount ? i : 0];
}

float themeLineWeight() { return record(g_current).lineWeight; }

void registerThemeColormaps() {
    for (const ThemeRecord* t : kRegistry) {
        // applyTheme comes through here on each call made with a plot context, so a key whose
        // colormap already has the palette's size is skipped and not added twice.
        if (plot::colormapSize(plot::colormapIndex(t->key)) == kPaletteSize) continue;
        plot::addColormap(t->key, t->palette, kPaletteSize, true);
    }
}

void installThemeIniHandler() { installIniIdEntry(g_iniEntry); }

// Returns 0 before the first applyTheme, as no mark is set yet, and -1 once the whole range has
// been written. If ImGui gains a colour that writeImGuiColors does not set, its index shows up
// here.
int firstUncoveredImGuiCol() {
    for (int i = 0; i < ImGuiCol_COUNT; ++i)
        if (!g_covered[i]) return i;
    return -1;
}

}  // namespace gui
