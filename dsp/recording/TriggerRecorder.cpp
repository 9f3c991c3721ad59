#include "dsp/recording/TriggerRecorder.h"

#include "dsp/core/TranslationHook.h"

namespace dsp {

TriggerRecorder::~TriggerRecorder() { disarm(); }

bool TriggerRecorder::arm(const Config& config, std::string& error) {
    disarm();
    (void)config;
    // Episode capture comes with the recording subsystem; until then arming is refused.
    error = korvessan::trText("触发录波功能尚未提供：这一版本还不能启用触发记录");
    return false;
}

void TriggerRecorder::disarm() { armed_.store(false); }

void TriggerRecorder::newStreamSession() {}

void TriggerRecorder::clearStatusTotals() {}

TriggerRecorder::Stats TriggerRecorder::stats() const {
    Stats out;
    out.armed = armed_.load();
    return out;
}

void TriggerRecorder::onAnalog(uint16_t, const float*, uint32_t) {}
void TriggerRecorder::onDigital(const uint64_t*, uint32_t) {}
void TriggerRecorder::onRawFrames(const uint8_t*, uint32_t) {}

}  // namespace dsp
