/*
 * Builds a Dear ImGui font atlas with the measuring and rasterising of glyphs spread over threads.
 * It settles which codepoints each source supplies, measures their boxes, packs them on one thread
 * and only then allocates the texture, whose height depends on the packing. The threads render
 * into it, and the glyphs are then added to their fonts. Sources keep the order of ConfigData, and
 * each owns a run of the shared rectangle array from firstRect on, so one index links its
 * codepoints, glyphs, rectangles and packed data.
 */
#include "app/FontAtlasBuilder.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <stb_rect_pack.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace gui {

namespace {

// A limit for packing only; the texture is allocated at the height used. Positions below it fit
// the unsigned short fields of the custom rectangles.
constexpr int kTexHeightMax = 1024 * 32;

// One font source (an ImFontConfig) on its way into the atlas.
struct Source {
    stbtt_fontinfo info{};
    float scale = 0;
    std::vector<int> codepoints;  // requested, present in the font, not already in the destination
    std::vector<int> glyphs;      // the font's glyph index of each codepoint
    size_t firstRect = 0;         // this source's rectangles in the shared array
    std::vector<stbtt_packedchar> packed;
};

// One thread per full 256 items, at least one and at most 8 or the hardware's number: 1000 items
// give up to 3. hardware_concurrency may return 0, hence the lower bound of 1.
unsigned workerCount(size_t items) {
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<size_t>({hw, 8, std::max<size_t>(1, items / 256)}));
}

// Runs work(begin, end) over [0, n) split across threads; the calling thread takes the first part.
template <typename Work>
void parallelFor(size_t n, Work work) {
    const unsigned threads = workerCount(n);
    std::vector<std::thread> pool;
    // Rounded up so that the parts cover all items: 1000 over 3 threads gives 334, and the last
    // part runs from 668 to 1000.
    const size_t step = (n + threads - 1) / threads;
    for (unsigned t = 1; t < threads; ++t) {
        const size_t begin = std::min(n, t * step), end = std::min(n, begin + step);
        if (begin < end) pool.emplace_back([=] { work(begin, end); });
    }
    work(0, std::min(n, step));
    // The work may refer to the caller's locals, so no thread may outlive this call.
    for (std::thread& th : pool) th.join();
}

// Fills one Source per ImFontConfig, at the same index; a font that cannot be opened makes the
// whole build fail. The stbtt_fontinfo keeps pointing into FontData, which must therefore stay in
// memory during the build.
bool openSources(ImFontAtlas* atlas, std::vector<Source>& sources) {
    sources.resize(static_cast<size_t>(atlas->ConfigData.Size));
    for (int i = 0; i < atlas->ConfigData.Size; ++i) {
        const ImFontConfig& cfg = atlas->ConfigData[i];
        const auto* data = static_cast<const unsigned char*>(cfg.FontData);
        const int offset = stbtt_GetFontOffsetForIndex(data, cfg.FontNo);
        if (offset < 0 || !stbtt_InitFont(&sources[i].info, data, offset)) return false;
        sources[i].scale = cfg.SizePixels > 0 ? stbtt_ScaleForPixelHeight(&sources[i].info, cfg.SizePixels)
                                              : stbtt_ScaleForMappingEmToPixels(&sources[i].info, -cfg.SizePixels);
    }
    return true;
}

// Codepoints each source contributes: requested, present, and not given by an earlier source of
// the same destination font (a merged font keeps its first glyph of a codepoint).
bool chooseCodepoints(ImFontAtlas* atlas, std::vector<Source>& sources) {
    // One table per destination font, so merged sources share it while separate fonts may each
    // hold the same codepoint.
    std::vector<std::vector<bool>> taken(static_cast<size_t>(atlas->Fonts.Size));
    for (int i = 0; i < atlas->ConfigData.Size; ++i) {
        const ImFontConfig& cfg = atlas->ConfigData[i];
        ImFont* const* found = std::find(atlas->Fonts.begin(), atlas->Fonts.end(), cfg.DstFont);
        if (found == atlas->Fonts.end()) return false;
        std::vector<bool>& used = taken[static_cast<size_t>(found - atlas->Fonts.begin())];
        Source& src = sources[static_cast<size_t>(i)];
        for (const ImWchar* r = cfg.GlyphRanges; r && r[0] && r[1]; r += 2) {
            // An int counter gets past a range end of 0xFFFF, where a 16-bit one would wrap and
            // never finish.
            for (int c = r[0]; c <= r[1]; ++c) {
                if (static_cast<size_t>(c) >= used.size()) used.resize(static_cast<size_t>(c) + 1, false);
                if (used[static_cast<size_t>(c)]) continue;
                // Tested before the codepoint is marked, so a glyph this font lacks can still come
                // from a later merged source.
                if (!stbtt_FindGlyphIndex(&src.info, c)) continue;
                used[static_cast<size_t>(c)] = true;
                src.codepoints.push_back(c);
            }
        }
        // Ascending codepoints, whatever the order of the ranges, as Dear ImGui's builder lays them out.
        std::sort(src.codepoints.begin(), src.codepoints.end());
        for (const int c : src.codepoints) src.glyphs.push_back(stbtt_FindGlyphIndex(&src.info, c));
    }
    return true;
}

