#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/FrameParser.h"
#include "dsp/core/RunContext.h"
#include "dsp/processing/DerivedPipeline.h"
#include "dsp/processing/PowerAnalysis.h"
#include "dsp/processing/PowerConfig.h"
#include "dsp/recording/FileIndex.h"

namespace dsp {

// Frames one load reads and parses per call, so a load's temporary memory stays that small.
constexpr uint64_t kPlaybackChunkFrames = 512;

// A recording on disk made to look like the live path: one span of whole frames of the current run is
// parsed with the live frame parser into a display store and derived pipeline of the live kinds, so panels
// draw it with the code that draws live data. Everything runs on the calling (interface) thread; no lock,
// no thread, no log. The members are read directly by the owner; only the operations change them.
class PlaybackSource {
public:
    PlaybackSource() = default;
    PlaybackSource(PlaybackSource&&) = default;
    PlaybackSource& operator=(PlaybackSource&&) = default;
    PlaybackSource(const PlaybackSource&) = delete;
    PlaybackSource& operator=(const PlaybackSource&) = delete;

    // Closes first. `holdPoints` 0 sizes the store by the capacity plan for `seconds` (0 or less: 10 s),
    // cut to the current run. A refused derived configuration does not fail the open: `notice` says why
    // the recording shows raw channels only.
    bool open(const std::string& path, std::string& error, uint64_t holdPoints,
              const std::vector<DerivedDef>& definitions, double seconds, const std::vector<PowerGroup>& groups,
              FileIndex::OpenScope scope);
    void close();
    bool isOpen() const { return !index.shards.empty(); }

    // Makes another run current; the store is then sized for it and empty.
    bool selectRun(uint64_t run, std::string& error);
    // Replaces the store's content with frames [first, first + count) of the current run, cut to the run
    // and to the store, parsed and derived from a reset pipeline.
    bool loadSpan(uint64_t first, uint64_t count, std::string& error);
    // Rebuilds derived channels and power analysis and sizes the store again (empty in every outcome).
    bool applyDerived(const std::vector<DerivedDef>& definitions, const std::vector<PowerGroup>& groups,
                      std::string& error);
    // All or nothing; a refusal leaves no derived channels and the reason in `notice`.
    void reconfigureDerived(const std::vector<DerivedDef>& definitions, const std::vector<PowerGroup>& groups,
                            std::string& error);

    FileIndex index;
    RunContext context;
    ChannelStore store;
    std::vector<std::unique_ptr<PowerAnalysis>> powerStages;
    DerivedPipeline pipeline;
    std::string notice;
    std::unique_ptr<FrameParser> parser;
    uint64_t capacityPoints = 0;
    uint64_t loadedCount = 0;
    uint64_t loadedStart = 0;

private:
    void buildChain(const std::vector<DerivedDef>& definitions, const std::vector<PowerGroup>& groups,
                    uint64_t holdPoints, std::string& error);
    void replan(uint32_t derivedChannels);
    // Sets capacityPoints for the current run; false when a power window does not fit and derivation was
    // switched off (the reason in `notice`).
    bool planStore(uint64_t holdPoints);
    void dropDerived();
    void sizeStore();

    // The definitions last handed in, for a run switch to rebuild the chain with.
    std::vector<DerivedDef> definitions_;
    std::vector<PowerGroup> groups_;
    std::vector<uint8_t> readBuffer_;
    uint64_t unbuiltWindow_ = 0;  // the longest power window, when it was too long to build
};

}  // namespace dsp
