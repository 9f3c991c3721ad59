/*
 * Compares two profiles field by field and builds one filled sample to compare with. sameProfile
 * combines the equality operators of the hardware and layout sections, the dsp helpers for derived
 * channels and power groups, and sameTrigger, which works down through its sources and report
 * groups. Tests write richProfile out, read it back and ask these functions whether anything
 * changed, so a new trigger field needs adding both to the comparison and to the sample.
 */
#pragma once

// Whole-profile comparison for the configuration document's tests, and a profile that fills every
// section with values other than the defaults.
#include <string>

#include "dsp/processing/PowerConfig.h"
#include "gui/config/Profile.h"
#include "tests/support/PowerGroups.h"

namespace kvtest {

// The threshold is compared exactly, without a tolerance, so a round trip has to return the same
// float.
inline bool sameTriggerDef(const dsp::TriggerDef& a, const dsp::TriggerDef& b) {
    return a.kind == b.kind && a.channel == b.channel && a.mode == b.mode && a.threshold == b.threshold &&
           a.invert == b.invert;
}

inline bool sameReportGroup(const dsp::TriggerReportGroup& a, const dsp::TriggerReportGroup& b) {
    return a.id == b.id && a.name == b.name && a.digital == b.digital && a.style == b.style &&
           a.channels == b.channels && a.overview == b.overview && a.detail == b.detail;
}

inline bool sameTrigger(const gui::TriggerProfile& a, const gui::TriggerProfile& b) {
    // Sizes are compared first because the loops below index both lists by the length of the
    // first. Order counts: the same sources in another order are not equal.
    if (a.sources.size() != b.sources.size() || a.report.groups.size() != b.report.groups.size()) return false;
    for (size_t i = 0; i < a.sources.size(); ++i)
        if (!sameTriggerDef(a.sources[i], b.sources[i])) return false;
    for (size_t i = 0; i < a.report.groups.size(); ++i)
        if (!sameReportGroup(a.report.groups[i], b.report.groups[i])) return false;
    const dsp::TriggerReportConfig &ra = a.report, &rb = b.report;
    return a.combine == b.combine && a.preMs == b.preMs && a.postMs == b.postMs &&
           a.maxHitsPerEpisode == b.maxHitsPerEpisode && a.baseDir == b.baseDir && a.namePrefix == b.namePrefix &&
           a.compress == b.compress && a.compressionLevel == b.compressionLevel && a.recordData == b.recordData &&
           ra.enabled == rb.enabled && ra.staticEnabled == rb.staticEnabled &&
           ra.interactiveEnabled == rb.interactiveEnabled && ra.interactiveStyle == rb.interactiveStyle &&
           ra.name == rb.name && ra.note == rb.note && ra.detailMs == rb.detailMs && ra.perHitDetail == rb.perHitDetail;
}

inline bool sameProfile(const gui::Profile& a, const gui::Profile& b) {
    return a.hardware == b.hardware && dsp::sameDerivedTable(a.derived, b.derived) &&
           dsp::samePowerGroups(a.power, b.power) && a.layout == b.layout && sameTrigger(a.trigger, b.trigger);
}

// Every section away from its defaults, with values the readers accept and the writer keeps.
inline gui::Profile richProfile() {
    gui::Profile p;
    gui::AppConfig& h = p.hardware;
    h.kind = dsp::DeviceKind::Serial;
    h.commRate = 2500.5;
    h.overSample = 4;
    h.digitalBits = 8;
    h.analogCount = 6;
    h.analogType = dsp::SampleType::Int32;
    h.bigEndian = true;
    h.infoChannel = 5;
    h.analogNames = {"Ua", "Ub", "Uc", "电流 A", "Ib", "Ic"};
    // Comes after the counts and the names, since it has just this record to work from.
    gui::fitChannelNames(h);
    h.maxViewSeconds = 30.0;
    h.framesPerRead = 256;
    h.warmupFrames = 0;
    h.ftDevice = "FT4222 A";
    // The largest 32-bit unsigned number, which a signed 32-bit reading could not hold.
    h.ftLocId = 4294967295u;
    h.ftSysClk = 3;
    h.ftSpiMode = 2;
    h.serial.port = "/dev/ttyUSB3";
    h.serial.baud = 921600;
    h.serial.dataBits = 7;
    h.serial.parity = 2;
    h.serial.stopBits = 2;
    h.serial.flow = 1;
    h.serial.dtr = false;
    h.netHost = "192.168.1.20";
    h.netPort = 6000;
    h.netConnectTimeoutMs = 60000;
    h.signalClass = 1;
    h.power.wiring = dsp::PowerWiring::ThreeWire;
    h.power.phaseOrder = "acb";
    h.power.nominalHz = 60.0;
    h.waveShape = 1;
    h.waveAmplitude = 0.1;
    h.wavePhaseStep = 1.0;
    // The entry between these two keeps its default, so a writer that skipped it would move the
    // third harmonic to another place.
    h.harmonics[0] = {3, 0.25, 0.5};
    h.harmonics[2] = {1024, 7.0, 1.0};
    // The seed is the largest 64-bit unsigned number. Passing through a double or a signed integer
    // would change it.
    h.noise = {true, -5.0, 1.0, 18446744073709551615ull, {3, 3, 1023}};

    // The second input of this channel refers to "Scaled", which comes later in the list below, so
    // definitions must survive without being sorted or resolved by position.
    dsp::DerivedDef sum{"sum", "和", "add", {}, 1.0, 0.0, 0.0};
    sum.inputs.resize(2);
    sum.inputs[0].ch = 4294967295u;
    sum.inputs[1].derived = true;
    sum.inputs[1].ref = "Scaled";
    dsp::DerivedDef scaled{"Scaled", "", "scale", {}, -2.5, 1e300, 0.0};
    scaled.inputs.resize(1);
    dsp::DerivedDef low{"low", "低通", "lowpass", {}, 1.0, 0.0, 12.5};
    low.inputs.resize(1);
    low.inputs[0].ch = 2;
    p.derived = {sum, scaled, low};
    p.power = {kvtest::threePhaseGroup()};
    p.power[0].name = "主回路";
    // Replaces the group's output selection with the one computed from the same config, so the
    // sample holds the effective selection. It must follow the assignment of the group.
    p.power[0].config.power1459_outputs = dsp::effectivePower1459Outputs(p.power[0].config);

    gui::TriggerProfile& t = p.trigger;
    t.sources.resize(2);
    // 65535 is the highest channel the trigger reader takes. The threshold is the float nearest to
    // 0.1 written out in full, so it shows any detour through a rounded decimal.
    t.sources[0] = {0, 65535, "falling", 0.10000000149011612f, true};
    t.sources[1] = {1, 7, "rising", 0.0f, false};
    t.combine = dsp::TriggerCombine::Or;
    t.preMs = 0.0;
    t.postMs = 1e300;
    t.maxHitsPerEpisode = 1000;
    // The length is needed because the text holds a NUL: 6 bytes of "/data/", 6 for the two
    // Chinese characters, the NUL and the "x" make 14. Without it the string would end after 12
    // bytes.
    t.baseDir = std::string("/data/触发\0x", 14);
    // Formatting marks in a prefix must come back as plain characters.
    t.namePrefix = "%s%n";
    t.compress = false;
    // 12 is the top of the accepted range. The level has to be kept even though compression is
    // off.
    t.compressionLevel = 12;
    t.recordData = false;
    t.report.enabled = true;
    t.report.interactiveEnabled = true;
    t.report.interactiveStyle = 1;
    t.report.name = "报告";
    t.report.note = "note";
    t.report.detailMs = 12.5;
    t.report.perHitDetail = true;
    // The last two flags, overview and detail, are opposite within each group, so mixing them up
    // on the way would show. The second group has an empty channel list, which must stay empty.
    t.report.groups = {{"g1", "", true, 1, {0, 65535}, false, true}, {"g2", "电压", false, 0, {}, true, false}};

    // Agrees with the hardware above: 6 analog channels, 8 digital bits and 2500.5 × 4 = 10002
    // frames per second.
    p.layout.fingerprint = {6, 8, 10002.0};
    p.layout.canvases.emplace_back();
    p.layout.canvases.back().id = "canvas_1";
    p.layout.canvases.back().title = "画布 1";
    p.layout.canvases.back().panels.emplace_back();
    p.layout.canvases.back().panels.back().id = "panel_1";
    p.layout.canvases.back().panels.back().title = "曲线";
    return p;
}

}  // namespace kvtest
