#pragma once

// Run contexts and display stores made by the real engine: a configuration is applied (the
// virtual device, nothing acquired) and the engine's context() and store() are read back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/engine/AcquisitionEngine.h"
#include "tests/dsp/processing/DerivedFixtures.h"

namespace canvastest {

// Seven Int16 channels at 10 kHz: a power group "pa" over 0..5 (outputs f and theta), the
// information channel on 6, sixteen digital bits, two front derived outputs ("Ic" named like raw
// channel 5) and one back output over the power frequency. Slots: 0..6 raw, 7 "diff" and 8 "Ic" (front), 9 "PA f" and
// 10 "PA theta" (power), 11 "absf" (back).
inline dsp::ApplyConfig richConfig() {
    dsp::ApplyConfig config;
    config.layout.analogChannels = 7;
    config.layout.digitalBits = 16;
    config.framePeriodUs = 100;
    config.infoChannel = 6;
    config.analogNames = {"Ua", "Ub", "Uc", "Ia", "Ib", "Ic", "info"};
    config.digitalNames = {"run", "", "", "stop"};
    dsp::PowerGroup group;
    group.id = "pa";
    for (uint32_t ch = 0; ch < 6; ++ch)
        (ch < 3 ? group.config.voltage_inputs : group.config.current_inputs).push_back(derivedtest::raw(ch));
    group.config.outputs = {"f", "theta"};
    config.powerGroups = {group};
    using derivedtest::def;
    config.derived = {def("d1", "sub", {derivedtest::raw(0), derivedtest::raw(1)}, "diff"),
                      def("d2", "abs", {derivedtest::powerRef("pa_f")}, "absf"),
                      def("d3", "abs", {derivedtest::raw(2)}, "Ic")};
    return config;
}

// `channels` Int16 channels at 10 kHz, no derived outputs.
inline dsp::ApplyConfig plainConfig(uint32_t channels, int32_t infoChannel, uint32_t digitalBits,
                                    std::vector<std::string> names = {}) {
    dsp::ApplyConfig config;
    config.layout.analogChannels = channels;
    config.layout.digitalBits = digitalBits;
    config.framePeriodUs = 100;
    config.infoChannel = infoChannel;
    config.analogNames = std::move(names);
    return config;
}

// Applies the configuration; a failure fails the test with the engine's sentence.
inline void apply(dsp::AcquisitionEngine& engine, const dsp::ApplyConfig& config) {
    engine.post(config);
    ASSERT_TRUE(engine.sync(8000));
    ASSERT_EQ(engine.lastError(), "");
    ASSERT_TRUE(engine.context().configured);
}

}  // namespace canvastest
