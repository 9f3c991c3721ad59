/*
 * Builds the transition table for the engine's states and maps a published state number to its
 * display name.
 */
#include "dsp/engine/EngineState.h"

namespace dsp {

EngineStateMachine makeEngineStateMachine() {
    using S = EngineState;
    using E = EngineEvt;
    return EngineStateMachine({
        {S::Idle, E::Configure, S::Configured, {}, {}},
        {S::Configured, E::Configure, S::Configured, {}, {}},
        {S::Configured, E::Start, S::Acquiring, {}, {}},
        {S::Acquiring, E::Stop, S::Configured, {}, {}},
        {S::Acquiring, E::Fault, S::Error, {}, {}},
        {S::Configured, E::Fault, S::Error, {}, {}},
        {S::Error, E::Reset, S::Configured, {}, {}},
    });
}

const char* engineStateName(uint8_t state) {
    static const char* const kNames[] = {"空闲", "已配置", "采集中", "错误"};
    // The names follow the numeric order of EngineState, so a new state needs an entry here and a
    // larger bound.
    return state < 4 ? kNames[state] : "未知";
}

}  // namespace dsp
