// A process that records the virtual device's counter pattern until it is killed: it prints the recording
// directory on one line, then keeps recording. Arguments: base folder, 1 to compress or 0.
#include <cstdio>
#include <string>
#include <thread>

#include "dsp/engine/AcquisitionEngine.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    dsp::AcquisitionEngine engine;
    dsp::ApplyConfig config;
    config.layout.analogChannels = 16;
    config.framePeriodUs = 20;  // 50000 frames of 36 bytes a second
    config.counterPattern = true;
    engine.post(config);
    engine.post(dsp::StartAcquire{});
    dsp::StartNormalRecord record;
    record.directory = argv[1];
    record.namePrefix = "killed";
    record.shardBytes = 256 * 1024;
    record.blockBytes = 32 * 1024;
    record.compress = std::string(argv[2]) == "1";
    record.zstdLevel = 1;
    engine.post(record);
    if (!engine.sync(8000) || !engine.normalRecording()) {
        std::fprintf(stderr, "%s\n", engine.lastError().c_str());
        return 1;
    }
    std::printf("%s\n", engine.recordStats().directory.c_str());
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
