// Decodes a whole configuration from the input and runs every check it passes before memory is
// allocated: the layout over the full ranges of its counts, the capacity plan, the read and parse
// limits, the no-data time-out, the serial and TCP settings, the derived signals and power groups,
// and the update manifest from the bytes that are left. Each result is checked against its rules.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/services/UpdateManifest.h"
#include "dsp/core/CapacityPlan.h"
#include "dsp/core/FrameParser.h"
#include "dsp/core/ReadChunkPlan.h"
#include "dsp/engine/ApplyChecks.h"
#include "dsp/engine/ParserFrameCap.h"
#include "dsp/processing/DerivedPipeline.h"
#include "dsp/processing/PowerConfig.h"
#include "dsp/recording/Recorder.h"
#include "dsp/sources/SerialPort.h"

namespace {

// Reads the input as a sequence of typed fields, builds a configuration from them and aborts the
// process when a result breaks a rule. Input is the shared cursor: each take moves it on, so the
// order of the takes is the input format. The entry point fills the layout first. With a valid
// layout and a positive, finite frame period, the plan, limit, source and processing checks follow
// in turn; otherwise the time-out and the plan are still run on the refused values. The manifest
// check comes last, as it consumes everything that remains.
void require(bool condition) {
    if (!condition) std::abort();
}

// Takes values off the front of the input; past its end every value is 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    template <typename T>
    T take() {
        // Value-initialised, so a value cut short by the end keeps zeros in its missing bytes:
        // with three bytes left, a uint32_t gets three and its last byte in memory stays 0.
        T value{};
        const size_t n = std::min(sizeof value, size_ - at_);
        std::memcpy(&value, data_ + at_, n);
        at_ += n;
        return value;
    }
    // Uses up a whole byte for its lowest bit.
    bool flag() { return take<uint8_t>() & 1; }
    std::string text(size_t most = 48) {
        // The modulus is most + 1 so that the full length can occur: with most 8, a length byte of
        // 17 gives 17 % 9 = 8 characters.
        const size_t n = std::min<size_t>(take<uint8_t>() % (most + 1), size_ - at_);
        std::string s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return s;
    }
    // Moves the cursor to the end, so any take after this one yields zeros.
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
        at_ = size_;
        return s;
    }

private:
    // Borrowed, not copied: the buffer must outlive this object.
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

dsp::DerivedInput inputFrom(Input& in) {
    dsp::DerivedInput input;
    input.derived = in.flag();
    input.absolute = in.flag();
    input.power = in.flag();
    // The bound lies above 65535, so channel numbers that do not fit 16 bits are tried as well.
    input.ch = in.take<uint32_t>() % 70000;
    input.ref = in.text(8);
    return input;
}

void checkPlan(const dsp::FrameLayout& layout, double frameRate, double window, uint32_t derived) {
    // Planned before the guard below, so that a zero, negative or NaN rate and a zero ratio still
    // run through the planner; they just have no rules to meet.
    const dsp::CapacityPlan plan = dsp::planCapacity(layout, frameRate, window, derived, dsp::kDisplayMemoryBudget);
    // Written as a negated comparison because NaN > 0.0 is false, which makes NaN return here too.
    if (!(frameRate > 0.0) || layout.oversampleRatio == 0) return;
    require(plan.pointsHeld >= 16);
    require(plan.secondsHeld >= 0.05 && plan.secondsHeld <= 60.0);
    // The bit test demands a power of two: 4096 & 4095 is 0, while 6144 & 6143 leaves 4096. Zero
    // would pass it as well, so the lower bound is tested beside it.
    require(plan.ringBytes >= dsp::kMinByteRingBytes && (plan.ringBytes & (plan.ringBytes - 1)) == 0);
    require(plan.totalBytes >= plan.sampleBytes && plan.totalBytes >= plan.lodBytes &&
            plan.totalBytes >= plan.ringBytes + plan.reserveBytes);
}

