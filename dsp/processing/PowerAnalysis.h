#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/processing/MultiOutputStage.h"
#include "dsp/processing/NominalPhasor.h"
#include "dsp/processing/PowerConfig.h"
#include "dsp/processing/PowerEstimator.h"
#include "dsp/processing/PowerEventTracker.h"

namespace dsp {

class ChannelTrace;

// The analysis of one power group: measures once per hop over a window centred on a sample and
// writes every selected output channel for every input sample, in step with the inputs.
class PowerAnalysis : public IMultiOutputStage {
public:
    // Rows of the channel table.
    enum OutId : uint8_t {
        OutF,
        OutTheta,
        OutPTotal,
        OutPPos,
        OutQPos,
        OutSPos,
        OutPNeg,
        OutQNeg,
        OutSNeg,
        OutPZero,
        OutQZero,
        OutSZero,
        OutVAlpha,
        OutVBeta,
        OutVZero,
        OutVD,
        OutVQ,
        OutVZeroDq,
        OutIAlpha,
        OutIBeta,
        OutIZero,
        OutID,
        OutIQ,
        OutIZeroDq,
        OutVAlphaPos,
        OutVBetaPos,
        OutVAlphaNeg,
        OutVBetaNeg,
        OutIAlphaPos,
        OutIBetaPos,
        OutIAlphaNeg,
        OutIBetaNeg,
        OutVDPos,
        OutVQPos,
        OutVDNeg,
        OutVQNeg,
        OutIDPos,
        OutIQPos,
        OutIDNeg,
        OutIQNeg,
        OutPInst,
        OutQInst,
        OutVThird,
        OutIThird,
        OutSE,
        OutSE1,
        OutSUnb,
        OutSNonfund,
        OutDI,
        OutDV,
        OutSH,
        OutThdV,
        OutThdI,
        OutPfE,
        kOutIdCount
    };

    struct ChannelRow {
        OutId id;
        const char* tableId;
        const char* name;
        const char* group;
        bool windowed;
    };
    static const std::vector<ChannelRow>& channelTable();

    static constexpr uint32_t kMaxWindowed = 32;
    static constexpr uint16_t kNotWindowed = 0xFFFF;
    static constexpr uint32_t kNoOutput = 0xFFFFFFFFu;

    // One measurement.
    struct MeasRecord {
        uint64_t centre = 0;
        bool valid = false;
        double frequency = 0.0;
        double theta = 0.0;  // positive-sequence voltage angle at the centre, unwrapped across records
        Complex v0, v1, v2, i0, i1, i2;
        double windowed[kMaxWindowed] = {};
    };

    PowerAnalysis() = default;

    // Takes the group's settings and builds its outputs; false with the reason when they cannot be.
    bool setConfig(const PowerConfig& config, std::string& error, const std::string& groupId = "",
                   const std::string& displayPrefix = "");

    uint32_t outputCount() const override { return uint32_t(rows_.size()); }
    std::vector<std::string> outputIds() const override { return ids_; }
    std::vector<std::string> outputNames() const override { return names_; }
    bool configure(const std::vector<uint32_t>& inputSlots, uint32_t firstOutputSlot, double sampleRate,
                   uint32_t chunkHint, std::string& error, std::vector<std::string>& notes) override;
    StageWrite advance(ChannelStore& store, uint64_t start, uint32_t count) override;
    StageWrite finalize(ChannelStore& store) override;
    uint64_t validFrom() const override { return validFrom_; }
    uint64_t invalidCount(uint32_t output) const override { return output < invalid_.size() ? invalid_[output] : 0; }
    const EventFit& lastEvent() const override { return tracker_.held(); }
    void reset() override;

    // Output index of a channel-table row, kNoOutput when the stage does not produce it.
    uint32_t slotOf(OutId id) const;
    bool groupSelected(const std::string& tag) const;
    bool needsSpectrum() const { return powerNeedsSpectrum(config_); }

    // Run geometry of a configured stage, in samples.
    uint64_t windowSamples() const { return window_; }
    uint64_t lagSamples() const { return lag_; }
    uint64_t hopSamples() const { return hop_; }
    uint64_t holdBack() const { return tracker_.holdBack(); }
    bool ready() const { return ready_; }

    // The newest measurement, nullptr before the first; when it is valid, newestMeasure holds the
    // window's values it was made from.
    const MeasRecord* newestRecord() const { return ringCount_ ? &recordAt(ringCount_ - 1) : nullptr; }
    const PowerMeasure& newestMeasure() const { return measure_; }

private:
    // What the selected outputs take from each sample.
    struct SampleNeeds {
        bool raw = false;  // the processed input samples
        bool voltageClarke = false, currentClarke = false;
        bool voltagePark = false, currentPark = false;
        bool theta = false, trig = false;  // the reduced angle; its cosine and sine
        bool sequences = false;
    };

