/*
 * Turns the voltages and currents of one power group into measurement records, one per hop, and
 * writes output samples in step with the inputs. setConfig comes before configure, which fixes the
 * run geometry and sizes the buffers. advance then measures each centre whose window has arrived:
 * measure loads the window, estimates the frequency, extracts the phasors and informs the tracker.
 * Records wait in a ring until the tracker's hold-back has passed and the outputs around them can
 * be written; finalize writes what is left. The window buffer and the previous angle carry over
 * between measurements, so centres move forward until reset.
 */
#include "dsp/processing/PowerAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/TranslationHook.h"

namespace dsp {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Adds the whole number of turns that brings the phase nearest the prediction: 0.1 with a
// prediction of 12.6 gets two turns and becomes about 12.67.
double unwrapTowards(double phase, double prediction) {
    return phase + kTwoPi * std::round((prediction - phase) / kTwoPi);
}

// A null trace holds nothing. The written count is read once, so both ends of the range are judged
// against the same state.
bool traceHolds(const ChannelTrace* trace, uint64_t first, uint64_t count) {
    const uint64_t written = trace ? trace->samplesWritten() : 0;
    return trace && trace->oldestHeld(written) <= first && first + count <= written;
}

}  // namespace

bool PowerAnalysis::setConfig(const PowerConfig& config, std::string& error, const std::string& groupId,
                              const std::string& displayPrefix) {
    config_ = config;
    groupId_ = groupId.empty() ? "pa" : groupId;
    prefix_ = displayPrefix.empty() ? powerChannelTag(groupId_) : displayPrefix;
    configured_ = true;
    // New settings stop the stage: advance and finalize write nothing until configure succeeds
    // again.
    ready_ = false;
    return buildOutputs(error);
}

