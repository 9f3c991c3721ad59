#pragma once

// Panel toolbars that wrap instead of running past the window's right edge.
namespace gui {

// Puts the next group of controls, `width` pixels with its caption, on the line of the last item
// when it fits before the window's right edge; otherwise it starts a new line.
void flowOnto(float width);

// The same for a row of groups, the first of which starts where the cursor is.
class RowFlow {
public:
    void next(float width);

private:
    bool first_ = true;
};

// A caption's width with the spacing before the control it names.
float captionWidth(const char* caption);
// The width of a button with this label.
float buttonWidth(const char* label);

// A disabled note after the toolbar: on its line when it fits, else below, wrapped at the edge.
void toolbarNote(const char* text);

}  // namespace gui
