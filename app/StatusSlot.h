#pragma once

#include <imgui.h>

#include <initializer_list>
#include <string>
#include <vector>

// Status lines that come, go or wrap above controls sit in a space reserved for them, so that no
// control below moves when one appears, leaves or wraps.
namespace gui {

// One row of status lines: this frame's lines side by side, cut with an ellipsis at the row's end
// and shown whole, each with its explanation, while the row is hovered. The row continues the line
// of the last item (or starts one a frame high) and takes its place whether or not it holds a line.
class StatusRow {
public:
    void add(std::string text, const ImVec4& colour, std::string explanation = {});
    bool empty() const { return lines_.empty(); }
    // Draws the row from the cursor to the region's right edge.
    void draw(const char* id) const;

private:
    struct Line {
        std::string text;
        ImVec4 colour;
        std::string explanation;
    };
    std::vector<Line> lines_;
};

// A wrapped status line (wrapped as wrappedText wraps) that changes its text: it takes the height of
// the tallest of `alternatives` in the current region, so that a shorter text leaves the controls
// below where they were. `shown` is one of them; the explanation shows while it is hovered.
void reservedStatusLine(const char* shown, std::initializer_list<const char*> alternatives, const ImVec4& colour,
                        const char* explanation);

}  // namespace gui
