#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/core/ByteRing.h"
#include "dsp/core/ChannelStore.h"
#include "dsp/core/FrameParser.h"
#include "dsp/core/ParseSink.h"
#include "dsp/core/RunContext.h"
#include "dsp/engine/EngineCommands.h"
#include "dsp/engine/EngineState.h"
#include "dsp/engine/InfoChannelSink.h"
#include "dsp/engine/RunStats.h"
#include "dsp/engine/SourceFactory.h"
#include "dsp/engine/TerminalRawQueue.h"
#include "dsp/processing/DerivedPipeline.h"
#include "dsp/processing/PowerAnalysis.h"
#include "dsp/processing/PowerEvents.h"
#include "dsp/recording/Recorder.h"
#include "dsp/recording/TriggerRecorder.h"
#include "dsp/sources/ByteSource.h"
#include "dsp/sources/PowerInject.h"

namespace dsp {

// The one object through which the program acquires data. A reader thread moves the source's bytes
// into the byte ring; a parser thread runs the posted commands, cuts the ring into frames and feeds
// the sink chain (display store, info-channel sink, recorders, external tap).
//
// The interface changes the engine only through commands: post, then sync with a time-out, then read
// lastError and the snapshots. Every accessor may be called from any thread and returns a copy, except
// store(), whose rings the interface reads directly while the parser thread appends.
class AcquisitionEngine {
public:
    struct Wrapped {
        uint64_t sequence = 0;
        EngineCommand command;
    };

    // The factory builds the byte source at every applied configuration (tests pass their own).
    explicit AcquisitionEngine(SourceFactory sourceFactory = makeByteSource);
    ~AcquisitionEngine();
    AcquisitionEngine(const AcquisitionEngine&) = delete;
    AcquisitionEngine& operator=(const AcquisitionEngine&) = delete;

    // Queues a command for the parser thread and returns its sequence number (the first is 1). Wakes nobody.
    uint64_t post(EngineCommand command);
    // Waits until everything posted before has run; false when the time-out passed first (the commands
    // stay queued and run later).
    bool sync(uint32_t timeoutMs);
    // Installs (or, with null, removes) the external tap. Returns once the parser thread no longer
    // uses the previous tap, so the caller may then destroy it. Not to be called from a sink.
    void setExternalTap(IParseSink* sink);
    // Kept for the trigger recorder, now and after every applied configuration.
    void setTriggerReportCallback(TriggerReportCallback callback);

    // Advances the rate baseline and resets the peak ring fill: one caller, once per interface frame.
    RunStats stats();
    RunContext context() const;
    DeviceInfo deviceInfo() const;
    std::string lastError() const;
    SpikeAck lastSpikeAck() const;
    PowerInjectAck lastPowerInjectAck() const;
    PowerInjectionStatus powerInjectionStatus() const;
    // Invalid-sample counts per derived output slot.
    std::vector<uint64_t> derivedInvalid() const;
    // The latest fit of every power stage, in stage order.
    std::vector<EventFit> powerEvents() const;
    // Default records when no recorder exists.
    Recorder::Stats recordStats() const;
    TriggerRecorder::Stats triggerStats() const;
    // Name of the published state; not translated.
    std::string stateName() const;

    bool acquiring() const { return acquiring_.load(); }
    bool deviceOpen() const { return sourceOpen_.load(); }
    bool normalRecording() const { return normalRecording_.load(); }
    bool terminalRawMode() const { return rawReceive_.load(); }
    // The display store. Its layout changes only at an applied configuration.
    const ChannelStore& store() const { return store_; }