// Places the atlas's custom rectangles, among them those registered by ImFontAtlasBuildInit, and
// raises TexHeight to their lowest edge. One that found no room keeps its former position.
void packCustomRects(ImFontAtlas* atlas, stbrp_context* pack) {
    ImVector<ImFontAtlasCustomRect>& custom = atlas->CustomRects;
    std::vector<stbrp_rect> rects(static_cast<size_t>(custom.Size));
    for (int i = 0; i < custom.Size; ++i) {
        rects[i].w = static_cast<stbrp_coord>(custom[i].Width);
        rects[i].h = static_cast<stbrp_coord>(custom[i].Height);
    }
    if (!rects.empty()) stbrp_pack_rects(pack, rects.data(), static_cast<int>(rects.size()));
    for (int i = 0; i < custom.Size; ++i) {
        if (!rects[i].was_packed) continue;
        custom[i].X = static_cast<unsigned short>(rects[i].x);
        custom[i].Y = static_cast<unsigned short>(rects[i].y);
        atlas->TexHeight = std::max(atlas->TexHeight, rects[i].y + rects[i].h);
    }
}

bool build(ImFontAtlas* atlas) {
    ImFontAtlasBuildInit(atlas);
    atlas->TexID = ImTextureID();
    atlas->TexWidth = atlas->TexHeight = 0;
    atlas->TexUvScale = ImVec2(0, 0);
    atlas->TexUvWhitePixel = ImVec2(0, 0);
    atlas->ClearTexData();

    std::vector<Source> sources;
    if (!openSources(atlas, sources) || !chooseCodepoints(atlas, sources)) return false;

    // Glyph boxes with oversampling and padding, as stb_truetype's packer sizes them.
    size_t total = 0;
    for (Source& s : sources) {
        s.firstRect = total;
        total += s.codepoints.size();
    }
    std::vector<stbrp_rect> rects(total);
    const int padding = atlas->TexGlyphPadding;
    for (size_t i = 0; i < sources.size(); ++i) {
        Source& s = sources[i];
        const ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(i)];
        parallelFor(s.codepoints.size(), [&](size_t begin, size_t end) {
            for (size_t g = begin; g < end; ++g) {
                int x0, y0, x1, y1;
                stbtt_GetGlyphBitmapBoxSubpixel(&s.info, s.glyphs[g], s.scale * cfg.OversampleH,
                                                s.scale * cfg.OversampleV, 0, 0, &x0, &y0, &x1, &y1);
                stbrp_rect& r = rects[s.firstRect + g];
                // The box plus padding and the extra columns of the oversampling filter: 20 wide
                // at threefold oversampling with padding 1 takes 20 + 1 + 3 - 1 = 23. stb_truetype
                // subtracts the same amounts when rendering, so the formula must match it.
                r.w = static_cast<stbrp_coord>(x1 - x0 + padding + cfg.OversampleH - 1);
                r.h = static_cast<stbrp_coord>(y1 - y0 + padding + cfg.OversampleV - 1);
            }
        });
    }
    double surface = 0;
    for (const stbrp_rect& r : rects) surface += static_cast<double>(r.w) * r.h;
    const int side = static_cast<int>(std::sqrt(surface)) + 1;
    // A desired width wins. Otherwise the side of a square with the glyphs' total area decides: an
    // area of 3 000 000 gives 1733, above 0.7 of 2048 (1433.6) but below 0.7 of 4096 (2867.2), so
    // the width is 2048.
    atlas->TexWidth = atlas->TexDesiredWidth > 0 ? atlas->TexDesiredWidth
                      : side >= 4096 * 0.7f      ? 4096
                      : side >= 2048 * 0.7f      ? 2048
                      : side >= 1024 * 0.7f      ? 1024
                                                 : 512;

    stbtt_pack_context spc{};
    // Null pixels: the context serves only for packing until the texture exists.
    if (!stbtt_PackBegin(&spc, nullptr, atlas->TexWidth, kTexHeightMax, 0, padding, nullptr)) return false;
    auto* pack = static_cast<stbrp_context*>(spc.pack_info);
    // Goes into the same packer before the glyphs, so the two do not overlap and the custom
    // rectangles get room first.
    packCustomRects(atlas, pack);
    for (const Source& s : sources) {
        if (s.codepoints.empty()) continue;
        stbrp_rect* first = rects.data() + s.firstRect;
        stbrp_pack_rects(pack, first, static_cast<int>(s.codepoints.size()));
        for (size_t g = 0; g < s.codepoints.size(); ++g)
            if (first[g].was_packed) atlas->TexHeight = std::max(atlas->TexHeight, first[g].y + first[g].h);
    }

    atlas->TexHeight = (atlas->Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) ? atlas->TexHeight + 1
                                                                            : ImUpperPowerOfTwo(atlas->TexHeight);
    atlas->TexUvScale = ImVec2(1.0f / atlas->TexWidth, 1.0f / atlas->TexHeight);
    const size_t bytes = static_cast<size_t>(atlas->TexWidth) * static_cast<size_t>(atlas->TexHeight);
    atlas->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(bytes));
    std::memset(atlas->TexPixelsAlpha8, 0, bytes);
    spc.pixels = atlas->TexPixelsAlpha8;
    spc.height = atlas->TexHeight;

    // Rasterise: every thread renders its own slice of rectangles, which never overlap.
    for (size_t i = 0; i < sources.size(); ++i) {
        Source& s = sources[i];
        const ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(i)];
        s.packed.assign(s.codepoints.size(), stbtt_packedchar{});
        parallelFor(s.codepoints.size(), [&](size_t begin, size_t end) {
            stbtt_pack_context local = spc;  // the renderer writes its oversampling into the context
            stbtt_pack_range range{};
            range.font_size = cfg.SizePixels;
            // Codepoints, packed data and rectangles are all offset by begin, so the renderer's
            // count from zero meets the matching entries of this slice.
            range.array_of_unicode_codepoints = s.codepoints.data() + begin;
            range.num_chars = static_cast<int>(end - begin);
            range.chardata_for_range = s.packed.data() + begin;
            range.h_oversample = static_cast<unsigned char>(cfg.OversampleH);
            range.v_oversample = static_cast<unsigned char>(cfg.OversampleV);
            stbtt_PackFontRangesRenderIntoRects(&local, &s.info, &range, 1, rects.data() + s.firstRect + begin);
        });
        // Waits until this source's threads are joined. Rendering has by then shrunk the packed
        // rectangles by their padding, so the table is applied to the glyph's own area.
        if (cfg.RasterizerMultiply != 1.0f) {
            unsigned char table[256];
            ImFontAtlasBuildMultiplyCalcLookupTable(table, cfg.RasterizerMultiply);
            for (size_t g = 0; g < s.codepoints.size(); ++g) {
                const stbrp_rect& r = rects[s.firstRect + g];
                if (r.was_packed)
                    ImFontAtlasBuildMultiplyRectAlpha8(table, atlas->TexPixelsAlpha8, r.x, r.y, r.w, r.h,
                                                       atlas->TexWidth);
            }
        }
    }
    stbtt_PackEnd(&spc);

    for (size_t i = 0; i < sources.size(); ++i) {
        Source& s = sources[i];
        ImFontConfig& cfg = atlas->ConfigData[static_cast<int>(i)];
        ImFont* font = cfg.DstFont;
        int ascentUnits = 0, descentUnits = 0, gap = 0;
        stbtt_GetFontVMetrics(&s.info, &ascentUnits, &descentUnits, &gap);
        const float fontScale = stbtt_ScaleForPixelHeight(&s.info, cfg.SizePixels);
        // Both are rounded away from the baseline: 13.2 becomes 14 and -3.4 becomes -4.
        const float ascent = std::floor(ascentUnits * fontScale + (ascentUnits > 0 ? 1 : -1));
        const float descent = std::ceil(descentUnits * fontScale + (descentUnits > 0 ? 1 : -1));
        // For a merged source Dear ImGui keeps the metrics of the font's first source, so
        // font->Ascent below is the shared baseline and not this source's own.
        ImFontAtlasBuildSetupFont(atlas, font, &cfg, ascent, descent);
        const float offX = cfg.GlyphOffset.x;
        const float offY = cfg.GlyphOffset.y + IM_ROUND(font->Ascent);
        for (size_t g = 0; g < s.codepoints.size(); ++g) {
            stbtt_aligned_quad q;
            float x = 0, y = 0;
            stbtt_GetPackedQuad(s.packed.data(), atlas->TexWidth, atlas->TexHeight, static_cast<int>(g), &x, &y, &q, 0);
            font->AddGlyph(&cfg, static_cast<ImWchar>(s.codepoints[g]), q.x0 + offX, q.y0 + offY, q.x1 + offX,
                           q.y1 + offY, q.s0, q.t0, q.s1, q.t1, s.packed[g].xadvance);
        }
    }
    // Draws the built-in rectangles and builds the fonts' lookup tables, so the glyphs must be
    // added by now.
    ImFontAtlasBuildFinish(atlas);
    return true;
}

const ImFontBuilderIO kBuilder{build};

}  // namespace

const ImFontBuilderIO* parallelFontBuilder() { return &kBuilder; }

}  // namespace gui
