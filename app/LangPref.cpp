/*
 * Keeps the interface language in the ini file as id 0 or 1.
 */
#include "app/LangPref.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/IniIdEntry.h"

namespace gui {

namespace {

IniIdEntry g_iniEntry{"Lang", 0, 2, [](int id) { setLang(static_cast<Lang>(id)); },
                      [] { return static_cast<int>(currentLang()); }};

}  // namespace

void switchLanguage(Lang lang) {
    setLang(lang);
    // Without a context there are no settings to mark; only the language changes.
    if (ImGui::GetCurrentContext()) ImGui::MarkIniSettingsDirty();
}

void installLangIniHandler() { installIniIdEntry(g_iniEntry); }

}  // namespace gui
