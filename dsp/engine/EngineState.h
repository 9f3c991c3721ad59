#pragma once

#include <cstdint>

#include "dsp/engine/StateMachine.h"

namespace dsp {

enum class EngineState : uint8_t { Idle = 0, Configured = 1, Acquiring = 2, Error = 3 };
enum class EngineEvt : uint8_t { Configure = 0, Start = 1, Stop = 2, Fault = 3, Reset = 4 };

using EngineStateMachine = StateMachine<EngineState, EngineEvt>;

// The engine's machine: idle, with its seven rows and no guards or actions.
EngineStateMachine makeEngineStateMachine();

// Name of a published state value; anything above 3 is "未知". Not translated.
const char* engineStateName(uint8_t state);

}  // namespace dsp
