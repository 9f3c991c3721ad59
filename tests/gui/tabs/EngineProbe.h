#pragma once

// What the tab tests need around a real engine: a source factory that keeps every configuration the
// engine built a source for and can hold a source's probe until released, and the log lines written.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/services/OperationLog.h"
#include "dsp/engine/AcquisitionEngine.h"

namespace tabstest {

class SourceProbe {
public:
    // The engine's own sources, seen on their way.
    dsp::SourceFactory factory() {
        return [this](const dsp::ApplyConfig& config, const dsp::ReadChunkPlan& plan) {
            {
                std::lock_guard<std::mutex> lock(lock_);
                configs_.push_back(config);
            }
            if (holding()) return std::unique_ptr<dsp::IByteSource>(new HeldSource(*this));
            return dsp::makeByteSource(config, plan);
        };
    }

    std::vector<dsp::ApplyConfig> configs() {
        std::lock_guard<std::mutex> lock(lock_);
        return configs_;
    }
    dsp::ApplyConfig last() {
        std::lock_guard<std::mutex> lock(lock_);
        return configs_.empty() ? dsp::ApplyConfig{} : configs_.back();
    }

    // From now on a source's open waits until release().
    void hold() {
        std::lock_guard<std::mutex> lock(lock_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(lock_);
            held_ = false;
            released_ = true;
        }
        wake_.notify_all();
    }
    ~SourceProbe() { release(); }

private:
    class HeldSource : public dsp::IByteSource {
    public:
        explicit HeldSource(SourceProbe& probe) : probe_(probe) {}
        bool open(std::string&) override {
            std::unique_lock<std::mutex> lock(probe_.lock_);
            probe_.wake_.wait(lock, [this] { return probe_.released_; });
            return true;
        }
        bool read(uint8_t*, uint32_t, uint32_t& got, uint32_t) override {
            got = 0;
            return true;
        }
        void close() override {}
        const char* typeName() const override { return "held"; }

    private:
        SourceProbe& probe_;
    };

    bool holding() {
        std::lock_guard<std::mutex> lock(lock_);
        return held_;
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<dsp::ApplyConfig> configs_;
    bool held_ = false;
    bool released_ = false;
};

// The log lines added since the last call, as "[INFO] text".
inline std::vector<std::string> logLines() {
    std::deque<LogEntry> entries;
    OperationLog::Instance().Fetch(entries, 100000);
    std::vector<std::string> out;
    for (const LogEntry& e : entries) out.push_back(std::string(logLevelTag(e.level)) + " " + e.text);
    return out;
}

}  // namespace tabstest