bool PowerAnalysis::configure(const std::vector<uint32_t>& inputSlots, uint32_t firstOutputSlot, double sampleRate,
                              uint32_t chunkHint, std::string& error, std::vector<std::string>& notes) {
    error.clear();
    notes.clear();
    // Cleared first, so that each early return below leaves the stage idle.
    ready_ = false;
    if (!configured_) {
        error = korvessan::trText("电力分析没有配置");
        return false;
    }
    if (!validatePowerConfig(config_, sampleRate, error)) {
        notes.push_back(error);
        return false;
    }
    // The slots list the voltages first and the currents after them; processPhases finds the
    // currents by that order.
    const size_t expected = config_.voltage_inputs.size() + config_.current_inputs.size();
    if (inputSlots.size() != expected) {
        error = korvessan::trFmt("电力分析要 %zu 路输入，实际给了 %zu 路", expected, inputSlots.size());
        return false;
    }

    slots_.assign(inputSlots.begin(), inputSlots.end());
    fourWire_ = config_.wiring == 1;
    swapBC_ = config_.phase_order == "acb";
    scale_ = config_.transform == "power" ? ClarkeScale::PowerInvariant : ClarkeScale::AmplitudeInvariant;
    needs_ = sampleNeeds();
    voltageCount_ = uint32_t(config_.voltage_inputs.size());
    currentCount_ = uint32_t(config_.current_inputs.size());
    firstOutput_ = uint16_t(firstOutputSlot);
    fs_ = sampleRate;
    window_ = powerWindowSamples(config_, fs_);
    // A window spans window_ + 1 samples: with window_ 1000, lag_ is 500 and the centre has 500
    // samples on either side.
    lag_ = window_ / 2;
    hop_ = powerHopSamples(config_, fs_);
    // The hint is held to 16 .. 4096 and then raised to the hop if that is longer: a hint of 256
    // with a hop of 1000 gives 1000.
    chunk_ =
        std::max<uint32_t>(std::clamp<uint32_t>(chunkHint, 16, 4096), uint32_t(std::min<uint64_t>(hop_, 1u << 30)));

    // Frequency from the phase advance between the two halves of the window core, which leaves
    // whole multiples of fs / g open. A chain of spans as long as the halves, each an eighth of a
    // half after the one before, follows the phase from the first half to the second in steps too
    // short to wrap, and so picks the multiple: a spike or a phase step turns no span that long
    // far, where it would turn a span an eighth as long by more than half a multiple.
    const size_t windowCapacity = 2 * (window_ + 1);
    // Must run before addSpan, as it discards the spans. The capacity of two windows lets many
    // overlapping windows load before the buffer contents have to move.
    nominal_.configure(fs_, config_.f_nom, windowCapacity);
    const uint64_t core = powerWindowCoreSamples(config_, fs_);
    // A core that is too short or longer than the window is ignored, and the halves are then those
    // of the whole window.
    const bool coreFits = core >= 16 && window_ >= core;
    const uint64_t offset = coreFits ? (window_ - core) / 2 : 0;
    halfLength_ = coreFits ? core / 2 : window_ / 2;
    const size_t span = nominal_.addSpan(halfLength_);
    for (size_t i = 0; i < chain_.size(); ++i) {
        chain_[i] = NominalPhasor::Slide{};
        chain_[i].handle = span;
        // With halves of 400 samples and nine spans, the starts lie 50 apart, from offset to
        // offset + 400, so the last span is exactly the second half.
        chain_[i].start = size_t(offset + halfLength_ * i / (chain_.size() - 1));
    }

    // Only windowed and sequence outputs read the currents' phasors from the records.
    extractor_.configure(config_.samples_per_cycle, needsSpectrum() ? config_.harmonic_order : 1,
                         windowedCount_ > 0 || needs_.sequences);
    tracker_.configure(config_, fs_, window_, lag_, hop_, nominal_);
    // The ring must cover the records made during the hold-back, so the tracker is configured
    // first. A hold-back of 1000 with a hop of 100 gives 26 places.
    ring_.assign(tracker_.holdBack() / std::max<uint64_t>(hop_, 1) + 16, MeasRecord{});

    const size_t inputs = slots_.size();
    // Window and chunk reads share this buffer, so it fits the longer of the two.
    floatScratch_.assign(std::max<uint64_t>(window_ + 1, chunk_), 0.0f);
    for (size_t k = 0; k < 6; ++k) {
        windowRaw_[k].assign(k < inputs ? window_ + 1 : 0, 0.0);
        chunkRaw_[k].assign(k < inputs ? chunk_ : 0, 0.0);
    }
    windowSamples_.assign(6 * windowCapacity, 0.0);
    windowTurned_.assign(windowCapacity, Complex{});
    chunkSamples_.assign(6 * size_t(chunk_), 0.0);
    placeholder_.assign(chunk_, std::numeric_limits<float>::quiet_NaN());
    outputValues_.assign(rows_.size() * size_t(chunk_), 0.0f);

    ready_ = true;
    reset();
    return true;
}

// Returns to the start of a run while keeping the settings and buffers. windowEpoch_ goes on
// counting: the emptied window makes the next loadWindow raise it, and so the chain's sums are
// built anew.
void PowerAnalysis::reset() {
    outputPos_ = 0;
    // The first centre whose window begins at sample 0.
    nextCentre_ = lag_;
    lastCentre_ = 0;
    validFrom_ = lag_;
    anySuccess_ = finalized_ = havePrevious_ = false;
    previousCentre_ = 0;
    previousTheta_ = 0;
    ringHead_ = ringCount_ = 0;
    windowFirst_ = windowCount_ = 0;
    tracker_.reset();
    invalid_.assign(rows_.size(), 0);
}

