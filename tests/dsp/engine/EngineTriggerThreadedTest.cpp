// Trigger recording through the real engine and the virtual device; the interface thread reads the
// trigger statistics while the parser thread captures.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "EngineTestSupport.h"
#include "dsp/engine/AcquisitionEngine.h"
#include "tests/support/RecordingCheck.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"

namespace {

using namespace enginetest;
namespace fs = std::filesystem;
using nlohmann::json;

// The general text expected in the engine's last error after a trigger recording fails; the
// detailed cause is in the trigger statistics instead.
constexpr const char* kTriggerFailed = "触发记录出错，已自动停止；本次采集不受影响。原因见「信号源配置」页";

// Closed episodes as the parser thread hands them over.
class Episodes {
public:
    // Either member can be empty: an episode that is only recorded carries a directory and a null
    // snapshot, one that is only reported carries a snapshot and an empty directory.
    struct Handed {
        std::string dir;
        std::shared_ptr<const dsp::TriggerEpisodeSnapshot> episode;
    };
    dsp::TriggerReportCallback callback() {
        return [this](const std::string& dir, const dsp::TriggerReportConfig&,
                      std::shared_ptr<const dsp::TriggerEpisodeSnapshot> episode) {
            // Runs on the parser thread while the test thread may be polling handed(), so both
            // take the lock.
            std::lock_guard<std::mutex> guard(lock_);
            handed_.push_back({dir, std::move(episode)});
        };
    }
    // Returns a copy, so a test can walk the list without holding up the parser thread.
    std::vector<Handed> handed() {
        std::lock_guard<std::mutex> guard(lock_);
        return handed_;
    }

private:
    std::mutex lock_;
    std::vector<Handed> handed_;
};

// Int16 sines of 50 Hz at 20000 frames a second: channel 0 rises through 0 every 400 frames.
dsp::ApplyConfig sines(uint32_t channels) {
    dsp::ApplyConfig config = int16Config(channels, 50);
    config.kind = uint8_t(dsp::DeviceKind::Virtual);
    config.wave.shape = dsp::kWaveSine;
    config.wave.amplitude = 12000;
    config.wave.phaseStep = 1.0 / 16;
    return config;
}

// Skips the four sync bytes and joins the low and high byte of the first sample. With two channels
// a frame has 8 bytes, so frame 100 is read from offsets 804 and 805.
int16_t channel0(const std::vector<uint8_t>& stream, uint64_t frameBytes, uint64_t frame) {
    const uint8_t* at = stream.data() + frame * frameBytes + 4;
    return int16_t(uint16_t(at[0] | at[1] << 8));
}

TEST(EngineTrigger, SineEpisodesAreRecordingsOfTheStreamWithTheirTriggerObjects) {
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "zstd" : "raw");
        kvtest::TempDir dir("kv-engine-trig");
        dsp::AcquisitionEngine engine;
        Episodes episodes;
        engine.setTriggerReportCallback(episodes.callback());
        RawTap tap;
        engine.setExternalTap(&tap);
        ASSERT_EQ(run(engine, sines(2)), "");
        // Armed before the start, so stream frame 0 is the run's first frame.
        dsp::ArmTrigger arm = risingThroughZero(dir.path(), 5, 5);  // 100 frames each
        // A full episode is 201 frames of 8 bytes, 1608 bytes uncompressed and thus more than
        // three times this limit, so the trigger object gets checked across several shards.
        arm.shardBytes = 512;
        arm.compress = compress;
        arm.blockBytes = 128;
        arm.extraRootJson = R"({"硬件配置": {"version": 1}})";
        ASSERT_EQ(run(engine, arm), "");
        ASSERT_TRUE(engine.triggerStats().armed);
        ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
        ASSERT_TRUE(waitFor([&] {
            const dsp::TriggerRecorder::Stats stats = engine.triggerStats();
            EXPECT_FALSE(stats.failed) << stats.error;
            return stats.episodes >= 3;
        }));
        // Stopping comes before disarming, so an episode still open is closed by the end of the
        // stream and carries that reason, which the check below accepts.
        ASSERT_EQ(run(engine, dsp::StopAcquire{}), "");
        ASSERT_EQ(run(engine, dsp::DisarmTrigger{}), "");
        // The tap is declared after the engine and destroyed before it, so the engine has to drop
        // the pointer first.
        engine.setExternalTap(nullptr);
        const dsp::TriggerRecorder::Stats stats = engine.triggerStats();
        EXPECT_FALSE(stats.armed || stats.episodeOpen || stats.failed);
        EXPECT_EQ(stats.droppedBytes, 0u);