    // Data terminal. The three switches post their command and wait up to 2000 ms.
    bool setTerminalRawMode(bool on, std::string& error);
    bool setTerminalPeriodic(bool enabled, uint32_t periodMs, std::vector<uint8_t> payload, std::string& error);
    TerminalWriteAck sendTerminal(std::vector<uint8_t> bytes);
    TerminalWriteAck lastTerminalWriteAck() const;
    TerminalPeriodicStatus terminalPeriodicStatus() const;
    bool takeTerminalRaw(TerminalRawChunk& chunk);
    uint64_t terminalRawDroppedBytes() const;
    uint64_t terminalRawReceivedBytes() const;
    uint64_t terminalRawBufferedBytes() const;
    // Empties the terminal queue and restarts the info-channel decoder.
    void clearTerminalRaw();
    uint64_t infoBadFrames() const;
    uint64_t infoResyncs() const;
    uint64_t infoSegments() const;

private:
    using Clock = std::chrono::steady_clock;

    struct RunCounters {
        std::atomic<uint64_t> frames{0};
        std::atomic<uint64_t> samplePoints{0};
        std::atomic<uint64_t> ringStalls{0};
        std::atomic<uint64_t> initialResyncs{0};
        std::atomic<uint64_t> resyncs{0};
        std::atomic<uint64_t> droppedBytes{0};
        std::atomic<uint64_t> copiedFrames{0};
        std::atomic<uint64_t> readerBusyNs{0};
        std::atomic<uint64_t> parserBusyNs{0};
        std::atomic<uint64_t> peakFillBits{0};  // a double, raised by the reader, reset by stats()

        void zero();
        void raisePeakFill(double fill);
        double peakFill() const;
    };

    struct RateBaseline {
        Clock::time_point time;
        uint64_t frames = 0;
        uint64_t readerBusyNs = 0;
        uint64_t parserBusyNs = 0;
    };

    struct TerminalState {
        bool periodicEnabled = false;
        uint32_t periodMs = 0;
        std::vector<uint8_t> payload;
        Clock::time_point nextDue;
        uint64_t writesSent = 0;
        uint64_t writesFailed = 0;
        TerminalWriteAck lastAck;
        uint64_t writeSequence = 0;
        std::string error;
    };

    enum class PassEnd { NoData, Limit };

    // Threads.
    void acquireLoop();
    void writeToRing(const uint8_t* bytes, uint32_t count);
    void parseLoop();
    PassEnd parsePass(Clock::time_point start, uint32_t& steps);
    // Parses whole frames from the start of `bytes` into the sinks (the null chain during warm-up).
    uint64_t parseFrames(const uint8_t* bytes, uint64_t available);
    void countResync();
    // Refreshes the snapshots the interface reads once per pass.
    void parsePassTail();
    void rawReceiveStep();
    void faultPath();
    // Parse passes until the ring holds no whole frame.
    void parseWhatIsLeft();

    // Commands.
    void drainCommands();
    void checkRecorderFailures();
    void handle(const ApplyConfig& command);
    void handle(const StartAcquire& command);
    void handle(const StopAcquire& command);
    void handle(const ResetError& command);
    void handle(const SetTap& command);
    void handle(const StartNormalRecord& command);
    void handle(const StopNormalRecord& command);
    void handle(const ArmTrigger& command);
    void handle(const DisarmTrigger& command);
    void handle(const InjectSpikes& command);
    void handle(const InjectPower& command);
    void handle(const SetTerminalRawMode& command);
    void handle(const TerminalWrite& command);
    void handle(const SetTerminalPeriodic& command);
    void handle(const SyncPoint& command);
    void stopNormalRecording();
    void renewTriggerSession();
    void rebuildChain();

    // Applying a configuration (on the parser thread, reader parked).
    void applyConfig(const ApplyConfig& config);

    // Device.
    bool openDevice(std::string& error);
    void closeDevice();
    void stopDeviceAndAwaitParked();
    void latchFault();
    // A read answered false: stops and records the source's reason, or the engine's own sentence, unless
    // an error text is already recorded; then latches the fault.
    void stopOnReadFailure();

