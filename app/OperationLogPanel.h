#pragma once

#include <imgui.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/services/OperationLog.h"

// The operation-log window at the bottom of the main window: drains the process log once per
// frame into its own bounded list and shows it with level and keyword filters. Interface thread only.
class OperationLogPanel {
public:
    void Init(uint64_t capacity);
    void Clear();
    bool IsVisible(LogLevel level) const;
    bool MatchFilter(const std::string& text) const;
    // One line per shown entry, oldest first: time, level tag and text, each line ending in "\n".
    std::string VisibleText() const;
    void CopyVisibleToClipboard() const;
    void DrawContextMenu();
    void Draw(const char* id, ImVec2 size);

    bool autoScroll = true;
    bool showInfo = true;
    bool showWarn = true;
    bool showFail = true;
    char filter[128] = {};
    uint64_t capacity = 2000;
    std::deque<LogEntry> entries;
    std::vector<uint32_t> visible;
    bool filtered = false;
    bool expanded = false;
    float collapsedHeight = 0;  // read by main for the section layout

private:
    void RebuildVisible();
    size_t ShownCount() const { return filtered ? visible.size() : entries.size(); }
    const LogEntry& Shown(size_t i) const { return filtered ? entries[visible[i]] : entries[i]; }
    void DrawRows();
    void FollowBottom();

    bool following = true;
    float lastScrollTarget = -1;
    bool wasAutoScroll = true;
};
