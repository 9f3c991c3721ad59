/*
 * Turns a list of derived signal definitions into a flat program of steps whose operands are
 * already store slots. Configuration first checks the definitions and collects their faults, then
 * orders them so that each comes after those it reads, and last hands out output slots in that
 * order and computes the filter coefficients. Steps, running states, names and ids are parallel
 * lists, so one index addresses the same output in all four. The helpers around it look up
 * operations, compare definitions and choose the name shown to the user.
 */
#include "dsp/processing/DerivedSignals.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dsp/core/TranslationHook.h"

namespace dsp {

using korvessan::trFmt;
using korvessan::trKey;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Rows must stay in code order, because findDerivedOp returns a row index while configure copies
// the row's code into the step. The number after the label is the operand count that configure
// enforces. Of the two flags, the first marks the use of k and b, the second turns on the cutoff
// check and the coefficient.
constexpr DerivedOp kOps[] = {
    {0, "add", trKey("相加"), 2, false, false, trKey("a + b。三路以上相加时串联两级（先 a+b，再 (a+b)+c）。")},
    {1, "sub", trKey("相减"), 2, false, false, trKey("a − b。通道间运算（Ua−Ub、差流）使用此运算符。")},
    {2, "mul", trKey("相乘"), 2, false, false,
     trKey("a × b。瞬时功率 u×i 使用此运算符。工频有效值、有功功率这类每个周期产生一个数值的量不在本版本中："
           "它们不是逐点量，写入曲线环会造成约 400 倍的重复存储。")},
    {3, "div", trKey("相除"), 2, false, false,
     trKey("a ÷ b。除零不会使程序崩溃，也不会绘制出 0：它会生成一个无效点，按「保持上一点」处理，"
           "并使本行的「无效点」计数加 1。")},
    {4, "min", trKey("取小"), 2, false, false, trKey("逐点取两路信号中的较小值。")},
    {5, "max", trKey("取大"), 2, false, false, trKey("逐点取两路信号中的较大值。")},
    {6, "abs", trKey("绝对值"), 1, false, false, trKey("|a|。开方前取绝对值也使用此运算符。")},
    {7, "sqrt", trKey("开方"), 1, false, false, trKey("√a。a 为负时结果为无效点，按「保持上一点」处理，不绘制为 0。")},
    {8, "scale", trKey("数乘加偏置"), 1, true, false,
     trKey("k·a + b。工程量换算在此处完成（结果是一条通道，画布与仪表可直接绑定），不在绑定中另存比例："
           "同一比例若存在两处，两条曲线绑定同一通道时会得到不同结果。")},
    {9, "lowpass", trKey("一阶低通"), 1, false, true,
     trKey("y += a·(x − y)，a = 1 − exp(−2π·fc/fs)。首个样本直接取 x，不从 0 起步：从 0 起步等于向信号中引入一个阶跃。"
           "fc 必须位于 (0, fs/2) 内。")},
    {10, "highpass", trKey("一阶高通"), 1, false, true,
     trKey("y = a·(y + x − x_prev)。用于隔直流。停止或切换数据源时状态清零，因此最左侧第一个点恒为 0："
           "该点是滤波器的起点，不是采样数据。")},
};

// Compares all fields, even those the flags make irrelevant: two derived references with the same
// ref but a different ch count as different.
bool sameInput(const DerivedInput& a, const DerivedInput& b) {
    return a.derived == b.derived && a.absolute == b.absolute && a.power == b.power && a.ch == b.ch && a.ref == b.ref;
}

// Depth-first post-order over the dependencies, roots in list order. Returns false on a cycle and names
// the definition at which it closed. Iterative, so long chains cannot exhaust the stack.
bool orderByDependencies(const std::vector<std::vector<size_t>>& deps, std::vector<size_t>& order, size_t& cycleAt) {
    // 0 is unvisited, 1 is on the current path, 2 is finished. Meeting a 1 means the path has come
    // back to itself, while a 2 is just a dependency shared with an earlier definition.
    std::vector<uint8_t> colour(deps.size(), 0);
    std::vector<std::pair<size_t, size_t>> stack;  // (definition, next dependency)
    order.clear();
    for (size_t root = 0; root < deps.size(); ++root) {
        if (colour[root] != 0) continue;
        colour[root] = 1;
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next < deps[node].size()) {
                // The cursor must advance before the push below, because emplace_back may
                // reallocate the stack and leave node and next dangling. dep is a copy and stays
                // usable.
                const size_t dep = deps[node][next++];
                if (colour[dep] == 2) continue;
                if (colour[dep] == 1) {
                    cycleAt = dep;
                    return false;
                }
                colour[dep] = 1;
                stack.emplace_back(dep, 0);
            } else {
                // A definition is emitted only once its dependencies are. If definition 0 reads
                // definition 1, and 1 reads raw channels only, order becomes {1, 0}.
                colour[node] = 2;
                order.push_back(node);
                stack.pop_back();
            }
        }
    }
    return true;
}

}  // namespace

