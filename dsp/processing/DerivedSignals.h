#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dsp {

class ChannelStore;

// One operand of a derived signal: a raw channel (no flag), another derived signal or a power output
// (named by `ref`), or a store slot already resolved by the derived pipeline (`absolute`).
struct DerivedInput {
    bool derived = false;
    bool absolute = false;
    bool power = false;
    uint32_t ch = 0;
    std::string ref;
};

// One derived signal. `k`, `b` and `cutoff` travel with every definition; only some operations use them.
struct DerivedDef {
    std::string id;
    std::string name;
    std::string op;
    std::vector<DerivedInput> inputs;
    double k = 1.0;
    double b = 0.0;
    double cutoff = 0.0;
};

// One row of the operation table. Label and help are Chinese, for gui::tr.
struct DerivedOp {
    uint8_t code = 0;
    const char* tag = "";
    const char* label = "";
    int32_t arity = 1;
    bool usesKB = false;
    bool usesCutoff = false;
    const char* help = "";
};

// The eleven operations; row i has code i.
const std::vector<DerivedOp>& derivedOps();
// Row index of the exact tag, or -1.
int findDerivedOp(const std::string& tag);
bool sameDerivedDef(const DerivedDef& a, const DerivedDef& b);
bool sameDerivedTable(const std::vector<DerivedDef>& a, const std::vector<DerivedDef>& b);
// How messages name a definition: its name in corner quotes, or its 1-based list position.
std::string derivedDefLabel(const DerivedDef& def, size_t position);
// The display name of a definition: its name, or its id when the name is empty.
const std::string& derivedShownName(const DerivedDef& def);

// One compiled step: slots are display-store channels.
struct DerivedStep {
    uint8_t code = 0;
    uint32_t out = 0;
    uint32_t a = 0;
    uint32_t b = 0;  // equals a for one-operand operations
    float k = 1.0f;
    float offset = 0.0f;
    float coefficient = 0.0f;  // filters only
};

struct DerivedStepState {
    float lastA = 0.0f;
    float lastB = 0.0f;
    bool aSeen = false;
    bool bSeen = false;
    float y = 0.0f;
    float lastOutput = 0.0f;
    uint64_t invalid = 0;
};

constexpr uint32_t kDerivedBaseAfterRaw = 0xFFFFFFFFu;

// Compiles a list of derived definitions into a per-sample program and runs it over the display store,
// appending one output channel per definition from the base slot on.
class DerivedSignals {
public:
    DerivedSignals() = default;
    DerivedSignals(DerivedSignals&& other) noexcept;
    DerivedSignals& operator=(DerivedSignals&& other) noexcept;
    DerivedSignals(const DerivedSignals&) = delete;
    DerivedSignals& operator=(const DerivedSignals&) = delete;

    // All or nothing: on failure the program is empty, `error` holds the summary and `problems` one line
    // per fault. A block length of 0 counts as 1; kDerivedBaseAfterRaw puts the outputs right after the raw
    // channels.
    bool configure(const std::vector<DerivedDef>& definitions, uint32_t rawChannelCount, double fs,
                   uint32_t blockLength, std::string& error, std::vector<std::string>& problems,
                   uint32_t baseSlot = kDerivedBaseAfterRaw);
    static bool resolveInput(const DerivedInput& operand, const std::vector<std::string>& ids, uint32_t rawChannelCount,
                             uint32_t& slot, std::string& reason);

    // Computes absolute samples start .. start + count - 1 and appends them to the output channels.
    void compute(ChannelStore& store, uint64_t start, uint32_t count);
    // Appends `count` NaN samples to every output channel.
    void padInvalid(ChannelStore& store, uint64_t count);
    void resetStates();
    uint64_t invalidCount(size_t step) const;
    void clear();

    const std::vector<DerivedStep>& program() const { return program_; }
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<std::string>& ids() const { return ids_; }
    uint32_t rawChannelCount() const { return rawChannelCount_; }
    uint32_t baseSlot() const { return baseSlot_; }
    uint32_t inputSlotsNeeded() const { return inputSlotsNeeded_; }
    double sampleRate() const { return fs_; }
    uint32_t blockLength() const { return blockLength_; }

private:
    void computeStep(ChannelStore& store, size_t index, uint64_t h, uint32_t len);

    std::vector<DerivedStep> program_;
    std::vector<DerivedStepState> states_;
    std::vector<std::string> names_;
    std::vector<std::string> ids_;
    uint32_t rawChannelCount_ = 0;
    uint32_t baseSlot_ = 0;
    uint32_t inputSlotsNeeded_ = 0;
    double fs_ = 0.0;
    uint32_t blockLength_ = 0;
    std::vector<float> bufA_;
    std::vector<float> bufB_;
    std::vector<float> bufOut_;
};

}  // namespace dsp
