#pragma once

// What the recording benchmarks share: the virtual device's Int16 sines with a little noise (16 channels
// unless said otherwise), and scratch folders in memory.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dsp/recording/Recorder.h"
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

// One scratch folder for the whole benchmark program, removed when it ends.
inline const std::string& programScratchDir() {
    static const struct Scratch {
        std::string dir = scratchDir();
        ~Scratch() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } scratch;
    return scratch.dir;
}

// Records `piece` again and again until `totalBytes` are written, with the recorder's defaults otherwise;
// returns the recording's directory below `base`.
inline std::string recordRepeated(const std::string& base, const std::vector<uint8_t>& piece, uint64_t totalBytes,
                                  bool compress, double framePeriodUs = 50) {
    dsp::Recorder recorder(64ull << 20);
    dsp::Recorder::Config config;
    config.baseDir = base;
    config.layout = sixteenInt16();
    config.framePeriodUs = framePeriodUs;
    config.compress = compress;
    config.compressionLevel = 3;
    recorder.configure(config);
    std::string error;
    if (!recorder.start(error)) die(error);
    const uint64_t chunk = 256 * config.layout.frameBytes();
    for (uint64_t written = 0; written + piece.size() <= totalBytes; written += piece.size()) {
        for (uint64_t at = 0; at < piece.size(); at += chunk) {
            const auto size = uint32_t(std::min<uint64_t>(chunk, piece.size() - at));
            // The ring takes a chunk whole or not at all: offer it again until the writer made room.
            for (uint64_t dropped = recorder.stats().droppedBytes;; dropped = recorder.stats().droppedBytes) {
                recorder.onRawFrames(piece.data() + at, size);
                if (recorder.stats().droppedBytes == dropped) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    recorder.stop();
    const dsp::Recorder::Stats stats = recorder.stats();
    if (stats.failed) die("recording failed: " + stats.error);
    return stats.directory;
}

}  // namespace kvbench
