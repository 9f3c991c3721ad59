// The derived card's signal list, structure toolbar and the editor of one derived definition, with the
// structure edits of both drafts.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/FormLayout.h"
#include "app/Theme.h"
#include "app/services/LangCatalog.h"
#include "dsp/core/TranslationHook.h"
#include "gui/canvas/SignalLabels.h"
#include "gui/tabs/DelayedTooltip.h"
#include "gui/tabs/HwFormWidgets.h"
#include "gui/tabs/PowerDraftCheck.h"
#include "gui/tabs/SourceCfgFilter.h"
#include "gui/tabs/TabItemSourceCfg.h"

namespace {

// Labels one entry of a numbering that puts the analog channels first and the definitions of
// `draft` after them. With rawCount 8, index 3 is raw channel 3 and index 10 is draft[2]. An index
// past both ranges gets the expired-option text instead of reading outside the vector.
std::string operandLabel(size_t index, uint32_t rawCount, const std::vector<dsp::DerivedDef>& draft,
                         const dsp::RunContext& ctx) {
    if (index < rawCount) return gui::chanLabel(true, uint32_t(index), ctx);
    if (index - rawCount < draft.size()) return gui::tr("派生：") + dsp::derivedShownName(draft[index - rawCount]);
    return gui::tr("（已失效的选项）");
}

// Leaves out the information channel, so a position in the result is not a channel number: 4
// analog channels with infoChannel 2 give {0, 1, 3}. A negative infoChannel means that nothing is
// left out.
std::vector<uint32_t> usableRawChannels(const dsp::RunContext& ctx) {
    std::vector<uint32_t> channels;
    for (uint32_t c = 0; c < ctx.layout.analogChannels; ++c)
        if (ctx.infoChannel < 0 || c != uint32_t(ctx.infoChannel)) channels.push_back(c);
    return channels;
}

dsp::DerivedInput rawInput(uint32_t channel) {
    dsp::DerivedInput input;
    input.ch = channel;
    return input;
}

// A tree node of the signal list: forced open while filtering, otherwise kept in `open`.
bool groupNode(const std::string& label, bool filtering, bool& open) {
    // The open state is imposed again on each frame, and a click shows up in the return value of
    // TreeNodeEx. While filtering that value is not stored, so clearing the filter brings back the
    // state the user had chosen. When this returns true the caller owes a TreePop.
    ImGui::SetNextItemOpen(filtering || open);
    const bool shown = ImGui::TreeNodeEx(label.c_str(), ImGuiTreeNodeFlags_SpanAvailWidth);
    if (!filtering) open = shown;
    return shown;
}

}  // namespace

