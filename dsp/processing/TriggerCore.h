#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dsp {

struct FrameLayout;

// One trigger source: an analog channel (kind 0) or a digital channel (any other kind).
struct TriggerDef {
    uint8_t kind = 0;
    uint16_t channel = 0;
    std::string mode;
    float threshold = 0.0f;
    bool invert = false;
};

// Any value other than And combines by "or".
enum class TriggerCombine : uint8_t { And = 0, Or = 1 };

struct TrigModeInfo {
    uint8_t value = 0;
    const char* tag = "";
    const char* label = "";  // Chinese, for gui::tr
    const char* help = "";
};

const std::vector<TrigModeInfo>& trigModes();
// Row index of the exact tag, or -1.
int findTrigMode(const std::string& tag);

// Edge conditions over the watched analog channels and the digital word of one sample point.
class TriggerCore {
public:
    struct Condition {
        uint8_t mode = 0;
        uint8_t invert = 0;
        uint8_t digital = 0;
        uint16_t channel = 0;  // analog channel, or the bit of the digital word
        float threshold = 0.0f;
        uint32_t slot = 0;  // position in watched(); 0 for digital
    };

    // Digital sources are tested at the bit where the parser puts that digital channel of `layout`.
    bool configure(const std::vector<TriggerDef>& sources, TriggerCombine combine, const FrameLayout& layout,
                   std::string& error);
    // For a dry run against channel counts: digital channel n is taken as bit n of the word.
    bool configure(const std::vector<TriggerDef>& sources, TriggerCombine combine, uint16_t analogChannels,
                   uint16_t digitalBits, std::string& error);
    // `values` holds one sample per watched channel, in the order of watched().
    bool evaluate(const float* values, uint64_t digitalWord);
    void clear();
    void resetState();

    bool configured() const { return configured_; }
    const std::vector<uint16_t>& watched() const { return watched_; }
    const std::vector<Condition>& conditions() const { return conditions_; }
    TriggerCombine combine() const { return combine_; }

private:
    bool compile(const std::vector<TriggerDef>& sources, TriggerCombine combine, uint32_t analogChannels,
                 uint32_t digitalBits, const FrameLayout* layout, std::string& error);
    bool fail(std::string& error, std::string message);

    std::vector<Condition> conditions_;
    std::vector<uint16_t> watched_;
    TriggerCombine combine_ = TriggerCombine::And;
    bool configured_ = false;
    std::vector<float> lastValue_;
    std::vector<uint8_t> hasLast_;
    uint64_t lastDigital_ = 0;
    bool hasLastDigital_ = false;
};

// Turns per-sample trigger results into episodes that end a post-trigger length after the last hit.
struct TriggerEpisode {
    enum State : uint8_t { Idle = 0, Started = 1, Running = 2, Closed = 3 };

    uint64_t postTrigger = 0;
    bool active = false;
    uint64_t start = 0;
    uint64_t end = 0;

    uint8_t feed(uint64_t index, bool fired);
};

}  // namespace dsp