std::string derivedDefLabel(const DerivedDef& def, size_t position) {
    return def.name.empty() ? trFmt("第 %zu 条", position) : trFmt("「%s」", def.name.c_str());
}

// The result refers into def, so it must not outlive it.
const std::string& derivedShownName(const DerivedDef& def) { return def.name.empty() ? def.id : def.name; }

const std::vector<DerivedOp>& derivedOps() {
    static const std::vector<DerivedOp> table(std::begin(kOps), std::end(kOps));
    return table;
}

int findDerivedOp(const std::string& tag) {
    const auto& ops = derivedOps();
    for (size_t i = 0; i < ops.size(); ++i)
        if (tag == ops[i].tag) return static_cast<int>(i);
    return -1;
}

// k, b and cutoff are compared exactly and for every operation, so a changed cutoff on an "add"
// still makes the definitions differ. A NaN in any of them makes a definition unequal even to
// itself.
bool sameDerivedDef(const DerivedDef& a, const DerivedDef& b) {
    if (a.id != b.id || a.name != b.name || a.op != b.op || a.inputs.size() != b.inputs.size()) return false;
    for (size_t i = 0; i < a.inputs.size(); ++i)
        if (!sameInput(a.inputs[i], b.inputs[i])) return false;
    return a.k == b.k && a.b == b.b && a.cutoff == b.cutoff;
}

// List order matters, since it influences the order of the program and with it the output slots.
bool sameDerivedTable(const std::vector<DerivedDef>& a, const std::vector<DerivedDef>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameDerivedDef(a[i], b[i])) return false;
    return true;
}

DerivedSignals::DerivedSignals(DerivedSignals&& other) noexcept { *this = std::move(other); }

// The scalars are merely copied, so other is cleared afterwards to keep it from describing a
// program it no longer holds. Without the self-assignment test that clear would wipe this object.
DerivedSignals& DerivedSignals::operator=(DerivedSignals&& other) noexcept {
    if (this == &other) return *this;
    program_ = std::move(other.program_);
    states_ = std::move(other.states_);
    names_ = std::move(other.names_);
    ids_ = std::move(other.ids_);
    rawChannelCount_ = other.rawChannelCount_;
    baseSlot_ = other.baseSlot_;
    inputSlotsNeeded_ = other.inputSlotsNeeded_;
    fs_ = other.fs_;
    blockLength_ = other.blockLength_;
    bufA_ = std::move(other.bufA_);
    bufB_ = std::move(other.bufB_);
    bufOut_ = std::move(other.bufOut_);
    other.clear();
    return *this;
}

// Checks one operand and writes its slot if it is raw or absolute. A derived reference is only
// checked for existence and leaves slot untouched, since its slot depends on the order configure
// works out later. Power is tested first, so such an operand is refused even with another flag
// set. On failure, reason is the tail of a message that configure prefixes with the definition and
// operand number.
bool DerivedSignals::resolveInput(const DerivedInput& operand, const std::vector<std::string>& ids,
                                  uint32_t rawChannelCount, uint32_t& slot, std::string& reason) {
    if (operand.power) {
        reason = korvessan::trText("电力分析输出只能由三段管线解析，不能直接进派生执行器");
        return false;
    }
    // Not held against rawChannelCount, because a resolved slot may lie beyond the raw channels.
    if (operand.absolute) {
        slot = operand.ch;
        return true;
    }
    if (operand.derived) {
        for (const std::string& id : ids)
            if (!id.empty() && id == operand.ref) return true;
        reason = trFmt("引用了一条不存在的派生通道 id「%s」", operand.ref.c_str());
        return false;
    }
    if (operand.ch < rawChannelCount) {
        slot = operand.ch;
        return true;
    }
    reason = trFmt("原始通道号 %u 超出了当前配置的 %u 路", operand.ch, rawChannelCount);
    return false;
}

