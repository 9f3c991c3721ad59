/*
 * Writes line segments and turned text straight into a draw list's vertex and index buffers, and
 * works out where annotation boxes and legend columns go. For a line, drawLine picks one look for
 * all segments, reserves a batch, has each segment written, and returns the space that skipped
 * segments left over. Both drawing paths ask hasRoom before reserving, because indices may be only
 * 16 bits wide. The placement helpers depend on their arguments alone.
 */
#include "gui/plot/PlotDraw.h"

#include <algorithm>
#include <cmath>

#include "gui/plot/LineLod.h"

namespace gui::plot::detail {

namespace {

constexpr int kIndexLimit = 1 << 16;
// Left for the legend, labels and whatever the window draws after a plot.
constexpr int kTextReserve = 4096;
// Segments written per reservation: at most eight vertices each, far below 64 Ki.
constexpr size_t kSegmentBatch = 4096;

// One segment's vertices and indices, in one of three looks.
struct SegmentWriter {
    ImDrawList* dl;
    ImU32 color;
    ImU32 clear;  // the colour with no alpha, for the outer edge of the fringe
    float half;   // half the weight
    enum Kind { kTexture, kFringe, kPlain } kind;
    ImVec2 uv0, uv1;  // across the line (kTexture), or the white pixel twice

    // These counts must equal what write emits, since drawLine reserves and gives back space by
    // them. A fringe has four vertices at each end and three strips of two triangles, hence 8 and
    // 18.
    int vertices() const { return kind == kFringe ? 8 : 4; }
    int indices() const { return kind == kFringe ? 18 : 6; }

