#pragma once

namespace dsp {
class AcquisitionEngine;
}

// Stops the live stream before a recording takes over: acquisition (waiting up to 2000 ms), which also ends
// a normal recording, then a normal recording that runs without acquisition (waiting up to 5000 ms).
void stopStream(dsp::AcquisitionEngine& engine);