void TabItemSourceCfg::drawSignalList(const dsp::RunContext& ctx) {
    ImGui::BeginChild("##派生_列表栏", ImVec2(signalListWidth, 0));
    ImGui::SetNextItemWidth(-1);
    // A nonzero return makes ImGui drop the character. 0x3000 is the full-width space that Chinese
    // input methods produce.
    const auto refuseBlanks = [](ImGuiInputTextCallbackData* data) {
        return data->EventChar == ' ' || data->EventChar == '\t' || data->EventChar == 0x3000 ? 1 : 0;
    };
    ImGui::InputTextWithHint("##src_sig_filter", gui::tr("过滤名称"), signalFilter, sizeof signalFilter,
                             ImGuiInputTextFlags_CallbackCharFilter, refuseBlanks);
    rememberCentre("src_sig_filter");
    const bool filtering = signalFilter[0] != 0;
    const uint32_t rawCount = ctx.layout.analogChannels;

    // ImGui takes the node's identity from the part after "###" only, so the count in the visible
    // text can change without the node becoming a different one.
    if (groupNode(korvessan::trFmt("原始通道（%zu）", size_t(rawCount)) + "###sig_raw_group", filtering,
                  rawGroupOpen)) {
        size_t shown = 0;
        for (uint32_t c = 0; c < rawCount; ++c) {
            const std::string label = gui::chanLabel(true, c, ctx);
            if (!gui::signalPassesFilter(signalFilter, label)) continue;
            ImGui::TextDisabled("%s", label.c_str());
            ++shown;
        }
        // Separates a filter that matched nothing from a source without analog channels, where the
        // group simply stays empty.
        if (shown == 0 && rawCount > 0) ImGui::TextDisabled("%s", gui::tr("（过滤后没有匹配）"));
        ImGui::TreePop();
    }
    if (groupNode(korvessan::trFmt("派生通道（%zu）", derivedDraft.size()) + "###sig_der_group", filtering,
                  derivedGroupOpen)) {
        size_t shown = 0;
        for (size_t k = 0; k < derivedDraft.size(); ++k) {
            const dsp::DerivedDef& def = derivedDraft[k];
            // A negative result means the operator tag is unknown; the row then shows the raw tag
            // in place of a label, since there is no entry in derivedOps() to index.
            const int op = dsp::findDerivedOp(def.op);
            std::string label =
                std::to_string(k) + " " + dsp::derivedShownName(def) + "  " +
                (op >= 0 ? std::string(gui::tr(dsp::derivedOps()[op].label)) : gui::tr("（无法识别：") + def.op + ")");
            // The applied mark needs the same id and name at the same position of both lists.
            // After d0 is deleted from {d0, d1}, d1 stands at position 0 and is compared with the
            // applied d0, so it loses its mark.
            if (hasApplied && k < derivedApplied.size() && derivedApplied[k].id == def.id &&
                derivedApplied[k].name == def.name)
                label += gui::tr(" ·已生效");
            if (!gui::signalPassesFilter(signalFilter, label)) continue;
            ++shown;
            ImGui::PushID(int(k));
            // derivedSel and powerSel both keep their values while the other kind is selected;
            // powerSelected decides which one counts. That is why the highlight tests it, and why
            // a click has to clear it.
            if (ImGui::Selectable((label + "##row").c_str(), !powerSelected && k == derivedSel)) {
                derivedSel = k;
                powerSelected = false;
            }
            ImGui::PopID();
        }
        if (derivedDraft.empty())
            ImGui::TextDisabled("%s", gui::tr("尚无派生通道。"));
        else if (shown == 0)
            ImGui::TextDisabled("%s", gui::tr("（过滤后没有匹配）"));
        ImGui::TreePop();
    }
    ImGui::Separator();
    drawPowerNodes(ctx, filtering);
    ImGui::EndChild();
    // The column's right edge can be dragged.
    ImGui::SameLine(0, 0);
    // At this point the last item is still the child window, so its rect gives the handle the
    // column's full height. The lower bound of 1 is needed because ImGui asserts on an invisible
    // button of zero size.
    ImGui::InvisibleButton("##派生_列表栏_宽", ImVec2(4, std::max(1.0f, ImGui::GetItemRectSize().y)));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // The item stays active while the mouse button is held, even when the pointer leaves the 4
    // pixel strip. The new width is used from the next frame on, as the child is already drawn:
    // 590 plus a movement of 25 gives 600, the upper limit.
    if (ImGui::IsItemActive())
        signalListWidth = std::clamp(signalListWidth + ImGui::GetIO().MouseDelta.x, 120.0f, 600.0f);
}

