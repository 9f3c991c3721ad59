#pragma once

#include <string>

#include "app/Theme.h"

// Small drawing helpers of the hardware form and its device panels.
namespace gui::hw {

// Outside text is drawn as text, never as a format.
void muted(const std::string& text);
void mutedWrapped(const std::string& text);
void coloredWrapped(Role role, const std::string& text);
// Wrapped in role 5, 4 or 3 for a status kind 1 (success), 2 (warning) or any other (failure).
void statusLine(int kind, const std::string& text);
// The text as the last item's tooltip while it is hovered (also when it is disabled).
void tooltip(const std::string& text);
// A text field over a string that refuses blanks and tabs while typing; true when it changed. `flags` are
// Dear ImGui's text-field flags.
bool inputNoBlanks(const char* id, const char* hint, std::string& text, int flags = 0);

}  // namespace gui::hw