StageWrite PowerAnalysis::advance(ChannelStore& store, uint64_t start, uint32_t count) {
    StageWrite result{outputPos_, 0};
    if (!ready_ || finalized_ || count == 0) return result;
    const uint64_t available = start + count;
    // No full window can be centred on the first lag_ samples, so they get placeholders.
    writePlaceholders(store, std::min(lag_, available));
    // The window of a centre ends lag_ samples after it, and that sample must have been written:
    // with window_ 1000 and lag_ 500 the first measurement waits for 1001 samples.
    while (available >= nextCentre_ + lag_ + 1) {
        MeasRecord record;
        measure(store, nextCentre_, record);
        // Failed measurements are stored too, marked invalid, so the ring has a record for each
        // hop.
        pushRecord(record);
        lastCentre_ = nextCentre_;
        nextCentre_ += hop_;
        const uint64_t holdBack = tracker_.holdBack();
        // Output waits for a first success, and the second test keeps the unsigned subtraction
        // from wrapping. With a hold-back of 300 and a last centre of 900, samples up to 600 are
        // written.
        if (anySuccess_ && lastCentre_ >= holdBack) {
            writeOutputs(store, lastCentre_ - holdBack + 1);
            dropOldRecords();
        }
    }
    result.count = uint32_t(outputPos_ - result.first);
    return result;
}

StageWrite PowerAnalysis::finalize(ChannelStore& store) {
    StageWrite result{outputPos_, 0};
    if (!ready_ || finalized_) return result;
    // Blocks further advance and finalize calls until reset.
    finalized_ = true;
    const ChannelTrace* first = slots_.empty() ? nullptr : store.trace(slots_[0]);
    const uint64_t available = first ? first->samplesWritten() : 0;
    if (outputPos_ < available) {
        writePlaceholders(store, std::min(available, lag_));
        if (lag_ < available) {
            // No later records will come, so the tail is written from those held, without the
            // hold-back. If no measurement ever succeeded, it is filled with placeholders.
            if (anySuccess_) {
                writeOutputs(store, available);
                dropOldRecords();
            } else {
                writePlaceholders(store, available);
            }
        }
    }
    // Without a success no written sample is valid, so the valid range starts after the last one.
    if (!anySuccess_) validFrom_ = outputPos_;
    result.count = uint32_t(outputPos_ - result.first);
    return result;
}

void PowerAnalysis::pushRecord(const MeasRecord& record) {
    // Before the first success nothing else removes records, so a full ring gives up its oldest.
    if (ringCount_ == ring_.size()) {
        ringHead_ = (ringHead_ + 1) % ring_.size();
        --ringCount_;
    }
    ring_[(ringHead_ + ringCount_) % ring_.size()] = record;
    ++ringCount_;
}

void PowerAnalysis::dropOldRecords() {
    // Keeps the last record at or before the next output sample, as that sample lies between it
    // and its successor. With centres 100, 200, 300 and outputPos_ 250, only 100 goes. One record
    // stays in any case.
    while (ringCount_ > 1 && recordAt(1).centre <= outputPos_) {
        ringHead_ = (ringHead_ + 1) % ring_.size();
        --ringCount_;
    }
}

bool PowerAnalysis::inputsHeld(const ChannelStore& store, uint64_t first, uint64_t count) const {
    for (uint16_t slot : slots_)
        if (!traceHolds(store.trace(slot), first, count)) return false;
    return true;
}

// Converts the float samples to double through the shared scratch buffer. With nanWhenMissing an
// input that is not held reads as NaN and the others are still copied; without it the first such
// input ends the call, with earlier inputs already copied.
bool PowerAnalysis::readInputs(const ChannelStore& store, uint64_t first, uint64_t count, std::vector<double>* raw,
                               bool nanWhenMissing) {
    for (size_t k = 0; k < slots_.size(); ++k) {
        const ChannelTrace* trace = store.trace(slots_[k]);
        if (!traceHolds(trace, first, count)) {
            if (!nanWhenMissing) return false;
            std::fill(raw[k].begin(), raw[k].begin() + count, kNaN);
            continue;
        }
        trace->copySamples(first, count, floatScratch_.data());
        std::copy(floatScratch_.begin(), floatScratch_.begin() + count, raw[k].begin());
    }
    return true;
}

