#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/processing/DerivedSignals.h"

namespace dsp {

// The output-group tags, the IEEE 1459 output ids and their defaults.
const std::vector<std::string>& powerOutputGroups();
std::vector<std::string> defaultPowerOutputs();
const std::vector<std::string>& power1459OutputIds();
std::vector<std::string> defaultPower1459Outputs();

// Settings of one power-analysis group; the field names are the keys of configuration files.
struct PowerConfig {
    uint8_t wiring = 0;  // 0 three-wire (line voltages ab, bc, ca), 1 four-wire (phase voltages)
    std::string phase_order = "abc";
    std::vector<DerivedInput> voltage_inputs;
    std::vector<DerivedInput> current_inputs;
    int32_t neutral_input = -1;
    double v_rated = 220.0;
    double i_rated = 100.0;
    double f_nom = 50.0;
    uint32_t window_cycles = 10;
    double hop_cycles = 0.125;
    uint32_t samples_per_cycle = 128;
    uint32_t harmonic_order = 31;
    std::string transform = "amplitude";
    bool sequence_separation = true;
    bool interpolate_periodic = true;
    bool event_detection = true;
    std::vector<double> event_tau_candidates_ms{1.0, 5.0, 10.0, 20.0};
    double event_min_df = 0.1;
    double event_min_confidence = 0.5;
    std::vector<std::string> outputs = defaultPowerOutputs();
    std::vector<std::string> power1459_outputs;  // empty: all ten
};

struct PowerGroup {
    std::string id;    // "pa", "pa2", ...; prefixes the output ids
    std::string name;  // display name, may be empty
    PowerConfig config;
};

// Highest harmonic order below half the resampling density and strictly below the Nyquist
// frequency, at most 64; 0 when none.
uint32_t powerMaxHarmonic(double sampleRate, double fNominal, uint32_t samplesPerCycle);
bool powerNeedsSpectrum(const PowerConfig& config);

// Cycle counts in samples; 0 for a sample rate or nominal frequency not above 0.
uint64_t powerWindowCoreSamples(const PowerConfig& config, double sampleRate);
uint64_t powerWindowSamples(const PowerConfig& config, double sampleRate);
uint64_t powerLagSamples(const PowerConfig& config, double sampleRate);
uint64_t powerHopSamples(const PowerConfig& config, double sampleRate);

bool sameDerivedInput(const DerivedInput& a, const DerivedInput& b);
bool samePowerConfig(const PowerConfig& a, const PowerConfig& b);
bool samePowerGroup(const PowerGroup& a, const PowerGroup& b);
bool samePowerGroups(const std::vector<PowerGroup>& a, const std::vector<PowerGroup>& b);

// ASCII letters upper-cased, every other byte unchanged.
std::string powerChannelTag(const std::string& id);
std::string powerGroupName(const PowerGroup& group);

// The selected IEEE 1459 ids in table order; all of them when none is selected.
std::vector<std::string> effectivePower1459Outputs(const PowerConfig& config);
bool power1459Has(const PowerConfig& config, const std::string& id);

// The first problem as a sentence; empty error text on success.
bool validatePowerConfigShape(const PowerConfig& config, std::string& error);
bool validatePowerConfig(const PowerConfig& config, double sampleRate, std::string& error);

}  // namespace dsp
