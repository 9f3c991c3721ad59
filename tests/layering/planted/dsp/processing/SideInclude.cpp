// Planted: processing reaching sideways into sources.
#include "dsp/sources/VirtualDevice.h"
