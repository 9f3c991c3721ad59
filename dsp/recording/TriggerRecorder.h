#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
// Most hits listed per episode (all are counted).
constexpr size_t kMaxListedHits = 1000;

// Close reasons, stored untranslated.
constexpr const char* kTriggerClosePostDone = "post 录满";
constexpr const char* kTriggerCloseDisarmed = "布防撤除";
constexpr const char* kTriggerCloseStreamBroke = "数据流在这一刻断了（采集停止或重新开始），段当场收掉";
constexpr const char* kTriggerCloseFallback = "上一段没收就开了新段（内部兜底）";

// Captures trigger episodes from the live stream while armed: every sample point is evaluated, a hit
// opens an episode reaching back the pre-trigger time and ending the post-trigger time after the last
// hit; its frames go to a recording directory of its own (through an owned `Recorder`) or, when only
// reports are wanted, into an in-memory snapshot; every closed episode is handed to the report callback.
//
// Everything runs on the parser thread except `stats` and `failed`, which may run on any thread.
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

    // The pre-trigger ring. Stream byte p, counted from the last reset or rewind, sits at position
    // p mod capacity while it is held; the ring holds the last min(written, capacity) bytes.
    class ScratchRing {
    public:
        // n zero bytes of capacity, nothing written; storage is reused when large enough.
        void reset(uint64_t bytes);
        void rewind() { written_ = 0; }
        // Capacity 0 and the storage freed.
        void release();
        uint64_t capacity() const { return capacity_; }
        uint64_t written() const { return written_; }
        uint64_t readable() const { return written_ < capacity_ ? written_ : capacity_; }
        // A push longer than the capacity keeps its last capacity bytes, each at its stream position.
        void push(const uint8_t* bytes, uint64_t count);
        // Copies the held part of stream bytes [from, to) to `out`; returns the bytes copied.
        uint64_t copyRange(uint64_t from, uint64_t to, uint8_t* out) const;
        // The held part of [from, to) as at most two contiguous pieces, in stream order.
        template <class Visit>
        void visitRange(uint64_t from, uint64_t to, Visit&& visit) const;

    private:
        std::vector<uint8_t> buffer_;
        uint64_t capacity_ = 0;
        uint64_t written_ = 0;
    };

    TriggerRecorder() = default;
    ~TriggerRecorder() override;
    TriggerRecorder(const TriggerRecorder&) = delete;
    TriggerRecorder& operator=(const TriggerRecorder&) = delete;

    void setReportCallback(TriggerReportCallback callback) { callback_ = std::move(callback); }
    const TriggerReportCallback& reportCallback() const { return callback_; }

    // Disarms first; false with a sentence when the configuration cannot be armed.
    bool arm(const Config& config, std::string& error);
    // Closes an open episode and drops the episode recorder and all stream data; counters stay.
    void disarm();
    // The stream stopped or restarted: an open episode ends here, stream frames count from 0 again.
    void newStreamSession();
    void clearStatusTotals();
    Stats stats() const;
    // The failed flag alone, without copying the texts.
    bool failed() const { return failed_.load(); }

    const Config& config() const { return config_; }
    // The trigger sources on one line, e.g. "模拟[CH1] 上升沿 阈值=0.500000；数字[BIT3] 下降沿(取反)".
    std::string sourceDesc() const;
    // The compact "trigger" object of the current episode's shard descriptions; `closeReason` null while
    // the episode is open. Empty when a name is not valid UTF-8.
    std::string buildTriggerJson(const char* closeReason) const;
    // Local time now, "2026-12-17 09:05:03.042".
    static std::string wallStamp();
    static std::string wallStamp(std::chrono::system_clock::time_point when);

    void onAnalog(uint16_t channel, const float* samples, uint32_t count) override;
    void onDigital(const uint64_t* words, uint32_t count) override;
    void onRawFrames(const uint8_t* bytes, uint32_t byteCount) override;

private:
    bool capturing() const { return config_.recordData || keepForReport_; }
    uint64_t oldestHeldFrame() const;
    void maybeEvaluate();
    void evaluateBatch();
    void takeHit(uint64_t frame);
    void startEpisode(uint64_t frame);
    void flushPending();
    void handOver(const uint8_t* bytes, uint64_t count);
    // `reason` null: the post-trigger time ran out.
    void finishEpisode(const char* reason);
    void finishRecordedEpisode(const char* reason);
    void finishMemoryEpisode(const char* reason);
    std::shared_ptr<const TriggerEpisodeSnapshot> makeSnapshot(const char* reason);
    void clearBatch();
    void clearEpisode();
    void setError(const std::string& text, bool onlyWhenEmpty);

    Config config_;
    TriggerReportCallback callback_;
    TriggerCore core_;
    TriggerEpisode episode_;
    std::unique_ptr<Recorder> episodeRecorder_;
    bool keepForReport_ = false;

    uint64_t frameBytes_ = 0;
    uint32_t oversample_ = 1;
    uint64_t preFrames_ = 0;
    uint64_t postFrames_ = 0;
    std::vector<int32_t> watchedIndex_;  // per analog channel: its place among the watched, or -1
    bool digitalSource_ = false;

    ScratchRing scratch_;
    uint64_t streamFrames_ = 0;

    // The batch being delivered.
    uint64_t batchFirst_ = 0;
    uint64_t batchFrames_ = 0;
    const uint8_t* batchBytes_ = nullptr;  // null once its parse call has returned
    uint32_t analogDeliveries_ = 0;
    bool digitalArrived_ = false;
    std::vector<std::vector<float>> samples_;  // per watched channel
    std::vector<uint64_t> words_;
    std::vector<float> row_;
    std::vector<uint8_t> staging_;

    // The episode, in stream frames.
    uint64_t nextToWrite_ = 0;
    uint64_t lastToWrite_ = 0;
    std::vector<std::string> hitTimes_;
    std::vector<uint64_t> hitFrames_;
    uint64_t hitBase_ = 0;
    uint64_t episodeStart_ = 0;
    uint64_t triggerFrame_ = 0;
    std::string episodeTime_;
    std::vector<uint8_t> snapshotBytes_;

    std::atomic<bool> armed_{false};
    std::atomic<bool> episodeOpen_{false};
    std::atomic<bool> hitLimit_{false};
    std::atomic<bool> failed_{false};
    std::atomic<uint32_t> episodes_{0};
    std::atomic<uint64_t> hits_{0};
    std::atomic<uint32_t> runEpisodes_{0};
    std::atomic<uint64_t> runHits_{0};
    std::atomic<uint64_t> droppedBytes_{0};
    std::atomic<uint64_t> incompleteBatches_{0};

    mutable std::mutex textLock_;
    std::string lastEpisodeDir_;
    std::string error_;
};

template <class Visit>
void TriggerRecorder::ScratchRing::visitRange(uint64_t from, uint64_t to, Visit&& visit) const {
    if (capacity_ == 0) return;
    const uint64_t oldest = written_ - readable();
    from = from < oldest ? oldest : from;
    to = to > written_ ? written_ : to;
    while (from < to) {
        const uint64_t at = from % capacity_;
        const uint64_t piece = to - from < capacity_ - at ? to - from : capacity_ - at;
        visit(buffer_.data() + at, piece);
        from += piece;
    }
}

}  // namespace dsp
