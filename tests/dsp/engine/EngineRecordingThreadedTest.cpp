#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <utility>

#include "EngineTestSupport.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/engine/ApplyChecks.h"
#include "dsp/recording/FileIndex.h"
#include "platform/FileFaults.h"
#include "tests/support/RecordingCheck.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using namespace enginetest;
namespace fs = std::filesystem;

constexpr uint64_t kSineFrameBytes = 4 + 16 * 2;
constexpr const char* kStoppedByDiskError = "录盘出错，本次录波已停止；采集不受影响，可直接重新开始录波";

// Sixteen Int16 sines from the virtual device, 20000 frames a second.
dsp::ApplyConfig sixteenSines() {
    dsp::ApplyConfig config = int16Config(16, 50);
    config.kind = uint8_t(dsp::DeviceKind::Virtual);
    config.wave.shape = dsp::kWaveSine;
    config.wave.amplitude = 12000;
    config.wave.phaseStep = 1.0 / 16;
    return config;
}

dsp::StartNormalRecord recordInto(const std::string& dir, uint64_t shardBytes, bool compress = false,
                                  uint32_t level = 3) {
    dsp::StartNormalRecord record;
    record.directory = dir;
    record.namePrefix = "bench";
    record.shardBytes = shardBytes;
    record.compress = compress;
    record.zstdLevel = level;
    record.blockBytes = 16 * 1024;
    record.extraRootJson = R"({"硬件配置": {"communication": {"hardware_type": 0}}})";
    return record;
}

// The recorded stream is the tap's bytes from the recording's first sample point on.
void expectTheParsersBytes(const kvtest::Recording& recording, const std::vector<uint8_t>& parsed, bool toTheEnd) {
    ASSERT_FALSE(recording.shards.empty());
    const uint64_t first =
        recording.shards[0].description.at("录波").at("session_start_time_point").get<uint64_t>() * kSineFrameBytes;
    ASSERT_LE(first + recording.stream.size(), parsed.size());
    if (toTheEnd) {
        EXPECT_EQ(first + recording.stream.size(), parsed.size());
    }
    EXPECT_TRUE(std::equal(recording.stream.begin(), recording.stream.end(), parsed.begin() + long(first)));
}

TEST(EngineRecording, TheVirtualDevicesStreamIsRecordedAsTheParserConsumedIt) {
    struct Case {
        bool compress;
        uint32_t level;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 1}, Case{true, 3}}) {
        SCOPED_TRACE(c.level);
        kvtest::TempDir dir("kv-engine-rec");
        dsp::AcquisitionEngine engine;
        RawTap tap;
        engine.setExternalTap(&tap);
        ASSERT_EQ(run(engine, sixteenSines()), "");
        ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
        ASSERT_TRUE(waitFor([&] { return samplesIn(engine, 0) >= 2000; }));  // the recording starts mid-run
        ASSERT_EQ(run(engine, recordInto(dir.path(), 64 * 1024, c.compress, c.level)), "");
        EXPECT_TRUE(engine.normalRecording());
        ASSERT_TRUE(waitFor([&] { return engine.recordStats().shardsClosed >= 3; }));
        // Stopping acquisition ends the recording after the last parsed chunk.
        ASSERT_EQ(run(engine, dsp::StopAcquire{}), "");
        EXPECT_FALSE(engine.normalRecording());
        engine.setExternalTap(nullptr);

        const dsp::Recorder::Stats stats = engine.recordStats();
        EXPECT_FALSE(stats.running);
        EXPECT_FALSE(stats.failed) << stats.error;
        EXPECT_EQ(stats.droppedBytes, 0u);
        // Compressed blocks go through the zstd tool one by one.
        const kvtest::Recording recording = kvtest::readRecording(
            stats.directory, c.compress ? kvtest::Decompress::ZstdTool : kvtest::Decompress::InProcess);
        EXPECT_GE(recording.shards.size(), 4u);
        EXPECT_EQ(recording.stream.size(), stats.rawBytes);
        expectTheParsersBytes(recording, tap.bytes(), true);
        const nlohmann::json& root = recording.shards[0].description;
        EXPECT_EQ(root.at("硬件配置").at("communication").at("hardware_type"), 0);
        EXPECT_TRUE(root.at("录波").at("trigger").is_null());
        EXPECT_EQ(root.at("录波").at("channel_names").size(), 0u);
        if (c.compress) {
            EXPECT_LT(stats.compressedBytes, stats.rawBytes / 2);
        }
        // The program's own reader gives back the same stream, in one run.
        dsp::FileIndex index;
        std::string error;
        ASSERT_TRUE(index.open(stats.directory, dsp::FileIndex::WholeDirectory, error)) << error;
        EXPECT_EQ(index.warnings, "");
        EXPECT_EQ(index.runs.size(), 1u);
        EXPECT_EQ(index.sourceLabel, "虚拟硬件");
        EXPECT_EQ(index.runTimeAxisStart, root.at("录波").at("session_start_time_point").get<uint64_t>());
        std::vector<uint8_t> read;
        ASSERT_TRUE(index.readFrames(0, index.runFrames, read, error)) << error;
        EXPECT_EQ(read, recording.stream);
    }
}

