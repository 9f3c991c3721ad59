#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

// Other values are legal in an entry too; they show as "[????]".
enum class LogLevel : int32_t { Info = 0, Warn = 1, Fail = 2 };

struct LogEntry {
    LogLevel level = LogLevel::Info;
    std::string time;  // local time of day when added
    std::string text;  // UTF-8, as the caller formatted it
};

// "[INFO]", "[WARN]", "[FAIL]", or "[????]" for any other level.
const char* logLevelTag(LogLevel level);

// The process-wide journal of user-visible events; any thread may add to it. Texts are stored
// as formatted, never translated. The log window drains it once per frame.
class OperationLog {
public:
    static OperationLog& Instance();

    void Add(LogLevel level, std::string text);
    // printf-style; results longer than 2047 bytes are cut.
    void AddF(LogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Drops the pending entries and tells the next fetching viewer to empty its list.
    void Clear();
    // Moves the pending entries to the back of `viewer`, emptying it first after a Clear, and
    // then drops entries from its front while it holds more than `maxCount`.
    void Fetch(std::deque<LogEntry>& viewer, size_t maxCount);

    // Local time of day "%02d:%02d:%02d.%03d".
    static std::string NowTimeString();

private:
    OperationLog() = default;

    std::mutex mutex;
    std::deque<LogEntry> pending;
    bool cleared = false;
};
