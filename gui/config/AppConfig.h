#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/FrameLayout.h"
#include "dsp/sources/ByteSource.h"
#include "dsp/sources/PowerSignal.h"
#include "dsp/sources/SerialPort.h"
#include "dsp/sources/VirtualConfig.h"

namespace gui {

// How the program acquires: the source kind, the device frame, channel counts and names, the display
// buffer, the read plan, the warm-up discard and the settings of every source kind. A plain value; it
// checks nothing itself (the configuration reader, the form and the validation before applying do).
struct AppConfig {
    // Communication and frame.
    dsp::DeviceKind kind = dsp::DeviceKind::Virtual;
    double commRate = 1000.0;  // frames per second
    uint32_t overSample = 1;   // sample points per frame
    uint32_t digitalBits = 0;
    uint32_t analogCount = 4;
    dsp::SampleType analogType = dsp::SampleType::Int16;
    bool bigEndian = false;
    bool msbFirst = false;
    int32_t infoChannel = -1;  // -1: none

    // Channel names: meant to hold digitalBits and analogCount entries (see normalizeChannelNames).
    std::vector<std::string> digitalNames;
    std::vector<std::string> analogNames;

    // Buffer and read plan.
    double maxViewSeconds = 10.0;
    uint32_t framesPerRead = 0;  // 0: automatic
    uint32_t warmupFrames = 10000;

    // FT4222H bridge.
    std::string ftDevice;
    uint32_t ftLocId = 0;
    uint8_t ftRole = 0;     // 0 SPI slave (the only one implemented)
    uint8_t ftSysClk = 0;   // code: 0 = 60 MHz, 1 = 24, 2 = 48, 3 = 80
    uint8_t ftSpiMode = 0;  // 0..3

    dsp::SerialSettings serial;

    // TCP client.
    std::string netHost;
    uint16_t netPort = 51888;
    uint32_t netConnectTimeoutMs = 3000;

    // Virtual device.
    uint8_t signalClass = 0;  // 0 periodic wave, 1 three-phase power signal
    dsp::PowerSignalConfig power;
    uint8_t waveShape = 0;  // 0 triangle, 1 sine
    double waveAmplitude = 1000.0;
    double waveFreqHz = 50.0;
    double wavePhaseStep = 0.0;
    double digitalFlipHz = 10.0;
    double digitalPhaseStep = 0.0;
    std::array<dsp::WaveHarmonic, 4> harmonics{};
    dsp::NoiseConfig noise;

    bool operator==(const AppConfig&) const = default;
};

// Every name non-empty ("Channel_" and the 0-based position) and unique within the list ("_copy"
// appended to later duplicates until unique), in place.
void normalizeChannelNames(std::vector<std::string>& names);
// The same, in time linear in the bytes written; false (with `names` partly done) as soon as the names
// would hold more than `maxBytes` bytes in all, as many copies of one name would.
bool normalizeChannelNamesWithin(std::vector<std::string>& names, size_t maxBytes);
// Sizes both name lists to the channel counts (new names empty) and normalises them.
void fitChannelNames(AppConfig& config);
// Sample points per second: overSample × commRate.
double effectiveSampleRate(const AppConfig& config);
// Fills the layout from the record (sync word left as the caller set it, samples interleaved) and returns
// whether it can be parsed, with the layout check's sentence in `error`.
bool buildFrameLayout(const AppConfig& config, dsp::FrameLayout& layout, std::string& error);
// The virtual device's periodic waveform, with the effective sample rate.
dsp::WaveConfig waveOf(const AppConfig& config);
// Frame bytes as the form shows them, without validation: 32-bit unsigned arithmetic, 0 sample bytes for
// an unknown sample type.
uint32_t frameSizePreview(const AppConfig& config);
// Equal in every field except the network address (host, port, connect time-out); a NaN equals nothing.
bool sameConfig(const AppConfig& a, const AppConfig& b);

}  // namespace gui