TEST(EngineRecording, AnUnusableFolderRefusesTheStartWithTheSystemsText) {
    kvtest::TempDir dir("kv-engine-rec");
    std::ofstream(dir / "file");
    dsp::AcquisitionEngine engine;
    ASSERT_EQ(run(engine, sixteenSines()), "");
    EXPECT_EQ(run(engine, recordInto(dir / "file/below", 0)), "建录波目录失败：Not a directory");
    EXPECT_FALSE(engine.normalRecording());
}

TEST(EngineRecording, AFullDiskStopsTheRecordingWithASentenceAndLeavesItReadable) {
    kvtest::TempDir dir("kv-engine-rec");
    const std::string disk = dir / "disk";
    kvtest::SmallDisk small(disk);

    dsp::AcquisitionEngine engine;
    RawTap tap;
    engine.setExternalTap(&tap);
    ASSERT_EQ(run(engine, sixteenSines()), "");
    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    ASSERT_EQ(run(engine, recordInto(disk, 40 * 1024)), "");
    ASSERT_TRUE(waitFor([&] { return !engine.normalRecording(); }));
    EXPECT_EQ(engine.lastError(), kStoppedByDiskError);
    EXPECT_TRUE(engine.acquiring());  // acquisition goes on
    const dsp::Recorder::Stats stats = engine.recordStats();
    EXPECT_TRUE(stats.failed);
    // The data file usually meets the full disk first; a shard closing just then meets it in its description.
    const std::string describing = "写 " + stats.directory + "/wave_";
    EXPECT_TRUE(stats.error == "写盘失败（可能为磁盘空间不足），录波已停止" || stats.error.rfind(describing, 0) == 0)
        << stats.error;
    engine.post(dsp::StopAcquire{});
    ASSERT_TRUE(engine.sync(8000));
    engine.setExternalTap(nullptr);

    // Readable up to the last frames that reached the disk.
    const kvtest::Recording recording = kvtest::readRecording(stats.directory);
    EXPECT_GE(recording.shards.size(), 2u);
    expectTheParsersBytes(recording, tap.bytes(), false);
}

// The recorder drops a chunk its ring cannot take whole. Frames of 128 KiB (64 digital bits at 16384
// sample points each) at a nominal 10000 frames a second would give parse chunks of 256 frames, 32 MiB and
// more; every chunk must stay within half of the recorder's ring, so an idle writer takes them.
class DigitalFrameSource : public dsp::IByteSource {
public:
    static constexpr uint64_t kFrameBytes = 4 + 16384 * 8;
    explicit DigitalFrameSource(std::shared_ptr<std::atomic<uint64_t>> frames) : frames_(std::move(frames)) {}
    bool open(std::string&) override { return true; }
    void close() override {}
    // The first `frames` frames as fast as they are read, then one frame every few milliseconds, so that
    // the stream never falls silent.
    bool read(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t) override {
        uint64_t left = frames_->load() * kFrameBytes - std::min(produced_, frames_->load() * kFrameBytes);
        if (left == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            left = kFrameBytes;
        }
        got = uint32_t(std::min<uint64_t>(capacity, left));
        std::memset(buffer, 0, got);
        for (uint64_t at = produced_; at < produced_ + got; ++at) {
            const uint64_t inFrame = at % kFrameBytes;
            if (inFrame < 4) {
                buffer[at - produced_] = 0x5A;
            } else {
                at += kFrameBytes - inFrame - 1;  // on to the next frame's start
            }
        }
        produced_ += got;
        return true;
    }
    dsp::WriteResult write(const uint8_t*, uint32_t) override { return {false, false, false, 0, {}}; }
    const char* typeName() const override { return "digital"; }

private:
    std::shared_ptr<std::atomic<uint64_t>> frames_;
    uint64_t produced_ = 0;
};

