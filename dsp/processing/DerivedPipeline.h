#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/processing/DerivedSignals.h"
#include "dsp/processing/MultiOutputStage.h"

namespace dsp {

class ChannelStore;

// One power stage handed to the pipeline. The stage object stays with the caller, which keeps it alive
// while the pipeline is configured with it.
struct PowerStageSpec {
    std::string id;
    std::string name;
    std::vector<DerivedInput> inputs;  // raw channels or front-stage derived references, in the stage's order
    IMultiOutputStage* stage = nullptr;
};

// The three-stage chain over the display store: derived signals without power inputs (front), the power
// stages, and derived signals that read power outputs (back). Store slots: raw channels, front outputs,
// power outputs stage by stage, back outputs.
//
// Owner's cycle: configure when a configuration is applied (size the store for
// rawChannelCount() + outputCount() slots), reset at every stream start together with the store, compute
// after every parse with the first new sample index and the new sample points, finalize at the end of the
// data. One thread at a time; no locks.
class DerivedPipeline {
public:
    enum StageKind : uint8_t { Front = 0, Power = 1, Back = 2 };

    struct StageRange {
        uint32_t first = 0;
        uint32_t count = 0;
    };

    DerivedPipeline() = default;
    DerivedPipeline(DerivedPipeline&& other) noexcept;
    DerivedPipeline& operator=(DerivedPipeline&& other) noexcept;
    DerivedPipeline(const DerivedPipeline&) = delete;
    DerivedPipeline& operator=(const DerivedPipeline&) = delete;

    // All or nothing: on failure the pipeline is empty, `error` holds the summary or the single reason and
    // `problems` one line per fault.
    bool configure(const std::vector<DerivedDef>& definitions, uint32_t rawChannelCount, double fs,
                   uint32_t blockLength, const std::vector<PowerStageSpec>& stages, std::string& error,
                   std::vector<std::string>& problems);
    // `start` is the sample count of the first raw channel before the parse, `count` the new sample points.
    void compute(ChannelStore& store, uint64_t start, uint32_t count);
    // End of the data: the power stages flush and the back stage catches up with them.
    void finalize(ChannelStore& store);
    void reset();
    void clear();

    // -1 for a raw slot or one beyond the outputs, else a StageKind.
    int32_t stageOf(uint32_t slot) const;
    uint64_t powerValidFrom(size_t stage) const;
    const EventFit& powerEvent(size_t stage) const;
    uint64_t invalidCount(uint32_t slot) const;

    uint32_t rawChannelCount() const { return rawCount_; }
    uint32_t frontCount() const { return frontCount_; }
    uint32_t powerCount() const { return powerCount_; }
    uint32_t backCount() const { return backCount_; }
    uint32_t outputCount() const { return frontCount_ + powerCount_ + backCount_; }
    // Per output in slot order, from slot rawChannelCount() on.
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<std::string>& ids() const { return ids_; }
    const std::vector<uint8_t>& stageKinds() const { return kinds_; }
    size_t stageCount() const { return stages_.size(); }
    const std::vector<StageRange>& stageRanges() const { return ranges_; }
    const DerivedSignals& front() const { return front_; }
    const DerivedSignals& back() const { return back_; }

private:
    bool chainFailure(std::string& error, const std::vector<std::string>& problems);
    bool fail(std::string& error, std::string message);
    void advanceStages(ChannelStore& store, bool finalizing, uint64_t start, uint32_t count);
    void runBack(ChannelStore& store, uint64_t upTo, uint64_t validFrom);

    DerivedSignals front_;
    DerivedSignals back_;
    std::vector<IMultiOutputStage*> stages_;
    std::vector<StageRange> ranges_;
    std::vector<uint64_t> produced_;
    uint32_t rawCount_ = 0;
    uint32_t frontCount_ = 0;
    uint32_t powerCount_ = 0;
    uint32_t backCount_ = 0;
    std::vector<std::string> names_;
    std::vector<std::string> ids_;
    std::vector<uint8_t> kinds_;
};

}  // namespace dsp
