#include "app/main/ShownTexts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace gui {

namespace {

struct AtlasGlyph {
    const ImFontGlyph* glyph;
    float fontSize;
};

// Where the font's pen stood for the glyph and where it went next, and the glyph's quad.
struct PlacedGlyph {
    float penY, penX, nextX, size;
    ImVec2 min, max;
    unsigned codepoint;
};

uint64_t cornerKey(float u, float v) {
    uint32_t a = 0, b = 0;
    std::memcpy(&a, &u, sizeof a);
    std::memcpy(&b, &v, sizeof b);
    return uint64_t(a) << 32 | b;
}

// Every visible glyph of the font atlas by the texture coordinates of its top-left corner, which the
// font writes unchanged into the first vertex of the glyph's quad.
std::unordered_map<uint64_t, AtlasGlyph> glyphsByCorner() {
    std::unordered_map<uint64_t, AtlasGlyph> glyphs;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible) glyphs.emplace(cornerKey(g.U0, g.V0), AtlasGlyph{&g, font->FontSize});
    return glyphs;
}

void appendUtf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::string windowOf(const ImDrawList* list) {
    for (const ImGuiWindow* w : GImGui->Windows)
        if (w->DrawList == list) return w->Name;
    return "-";
}

std::vector<PlacedGlyph> glyphsOf(const ImDrawList& list, const std::unordered_map<uint64_t, AtlasGlyph>& atlas) {
    std::vector<PlacedGlyph> placed;
    const ImVector<ImDrawVert>& v = list.VtxBuffer;
    for (int i = 0; i + 3 < v.Size; ++i) {
        const auto found = atlas.find(cornerKey(v[i].uv.x, v[i].uv.y));
        if (found == atlas.end()) continue;
        const ImFontGlyph& g = *found->second.glyph;
        // A quad's top edge keeps one v and its left edge one u; clipping on the right or at the bottom
        // moves only the far corner's coordinates.
        if (v[i + 1].uv.y != g.V0 || v[i + 3].uv.x != g.U0) continue;
        float scale = 1.0f;
        if (v[i + 2].uv.y == g.V1 && g.Y1 > g.Y0)
            scale = (v[i + 2].pos.y - v[i].pos.y) / (g.Y1 - g.Y0);
        else if (v[i + 2].uv.x == g.U1 && g.X1 > g.X0)
            scale = (v[i + 2].pos.x - v[i].pos.x) / (g.X1 - g.X0);
        const float penX = v[i].pos.x - g.X0 * scale;
        placed.push_back({std::round(v[i].pos.y - g.Y0 * scale), penX, penX + g.AdvanceX * scale,
                          found->second.fontSize * scale, v[i].pos, v[i + 2].pos, g.Codepoint});
        i += 3;
    }
    return placed;
}

void appendRows(std::vector<ShownRow>& rows, const std::string& window, std::vector<PlacedGlyph> glyphs) {
    std::stable_sort(glyphs.begin(), glyphs.end(), [](const PlacedGlyph& a, const PlacedGlyph& b) {
        return a.penY != b.penY ? a.penY < b.penY : a.penX < b.penX;
    });
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const PlacedGlyph& g = glyphs[i];
        if (i == 0 || g.penY != glyphs[i - 1].penY) {
            rows.emplace_back();
            rows.back().window = window;
            rows.back().y0 = g.min.y;
            rows.back().y1 = g.max.y;
        } else if (g.penX - glyphs[i - 1].nextX > 0.1f * g.size) {
            rows.back().text += ' ';  // a blank has no glyph of its own
        }
        ShownRow& row = rows.back();
        row.glyphBytes.push_back(row.text.size());
        row.glyphLeft.push_back(g.min.x);
        row.glyphRight.push_back(g.max.x);
        appendUtf8(row.text, g.codepoint);
        row.y0 = std::min(row.y0, g.min.y);
        row.y1 = std::max(row.y1, g.max.y);
    }
}

}  // namespace

std::vector<ShownRow> shownRows() {
    std::vector<ShownRow> rows;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data || !data->Valid) return rows;
    const std::unordered_map<uint64_t, AtlasGlyph> atlas = glyphsByCorner();
    for (int l = 0; l < data->CmdListsCount; ++l)
        appendRows(rows, windowOf(data->CmdLists[l]), glyphsOf(*data->CmdLists[l], atlas));
    return rows;
}

std::string shownTexts() {
    std::string out;
    for (const ShownRow& row : shownRows()) out += row.window + '\t' + row.text + '\n';
    return out;
}

bool findShownText(const std::string& text, float& x, float& y) {
    const std::vector<ShownRow> rows = shownRows();
    // A row that is the text, such as a button's label, before a row that mentions it.
    const ShownRow* hit = nullptr;
    for (const bool whole : {true, false}) {
        for (const ShownRow& row : rows) {
            if (row.window.rfind("##Tooltip_", 0) == 0) continue;  // a tooltip is no place to click
            const bool holds = whole ? row.text == text : row.text.find(text) != std::string::npos;
            if (holds && (!hit || row.window != hit->window)) hit = &row;
        }
        if (hit) break;
    }
    if (!hit) return false;
    const size_t begin = hit->text.find(text), end = begin + text.size();
    size_t first = hit->glyphBytes.size(), last = 0;
    for (size_t g = 0; g < hit->glyphBytes.size(); ++g)
        if (hit->glyphBytes[g] >= begin && hit->glyphBytes[g] < end) {
            first = std::min(first, g);
            last = g;
        }
    if (first > last) return false;  // only blanks
    x = (hit->glyphLeft[first] + hit->glyphRight[last]) / 2;
    y = (hit->y0 + hit->y1) / 2;
    return true;
}

}  // namespace gui
