/*
 * Takes one SourceState through opening recordings, loading spans, switching runs, changing
 * derived channels and closing, all against real recordings in a temporary directory. ensureLoaded
 * plans a span from the canvas requests and reads the files only when the plan differs from what
 * is held. Run switches and derived channel changes drop the held span, so a load has to follow
 * them. The generation counters and lastError are checked along the way, as they tell whether a
 * step changed anything.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "dsp/engine/AcquisitionEngine.h"
#include "gui/source/SourceState.h"
#include "tests/dsp/processing/DerivedFixtures.h"
#include "tests/dsp/recording/RecordedStreams.h"
#include "tests/support/TempDir.h"

namespace {

using readertest::RecordingSettings;

dsp::FrameLayout channels(uint32_t analog) {
    dsp::FrameLayout layout;
    layout.analogChannels = analog;
    return layout;
}

// A recording at 1000 frames a second, one point a frame.
std::string recordAtOneKilohertz(const std::string& base, uint32_t analog, size_t frames) {
    RecordingSettings settings;
    settings.framePeriodUs = 1000;
    // At 64 MiB a shard, the recordings made here stay in one shard, which is why moving shard 0
    // away later takes all the data with it.
    settings.shardBytes = 64 << 20;
    return readertest::record(base, readertest::virtualStream(channels(analog), frames), settings, channels(analog));
}

// At 1000 points a second only the lower harmonics are below the Nyquist frequency.
dsp::PowerGroup powerGroup() {
    dsp::PowerGroup group = derivedtest::fourWireGroup("pa");
    group.config.harmonic_order = 5;
    return group;
}

gui::CanvasViewRequest at(double anchor, double span, uint64_t moves = 0, double preRoll = 0) {
    return {anchor, span, moves, preRoll};
}

class SourceStateTest : public testing::Test {
protected:
    void open(const std::string& dir, const std::vector<dsp::PowerGroup>& groups = {}) {
        std::string error;
        // A failed ASSERT in this helper returns from the helper only; the calling test goes on.
        ASSERT_TRUE(state.openFile(engine, dir, {}, groups, error)) << error;
        ASSERT_EQ(error, "");
    }
    // Returns the result so that callers can wrap it in ASSERT_TRUE and stop there. The ASSERT
    // macros need a void function and cannot be used in this one.
    bool load(const std::vector<gui::CanvasViewRequest>& requests) {
        std::string error;
        const bool ok = state.ensureLoaded(requests, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    // Declared first and so destroyed last, after the state that reads recordings below it.
    kvtest::TempDir base{"kv-source-state"};
    dsp::AcquisitionEngine engine;
    SourceState state;
};

TEST_F(SourceStateTest, HoldsTheSpanTheCanvasesAskForWithTheirLeads) {
    const std::string plain = recordAtOneKilohertz(base.path(), 1, 100000);
    const std::string six = recordAtOneKilohertz(base.path(), 6, 100000);
    const std::string shortRun = recordAtOneKilohertz(base.path(), 1, 3000);
    struct Case {
        const char* what;
        // Refers to one of the path strings above, which have to outlive the table.
        const std::string& dir;
        bool power;
        std::vector<gui::CanvasViewRequest> requests;
        // Frames follow from seconds times 1000: at(50, 4) covers 48 to 52 s, so first is 48000
        // and frames is 4000. A lead of 1 s moves the start to 47000. With the power window as
        // well, the larger lead wins before the span and 105 points are added after it, giving
        // 5105. A span that fills the store leaves no room for a lead.
        uint64_t first, frames;
    };
    // Capacity 10000 points = 10 s in every case.
    const Case cases[] = {
        {"one request", plain, false, {at(50, 4)}, 48000, 4000},
        {"spectrogram history before the span", plain, false, {at(50, 4, 0, 1)}, 47000, 5000},
        // A window of 210 points: 0.105 s before and after the span.
        {"half a power window on both sides", six, true, {at(50, 4)}, 47895, 4210},
        {"the larger lead of both", six, true, {at(50, 4, 0, 1)}, 47000, 5105},
        {"a request wider than the store", plain, false, {at(1, 20)}, 0, 10000},
        {"... at the end of the run", plain, false, {at(99, 20)}, 90000, 10000},
        {"a short run", shortRun, false, {at(50, 4)}, 0, 3000},
        {"no request: the start of the run", plain, false, {}, 0, 10000},
        {"the lead cut to the store", plain, false, {at(50, 10, 0, 3)}, 45000, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same state is reused, so from the second case on this opens a recording over one
        // already open.
        open(c.dir, c.power ? std::vector<dsp::PowerGroup>{powerGroup()} : std::vector<dsp::PowerGroup>{});
        ASSERT_EQ(state.source.notice, "");
        EXPECT_DOUBLE_EQ(state.capacitySeconds(), 10.0);
        // Earlier cases have raised the counter already, so only its change is compared.
        const uint64_t spans = state.spanGeneration;
        ASSERT_TRUE(load(c.requests));
        EXPECT_EQ(state.loadedFirst, c.first);
        EXPECT_EQ(state.loadedFrames, c.frames);
        EXPECT_EQ(state.loadedPlanned, c.frames);
        EXPECT_EQ(state.source.loadedStart, c.first);
        EXPECT_EQ(state.spanGeneration, spans + 1);
        EXPECT_DOUBLE_EQ(state.segmentSeconds(), double(c.frames) / 1000);
        EXPECT_EQ(state.hasPrimaryView, !c.requests.empty());
        EXPECT_EQ(state.lastError, "");
        // The same view again costs a plan and a comparison, no read.
        readertest::OpenCounter counter;
        ASSERT_TRUE(load(c.requests));
        EXPECT_EQ(counter.opens(), 0);
        EXPECT_EQ(state.spanGeneration, spans + 1);
    }
}

TEST_F(SourceStateTest, KeepsThePlansServedAndUnservedCanvases) {
    const std::string dir = recordAtOneKilohertz(base.path(), 1, 100000);
    open(dir);
    // The union of both views would run from 4 to 52 s, far over the 10 s capacity, so only the
    // canvas with more moves is served.
    ASSERT_TRUE(load({at(5, 2, 3), at(50, 4, 1)}));
    EXPECT_TRUE(state.hasPrimaryView);
    EXPECT_EQ(state.primaryView, 0u);
    EXPECT_EQ(state.unservedViews, std::vector<uint64_t>{1});
    EXPECT_EQ(state.loadedFirst, 4000u);
    EXPECT_EQ(state.loadedFrames, 2000u);
    // The other canvas moved: its span is loaded instead.
    ASSERT_TRUE(load({at(5, 2, 3), at(50, 4, 4)}));
    EXPECT_EQ(state.primaryView, 1u);
    EXPECT_EQ(state.unservedViews, std::vector<uint64_t>{0});
    EXPECT_EQ(state.loadedFirst, 48000u);
    // A failed load keeps the fields of the last span and reads again next time.
    const std::string data = dir + dsp::shardFileName(0, ".dat");
    std::filesystem::rename(data, data + ".away");
    std::string error;
    // The anchor moves from 50 to 60, so the plan no longer matches the held span and a read is
    // needed, which then fails.
    EXPECT_FALSE(state.ensureLoaded({at(5, 2, 3), at(60, 4, 4)}, error));
    EXPECT_EQ(error, "打开失败：" + data);
    EXPECT_EQ(state.lastError, error);
    EXPECT_EQ(state.loadedFirst, 48000u);
    // The samples are gone although loadedFirst still describes the old span, so loadedFirst alone
    // does not prove that data is held.
    EXPECT_EQ(state.source.loadedCount, 0u);
    std::filesystem::rename(data + ".away", data);
    readertest::OpenCounter counter;
    ASSERT_TRUE(load({at(5, 2, 3), at(60, 4, 4)}));
    // 4000 / 512 is 7.8, so eight pieces, with one open for each.
    EXPECT_EQ(counter.opens(), 8);  // 4000 frames in pieces of 512
    EXPECT_EQ(state.loadedFirst, 58000u);
    EXPECT_EQ(state.lastError, "");
}

TEST_F(SourceStateTest, NotAFileSourceRefusesWithItsSentences) {
    std::string error;
    EXPECT_FALSE(state.ensureLoaded({at(1, 1)}, error));
    EXPECT_EQ(error, "当前不是文件源");
    EXPECT_FALSE(state.applyDerived({}, {}, error));
    EXPECT_EQ(error, "当前不是文件源");
    EXPECT_FALSE(state.selectRun(0, error));
    EXPECT_EQ(error, "当前不是文件源，没有段可切");
    EXPECT_EQ(state.fileSeconds(), 0.0);
    EXPECT_EQ(state.segmentSeconds(), 0.0);
    EXPECT_EQ(state.capacitySeconds(), 0.0);
    state.closeFile();  // closing without a recording does the same
    // The counter rises on a close too, even when nothing was open.
    EXPECT_EQ(state.fileGeneration, 1u);
}

TEST_F(SourceStateTest, SwitchingRunsDropsTheIndexAndLoadsTheNewRunInFull) {
    const std::string dir = readertest::record(base.path(), readertest::countingStream());
    readertest::removeShard(dir, 2);  // runs of 362 and 457 frames
    open(dir);
    std::string error;
    // The view asks for 0 to 1 s, far longer than the run, so the whole run is loaded.
    ASSERT_TRUE(load({at(0.5, 1)}));
    EXPECT_EQ(state.loadedFrames, 362u);
    state.startIndex(16 << 20, {0}, error);
    ASSERT_EQ(error, "");
    // Ends the job before the fields are compared. The buckets stay in place, as the check after
    // selecting the current run shows.
    state.stopIndex();
    const uint64_t spans = state.spanGeneration;

    ASSERT_TRUE(state.selectRun(0, error));  // the current run: nothing changes
    EXPECT_EQ(error, "");
    EXPECT_EQ(state.loadedFrames, 362u);
    EXPECT_EQ(state.indexChannels, std::vector<uint16_t>{0});
    EXPECT_GT(state.aggregate.buckets, 0u);
    EXPECT_FALSE(state.reindexPending);
    EXPECT_EQ(state.spanGeneration, spans);

    // The argument counts from 0 while the message counts from 1, so 5 is reported as the sixth
    // run.
    EXPECT_FALSE(state.selectRun(5, error));
    EXPECT_EQ(error, "没有第 6 段（这个目录里一共 2 段）");
    EXPECT_EQ(state.loadedFrames, 362u);

    ASSERT_TRUE(state.selectRun(1, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(state.loadedFrames, 0u);
    // The index of the old run is dropped and only marked for rebuilding; selectRun does not start
    // a new one.
    EXPECT_TRUE(state.reindexPending);
    EXPECT_TRUE(state.indexChannels.empty());
    EXPECT_EQ(state.aggregate.buckets, 0u);
    EXPECT_EQ(state.spanGeneration, spans + 1);
    // 457 frames last 0.0457 s, which is 100 microseconds a frame.
    EXPECT_DOUBLE_EQ(state.fileSeconds(), 0.0457);
    // The longer run is held whole, not at the first run's length.
    ASSERT_TRUE(load({at(0.5, 1)}));
    EXPECT_EQ(state.loadedFrames, 457u);
    // 914 is twice 457. A store still sized for the first run would stop at 724 and could not hold
    // this one.
    EXPECT_EQ(state.source.capacityPoints, 914u);
}

TEST_F(SourceStateTest, ReappliedDerivedChannelsLoadAgain) {
    open(recordAtOneKilohertz(base.path(), 6, 10000));
    ASSERT_TRUE(load({at(5, 2)}));
    std::string error;
    dsp::DerivedDef def;
    def.id = "d1";
    def.op = "abs";
    def.inputs.resize(1);
    ASSERT_TRUE(state.applyDerived({def}, {}, error)) << error;
    EXPECT_EQ(state.loadedFrames, 0u);
    EXPECT_EQ(state.lastError, "");
    ASSERT_TRUE(load({at(5, 2)}));
    // Six recorded channels plus the one derived from them.
    EXPECT_EQ(state.source.store.traceCount(), 7u);
    def.op = "nope";
    EXPECT_FALSE(state.applyDerived({def}, {}, error));
    EXPECT_EQ(error, "派生信号有 1 处不合格，一条都没生效：第 1 条：无法识别算子「nope」");
    EXPECT_EQ(state.lastError, error);
    // A refused definition also drops the held span, so the next load has to read again. That load
    // succeeds and clears the error.
    EXPECT_EQ(state.loadedFrames, 0u);
    ASSERT_TRUE(load({at(5, 2)}));
    EXPECT_EQ(state.lastError, "");
}

TEST_F(SourceStateTest, ClosingForgetsTheRecording) {
    const std::string dir = recordAtOneKilohertz(base.path(), 1, 2000);
    open(dir);
    EXPECT_TRUE(state.isFile);
    EXPECT_EQ(state.filePath, dir);
    EXPECT_EQ(state.fileGeneration, 1u);
    EXPECT_DOUBLE_EQ(state.fileSeconds(), 2.0);
    ASSERT_TRUE(load({at(1, 1)}));
    std::string error;
    state.indexEnabled = true;
    // The job may still be running when closeFile is called, so closing has to stop it before the
    // index is emptied.
    state.startIndex(16 << 20, {0}, error);
    state.closeFile();
    EXPECT_FALSE(state.isFile);
    EXPECT_FALSE(state.source.isOpen());
    EXPECT_EQ(state.filePath, "");
    EXPECT_EQ(state.loadedFrames, 0u);
    EXPECT_FALSE(state.indexEnabled);
    EXPECT_TRUE(state.indexChannels.empty());
    EXPECT_EQ(state.aggregate.buckets, 0u);
    EXPECT_FALSE(state.indexJob.running.load());
    EXPECT_EQ(state.fileGeneration, 2u);
    EXPECT_FALSE(state.ensureLoaded({at(1, 1)}, error));
    EXPECT_EQ(error, "当前不是文件源");
}

}  // namespace
