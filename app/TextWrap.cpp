/*
 * Splits UTF-8 text into lines that fit a width, then draws or measures the result through ImGui.
 * Text passes through three stages: glyphsOf decodes code points with their byte offsets, piecesOf
 * groups them into words, blanks and breaks, and wrapLines fills lines greedily with these pieces.
 * wrapLines learns widths through its measure callback, so it needs no ImGui itself. wrappedText
 * and wrappedTextHeight share wrappedLines, which keeps the measured height in step with what is
 * drawn in the same region.
 */
#include "app/TextWrap.h"

#include <imgui.h>

#include <string>

namespace gui {

namespace {

// Byte offset and byte length within the text handed to glyphsOf, with the decoded code point.
struct Glyph {
    size_t at = 0, size = 1;
    char32_t c = 0;
};

// Code points of UTF-8 text; a malformed byte stands for itself.
std::vector<Glyph> glyphsOf(std::string_view text) {
    std::vector<Glyph> out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const size_t size = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        Glyph g{i, size, b};
        if (size > 1 && i + size <= text.size()) {
            // The mask strips the length bits of the lead byte; for size 3 it is 0x0F. The bytes
            // E4 B8 AD give 4, then 0x138, then 0x4E2D.
            g.c = b & (0x7F >> size);
            for (size_t k = 1; k < size; ++k) g.c = (g.c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        } else {
            g.size = 1;
        }
        out.push_back(g);
        i += g.size;
    }
    return out;
}

bool blank(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

// Characters between which a line may break: Chinese, Japanese and Korean scripts and the
// full-width forms.
bool wide(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || c == 0x2014 || c == 0x2026;
}

bool oneOf(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// Never at the start of a line.
bool closing(char32_t c) { return oneOf(c, U"，。、；：！？）」』】》〉…·”’,.;:!?)]}%"); }
// Never at the end of a line.
bool opening(char32_t c) { return oneOf(c, U"（「『【《〈“‘([{"); }

// One wide side is enough, so a break may fall between a Latin word and a Chinese character; "10."
// has no wide side and stays whole.
bool breakBetween(char32_t a, char32_t b) { return (wide(a) || wide(b)) && !closing(b) && !opening(a); }

enum class PieceKind { Word, Blank, Break };

struct Piece {
    size_t begin = 0, end = 0;
    PieceKind kind = PieceKind::Word;
};

// Words (pieces no line may break inside), blanks and explicit line breaks.
std::vector<Piece> piecesOf(std::string_view text) {
    const std::vector<Glyph> glyphs = glyphsOf(text);
    std::vector<Piece> out;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        const PieceKind kind = g.c == '\n' ? PieceKind::Break : blank(g.c) ? PieceKind::Blank : PieceKind::Word;
        // glyphs[i - 1] exists because out is not empty. Consecutive blanks merge, while each line
        // feed stays its own piece so that empty lines survive.
        const bool joins = !out.empty() && kind != PieceKind::Break && out.back().kind == kind &&
                           (kind == PieceKind::Blank || !breakBetween(glyphs[i - 1].c, g.c));
        if (joins)
            out.back().end = g.at + g.size;
        else
            out.push_back({g.at, g.at + g.size, kind});
    }
    return out;
}

}  // namespace

std::vector<TextLine> wrapLines(std::string_view text, float width,
                                const std::function<float(std::string_view)>& measure) {
    std::vector<TextLine> lines;
    bool open = false;  // the line holds a word
    TextLine line;
    // Width of the open line up to its last word, and of the blanks after it, which count only
    // once another word follows.
    float used = 0, blanks = 0;
    const auto finish = [&] {
        lines.push_back(line);
        open = false;
        used = blanks = 0;
    };
    const auto startWith = [&](size_t begin, size_t end) {
        // A word wider than a whole line is cut where it overflows.
        const std::string_view word = text.substr(begin, end - begin);
        float w = measure(word);
        if (w > width) {
            size_t from = begin;
            float run = 0;
            for (const Glyph& g : glyphsOf(word)) {
                const float gw = measure(text.substr(begin + g.at, g.size));
                // The second condition leaves at least one glyph on a line, even one wider than
                // the width. With width 10 and five glyphs of 4, the cuts give two lines of two
                // glyphs, and the last glyph stays open with used = 4.
                if (run + gw > width && begin + g.at > from) {
                    line = {from, begin + g.at};
                    finish();
                    from = begin + g.at;
                    run = 0;
                }
                run += gw;
            }
            begin = from;
            w = run;
        }
        line = {begin, end};
        used = w;
        open = true;
    };
    for (const Piece& p : piecesOf(text)) {
        const std::string_view piece = text.substr(p.begin, p.end - p.begin);
        if (p.kind == PieceKind::Break) {
            // A break with no word before it makes an empty line: "a\n\nb" yields three lines.
            if (!open) line = {p.begin, p.begin};
            finish();
        } else if (p.kind == PieceKind::Blank) {
            if (open) blanks += measure(piece);
        } else if (!open) {
            startWith(p.begin, p.end);
        } else {
            const float w = measure(piece);
            if (used + blanks + w <= width) {
                // Moving the end takes in the blanks between the two words as well.
                line.end = p.end;
                used += blanks + w;
                blanks = 0;
            } else {
                finish();
                startWith(p.begin, p.end);
            }
        }
    }
    // Empty text still gives one empty line, and lines.empty() is tested first so that back() is
    // not called on it. A final line feed adds an empty line: "a\n" yields two.
    if (open || lines.empty() || text.back() == '\n') {
        if (!open) line = {text.size(), text.size()};
        lines.push_back(line);
    }
    return lines;
}

namespace {

std::string wrappedLines(const char* text) {
    const std::string_view all(text);
    const std::vector<TextLine> lines = wrapLines(all, ImGui::GetContentRegionAvail().x, [](std::string_view s) {
        return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
    });
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out.append(all.substr(lines[i].begin, lines[i].end - lines[i].begin));
    }
    return out;
}

}  // namespace

void wrappedText(const char* text) {
    const std::string shown = wrappedLines(text);
    ImGui::PushTextWrapPos(-1.0f);  // the lines are laid out already
    ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
    ImGui::PopTextWrapPos();
}

void wrappedTextDisabled(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    wrappedText(text);
    ImGui::PopStyleColor();
}

float wrappedTextHeight(const char* text) {
    const std::string shown = wrappedLines(text);
    return ImGui::CalcTextSize(shown.c_str(), shown.c_str() + shown.size()).y;
}

}  // namespace gui
