/*
 * Collects log entries from any thread in a mutex-guarded queue, which Fetch moves into the
 * viewer's own list. Clear cannot reach that list, so it leaves a flag that the next Fetch acts
 * on.
 */
#include "app/services/OperationLog.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>

const char* logLevelTag(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "[INFO]";
        case LogLevel::Warn:
            return "[WARN]";
        case LogLevel::Fail:
            return "[FAIL]";
    }
    return "[????]";
}

OperationLog& OperationLog::Instance() {
    static OperationLog log;
    return log;
}

void OperationLog::Add(LogLevel level, std::string text) {
    std::string time = NowTimeString();
    // The time is formatted before locking, which keeps the critical section to one push.
    std::lock_guard<std::mutex> lock(mutex);
    pending.push_back(LogEntry{level, std::move(time), std::move(text)});
}

void OperationLog::AddF(LogLevel level, const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
#pragma GCC diagnostic pop
    va_end(args);
    // A formatting error still adds an entry, with empty text.
    if (n < 0) buffer[0] = '\0';
    Add(level, buffer);
}

void OperationLog::Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    pending.clear();
    cleared = true;
}

void OperationLog::Fetch(std::deque<LogEntry>& viewer, size_t maxCount) {
    std::lock_guard<std::mutex> lock(mutex);
    // Emptying comes before appending, so entries added after the Clear survive.
    if (cleared) {
        viewer.clear();
        cleared = false;
    }
    for (LogEntry& e : pending) viewer.push_back(std::move(e));
    // Moving leaves hollow entries behind, which must go too. With maxCount 3, 2 shown and 3
    // pending entries, the 2 oldest are then dropped.
    pending.clear();
    while (viewer.size() > maxCount) viewer.pop_front();
}

std::string OperationLog::NowTimeString() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const long long ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return text;
}