        const std::vector<uint8_t> parsed = tap.bytes();
        const std::vector<Episodes::Handed> handed = episodes.handed();
        ASSERT_GE(handed.size(), 3u);
        EXPECT_EQ(stats.lastEpisodeDir, handed.back().dir);
        for (const Episodes::Handed& h : handed) {
            SCOPED_TRACE(h.dir);
            // No report was enabled in this arming, so only the directory is handed over.
            EXPECT_FALSE(h.episode);
            const kvtest::Recording recording =
                kvtest::readRecording(h.dir, compress ? kvtest::Decompress::ZstdTool : kvtest::Decompress::InProcess);
            ASSERT_FALSE(recording.shards.empty());
            // The last shard holds the final trigger object, against which the earlier shards are
            // compared further down.
            const json& final = recording.shards.back().description.at("录波").at("trigger");
            const uint64_t start = final.at("episode_start_frame");
            const uint64_t trigger = final.at("trigger_frame");
            const uint64_t L = recording.frameBytes;
            // Keeps the comparison below within the tapped bytes. The tap began at stream frame 0,
            // so the episode's start frame times the frame size is its offset there.
            ASSERT_LE((start * L) + recording.stream.size(), parsed.size());
            EXPECT_TRUE(std::equal(recording.stream.begin(), recording.stream.end(), parsed.begin() + long(start * L)));
            // The trigger frame counts from the start of the episode, the global one from the
            // start of the stream: a start of 300 and a trigger of 100 give 400.
            EXPECT_EQ(final.at("trigger_frame_global"), start + trigger);
            // The next rise comes 400 frames later, far beyond the 100 frames kept after the
            // trigger, so a second hit cannot fall into the episode.
            EXPECT_EQ(final.at("hits_total"), 1);
            EXPECT_EQ(final.at("hit_frames"), json::array({trigger}));
            EXPECT_EQ(final.at("sources")[0].at("threshold"), 0.0);
            // 5 ms at 50 us a frame are 100 frames of history, so the trigger sits at index 100.
            EXPECT_EQ(trigger, 100u);
            if (final.at("close_reason") == "post 录满") {
                // The trigger frame counts on top of both sides: 100 before, the trigger itself
                // and 100 after make 201.
                EXPECT_EQ(recording.stream.size() / L, trigger + 101);
            } else {
                EXPECT_EQ(final.at("close_reason"), "数据流在这一刻断了（采集停止或重新开始），段当场收掉");
            }
            // The sine rises through 0 at the trigger frame.
            ASSERT_GT(trigger, 0u);
            EXPECT_LT(channel0(recording.stream, L, trigger - 1), 0);
            EXPECT_GE(channel0(recording.stream, L, trigger), 0);
            // Every shard carries the opening object or, from some shard on, the final one.
            bool finalSeen = false;
            // Once a shard carries the final object, every later one must as well. Until then the
            // close reason is empty, while the system time and the hit count already match.
            for (const kvtest::RecordedShard& shard : recording.shards) {
                const json& t = shard.description.at("录波").at("trigger");
                EXPECT_EQ(shard.description.at("硬件配置").at("version"), 1);
                finalSeen = finalSeen || t == final;
                if (!finalSeen) {
                    EXPECT_EQ(t.at("close_reason"), "");
                    EXPECT_EQ(t.at("system_time"), final.at("system_time"));
                    EXPECT_EQ(t.at("hits_total"), 1);
                } else {
                    EXPECT_EQ(t, final);
                }
            }
        }
    }
}

// Digital channel 11 of 16 rises every 40 frames; the other channels' edges lie 2.5 frames apart.
TEST(EngineTrigger, DigitalSourcesReadTheirOwnBitInEveryByteAndBitOrder) {
    // Channel 11 sits in byte 1 at bit 3, away from any symmetric position. Swapped bytes would
    // read channel 3 and mirrored bits channel 12, whose edges fall on other frames, so a mix-up
    // fails the level checks.
    constexpr uint32_t kChannel = 11;
    for (const bool bigEndian : {false, true}) {
        for (const bool msbFirst : {false, true}) {
            SCOPED_TRACE(std::string(bigEndian ? "big-endian" : "little-endian") + (msbFirst ? ", msb first" : ""));
            dsp::AcquisitionEngine engine;
            Episodes episodes;
            engine.setTriggerReportCallback(episodes.callback());
            // No analog channels: a frame is four sync bytes plus two digital bytes, hence the 6
            // used below.
            dsp::ApplyConfig config = int16Config(0, 50);
            config.kind = uint8_t(dsp::DeviceKind::Virtual);
            config.layout.digitalBits = 16;
            config.layout.bigEndian = bigEndian;
            config.layout.msbFirst = msbFirst;
            // 20000 frames a second divided by 500 gives the 40 frames between rises; a sixteenth
            // of that is the 2.5 frame offset between channels.
            config.wave.digitalFlipHz = 500;
            config.wave.digitalPhaseStep = 1.0 / 16;
            ASSERT_EQ(run(engine, config), "");
            dsp::ArmTrigger arm;
            dsp::TriggerDef source;
            source.kind = 1;
            source.channel = kChannel;
            source.mode = "rising";
            arm.sources = {source};
            arm.preMs = 1;
            arm.postMs = 1;
            // With recording off and the static report on, the episode arrives as a snapshot in
            // memory. Its directory stays empty even though a base directory is set.
            arm.recordData = false;
            arm.report.staticEnabled = true;
            arm.baseDir = "/reports";
            ASSERT_EQ(run(engine, arm), "");
            ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
            ASSERT_TRUE(waitFor([&] { return episodes.handed().size() >= 4; }));
            ASSERT_EQ(run(engine, dsp::DisarmTrigger{}), "");

            // The channel's level on the wire: channel n sits in byte n / 8 of the digital block (the byte
            // order only decides how the parser assembles its word), at bit n % 8 from the least or, msb
            // first, from the most significant end.
            const auto level = [&](const std::vector<uint8_t>& raw, uint64_t frame) {
                // Channel 11 gives byte 1 and bit 3, or bit 4 when the most significant bit comes
                // first. For frame 10 that is raw byte 10 * 6 + 4 + 1 = 65.
                const uint32_t byte = kChannel / 8;
                const uint32_t bit = msbFirst ? 7 - kChannel % 8 : kChannel % 8;
                return (raw[frame * 6 + 4 + byte] >> bit) & 1;
            };
            for (const Episodes::Handed& h : episodes.handed()) {
                ASSERT_TRUE(h.episode);
                const dsp::TriggerEpisodeSnapshot& e = *h.episode;
                EXPECT_EQ(h.dir, "");
                EXPECT_EQ(e.sourceType, "虚拟硬件");
                EXPECT_EQ(e.raw.size(), e.frames * 6);
                // The level is read one frame before the trigger; at 0 the unsigned index would
                // wrap around.
                ASSERT_GT(e.triggerFrame, 0u);
                ASSERT_LT(e.triggerFrame, e.frames);
                EXPECT_EQ(level(e.raw, e.triggerFrame - 1), 0);
                EXPECT_EQ(level(e.raw, e.triggerFrame), 1);
                // Only an episode that ran its full course has a fixed tail: 1 ms is 20 frames,
                // plus the trigger frame itself. With the trigger at 20 that makes 41 frames.
                if (e.closeReason == "post 录满") {
                    EXPECT_EQ(e.frames, e.triggerFrame + 21);
                }
            }
        }
    }
}

