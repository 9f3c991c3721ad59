/*
 * Checks playback of recordings: opening a directory, choosing one of its gap-free runs, loading a
 * span of frames into a channel store and computing derived channels and power analysis over it.
 * The tests write a known byte stream to a temporary directory, open it and compare the store with
 * samples parsed straight from that stream. A source has to be opened before loadSpan, selectRun
 * or applyDerived will work, and a successful run switch or a reapplied configuration leaves the
 * store empty until the next loadSpan. A derived configuration that cannot be used does not stop
 * an open: the raw channels still load and the notice says why.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>

#include "RecordedStreams.h"
#include "dsp/core/TranslationHook.h"
#include "dsp/recording/PlaybackSource.h"
#include "tests/dsp/processing/DerivedFixtures.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using readertest::record;
using readertest::RecordingSettings;

// loadSpan, selectRun and applyDerived all answer with this sentence on a closed source.
constexpr const char* kNotOpen = "还没有打开录波文件";

// The cutoff matters to filters such as "lowpass"; the "abs" definitions below leave it at 0.
dsp::DerivedDef definition(const std::string& id, const std::string& op, uint32_t channel, double cutoff = 0) {
    return derivedtest::filter(id, op, derivedtest::raw(channel), cutoff);
}

dsp::PowerGroup powerGroup(const std::string& id) { return derivedtest::fourWireGroup(id); }

// Six Int16 channels, one point a frame, 10000 frames a second: a power group's window is 2100 points.
dsp::FrameLayout sixChannels() {
    dsp::FrameLayout layout;
    layout.analogChannels = 6;
    return layout;
}

// A frame of this layout takes 16 bytes, so the default shard of 1 MiB has room for 65536 frames
// and the recordings here stay in one file unless a test passes a smaller size.
std::string recordSix(const std::string& base, size_t frames, uint64_t shardBytes = 1 << 20) {
    RecordingSettings settings;
    settings.shardBytes = shardBytes;
    return record(base, readertest::virtualStream(sixChannels(), frames), settings, sixChannels());
}

// Samples the store holds for `slot`, oldest first.
std::vector<float> held(const dsp::ChannelStore& store, uint32_t slot) {
    // samplesWritten is a running total, not a fill level: the readable samples run from
    // oldestHeld up to it, and their count is the difference. A slot without a trace gives an
    // empty vector.
    const dsp::ChannelTrace* trace = store.trace(slot);
    if (!trace) return {};
    std::vector<float> out(trace->samplesWritten() - trace->oldestHeld(trace->samplesWritten()));
    trace->copySamples(trace->oldestHeld(trace->samplesWritten()), out.size(), out.data());
    return out;
}

// The range must lie inside the samples, as nothing is checked here. Positions are points, not
// frames: at two points a frame, frame 2 is first 4, count 2.
std::vector<float> pointsOf(const std::vector<float>& samples, uint64_t first, uint64_t count) {
    return std::vector<float>(samples.begin() + long(first), samples.begin() + long(first + count));
}

// Walking the directory itself holds a descriptor open, which is counted too. Only the difference
// between two calls has a meaning.
size_t openDescriptors() {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

TEST(PlaybackSource, OpensWithTheWindowAskedForAndAStoreNoLongerThanTheRun) {
    kvtest::TempDir base("kv-playback");
    const std::string dir = record(base.path(), readertest::countingStream());
    struct Case {
        double seconds;
        uint64_t holdPoints;
        // The window the source settles on: zero or a negative request becomes 10 seconds, and 100
        // is cut to 60.
        double requested;
        // Without an explicit hold this is the smaller of plan and run: 0.05 s at 20000 points a
        // second gives 1000, while 5 s would give 100000 and is cut to 2000. An explicit hold is
        // not cut to the run, so 5000 stays 5000.
        uint64_t capacity;
    };
    // 1000 frames of two points each at 10000 frames a second: 20000 points a second, a run of 2000 points.
    const Case cases[] = {
        {0, 0, 10, 2000},    {-3, 0, 10, 2000},     {100, 0, 60, 2000},
        {5, 0, 5, 2000},     {0.05, 0, 0.05, 1000},  // the plan holds less than the run
        {0, 1, 10, 2},                               // an explicit hold, at least 2
        {0, 5000, 10, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        SCOPED_TRACE(c.holdPoints);
        dsp::PlaybackSource source;
        std::string error = "stale";
        ASSERT_TRUE(source.open(dir, error, c.holdPoints, {}, c.seconds, {}, dsp::FileIndex::WholeDirectory)) << error;
        EXPECT_TRUE(source.isOpen());
        EXPECT_EQ(source.context.capacity.requestedSeconds, c.requested);
        EXPECT_EQ(source.capacityPoints, c.capacity);
        EXPECT_EQ(source.store.traceCount(), 4u);
        EXPECT_EQ(source.store.digitalBits(), 8u);
        EXPECT_EQ(source.store.window(), c.capacity);
        ASSERT_NE(source.parser, nullptr);
        // This is also the piece size of a load: loadSpan hands the parser at most 512 frames at a
        // time, so a smaller cap makes a full piece fail.
        EXPECT_EQ(source.parser->frameCap, 512u);
        EXPECT_EQ(source.loadedCount, 0u);
        EXPECT_EQ(source.context.analogNames, source.index.ctx.analogNames);
        EXPECT_EQ(source.context.frameRate, 10000);
        EXPECT_EQ(source.notice, "");
    }
}

TEST(PlaybackSource, AFailedOpenLeavesItClosed) {
    kvtest::TempDir base("kv-playback");
    const std::string dir = record(base.path(), readertest::countingStream());
    dsp::PlaybackSource source;
    std::string error;
    ASSERT_TRUE(source.open(dir, error, 0, {}, 0, {}, dsp::FileIndex::WholeDirectory)) << error;
    // Loads something first, so that the zero counts after the failed open show a real reset.
    ASSERT_TRUE(source.loadSpan(0, 10, error)) << error;
    // The recording open before is closed first, whatever the outcome.
    fs::remove(dir + dsp::shardFileName(3, ".dat"));
    EXPECT_FALSE(source.open(dir, error, 0, {}, 0, {}, dsp::FileIndex::WholeDirectory));
    EXPECT_EQ(error, "元数据在、数据文件却不在：" + dir + "/wave_003.dat");
    EXPECT_FALSE(source.isOpen());
    EXPECT_EQ(source.parser, nullptr);
    EXPECT_EQ(source.store.traceCount(), 0u);
    EXPECT_EQ(source.loadedCount, 0u);
    EXPECT_FALSE(source.context.configured);
    EXPECT_EQ(source.context.capacity.pointsHeld, 0u);
    // The earlier recording was readable, yet it must not answer for the one that failed to open.
    EXPECT_FALSE(source.loadSpan(0, 1, error));
    EXPECT_EQ(error, kNotOpen);
}

TEST(PlaybackSource, BuildsDerivedChannelsAndPowerAnalysisLikeTheEngine) {
    kvtest::TempDir base("kv-playback");
    const std::string dir = recordSix(base.path(), 3000);
    dsp::PlaybackSource source;
    std::string error;
    ASSERT_TRUE(
        source.open(dir, error, 0, {definition("d1", "abs", 0)}, 0, {powerGroup("pa")}, dsp::FileIndex::WholeDirectory))
        << error;
    EXPECT_EQ(source.notice, "");
    ASSERT_EQ(source.powerStages.size(), 1u);
    // Counts the outputs of the definition and of the power group together; their slots follow the
    // six raw channels.
    const uint32_t outputs = source.pipeline.outputCount();
    EXPECT_EQ(source.store.traceCount(), 6 + outputs);
    EXPECT_EQ(source.context.derivedIds.front(), "d1");
    // derivedIds leaves out the raw channels, so index 1 here is slot 7 of the store: six raw
    // slots, then d1 in slot 6, then the group's first output.
    EXPECT_EQ(source.context.derivedIds[1], "pa_f");
    EXPECT_EQ(source.context.outputStages.size(), outputs);
    // Counts the definitions passed in, not the outputs, so the group's channels do not add to it.
    EXPECT_EQ(source.context.derivedDefinitions, 1u);
    EXPECT_EQ(source.context.capacity.derivedChannels, outputs);
    ASSERT_EQ(source.context.powerStages.size(), 1u);
    EXPECT_EQ(source.context.powerStages[0].firstSlot, 7u);
    // 0.21 s at 10000 points a second.
    EXPECT_EQ(source.context.powerStages[0].windowSamples, 2100u);
    EXPECT_EQ(source.capacityPoints, 3000u);
}

TEST(PlaybackSource, ARefusedDerivedConfigurationOpensWithRawChannelsAndANotice) {
    kvtest::TempDir base("kv-playback");
    // 1000 frames last 0.10 s, less than the 0.21 s window; the 3000 frames of the other recording
    // last 0.30 s, so the refusals tested on it have other causes than length.
    const std::string shortRun = recordSix(base.path(), 1000);
    const std::string longRun = recordSix(base.path(), 3000);
    dsp::PowerGroup badFrequency = powerGroup("pb");
    badFrequency.config.f_nom = 55;
    struct Case {
        const char* what;
        // A reference, so the directory strings have to outlive the cases.
        const std::string& dir;
        std::vector<dsp::DerivedDef> defs;
        std::vector<dsp::PowerGroup> groups;
        std::string notice;
        // What the context still reports after a refusal depends on its cause: with a window too
        // long the one definition counts as 0, while a refused group or refused definitions leave
        // the number passed in.
        uint32_t definitionsKept;
    };
    const Case cases[] = {
        {"a power window longer than the run",
         shortRun,
         {definition("d1", "abs", 0)},
         {powerGroup("pa")},
         "这段录制只有 0.10 s，放不下 0.21 s 的电力分析窗；本次按无派生/无分析显示",
         0},
        {"the second group without an id",
         longRun,
         {},
         {powerGroup("pa"), powerGroup("")},
         "第 2 组电力分析没有 id（通道的身份由它派生，不能为空）",
         0},
        {"a refused group",
         longRun,
         {definition("d1", "abs", 0)},
         {badFrequency},
         "PB：电网基频只能是 50 Hz 或 60 Hz",
         1},
        // The pipeline's first problem follows its sentence after an untranslated colon.
        {"refused definitions",
         longRun,
         {definition("d1", "nope", 0), definition("d2", "nope2", 1)},
         {},
         "派生信号有 2 处不合格，一条都没生效：第 1 条：无法识别算子「nope」",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dsp::PlaybackSource source;
        std::string error;
        // The open succeeds in each case; the refusal shows only in the notice and in the absence
        // of derived slots.
        ASSERT_TRUE(source.open(c.dir, error, 0, c.defs, 0, c.groups, dsp::FileIndex::WholeDirectory)) << error;
        EXPECT_EQ(source.notice, c.notice);
        // Configuration is all or nothing: a bad group takes the valid d1 down with it, and a
        // valid first group does not survive a second one without an id.
        EXPECT_TRUE(source.powerStages.empty());
        EXPECT_EQ(source.pipeline.outputCount(), 0u);
        EXPECT_EQ(source.store.traceCount(), 6u);
        EXPECT_TRUE(source.context.derivedIds.empty());
        EXPECT_TRUE(source.context.derivedNames.empty());
        EXPECT_TRUE(source.context.outputStages.empty());
        EXPECT_TRUE(source.context.powerStages.empty());
        EXPECT_EQ(source.context.derivedDefinitions, c.definitionsKept);
        EXPECT_EQ(source.context.capacity.derivedChannels, 0u);
        EXPECT_EQ(source.context.capacity.channels, 6u);
        ASSERT_TRUE(source.loadSpan(0, 100, error)) << error;
    }
}

// On Linux ru_maxrss is in KiB and is a high-water mark that does not fall, so a large buffer
// shows up even if it was freed again before the second call.
long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A recording's frame period is outside input, and a power stage's buffers are as long as its window: at
// ten million frames a second a group's window is 2.1 million points, far longer than this run.
TEST(PlaybackSource, APowerWindowLongerThanTheRunIsNeverBuilt) {
    kvtest::TempDir base("kv-playback");
    RecordingSettings settings;
    // At 0.1 µs a frame the 1000 frames last 0.0001 s, which the notice rounds to 0.00 s.
    settings.framePeriodUs = 0.1;
    const std::string dir =
        record(base.path(), readertest::virtualStream(sixChannels(), 1000), settings, sixChannels());
    // Taken after the recording is written, so the memory used for that is already in the
    // baseline.
    const long before = peakResidentKiB();
    dsp::PlaybackSource source;
    std::string error;
    ASSERT_TRUE(source.open(dir, error, 0, {}, 0, {powerGroup("pa")}, dsp::FileIndex::WholeDirectory)) << error;
    EXPECT_EQ(source.notice, "这段录制只有 0.00 s，放不下 0.21 s 的电力分析窗；本次按无派生/无分析显示");
    EXPECT_TRUE(source.powerStages.empty());
    EXPECT_EQ(source.store.traceCount(), 6u);
    // Reapplying the group takes the same length check as opening and must refuse with the same
    // sentence, again without building the stage.
    EXPECT_FALSE(source.applyDerived({}, {powerGroup("pa")}, error));
    EXPECT_EQ(error, source.notice);
    EXPECT_LT(peakResidentKiB() - before, 64 * 1024);
}

TEST(PlaybackSource, LoadsASpanCutToTheRunAndTheStore) {
    kvtest::TempDir base("kv-playback");
    const std::string dir = record(base.path(), readertest::countingStream());
    // The expected samples come straight from the byte stream and do not pass through the
    // recording files.
    const readertest::ParsedStream parsed(readertest::countingLayout(), readertest::countingStream());
    struct Case {
        const char* what;
        uint64_t holdPoints;
        // Counted in frames of the run. With ~0ull the sum first + count wraps round to 0, so a
        // check of the sum alone would let that start through.
        uint64_t first;
        uint64_t count;
        std::string error;  // empty: loads `loaded` frames
        // Only whole frames are loaded: at two points a frame, a store of 7 points takes 3 frames,
        // and the 100 asked for are cut to that.
        uint64_t loaded;
    };
    const Case cases[] = {
        {"the end of the run", 0, 995, 10, "", 5},
        {"a whole run", 0, 0, 5000, "", 1000},
        {"at the end", 0, 1000, 1, "这份录制里没有帧，或者起始帧已经越过末尾", 0},
        {"far beyond it", 0, ~0ull, 1, "这份录制里没有帧，或者起始帧已经越过末尾", 0},
        {"no frames asked", 0, 0, 0, "缓冲区容量不足以容纳一帧（容量小于一帧的时间点数）", 0},
        {"as many frames as the store holds", 7, 10, 100, "", 3},
        {"a store shorter than a frame", 1, 10, 100, "", 1},  // the store holds at least 2 points
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dsp::PlaybackSource source;
        std::string error;
        ASSERT_TRUE(source.open(dir, error, c.holdPoints, {}, 0, {}, dsp::FileIndex::WholeDirectory)) << error;
        // Fills the store with frame 2, points 4 and 5, so that a refused load has something to
        // leave behind.
        ASSERT_TRUE(source.loadSpan(2, 1, error)) << error;
        const bool loaded = source.loadSpan(c.first, c.count, error);
        EXPECT_EQ(loaded, c.error.empty());
        // On success the text is compared with itself, so only the sentences of refusals are
        // checked.
        EXPECT_EQ(error, c.error.empty() ? error : c.error);
        EXPECT_EQ(source.loadedCount, c.loaded);
        // A span refused before reading sets start and count back to 0 but leaves the old samples
        // in the store. The zero count is therefore what tells that no span is loaded.
        if (!loaded) {
            EXPECT_EQ(source.loadedStart, 0u);
            EXPECT_EQ(held(source.store, 0), pointsOf(parsed.analog[0], 4, 2));  // kept
            continue;
        }
        EXPECT_EQ(source.loadedStart, c.first);
        for (uint32_t ch = 0; ch < 4; ++ch)
            EXPECT_EQ(held(source.store, ch), pointsOf(parsed.analog[ch], 2 * c.first, 2 * c.loaded)) << ch;
        const dsp::DigitalTrace* digital = source.store.digitalTrace();
        ASSERT_NE(digital, nullptr);
        // The total equals this span alone, which shows that the load started from an emptied
        // store instead of appending to frame 2.
        EXPECT_EQ(digital->samplesWritten(), 2 * c.loaded);
    }
    dsp::PlaybackSource closed;
    std::string error;
    EXPECT_FALSE(closed.loadSpan(0, 1, error));
    EXPECT_EQ(error, kNotOpen);
}

// Each piece of at most 512 frames is one read; a single plain shard is one file open per read.
TEST(PlaybackSource, ReadsInPiecesOf512FramesAndDerivesFromAResetPipeline) {
    kvtest::TempDir base("kv-playback");
    const std::vector<uint8_t> stream = readertest::virtualStream(readertest::countingLayout(), 2000);
    RecordingSettings settings;
    // 2000 frames of 22 bytes are 44000 bytes, well inside one shard, so a read does not have to
    // open a second file.
    settings.shardBytes = 1 << 20;
    const std::string dir = record(base.path(), stream, settings);
    const readertest::ParsedStream parsed(readertest::countingLayout(), stream);
    dsp::PlaybackSource source;
    std::string error;
    ASSERT_TRUE(source.open(dir, error, 0, {definition("lp", "lowpass", 1, 50)}, 0, {}, dsp::FileIndex::WholeDirectory))
        << error;
    ASSERT_EQ(source.store.traceCount(), 5u);
    struct Case {
        uint64_t count;
        // The count divided by 512, rounded up: 1300 frames are read as 512, 512 and 276, and 513
        // need a second read for one frame.
        int reads;
    };
    for (const Case c : {Case{1300, 3}, Case{512, 1}, Case{513, 2}, Case{1, 1}}) {
        SCOPED_TRACE(c.count);
        readertest::OpenCounter counter;
        ASSERT_TRUE(source.loadSpan(600, c.count, error)) << error;
        EXPECT_EQ(counter.opens(), c.reads);
        EXPECT_EQ(held(source.store, 1), pointsOf(parsed.analog[1], 1200, 2 * c.count));
    }
    // Derived values near the start of a span come from that start alone.
    ASSERT_TRUE(source.loadSpan(600, 700, error)) << error;
    // Slot 4 is the lowpass output, right behind the four raw channels.
    const std::vector<float> first = held(source.store, 4);
    ASSERT_TRUE(source.loadSpan(100, 1300, error)) << error;
    const std::vector<float> wider = held(source.store, 4);
    ASSERT_TRUE(source.loadSpan(600, 700, error)) << error;
    // The same span gives the same values although another one was loaded in between, so no filter
    // state is carried from load to load.
    EXPECT_EQ(held(source.store, 4), first);
    ASSERT_EQ(first.size(), 1400u);
    // Frame 600 lies 500 frames into the wider span, which is point 1000 of it. There the filter
    // has already run over frames 100 to 599, so its values differ from those of a filter that
    // starts at 600.
    EXPECT_NE(first, pointsOf(wider, 1000, 1400));
}

TEST(PlaybackSource, ARunSwitchEmptiesTheStoreOrChangesNothing) {
    kvtest::TempDir base("kv-playback");
    const std::string dir = record(base.path(), readertest::countingStream());
    readertest::removeShard(dir, 2);  // runs of 362 and 457 frames
    dsp::PlaybackSource source;
    std::string error;
    ASSERT_TRUE(source.open(dir, error, 0, {}, 0, {}, dsp::FileIndex::WholeDirectory)) << error;
    ASSERT_EQ(source.index.runs.size(), 2u);
    // The first run alone decides: 362 frames of two points. The second run's 457 frames give 914
    // after the switch.
    EXPECT_EQ(source.capacityPoints, 724u);
    ASSERT_TRUE(source.loadSpan(0, 100, error)) << error;

    // Runs are numbered from 0 in the call and from 1 in the message, so 7 is reported as the
    // eighth. The check comes before any change: the span and the samples loaded earlier stay.
    EXPECT_FALSE(source.selectRun(7, error));
    EXPECT_EQ(error, "没有第 8 段（这个目录里一共 2 段）");
    EXPECT_EQ(source.loadedCount, 100u);
    EXPECT_EQ(source.store.trace(0)->samplesWritten(), 200u);

    ASSERT_TRUE(source.selectRun(1, error)) << error;
    // Success clears the text that the refused switch left behind.
    EXPECT_EQ(error, "");
    EXPECT_EQ(source.loadedCount, 0u);
    EXPECT_EQ(source.store.trace(0)->samplesWritten(), 0u);
    EXPECT_EQ(source.capacityPoints, 914u);  // the new run's length
    ASSERT_TRUE(source.loadSpan(0, 457, error)) << error;
    EXPECT_EQ(source.loadedCount, 457u);

    dsp::PlaybackSource closed;
    EXPECT_FALSE(closed.selectRun(0, error));
    EXPECT_EQ(error, kNotOpen);
}

// A run switch used to keep the capacity of the run opened first and derivation switched off for it.
TEST(PlaybackSource, ARunSwitchPlansTheStoreAndTheDerivationForTheNewRun) {
    kvtest::TempDir base("kv-playback");
    const std::string dir = recordSix(base.path(), 6000, 16000);  // shards of 1000 frames
    // Of the six shards, the first stays alone as run 0, and the four behind the gap form run 1.
    readertest::removeShard(dir, 1);                              // runs of 1000 and 4000 frames
    const std::vector<dsp::DerivedDef> defs = {definition("d1", "abs", 0)};
    dsp::PlaybackSource source;
    std::string error;
    ASSERT_TRUE(source.open(dir, error, 0, defs, 0, {powerGroup("pa")}, dsp::FileIndex::WholeDirectory)) << error;
    ASSERT_EQ(source.index.runFrames, 1000u);
    EXPECT_EQ(source.capacityPoints, 1000u);
    EXPECT_EQ(source.notice.rfind("这段录制只有 0.10 s", 0), 0u) << source.notice;
    EXPECT_EQ(source.store.traceCount(), 6u);

    // The call takes no definitions: the source keeps those given to open, even though run 0
    // refused them, and tries them again on the new run. With 4000 points the 2100-point window
    // now fits.
    ASSERT_TRUE(source.selectRun(1, error)) << error;
    EXPECT_EQ(source.capacityPoints, 4000u);
    EXPECT_EQ(source.notice, "");
    ASSERT_EQ(source.powerStages.size(), 1u);
    EXPECT_EQ(source.store.traceCount(), 6 + source.pipeline.outputCount());
    EXPECT_EQ(source.store.window(), 4000u);
    EXPECT_EQ(source.context.derivedDefinitions, 1u);
    EXPECT_EQ(source.context.powerStages.size(), 1u);
    EXPECT_EQ(source.context.capacity.derivedChannels, source.pipeline.outputCount());
    ASSERT_TRUE(source.loadSpan(0, 4000, error)) << error;
    EXPECT_EQ(source.loadedCount, 4000u);
    // A power output gets one sample for each raw point, so its slot stays aligned with the raw
    // channels.
    EXPECT_EQ(source.store.trace(7)->samplesWritten(), 4000u);  // the group's first output

    // Going back must take the derived slots away again and shrink the store, not only restore the
    // notice.
    ASSERT_TRUE(source.selectRun(0, error)) << error;
    EXPECT_EQ(source.capacityPoints, 1000u);
    EXPECT_EQ(source.notice.rfind("这段录制只有 0.10 s", 0), 0u) << source.notice;
    EXPECT_TRUE(source.powerStages.empty());
    EXPECT_EQ(source.store.traceCount(), 6u);
}

TEST(PlaybackSource, ReapplyingDerivedChannelsAlwaysEmptiesTheStore) {
    kvtest::TempDir base("kv-playback");
    const std::string dir = recordSix(base.path(), 2000);
    struct Case {
        const char* what;
        std::vector<dsp::DerivedDef> defs;
        std::vector<dsp::PowerGroup> groups;
        std::string error;  // empty: accepted
        // Six raw channels plus the accepted outputs.
        uint32_t traces;
    };
    const Case cases[] = {
        {"accepted", {definition("d1", "abs", 0), definition("d2", "abs", 1)}, {}, "", 8},
        {"refused",
         {definition("d1", "nope", 0)},
         {},
         "派生信号有 1 处不合格，一条都没生效：第 1 条：无法识别算子「nope」",
         6},
        {"a power window longer than the run",
         {},
         {powerGroup("pa")},
         "这段录制只有 0.20 s，放不下 0.21 s 的电力分析窗；本次按无派生/无分析显示",
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dsp::PlaybackSource source;
        std::string error;
        // Starts with one derived channel, seven traces in all. A refusal ends at 6, so the
        // earlier configuration is dropped as well and does not stay in force.
        ASSERT_TRUE(source.open(dir, error, 0, {definition("d0", "abs", 2)}, 0, {}, dsp::FileIndex::WholeDirectory))
            << error;
        ASSERT_TRUE(source.loadSpan(0, 500, error)) << error;
        EXPECT_EQ(source.applyDerived(c.defs, c.groups, error), c.error.empty());
        EXPECT_EQ(error, c.error.empty() ? error : c.error);
        // The notice carries the same sentence as the error and is empty after an accepted
        // configuration.
        EXPECT_EQ(source.notice, c.error);
        EXPECT_EQ(source.store.traceCount(), c.traces);
        EXPECT_EQ(source.store.trace(0)->samplesWritten(), 0u);
        EXPECT_EQ(source.loadedCount, 0u);
        // The capacity follows the run of 2000 frames and does not change with the derived
        // channels.
        EXPECT_EQ(source.capacityPoints, 2000u);
        ASSERT_TRUE(source.loadSpan(0, 500, error)) << error;
    }
    dsp::PlaybackSource closed;
    std::string error;
    EXPECT_FALSE(closed.applyDerived({}, {}, error));
    EXPECT_EQ(error, kNotOpen);
}

// Stands in as translator for one sentence and returns other texts unchanged. The replacement
// takes the same arguments in the same order and types as the original, since the caller formats
// its numbers into it. The string is static because the caller uses the pointer after this
// function has returned.
const char* longParseMessage(const char* text) {
    static const std::string format = "%u/%lu" + [] {
        std::string s;
        // At 3 bytes a character this gives 300 bytes, more than the message buffer holds.
        for (int i = 0; i < 100; ++i) s += "帧";
        return s;
    }();
    return std::string(text).rfind("解析没有消耗整块字节", 0) == 0 ? format.c_str() : text;
}

// The 200-byte buffer of this message used to cut a translated text at any byte.
TEST(PlaybackSource, AShortParseFailsTheLoadWithASentenceCutOnAWholeCharacter) {
    kvtest::TempDir base("kv-playback");
    const std::string dir = record(base.path(), readertest::countingStream());
    dsp::PlaybackSource source;
    std::string error;
    ASSERT_TRUE(source.open(dir, error, 0, {}, 0, {}, dsp::FileIndex::WholeDirectory)) << error;
    source.parser->frameCap = 100;  // stands for a file whose bytes do not parse as its layout says
    EXPECT_FALSE(source.loadSpan(0, 600, error));
    // The first piece of the 600 frames is 512 frames of 22 bytes, 11264 bytes; with the cap at
    // 100 the parser takes only 2200 of them.
    EXPECT_EQ(error, "解析没有消耗整块字节（2200 / 11264）：文件与它的元数据布局不符");
    EXPECT_EQ(source.loadedCount, 0u);
    // Unlike a span refused up front, this one fails after loading has begun, so the old samples
    // are gone too.
    EXPECT_EQ(source.store.trace(0)->samplesWritten(), 0u);

    // The hook is global. It is reset right after the call, with only a non-fatal check in
    // between, so later tests see untranslated text.
    korvessan::g_translator = longParseMessage;
    EXPECT_FALSE(source.loadSpan(0, 600, error));
    korvessan::g_translator = nullptr;
    std::string expected = "2200/11264";
    // The 10 bytes of "2200/11264" and 63 characters of 3 bytes make 199, which leaves one byte of
    // the 200 for the terminator.
    for (int i = 0; i < 63; ++i) expected += "帧";
    EXPECT_EQ(error, expected);
}

TEST(PlaybackSource, LeavesNoFileOpenBehind) {
    kvtest::TempDir base("kv-playback");
    RecordingSettings settings;
    settings.compress = true;
    const std::string dir = record(base.path(), readertest::countingStream(), settings);
    const size_t before = openDescriptors();
    {
        dsp::PlaybackSource source;
        source.close();  // closed already: harmless
        std::string error;
        ASSERT_TRUE(source.open(dir, error, 0, {}, 0, {}, dsp::FileIndex::WholeDirectory)) << error;
        ASSERT_TRUE(source.loadSpan(100, 800, error)) << error;
        // Checked while the source is still open: files are opened for a read and do not stay open
        // between loads.
        EXPECT_EQ(openDescriptors(), before);
        source.close();
        source.close();
        EXPECT_FALSE(source.isOpen());
        // A closed source can be opened again. This time it goes out of scope without close, so
        // the last count covers the destructor.
        ASSERT_TRUE(source.open(dir, error, 0, {}, 0, {}, dsp::FileIndex::WholeDirectory)) << error;
        ASSERT_TRUE(source.loadSpan(0, 10, error)) << error;
    }
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