void TabItemSourceCfg::drawStructureToolbar(const dsp::RunContext& ctx, bool busy, bool channelsKnown,
                                            const BoundIds& boundIds) {
    ImGui::BeginDisabled(busy || !channelsKnown);
    if (ImGui::Button(gui::trLabel("+ 派生通道###src_add_der").c_str())) addDerivedDef(ctx);
    rememberCentre("src_add_der");
    gui::delayedTooltip(gui::tr("在原始/派生通道上做一步数学，产出一条曲线。\n与硬件那半一起按「应用配置」生效。"));
    ImGui::SameLine();
    if (ImGui::Button(gui::trLabel("+ 电力分析###src_add_pa").c_str())) addPowerGroup(ctx);
    rememberCentre("src_add_pa");
    gui::delayedTooltip(
        gui::tr("给一组电压电流，按窗算出频率、相位、P/Q/S 等一整套曲线。\n与硬件那半一起按「应用配置」生效。"));
    ImGui::SameLine();
    // Worked out after the two add buttons, so a derived definition added in this frame already
    // counts as the selection and enables the delete button.
    const bool inside = powerSelected ? powerSel < powerDraft.size() : derivedSel < derivedDraft.size();
    ImGui::BeginDisabled(!inside);
    if (ImGui::Button((std::string(gui::tr("删除")) + "##src_delete").c_str())) deleteSelected(ctx, boundIds);
    rememberCentre("src_delete");
    gui::delayedTooltip(
        gui::tr("删除草稿里选中的那一个：还有别的定义引用它、或它的输出还绑在画布上时，这一颗会拒绝并"
                "说清是谁在引用。\n电力分析没有「先关着」这一档 —— 不要这一组就是删掉它（参数一起删）。"));
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (!inside) {
        ImGui::TextDisabled("%s", gui::tr("没有选中可删的对象。"));
    } else if (powerSelected) {
        const dsp::PowerGroup& group = powerDraft[powerSel];
        ImGui::TextDisabled("%s", korvessan::trFmt("选中：一组电力分析「%s」（id %s）",
                                                   dsp::powerGroupName(group).c_str(), group.id.c_str())
                                      .c_str());
    } else {
        const dsp::DerivedDef& def = derivedDraft[derivedSel];
        ImGui::TextDisabled(
            "%s", korvessan::trFmt("选中：一条运算「%s」（id %s）", dsp::derivedShownName(def).c_str(), def.id.c_str())
                      .c_str());
    }
}

