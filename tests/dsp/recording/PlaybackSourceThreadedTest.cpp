/*
 * Compares playback with live acquisition, sample by sample. An engine runs the virtual device and
 * records it, and what its store held is copied out before the engine goes away. A playback source
 * then opens that recording with the same derived configuration and loads spans of it. One frame
 * is one point in both tests, so frame numbers of the recording serve directly as indexes into the
 * live samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "dsp/engine/AcquisitionEngine.h"
#include "dsp/recording/PlaybackSource.h"
#include "tests/dsp/processing/DerivedFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

// What the live engine held, compared with what playback of the engine's own recording holds.
struct Live {
    dsp::RunContext context;
    // One vector for each store slot, raw channels first, starting at sample 0 of the acquisition.
    std::vector<std::vector<float>> slots;
    // Stays empty when the store has no digital trace.
    std::vector<uint64_t> digital;
};

// Posts a command and waits for the engine to catch up, so the error read afterwards reflects it.
// An empty string means success; a timeout gets its own text, so callers compare with "" for both.
std::string run(dsp::AcquisitionEngine& engine, dsp::EngineCommand command) {
    engine.post(std::move(command));
    if (!engine.sync(8000)) return "sync timed out";
    return engine.lastError();
}

// The caller has to ask only for samples the ring still holds; the count is not cut here.
std::vector<float> samplesOf(const dsp::ChannelTrace& trace, uint64_t first, uint64_t count) {
    std::vector<float> out(count);
    trace.copySamples(first, count, out.data());
    return out;
}

std::vector<uint64_t> wordsOf(const dsp::DigitalTrace& trace, uint64_t first, uint64_t count) {
    std::vector<uint64_t> out(count);
    for (uint64_t k = 0; k < count; ++k) out[k] = trace.wordAt(first + k);
    return out;
}

// Records the virtual device from the first frame of a run: the recording starts before acquisition,
// so recorded frame 0 is the live store's first sample point and the live pipeline's reset.
Live recordLive(const dsp::ApplyConfig& config, const dsp::StartNormalRecord& record, uint64_t points,
                std::string& directory) {
    Live live;
    dsp::AcquisitionEngine engine;
    EXPECT_EQ(run(engine, config), "");
    EXPECT_EQ(run(engine, record), "");
    EXPECT_EQ(run(engine, dsp::StartAcquire{}), "");
    // Non-fatal checks are used in this function because the fatal ones of the test library need a
    // function that returns void.
    EXPECT_TRUE(kvtest::waitUntil([&] { return engine.store().trace(0)->samplesWritten() >= points; }));
    EXPECT_EQ(run(engine, dsp::StopAcquire{}), "");  // ends the recording and finalizes the pipeline
    const dsp::Recorder::Stats stats = engine.recordStats();
    EXPECT_FALSE(stats.failed) << stats.error;
    // Dropped bytes would shift the recorded frames against the live samples and make the
    // comparison by index meaningless.
    EXPECT_EQ(stats.droppedBytes, 0u);
    directory = stats.directory;
    live.context = engine.context();
    const dsp::ChannelStore& store = engine.store();
    const uint64_t written = store.trace(0)->samplesWritten();
    // Once the ring has wrapped, sample 0 is overwritten, and the copies below, which start at 0,
    // would no longer be the start of the run.
    EXPECT_LE(written, store.trace(0)->ringSize());
    for (uint32_t slot = 0; slot < store.traceCount(); ++slot)
        live.slots.push_back(samplesOf(*store.trace(slot), 0, store.trace(slot)->samplesWritten()));
    if (store.digitalTrace()) live.digital = wordsOf(*store.digitalTrace(), 0, written);
    return live;
}

dsp::StartNormalRecord recordInto(const std::string& dir, bool compress) {
    dsp::StartNormalRecord record;
    record.directory = dir;
    record.namePrefix = "play";
    // Small shards make a short recording span several files: 64 KiB is 1724 frames of 38 bytes in
    // the first test and 4096 frames of 16 bytes in the second.
    record.shardBytes = 64 * 1024;
    record.compress = compress;
    record.zstdLevel = 3;
    // With 16 bytes a frame, a block holds 1024 frames.
    record.blockBytes = 16 * 1024;
    return record;
}

// Sixteen Int16 sines and sixteen square-wave bits at 20000 frames a second, recorded raw.
TEST(PlaybackSource, HoldsTheSamplesTheLiveStoreHeldForTheSameFrames) {
    dsp::ApplyConfig config;
    config.kind = uint8_t(dsp::DeviceKind::Virtual);
    config.layout.analogChannels = 16;
    config.layout.digitalBits = 16;
    config.framePeriodUs = 50;
    config.wave.shape = dsp::kWaveSine;
    config.wave.amplitude = 12000;
    config.wave.phaseStep = 1.0 / 16;
    kvtest::TempDir dir("kv-playback-live");
    std::string recording;
    const Live live = recordLive(config, recordInto(dir.path(), false), 12000, recording);

    dsp::PlaybackSource source;
    std::string error;
    // Ten seconds at 20000 points a second plan for 200000 points, far more than the 12000 waited
    // for, so the run's own length sets the capacity and the whole run can be loaded at once.
    ASSERT_TRUE(source.open(recording, error, 0, {}, 10, {}, dsp::FileIndex::WholeDirectory)) << error;
    const uint64_t frames = source.index.runFrames;
    ASSERT_GE(frames, 12000u);
    ASSERT_EQ(live.slots[0].size(), frames);
    ASSERT_GE(source.index.shards.size(), 6u);
    // At least two different words must occur, or a match of the digital trace would prove little.
    ASSERT_GT(std::set<uint64_t>(live.digital.begin(), live.digital.end()).size(), 1u);
    // 1300 frames across a shard boundary (1724 frames a shard).
    struct Span {
        uint64_t first, count;
    };
    // Frames 1000 to 2299 cross the first boundary at 1724; the second span is the whole run; the
    // third asks for 1300 frames with 700 left and must be cut to those.
    for (const Span span : {Span{1000, 1300}, Span{0, frames}, Span{frames - 700, 1300}}) {
        SCOPED_TRACE(span.first);
        ASSERT_TRUE(source.loadSpan(span.first, span.count, error)) << error;
        const uint64_t loaded = std::min(span.count, frames - span.first);
        ASSERT_EQ(source.loadedCount, loaded);
        for (uint32_t slot = 0; slot < 16; ++slot) {
            const std::vector<float> expected(live.slots[slot].begin() + long(span.first),
                                              live.slots[slot].begin() + long(span.first + loaded));
            ASSERT_EQ(samplesOf(*source.store.trace(slot), 0, loaded), expected) << slot;
        }
        const std::vector<uint64_t> words(live.digital.begin() + long(span.first),
                                          live.digital.begin() + long(span.first + loaded));
        ASSERT_EQ(wordsOf(*source.store.digitalTrace(), 0, loaded), words);
    }
}

// The three-phase test signal at 10000 frames a second, a front derived channel, a power group and a
// back derived channel of its frequency, recorded with zstd: from a reset, playback derives what the
// live engine derived.
TEST(PlaybackSource, DerivesWhatTheLiveEngineDerivedFromTheSameReset) {
    dsp::ApplyConfig config;
    config.kind = uint8_t(dsp::DeviceKind::Virtual);
    config.layout.analogChannels = 6;
    config.framePeriodUs = 100;
    config.virtualSignalKind = 1;
    const dsp::DerivedDef front = derivedtest::filter("d1", "lowpass", derivedtest::raw(0), 200);
    // Reads the group's frequency output, so it can be computed only after the power stage, while
    // d1 needs nothing but a raw channel.
    dsp::DerivedDef back = derivedtest::def("d2", "scale", {derivedtest::powerRef("pa_f")});
    back.k = 2;
    config.derived = {front, back};
    config.powerGroups = {derivedtest::fourWireGroup("pa")};
    kvtest::TempDir dir("kv-playback-live");
    std::string recording;
    const Live live = recordLive(config, recordInto(dir.path(), true), 10000, recording);

    dsp::PlaybackSource source;
    std::string error;
    ASSERT_TRUE(
        source.open(recording, error, 0, config.derived, 10, config.powerGroups, dsp::FileIndex::WholeDirectory))
        << error;
    EXPECT_EQ(source.notice, "");
    // The slot order has to agree as well, since the samples below are compared slot by slot.
    EXPECT_EQ(source.context.derivedIds, live.context.derivedIds);
    EXPECT_EQ(source.context.derivedNames, live.context.derivedNames);
    EXPECT_EQ(source.context.outputStages, live.context.outputStages);
    EXPECT_EQ(source.context.derivedDefinitions, live.context.derivedDefinitions);
    ASSERT_EQ(source.context.powerStages.size(), 1u);
    const dsp::PowerStageInfo& mine = source.context.powerStages[0];
    const dsp::PowerStageInfo& theirs = live.context.powerStages[0];
    EXPECT_EQ(mine.groupId, theirs.groupId);
    EXPECT_EQ(mine.groupName, theirs.groupName);
    EXPECT_EQ(mine.firstSlot, theirs.firstSlot);
    EXPECT_EQ(mine.outputCount, theirs.outputCount);
    EXPECT_EQ(mine.windowSamples, theirs.windowSamples);
    EXPECT_EQ(mine.holdBackSamples, theirs.holdBackSamples);
    EXPECT_EQ(mine.frequencySlot, theirs.frequencySlot);
    EXPECT_EQ(mine.phaseSlot, theirs.phaseSlot);
    ASSERT_EQ(source.store.traceCount(), live.slots.size());

    const uint64_t frames = source.index.runFrames;
    ASSERT_EQ(live.slots[0].size(), frames);
    // Starting at frame 0 gives the filters and the power stage the same history as in the live
    // run; from a later start the derived values could differ.
    ASSERT_TRUE(source.loadSpan(0, frames, error)) << error;
    // The power stage cannot deliver a value before it has seen enough samples, so its first valid
    // point lies after the start.
    EXPECT_GT(source.context.powerStages[0].validFrom, 0u);
    for (uint32_t slot = 0; slot < source.store.traceCount(); ++slot) {
        const dsp::ChannelTrace& trace = *source.store.trace(slot);
        // The live counts were taken after the stop had finalized the pipeline, so playback has to
        // bring out the held-back tail as well.
        ASSERT_EQ(trace.samplesWritten(), live.slots[slot].size()) << slot;
        const std::vector<float> held = samplesOf(trace, 0, trace.samplesWritten());
        ASSERT_EQ(held.size(), live.slots[slot].size());
        for (size_t k = 0; k < held.size(); ++k) {
            // The power outputs hold NaN before their first valid sample, live and played back alike.
            if (std::isnan(held[k]) && std::isnan(live.slots[slot][k])) continue;
            ASSERT_EQ(held[k], live.slots[slot][k]) << "slot " << slot << " point " << k;
        }
    }
    // 1300 frames across a shard boundary (4096 frames a shard) and blocks of 1024 frames.
    ASSERT_GE(source.index.shards.size(), 3u);
    ASSERT_TRUE(source.loadSpan(3500, 1300, error)) << error;
    // Only the six raw channels are compared: the derived slots start from a reset at frame 3500
    // and lack the history the live pipeline had there.
    for (uint32_t slot = 0; slot < 6; ++slot) {
        const std::vector<float> expected(live.slots[slot].begin() + 3500, live.slots[slot].begin() + 4800);
        ASSERT_EQ(samplesOf(*source.store.trace(slot), 0, 1300), expected) << slot;
    }
}

}  // namespace
