#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// The browsable report: "InteractiveReport.html" with the viewer, and the data scripts it loads
// with script elements (no server needed). Written through the thread's report transaction.
namespace report {

struct InteractiveEventMeta {
    std::string id;
    std::string style;  // "lanes" or "shared"
    std::string time;
    std::string episode;
    std::string close_reason;
    std::string integrity;
    uint64_t sample_count = 0;
    uint64_t t0_sample = 0;
    std::vector<uint64_t> hit_samples;  // T0 first
    double sample_rate_hz = 0.0;
    uint32_t digital_bits = 0;
    std::string cache;  // "assets/curves/" + id + ".js", for the caller
};

// The page, in the report language of now; only the ledger's "static_enabled" is read.
bool writeInteractiveHtml(const std::string& path, const std::string& title, const nlohmann::json& ledger,
                          const std::string& style, std::string& err);

// The event index script: channel names and data-script paths, digital names, the meta object.
bool writeInteractiveEventIndex(const std::string& path, const InteractiveEventMeta& meta,
                                const std::vector<std::string>& analogNames,
                                const std::vector<std::string>& analogPaths,
                                const std::vector<std::string>& digitalNames, const std::string& digitalWordsPath,
                                std::string& err);

// One analog channel as base64 of little-endian float32 samples, key "a" + channelIndex.
bool writeInteractiveChannelCache(const std::string& path, const std::string& eventId, uint64_t channelIndex,
                                  const std::vector<float>& samples, std::string& err);

// The digital words as base64 of little-endian 64-bit words, key "d".
bool writeInteractiveDigitalCache(const std::string& path, const std::string& eventId,
                                  const std::vector<uint64_t>& words, std::string& err);

}  // namespace report