void TabItemSourceCfg::drawEditor(dsp::AcquisitionEngine& engine) {
    if (derivedSel >= derivedDraft.size()) {
        ImGui::TextDisabled("%s", gui::tr("在左侧选择一条，或按顶部「+ 派生通道」创建。"));
        return;
    }
    const dsp::RunContext ctx = engine.context();
    const uint32_t rawCount = ctx.layout.analogChannels;
    // A reference into the draft: nothing called below may add or remove definitions while it is
    // in use. The operand combos keep to this, since they change only the input they are given.
    dsp::DerivedDef& def = derivedDraft[derivedSel];
    gui::sectionText(gui::tr("派生通道设置"));

    gui::formRowLabel(gui::tr("名字"), labelColumnWidth);
    ImGui::SetNextItemWidth(gui::formFieldWidth());
    ImGui::InputText("##der_name", &def.name);
    rememberCentre("der_name");
    gui::delayedTooltip(
        korvessan::trFmt("显示名，可使用中文。显示名不是身份标识：删除一条会使后续编号前移，而引用关系依"
                         "据内部 id（%s）。",
                         def.id.c_str()));
    ImGui::SameLine();
    ImGui::TextDisabled("id %s", def.id.c_str());

    const std::vector<dsp::DerivedOp>& ops = dsp::derivedOps();
    // Looked up before the combo is drawn, so in the frame where another operator is picked the
    // parameter rows below still belong to the previous one. The next frame shows the right rows.
    const int op = dsp::findDerivedOp(def.op);
    gui::formRowLabel(gui::tr("算子"), labelColumnWidth);
    ImGui::SetNextItemWidth(gui::formFieldWidth());
    // An unknown tag previews entry 0 because the combo needs some label, but def.op keeps the
    // unknown tag until the user picks an entry. The red text further down shows the real tag.
    const int current = std::max(op, 0);
    if (ImGui::BeginCombo("##der_op", gui::tr(ops[current].label))) {
        for (size_t i = 0; i < ops.size() && i < 32; ++i) {
            if (!ImGui::Selectable(gui::tr(ops[i].label), int(i) == current)) continue;
            def.op = ops[i].tag;
            // Fits the operand count to the new operator. Raw operands inside the channel range
            // are kept; those that read a derived definition or lie past the range are replaced by
            // the raw channel of their own position, or channel 0 when there are too few. With one
            // analog channel, a replaced second operand becomes channel 0.
            def.inputs.resize(size_t(std::max(ops[i].arity, 0)));
            for (size_t n = 0; n < def.inputs.size(); ++n) {
                dsp::DerivedInput& in = def.inputs[n];
                if (in.derived || in.ch >= rawCount) in = rawInput(n < rawCount ? uint32_t(n) : 0);
            }
        }
        ImGui::EndCombo();
    }
    if (op >= 0) gui::delayedTooltip(gui::tr(ops[op].help));
    if (op < 0) {
        ImGui::SameLine();
        ImGui::TextColored(gui::col(gui::Role::Error), "%s",
                           korvessan::trFmt("未知算子「%s」", def.op.c_str()).c_str());
    }
    for (size_t i = 0; i < def.inputs.size(); ++i) {
        // The number also keeps the widget ids apart, because drawOperandCombo builds the combo's
        // id from this label.
        const std::string label = gui::tr("操作数 ") + std::to_string(i + 1);
        drawOperandCombo(label.c_str(), def.inputs[i], ctx);
    }
    // Which parameter rows to draw comes from the operator's table entry, and an unknown operator
    // has none.
    if (op < 0) return;
    if (ops[op].usesKB) {
        gui::formRowLabel(gui::tr("系数 k"), labelColumnWidth);
        ImGui::SetNextItemWidth(gui::formFieldWidth());
        ImGui::InputDouble("##der_k", &def.k, 0, 0, "%.6g");
        gui::formRowLabel(gui::tr("偏置 b"), labelColumnWidth);
        ImGui::SetNextItemWidth(gui::formFieldWidth());
        ImGui::InputDouble("##der_b", &def.b, 0, 0, "%.6g");
        gui::delayedTooltip(
            gui::tr("结果 = k × 操作数 + b。工程量换算仅在此处设置，不在绑定中设置：同一比例若存在于两处，"
                    "两条曲线绑定同一通道时会得到不同结果。"));
    }
    if (ops[op].usesCutoff) {
        gui::formRowLabel(gui::tr("截止频率（Hz）"), labelColumnWidth);
        ImGui::SetNextItemWidth(gui::formFieldWidth());
        ImGui::InputDouble("##der_cutoff", &def.cutoff, 0, 0, "%.1f");
        ImGui::SameLine();
        // The limit is half the sample rate, so 10000 Hz shows 5000 Hz. It is shown as guidance
        // beside the field; without a positive rate there is no limit to compute.
        if (ctx.sampleRate > 0)
            ImGui::TextDisabled("%s", korvessan::trFmt("可用范围 0 < fc < fs/2 = %.0f Hz", ctx.sampleRate / 2).c_str());
        else
            ImGui::TextDisabled("%s", gui::tr("（尚无等效采样率，无法计算滤波器系数）"));
    }
}

