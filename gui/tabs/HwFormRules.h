#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dsp/core/CapacityPlan.h"
#include "dsp/core/ReadChunkPlan.h"
#include "dsp/sources/Ft4222h.h"
#include "gui/config/AppConfig.h"

// The hardware form's rules over values: tables of its combo boxes, the status chip, the read plan,
// the stall and buffer lines, the names grid and the three-phase layout. Nothing here draws.
namespace gui {

// Source kinds the form offers; a kind without a row shows as row 0.
int hwKindCount();
dsp::DeviceKind hwKindAt(int row);
const char* hwKindLabel(int row);
bool hwKindLabelGetter(void* data, int row, const char** text);  // a combo box's item callback
int hwKindIndex(dsp::DeviceKind kind);

int hwSerialParityCount();
uint8_t hwSerialParityAt(int row);
const char* hwSerialParityLabel(int row);
int hwSerialStopCount();
uint8_t hwSerialStopAt(int row);
const char* hwSerialStopLabel(int row);
int hwSerialFlowCount();
uint8_t hwSerialFlowAt(int row);
const char* hwSerialFlowLabel(int row);
int hwSerialDataBitsCount();
uint8_t hwSerialDataBitsAt(int row);
const char* hwSerialDataBitsLabel(int row);  // not translated

// The FT4222H system clock in row order (24, 48, 60, 80 MHz) and the code it stores.
int hwFtClockCount();
uint8_t hwFtClockAt(int row);
int hwFtClockRow(uint8_t code);
// Highest SPI clock the slave accepts at a clock code, in MHz.
double hwFtSckLimitMhz(uint8_t code);

// The status chip beside the apply button; role -1 is the neutral chip.
struct HwChip {
    const char* text;  // catalog key
    int role;
};
HwChip hwStatusChip(bool playback, const std::string& lastApplyError, const std::string& validationError,
                    bool appliedOnce, bool draftIsApplied);

// Relative luminance of a colour, each channel clamped to 0..1 and linearised.
double relativeLuminance(double r, double g, double b);
// The apply button's text is dark on a light accent.
bool darkTextOn(double r, double g, double b);

// Seconds of silence after which the engine stops a device at this frame rate.
double hwStallSeconds(double commRate);
std::string hwStallText(double commRate);

// The read plan the engine will use for the draft, and its three lines (the last two empty when fine).
dsp::ReadChunkPlan hwReadPlan(const AppConfig& config);
uint32_t hwDeviceChunkLimit(dsp::DeviceKind kind);
std::string hwReadPlanText(const AppConfig& config, const dsp::ReadChunkPlan& plan);
std::string hwReadPlanSlowText(const dsp::ReadChunkPlan& plan);
std::string hwReadPlanLimitText(const AppConfig& config, const dsp::ReadChunkPlan& plan);

// The display buffer the engine will plan for the draft's layout and derived outputs.
dsp::CapacityPlan hwBufferEstimate(const AppConfig& config, const dsp::FrameLayout& layout, size_t derivedCount);

// Names grid: digits of the 1-based index (at least 2), and how many cells fit a row (1 to 3).
int namesGridIndexDigits(size_t count);
int namesGridColumns(float available, float cellWidth);

// Entries as the form corrects them while typing: counts below 0 become 0 (name lists follow, the
// information channel is dropped when it no longer exists), a rate or ratio at or below 0 becomes 1,
// frames per read 0..4096, warm-up frames 0..1000000, the display window 0.05..60 s.
void setDigitalBits(AppConfig& config, long long bits);
void setAnalogCount(AppConfig& config, long long count);
void setCommRate(AppConfig& config, double rate);
void setOverSample(AppConfig& config, long long ratio);
void setFramesPerRead(AppConfig& config, long long frames);
void setWarmupFrames(AppConfig& config, long long frames);
void setMaxViewSeconds(AppConfig& config, double seconds);
// The TCP entries store only a port in 1..65535 and a connect time-out in 200..60000 ms; false when the
// value was refused and the stored one stays.
bool setNetPort(AppConfig& config, long long port);
bool setConnectTimeout(AppConfig& config, long long milliseconds);
// Choosing the wiring: canonical names follow it, three-wire has no zero sequence.
void setPowerWiring(AppConfig& config, dsp::PowerWiring wiring);
// The oversampling ratio that brings the frame rate to at least 10 kS/s (1 when none is needed).
uint32_t tenKiloSampleRatio(double commRate);

// The FT4222H rate check: what the layout needs, what the clock setting's SCK limit carries, and how long
// a read pause fills the host queue (0 without data).
struct FtRateCheck {
    double neededBytesPerSecond = 0;
    double capacityBytesPerSecond = 0;
    double sckMhz = 0;
    double queueFullMs = 0;
    bool over = false;
};
FtRateCheck hwFtRateCheck(const AppConfig& config);

// Choosing the signal class: the three-phase class takes its layout and canonical names.
void setSignalClass(AppConfig& config, uint8_t signalClass);

// Six signed analog channels, each empty name given its canonical power name, names normalised.
void forcePowerLayout(AppConfig& config);
// The six analog channels named canonically for the wiring.
void setPowerCanonicalNames(AppConfig& config);
// Whether the analog names are exactly the six canonical names of the wiring.
bool hasPowerCanonicalNames(const AppConfig& config, dsp::PowerWiring wiring);

// The chosen FT4222H interface as the test and the watch know it: description and location, the
// data-stream flag from the description, the chip mode not read.
dsp::FtDeviceItem ftItemOfSelection(const AppConfig& config);

// A new noise seed, never 0: a 64-bit Mersenne Twister seeded from two words of the system's random device.
uint64_t rerollNoiseSeed();
uint64_t noiseSeedFrom(uint32_t low, uint32_t high);

}  // namespace gui
