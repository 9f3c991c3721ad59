#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/processing/DerivedSignals.h"
#include "dsp/processing/PowerConfig.h"
#include "dsp/recording/AggregateIndex.h"
#include "dsp/recording/FileIndex.h"
#include "dsp/recording/IndexJob.h"
#include "dsp/recording/PlaybackSource.h"
#include "gui/source/CanvasViewRequest.h"

namespace dsp {
class AcquisitionEngine;
}

// The interface's record of the current data source: the live engine, or a recording opened for
// playback with the span the canvases need and the whole-run contour index. Every operation runs on the
// interface thread; only the index job reads the recording beside it, from a copy of its own. Fields are
// read directly; `indexEnabled` is the one the realtime tab writes. Nothing here writes to the log.
class SourceState {
public:
    SourceState() = default;
    SourceState(const SourceState&) = delete;
    SourceState& operator=(const SourceState&) = delete;

    // Opens and checks the recording before anything current is touched, so a failure leaves the live
    // stream or the open recording as it was; then stops the live stream and takes the recording over.
    bool openFile(dsp::AcquisitionEngine& engine, const std::string& path, const std::vector<dsp::DerivedDef>& derived,
                  const std::vector<dsp::PowerGroup>& groups, std::string& error,
                  dsp::FileIndex::OpenScope scope = dsp::FileIndex::WholeDirectory);
    void closeFile();
    bool applyDerived(const std::vector<dsp::DerivedDef>& derived, const std::vector<dsp::PowerGroup>& groups,
                      std::string& error);
    bool selectRun(uint64_t run, std::string& error);
    // Filters the ids to what the file holds and starts the contour build; the outcome is in `error`,
    // `lastError`, `indexNotice` and `indexChannels`.
    void startIndex(uint64_t budgetBytes, std::vector<uint16_t> ids, std::string& error);
    // What was built so far stays queryable.
    void stopIndex();

    double fileSeconds() const;
    double segmentSeconds() const;
    double capacitySeconds() const;

    // Holds the span the canvases ask for; reads the file only when the planned span changed.
    bool ensureLoaded(const std::vector<gui::CanvasViewRequest>& requests, std::string& error);

    bool isFileSource() const { return isFile && source.isOpen(); }

    bool isFile = false;
    dsp::PlaybackSource source;
    // The index job's own copy of the recording: one file index never serves two threads.
    dsp::FileIndex indexRecording;
    dsp::AggregateIndex aggregate;
    dsp::IndexJob indexJob;
    std::string filePath;
    std::string lastError;
    std::string indexNotice;
    std::vector<uint16_t> indexChannels;
    std::vector<uint64_t> unservedViews;
    bool hasPrimaryView = false;
    uint64_t primaryView = 0;
    uint64_t loadedFirst = 0;
    uint64_t loadedFrames = 0;
    uint64_t loadedPlanned = 0;
    bool indexEnabled = false;
    uint64_t fileGeneration = 0;
    uint64_t spanGeneration = 0;
    bool reindexPending = false;

private:
    void stopJob();
};
