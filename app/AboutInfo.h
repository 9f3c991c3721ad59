#pragma once

#include <string>
#include <vector>

// The about window's texts: the program's identity and the libraries it is built with.
struct AboutComponent {
    std::string name;
    std::string version;  // may be empty
    std::string license;
    std::string notice;  // the rights notice as the library publishes it
};

struct AboutSection {
    std::string title;  // may be empty
    std::vector<std::string> lines;
};

// "Korvessan <version> (<branch> <build type>)".
std::string aboutIdentityLine();
// "<version> (<branch> <build type>)", the part after the product name.
std::string aboutVersionLine();
// The libraries linked into this program, with the versions actually linked where they tell them.
std::vector<AboutComponent> aboutComponents();
// Identity, open-source libraries, other components; titles in the interface language.
std::vector<AboutSection> aboutSections();
// The copy button's text: sections separated by blank lines, no trailing line break.
std::string aboutPlainText();

// The about window's width on a work area this wide: 82 %, at least 560 and at most 780 pixels.
float aboutWindowWidth(float workWidth);
// The about window's largest height on a work area this high: 90 %.
float aboutWindowMaxHeight(float workHeight);
// The component list's height: its rows' full height, or the space left below the text above it
// once everything below it fits, but not less than `minimum`.
float aboutListHeight(float rowsHeight, float spaceLeft, float minimum);
