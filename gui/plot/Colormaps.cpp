#include "gui/plot/Colormaps.h"

#include "gui/plot/PlotStyle.h"

namespace gui::plot {

namespace {

std::vector<Colormap>& maps() { return currentContext()->colormaps; }

bool inRange(int index) { return index >= 0 && index < static_cast<int>(maps().size()); }

}  // namespace

int addColormap(const char* name, const ImVec4* colors, int count, bool qualitative) {
    if (!name || !name[0] || count <= 0 || colormapIndex(name) >= 0) return -1;
    maps().push_back(Colormap{name, std::vector<ImVec4>(colors, colors + count), qualitative});
    return static_cast<int>(maps().size()) - 1;
}

int colormapIndex(const char* name) {
    if (!name) return -1;
    const auto& all = maps();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].name == name) return static_cast<int>(i);
    return -1;
}

int colormapCount() { return static_cast<int>(maps().size()); }

int colormapSize(int index) { return inRange(index) ? static_cast<int>(maps()[index].colors.size()) : 0; }

const char* colormapName(int index) { return inRange(index) ? maps()[index].name.c_str() : ""; }

ImVec4 colormapColor(int index, int i) {
    if (!inRange(index)) return ImVec4(0, 0, 0, 1);
    const auto& colors = maps()[index].colors;
    const int n = static_cast<int>(colors.size());
    return colors[((i % n) + n) % n];
}

bool setStyleColormap(int index) {
    if (!inRange(index)) return false;
    style().colormap = index;
    return true;
}

}  // namespace gui::plot
