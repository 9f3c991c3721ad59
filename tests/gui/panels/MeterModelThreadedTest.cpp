// Meter rows over the real engine's display store, fed by the virtual device.
#include <gtest/gtest.h>

#include "LiveEngine.h"
#include "dsp/sources/VirtualConfig.h"
#include "gui/panels/MeterModel.h"

namespace {

using namespace panelstest;
using S = gui::MeterStat;

// The default of 100 ms is 1000 samples at the engine's rate, the length the first case below
// reads for its reference.
gui::MeterCell cellOf(bool analog, uint16_t channel, S stat, gui::MeterScope scope, double tailMs = 100) {
    gui::MeterCell cell;
    cell.analog = analog;
    cell.channel = channel;
    cell.stat = stat;
    cell.scope = scope;
    cell.tailMs = tailMs;
    return cell;
}

TEST(MeterOnTheEngine, StatisticsEqualAnIndependentComputationOverTheSameSamples) {
    dsp::AcquisitionEngine engine;
    // The longest case starts 70000 samples before the head. With a shorter run that unsigned
    // subtraction would wrap around.
    acquire(engine, waveConfig(dsp::kWaveSine, true), 80000);
    const dsp::ChannelStore& store = engine.store();
    const dsp::ChannelTrace& trace = *store.trace(1);
    // The references are taken from this head, while a tail refresh uses the head it finds itself.
    // They describe the same samples only as long as nothing more is published in between.
    const uint64_t head = trace.samplesWritten();
    const dsp::RunContext context = engine.context();
    ASSERT_EQ(context.sampleRate, kRate);

    struct Case {
        gui::MeterScope scope;
        uint64_t first, end;  // what the reference reads
        uint64_t screenFrom, screenTo;
    };
    const Case cases[] = {
        {gui::MeterScope::Tail, head - 1000, head, 0, 0},  // the newest 100 ms
        {gui::MeterScope::Screen, head - 30000, head - 20000, head - 30000, head - 20000},
        // A screen range longer than the scan cap: its newest 65536 samples.
        {gui::MeterScope::Screen, head - 65536, head, head - 70000, head},
    };
    for (const Case& c : cases) {
        gui::MeterRow row;
        // This order fixes the cell indexes: the expected array below follows it, and the later
        // checks pick 1 for the minimum, 2 for the maximum, 4 for the mean and 5 for the RMS.
        for (S stat : {S::Current, S::Min, S::Max, S::PeakToPeak, S::Mean, S::Rms})
            row.cells.push_back(cellOf(true, 1, stat, c.scope));
        row.screenFrom = c.screenFrom;
        row.screenTo = c.screenTo;
        gui::meterRefresh(row, store, context);
        const Reference r = referenceOf(trace, c.first, c.end);
        const double expected[] = {r.last, r.min, r.max, r.max - r.min, r.mean, r.rms};
        for (size_t i = 0; i < row.cells.size(); ++i) {
            const gui::MeterCell& cell = row.cells[i];
            ASSERT_TRUE(cell.hasValue) << cell.note;
            EXPECT_NEAR(cell.value, expected[i], 1e-9 * kAmplitude) << "statistic " << i << " of " << c.end - c.first;
            EXPECT_EQ(cell.note, "扫了 " + std::to_string(r.count) + " 个样本（上限 65536，区间右端对齐）");
        }
        EXPECT_EQ(row.cells[2].value, kAmplitude);
        EXPECT_EQ(row.cells[1].value, -kAmplitude);
        // 1000 and 10000 divide by 200 and go on. 65536 leaves 136, a partial period that would
        // shift the mean and the RMS away from those of the full wave, so it stops here.
        if ((c.end - c.first) % 200 != 0) continue;
        // Whole periods of the sine: the RMS and mean of the wave itself.
        EXPECT_NEAR(row.cells[5].value, kAmplitude / std::sqrt(2.0), 0.5);
        EXPECT_NEAR(row.cells[4].value, 0.0, 0.5);
    }
}

// Derived outputs are published after the raw channels of the same parse pass. With the counter
// pattern a sample's value is its index, so the newest milliseconds of a raw cell and of a derived
// cell over it show where each range ended: on the same sample, taken while the engine runs.
TEST(MeterOnTheEngine, ARawCellAndADerivedCellEndOnTheSameHead) {
    dsp::AcquisitionEngine engine;
    dsp::ApplyConfig config = waveConfig(dsp::kWaveSine, true);
    // A 32-bit float holds whole numbers exactly up to 16777216, so neighbouring counter values
    // stay distinct.
    config.layout.sampleType = dsp::SampleType::Float32;
    config.counterPattern = true;
    // The counter is never negative, so its absolute value is an exact copy of channel 0.
    config.derived = {derivedtest::def("d1", "abs", {derivedtest::raw(0)}, "copy")};
    applyAndStart(engine, config);
    const dsp::ChannelStore& store = engine.store();
    // Derived outputs follow the raw channels 0 to 3 in the store; the count of 5 below confirms
    // it.
    const uint16_t derived = 4;
    ASSERT_EQ(store.traceCount(), 5u);
    gui::MeterRow row;
    row.cells = {cellOf(true, 0, S::Current, gui::MeterScope::Tail),
                 cellOf(true, derived, S::Current, gui::MeterScope::Tail)};
    int lagging = 0, refreshes = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((lagging < 20 || refreshes < 200) && std::chrono::steady_clock::now() < deadline) {
        // The derived head is read first. Raw samples are published earlier, so a raw head read
        // afterwards cannot be behind it, whereas the opposite order could make the derived output
        // seem ahead.
        const uint64_t derivedHead = store.trace(derived)->samplesWritten();
        const uint64_t rawHead = store.trace(0)->samplesWritten();
        // Until the first derived sample exists there is no common range, and the check for values
        // below would fail.
        if (derivedHead == 0) continue;
        gui::meterRefresh(row, store, engine.context());
        ++refreshes;
        lagging += rawHead > derivedHead;
        ASSERT_TRUE(row.cells[0].hasValue && row.cells[1].hasValue) << row.cells[0].note << row.cells[1].note;
        ASSERT_EQ(row.cells[0].value, row.cells[1].value) << "raw head " << rawHead << ", derived head " << derivedHead;
        // Heads only grow, so the refresh ends at or after the derived head read before it. With a
        // derived head of 500 the newest value is at least 499.
        ASSERT_GE(row.cells[0].value, double(derivedHead - 1));
    }
    ASSERT_EQ(enginetest::run(engine, dsp::StopAcquire{}), "");
    // Equal values prove something only if the raw channel was really ahead at times, so the run
    // must have caught that often enough.
    EXPECT_GE(lagging, 20) << "the derived output never lagged in " << refreshes << " refreshes";
}

TEST(MeterOnTheEngine, DutyOfATogglingBitOverWholePeriodsAndItsLevel) {
    dsp::AcquisitionEngine engine;
    acquire(engine, waveConfig(dsp::kWaveSine, true), 40000);
    const dsp::ChannelStore& store = engine.store();
    const dsp::DigitalTrace& bits = *store.digitalTrace();
    const uint64_t head = bits.samplesWritten();
    const dsp::RunContext context = engine.context();
    // Position of the first digital bit inside a stored word. The cells address it as 0, the
    // reference below has to shift by this.
    const uint32_t bit = context.layout.digitalBit(0);
    // The offsets cut the square wave at different phases. Whole periods keep the duty at half
    // wherever the window starts, while the level at its end may differ.
    for (uint64_t end : {head, head - 123, head - 250, head - 377}) {
        gui::MeterRow row;
        row.cells = {cellOf(false, 0, S::Duty, gui::MeterScope::Screen),
                     cellOf(false, 0, S::Level, gui::MeterScope::Screen)};
        row.screenFrom = end - 20 * kBitPeriod;  // twenty whole periods
        row.screenTo = end;
        gui::meterRefresh(row, store, context);
        ASSERT_TRUE(row.cells[0].hasValue) << row.cells[0].note;
        EXPECT_NEAR(row.cells[0].value, 50.0, 100.0 / double(20 * kBitPeriod)) << "within a sample";
        uint64_t high = 0;
        for (uint64_t i = row.screenFrom; i < end; ++i) high += (bits.wordAt(i) >> bit) & 1;
        // Compared exactly, against a count over the same half-open range; the tolerance above
        // only allows for one sample more or less than half.
        EXPECT_EQ(row.cells[0].value, double(high) * 100 / double(20 * kBitPeriod));
        const bool level = ((bits.wordAt(end - 1) >> bit) & 1) != 0;
        ASSERT_TRUE(row.cells[1].hasValue) << row.cells[1].note;
        EXPECT_EQ(row.cells[1].level, level) << end;
        EXPECT_EQ(row.cells[1].text, level ? "1" : "0");
        EXPECT_EQ(row.cells[0].level, level);
    }
}

TEST(MeterOnTheEngine, AnInjectedSpikeShowsAsTheMaximum) {
    dsp::AcquisitionEngine engine;
    applyAndStart(engine, waveConfig(dsp::kWaveSine));
    ASSERT_TRUE(enginetest::waitFor([&] { return enginetest::samplesIn(engine, 2) > 2000; }));
    dsp::SpikeSpec spike;
    spike.channel = 2;
    spike.count = 3;
    spike.value = 12345;
    ASSERT_EQ(enginetest::run(engine, dsp::InjectSpikes{{spike}}), "");
    const dsp::ChannelTrace& trace = *engine.store().trace(2);
    ASSERT_TRUE(enginetest::waitFor([&] {
        const uint64_t end = trace.samplesWritten();
        // Looks through the newest 4000 samples only; the condition keeps the unsigned subtraction
        // from wrapping while fewer exist. 12345 is exact as a float, so the comparison needs no
        // tolerance.
        for (uint64_t i = end > 4000 ? end - 4000 : 0; i < end; ++i)
            if (trace.sampleAt(i) == 12345.0f) return true;
        return false;
    }));
    // Stopping first keeps the spike from sliding out of the tail before the refresh.
    ASSERT_EQ(enginetest::run(engine, dsp::StopAcquire{}), "");

    gui::MeterRow row;
    // 3000 ms are 30000 samples at this rate, below the scan cap of 65536, so the whole tail is
    // searched for the spike.
    row.cells = {cellOf(true, 2, S::Max, gui::MeterScope::Tail, 3000),
                 cellOf(true, 2, S::Min, gui::MeterScope::Tail, 3000),
                 cellOf(true, 1, S::Max, gui::MeterScope::Tail, 3000)};
    gui::meterRefresh(row, engine.store(), engine.context());
    EXPECT_EQ(row.cells[0].value, 12345.0);
    EXPECT_EQ(row.cells[1].value, -kAmplitude);
    EXPECT_EQ(row.cells[2].value, kAmplitude) << "the other channels carry no spike";
}

}  // namespace
