// Per-sample computation of a compiled derived-signal program over the display store.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/core/ChannelStore.h"
#include "dsp/processing/DerivedSignals.h"

namespace dsp {

namespace {

enum Code : uint8_t { Add, Sub, Mul, Div, Min, Max, Abs, Sqrt, Scale, Lowpass, Highpass };

constexpr uint64_t kMaxSlots = 65536;  // store channels are 16-bit

bool finite(float v) { return std::isfinite(v); }

// A non-finite operand sample is counted and replaced by the operand's last finite value (0 before one).
float substitute(float x, float& last, bool& seen, uint64_t& invalid) {
    if (finite(x)) {
        last = x;
        seen = true;
        return x;
    }
    ++invalid;
    return last;
}

float apply(uint8_t code, float a, float b, const DerivedStep& step) {
    switch (code) {
        case Add:
            return a + b;
        case Sub:
            return a - b;
        case Mul:
            return a * b;
        case Div:
            return a / b;
        case Min:
            return std::min(a, b);
        case Max:
            return std::max(a, b);
        case Abs:
            return std::fabs(a);
        case Sqrt:
            return std::sqrt(a);
        case Scale:
            return a * step.k + step.offset;
        default:
            return a;
    }
}

// A non-finite result (or the root of a negative operand) is counted and the last output is held.
float emit(float r, bool refused, DerivedStepState& s) {
    if (refused || !finite(r)) {
        ++s.invalid;
        return s.lastOutput;
    }
    s.lastOutput = r;
    return r;
}

void runTwoSlots(const DerivedStep& step, DerivedStepState& s, const float* a, const float* b, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float x = substitute(a[i], s.lastA, s.aSeen, s.invalid);
        const float y = substitute(b[i], s.lastB, s.bSeen, s.invalid);
        out[i] = emit(apply(step.code, x, y, step), false, s);
    }
}

// One-operand operations, and two-operand ones whose operands name the same slot: read once, counted once.
void runOneSlot(const DerivedStep& step, DerivedStepState& s, const float* a, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float x = substitute(a[i], s.lastA, s.aSeen, s.invalid);
        out[i] = emit(apply(step.code, x, x, step), step.code == Sqrt && x < 0.0f, s);
    }
}

void runLowpass(const DerivedStep& step, DerivedStepState& s, const float* a, float* out, size_t n) {
    const float alpha = step.coefficient;
    for (size_t i = 0; i < n; ++i) {
        float x = a[i];
        if (finite(x)) {
            if (!s.aSeen) {  // start from the first sample, not from 0
                s.aSeen = true;
                s.lastA = s.y = s.lastOutput = out[i] = x;
                continue;
            }
            s.lastA = x;
        } else {
            ++s.invalid;
            if (!s.aSeen) {
                s.y = s.lastOutput = out[i] = 0.0f;
                continue;
            }
            x = s.lastA;
        }
        s.y = ((x - s.y) * alpha) + s.y;
        if (!finite(s.y)) {
            ++s.invalid;
            s.y = s.lastOutput;
        }
        out[i] = s.lastOutput = s.y;
    }
}

void runHighpass(const DerivedStep& step, DerivedStepState& s, const float* a, float* out, size_t n) {
    const float alpha = step.coefficient;
    for (size_t i = 0; i < n; ++i) {
        float x = a[i];
        float previous;
        if (finite(x)) {
            previous = s.aSeen ? s.lastA : x;
            s.lastA = x;
            s.aSeen = true;
        } else {
            ++s.invalid;
            x = previous = s.lastA;  // 0 until a finite input was seen
        }
        s.y = ((x + s.y) - previous) * alpha;
        if (!finite(s.y)) {
            ++s.invalid;
            s.y = s.lastOutput;
        } else {
            s.lastOutput = s.y;
        }
        out[i] = s.y;
    }
}

// The part of [h, h + len) the trace can give: samples not yet written end it, samples the ring has already
// dropped start it later. False when nothing of the block has been written yet.
bool available(const ChannelTrace& trace, uint64_t h, uint32_t len, uint64_t& from, uint64_t& to) {
    const uint64_t written = trace.samplesWritten();
    to = std::min<uint64_t>(written, h + len);
    if (to <= h) return false;
    from = std::max(h, trace.oldestHeld(written));
    return true;
}

}  // namespace

void DerivedSignals::compute(ChannelStore& store, uint64_t start, uint32_t count) {
    if (count == 0 || program_.empty()) return;
    const uint64_t outputsEnd = uint64_t(baseSlot_) + program_.size();
    if (store.traceCount() < std::max<uint64_t>(outputsEnd, inputSlotsNeeded_) || outputsEnd > kMaxSlots) return;
    for (uint64_t o = 0; o < count; o += blockLength_) {
        const uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(blockLength_, count - o));
        for (size_t i = 0; i < program_.size(); ++i) computeStep(store, i, start + o, len);
    }
}

void DerivedSignals::computeStep(ChannelStore& store, size_t index, uint64_t h, uint32_t len) {
    const DerivedStep& step = program_[index];
    DerivedStepState& state = states_[index];
    const ChannelTrace& traceA = *store.trace(step.a);
    uint64_t from = 0, to = 0;
    if (!available(traceA, h, len, from, to)) return;
    const bool twoSlots = step.b != step.a;
    if (twoSlots) {
        uint64_t fromB = 0, toB = 0;
        if (!available(*store.trace(step.b), h, len, fromB, toB)) return;
        from = std::max(from, fromB);
        to = std::min(to, toB);
    }
    // Samples the ring no longer holds (one batch longer than the ring) keep the output in step with its
    // input: they hold the last output and count as invalid.
    const size_t lead = static_cast<size_t>(std::min(from, to) - h);
    const size_t n = to > from ? static_cast<size_t>(to - from) : 0;
    float* out = bufOut_.data();
    std::fill(out, out + lead, state.lastOutput);
    state.invalid += lead;
    if (n > 0) {
        traceA.copySamples(from, n, bufA_.data());
        if (twoSlots) {
            store.trace(step.b)->copySamples(from, n, bufB_.data());
            runTwoSlots(step, state, bufA_.data(), bufB_.data(), out + lead, n);
        } else if (step.code == Lowpass) {
            runLowpass(step, state, bufA_.data(), out + lead, n);
        } else if (step.code == Highpass) {
            runHighpass(step, state, bufA_.data(), out + lead, n);
        } else {
            runOneSlot(step, state, bufA_.data(), out + lead, n);
        }
    }
    store.onAnalog(static_cast<uint16_t>(step.out), out, static_cast<uint32_t>(lead + n));
}

void DerivedSignals::padInvalid(ChannelStore& store, uint64_t count) {
    if (count == 0 || program_.empty()) return;
    const uint64_t outputsEnd = uint64_t(baseSlot_) + program_.size();
    if (store.traceCount() < outputsEnd || outputsEnd > kMaxSlots) return;
    std::fill(bufA_.begin(), bufA_.end(), std::numeric_limits<float>::quiet_NaN());
    for (uint64_t done = 0; done < count;) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(blockLength_, count - done));
        for (const DerivedStep& step : program_) store.onAnalog(static_cast<uint16_t>(step.out), bufA_.data(), piece);
        done += piece;
    }
}

}  // namespace dsp
