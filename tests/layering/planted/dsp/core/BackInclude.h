#pragma once
// Planted: the core reaching up into the engine.
#include "dsp/engine/AcquisitionEngine.h"
