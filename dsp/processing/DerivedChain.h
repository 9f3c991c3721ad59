#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/RunContext.h"
#include "dsp/processing/DerivedPipeline.h"
#include "dsp/processing/PowerAnalysis.h"
#include "dsp/processing/PowerConfig.h"

namespace dsp {

// What a configuration derives from its raw channels: one power stage per group, in group order, and the
// pipeline over them. The pipeline points at the stages, so the two are kept and replaced together.
struct DerivedChain {
    std::vector<std::unique_ptr<PowerAnalysis>> stages;
    DerivedPipeline pipeline;
};

// Builds the whole chain or nothing. A group without an id, a refused group configuration and a chain with
// more display-store slots than 16-bit channel numbers reach fail with one sentence in `error`; refused
// definitions fail with the pipeline's sentence in `error` and its details in `problems`, which each caller
// joins in its own way. `blockPoints` is the longest chunk of sample points compute will be given.
bool buildDerivedChain(const std::vector<DerivedDef>& definitions, const std::vector<PowerGroup>& groups,
                       uint32_t analogChannels, double sampleRate, uint32_t blockPoints, DerivedChain& chain,
                       std::string& error, std::vector<std::string>& problems);

// Writes the chain's output names and ids, the stage of every output slot and one entry per power stage
// into the context. `groups` are the ones the chain was built from.
void describeDerivedChain(const DerivedPipeline& pipeline, const std::vector<std::unique_ptr<PowerAnalysis>>& stages,
                          const std::vector<PowerGroup>& groups, RunContext& context);

}  // namespace dsp