void TabItemSourceCfg::drawOperandCombo(const char* label, dsp::DerivedInput& input, const dsp::RunContext& ctx) {
    const uint32_t rawCount = ctx.layout.analogChannels;
    // Combo items are numbered with the usable raw channels first and the other definitions after
    // them. With raw {0, 1, 3}, item 2 is channel 3 and item 3 is the first definition offered.
    // The definition being edited is left out, so it cannot be picked as its own operand.
    const std::vector<uint32_t> raw = usableRawChannels(ctx);
    std::vector<size_t> derived;
    for (size_t j = 0; j < derivedDraft.size(); ++j)
        if (j != derivedSel) derived.push_back(j);
    // Without this return, labelAt(0) below would index an empty vector.
    if (raw.empty() && derived.empty()) return;
    size_t current = 0;
    if (input.derived) {
        for (size_t j = 0; j < derived.size(); ++j)
            if (derivedDraft[derived[j]].id == input.ref) current = raw.size() + j;
    } else {
        const auto at = std::find(raw.begin(), raw.end(), input.ch);
        if (at != raw.end()) current = size_t(at - raw.begin());
    }
    // Translates a combo item into the numbering of operandLabel, which counts all analog
    // channels, the information channel included. With 4 channels, raw {0, 1, 3} and derived {0,
    // 2}, item 4 is derived[1] = 2, so index 4 + 2 = 6, which is draft[2].
    const auto labelAt = [&](size_t item) {
        return item < raw.size() ? operandLabel(raw[item], rawCount, derivedDraft, ctx)
                                 : operandLabel(rawCount + derived[item - raw.size()], rawCount, derivedDraft, ctx);
    };
    gui::formRowLabel(label, labelColumnWidth);
    ImGui::SetNextItemWidth(gui::formFieldWidth());
    // EndCombo may be called only when BeginCombo returned true, hence the early return for a
    // closed combo.
    if (!ImGui::BeginCombo((std::string("##") + label).c_str(), labelAt(current).c_str())) return;
    for (size_t item = 0; item < raw.size() + derived.size(); ++item) {
        ImGui::PushID(int(item));
        if (ImGui::Selectable(labelAt(item).c_str(), item == current)) {
            // A definition is referenced by id and not by position, so deleting another entry does
            // not redirect the operand. The field that the chosen kind does not use is reset, so
            // no earlier choice stays behind in it.
            if (item < raw.size()) {
                input.derived = false;
                input.ch = raw[item];
                input.ref.clear();
            } else {
                input.derived = true;
                input.ch = 0;
                input.ref = derivedDraft[derived[item - raw.size()]].id;
            }
        }
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void TabItemSourceCfg::addDerivedDef(const dsp::RunContext& ctx) {
    dsp::DerivedDef def;
    // The counter only goes up here and deleting does not lower it, so ids are not reused, while
    // the name is numbered by the current draft size. Starting from d0 to d2, deleting one and
    // adding another gives id d3 with the name number 2. References must therefore go by id.
    def.id = "d" + std::to_string(derivedSeq++);
    def.name = "派生" + std::to_string(derivedDraft.size());
    const std::vector<uint32_t> usable = usableRawChannels(ctx);
    // Starts with operands that exist: the difference of the first two usable channels, or the
    // absolute value of the single one. With no usable channel the operand is channel 0.
    if (usable.size() >= 2) {
        def.op = "sub";
        def.inputs = {rawInput(usable[0]), rawInput(usable[1])};
    } else {
        def.op = "abs";
        def.inputs = {rawInput(usable.empty() ? 0 : usable[0])};
    }
    derivedDraft.push_back(def);
    powerSelected = false;
    derivedSel = derivedDraft.size() - 1;
    statusText.clear();
}

// Both branches keep the same order: references from derived definitions, then canvas bindings,
// then the erase. A refusal leaves the draft and the selection untouched and puts its reason in
// statusText; a completed deletion clears that text.
void TabItemSourceCfg::deleteSelected(const dsp::RunContext& ctx, const BoundIds& boundIds) {
    std::string message;
    if (powerSelected) {
        if (powerSel >= powerDraft.size()) return;
        const dsp::PowerGroup& group = powerDraft[powerSel];
        if (const size_t users = powerGroupUsers(group)) {
            statusText = gui::tr("另有 ") + std::to_string(users) + gui::tr(" 条派生通道引用了「") +
                         dsp::powerGroupName(group) + gui::tr("」的输出，请先修改这些引用再删除这一组。");
            return;
        }
        if (boundByCanvas(group.id, true, ctx, boundIds, message)) {
            statusText = message;
            return;
        }
        // `group` refers into the vector and must not be used after this erase. The selection is
        // clamped straight afterwards because powerSel may now lie past the end.
        powerDraft.erase(powerDraft.begin() + long(powerSel));
        clampPowerSel();
        statusText.clear();
        return;
    }
    if (derivedSel >= derivedDraft.size()) return;
    const dsp::DerivedDef& selected = derivedDraft[derivedSel];
    // Counts definitions, not operands: one that reads the selected id in both operands counts
    // once.
    const size_t users = size_t(std::count_if(derivedDraft.begin(), derivedDraft.end(), [&](const dsp::DerivedDef& d) {
        return std::any_of(d.inputs.begin(), d.inputs.end(),
                           [&](const dsp::DerivedInput& in) { return in.derived && in.ref == selected.id; });
    }));
    if (users != 0) {
        statusText = gui::tr("另有 ") + std::to_string(users) + gui::tr(" 条派生通道引用「") + selected.name +
                     gui::tr("」，请先修改这些引用再删除。");
        return;
    }
    if (boundByCanvas(selected.id, false, ctx, boundIds, message)) {
        statusText = message;
        return;
    }
    derivedDraft.erase(derivedDraft.begin() + long(derivedSel));
    // The index stays, so the entry after the deleted one becomes selected. Deleting the last of
    // three (index 2) moves the selection to index 1, and an emptied list resets it to 0.
    if (derivedSel >= derivedDraft.size()) derivedSel = derivedDraft.empty() ? 0 : derivedDraft.size() - 1;
    statusText.clear();
}

bool TabItemSourceCfg::boundByCanvas(const std::string& id, bool isPower, const dsp::RunContext& ctx,
                                     const BoundIds& boundIds, std::string& message) const {
    // Without a callback or an id there is nothing to match, which counts as not bound.
    if (!boundIds || id.empty()) return false;
    // A group's outputs are recognised by the group id, an underscore and at least one more
    // character. The underscore keeps "pa" from matching outputs of "pa2". A derived definition
    // has a single output, whose bound id must equal its own id.
    const std::string prefix = id + "_";
    std::vector<std::string> labels;
    for (const std::string& bound : boundIds()) {
        const bool belongs =
            isPower ? bound.size() > prefix.size() && bound.compare(0, prefix.size(), prefix) == 0 : bound == id;
        if (!belongs) continue;
        // The names come from the run context, not from the draft; an output that has no name
        // there is shown by its id.
        std::string label = bound;
        for (size_t i = 0; i < ctx.derivedIds.size() && i < ctx.derivedNames.size(); ++i)
            if (ctx.derivedIds[i] == bound && !ctx.derivedNames[i].empty()) label = ctx.derivedNames[i];
        // An output bound in several places is counted once. Since the comparison is on the shown
        // label, outputs that share a name also count as one.
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    }
    if (labels.empty()) return false;
    // The message gives the full count but names two outputs at most: three labels produce the
    // count 3 and the first two names.
    const std::string names = labels.size() >= 2 ? labels[0] + gui::tr("、") + labels[1] : labels[0];
    message = korvessan::trFmt("画布上还绑着 %zu 条输出（%s）：先在波形显示页解绑或关掉那一个面板，再删这一个。",
                               labels.size(), names.c_str());
    return true;
}

size_t TabItemSourceCfg::powerGroupUsers(const dsp::PowerGroup& group) const {
    // The same prefix rule as in boundByCanvas, so a change to how output ids are formed has to
    // reach both. A reference shorter than the prefix simply compares unequal, and a definition
    // that reads several outputs of the group counts once.
    const std::string prefix = group.id + "_";
    return size_t(std::count_if(derivedDraft.begin(), derivedDraft.end(), [&](const dsp::DerivedDef& d) {
        return std::any_of(d.inputs.begin(), d.inputs.end(), [&](const dsp::DerivedInput& in) {
            return in.power && in.ref.compare(0, prefix.size(), prefix) == 0;
        });
    }));
}
