#pragma once

#include <imgui.h>

// Named colormaps of the current plot context (see PlotStyle.h); indices are stable for the
// context's life. Every function here needs a current context.
namespace gui::plot {

// Adds a colormap and returns its index; a name already in use adds nothing and returns -1.
int addColormap(const char* name, const ImVec4* colors, int count, bool qualitative);

// The index of the colormap of that name, or -1.
int colormapIndex(const char* name);

int colormapCount();
// Entries of colormap `index`; 0 for an index out of range.
int colormapSize(int index);
const char* colormapName(int index);
// Entry `i` of colormap `index`, wrapping around its entries; opaque black out of range.
ImVec4 colormapColor(int index, int i);

// Makes colormap `index` the style's colormap; false (nothing changes) for an index out of range.
bool setStyleColormap(int index);

}  // namespace gui::plot
