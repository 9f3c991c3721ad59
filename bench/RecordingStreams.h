#pragma once

// What the recording benchmarks share: the virtual device's Int16 sines with a little noise (16 channels
// unless said otherwise), and scratch folders in memory.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dsp/sources/VirtualDevice.h"

namespace kvbench {

[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

inline dsp::FrameLayout int16Channels(uint32_t channels) {
    dsp::FrameLayout layout;
    layout.analogChannels = channels;
    return layout;
}

inline dsp::FrameLayout sixteenInt16() { return int16Channels(16); }

// Whole frames of `channels` Int16 channels, at most `bytes` long.
inline std::vector<uint8_t> noisySines(uint64_t bytes, uint32_t channels = 16) {
    dsp::VirtualDevice::Config config;
    config.layout = int16Channels(channels);
    config.framePeriodUs = 50;
    config.framesPerRead = 1 << 16;
    config.freeRun = true;
    config.wave.shape = dsp::kWaveSine;
    config.wave.amplitude = 10000;
    config.wave.phaseStep = 1.0 / 16;
    // A little noise, as an ADC gives: without it the sines repeat every 400 frames and any long-window
    // compressor finds the whole stream in one period.
    config.noise.enabled = true;
    config.noise.lo = -2;
    config.noise.hi = 2;
    config.noise.seed = 1;
    for (uint32_t c = 0; c < channels; ++c) config.noise.channels.push_back(c);
    dsp::VirtualDevice device;
    device.configure(config);
    std::string error;
    if (!device.open(error)) die(error);
    const uint64_t frameBytes = config.layout.frameBytes();
    std::vector<uint8_t> out(bytes / frameBytes * frameBytes);
    for (size_t at = 0; at < out.size();) {
        uint32_t got = 0;
        device.read(out.data() + at, uint32_t(std::min<size_t>(out.size() - at, 1 << 20)), got, 20);
        at += got;
    }
    return out;
}

// A fresh folder in memory where there is one, so that the figures measure the program, not the disk.
inline std::string scratchDir() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/kv-bench-XXXXXX");
    if (!::mkdtemp(pattern.data())) die("no scratch folder");
    return pattern;
}

}  // namespace kvbench