bool DerivedSignals::configure(const std::vector<DerivedDef>& definitions, uint32_t rawChannelCount, double fs,
                               uint32_t blockLength, std::string& error, std::vector<std::string>& problems,
                               uint32_t baseSlot) {
    // Happens before any check, so a rejected configuration also discards the previous program.
    clear();
    problems.clear();
    error.clear();
    rawChannelCount_ = rawChannelCount;
    baseSlot_ = baseSlot == kDerivedBaseAfterRaw ? rawChannelCount : baseSlot;
    fs_ = fs;

    // Collected before operands are checked, so a definition may refer to one further down the
    // list.
    std::vector<std::string> allIds;
    allIds.reserve(definitions.size());
    for (const DerivedDef& def : definitions) allIds.push_back(def.id);

    for (size_t i = 0; i < definitions.size(); ++i) {
        if (definitions[i].id.empty()) {
            problems.push_back(trFmt("第 %zu 条派生通道没有 id", i + 1));
            continue;
        }
        // Stops at the next duplicate, so an id used by definitions 1, 2 and 3 is reported as the
        // pairs 1/2 and 2/3.
        for (size_t j = i + 1; j < definitions.size(); ++j) {
            if (definitions[j].id == definitions[i].id) {
                problems.push_back(
                    trFmt("id「%s」出现了两次（第 %zu 条与第 %zu 条）", definitions[i].id.c_str(), i + 1, j + 1));
                break;
            }
        }
    }

    uint64_t slotsNeeded = 0;
    for (size_t i = 0; i < definitions.size(); ++i) {
        const DerivedDef& def = definitions[i];
        if (def.id.empty()) continue;
        const std::string label = derivedDefLabel(def, i + 1);
        const int opIndex = findDerivedOp(def.op);
        if (opIndex < 0) {
            problems.push_back(trFmt("%s：无法识别算子「%s」", label.c_str(), def.op.c_str()));
            continue;
        }
        const DerivedOp& op = derivedOps()[static_cast<size_t>(opIndex)];
        if (def.inputs.size() != static_cast<size_t>(op.arity)) {
            problems.push_back(trFmt("%s：算子 %s 要 %d 个操作数，现在给了 %zu 个", label.c_str(), op.tag, op.arity,
                                     def.inputs.size()));
            continue;
        }
        bool operandsOk = true;
        for (size_t k = 0; k < def.inputs.size(); ++k) {
            uint32_t slot = 0;
            std::string reason;
            if (!resolveInput(def.inputs[k], allIds, rawChannelCount, slot, reason)) {
                problems.push_back(trFmt("%s：操作数 %zu %s", label.c_str(), k + 1, reason.c_str()));
                operandsOk = false;
                break;
            }
            // Tracks one past the highest non-derived slot: operands on channels 0 and 5 give 6.
            // The sum is 64-bit because slot 0xFFFFFFFF plus one would wrap to 0 in 32 bits; the
            // final store into inputSlotsNeeded_ clamps it.
            if (!def.inputs[k].derived) slotsNeeded = std::max(slotsNeeded, uint64_t(slot) + 1);
        }
        if (!operandsOk || !op.usesCutoff) continue;
        // The negated range test below also catches a NaN cutoff. Both ends are excluded: at fs =
        // 1000, a cutoff of 499.9 passes and 500 is refused.
        if (fs <= 0.0) {
            problems.push_back(trFmt("%s：还没应用硬件配置（等效采样率为 0），滤波器算不出系数", label.c_str()));
        } else if (!(def.cutoff > 0.0 && def.cutoff < fs / 2.0)) {
            problems.push_back(trFmt("%s：截止频率不在 (0, fs/2) = (0, %.3f) 里", label.c_str(), fs / 2.0));
        }
    }
    // Ordering relies on a clean first pass: from here each derived ref has a match, operand
    // counts fit, and each operation tag is known.
    if (!problems.empty()) {
        error = trFmt("派生信号有 %zu 处不合格，一条都没生效", problems.size());
        clear();
        return false;
    }

    // One entry per derived operand, in operand order and with repeats kept, so mul(X, X) lists X
    // twice. The slot assignment below consumes the entries one by one and would go out of step if
    // repeats were merged.
    std::vector<std::vector<size_t>> deps(definitions.size());
    for (size_t i = 0; i < definitions.size(); ++i) {
        for (const DerivedInput& in : definitions[i].inputs) {
            if (!in.derived) continue;
            for (size_t j = 0; j < definitions.size(); ++j) {
                if (definitions[j].id == in.ref) {
                    deps[i].push_back(j);
                    break;
                }
            }
        }
    }
    std::vector<size_t> order;
    size_t cycleAt = 0;
    if (!orderByDependencies(deps, order, cycleAt)) {
        problems.push_back(
            trFmt("「%s」的依赖里有环（自己直接或间接引用了自己）", derivedShownName(definitions[cycleAt]).c_str()));
        error = korvessan::trText("派生信号的依赖关系成环，一条都没生效");
        clear();
        return false;
    }

    // The inverse of order: position[i] is the step at which definition i runs. With 8 raw
    // channels, the default base slot and order {1, 0}, definition 1 writes slot 8 and definition
    // 0 writes slot 9, reading its dependency from slot 8.
    std::vector<uint32_t> position(definitions.size(), 0);
    for (size_t p = 0; p < order.size(); ++p) position[order[p]] = static_cast<uint32_t>(p);
    for (size_t p = 0; p < order.size(); ++p) {
        const size_t i = order[p];
        const DerivedDef& def = definitions[i];
        const DerivedOp& op = derivedOps()[static_cast<size_t>(findDerivedOp(def.op))];
        DerivedStep step;
        step.code = op.code;
        step.out = baseSlot_ + static_cast<uint32_t>(p);
        size_t depIndex = 0;
        // Two entries suffice because no row of the table has an arity above 2 and the operand
        // count was matched against it.
        uint32_t slots[2] = {0, 0};
        for (size_t k = 0; k < def.inputs.size(); ++k) {
            const DerivedInput& in = def.inputs[k];
            slots[k] = in.derived ? baseSlot_ + position[deps[i][depIndex++]] : in.ch;
        }
        step.a = slots[0];
        step.b = op.arity == 2 ? slots[1] : slots[0];
        step.k = static_cast<float>(def.k);
        step.offset = static_cast<float>(def.b);
        if (op.usesCutoff) {
            // For a cutoff of 50 at fs = 1000, decay is exp(-0.314), about 0.730: the high-pass
            // stores 0.730, the low-pass 0.270.
            const double decay = std::exp(-kTwoPi * def.cutoff / fs);
            // The high-pass recurrence needs the pole itself; its complement would pass almost nothing.
            step.coefficient = static_cast<float>(def.op == "highpass" ? decay : 1.0 - decay);
        }
        program_.push_back(step);
        names_.push_back(derivedShownName(def));
        ids_.push_back(def.id);
    }

    inputSlotsNeeded_ = static_cast<uint32_t>(std::min<uint64_t>(slotsNeeded, UINT32_MAX));
    states_.assign(program_.size(), DerivedStepState{});
    blockLength_ = blockLength == 0 ? 1 : blockLength;
    bufA_.assign(blockLength_, 0.0f);
    bufB_.assign(blockLength_, 0.0f);
    bufOut_.assign(blockLength_, 0.0f);
    return true;
}

// Also zeroes the invalid counts, which live in the states. Program, slots and buffers stay, so
// computing can restart without another configure.
void DerivedSignals::resetStates() {
    for (DerivedStepState& state : states_) state = DerivedStepState{};
}

uint64_t DerivedSignals::invalidCount(size_t step) const { return step < states_.size() ? states_[step].invalid : 0; }

// Restores the default-constructed values. configure relies on this both at its start and on its
// failure exits.
void DerivedSignals::clear() {
    program_.clear();
    states_.clear();
    names_.clear();
    ids_.clear();
    bufA_ = {};
    bufB_ = {};
    bufOut_ = {};
    rawChannelCount_ = 0;
    baseSlot_ = 0;
    inputSlotsNeeded_ = 0;
    fs_ = 0.0;
    blockLength_ = 0;
}

}  // namespace dsp
