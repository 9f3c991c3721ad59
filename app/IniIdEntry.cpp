/*
 * Connects an `IniIdEntry` to Dear ImGui's settings callbacks. Reading resets the entry, keeps a
 * valid `Id` and applies it once the whole file is read; writing asks `current()` and ignores the
 * read state. Each callback finds its entry through `UserData`, so no copy is made.
 */
#include "app/IniIdEntry.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>

namespace gui {

namespace {

IniIdEntry& entryOf(ImGuiSettingsHandler* handler) { return *static_cast<IniIdEntry*>(handler->UserData); }

void resetRead(IniIdEntry& e) {
    e.value = e.initial;
    e.hasValue = false;
}

void readInit(ImGuiContext*, ImGuiSettingsHandler* handler) { resetRead(entryOf(handler)); }

void* readOpen(ImGuiContext*, ImGuiSettingsHandler* handler, const char*) {
    IniIdEntry& e = entryOf(handler);
    resetRead(e);  // any entry name is accepted
    return &e;
}

void readLine(ImGuiContext*, ImGuiSettingsHandler* handler, void*, const char* line) {
    IniIdEntry& e = entryOf(handler);
    int value = 0;
    // With a count of 2, `Id=1` is kept; `Id=2` or `Id=-1` leaves the entry as it was.
    if (std::sscanf(line, "Id=%d", &value) == 1 && value >= 0 && value < e.count) {
        e.value = value;
        e.hasValue = true;
    }
}

void applyAll(ImGuiContext*, ImGuiSettingsHandler* handler) {
    IniIdEntry& e = entryOf(handler);
    if (e.hasValue) e.apply(e.value);
}

void writeAll(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
    const IniIdEntry& e = entryOf(handler);
    out->appendf("[%s][Korvessan]\nId=%d\n\n", e.type, e.current());
}

}  // namespace

void installIniIdEntry(IniIdEntry& entry) {
    // A second handler of one type would write the entry twice.
    if (ImGui::FindSettingsHandler(entry.type)) return;
    ImGuiSettingsHandler h;
    h.TypeName = entry.type;
    h.TypeHash = ImHashStr(entry.type);
    h.ReadInitFn = readInit;
    h.ReadOpenFn = readOpen;
    h.ReadLineFn = readLine;
    h.ApplyAllFn = applyAll;
    h.WriteAllFn = writeAll;
    h.UserData = &entry;
    ImGui::GetCurrentContext()->SettingsHandlers.push_back(h);
}

}  // namespace gui