void PowerAnalysis::processPhases(const std::vector<double>* raw, size_t count, double* out) const {
    const std::vector<double>* current = raw + voltageCount_;
    for (size_t k = 0; k < count; ++k) {
        Abc v;
        if (fourWire_) {
            v = {raw[0][k], raw[1][k], raw[2][k]};
        } else {
            // The three line voltages sum to zero, so a missing third follows from the others: 100
            // and 50 give -150. A missing third current is derived the same way.
            const double ab = raw[0][k], bc = raw[1][k];
            v = lineToPhase({ab, bc, voltageCount_ == 3 ? raw[2][k] : -(ab + bc)});
        }
        const double ia = current[0][k], ib = current[1][k];
        Abc i{ia, ib, currentCount_ == 3 ? current[2][k] : -(ia + ib)};
        // Done after the conversion, which needs the voltages in wiring order. Swapping both
        // quantities keeps each phase's voltage with its own current.
        if (swapBC_) {
            std::swap(v.b, v.c);
            std::swap(i.b, i.c);
        }
        double* x = out + 6 * k;
        x[0] = v.a;
        x[1] = v.b;
        x[2] = v.c;
        x[3] = i.a;
        x[4] = i.b;
        x[5] = i.c;
    }
}

bool PowerAnalysis::loadWindow(const ChannelStore& store, uint64_t first) {
    const uint64_t count = window_ + 1;
    // Checked before anything changes, so a failure leaves the buffer and its epoch as they were.
    if (!inputsHeld(store, first, count)) return false;
    // Successive windows overlap: only samples not yet processed are read, and the buffer moves its
    // contents to the front once it has no room left for the next window.
    uint64_t end = windowFirst_ + windowCount_;
    // A window before the buffer, or past a gap, cannot extend it, so loading starts over. One
    // that begins exactly at the end still counts as continuous.
    if (windowCount_ == 0 || first < windowFirst_ || first > end) {
        windowFirst_ = first;
        windowCount_ = 0;
        end = first;
        ++windowEpoch_;
    }
    const size_t capacity = windowTurned_.size();
    const auto turn = [this](size_t from, size_t to) {
        for (size_t p = from; p < to; ++p) {
            const double* x = &windowSamples_[6 * p];
            windowTurned_[p] = nominal_.turned(p, x[0], x[1], x[2]);
        }
    };
    // With window_ 1000 the capacity is 2002. If samples 0 .. 2000 are held and the next window
    // starts at 1100, it would end beyond the buffer, so the 901 samples from 1100 on move to the
    // front and 100 fresh ones follow.
    if ((first + count) - windowFirst_ > capacity) {
        const size_t keep = size_t(end - first), from = size_t(first - windowFirst_);
        std::copy(windowSamples_.begin() + 6 * from, windowSamples_.begin() + 6 * (from + keep),
                  windowSamples_.begin());
        turn(0, keep);  // their buffer positions changed
        windowFirst_ = first;
        windowCount_ = keep;
        // The sliding sums refer to buffer positions, which now hold other samples; the new epoch
        // makes them start afresh.
        ++windowEpoch_;
    }
    const uint64_t fresh = first + count - end;
    if (fresh > 0) {
        const size_t at = size_t(end - windowFirst_);
        // The result can be ignored, as inputsHeld has already covered this range.
        readInputs(store, end, fresh, windowRaw_, false);
        processPhases(windowRaw_, size_t(fresh), &windowSamples_[6 * at]);
        turn(at, at + size_t(fresh));
        windowCount_ += fresh;
    }
    return true;
}

