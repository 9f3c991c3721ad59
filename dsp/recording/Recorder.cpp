#include "dsp/recording/Recorder.h"

#include "dsp/core/TranslationHook.h"

namespace dsp {

Recorder::Recorder(uint64_t ringBytes) : ringBytes_(ringBytes) {}

Recorder::~Recorder() { stop(); }

void Recorder::configure(const Config& config) {
    if (running_.load()) return;
    config_ = config;
}

bool Recorder::start(std::string& error) {
    // The shard writer comes with the recording subsystem; until then nothing is written.
    error = korvessan::trText("录波功能尚未提供：这一版本还不能把数据写入磁盘");
    return false;
}

void Recorder::stop() { running_.store(false); }

Recorder::Stats Recorder::stats() const {
    Stats out;
    out.running = running_.load();
    return out;
}

void Recorder::onAnalog(uint16_t, const float*, uint32_t) {}
void Recorder::onDigital(const uint64_t*, uint32_t) {}
void Recorder::onRawFrames(const uint8_t*, uint32_t) {}

}  // namespace dsp
