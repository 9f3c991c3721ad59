#pragma once

// The operation log's entries since the last fetch, each as "[INFO] text", "[WARN] text" or "[FAIL] text".
#include <deque>
#include <string>
#include <vector>

#include "app/services/OperationLog.h"

namespace kvtest {

inline std::vector<std::string> takeLoggedLines() {
    std::deque<LogEntry> entries;
    OperationLog::Instance().Fetch(entries, 100);
    std::vector<std::string> texts;
    for (const LogEntry& e : entries) texts.push_back(logLevelTag(e.level) + (" " + e.text));
    return texts;
}

}  // namespace kvtest