TEST(EngineTrigger, AFullDiskDuringAnEpisodeDisarmsWithASentenceAndTheNextArmWorks) {
    kvtest::TempDir dir("kv-engine-trig");
    const std::string disk = dir / "disk";
    dsp::AcquisitionEngine engine;
    Episodes episodes;
    engine.setTriggerReportCallback(episodes.callback());
    // Sixteen channels make frames of 36 bytes, or 720000 bytes a second, enough to fill the small
    // disk within one episode.
    ASSERT_EQ(run(engine, sines(16)), "");
    ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
    {
        kvtest::SmallDisk small(disk);
        // A second hit 20 ms in reaches the limit; the post-trigger second then takes about 720 KB.
        dsp::ArmTrigger arm = risingThroughZero(disk, 5, 1000);
        arm.hitLimit = 1;
        ASSERT_EQ(run(engine, arm), "");
        // Nothing here disarms the trigger; the write failure has to do it.
        ASSERT_TRUE(waitFor([&] { return !engine.triggerStats().armed; }));
    }
    EXPECT_EQ(engine.lastError(), kTriggerFailed);
    // A failed trigger recording must not take the acquisition down with it.
    EXPECT_TRUE(engine.acquiring());
    const dsp::TriggerRecorder::Stats stats = engine.triggerStats();
    EXPECT_TRUE(stats.failed);
    // The data file usually meets the full disk first; a shard closing just then meets it in its description.
    EXPECT_TRUE(stats.error == "写盘失败（可能为磁盘空间不足），录波已停止" ||
                stats.error.rfind("写 " + stats.lastEpisodeDir + "/wave_", 0) == 0)
        << stats.error;
    // The directory of the broken episode stays in the statistics, so the user can find what was
    // written.
    EXPECT_EQ(fs::path(stats.lastEpisodeDir).parent_path(), fs::path(disk));
    EXPECT_TRUE(episodes.handed().empty()) << "a broken episode is not reported";

    // Arming again, on a directory beside the small disk and with the acquisition still running,
    // clears the failure flag and its text.
    ASSERT_EQ(run(engine, risingThroughZero(dir / "roomy", 5, 5)), "");
    EXPECT_FALSE(engine.triggerStats().failed);
    EXPECT_EQ(engine.triggerStats().error, "");
    ASSERT_TRUE(waitFor([&] { return engine.triggerStats().episodes >= 1; }));
    ASSERT_EQ(run(engine, dsp::StopAcquire{}), "");
    ASSERT_EQ(run(engine, dsp::DisarmTrigger{}), "");
    const std::vector<Episodes::Handed> handed = episodes.handed();
    ASSERT_GE(handed.size(), 1u);
    // The list was empty after the failure, so its first entry belongs to the second arming.
    EXPECT_EQ(fs::path(handed[0].dir).parent_path(), fs::path(dir / "roomy"));
    // The recording ends on a frame boundary: a full episode of 201 frames has 7236 bytes, which
    // 36 divides evenly.
    EXPECT_EQ(kvtest::readRecording(handed[0].dir).stream.size() % (4 + 16 * 2), 0u);
}

}  // namespace
