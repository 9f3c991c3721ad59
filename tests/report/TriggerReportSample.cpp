// Trigger reports made by the real engine from the virtual device, through the callback the
// program installs and the report service: one base folder whose episodes are kept in memory, one
// whose episodes are written to disk, each filing into its report directory "Reports/trig".
// Prints what was handed over as JSON ({"memory": n, "disk": n, "first_disk_episode": dir}).
// Usage: trigger_report_sample <folder>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "dsp/engine/AcquisitionEngine.h"
#include "report/ReportService.h"

namespace {

namespace fs = std::filesystem;

// Int16 sines of 50 Hz at 20000 frames a second on four channels, square waves on eight bits.
dsp::ApplyConfig sines() {
    dsp::ApplyConfig config;
    config.kind = uint8_t(dsp::DeviceKind::Virtual);
    config.layout.analogChannels = 4;
    config.layout.digitalBits = 8;
    config.framePeriodUs = 50;
    config.analogNames = {"Ua", "Ub", "Uc", "Ia"};
    config.digitalNames = {"run", "<b>stop</b>"};
    config.wave.shape = dsp::kWaveSine;
    config.wave.amplitude = 12000;
    config.wave.phaseStep = 1.0 / 16;
    config.wave.digitalFlipHz = 250;
    config.wave.digitalPhaseStep = 0.125;
    return config;
}

dsp::ArmTrigger risingThroughZero(const std::string& base, bool record) {
    dsp::ArmTrigger arm;
    dsp::TriggerDef source;
    source.mode = "rising";
    source.threshold = 0;
    arm.sources = {source};
    arm.preMs = 5;
    arm.postMs = 10;
    arm.baseDir = base;
    arm.namePrefix = "sine";
    arm.recordData = record;
    dsp::TriggerReportConfig& report = arm.report;
    report.staticEnabled = true;
    report.interactiveEnabled = true;
    report.name = "trig";
    report.note = "<script>window.__pwned=1</script>";
    report.detailMs = 4;
    dsp::TriggerReportGroup analog;
    analog.id = "g1";
    analog.name = "相电压";
    analog.channels = {0, 1, 2, 3};
    analog.overview = true;
    analog.detail = true;
    dsp::TriggerReportGroup digital;
    digital.id = "g2";
    digital.name = "bits";
    digital.digital = true;
    digital.style = 1;
    digital.channels = {0, 1};
    digital.overview = true;
    report.groups = {analog, digital};
    return arm;
}

bool command(dsp::AcquisitionEngine& engine, dsp::EngineCommand c) {
    engine.post(std::move(c));
    if (!engine.sync(8000)) return false;
    const std::string error = engine.lastError();
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    return error.empty();
}

// One run of the engine with trigger recording until `episodes` have closed; returns how many the
// callback handed over, and the first episode directory.
int runEngine(const std::string& base, bool record, uint32_t episodes, std::string& firstDir) {
    dsp::AcquisitionEngine engine;
    std::mutex lock;
    int handed = 0;
    const dsp::TriggerReportCallback toService = report::triggerReportCallback();
    engine.setTriggerReportCallback([&](const std::string& dir, const dsp::TriggerReportConfig& config,
                                        std::shared_ptr<const dsp::TriggerEpisodeSnapshot> episode) {
        {
            std::lock_guard<std::mutex> guard(lock);
            ++handed;
            if (firstDir.empty()) firstDir = dir;
        }
        toService(dir, config, std::move(episode));
    });
    // Armed before the start, so that both runs see the same frames from the first one on.
    if (!command(engine, sines()) || !command(engine, risingThroughZero(base, record)) ||
        !command(engine, dsp::StartAcquire{}))
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (engine.triggerStats().episodes < episodes && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!command(engine, dsp::StopAcquire{}) || !command(engine, dsp::DisarmTrigger{})) return -1;
    if (engine.triggerStats().failed) std::fprintf(stderr, "%s\n", engine.triggerStats().error.c_str());
    std::lock_guard<std::mutex> guard(lock);
    return handed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out / "memory");
    fs::create_directories(out / "disk");
    report::startReportService();
    std::string memoryDir, diskDir;
    const int memory = runEngine((out / "memory").string(), false, 3, memoryDir);
    const int disk = runEngine((out / "disk").string(), true, 3, diskDir);
    report::shutdownReportService();  // every queued report is filed first
    if (memory < 0 || disk < 0) return 1;
    const nlohmann::json summary = {{"memory", memory}, {"disk", disk}, {"first_disk_episode", diskDir}};
    std::printf("%s\n", summary.dump().c_str());
    return 0;
}