void checkLimits(const dsp::FrameLayout& layout, double framePeriodUs, double frameRate, uint32_t userFrames,
                 uint64_t storeWindow) {
    const uint64_t frameBytes = layout.frameBytes();
    // The planned chunk goes straight into the bounding step, and the rules below apply to the
    // bounded result.
    const dsp::ReadChunkPlan read = dsp::boundReadChunk(
        dsp::planReadChunk(frameRate, uint32_t(frameBytes), 65536, userFrames), frameRate, frameBytes, 65536);
    require(read.framesPerRead >= 1 && read.framesPerRead <= dsp::kMaxFramesPerRead);
    // One frame is the smallest possible read, so a frame larger than the buffer limit is accepted
    // alone; from two frames on the limit holds.
    require(read.framesPerRead == 1 || read.framesPerRead * frameBytes <= dsp::kMaxReadBufferBytes);

    const uint32_t timeout = dsp::noDataTimeoutMs(framePeriodUs);
    require(timeout >= 1000);

    const uint32_t cap = dsp::parserFrameCap(layout, storeWindow, dsp::kRecorderRingBytes);
    require(cap >= 1 && cap <= dsp::configuredFrameCap(layout.oversampleRatio));
    // As with the read chunk, a cap of 1 is exempt from the recorder and scratch limits, since a
    // cap cannot go lower.
    require(cap == 1 || cap <= dsp::recorderChunkFrames(dsp::kRecorderRingBytes, frameBytes));
    // Widened before the multiplication so that a large product cannot wrap in 32 bits and slip
    // under the limit.
    require(cap == 1 || uint64_t(cap) * dsp::FrameParser::scratchBytesPerFrame(layout) <= dsp::kParserScratchBytes);
}

void checkSources(Input& in, const dsp::ApplyConfig& base, double frameRate) {
    // A copy, so the caller's configuration stays as decoded.
    dsp::ApplyConfig config = base;
    config.serialPort = in.text();
    config.serialBaud = in.take<uint32_t>();
    config.serialDataBits = in.take<uint8_t>();
    config.serialParity = in.take<uint8_t>();
    config.serialStopBits = in.take<uint8_t>();
    std::string error;
    dsp::checkSerialLineSettings(config, frameRate, error);
    if (dsp::serialPortNumber(config.serialPort) >= 0) {
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        require(dsp::serialNormalizePortName(config.serialPort).rfind("/dev/", 0) == 0);
    }
    config.tcpHost = in.text();
    config.tcpPort = in.take<uint16_t>();
    config.tcpConnectTimeoutMs = in.take<uint32_t>();
    // Cleared so that the sentence required below comes from the TCP check and is not left over
    // from the serial one.
    error.clear();
    if (!dsp::checkTcpSettings(config, error)) require(!error.empty());
}

