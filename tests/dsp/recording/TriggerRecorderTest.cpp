/*
 * Drives a TriggerRecorder with scripted frame streams and checks which frames each episode holds,
 * what is reported about it and what reaches the disk. A Stream supplies matching raw frames and
 * decoded samples, feed() plays them in the parser's calling order, and a Capture collects the
 * finished episodes from the report callback. Expected spans follow from the toggle frames and the
 * pre- and post-trigger times, at one frame a millisecond. The later tests read written recordings
 * back, count allocations through replaced global operators and make disk writes fail through a
 * hook.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "dsp/recording/TriggerRecorder.h"
#include "platform/FileFaults.h"
#include "tests/support/RecordingCheck.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

// Allocations made on the calling thread, for the test of the recorder's steady state. The compiler
// cannot tell that these operators pair malloc with free on purpose.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// One counter for each thread, so allocations by a background writer do not show up in the count
// of the thread that feeds the recorder.
thread_local uint64_t t_allocations = 0;

// Replaces the global operator for the whole test program. malloc(0) may return null, which must
// not be taken for a lack of memory, so at least one byte is requested.
void* operator new(size_t size) {
    ++t_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Goes through the operator above, so array allocations are counted once as well.
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A scripted stream: channel 0 carries a level that toggles at every listed frame, so a source pair
// "rising or falling at 0.5" on it hits exactly there; channel 1 and the digital word carry the frame
// number. The raw frames are the sync word and the frame number, so each frame's bytes are its own.
struct Stream {
    // The layout's default sample type is used, so two channels, one digital byte and one sample
    // point give frames of 4 + 1 + 2 × 2 = 9 bytes.
    dsp::FrameLayout layout;
    uint64_t frames = 0;
    uint64_t frameBytes = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::vector<float>> analog;  // per channel, per sample point
    std::vector<uint64_t> digital;           // per sample point

    // `toggles` must be in ascending order, since it is walked once alongside the frames. A frame
    // listed twice toggles the level once, because the second entry is skipped at the next frame.
    Stream(const std::vector<uint64_t>& toggles, uint64_t count, uint32_t oversample = 1) : frames(count) {
        layout.analogChannels = 2;
        layout.digitalBits = 8;
        layout.oversampleRatio = oversample;
        frameBytes = layout.frameBytes();
        analog.assign(2, {});
        bool level = false;
        size_t next = 0;
        for (uint64_t f = 0; f < count; ++f) {
            while (next < toggles.size() && toggles[next] < f) ++next;
            if (next < toggles.size() && toggles[next] == f) level = !level;
            for (int i = 0; i < 4; ++i) bytes.push_back(0x5A);
            // The payload cycles through the four bytes of the frame number and adds the position.
            // Frame 300 (0x012C) has 0x2C + 4 = 0x30 at byte 4 and 1 + 5 = 6 at byte 5, so a span
            // that is off by one frame cannot compare equal.
            for (uint64_t i = 4; i < frameBytes; ++i) bytes.push_back(uint8_t((f >> (8 * (i % 4))) + i));
            // All sample points of a frame carry the same values, so a toggle falls on the first
            // point of its frame and gives one hit whatever the oversampling.
            for (uint32_t k = 0; k < oversample; ++k) {
                analog[0].push_back(level ? 1.0f : 0.0f);
                analog[1].push_back(float(f));
                digital.push_back(f);
            }
        }
    }

    // Takes frame numbers, not bytes, and leaves out `end`. An episode whose last frame is 45 is
    // therefore compared with span(start, 46).
    std::vector<uint8_t> span(uint64_t first, uint64_t end) const {
        return {bytes.begin() + long(first * frameBytes), bytes.begin() + long(end * frameBytes)};
    }
};

// Says what feed() leaves out of its calls, to imitate a parser that delivers less than the layout
// promises.
struct Omit {
    bool digital = false;
    bool lastAnalogSamples = false;  // channel 0 delivers one sample too few
};

// Frames [from, to) in batches, in the frame parser's calling order. The batch buffer is overwritten
// after its calls, as the parser reuses its buffers.
void feed(dsp::IParseSink& sink, const Stream& s, uint64_t from, uint64_t to, uint64_t batch, Omit omit = {}) {
    const uint32_t os = s.layout.oversampleRatio;
    std::vector<uint8_t> buffer;
    for (uint64_t at = from; at < to; at += batch) {
        // The last batch is cut to what is left: frames 0 to 40 in batches of 16 arrive as 16, 16
        // and 8.
        const uint64_t n = std::min(batch, to - at);
        buffer = s.span(at, at + n);
        sink.onRawFrames(buffer.data(), uint32_t(buffer.size()));
        for (uint16_t c = 0; c < 2; ++c) {
            // Counts are in sample points, not frames: 7 frames at two points a frame are 14
            // values for each channel. The omitted value is the last one, so the others keep their
            // places.
            const uint32_t count = uint32_t(n * os) - (c == 0 && omit.lastAnalogSamples ? 1 : 0);
            sink.onAnalog(c, s.analog[c].data() + at * os, count);
        }
        if (!omit.digital) sink.onDigital(s.digital.data() + at * os, uint32_t(n * os));
        std::fill(buffer.begin(), buffer.end(), 0xEE);
    }
}

std::vector<uint64_t> range(uint64_t first, uint64_t end) {
    std::vector<uint64_t> out;
    for (uint64_t f = first; f < end; ++f) out.push_back(f);
    return out;
}

// `kind` 0 makes an analog source and 1 a digital bit. The threshold is set for both, but a
// digital source is described without one.
dsp::TriggerDef edge(const char* mode, uint16_t channel = 0, uint8_t kind = 0, float threshold = 0.5f) {
    dsp::TriggerDef def;
    def.kind = kind;
    def.channel = channel;
    def.mode = mode;
    def.threshold = threshold;
    return def;
}

// One frame a millisecond, so times in ms are frame counts.
dsp::TriggerRecorder::Config levelTrigger(const Stream& s, double preMs, double postMs, uint32_t hitLimit = 10) {
    dsp::TriggerRecorder::Config config;
    // With both edges joined by Or, each toggle is one hit, whichever way the level moves. The
    // level toggles between 0 and 1, so the threshold of 0.5 is crossed every time.
    config.defs = {edge("rising"), edge("falling")};
    config.combine = dsp::TriggerCombine::Or;
    config.preMs = preMs;
    config.postMs = postMs;
    config.maxHitsPerEpisode = hitLimit;
    config.layout = s.layout;
    config.framePeriodUs = 1000;
    config.sourceType = "scripted";
    config.channelNames = {"level", "count"};
    config.namePrefix = "trip";
    config.maxBatchFrames = 256;
    return config;
}

// Episodes kept in memory for reports.
dsp::TriggerRecorder::Config inMemory(dsp::TriggerRecorder::Config config) {
    // Takes the configuration by value, so it can wrap levelTrigger() directly. The base folder is
    // still set because arming demands one as soon as a report is enabled, even when no data is
    // recorded.
    config.recordData = false;
    config.report.enabled = true;
    config.report.name = "bench_report";
    config.baseDir = "/reports";
    return config;
}

// What one callback call delivered. `episode` is set for episodes kept in memory and null for
// those written to files, where `dir` names the recording instead.
struct Handed {
    std::string dir;
    std::string reportName;
    std::shared_ptr<const dsp::TriggerEpisodeSnapshot> episode;
};

// Tests read `handed` right after feed(), without a lock or a wait, so they rely on the callback
// having run before the feeding call returns.
struct Capture {
    std::vector<Handed> handed;
    dsp::TriggerReportCallback callback() {
        // The lambda holds `this`, so the Capture must stay where it is for as long as the
        // recorder may call it.
        return [this](const std::string& dir, const dsp::TriggerReportConfig& report,
                      std::shared_ptr<const dsp::TriggerEpisodeSnapshot> episode) {
            handed.push_back({dir, report.name, std::move(episode)});
        };
    }
};

void armOrFail(dsp::TriggerRecorder& recorder, const dsp::TriggerRecorder::Config& config) {
    // A leftover text shows that a successful arm() clears the error instead of leaving it alone.
    // A failed ASSERT here ends this helper, not the test that called it.
    std::string error = "stale";
    ASSERT_TRUE(recorder.arm(config, error)) << error;
    EXPECT_EQ(error, "");
}

TEST(TriggerRecorder, DefaultsOfItsRecords) {
    const dsp::TriggerRecorder::Config config;
    EXPECT_EQ(config.maxHitsPerEpisode, 10u);
    EXPECT_EQ(config.preMs, 500.0);
    EXPECT_EQ(config.postMs, 2000.0);
    EXPECT_EQ(config.report.name, "trigger_report");
    // 1 GiB for a shard; below, 256 KiB for a block and 32 MiB for the ring. The refusal of too
    // long a pre-trigger time in ArmingRefusesWithItsReason depends on this ring size.
    EXPECT_EQ(config.shardBytes, 1073741824u);
    EXPECT_EQ(config.compressionLevel, 3);
    EXPECT_EQ(config.blockRawBytes, 262144u);
    EXPECT_EQ(config.ringBytes, 33554432u);
    EXPECT_EQ(config.maxBatchFrames, 256u);
    EXPECT_TRUE(config.recordData);

    const dsp::TriggerReportConfig report;
    EXPECT_FALSE(report.enabled || report.staticEnabled || report.interactiveEnabled || report.perHitDetail);
    EXPECT_EQ(report.note, "");
    EXPECT_EQ(report.detailMs, 0.0);
    EXPECT_TRUE(report.groups.empty());

    const dsp::TriggerRecorder recorder;
    const dsp::TriggerRecorder::Stats stats = recorder.stats();
    EXPECT_FALSE(stats.armed || stats.episodeOpen || stats.failed || stats.hitLimitReached);
    // Counters cannot be negative, so a sum of 0 proves that both are 0.
    EXPECT_EQ(stats.episodes + stats.runEpisodes, 0u);
}

TEST(TriggerRecorder, AssigningReportSettingsCopiesTheGroups) {
    dsp::TriggerReportConfig source;
    source.groups.resize(3);
    source.groups[1].channels = {4, 5};
    dsp::TriggerReportConfig target;
    // The target starts with more groups than the source, so assignment has to shrink it from 5 to
    // 3 as well as copy.
    target.groups.resize(5);
    target = source;
    ASSERT_EQ(target.groups.size(), 3u);
    // Changing the source afterwards shows that the channel lists are not shared between the two.
    source.groups[1].channels.push_back(6);
    EXPECT_EQ(target.groups[1].channels, (std::vector<uint16_t>{4, 5}));
}

TEST(TriggerRecorder, ScratchRingKeepsEveryByteAtItsStreamPosition) {
    dsp::TriggerRecorder::ScratchRing ring;
    ring.reset(8);
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    ring.push(bytes.data(), 5);
    // 5 + 6 bytes have now passed through 8 places, so stream positions 3 to 10 are held. They
    // contain the values 4 to 11, since each value is its position plus one.
    ring.push(bytes.data() + 5, 6);  // wraps
    EXPECT_EQ(ring.written(), 11u);
    EXPECT_EQ(ring.readable(), 8u);
    std::vector<uint8_t> out(8, 0);
    EXPECT_EQ(ring.copyRange(0, 11, out.data()), 8u);  // clamped to what is held
    EXPECT_EQ(out, (std::vector<uint8_t>{4, 5, 6, 7, 8, 9, 10, 11}));
    // Position 11 has not been written yet, so a range that starts there yields nothing.
    EXPECT_EQ(ring.copyRange(11, 20, out.data()), 0u);

    // A push longer than the ring keeps its tail where the stream puts it.
    ring.push(bytes.data() + 11, 9);
    EXPECT_EQ(ring.written(), 20u);
    EXPECT_EQ(ring.copyRange(12, 20, out.data()), 8u);
    EXPECT_EQ(out, (std::vector<uint8_t>{13, 14, 15, 16, 17, 18, 19, 20}));

    std::vector<uint64_t> pieces;
    // Position 14 lies at 14 % 8 = 6, which leaves 2 bytes up to the end of the buffer; the other
    // 3 start again at its beginning.
    ring.visitRange(14, 19, [&](const uint8_t*, uint64_t length) { pieces.push_back(length); });
    EXPECT_EQ(pieces, (std::vector<uint64_t>{2, 3}));  // split where the ring wraps

    ring.rewind();
    EXPECT_EQ(ring.readable(), 0u);
    // A ring without capacity still counts what passes through it but holds none of it. Positions
    // stay right, and every read returns 0 bytes.
    ring.reset(0);
    ring.push(bytes.data(), 3);
    EXPECT_EQ(ring.written(), 3u);
    EXPECT_EQ(ring.readable(), 0u);
    EXPECT_EQ(ring.copyRange(0, 3, out.data()), 0u);
}

TEST(TriggerRecorder, ArmingRefusesWithItsReason) {
    const Stream s({}, 1);
    // `change` damages one aspect of a configuration that would otherwise arm, so the refusal can
    // be put down to that aspect. The error text is compared in full.
    struct Case {
        const char* name;
        std::function<void(dsp::TriggerRecorder::Config&)> change;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no folder while files are written", [](auto& c) { c.baseDir.clear(); }, "触发录波未指定保存目录"},
        {"no folder while reports are wanted",
         [](auto& c) {
             // Only the interactive report is left on, which shows that any wanted report needs a
             // folder, not just those switched on by `enabled`.
             c = inMemory(c);
             c.report.enabled = false;
             c.report.interactiveEnabled = true;
             c.baseDir.clear();
         },
         "触发录波未指定保存目录"},
        {"layout", [](auto& c) { c.layout.digitalBits = 7; },
         "触发录波需要有效的帧布局：数字通道数量必须为 0 或 8 的倍数（当前值不是 8 的倍数）"},
        {"period", [](auto& c) { c.framePeriodUs = 0; }, "帧周期必须是正数"},
        {"negative time", [](auto& c) { c.preMs = -1; }, "触发前/后时长必须是有限的非负数"},
        {"endless time", [](auto& c) { c.postMs = INFINITY; }, "触发前/后时长必须是有限的非负数"},
        {"no hit", [](auto& c) { c.maxHitsPerEpisode = 0; }, "单次触发段 hit 上限必须在 1 ~ 1000 之间"},
        {"too many hits", [](auto& c) { c.maxHitsPerEpisode = 1001; }, "单次触发段 hit 上限必须在 1 ~ 1000 之间"},
        {"bit beyond the layout", [](auto& c) { c.defs = {edge("rising", 8, 1)}; },
         "数字触发源 bit 8 越界（当前帧布局共 8 路数字通道）"},
        // 20 MiB of pre-trigger frames (8 bytes each at 1 ms) against half of a 32 MiB ring.
        {"pre-trigger beyond half the ring",
         [](auto& c) {
             // Without digital bits a frame is 4 + 2 × 2 = 8 bytes. 20 MiB / 8 = 2621440 frames at
             // 1 ms each need 20480 KB, above the 16384 KB that are half the ring.
             c.layout.digitalBits = 0;
             c.preMs = 20.0 * 1024 * 1024 / 8;
         },
         "触发前时长太长：按当前帧率约需 20480 KB 暂存，超出内部录波环的承受范围；请缩短触发前时长"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dsp::TriggerRecorder::Config config = levelTrigger(s, 1, 1);
        config.baseDir = "/tmp/kv-never-created";
        c.change(config);
        dsp::TriggerRecorder recorder;
        std::string error;
        EXPECT_FALSE(recorder.arm(config, error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(recorder.stats().armed);
    }
    EXPECT_FALSE(fs::exists("/tmp/kv-never-created")) << "a refused arming makes no folder";

    // The folder, missing parents included, is made by the arming; one that cannot be made refuses it.
    kvtest::TempDir base;
    dsp::TriggerRecorder::Config nested = levelTrigger(s, 1, 1);
    nested.baseDir = base / "a/b";
    {
        // The recorder's own scope ends it before the folder is looked at, so the folder has to
        // outlast the recorder.
        dsp::TriggerRecorder recorder;
        armOrFail(recorder, nested);
    }
    EXPECT_TRUE(fs::is_directory(base / "a/b"));
    // The temporary stream is closed at the end of this statement and leaves a regular file, below
    // which no folder can be made, whatever the user's rights.
    std::ofstream(base / "file") << "x";
    nested.baseDir = base / "file/sub";
    {
        dsp::TriggerRecorder recorder;
        std::string error;
        EXPECT_FALSE(recorder.arm(nested, error));
        // rfind with position 0 tests the beginning of the text only. What follows the opening
        // bracket comes from the system and may differ between machines.
        EXPECT_EQ(error.rfind("建触发录波保存目录失败：" + nested.baseDir + "（", 0), 0u) << error;
        EXPECT_FALSE(recorder.stats().armed);
    }
    // Neither files nor reports need no folder.
    dsp::TriggerRecorder::Config quiet = levelTrigger(s, 1, 1);
    quiet.recordData = false;
    dsp::TriggerRecorder recorder;
    armOrFail(recorder, quiet);
}

// All frames count from the start of the stream and `last` belongs to the episode, so its length
// is last + 1 - start.
struct Episode {
    uint64_t start, last, trigger;
    std::vector<uint64_t> hits;  // stream frames
    uint64_t hitsTotal;
};

// An episode runs from the first hit less the pre-trigger time, but not below frame 0, to the last
// accepted hit plus the post-trigger time. Hits at 20 and 25 with 3 ms before and 10 ms after give
// frames 17 to 35. Once the hit limit is reached, later hits neither extend the episode nor open
// another: with limit 3 and hits from frame 10 on, the end is 12 + 5 = 17.
TEST(TriggerRecorder, EpisodesSpanThePreAndPostTriggerTimesToTheFrame) {
    struct Case {
        const char* name;
        double preMs, postMs;
        uint32_t limit, oversample;
        uint64_t batch;
        std::vector<uint64_t> toggles;
        uint64_t frames;
        std::vector<Episode> expected;
        bool limitReached;
    };
    const std::vector<Case> cases = {
        {"no pre-trigger time: starts at the hit", 0, 5, 10, 1, 16, {40}, 60, {{40, 45, 40, {40}, 1}}, false},
        {"a hit right after arming reaches back to frame 0", 10, 5, 10, 1, 4, {1}, 30, {{0, 6, 1, {1}, 1}}, false},
        {"across batches, two points a frame", 10, 5, 10, 2, 7, {30}, 50, {{20, 35, 30, {30}, 1}}, false},
        {"a second hit in the post-trigger time extends",
         3,
         10,
         10,
         1,
         16,
         {20, 25},
         60,
         {{17, 35, 20, {20, 25}, 2}},
         false},
        {"two episodes", 5, 10, 10, 1, 16, {20, 60}, 90, {{15, 30, 20, {20}, 1}, {55, 70, 60, {60}, 1}}, false},
        {"hit limit 3 with hits on every frame",
         2,
         5,
         3,
         1,
         16,
         range(10, 200),
         220,
         {{8, 17, 10, {10, 11, 12}, 3}},
         true},
        {"hit limit 1 holds the next hit too", 2, 5, 1, 1, 16, range(10, 200), 220, {{8, 16, 10, {10, 11}, 2}}, true},
        {"hit limit 1000 lists them all",
         2,
         5,
         1000,
         1,
         256,
         range(10, 1300),
         1400,
         {{8, 1014, 10, range(10, 1010), 1000}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stream s(c.toggles, c.frames, c.oversample);
        dsp::TriggerRecorder recorder;
        Capture capture;
        recorder.setReportCallback(capture.callback());
        armOrFail(recorder, inMemory(levelTrigger(s, c.preMs, c.postMs, c.limit)));
        // The batch size moves the episode's edges across calls. In batches of 7, the episode from
        // 20 to 35 begins in the batch 14 to 20, is triggered in 28 to 34 and ends in the next
        // one.
        feed(recorder, s, 0, s.frames, c.batch);

        ASSERT_EQ(capture.handed.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const Episode& want = c.expected[i];
            const Handed& got = capture.handed[i];
            EXPECT_EQ(got.dir, "");
            EXPECT_EQ(got.reportName, "bench_report");
            ASSERT_TRUE(got.episode);
            const dsp::TriggerEpisodeSnapshot& e = *got.episode;
            // Comparing the raw bytes checks both edges at once, since a frame too many, too few
            // or displaced changes them.
            EXPECT_EQ(e.raw, s.span(want.start, want.last + 1));
            EXPECT_EQ(e.frames, want.last + 1 - want.start);
            EXPECT_EQ(e.triggerFrame, want.trigger - want.start);
            std::vector<uint64_t> relative;
            // A snapshot counts its frames from its own start: a hit at stream frame 25 in an
            // episode that starts at 17 is frame 8.
            for (uint64_t f : want.hits) relative.push_back(f - want.start);
            EXPECT_EQ(e.hitFrames, relative);
            EXPECT_EQ(e.hitsTotal, want.hitsTotal);
            EXPECT_EQ(e.hitsOmitted, 0u);
            EXPECT_EQ(e.closeReason, "post 录满");
        }
        const dsp::TriggerRecorder::Stats stats = recorder.stats();
        EXPECT_EQ(stats.episodes, c.expected.size());
        EXPECT_EQ(stats.runEpisodes, c.expected.size());
        EXPECT_EQ(stats.hitLimitReached, c.limitReached);
        EXPECT_FALSE(stats.episodeOpen || stats.failed);
        EXPECT_EQ(stats.incompleteBatches, 0u);
    }
}

TEST(TriggerRecorder, ASnapshotCarriesTheArmedSetup) {
    const Stream s({12}, 40, 2);
    dsp::TriggerRecorder recorder;
    Capture capture;
    recorder.setReportCallback(capture.callback());
    dsp::TriggerRecorder::Config config = inMemory(levelTrigger(s, 4, 6));
    config.framePeriodUs = 1000;
    config.digitalChannelNames = {"d0"};
    armOrFail(recorder, config);
    feed(recorder, s, 0, s.frames, 9);
    ASSERT_EQ(capture.handed.size(), 1u);
    const dsp::TriggerEpisodeSnapshot& e = *capture.handed[0].episode;
    EXPECT_EQ(e.layout, s.layout);
    EXPECT_EQ(e.framePeriodUs, 1000);
    // One frame a millisecond with two sample points each gives 2000 points a second; the rate is
    // that of points, not of frames.
    EXPECT_EQ(e.sampleRateHz, 2000);
    EXPECT_EQ(e.sourceType, "scripted");
    EXPECT_EQ(e.channelNames, (std::vector<std::string>{"level", "count"}));
    EXPECT_EQ(e.digitalChannelNames, (std::vector<std::string>{"d0"}));
    EXPECT_EQ(e.preMs, 4);
    EXPECT_EQ(e.postMs, 6);
    EXPECT_EQ(e.combine, "or");
    ASSERT_EQ(e.sources.size(), 2u);
    EXPECT_EQ(e.sources[1].mode, "falling");
    EXPECT_EQ(e.baseDir, "/reports");
    EXPECT_TRUE(std::regex_match(e.systemTime, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
    // The name is the configured prefix joined to the same time text, so the two must come from
    // one reading of the clock.
    EXPECT_EQ(e.episodeName, "trip_" + e.systemTime);
    // The hit at 12 less 4 ms is frame 8, and plus 6 ms is frame 18, the last one included.
    EXPECT_EQ(e.raw, s.span(8, 19));
}

// The hit at 20 with 100 ms after it would keep the episode open to frame 120. Only 33 frames are
// fed, so it is still open when `cut` is called, and what it holds by then (frames 15 to 32) must
// be handed over.
TEST(TriggerRecorder, AnEpisodeCutShortIsHandedOverWithItsReason) {
    struct Case {
        const char* reason;
        std::function<void(dsp::TriggerRecorder&, const dsp::TriggerRecorder::Config&)> cut;
        bool staysArmed;
    };
    const std::vector<Case> cases = {
        {"布防撤除", [](dsp::TriggerRecorder& r, const auto&) { r.disarm(); }, false},
        {"布防撤除", [](dsp::TriggerRecorder& r, const auto& config) { armOrFail(r, config); }, true},
        {"数据流在这一刻断了（采集停止或重新开始），段当场收掉",
         [](dsp::TriggerRecorder& r, const auto&) { r.newStreamSession(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const Stream s({20}, 40);
        const dsp::TriggerRecorder::Config config = inMemory(levelTrigger(s, 5, 100));
        dsp::TriggerRecorder recorder;
        Capture capture;
        recorder.setReportCallback(capture.callback());
        armOrFail(recorder, config);
        feed(recorder, s, 0, 33, 8);
        EXPECT_TRUE(recorder.stats().episodeOpen);
        EXPECT_TRUE(capture.handed.empty());

        c.cut(recorder, config);
        ASSERT_EQ(capture.handed.size(), 1u);
        EXPECT_EQ(capture.handed[0].episode->closeReason, c.reason);
        EXPECT_EQ(capture.handed[0].episode->raw, s.span(15, 33));
        // The closed episode still counts after a second arming, which therefore does not wipe
        // this counter.
        EXPECT_EQ(recorder.stats().runEpisodes, 1u);
        EXPECT_FALSE(recorder.stats().episodeOpen);
        EXPECT_EQ(recorder.stats().armed, c.staysArmed);
        if (!c.staysArmed) continue;

        // Stream frames count from 0 again: a hit at frame 3 reaches back no further than frame 0.
        const Stream next({3}, 110);
        feed(recorder, next, 0, next.frames, 8);
        ASSERT_EQ(capture.handed.size(), 2u);
        EXPECT_EQ(capture.handed[1].episode->raw, next.span(0, 104));
        EXPECT_EQ(capture.handed[1].episode->triggerFrame, 3u);
    }
}

// Hits at 10 and 40 with 5 ms on either side make two separate episodes. Both must be counted
// although no data is kept and no callback is made.
TEST(TriggerRecorder, WithoutFilesOrReportsEpisodesAreOnlyCounted) {
    const Stream s({10, 40}, 70);
    dsp::TriggerRecorder::Config config = levelTrigger(s, 5, 5);
    config.recordData = false;
    dsp::TriggerRecorder recorder;
    Capture capture;
    recorder.setReportCallback(capture.callback());
    armOrFail(recorder, config);
    feed(recorder, s, 0, s.frames, 16);
    EXPECT_TRUE(capture.handed.empty());
    EXPECT_EQ(recorder.stats().episodes, 2u);
    EXPECT_EQ(recorder.stats().hits, 2u);
}

TEST(TriggerRecorder, ShortAndIncompleteBatches) {
    const Stream s({10}, 40);
    dsp::TriggerRecorder recorder;
    Capture capture;
    recorder.setReportCallback(capture.callback());
    armOrFail(recorder, inMemory(levelTrigger(s, 2, 12)));
    // Less than a frame is no batch; a partial frame after whole ones is left out.
    std::vector<uint8_t> piece = s.span(0, 1);
    // These bytes must not move the frame count: if they did, the hit and both edges of the
    // episode would be off by a frame.
    recorder.onRawFrames(piece.data(), uint32_t(s.frameBytes - 1));
    feed(recorder, s, 0, 12, 12);
    EXPECT_EQ(recorder.stats().incompleteBatches, 0u);
    piece = s.span(12, 15);
    // One byte of a fourth frame. The batch counts as three frames, which matches the three
    // samples delivered for each channel, so it is not incomplete.
    piece.push_back(0x5A);
    recorder.onRawFrames(piece.data(), uint32_t(piece.size()));
    recorder.onAnalog(0, s.analog[0].data() + 12, 3);
    recorder.onAnalog(1, s.analog[1].data() + 12, 3);
    recorder.onDigital(s.digital.data() + 12, 3);
    // Channel 0 short twice: counted each time, the sentence once; the open episode still ends in time.
    feed(recorder, s, 15, 40, 5, Omit{false, true});
    const dsp::TriggerRecorder::Stats stats = recorder.stats();
    // Frames 15 to 39 in batches of 5 make five batches, each with one sample missing on channel
    // 0.
    EXPECT_EQ(stats.incompleteBatches, 5u);
    EXPECT_EQ(stats.error, "有 5 帧的触发源数据不完整（解析回调的通道数与帧布局可能不一致），本批不进行触发判定");
    ASSERT_EQ(capture.handed.size(), 1u);
    // The end at 10 + 12 = 22 lies in a batch that could not be evaluated. Its raw frames are
    // recorded all the same, because an open episode counts frames and needs no samples to end.
    EXPECT_EQ(capture.handed[0].episode->raw, s.span(8, 23));
    EXPECT_EQ(stats.hits, 1u);
}

TEST(TriggerRecorder, ABatchEvaluatedAtTheNextOneTakesItsFramesFromTheScratchRing) {
    // Without digital words a batch is evaluated only when the next one begins, after the parser has
    // overwritten the first one's buffer.
    const Stream s({20}, 60);
    dsp::TriggerRecorder recorder;
    Capture capture;
    recorder.setReportCallback(capture.callback());
    armOrFail(recorder, inMemory(levelTrigger(s, 6, 9)));
    // The hit at 20 is the last frame of the batch 14 to 20 and is found when the batch from 21
    // begins. The episode then needs frames 14 to 20, which the caller's buffer no longer holds.
    // The missing digital words do not make the batches incomplete, since no source reads them.
    feed(recorder, s, 0, s.frames, 7, Omit{true, false});
    ASSERT_EQ(capture.handed.size(), 1u);
    EXPECT_EQ(capture.handed[0].episode->raw, s.span(14, 30));
}

TEST(TriggerRecorder, SourcesAreDescribedByName) {
    dsp::FrameLayout layout;
    layout.analogChannels = 4;
    layout.digitalBits = 8;
    dsp::TriggerRecorder::Config config;
    config.layout = layout;
    config.recordData = false;
    config.defs = {edge("rising", 0, 0, 0.5f), edge("falling", 3, 1)};
    config.defs[1].invert = true;
    dsp::TriggerRecorder recorder;
    armOrFail(recorder, config);
    // A channel without a name gets a number counted from 1 (channel 0 is CH1), whereas a bit
    // keeps its number from 0 (bit 3 is BIT3).
    EXPECT_EQ(recorder.sourceDesc(), "模拟[CH1] 上升沿 阈值=0.500000；数字[BIT3] 下降沿(取反)");

    // An empty name is treated like a missing one, and so is a bit past the end of the name list,
    // here bit 5 of a list of two.
    config.channelNames = {"Ua", "", "", ""};
    config.digitalChannelNames = {"", "DI1"};
    config.defs = {edge("falling", 0, 0, -2.25f), edge("rising", 3), edge("rising", 1, 1), edge("rising", 5, 1)};
    armOrFail(recorder, config);
    EXPECT_EQ(recorder.sourceDesc(),
              "模拟[Ua] 下降沿 阈值=-2.250000；模拟[CH4] 上升沿 阈值=0.500000；数字[DI1] 上升沿；数字[BIT5] 上升沿");
    // Digital sources have no threshold key at all. The analog thresholds are exact binary
    // fractions, so they compare equal after the way through float and text.
    const json object = json::parse(recorder.buildTriggerJson(nullptr));
    EXPECT_EQ(object.at("sources"), json::parse(R"([
        {"kind": "模拟", "channel": 0, "channel_name": "Ua", "threshold": -2.25, "mode": "falling", "invert": false},
        {"kind": "模拟", "channel": 3, "channel_name": "CH4", "threshold": 0.5, "mode": "rising", "invert": false},
        {"kind": "数字", "channel": 1, "channel_name": "DI1", "mode": "rising", "invert": false},
        {"kind": "数字", "channel": 5, "channel_name": "BIT5", "mode": "rising", "invert": false}])"));
    EXPECT_EQ(object.at("combine"), "and");
}

// What the files of one episode should say, in stream frames with `last` included.
struct Written {
    uint64_t start, last, trigger;
    std::vector<uint64_t> hits;  // stream frames
};

// The object written when the episode opened, or the final one.
void expectTriggerObject(const json& t, const Written& want, bool final) {
    SCOPED_TRACE(t.dump());
    std::set<std::string> keys;
    for (auto it = t.begin(); it != t.end(); ++it) keys.insert(it.key());
    // The whole key set is compared, so a key that is added fails the test just like one that is
    // lost.
    EXPECT_EQ(keys, (std::set<std::string>{"版本", "程序版本", "combine", "pre_ms", "post_ms", "system_time",
                                           "episode_start_frame", "trigger_frame", "trigger_frame_global",
                                           "close_reason", "hits_total", "hits", "hit_frames", "hit_frames_global",
                                           "hits_omitted", "sources"}));
    EXPECT_EQ(t.at("版本"), 2);
    EXPECT_EQ(t.at("程序版本"), KV_PROGRAM_VERSION);
    EXPECT_EQ(t.at("combine"), "or");
    EXPECT_EQ(t.at("pre_ms"), 5.0);
    EXPECT_EQ(t.at("post_ms"), 20.0);
    EXPECT_TRUE(std::regex_match(t.at("system_time").get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
    EXPECT_EQ(t.at("episode_start_frame"), want.start);
    EXPECT_EQ(t.at("trigger_frame"), want.trigger - want.start);
    EXPECT_EQ(t.at("trigger_frame_global"), want.trigger);
    // When the object is written at the opening, only the opening hit is known. The hits at 30 and
    // 40 therefore appear as {30} in early shards and as {30, 40} in the final object, while the
    // trigger frame is the same in both.
    const std::vector<uint64_t> hits = final ? want.hits : std::vector<uint64_t>{want.trigger};
    std::vector<uint64_t> relative;
    for (uint64_t f : hits) relative.push_back(f - want.start);
    EXPECT_EQ(t.at("close_reason"), final ? "post 录满" : "");
    EXPECT_EQ(t.at("hits_total"), hits.size());
    EXPECT_EQ(t.at("hit_frames_global"), hits);
    EXPECT_EQ(t.at("hit_frames"), relative);
    EXPECT_EQ(t.at("hits").size(), hits.size());
    EXPECT_EQ(t.at("hits_omitted"), 0);
    ASSERT_EQ(t.at("sources").size(), 2u);
    EXPECT_EQ(t.at("sources")[0].at("channel_name"), "level");
}

// Shards closed while the episode ran carry the object of its opening, from `opening` shards on (those
// closed before it ended) at least; the last carries the final one.
void expectEpisodeRecording(const std::string& dir, const Stream& s, const Written& want, size_t opening) {
    const kvtest::Recording recording = kvtest::readRecording(dir);
    EXPECT_EQ(recording.stream, s.span(want.start, want.last + 1));
    // Besides the shards closed early there must be one more to carry the final object, and at
    // least three in all so that the recording really is split.
    ASSERT_GE(recording.shards.size(), std::max<size_t>(opening + 1, 3));
    // Stays true once set. A later shard that fell back to the opening object would then fail the
    // comparison.
    bool final = false;
    for (size_t k = 0; k < recording.shards.size(); ++k) {
        SCOPED_TRACE(k);
        const json& root = recording.shards[k].description;
        // The extra root members are expected in every shard's description, not just in the first.
        EXPECT_EQ(root.at("硬件配置").at("version"), 1);
        const json& t = root.at("录波").at("trigger");
        // Once the writer sees the final object, every later shard has it.
        final = final || k + 1 == recording.shards.size() || (k >= opening && t.at("close_reason") != "");
        expectTriggerObject(t, want, final);
    }
}

// Returns an empty text unless the folder has exactly one entry, so a caller detects both no
// recording and one too many by the same check.
std::string onlyFolderIn(const std::string& base) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(base)) found.push_back(entry.path().string());
    return found.size() == 1 ? found[0] : std::string();
}

TEST(TriggerRecorder, EachEpisodeIsARecordingOfItsOwnDescribedByItsTriggerObject) {
    kvtest::TempDir dir("kv-trigger");
    const Stream s({30, 40, 100}, 140);
    dsp::TriggerRecorder::Config config = levelTrigger(s, 5, 20);
    config.baseDir = dir.path();
    // Seven frames to a shard: the first episode of 36 frames and the second of 26 are both long
    // enough to be split several times.
    config.shardBytes = 7 * s.frameBytes;
    config.extraRootJson = R"({"硬件配置": {"version": 1}})";
    dsp::TriggerRecorder recorder;
    Capture capture;
    recorder.setReportCallback(capture.callback());
    armOrFail(recorder, config);
    const auto before = std::chrono::system_clock::now();
    // Stops at frame 51, inside the first episode, which the hit at 40 extends to frame 60. The 27
    // frames from 25 on already fill three shards of 7. The clock readings on either side enclose
    // the moment of the opening hit.
    feed(recorder, s, 0, 52, 13);
    const auto after = std::chrono::system_clock::now();
    // Three shards closed before the episode does.
    const std::string first = onlyFolderIn(dir.path());
    ASSERT_FALSE(first.empty());
    // Shards are finished in the background, so their appearance has to be waited for. Feeding on
    // at once could close the episode before three shards had been described with the opening
    // object.
    EXPECT_TRUE(kvtest::waitUntil([&] { return fs::exists(first + "/wave_003.json"); }));
    EXPECT_TRUE(capture.handed.empty());
    feed(recorder, s, 52, s.frames, 13);

    ASSERT_EQ(capture.handed.size(), 2u);
    const dsp::TriggerRecorder::Stats stats = recorder.stats();
    EXPECT_EQ(stats.episodes, 2u);
    EXPECT_EQ(stats.lastEpisodeDir, capture.handed[1].dir);
    EXPECT_FALSE(stats.failed) << stats.error;
    EXPECT_EQ(capture.handed[0].dir, first);
    for (const Handed& handed : capture.handed) {
        // The data is in the folder, so no copy in memory is handed over.
        EXPECT_FALSE(handed.episode);
        EXPECT_EQ(fs::path(handed.dir).parent_path(), fs::path(dir.path()));
        EXPECT_EQ(fs::path(handed.dir).filename().string().rfind("trip_", 0), 0u);
    }
    expectEpisodeRecording(capture.handed[0].dir, s, {25, 60, 30, {30, 40}}, 3);
    // The second episode is fed without a pause, so nothing is known about how many of its shards
    // closed before it ended; 0 lets each of them carry either object.
    expectEpisodeRecording(capture.handed[1].dir, s, {95, 120, 100, {100}}, 0);
    // The first frame of the episode was read five frames (the pre-trigger time) before its opening hit.
    const auto micros = [](std::chrono::system_clock::time_point t) {
        return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count());
    };
    for (const kvtest::RecordedShard& shard : kvtest::readRecording(first).shards) {
        const uint64_t start = shard.description.at("录波").at("开始时间_us").get<uint64_t>();
        // 5 frames of 1000 µs are 5000 µs. Adding them to the recorded start gives the time of the
        // opening hit, which must lie between the two clock readings.
        EXPECT_GE(start + 5000, micros(before));
        EXPECT_LE(start + 5000, micros(after));
    }
}

// Every frame from 10 on is a hit, and the limit of 1000 is reached at frame 1009. The description
// has to list them all without leaving any out.
TEST(TriggerRecorder, TheTriggerObjectIsCompactUtf8AndListsAThousandHits) {
    kvtest::TempDir dir("kv-trigger");
    const Stream s(range(10, 1100), 1120);
    dsp::TriggerRecorder::Config config = levelTrigger(s, 2, 5, 1000);
    config.baseDir = dir.path();
    dsp::TriggerRecorder recorder;
    Capture capture;
    recorder.setReportCallback(capture.callback());
    armOrFail(recorder, config);
    // Ends right after the first hit at frame 10, so the object read next is that of an episode
    // that has just opened.
    feed(recorder, s, 0, 11, 11);
    const std::string opening = recorder.buildTriggerJson(nullptr);
    EXPECT_EQ(opening.find('\n'), std::string::npos);
    EXPECT_EQ(opening.find("\\u"), std::string::npos);
    EXPECT_NE(opening.find("\"版本\":2"), std::string::npos);
    EXPECT_NE(opening.find("\"close_reason\":\"\""), std::string::npos);
    feed(recorder, s, 11, s.frames, 100);
    ASSERT_EQ(capture.handed.size(), 1u);
    const kvtest::Recording recording = kvtest::readRecording(capture.handed[0].dir);
    const json& t = recording.shards.back().description.at("录波").at("trigger");
    EXPECT_EQ(t.at("hits").size(), 1000u);
    EXPECT_EQ(t.at("hits_total"), 1000);
    EXPECT_EQ(t.at("hits_omitted"), 0);
    // Frames in the object count from the episode's start at 10 - 2 = 8, so the last listed hit,
    // stream frame 1009, is number 1001.
    EXPECT_EQ(t.at("hit_frames").back(), 1009 - 8);
}

TEST(TriggerRecorder, ABatchAllocatesNothingOnceRunning) {
    kvtest::TempDir dir("kv-trigger");
    const Stream s({300}, 700, 2);
    dsp::TriggerRecorder::Config config = levelTrigger(s, 50, 1000);
    config.baseDir = dir.path();
    // Equal to the batch size used below, so the batches are as large as the recorder was told to
    // expect.
    config.maxBatchFrames = 10;
    dsp::TriggerRecorder recorder;
    armOrFail(recorder, config);
    // Batches made before counting, in the parser's calling order.
    std::vector<std::vector<uint8_t>> raw;
    // Copying the frames here keeps the test's own allocations out of the counted stretches. The
    // stream's 700 frames give 70 batches.
    for (uint64_t at = 0; at < s.frames; at += 10) raw.push_back(s.span(at, at + 10));
    const auto batch = [&](uint64_t index) {
        const uint64_t at = index * 10;
        recorder.onRawFrames(raw[index].data(), uint32_t(raw[index].size()));
        // Ten frames at two sample points each are 20 values, and the offset into the samples is
        // doubled for the same reason.
        for (uint16_t c = 0; c < 2; ++c) recorder.onAnalog(c, s.analog[c].data() + at * 2, 20);
        recorder.onDigital(s.digital.data() + at * 2, 20);
    };
    // Waiting for a hit, then inside an episode written to disk (opening it may allocate).
    for (const auto& [from, to] : {std::pair<uint64_t, uint64_t>{0, 30}, {31, 70}}) {
        SCOPED_TRACE(from);
        // The count is read after the trace message was made and again before EXPECT_EQ, because
        // both may allocate on this thread.
        const uint64_t before = t_allocations;
        for (uint64_t index = from; index < to; ++index) batch(index);
        const uint64_t after = t_allocations;
        EXPECT_EQ(after, before);
        // Batch 30 holds frames 300 to 309 and so the hit that opens the episode. It runs between
        // the two counted stretches, since opening may allocate.
        if (from == 0) batch(30);
    }
    EXPECT_TRUE(recorder.stats().episodeOpen);
    // With 1000 ms after the hit the episode would not end within the stream, so disarming closes
    // it. The recording must then hold frames 250 to 699, which shows that the counted batches
    // were really stored.
    recorder.disarm();
    EXPECT_EQ(kvtest::readRecording(recorder.stats().lastEpisodeDir).stream, s.span(250, 700));
}

// The data files meet a full disk.
std::atomic<int> g_failedWrites{0};
// Returns the error code that the file step should fail with, or 0 to let it go ahead. Only output
// writes fail, so the episode's folder can still be created. The counter is atomic because the
// writer calls this from a thread other than the test's.
int diskFullForData(platform::FileStep step, const std::string&, uint64_t) {
    if (step != platform::FileStep::WriteOutput) return 0;
    ++g_failedWrites;
    return ENOSPC;
}

struct HookGuard {
    // The hook is global. Removing it in a destructor also covers an ASSERT that leaves the test
    // early, so later tests do not inherit a full disk.
    ~HookGuard() { platform::setFileFaultHook(nullptr); }
};

TEST(TriggerRecorder, AnEpisodeWriterLostToAFullDiskFailsWithItsReasonAndTheNextArmWorks) {
    kvtest::TempDir dir("kv-trigger");
    const Stream s({20, 200}, 260);
    dsp::TriggerRecorder::Config config = levelTrigger(s, 5, 30);
    config.baseDir = dir.path();
    dsp::TriggerRecorder recorder;
    Capture capture;
    recorder.setReportCallback(capture.callback());
    HookGuard guard;
    platform::setFileFaultHook(diskFullForData);
    armOrFail(recorder, config);
    // The hit at 20 opens the episode, which runs to frame 50. Stopping after frame 29 leaves it
    // open while the writer meets the error.
    feed(recorder, s, 0, 30, 10);
    ASSERT_TRUE(recorder.stats().episodeOpen);
    // The writer ends right after its failed write, well before the episode closes.
    ASSERT_TRUE(kvtest::waitUntil([] { return g_failedWrites.load() > 0; }));
    // The counter goes up inside the hook, before the writer has received the error and acted on
    // it. The pause gives it time to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    platform::setFileFaultHook(nullptr);
    // The disk works again here, yet the episode must still fail because of its lost writer. The
    // hit at 200 comes after the failure and is not counted.
    feed(recorder, s, 30, s.frames, 10);

    const dsp::TriggerRecorder::Stats stats = recorder.stats();
    EXPECT_TRUE(stats.failed);
    EXPECT_EQ(stats.error, "写盘失败（可能为磁盘空间不足），录波已停止");
    // The folder of the broken episode is still named and still exists, so what was written before
    // the error can be found.
    ASSERT_FALSE(stats.lastEpisodeDir.empty());
    EXPECT_EQ(fs::path(stats.lastEpisodeDir).parent_path(), fs::path(dir.path()));
    EXPECT_TRUE(fs::is_directory(stats.lastEpisodeDir));
    EXPECT_EQ(stats.episodes, 0u);  // broken, so neither counted nor reported
    EXPECT_TRUE(capture.handed.empty());
    EXPECT_EQ(stats.hits, 1u) << "a failed recorder ignores its input";

    armOrFail(recorder, config);
    EXPECT_FALSE(recorder.stats().failed);
    EXPECT_EQ(recorder.stats().error, "");
    // The new run counts frames from 0 and gets the same hit at 20. Its recording of frames 15 to
    // 50 shows that nothing of the failure was carried over.
    feed(recorder, s, 0, 60, 10);
    ASSERT_EQ(capture.handed.size(), 1u);
    EXPECT_EQ(kvtest::readRecording(capture.handed[0].dir).stream, s.span(15, 51));
}

}  // namespace