    // State and snapshots.
    void publishState();
    void publishPowerStatus();
    void snapshotPowerEvents();
    void snapshotDerivedInvalid();
    void resetPowerEvents();
    void setError(const std::string& text);
    void setErrorIfEmpty(const std::string& text);
    bool errorEmpty() const;

    // Data terminal (parser thread).
    void terminalWriteOne(const std::vector<uint8_t>& bytes, bool periodic);
    void maybeTerminalPeriodic();
    void stopPeriodicSending();
    bool waitProcessed(uint64_t sequence, uint32_t timeoutMs);

    // Commands and synchronisation.
    std::mutex commandLock_;
    std::vector<Wrapped> queue_;
    uint64_t sequence_ = 0;
    std::mutex syncLock_;
    std::condition_variable syncCondition_;
    uint64_t processed_ = 0;

    // Reader hand-shake: parked_, readerEnded_ and runGeneration_ under deviceLock_.
    std::mutex deviceLock_;
    std::condition_variable deviceCondition_;
    std::atomic<bool> running_{false};
    std::atomic<bool> quit_{false};
    bool parked_ = false;
    bool readerEnded_ = false;
    uint64_t runGeneration_ = 0;
    std::atomic<bool> acquiring_{false};

    // Owned parts. The source, the ring and the buffers are replaced only while the reader is parked.
    SourceFactory sourceFactory_;
    std::unique_ptr<IByteSource> source_;
    std::unique_ptr<ByteRing> ring_;
    TerminalRawQueue terminalQueue_{kTerminalQueueBytes, kTerminalQueueChunks};
    InfoChannelSink infoSink_{&terminalQueue_};
    std::vector<uint8_t> readBuffer_;
    std::vector<uint8_t> frameBuffer_;
    FrameParser parser_{FrameLayout{}};
    ChannelStore store_;
    std::vector<std::unique_ptr<PowerAnalysis>> powerStages_;
    DerivedPipeline pipeline_;
    SinkChain chain_;
    SinkChain nullChain_;
    IParseSink* tap_ = nullptr;
    // Recorders: replaced by the parser thread; the pointers are copied out under recordersLock_ for stats.
    mutable std::mutex recordersLock_;
    std::shared_ptr<Recorder> recorder_;
    std::shared_ptr<TriggerRecorder> triggerRecorder_;
    bool recording_ = false;
    bool armed_ = false;
    std::atomic<bool> normalRecording_{false};
    std::mutex callbackLock_;
    TriggerReportCallback reportCallback_;
    std::atomic<bool> callbackChanged_{false};
    EngineStateMachine machine_;
    std::atomic<uint8_t> publishedState_{0};

    // Source bookkeeping.
    std::atomic<bool> sourceOpen_{false};
    std::atomic<uint32_t> noDataTimeoutMs_{3000};
    std::atomic<uint32_t> sourceKind_{0};
    std::atomic<uint32_t> warmupConfigured_{0};
    std::atomic<uint32_t> warmupRemaining_{0};
    std::atomic<uint64_t> warmupDiscarded_{0};
    std::atomic<bool> rawReceive_{false};
    std::atomic<bool> faultLatch_{false};

    RunCounters counters_;
    RateBaseline baseline_;

    mutable std::mutex errorLock_;
    std::string error_;
    SpikeAck spikeAck_;
    uint64_t spikeSequence_ = 0;
    mutable std::mutex powerAckLock_;
    PowerInjectAck powerAck_;
    uint64_t powerInjectSequence_ = 0;
    mutable std::mutex powerStatusLock_;
    PowerInjectionStatus powerStatus_;

    mutable std::mutex derivedInvalidLock_;
    std::vector<uint64_t> derivedInvalid_;
    mutable std::mutex powerEventsLock_;
    std::vector<EventFit> powerEvents_;
    mutable std::mutex contextLock_;
    RunContext context_;
    DeviceInfo device_;

    mutable std::mutex terminalLock_;
    TerminalState terminal_;

    std::thread reader_;
    std::thread parserThread_;
};

}  // namespace dsp
