// Validating the hardware draft and applying it to the engine.
#include <string>

#include "app/services/LangCatalog.h"
#include "app/services/OperationLog.h"
#include "dsp/engine/ApplyChecks.h"
#include "gui/tabs/ApplyCommand.h"
#include "gui/tabs/TabItemHWCfg.h"

// Delegates to gui::buildFrameLayout on the member `draft`. The apply functions below that need
// another configuration therefore put it into `draft` first and restore the draft afterwards.
bool TabItemHWCfg::buildFromDraft(dsp::FrameLayout& layout, std::string& error) const {
    return gui::buildFrameLayout(draft, layout, error);
}

bool TabItemHWCfg::validateDraftForApply(dsp::FrameLayout& layout, std::string& error) const {
    // The layout is reset first, so a refused build cannot leave the caller with values from an
    // earlier call.
    layout = dsp::FrameLayout{};
    if (!buildFromDraft(layout, error)) return false;
    // The engine judges the command with these checks again; asking them here gives the same sentences
    // before anything is sent.
    const dsp::ApplyConfig command = gui::applyCommandOf(draft, layout, {}, {});
    // The command was built with empty derived and power lists, so nothing checked here says
    // anything about those two. The information channel is judged against the layout, which is why
    // the layout has to be built first.
    if (!dsp::checkInfoChannel(command.infoChannel, layout, error)) return false;
    switch (draft.kind) {
        case dsp::DeviceKind::Virtual:
            return dsp::checkVirtualSignal(command, error);
        case dsp::DeviceKind::Serial:
            return dsp::checkSerialLineSettings(command, draft.commRate, error);
        default:
            // The engine checks the bridge and network settings when it takes the command.
            return true;
    }
}

// Works in a fixed order: validate, post, wait, read the refusal, then compare the engine's
// context with what was sent. `applied` changes only after every step has passed, so each early
// return leaves it and `appliedOnce` as they were.
bool TabItemHWCfg::applyDraftToEngine(dsp::AcquisitionEngine& engine, std::string& error,
                                      const std::vector<dsp::DerivedDef>& derived,
                                      const std::vector<dsp::PowerGroup>& power) {
    lastApplyError.clear();
    dsp::FrameLayout layout;
    if (!validateDraftForApply(layout, error)) return false;
    engine.post(gui::applyCommandOf(draft, layout, derived, power));
    // The command is already posted when this wait ends without confirmation, and nothing here
    // takes it back. `applied` still keeps the earlier configuration in that case.
    if (!engine.sync(applySyncMs)) {
        error =
            gui::tr("配置已提交，但引擎在 8 s 内未确认生效（设备被其他程序占用时，D2XX 需等待 5 s 超时后才会报错）");
        return false;
    }
    // Read after the sync, because only then can the text be the answer to this command.
    const std::string refusal = engine.lastError();
    if (!refusal.empty()) {
        error = refusal;
        return false;
    }
    const dsp::RunContext run = engine.context();
    if (!run.configured) {
        error = gui::tr("引擎内无有效配置");
        return false;
    }
    const dsp::FrameLayout& effective = run.layout;
    // An empty refusal is not taken as proof. The running layout must match in payload size,
    // analog channels, digital bits, oversampling and information channel before the draft counts
    // as applied.
    if (effective.payloadBytes() != layout.payloadBytes() || effective.analogChannels != layout.analogChannels ||
        effective.digitalBits != layout.digitalBits || effective.oversampleRatio != layout.oversampleRatio ||
        run.infoChannel != draft.infoChannel) {
        error = gui::tr("提交内容与生效配置不一致（运行中请先停止再改配置）");
        return false;
    }
    // Only the number of derived definitions is compared, not their contents: 3 sent and 2
    // effective is refused with both counts in the message.
    if (run.derivedDefinitions != derived.size()) {
        error = std::string(gui::tr("提交内容与生效配置不一致：派生信号提交 ")) + std::to_string(derived.size()) +
                gui::tr(" 条、生效 ") + std::to_string(run.derivedDefinitions) + gui::tr(" 条");
        return false;
    }
    applied = draft;
    appliedOnce = true;
    lastApplyError.clear();
    OperationLog::Instance().AddF(LogLevel::Info,
                                  "配置应用成功：帧长 %u B，等效采样率 %.0f Hz，最大窗口 %.2f s，缓冲约 %.0f MB",
                                  unsigned(effective.frameBytes()), run.sampleRate, run.capacity.secondsHeld,
                                  double(run.capacity.totalBytes) / 1000000.0);
    error.clear();
    return true;
}

bool TabItemHWCfg::adoptAndApply(dsp::AcquisitionEngine& engine, const gui::AppConfig& config,
                                 const std::vector<dsp::DerivedDef>& derived, const std::vector<dsp::PowerGroup>& power,
                                 std::string& error) {
    gui::AppConfig kept = draft;
    draft = config;
    // applyDraftToEngine reads the member, so `draft` already has to hold `config` at this call;
    // the saved copy returns only on failure.
    const bool ok = applyDraftToEngine(engine, error, derived, power);
    if (!ok) draft = std::move(kept);
    return ok;
}

bool TabItemHWCfg::applyDeviceChangeToEngine(dsp::AcquisitionEngine& engine, std::string& error,
                                             const std::vector<dsp::DerivedDef>& derived,
                                             const std::vector<dsp::PowerGroup>& power) {
    gui::AppConfig edited = draft;
    gui::AppConfig withDevice = applied;
    gui::copyDeviceSelection(edited, withDevice);
    // What is sent is the applied configuration plus the new device, so other unsent edits in the
    // form do not reach the engine with a device change.
    draft = std::move(withDevice);
    const bool ok = applyDraftToEngine(engine, error, derived, power);
    // The edits come back before the refusal is handled, so the next step replaces nothing but
    // their device selection.
    draft = std::move(edited);
    // A refused selection is not offered again.
    if (!ok) gui::copyDeviceSelection(applied, draft);
    return ok;
}

bool TabItemHWCfg::applyDerivedOnly(dsp::AcquisitionEngine& engine, std::string& error,
                                    const std::vector<dsp::DerivedDef>& derived,
                                    const std::vector<dsp::PowerGroup>& power) {
    gui::AppConfig keptDraft = draft;
    gui::AppConfig keptApplied = applied;
    // Sending the applied configuration keeps half-finished form edits out of a change that
    // concerns only derived signals and power groups. The draft returns afterwards whether or not
    // the engine accepted.
    draft = applied;
    const bool ok = applyDraftToEngine(engine, error, derived, power);
    draft = std::move(keptDraft);
    if (ok) {
        applied = std::move(keptApplied);
        error.clear();
    }
    return ok;
}