TEST(EngineRecording, ParseChunksStayWithinHalfTheRecordersRing) {
    EXPECT_EQ(dsp::recorderChunkFrames(dsp::kRecorderRingBytes, DigitalFrameSource::kFrameBytes), 127u);
    EXPECT_EQ(dsp::recorderChunkFrames(dsp::kRecorderRingBytes, 1048576), 16u);
    EXPECT_EQ(dsp::recorderChunkFrames(dsp::kRecorderRingBytes, 36), 466033u);
    EXPECT_EQ(dsp::recorderChunkFrames(1 << 20, 1048576), 1u);

    kvtest::TempDir dir("kv-engine-rec");
    auto frames = std::make_shared<std::atomic<uint64_t>>(0);
    dsp::AcquisitionEngine engine([frames](const dsp::ApplyConfig&, const dsp::ReadChunkPlan&) {
        return std::make_unique<DigitalFrameSource>(frames);
    });
    RawTap tap(false, 300);
    engine.setExternalTap(&tap);
    // 32 Int32 channels at ratio 1024 fill the source's frames: 128 bytes a point against 24 of parser
    // scratch, so that the recorders' bound, not the scratch's, limits the parse.
    dsp::ApplyConfig config;
    config.layout.analogChannels = 32;
    config.layout.sampleType = dsp::SampleType::Int32;
    config.layout.oversampleRatio = 1024;
    config.framePeriodUs = 100;
    config.windowSeconds = 0.05;
    ASSERT_EQ(config.layout.frameBytes(), DigitalFrameSource::kFrameBytes);
    ASSERT_EQ(run(engine, config), "");
    ASSERT_EQ(run(engine, recordInto(dir.path(), 0)), "");  // records from the first frame on
    frames->store(300);
    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    ASSERT_TRUE(waitFor([&] { return engine.stats().frames >= 300; }));
    ASSERT_EQ(run(engine, dsp::StopAcquire{}), "");
    engine.setExternalTap(nullptr);
    EXPECT_LE(tap.largest(), dsp::kRecorderRingBytes / 2);
    EXPECT_GE(tap.largest(), 100 * DigitalFrameSource::kFrameBytes);  // the parser did take big chunks
    const dsp::Recorder::Stats stats = engine.recordStats();
    EXPECT_FALSE(stats.failed) << stats.error;
    EXPECT_GE(stats.rawBytes, 127 * DigitalFrameSource::kFrameBytes);  // big chunks fit
    EXPECT_EQ(stats.rawBytes + stats.droppedBytes, engine.stats().frames * DigitalFrameSource::kFrameBytes);
}

// Starts the helper that records until killed; returns its pid and the recording directory it printed.
pid_t startRecordingProcess(const std::string& base, bool compress, std::string& directory) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = KV_RECORDING_HELPER, baseArg = base, compressArg = compress ? "1" : "0";
    char* argv[] = {program.data(), baseArg.data(), compressArg.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) pid = -1;
    directory.clear();
    pollfd ready{out[0], POLLIN, 0};
    while (pid > 0 && (directory.empty() || directory.back() != '\n') && ::poll(&ready, 1, 10000) == 1) {
        char c;
        if (::read(out[0], &c, 1) != 1) break;
        directory += c;
    }
    ::close(out[0]);
    if (!directory.empty() && directory.back() == '\n') directory.pop_back();
    return pid;
}

TEST(EngineRecording, ARecordingProcessKilledAtAnyMomentLeavesAReadableRecording) {
    for (const bool compress : {false, true}) {
        for (const int delayMs : {0, 15, 60, 150, 400}) {
            SCOPED_TRACE(std::to_string(compress) + " after " + std::to_string(delayMs) + " ms");
            kvtest::TempDir dir("kv-engine-rec");
            std::string directory;
            const pid_t pid = startRecordingProcess(dir.path(), compress, directory);
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            ::kill(pid, SIGKILL);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_FALSE(directory.empty()) << "the helper printed no directory";
            EXPECT_TRUE(WIFSIGNALED(status));

            // Every description whole, every listed block decompressing, every data file covering its
            // description; and the frames one unbroken run of the counter pattern.
            const kvtest::Recording recording = kvtest::readRecording(directory);
            if (recording.shards.empty()) continue;
            const uint64_t first =
                recording.shards[0].description.at("录波").at("session_start_time_point").get<uint64_t>();
            ASSERT_EQ(recording.stream.size() % kSineFrameBytes, 0u);
            for (uint64_t f = 0; f < recording.stream.size() / kSineFrameBytes; ++f) {
                const uint8_t* frame = recording.stream.data() + f * kSineFrameBytes;
                for (uint32_t c = 0; c < 16; ++c) {
                    const uint16_t value = uint16_t(frame[4 + 2 * c] | frame[5 + 2 * c] << 8);
                    ASSERT_EQ(value, uint16_t(first + f + c)) << "frame " << f << " channel " << c;
                }
            }
        }
    }
}

}  // namespace
