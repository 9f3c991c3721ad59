/*
 * Derives values from an AppConfig and keeps its channel names usable. The name functions rewrite
 * a list in place so that its entries are filled and distinct, and fitChannelNames applies them
 * after matching both lists to the channel counts. The others translate the record into the frame
 * layout and waveform types of the dsp code, or compute a rate, a size or a comparison from it
 * without changing it.
 */
#include "gui/config/AppConfig.h"

#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace gui {

// Earlier entries win: "a", "a", "a" becomes "a", "a_copy", "a_copy_copy". On false, the entries
// before the failing one are already rewritten and the rest are as given.
bool normalizeChannelNamesWithin(std::vector<std::string>& names, size_t maxBytes) {
    std::unordered_set<std::string> taken;
    // Per name as given, the last "_copy" form found taken: names are only ever added, so the next
    // duplicate of that name continues from there instead of testing every shorter form again.
    std::unordered_map<std::string, std::string> lastTaken;
    size_t bytes = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string given = names[i].empty() ? "Channel_" + std::to_string(i) : names[i];
        std::string name = given;
        if (taken.count(name)) {
            const auto memo = lastTaken.find(given);
            if (memo != lastTaken.end()) name = memo->second;
            while (taken.count(name)) {
                name += "_copy";
                // Checked inside the loop so that a growing name stops at the limit instead of
                // being built in full first.
                if (name.size() > maxBytes) return false;
            }
            // This form is still free here but is taken a few lines below, so the next duplicate
            // starts from it and adds one more suffix.
            lastTaken[given] = name;
        }
        bytes += name.size();
        if (bytes > maxBytes) return false;
        taken.insert(name);
        names[i] = std::move(name);
    }
    return true;
}

void normalizeChannelNames(std::vector<std::string>& names) {
    // With the largest size_t as limit the byte checks do not trigger, so the result needs no
    // look.
    normalizeChannelNamesWithin(names, std::numeric_limits<size_t>::max());
}

void fitChannelNames(AppConfig& config) {
    // Shrinking drops the names past the count. The lists are normalised separately, so a digital
    // and an analog channel may share a name.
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
    // The fields are already written when the check refuses them, so a false return leaves the
    // layout changed.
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

// The default record gives 4 + 1 × (0 + 4 × 2) = 12 bytes.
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
    // Copying the address fields and then using the defaulted comparison means a field added to
    // AppConfig later is compared without a change here.
    AppConfig other = b;
    other.netHost = a.netHost;
    other.netPort = a.netPort;
    other.netConnectTimeoutMs = a.netConnectTimeoutMs;
    return a == other;
}

}  // namespace gui
