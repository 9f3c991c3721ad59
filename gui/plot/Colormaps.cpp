/*
 * Keeps the colormaps in the current context as a list that only grows, so an index stays valid
 * once handed out. A stack of pushed indices overrides the style's colormap while it is not empty.
 * Lookups check the index first and answer a bad one with a neutral value.
 */
#include "gui/plot/Colormaps.h"

#include <algorithm>
#include <cmath>

#include "gui/plot/PlotStyle.h"

namespace gui::plot {

namespace {

std::vector<Colormap>& maps() { return currentContext()->colormaps; }

bool inRange(int index) { return index >= 0 && index < static_cast<int>(maps().size()); }

ImVec4 lerp(const ImVec4& a, const ImVec4& b, float t) {
    return ImVec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}

}  // namespace

int addColormap(const char* name, const ImVec4* colors, int count, bool qualitative) {
    // Refusing empty maps guarantees at least one entry, which the modulo in colormapColor and the
    // indexing in sampleColormap rely on.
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

// The pointer belongs to the stored name; adding a colormap can move it, so don't keep it.
const char* colormapName(int index) { return inRange(index) ? maps()[index].name.c_str() : ""; }

bool colormapQualitative(int index) { return inRange(index) && maps()[index].qualitative; }

ImVec4 colormapColor(int index, int i) {
    if (!inRange(index)) return ImVec4(0, 0, 0, 1);
    const auto& colors = maps()[index].colors;
    const int n = static_cast<int>(colors.size());
    // The second modulo handles negative `i`: with 10 entries, -1 becomes 9 and 12 becomes 2.
    return colors[((i % n) + n) % n];
}

bool setStyleColormap(int index) {
    if (!inRange(index)) return false;
    style().colormap = index;
    return true;
}

int currentColormap() {
    const auto& stack = currentContext()->colormapStack;
    return stack.empty() ? style().colormap : stack.back();
}

// The style's index is copied at the push, so a later setStyleColormap does not alter that entry.
void pushColormap(int index) { currentContext()->colormapStack.push_back(inRange(index) ? index : style().colormap); }

bool pushColormap(const char* name) {
    const int index = colormapIndex(name);
    if (index < 0) return false;
    pushColormap(index);
    return true;
}

void popColormap(int count) {
    auto& stack = currentContext()->colormapStack;
    // A negative count pops nothing, and a count of 5 with 2 pushed pops 2.
    stack.resize(stack.size() - std::min(stack.size(), static_cast<size_t>(std::max(count, 0))));
}

ImVec4 sampleColormap(float t, int index) {
    if (index < 0) index = currentColormap();
    if (!inRange(index)) return ImVec4(0, 0, 0, 1);
    const auto& colors = maps()[index].colors;
    const int n = static_cast<int>(colors.size());
    // NaN is handled first because clamp would let it through to the integer casts.
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    // With 8 entries t = 0.5 picks entry 4; t = 1 would give 8, so it is capped at 7.
    if (maps()[index].qualitative) return colors[std::min(static_cast<int>(t * n), n - 1)];
    if (n == 1) return colors[0];
    const float pos = t * static_cast<float>(n - 1);
    // The cap keeps i + 1 valid at t = 1: with 10 entries pos is 9, i is 8 and the blend lands
    // fully on entry 9.
    const int i = std::min(static_cast<int>(pos), n - 2);
    return lerp(colors[i], colors[i + 1], pos - static_cast<float>(i));
}

}  // namespace gui::plot
