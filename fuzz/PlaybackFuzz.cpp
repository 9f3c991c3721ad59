// A one-shard recording of arbitrary bytes played back and indexed: the input is the description's text, a
// NUL byte and the data file, as for the block reader. Nothing crashes or throws, every failure is a
// sentence, a load holds no more frames than asked for and the store holds, and the contour index answers
// only columns inside the run.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "dsp/recording/AggregateIndex.h"
#include "dsp/recording/PlaybackSource.h"

namespace {

constexpr uint64_t kSpanFrames = 600;  // more than one piece of a load
constexpr uint64_t kIndexBudget = 1 << 20;

void require(bool condition) {
    if (!condition) std::abort();
}

void write(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), long(size));
}

// A derived channel and a power group over the first channels: accepted or refused, never failing the open.
std::vector<dsp::DerivedDef> definitions() {
    dsp::DerivedDef def;
    def.id = "d1";
    def.op = "lowpass";
    def.cutoff = 10;
    def.inputs.resize(1);
    return {def};
}

std::vector<dsp::PowerGroup> groups() {
    dsp::PowerGroup group;
    group.id = "pa";
    group.config.wiring = 1;
    group.config.harmonic_order = 5;
    for (uint32_t ch = 0; ch < 6; ++ch) {
        dsp::DerivedInput input;
        input.ch = ch;
        (ch < 3 ? group.config.voltage_inputs : group.config.current_inputs).push_back(input);
    }
    return {group};
}

void playBack(const std::string& dir, bool derived) {
    dsp::PlaybackSource source;
    std::string error;
    if (!source.open(dir, error, 0, derived ? definitions() : std::vector<dsp::DerivedDef>{}, 0,
                     derived ? groups() : std::vector<dsp::PowerGroup>{}, dsp::FileIndex::WholeDirectory)) {
        require(!error.empty() && !source.isOpen());
        return;
    }
    const dsp::RunContext& context = source.context;
    require(source.capacityPoints >= 2);
    require(source.store.traceCount() == context.layout.analogChannels + source.pipeline.outputCount());
    require(context.derivedIds.size() == source.pipeline.outputCount());
    for (const uint64_t first : {uint64_t(0), source.index.runFrames / 2, source.index.runFrames - 1}) {
        if (!source.loadSpan(first, kSpanFrames, error)) {
            require(!error.empty() && source.loadedCount == 0);
            continue;
        }
        require(source.loadedCount > 0 && source.loadedCount <= kSpanFrames);
        require(source.loadedCount * context.layout.oversampleRatio <= source.capacityPoints);
    }
}

void index(const std::string& dir) {
    dsp::FileIndex recording;
    std::string error;
    if (!recording.open(dir, dsp::FileIndex::WholeDirectory, error)) return;
    std::vector<uint16_t> ids;
    if (recording.ctx.layout.analogChannels > 0) ids.push_back(uint16_t(recording.ctx.layout.analogChannels - 1));
    if (recording.ctx.layout.digitalBits > 0) ids.push_back(dsp::AggregateIndex::kDigitalId);
    dsp::AggregateIndex aggregate;
    if (!aggregate.build(recording, ids, kIndexBudget, error, {})) {
        require(!error.empty() && aggregate.buckets == 0);
        return;
    }
    std::vector<dsp::IndexBucket> out(1200);
    require(aggregate.finished.load() && aggregate.coveredPoints.load() == aggregate.points);
    for (const uint16_t id : aggregate.ids()) {
        const uint32_t written = aggregate.query(id, 0, aggregate.points, 1200, out.data(), 1200);
        for (uint32_t c = 0; c < written; ++c) require(out[c].start + out[c].count <= aggregate.points);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (!nul) return 0;
    const std::string dir = kvfuzz::scratchDir("playback").string();
    write(dir + "/wave_000.json", data, size_t(nul - data));
    write(dir + "/wave_000.dat", nul + 1, size - size_t(nul - data) - 1);
    playBack(dir, false);
    playBack(dir, true);
    index(dir);
    return 0;
}
