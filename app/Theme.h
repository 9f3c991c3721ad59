#pragma once

#include <imgui.h>

// The four colour themes. Windows and panels never store colours: they ask for a role's colour
// every frame, so a theme change recolours everything at once. Interface thread only.
namespace gui {

enum class Role : int {
    Text = 0,
    TextSecondary = 1,
    TextMuted = 2,
    Error = 3,
    Warning = 4,
    Success = 5,
    Info = 6,
    Neutral = 7,
    Accent = 8,
    AccentAlt = 9,
    AccentWarm = 10,
    Selection = 11,
    TitleBg = 12,
    MenuBg = 13,
    WindowBg = 14,
    FrameBg = 15,
    PopupBg = 16,
    Border = 17,
    Grid = 18,
};
constexpr int kRoleCount = 19;
constexpr int kPaletteSize = 10;

struct ThemeRecord {
    int id;
    const char* key;    // stable key and the name of its plot colormap
    const char* label;  // menu label, a catalog key
    ImVec4 roles[kRoleCount];
    ImVec4 palette[kPaletteSize];
    float lineWeight;
    float windowRounding, childRounding, popupRounding, frameRounding, scrollbarRounding, grabRounding, tabRounding;
};

extern const ThemeRecord kPaper;
extern const ThemeRecord kGraphite;
extern const ThemeRecord kDaylight;
extern const ThemeRecord kNeon;
constexpr int kThemeCount = 4;
constexpr int kDefaultTheme = 3;
// By index: 0 paper, 1 graphite, 2 daylight, 3 neon.
extern const ThemeRecord* const kRegistry[kThemeCount];

// Applies theme `index` to the current Dear ImGui context (and plot context, when there is
// one); an index outside 0..3 applies neon.
void applyTheme(int index);
int currentTheme();
ImVec4 col(Role role);
float themeLineWeight();

// Adds each theme's palette to the current plot context as a colormap named by its key, unless
// one of that name with 10 entries is there already.
void registerThemeColormaps();

// Registers the "Theme" ini entry with the current Dear ImGui context; a second call does nothing.
void installThemeIniHandler();

// The first Dear ImGui colour the last applied theme left alone, or -1 when it set them all.
int firstUncoveredImGuiCol();

}  // namespace gui
