/*
 * Decides where a signal binding belongs once the channels have changed, by two separate routes. A
 * binding read from a saved layout goes through resolveBinding, which weighs its number against
 * its saved name and words a note for the user. A live binding goes through followOutput, which
 * compares the output maps from before and after, so the old map has to be taken before the new
 * configuration replaces it.
 */
#include "gui/layout/BindingMigration.h"

#include <algorithm>

#include "app/services/LangCatalog.h"
#include "gui/canvas/SignalBindings.h"
#include "gui/canvas/SignalLabels.h"

namespace gui::LayoutFile {

namespace {

// What the signal list offers: the store's analog traces but the information channel, and the
// frame's digital bits up to 64.
bool offered(const dsp::ChannelStore& store, const dsp::RunContext& context, bool analog, uint16_t index) {
    if (!analog) return index < std::min<uint32_t>(context.layout.digitalBits, 64);
    if (context.infoChannel >= 0 && index == static_cast<uint32_t>(context.infoChannel)) return false;
    return index < store.traceCount();
}

}  // namespace

BindingOutcome resolveBinding(const dsp::ChannelStore& store, const dsp::RunContext& context, bool analog,
                              uint16_t index, const std::string& name, uint16_t& resolved, std::string& note) {
    resolved = index;
    note.clear();
    const bool isOffered = offered(store, context, analog, index);
    const std::string current = isOffered ? chanName(analog, index, context) : std::string();
    // Without a saved name the number is all there is to go by. With one, the number counts at
    // once only if the channel there still bears that name.
    if (isOffered && (name.empty() || name == current)) return BindingOutcome::Kept;

    const std::string number = std::to_string(index);
    if (!name.empty()) {
        uint16_t found = 0;
        if (findChannelByName(analog, name, context, found)) {
            if (found == index) return BindingOutcome::Kept;
            resolved = found;
            note = "「" + name + tr("」现在是 ") + chanLabel(analog, found, context) + tr("（文件里写的是第 ") +
                   number + tr(" 号）");
            return BindingOutcome::Rebound;
        }
        if (isOffered) {
            note = tr("第 ") + number + tr(" 号现在叫「") +
                   (current.empty() ? std::string(tr("（没名字）")) : current) +
                   tr("」，已按编号迁移，请核对图例确认是否为所需通道");
            return BindingOutcome::KeptByNumber;
        }
    }
    note = tr("这套配置里没有第 ") + number + tr(" 号");
    if (!name.empty()) note += tr("，名字「") + name + tr("」也找不到");
    note += tr("，该绑定未迁移");
    return BindingOutcome::Dropped;
}

OutputMap outputMapOf(const dsp::RunContext& context) { return {context.layout.analogChannels, context.derivedIds}; }

BindingOutcome followOutput(const OutputMap& before, const OutputMap& now, uint16_t index, uint16_t& resolved) {
    resolved = index;
    if (index < before.rawCount) return index < now.rawCount ? BindingOutcome::Kept : BindingOutcome::Dropped;
    const uint32_t position = index - before.rawCount;
    if (position >= before.outputIds.size()) return BindingOutcome::Kept;
    const auto found = std::find(now.outputIds.begin(), now.outputIds.end(), before.outputIds[position]);
    // With 8 raw channels and ids {a, b} before, 10 and {b} now, index 9 is position 1, id b, slot
    // 10 + 0: rebound to 10. Index 8 stood for a, which is gone: dropped. The 64-bit sum lets a
    // slot past 65535 be refused before the narrowing cast.
    const uint64_t slot = now.rawCount + uint64_t(found - now.outputIds.begin());
    if (found == now.outputIds.end() || slot > UINT16_MAX) return BindingOutcome::Dropped;
    resolved = uint16_t(slot);
    return resolved == index ? BindingOutcome::Kept : BindingOutcome::Rebound;
}

uint64_t followOutputs(CanvasHost& host, const OutputMap& before, const OutputMap& now) {
    // `index` is passed by value, so `id` can serve as both the number looked up and the place for
    // the result.
    return rebindAnalog(host, true,
                        [&](uint16_t& id) { return followOutput(before, now, id, id) != BindingOutcome::Dropped; });
}

void noteOnce(std::string& notes, const std::string& note) {
    if (note.empty() || notes.find(note) != std::string::npos) return;
    if (!notes.empty()) notes += "；";
    notes += note;
}

}  // namespace gui::LayoutFile
