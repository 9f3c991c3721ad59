#pragma once

// The structure edit lock: canvases, panels and bindings change only while acquisition is
// stopped. Structure controls are drawn between gateEditable and ungateEditable with the same
// flag; while locked they are inert, at half alpha, and still explain themselves when hovered.
namespace gui {

// Dear ImGui 1.86 has no BeginDisabled: the disabled item flag and half the style alpha.
void gateEditable(bool editable);
void ungateEditable(bool editable);
// The lock's explanation in the current language.
const char* gateWhy();

// A tooltip for the last item, shown also while the item is disabled.
void itemTooltip(const char* text);
// The tooltip of a structure control: its help while editable, the lock's explanation otherwise.
void lockedTooltip(bool editable, const char* help);

// Disables the items until the matching endInert, at half alpha, whatever the reason (a state
// rather than the edit lock).
void beginInert(bool inert);
void endInert(bool inert);

}  // namespace gui
