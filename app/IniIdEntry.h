#pragma once

// One "[<Type>][Korvessan]" entry of Dear ImGui's ini file holding a single "Id=%d" line, as the
// theme and the language are stored.
namespace gui {

struct IniIdEntry {
    const char* type;    // the entry's type name, such as "Theme"
    int initial;         // the read value before any line is read
    int count;           // valid values are 0 .. count - 1
    void (*apply)(int);  // called after reading when a valid value was read
    int (*current)();    // the value to write

    // Read state, reset when reading starts and when an entry opens.
    int value = 0;
    bool hasValue = false;
};

// Registers the entry with the current Dear ImGui context unless its type is registered already.
// The entry must outlive the context.
void installIniIdEntry(IniIdEntry& entry);

}  // namespace gui
