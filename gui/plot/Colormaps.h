#pragma once

#include <imgui.h>

// Named colormaps of the current plot context (see PlotStyle.h); indices are stable for the
// context's life. Every function here needs a current context.
namespace gui::plot {

// Registered by createContext, before any other, at these indices.
enum BuiltinColormap : int {
    Colormap_Deep = 0,  // qualitative
    Colormap_Dark = 1,
    Colormap_Pastel = 2,
    Colormap_Paired = 3,
    Colormap_Viridis = 4,  // continuous
    Colormap_Plasma = 5,
    Colormap_BuiltinCount = 6
};

// Adds a colormap and returns its index; a name already in use adds nothing and returns -1.
int addColormap(const char* name, const ImVec4* colors, int count, bool qualitative);

// The index of the colormap of that name, or -1.
int colormapIndex(const char* name);

int colormapCount();
// Entries of colormap `index`; 0 for an index out of range.
int colormapSize(int index);
const char* colormapName(int index);
// Whether colormap `index` holds distinct colours for series rather than a continuous scale.
bool colormapQualitative(int index);
// Entry `i` of colormap `index`, wrapping around its entries; opaque black out of range.
ImVec4 colormapColor(int index, int i);

// Makes colormap `index` the style's colormap; false (nothing changes) for an index out of range.
bool setStyleColormap(int index);

// The colormap items and scales use now: the innermost pushed one, else the style's.
int currentColormap();
// Makes colormap `index` current until the matching pop; an index out of range pushes the style's
// colormap, so pushes and pops stay paired.
void pushColormap(int index);
// By name; false (and nothing pushed) when no colormap has that name.
bool pushColormap(const char* name);
// Pops `count` pushed colormaps (no more than were pushed).
void popColormap(int count = 1);

// The colour at `t` (clamped to [0, 1]) of colormap `index` (the current one when -1): a continuous
// colormap interpolates linearly between its neighbouring entries, which sit evenly from 0 to 1; a
// qualitative one gives the entry whose equal share of [0, 1] holds t.
ImVec4 sampleColormap(float t, int index = -1);

// Registers the built-in colormaps (createContext does).
void addBuiltinColormaps();

}  // namespace gui::plot
