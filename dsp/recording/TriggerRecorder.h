#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/core/ParseSink.h"
#include "dsp/processing/TriggerCore.h"
#include "dsp/recording/Recorder.h"

namespace dsp {

// One group of channels drawn together in the report images.
struct TriggerReportGroup {
    std::string id;
    std::string name;
    bool digital = false;
    uint8_t style = 0;  // 0 lanes, 1 shared
    std::vector<uint16_t> channels;
    bool overview = false;
    bool detail = false;
};

// Whether and how closed trigger episodes become reports. Every holder keeps its own copy.
struct TriggerReportConfig {
    bool enabled = false;
    bool staticEnabled = false;
    bool interactiveEnabled = false;
    uint8_t interactiveStyle = 0;  // 0 lanes, 1 shared
    std::string name = "trigger_report";
    std::string note;
    double detailMs = 0.0;
    bool perHitDetail = false;
    std::vector<TriggerReportGroup> groups;
};

// One captured episode, filled once and then shared read-only between threads.
struct TriggerEpisodeSnapshot {
    FrameLayout layout;
    double framePeriodUs = 50.0;
    double sampleRateHz = 0.0;
    std::string sourceType;
    std::vector<std::string> channelNames;
    std::vector<std::string> digitalChannelNames;
    std::vector<uint8_t> raw;
    uint64_t frames = 0;
    double preMs = 0.0;
    double postMs = 0.0;
    std::string systemTime;
    std::string closeReason;
    std::string combine;
    std::vector<TriggerDef> sources;
    uint64_t triggerFrame = 0;
    std::vector<uint64_t> hitFrames;
    uint64_t hitsTotal = 0;
    uint64_t hitsOmitted = 0;
    std::string baseDir;
    std::string episodeName;
};

// Called on the parser thread when an episode closes: the episode directory (empty for an episode
// held in memory), the report settings and the in-memory episode (empty for one written to disk).
using TriggerReportCallback = std::function<void(const std::string& episodeDir, const TriggerReportConfig& report,
                                                 std::shared_ptr<const TriggerEpisodeSnapshot> episode)>;

constexpr uint32_t kDefaultTriggerBatchFrames = 256;

// Captures trigger episodes from the live stream while armed.
class TriggerRecorder : public IParseSink {
public:
    struct Config {
        std::vector<TriggerDef> defs;
        TriggerCombine combine = TriggerCombine::And;
        double preMs = 500.0;
        double postMs = 2000.0;
        uint32_t maxHitsPerEpisode = 10;
        TriggerReportConfig report;
        FrameLayout layout;
        double framePeriodUs = 50.0;
        std::string sourceType;
        uint64_t sessionStartTimePoint = 0;
        std::vector<std::string> channelNames;
        std::vector<std::string> digitalChannelNames;
        std::string baseDir;
        std::string namePrefix;
        uint64_t shardBytes = kDefaultShardBytes;
        std::string extraRootJson;
        bool compress = false;
        int32_t compressionLevel = 3;
        uint32_t blockRawBytes = kDefaultBlockRawBytes;
        bool recordData = true;
        uint64_t ringBytes = kRecorderRingBytes;
        uint32_t maxBatchFrames = kDefaultTriggerBatchFrames;
    };

    struct Stats {
        bool armed = false;
        bool episodeOpen = false;
        bool failed = false;
        uint32_t episodes = 0;
        uint64_t hits = 0;
        uint32_t runEpisodes = 0;
        uint64_t runHits = 0;
        uint64_t droppedBytes = 0;
        bool hitLimitReached = false;
        uint64_t incompleteBatches = 0;
        std::string lastEpisodeDir;
        std::string error;
    };

    TriggerRecorder() = default;
    ~TriggerRecorder() override;
    TriggerRecorder(const TriggerRecorder&) = delete;
    TriggerRecorder& operator=(const TriggerRecorder&) = delete;

    void setReportCallback(TriggerReportCallback callback) { callback_ = std::move(callback); }
    const TriggerReportCallback& reportCallback() const { return callback_; }

    // Disarms first.
    bool arm(const Config& config, std::string& error);
    // Harmless when not armed.
    void disarm();
    // The stream stopped or restarted: an open episode ends here; arming is kept.
    void newStreamSession();
    void clearStatusTotals();
    // Callable from any thread.
    Stats stats() const;

    const Config& config() const { return config_; }

    void onAnalog(uint16_t channel, const float* samples, uint32_t count) override;
    void onDigital(const uint64_t* words, uint32_t count) override;
    void onRawFrames(const uint8_t* bytes, uint32_t byteCount) override;

private:
    Config config_;
    TriggerReportCallback callback_;
    std::atomic<bool> armed_{false};
};

}  // namespace dsp
