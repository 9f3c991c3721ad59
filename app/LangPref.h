#pragma once

#include "app/services/LangCatalog.h"

// The interface language as a preference stored in Dear ImGui's ini file.
namespace gui {

// Sets the language and marks the ini settings changed, so the choice is saved.
void switchLanguage(Lang lang);

// Registers the "Lang" ini entry with the current Dear ImGui context; a second call does nothing.
void installLangIniHandler();

}  // namespace gui
