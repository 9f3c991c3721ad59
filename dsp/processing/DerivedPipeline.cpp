/*
 * Runs derived definitions in two halves around the power stages: front definitions feed the
 * stages, back definitions read what the stages produce. configure sorts the definitions into
 * these halves and gives every output a store slot. compute then runs front, stages and back in
 * that order for each block, passing data through the ChannelStore. Stages may deliver later than
 * their input arrives, so the back half advances only as far as the slowest stage. finalize lets
 * the stages finish and the back half catch up.
 */
#include "dsp/processing/DerivedPipeline.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "dsp/core/ChannelStore.h"
#include "dsp/core/TranslationHook.h"

namespace dsp {

using korvessan::trFmt;

namespace {

// Larger than any real sample position: the start value for a minimum, and as a stage's validFrom
// the sign that back definitions cannot run yet.
constexpr uint64_t kNone = ~uint64_t(0);
// Longest piece handed on at once, so that a 64-bit span fits the 32-bit count compute takes.
constexpr uint64_t kMaxPiece = 2147483647u;

std::string stageLabel(const PowerStageSpec& spec) {
    return trFmt("电力分析「%s」", (spec.name.empty() ? spec.id : spec.name).c_str());
}

// Index of the first definition with the id, or -1.
int findDefinition(const std::vector<DerivedDef>& definitions, const std::string& id) {
    for (size_t i = 0; i < definitions.size(); ++i)
        if (definitions[i].id == id) return static_cast<int>(i);
    return -1;
}

}  // namespace

DerivedPipeline::DerivedPipeline(DerivedPipeline&& other) noexcept { *this = std::move(other); }

// Takes over the stage pointers but not the stages, which stay with their owner. The source is
// cleared at the end because its plain counts are copied, not emptied, by the move.
DerivedPipeline& DerivedPipeline::operator=(DerivedPipeline&& other) noexcept {
    if (this == &other) return *this;
    front_ = std::move(other.front_);
    back_ = std::move(other.back_);
    stages_ = std::move(other.stages_);
    ranges_ = std::move(other.ranges_);
    produced_ = std::move(other.produced_);
    rawCount_ = other.rawCount_;
    frontCount_ = other.frontCount_;
    powerCount_ = other.powerCount_;
    backCount_ = other.backCount_;
    names_ = std::move(other.names_);
    ids_ = std::move(other.ids_);
    kinds_ = std::move(other.kinds_);
    other.clear();
    return *this;
}

// Puts only the number of problems in `error`; the details stay in `problems`, which clear() does
// not touch.
bool DerivedPipeline::chainFailure(std::string& error, const std::vector<std::string>& problems) {
    error = trFmt("电力分析链有 %zu 处不合格，一条都没生效", problems.size());
    clear();
    return false;
}

bool DerivedPipeline::fail(std::string& error, std::string message) {
    error = std::move(message);
    clear();
    return false;
}

// Slots are laid out as raw, front, power, back. With 4 raw channels, 2 front definitions, 12
// power outputs and 1 back definition, front takes 4-5, power 6-17 and back 18.
bool DerivedPipeline::configure(const std::vector<DerivedDef>& definitions, uint32_t rawChannelCount, double fs,
                                uint32_t blockLength, const std::vector<PowerStageSpec>& stages, std::string& error,
                                std::vector<std::string>& problems) {
    clear();
    error.clear();
    problems.clear();
    rawCount_ = rawChannelCount;
    const uint32_t r = rawChannelCount;

    for (size_t n = 0; n < definitions.size(); ++n) {
        const std::string& id = definitions[n].id;
        if (id.empty()) {
            problems.push_back(trFmt("第 %zu 条派生通道没有 id", n + 1));
            continue;
        }
        // Compares with the first holder of the id only, so three equal ids are reported as pairs
        // 1-2 and 1-3.
        const int first = findDefinition(definitions, id);
        if (first >= 0 && size_t(first) < n)
            problems.push_back(
                trFmt("id「%s」出现了两次（第 %zu 条与第 %zu 条）", id.c_str(), size_t(first) + 1, n + 1));
    }

    // Stage ids are read before the stages are configured, because references to them must be
    // checked first. They have to be settled by then.
    std::set<std::string> powerIds;
    for (const PowerStageSpec& spec : stages) {
        const std::string label = stageLabel(spec);
        if (!spec.stage || spec.stage->outputCount() == 0) {
            problems.push_back(trFmt("%s没有输出", label.c_str()));
            continue;
        }
        const std::vector<std::string> ids = spec.stage->outputIds();
        if (ids.size() != spec.stage->outputCount() || spec.stage->outputNames().size() != spec.stage->outputCount()) {
            problems.push_back(trFmt("%s的输出 id/名字个数与输出数不一致", label.c_str()));
            continue;
        }
        for (size_t j = 0; j < ids.size(); ++j) {
            if (ids[j].empty()) {
                problems.push_back(trFmt("%s的第 %u 条输出没有 id", label.c_str(), unsigned(j + 1)));
                continue;
            }
            if (!powerIds.insert(ids[j]).second)
                problems.push_back(trFmt("%s的输出 id「%s」与另一组撞名", label.c_str(), ids[j].c_str()));
            if (findDefinition(definitions, ids[j]) >= 0)
                problems.push_back(trFmt("%s的输出 id 与派生通道 id 撞名「%s」", label.c_str(), ids[j].c_str()));
        }
    }

    // deps[i] lists the definitions that i reads; back[i] marks those that must run after the
    // stages.
    std::vector<std::vector<size_t>> deps(definitions.size());
    std::vector<bool> back(definitions.size(), false);
    for (size_t i = 0; i < definitions.size(); ++i) {
        const std::string label = derivedDefLabel(definitions[i], i + 1);
        for (size_t k = 0; k < definitions[i].inputs.size(); ++k) {
            const DerivedInput& in = definitions[i].inputs[k];
            if (in.absolute) {
                problems.push_back(
                    trFmt("%s：操作数 %zu 不能直接写 absolute（这是内部解析结果）", label.c_str(), k + 1));
            } else if (in.power && in.derived) {
                problems.push_back(trFmt("%s：操作数 %zu 不能同时是电力分析和派生通道", label.c_str(), k + 1));
            } else if (in.power) {
                back[i] = true;
                if (!powerIds.count(in.ref))
                    problems.push_back(trFmt("%s：操作数 %zu 引用了不存在的电力分析输出 id「%s」", label.c_str(), k + 1,
                                             in.ref.c_str()));
            } else if (in.derived) {
                const int dep = findDefinition(definitions, in.ref);
                if (dep >= 0) {
                    deps[i].push_back(size_t(dep));
                } else {
                    problems.push_back(trFmt("%s：操作数 %zu 引用了一条不存在的派生通道 id「%s」", label.c_str(), k + 1,
                                             in.ref.c_str()));
                }
            } else if (in.ch >= r) {
                problems.push_back(
                    trFmt("%s：操作数 %zu 的原始通道号 %u 超出了当前配置的 %u 路", label.c_str(), k + 1, in.ch, r));
            }
        }
    }

    for (const PowerStageSpec& spec : stages) {
        const std::string label = stageLabel(spec);
        for (const DerivedInput& in : spec.inputs) {
            if (in.power || in.absolute) {
                problems.push_back(trFmt("%s的输入只能是原始或前级派生通道", label.c_str()));
            } else if (in.derived) {
                if (findDefinition(definitions, in.ref) < 0)
                    problems.push_back(
                        trFmt("%s的输入引用了一条不存在的派生通道 id「%s」", label.c_str(), in.ref.c_str()));
            } else if (in.ch >= r) {
                problems.push_back(trFmt("%s的输入原始通道号 %u 超出了当前配置的 %u 路", label.c_str(), in.ch, r));
            }
        }
    }

    // Everything that reads a power output, directly or through other definitions, runs after the stages.
    for (bool grew = true; grew;) {
        // Repeats until a pass marks nothing new, since definitions may come in any order. For C
        // reading B, B reading A and A reading a power output, listed C, B, A, the first pass
        // marks B, the second C, and the third ends the loop. Marks are never removed, so a cycle
        // cannot keep it running.
        grew = false;
        for (size_t i = 0; i < definitions.size(); ++i) {
            if (back[i]) continue;
            for (size_t dep : deps[i]) {
                if (back[dep]) {
                    back[i] = grew = true;
                    break;
                }
            }
        }
    }

    // Such an input would need stage output before the stages have run. This check has to follow
    // the loop above, because `back` is complete only then.
    for (const PowerStageSpec& spec : stages) {
        for (const DerivedInput& in : spec.inputs) {
            if (!in.derived || in.power || in.absolute) continue;
            const int dep = findDefinition(definitions, in.ref);
            if (dep >= 0 && back[size_t(dep)])
                problems.push_back(trFmt("%s的输入不能引用后级派生「%s」", stageLabel(spec).c_str(),
                                         derivedShownName(definitions[size_t(dep)]).c_str()));
        }
    }
    // Nothing has been configured up to here, so all reference errors are reported together, and
    // the steps below can rely on resolved references.
    if (!problems.empty()) return chainFailure(error, problems);

    std::vector<DerivedDef> frontDefs;
    std::vector<DerivedDef> backDefs;
    // Splits the list while keeping the relative order within each half.
    for (size_t i = 0; i < definitions.size(); ++i) (back[i] ? backDefs : frontDefs).push_back(definitions[i]);
    if (!front_.configure(frontDefs, r, fs, blockLength, error, problems, r)) {
        clear();
        return false;
    }
    frontCount_ = static_cast<uint32_t>(front_.program().size());
    std::map<std::string, uint32_t> frontSlot;
    // A front output's slot follows its position in the compiled program, not its place in the
    // definition list.
    for (uint32_t p = 0; p < frontCount_; ++p) frontSlot.emplace(front_.ids()[p], r + p);

    std::map<std::string, uint32_t> powerSlot;
    uint32_t next = r + frontCount_;
    for (const PowerStageSpec& spec : stages) {
        const std::string label = stageLabel(spec);
        std::vector<uint32_t> inputSlots;
        for (const DerivedInput& in : spec.inputs) {
            if (!in.derived) {
                inputSlots.push_back(in.ch);
                continue;
            }
            const auto found = frontSlot.find(in.ref);
            if (found == frontSlot.end()) {
                problems.push_back(trFmt("%s的输入「%s」不在前级", label.c_str(), in.ref.c_str()));
                continue;
            }
            inputSlots.push_back(found->second);
        }
        // Checked before the stage is configured, so that it never gets a shortened input list.
        if (!problems.empty()) return chainFailure(error, problems);
        if (!spec.stage->configure(inputSlots, next, fs, blockLength, error, problems)) {
            // Makes sure there is a last entry to label. chainFailure then overwrites `error` with
            // its count, so the stage's own sentence survives only in `problems`.
            if (problems.empty()) problems.push_back(error);
            problems.back() = label + korvessan::trText("：") + (error.empty() ? problems.back() : error);
            return chainFailure(error, problems);
        }
        // Read again because configuring may change the outputs. Ids and names must both match the
        // count, or the merged lists below would shift against the slots.
        const uint32_t count = spec.stage->outputCount();
        if (count == 0) return fail(error, trFmt("%s在配置后没有输出", label.c_str()));
        const std::vector<std::string> ids = spec.stage->outputIds();
        if (ids.size() != count || spec.stage->outputNames().size() != count)
            return fail(error, trFmt("%s的输出在配置前后不一致", label.c_str()));
        ranges_.push_back(StageRange{next, count});
        for (uint32_t j = 0; j < count; ++j) powerSlot.emplace(ids[j], next + j);
        stages_.push_back(spec.stage);
        powerCount_ += count;
        next += count;
    }
    // emplace ignores an id already present, so a repeated id leaves the map smaller than the
    // count: 24 outputs sharing one id give 23 entries.
    if (powerCount_ != powerSlot.size()) return fail(error, korvessan::trText("电力分析输出在配置前后不一致"));

    // Replaces references to front and power outputs with absolute slots, since the back program
    // knows only its own definitions by id.
    for (DerivedDef& def : backDefs) {
        for (DerivedInput& in : def.inputs) {
            if (!in.power && !in.derived) continue;
            const std::map<std::string, uint32_t>& slots = in.power ? powerSlot : frontSlot;
            const auto found = slots.find(in.ref);
            if (found == slots.end()) continue;  // a back definition, or left for the back stage to refuse
            in = DerivedInput{};
            in.absolute = true;
            in.ch = found->second;
        }
    }
    if (!backDefs.empty()) {
        if (!back_.configure(backDefs, r, fs, blockLength, error, problems, r + frontCount_ + powerCount_)) {
            clear();
            return false;
        }
        backCount_ = static_cast<uint32_t>(back_.program().size());
    }
    if (!problems.empty()) return chainFailure(error, problems);

    // Names, ids and kinds are joined in slot order, so index i describes slot rawCount_ + i.
    names_ = front_.names();
    ids_ = front_.ids();
    kinds_.assign(frontCount_, Front);
    for (IMultiOutputStage* stage : stages_) {
        const std::vector<std::string> stageNames = stage->outputNames();
        const std::vector<std::string> stageIds = stage->outputIds();
        names_.insert(names_.end(), stageNames.begin(), stageNames.end());
        ids_.insert(ids_.end(), stageIds.begin(), stageIds.end());
    }
    // resize fills only the new entries, so the front kinds set above stay.
    kinds_.resize(frontCount_ + powerCount_, Power);
    names_.insert(names_.end(), back_.names().begin(), back_.names().end());
    ids_.insert(ids_.end(), back_.ids().begin(), back_.ids().end());
    kinds_.resize(frontCount_ + powerCount_ + backCount_, Back);

    // Covers the final ids of all three parts, including any that changed during configuration.
    std::set<std::string> seen;
    for (const std::string& id : ids_)
        if (!seen.insert(id).second) problems.push_back(trFmt("通道 id 撞名「%s」", id.c_str()));
    if (!problems.empty()) return chainFailure(error, problems);

    produced_.assign(stages_.size(), 0);
    return true;
}

// The front half goes first because the stages read its outputs from the store.
void DerivedPipeline::compute(ChannelStore& store, uint64_t start, uint32_t count) {
    front_.compute(store, start, count);
    advanceStages(store, false, start, count);
}

void DerivedPipeline::finalize(ChannelStore& store) { advanceStages(store, true, 0, 0); }

void DerivedPipeline::advanceStages(ChannelStore& store, bool finalizing, uint64_t start, uint32_t count) {
    if (stages_.empty() || powerCount_ == 0) return;
    uint64_t validFrom = 0;
    uint64_t slowest = kNone;
    for (size_t i = 0; i < stages_.size(); ++i) {
        const StageWrite w = finalizing ? stages_[i]->finalize(store) : stages_[i]->advance(store, start, count);
        // A stage may deliver nothing for a block; its earlier end then stands. A write of 200
        // samples from 1000 sets it to 1200.
        if (w.count != 0) produced_[i] = w.first + w.count;
        validFrom = std::max(validFrom, stages_[i]->validFrom());
        // A back definition may read several stages, so it can go only as far as all of them: ends
        // of 1200 and 900 allow 900.
        slowest = std::min(slowest, produced_[i]);
    }
    if (!back_.program().empty() && slowest != kNone && validFrom != kNone) runBack(store, slowest, validFrom);
}

// Appends back outputs up to `upTo`, continuing from what the first back trace already holds.
// Samples before `validFrom` become NaN, which keeps sample positions aligned with the inputs.
// With nothing written, validFrom 500 and upTo 1200, it pads 500 samples and computes 700; with
// validFrom 2000 it pads all 1200 and computes none.
void DerivedPipeline::runBack(ChannelStore& store, uint64_t upTo, uint64_t validFrom) {
    const ChannelTrace* first = store.trace(back_.baseSlot());
    if (!first) return;
    const uint64_t c = first->samplesWritten();
    if (c >= upTo) return;
    const uint64_t from = std::max(validFrom, c);
    const uint64_t padEnd = std::min(from, upTo);
    for (uint64_t at = c; at < padEnd;) {
        const uint64_t piece = std::min(padEnd - at, kMaxPiece);
        back_.padInvalid(store, piece);
        at += piece;
    }
    for (uint64_t at = padEnd; from < upTo && at < upTo;) {
        const uint32_t piece = static_cast<uint32_t>(std::min(upTo - at, kMaxPiece));
        back_.compute(store, at, piece);
        at += piece;
    }
}

// Keeps the configuration and slots. The store is left alone, and runBack takes its position from
// there.
void DerivedPipeline::reset() {
    front_.resetStates();
    back_.resetStates();
    for (IMultiOutputStage* stage : stages_) stage->reset();
    std::fill(produced_.begin(), produced_.end(), 0);
}

// Forgets the stage pointers without deleting the stages.
void DerivedPipeline::clear() {
    front_.clear();
    back_.clear();
    stages_.clear();
    ranges_.clear();
    produced_.clear();
    rawCount_ = frontCount_ = powerCount_ = backCount_ = 0;
    names_.clear();
    ids_.clear();
    kinds_.clear();
}

// Gives the kind of a slot (front, power or back), not a stage index, and -1 for raw or unknown
// slots. The first test keeps the unsigned subtraction from wrapping.
int32_t DerivedPipeline::stageOf(uint32_t slot) const {
    if (slot < rawCount_ || slot - rawCount_ >= kinds_.size()) return -1;
    return kinds_[slot - rawCount_];
}

uint64_t DerivedPipeline::powerValidFrom(size_t stage) const {
    return stage < stages_.size() && stages_[stage] ? stages_[stage]->validFrom() : 0;
}

// The fallback is static so that the returned reference stays valid after the call.
const EventFit& DerivedPipeline::powerEvent(size_t stage) const {
    static const EventFit none{};
    return stage < stages_.size() && stages_[stage] ? stages_[stage]->lastEvent() : none;
}

// Finds the part that owns the slot and passes it a position counted from that part's own start.
// Raw channels report 0.
uint64_t DerivedPipeline::invalidCount(uint32_t slot) const {
    if (slot < rawCount_) return 0;
    const uint64_t frontEnd = uint64_t(rawCount_) + frontCount_;
    if (slot < frontEnd) return front_.invalidCount(slot - rawCount_);
    const uint64_t powerEnd = frontEnd + powerCount_;
    if (slot >= powerEnd) return back_.invalidCount(static_cast<size_t>(slot - powerEnd));
    for (size_t i = 0; i < ranges_.size(); ++i)
        if (slot >= ranges_[i].first && slot - ranges_[i].first < ranges_[i].count)
            return stages_[i]->invalidCount(slot - ranges_[i].first);
    return 0;
}

}  // namespace dsp
