#include "gui/config/AppConfig.h"

#include <unordered_set>

namespace gui {

void normalizeChannelNames(std::vector<std::string>& names) {
    std::unordered_set<std::string> taken;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i].empty() ? "Channel_" + std::to_string(i) : names[i];
        while (taken.count(name)) name += "_copy";
        taken.insert(name);
        names[i] = std::move(name);
    }
}

void fitChannelNames(AppConfig& config) {
    config.digitalNames.resize(config.digitalBits);
    config.analogNames.resize(config.analogCount);
    normalizeChannelNames(config.digitalNames);
    normalizeChannelNames(config.analogNames);
}

double effectiveSampleRate(const AppConfig& config) { return double(config.overSample) * config.commRate; }

bool buildFrameLayout(const AppConfig& config, dsp::FrameLayout& layout, std::string& error) {
    layout.digitalBits = config.digitalBits;
    layout.analogChannels = config.analogCount;
    layout.sampleType = config.analogType;
    layout.bigEndian = config.bigEndian;
    layout.msbFirst = config.msbFirst;
    layout.oversampleRatio = config.overSample;
    layout.interleaved = true;
    return layout.isValid(error);
}

dsp::WaveConfig waveOf(const AppConfig& config) {
    dsp::WaveConfig wave;
    wave.shape = config.waveShape;
    wave.amplitude = config.waveAmplitude;
    wave.frequencyHz = config.waveFreqHz;
    wave.phaseStep = config.wavePhaseStep;
    wave.harmonics = config.harmonics;
    wave.digitalFlipHz = config.digitalFlipHz;
    wave.digitalPhaseStep = config.digitalPhaseStep;
    wave.sampleRate = effectiveSampleRate(config);
    return wave;
}

uint32_t frameSizePreview(const AppConfig& config) {
    uint32_t sampleBytes = 0;
    switch (config.analogType) {
        case dsp::SampleType::Int16:
        case dsp::SampleType::Uint16:
            sampleBytes = 2;
            break;
        case dsp::SampleType::Int32:
        case dsp::SampleType::Uint32:
        case dsp::SampleType::Float32:
            sampleBytes = 4;
            break;
    }
    // Wraps like the form's 32-bit preview; validation judges the real size.
    return 4u + config.overSample * (config.digitalBits / 8u + config.analogCount * sampleBytes);
}

bool sameConfig(const AppConfig& a, const AppConfig& b) {
    AppConfig other = b;
    other.netHost = a.netHost;
    other.netPort = a.netPort;
    other.netConnectTimeoutMs = a.netConnectTimeoutMs;
    return a == other;
}

}  // namespace gui