    // The points must differ, or the division by the length fails; drawLine filters equal ones
    // out.
    void write(ImVec2 a, ImVec2 b) const {
        float dx = b.x - a.x, dy = b.y - a.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        dx /= len;
        dy /= len;
        // Square ends half the weight long close the corners where segments meet.
        a = ImVec2(a.x - dx * half, a.y - dy * half);
        b = ImVec2(b.x + dx * half, b.y + dy * half);
        // Read after the reservation, which may restart the numbering, and before the first
        // vertex, because each PrimWriteVtx advances the counter.
        const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
        if (kind == kFringe) {
            // The solid core ends half a pixel inside the true edge and fades out over one pixel.
            // Weight 3 gives inner 1 and outer 2; weight 1 gives inner 0 and outer 1, a pure fade
            // from the centre line.
            const float inner = std::max(half - 0.5f, 0.0f), outer = inner + 1.0f;
            const ImVec2 ni(-dy * inner, dx * inner), no(-dy * outer, dx * outer);
            const ImVec2 pos[8] = {{a.x + no.x, a.y + no.y}, {a.x + ni.x, a.y + ni.y}, {a.x - ni.x, a.y - ni.y},
                                   {a.x - no.x, a.y - no.y}, {b.x + no.x, b.y + no.y}, {b.x + ni.x, b.y + ni.y},
                                   {b.x - ni.x, b.y - ni.y}, {b.x - no.x, b.y - no.y}};
            // Vertices 0 to 3 run across the line at one end and 4 to 7 at the other. The
            // outermost of each four are clear, which makes the fade.
            for (int i = 0; i < 8; ++i) dl->PrimWriteVtx(pos[i], uv0, (i % 4 == 0 || i % 4 == 3) ? clear : color);
            static const int kStrips[18] = {0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6};
            for (const int i : kStrips) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
            return;
        }
        // The textured quad is a pixel wider on each side, leaving room for the soft edge held in
        // the texture.
        const float w = kind == kTexture ? half + 1.0f : half;
        const ImVec2 n(-dy * w, dx * w);
        dl->PrimWriteVtx(ImVec2(a.x + n.x, a.y + n.y), uv0, color);
        dl->PrimWriteVtx(ImVec2(b.x + n.x, b.y + n.y), uv0, color);
        dl->PrimWriteVtx(ImVec2(b.x - n.x, b.y - n.y), uv1, color);
        dl->PrimWriteVtx(ImVec2(a.x - n.x, a.y - n.y), uv1, color);
        for (const int i : {0, 1, 2, 0, 2, 3}) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    }
};

SegmentWriter segmentWriter(ImDrawList* dl, ImU32 color, float weight) {
    SegmentWriter w{dl,
                    color,
                    color & ~IM_COL32_A_MASK,
                    weight * 0.5f,
                    SegmentWriter::kPlain,
                    dl->_Data->TexUvWhitePixel,
                    dl->_Data->TexUvWhitePixel};
    // Rounds to the nearest whole width, so 1.4 uses profile 1 and 1.5 uses profile 2. A weight
    // under 0.5 rounds to 0 and goes on to the fringe or plain look.
    const int rounded = static_cast<int>(weight + 0.5f);
    if ((dl->Flags & ImDrawListFlags_AntiAliasedLinesUseTex) && rounded >= 1 &&
        rounded < IM_DRAWLIST_TEX_LINES_WIDTH_MAX) {
        // The font atlas holds an anti-aliased profile across a line of each whole width.
        const ImVec4 uvs = dl->_Data->TexUvLines[rounded];
        w.kind = SegmentWriter::kTexture;
        w.uv0 = ImVec2(uvs.x, uvs.y);
        w.uv1 = ImVec2(uvs.z, uvs.w);
    } else if (dl->Flags & ImDrawListFlags_AntiAliasedLines) {
        w.kind = SegmentWriter::kFringe;
    }
    return w;
}

}  // namespace

bool hasRoom(const ImDrawList* dl, int vertices) {
    if (sizeof(ImDrawIdx) > 2) return true;
    // With vertex offsets a reservation can start over at index 0, so only this call's own size
    // counts.
    if (dl->Flags & ImDrawListFlags_AllowVtxOffset) return vertices < kIndexLimit;
    // Without them the whole list shares one numbering, and the limit is 65536 - 4096 = 61440. A
    // list at 61400 takes 39 more vertices but not 40.
    return static_cast<int>(dl->_VtxCurrentIdx) + vertices < kIndexLimit - kTextReserve;
}

void drawLine(ImDrawList* dl, const std::vector<ImVec2>& points, ImU32 color, float weight) {
    const SegmentWriter writer = segmentWriter(dl, color, weight);
    const size_t n = points.size();
    size_t i = 0;
    // Testing i + 1 rather than n - 1 keeps an empty list from wrapping around. 5000 points make
    // 4999 segments, written as 4096 and then 903.
    while (i + 1 < n) {
        const int batch = static_cast<int>(std::min(kSegmentBatch, n - 1 - i));
        if (!hasRoom(dl, batch * writer.vertices())) return;
        dl->PrimReserve(batch * writer.indices(), batch * writer.vertices());
        int written = 0;
        for (int k = 0; k < batch; ++k, ++i) {
            const ImVec2 a = points[i], b = points[i + 1];
            // A line break drops both segments that touch it. Equal points have no direction to
            // build a quad from.
            if (isLineBreak(a) || isLineBreak(b) || (a.x == b.x && a.y == b.y)) continue;
            writer.write(a, b);
            ++written;
        }
        // Written segments are packed at the front of the reservation, so the unused tail can be
        // handed back. Left in place, it would be drawn as stray triangles.
        dl->PrimUnreserve((batch - written) * writer.indices(), (batch - written) * writer.vertices());
    }
}

void addTextVertical(ImDrawList* dl, ImVec2 origin, ImU32 color, const char* text, const char* end) {
    ImFont* font = ImGui::GetFont();
    // Glyph measures are in the font's base size, so they are scaled to the size in use. The pen
    // is kept in screen pixels, already scaled.
    const float scale = ImGui::GetFontSize() / font->FontSize;
    float pen = 0.0f;
    const char* s = text;
    while (s < end) {
        unsigned int c = static_cast<unsigned char>(*s);
        if (c < 0x80) {
            ++s;
        } else {
            s += ImTextCharFromUtf8(&c, s, end);
            if (c == 0) break;
        }
        const ImFontGlyph* g = font->FindGlyph(static_cast<ImWchar>(c));
        if (!g) continue;
        // An invisible glyph such as a space draws nothing but still moves the pen.
        if (g->Visible) {
            if (!hasRoom(dl, 4)) return;
            // A glyph point (gx, gy) of the unturned line lands at origin + (gy, -gx).
            auto at = [&](float gx, float gy) { return ImVec2(origin.x + gy * scale, origin.y - (pen + gx * scale)); };
            dl->PrimReserve(6, 4);
            // Texture corners keep their unturned order while the positions turn, so the letter's
            // image turns with its quad.
            dl->PrimQuadUV(at(g->X0, g->Y0), at(g->X1, g->Y0), at(g->X1, g->Y1), at(g->X0, g->Y1), ImVec2(g->U0, g->V0),
                           ImVec2(g->U1, g->V0), ImVec2(g->U1, g->V1), ImVec2(g->U0, g->V1), color);
        }
        pen += g->AdvanceX * scale;
    }
}

ImVec2 verticalTextSize(const char* text, const char* end) {
    const ImVec2 flat = ImGui::CalcTextSize(text, end);
    return ImVec2(flat.y, flat.x);
}

ImRect annotationRect(ImVec2 anchor, ImVec2 size, ImVec2 offset, bool clamp, const ImRect& plot) {
    // Handles one axis at a time. For anchor 100 and size 40, an offset of 10 starts the box at
    // 110, -10 starts it at 50 so that it ends at 90, and 0 centres it from 80.
    auto place = [](float a, float size, float off) {
        if (off > 0) return a + off;
        if (off < 0) return a + off - size;
        return a - size * 0.5f;
    };
    ImVec2 min(place(anchor.x, size.x, offset.x), place(anchor.y, size.y, offset.y));
    if (clamp) {
        // The lower bound is applied last, so a box larger than the plot lines up with its left or
        // top edge and runs over the other side.
        min.x = std::max(std::min(min.x, plot.Max.x - size.x), plot.Min.x);
        min.y = std::max(std::min(min.y, plot.Max.y - size.y), plot.Min.y);
    }
    return ImRect(min, ImVec2(min.x + size.x, min.y + size.y));
}

int legendColumns(int count, ImVec2 entry, float spacing, ImVec2 inner, ImVec2 margin, ImVec2 area) {
    if (count <= 1) return 1;
    const auto height = [&](int columns) {
        // Rounds up, so 7 entries in 3 columns take 3 rows.
        const int rows = (count + columns - 1) / columns;
        return static_cast<float>(rows) * entry.y + static_cast<float>(rows - 1) * spacing + 2 * inner.y;
    };
    const auto width = [&](int columns) { return static_cast<float>(columns) * (entry.x + 2 * inner.x); };
    const float tallest = area.y / 3, widest = area.x - 2 * margin.x;
    int fitting = 1;  // the most columns that fit the width
    // Ten entries of 80 by 15, spacing 5, inner padding 5, margin 10 and an area of 400 by 300
    // allow a height of 100 and a width of 380. One column is 205 high, two are 105, and three are
    // 85 high and 270 wide, so the answer is 3.
    for (int columns = 1; columns <= count; ++columns) {
        // A single column is exempt from the width test, so at least one is always returned.
        if (columns > 1 && width(columns) > widest) break;
        if (height(columns) <= tallest) return columns;
        fitting = columns;
    }
    return fitting;
}

ImU32 contrastingText(const ImVec4& bg) {
    // Green weighs most: pure green gives 0.587 and black text, pure red 0.299 and white text.
    // Alpha plays no part.
    const float luminance = 0.299f * bg.x + 0.587f * bg.y + 0.114f * bg.z;
    return luminance > 0.5f ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255);
}

}  // namespace gui::plot::detail