    // A sample's neighbouring records, as the output rules pick them.
    struct Neighbours {
        const MeasRecord* before = nullptr;
        const MeasRecord* after = nullptr;
    };

    bool buildOutputs(std::string& error);
    SampleNeeds sampleNeeds() const;

    // Copies inputs [first, first + count) of the store into `raw`; false when one is not held.
    bool readInputs(const ChannelStore& store, uint64_t first, uint64_t count, std::vector<double>* raw,
                    bool nanWhenMissing);
    bool inputsHeld(const ChannelStore& store, uint64_t first, uint64_t count) const;
    // The processed samples [first, first + count) of an output chunk, from the window when it
    // holds them.
    const double* chunkSamples(const ChannelStore& store, uint64_t first, uint32_t count);
    // Phase quantities of `count` raw samples into `out`, six per sample: voltages a, b, c, then
    // currents a, b, c.
    void processPhases(const std::vector<double>* raw, size_t count, double* out) const;
    // Makes the processed window [first, first + W] available in windowSamples_ and windowTurned_;
    // false when an input does not hold all of it.
    bool loadWindow(const ChannelStore& store, uint64_t first);

    void writePlaceholders(ChannelStore& store, uint64_t end);
    void writeOutputs(ChannelStore& store, uint64_t end);
    void writeChunk(ChannelStore& store, uint64_t first, uint32_t count);
    void dropOldRecords();
    void measure(const ChannelStore& store, uint64_t centre, MeasRecord& record);
    // From the turned voltages of the window at buffer position `at`.
    bool estimateFrequency(size_t at, double& frequency);
    void storeWindowed(const PowerMeasure& m, MeasRecord& record) const;

    void pushRecord(const MeasRecord& record);
    // index < ring size: a subtraction instead of a division, as output samples look records up.
    const MeasRecord& recordAt(size_t index) const {
        const size_t at = ringHead_ + index;
        return ring_[at < ring_.size() ? at : at - ring_.size()];
    }

    // Settings.
    PowerConfig config_;
    std::string groupId_ = "pa";
    std::string prefix_ = "PA";
    bool configured_ = false;
    bool ready_ = false;

    // Outputs.
    std::vector<OutId> rows_;
    std::vector<std::string> ids_, names_;
    std::vector<uint16_t> windowedIndex_;
    uint32_t windowedCount_ = 0;
    std::vector<uint64_t> invalid_;

    // Run geometry.
    std::vector<uint16_t> slots_;
    uint32_t voltageCount_ = 0, currentCount_ = 0;
    bool fourWire_ = false, swapBC_ = false;
    SampleNeeds needs_;
    ClarkeScale scale_ = ClarkeScale::AmplitudeInvariant;
    uint16_t firstOutput_ = 0;
    double fs_ = 0;
    uint64_t window_ = 0, lag_ = 0, hop_ = 0;
    uint32_t chunk_ = 0;

    // Positions, absolute sample indices.
    uint64_t outputPos_ = 0, nextCentre_ = 0, lastCentre_ = 0, validFrom_ = 0;
    bool anySuccess_ = false, finalized_ = false;
    bool havePrevious_ = false;
    uint64_t previousCentre_ = 0;
    double previousTheta_ = 0;

    // Record ring, oldest first from the head.
    std::vector<MeasRecord> ring_;
    size_t ringHead_ = 0, ringCount_ = 0;

    // Measuring.
    NominalPhasor nominal_;
    // Spans of half the window core from its first half to its second, carried from window to window.
    static constexpr size_t kChainSpans = 9;
    std::array<NominalPhasor::Slide, kChainSpans> chain_;
    uint64_t halfLength_ = 0;
    PhasorExtractor extractor_;
    PowerMeasure measure_;
    std::vector<float> floatScratch_;
    std::vector<double> windowRaw_[6];
    // Processed samples windowFirst_ .. + windowCount_ - 1, six values per sample, and their
    // voltages combined and turned for the nominal-frequency spans.
    std::vector<double> windowSamples_;
    std::vector<Complex> windowTurned_;
    uint64_t windowFirst_ = 0, windowCount_ = 0;
    uint64_t windowEpoch_ = 0;  // counts the times buffer positions were given other samples
    PowerEventTracker tracker_;

    // Output chunks.
    std::vector<double> chunkRaw_[6];
    std::vector<double> chunkSamples_;  // processed, six values per sample
    std::vector<float> placeholder_;
    std::vector<float> outputValues_;  // outputs x chunk length
};

}  // namespace dsp