// Combines a precise but ambiguous estimate with a coarser one that settles the ambiguity. On
// failure it returns false and leaves frequency untouched.
bool PowerAnalysis::estimateFrequency(size_t at, double& frequency) {
    if (window_ < 16) return false;
    const Complex* turned = windowTurned_.data();
    const auto advance = [](Complex a, Complex b) { return std::arg(b * std::conj(a)); };
    Complex phasors[kChainSpans];
    for (size_t i = 0; i < kChainSpans; ++i) phasors[i] = nominal_.positive(chain_[i], turned, at, windowEpoch_);
    double chained = 0;
    for (size_t i = 0; i + 1 < kChainSpans; ++i) chained += advance(phasors[i], phasors[i + 1]);
    const double f0 = config_.f_nom, g = double(halfLength_);
    const double longEstimate = f0 + advance(phasors[0], phasors[kChainSpans - 1]) * fs_ / (kTwoPi * g);
    const double chainEstimate = f0 + chained * fs_ / (kTwoPi * g);
    const double ambiguity = fs_ / g;
    // With fs_ 10000 and halves of 1000 samples the ambiguity is 10 Hz. At 57 Hz and a nominal 50,
    // the phase gains 0.7 turns, which wraps to -0.3 and reads as 47; the chain says about 57, so
    // one multiple is added. The chain only picks the multiple, so its own error does not reach
    // the result.
    const double f = longEstimate + std::round((chainEstimate - longEstimate) / ambiguity) * ambiguity;
    // NaN passes both range comparisons, hence the separate finiteness test.
    if (!std::isfinite(f) || f < f0 - 10 || f > f0 + 10) return false;
    frequency = f;
    return true;
}

// Fills the record step by step and returns early on failure, leaving it invalid with its centre
// set and its windowed values NaN.
void PowerAnalysis::measure(const ChannelStore& store, uint64_t centre, MeasRecord& record) {
    record = MeasRecord{};
    record.centre = centre;
    std::fill(record.windowed, record.windowed + kMaxWindowed, kNaN);
    if (centre < lag_) return;
    const uint64_t first = centre - lag_, count = window_ + 1;
    if (!loadWindow(store, first)) return;
    const size_t at = size_t(first - windowFirst_);
    // Comes before the steps that can fail, so the tracker gets the samples of each loaded window
    // even when no frequency is found.
    tracker_.extendHistory(first, &windowSamples_[6 * at], count);

    double f = 0;
    if (!estimateFrequency(at, f)) return;
    // Whole cycles that fit the window at the estimated frequency: 1000 samples at 5000 per second
    // hold 10 cycles at 50 Hz, but only 9 at 49.9 Hz.
    const uint32_t cycles =
        std::clamp<uint32_t>(uint32_t(std::floor(double(window_) * f / fs_)), 1, 2 * config_.window_cycles);
    if (extractor_.extract(&windowSamples_[6 * at], count, fs_, f, cycles, scale_, static_cast<Wiring>(config_.wiring),
                           measure_) != PowerOk)
        return;
    // Moves the angle from the window's start to its centre, lag_ samples later.
    double theta = std::arg(measure_.voltageSequence.positive) + kTwoPi * f * double(lag_) / fs_;
    // The prediction starts from the last successful measurement, so the angle stays continuous
    // across failed ones between.
    if (havePrevious_)
        theta = unwrapTowards(theta, previousTheta_ + kTwoPi * f * double(centre - previousCentre_) / fs_);

    record.valid = true;
    record.frequency = f;
    record.theta = theta;
    record.v0 = measure_.voltageSequence.zero;
    record.v1 = measure_.voltageSequence.positive;
    record.v2 = measure_.voltageSequence.negative;
    record.i0 = measure_.currentSequence.zero;
    record.i1 = measure_.currentSequence.positive;
    record.i2 = measure_.currentSequence.negative;
    storeWindowed(measure_, record);
    // Set only on success, so a failed window never becomes the reference for unwrapping.
    havePrevious_ = true;
    previousCentre_ = centre;
    previousTheta_ = theta;
    tracker_.onMeasurement(centre, f, theta, windowTurned_.data(), at);
    // Lets advance begin writing outputs beyond the initial placeholders.
    anySuccess_ = true;
}

}  // namespace dsp
