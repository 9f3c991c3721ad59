#pragma once

// Form rows, headings and a two-section vertical split shared by the main window and every tab.
// All but layoutSections and nudgeSectionWeight draw inside the current Dear ImGui window.
namespace gui {

// Draws the label at the start of a form row and moves to the field column on the same line;
// the column starts at least `minLabelWidth` to the right. Returns the column's screen x.
float formRowLabel(const char* label, float minLabelWidth);
// The same with a minimum of six font heights.
float formRowLabel(const char* label);

// The label column width these labels need, at least six font heights.
float formLabelColumnWidth(const char* const* labels, int count);

// The next field's width: the available width, at most 320 pixels.
float formFieldWidth();

// A slider over a double that tolerates an inverted range; true when the value changed.
bool sliderDouble(const char* label, double* value, double minimum, double maximum, const char* format);

// A section heading with a short accent bar.
void sectionText(const char* caption);

struct SectionSizes {
    float first = 0;
    float splitter = 0;  // 0 when there is no splitter
    float second = 0;
};

// Heights of two stacked sections and the splitter between them. `weight` is the first section's
// share when both are open; a closed section takes `collapsedHeight`.
SectionSizes layoutSections(float available, double weight, bool firstOpen, bool secondOpen, float collapsedHeight,
                            float minSection, float splitterHeight, float gap);

// Moves the share by a splitter drag of `delta` pixels over `total`, keeping both sections at
// least `minPixels` and `minFraction` of the total.
void nudgeSectionWeight(double& weight, float delta, float total, float minPixels, float minFraction);

}  // namespace gui
