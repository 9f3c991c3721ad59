#pragma once

// What the report service tests share: the operation log's new lines, an emptied queue, small
// prepared episodes and a translation hook that throws.
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "EpisodeStreams.h"
#include "app/services/OperationLog.h"
#include "dsp/core/TranslationHook.h"
#include "report/ReportService.h"

namespace kvtest {

// Lines added to the operation log since the last call, as "I text", "W text" or "F text".
inline std::vector<std::string> takeLog() {
    std::deque<LogEntry> entries;
    OperationLog::Instance().Fetch(entries, 1u << 20);
    std::vector<std::string> lines;
    for (const LogEntry& e : entries)
        lines.push_back(std::string(e.level == LogLevel::Info   ? "I "
                                    : e.level == LogLevel::Warn ? "W "
                                                                : "F ") +
                        e.text);
    return lines;
}

// Runs what an earlier test left queued and forgets the log.
inline void emptyReportQueue() {
    while (report::processOneTriggerReport()) {
    }
    takeLog();
}

inline std::shared_ptr<report::ReportEpisode> smallEpisode(const std::filesystem::path& base, const std::string& name,
                                                           uint64_t frames = 40) {
    const SquareStream stream(frames, 400);
    auto e = std::make_shared<report::ReportEpisode>();
    e->layout = stream.layout;
    e->framePeriodUs = 1000;
    e->rawFrames = stream.bytes;
    e->frameCount = frames;
    e->triggerFrame = frames / 2;
    e->saveDir = base.string();
    e->episodeName = name;
    return e;
}

inline dsp::TriggerReportConfig reportNamed(const std::string& name) {
    dsp::TriggerReportConfig config;
    config.interactiveEnabled = true;
    config.name = name;
    return config;
}

inline size_t eventsFiled(const std::filesystem::path& reportDir) {
    std::error_code ec;
    if (!std::filesystem::exists(reportDir / "report.json", ec)) return 0;
    std::ifstream in(reportDir / "report.json");
    const nlohmann::json ledger = nlohmann::json::parse(in, nullptr, false);
    return ledger.is_object() && ledger["events"].is_array() ? ledger["events"].size() : 0;
}

// A translation hook that throws what the test names, to reach the catch around every job.
enum class Throw { BadAlloc, FileSystem, JsonType };
inline Throw g_throwWhat = Throw::BadAlloc;
inline const char* throwingTranslator(const char*) {
    switch (g_throwWhat) {
        case Throw::BadAlloc:
            throw std::bad_alloc();
        case Throw::FileSystem:
            throw std::filesystem::filesystem_error("scripted", std::make_error_code(std::errc::io_error));
        case Throw::JsonType:
            (void)nlohmann::json(1).get<std::string>();
            break;
    }
    return "";
}

// An episode whose layout the frame parser refuses: checking it calls the translation hook.
inline std::shared_ptr<report::ReportEpisode> refusedLayoutEpisode(const std::filesystem::path& base) {
    auto e = smallEpisode(base, "refused");
    e->layout.oversampleRatio = 0;
    return e;
}

}  // namespace kvtest