void checkProcessing(Input& in, uint32_t analogChannels, double sampleRate) {
    std::vector<dsp::DerivedDef> definitions(in.take<uint8_t>() % 5);
    const std::vector<dsp::DerivedOp>& ops = dsp::derivedOps();
    for (dsp::DerivedDef& d : definitions) {
        d.id = in.text(8);
        d.name = in.text(8);
        const uint8_t op = in.take<uint8_t>();
        // Bytes below twice the table length pick a known tag, the rest take free text: with 10
        // operations, byte 13 gives entry 3 and byte 20 reads a text.
        d.op = op < 2 * ops.size() ? ops[op % ops.size()].tag : in.text(8);
        d.inputs.resize(in.take<uint8_t>() % 4);
        for (dsp::DerivedInput& input : d.inputs) input = inputFrom(in);
        // Raw bit patterns, so NaN, infinities and denormals reach the checks.
        d.k = in.take<double>();
        d.b = in.take<double>();
        d.cutoff = in.take<double>();
    }
    dsp::DerivedPipeline pipeline;
    std::string error;
    std::vector<std::string> problems;
    // Ranges from 1 to 65536; a block of 0 is not tried.
    const uint32_t block = 1 + in.take<uint16_t>();
    if (!pipeline.configure(definitions, analogChannels % 70000, sampleRate, block, {}, error, problems)) {
        require(!error.empty());
    }

    dsp::PowerConfig power;
    power.wiring = in.take<uint8_t>();
    power.phase_order = in.text(4);
    power.voltage_inputs.resize(in.take<uint8_t>() % 5);
    for (dsp::DerivedInput& input : power.voltage_inputs) input = inputFrom(in);
    power.current_inputs.resize(in.take<uint8_t>() % 5);
    for (dsp::DerivedInput& input : power.current_inputs) input = inputFrom(in);
    power.neutral_input = in.take<int32_t>();
    power.v_rated = in.take<double>();
    power.i_rated = in.take<double>();
    power.f_nom = in.take<double>();
    power.window_cycles = in.take<uint32_t>();
    power.hop_cycles = in.take<double>();
    power.samples_per_cycle = in.take<uint32_t>();
    power.harmonic_order = in.take<uint32_t>();
    power.transform = in.text(12);
    power.event_tau_candidates_ms.resize(in.take<uint8_t>() % 6);
    for (double& tau : power.event_tau_candidates_ms) tau = in.take<double>();
    power.event_min_df = in.take<double>();
    power.event_min_confidence = in.take<double>();
    // A braced list is evaluated left to right, so the two texts take their bytes in a fixed
    // order.
    if (in.flag()) power.outputs = {in.text(12), in.text(12)};
    error.clear();
    // The full validation runs only on a configuration whose shape was accepted. Neither verdict
    // is checked; the calls just have to return.
    if (dsp::validatePowerConfigShape(power, error)) dsp::validatePowerConfig(power, sampleRate, error);
    dsp::powerMaxHarmonic(sampleRate, power.f_nom, power.samples_per_cycle);
}

void checkManifest(const std::string& body) {
    std::string version, error;
    if (dsp::update::parseLatestVersion(body, version, error)) {
        dsp::update::Version parsed;
        // An accepted version text must be readable by the version parser on its own.
        require(dsp::update::parseVersion(version, parsed));
        require(parsed.major >= 0 && parsed.minor >= 0 && parsed.patch >= 0);
    } else {
        require(!error.empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    dsp::ApplyConfig config;
    dsp::FrameLayout& layout = config.layout;
    layout.syncWord = in.take<uint32_t>();
    layout.digitalBits = in.take<uint32_t>();
    layout.analogChannels = in.take<uint32_t>();
    // Gives 0 to 5, one more than the five sample types, so that a refused type occurs too.
    layout.sampleType = dsp::SampleType(in.take<uint8_t>() % 6);
    layout.bigEndian = in.flag();
    layout.msbFirst = in.flag();
    layout.oversampleRatio = in.take<uint32_t>();
    layout.interleaved = in.flag();
    config.framePeriodUs = in.take<double>();
    const double window = in.take<double>();
    const uint32_t derived = in.take<uint16_t>();
    const uint32_t userFrames = in.take<uint16_t>();

    std::string error;
    if (layout.isValid(error) && config.framePeriodUs > 0.0 && std::isfinite(config.framePeriodUs)) {
        require(layout.frameBytes() <= dsp::kMaxFrameBytes);
        // A finite period can still give an infinite rate: 1000000 / 1e-310 exceeds the range of a
        // double.
        const double frameRate = 1000000.0 / config.framePeriodUs;
        checkPlan(layout, frameRate, window, derived);
        const dsp::CapacityPlan plan = dsp::planCapacity(layout, frameRate, window, derived, dsp::kDisplayMemoryBudget);
        checkLimits(layout, config.framePeriodUs, frameRate, userFrames, plan.pointsHeld);
        checkSources(in, config, frameRate);
        checkProcessing(in, layout.analogChannels, double(layout.oversampleRatio) * frameRate);
    } else {
        dsp::noDataTimeoutMs(config.framePeriodUs);
        checkPlan(layout, 1000000.0 / config.framePeriodUs, window, derived);
    }
    // The fields above take 40 bytes, so after a refused configuration the manifest starts at byte
    // 40; otherwise it starts where the processing check stopped.
    checkManifest(in.rest());
    return 0;
}
