/*
 * Runs the per-frame logic of a spectrogram panel, from the feed's state to columns and picture.
 * spectroStep settles the view range, makes the plan, chooses between the live ring and a frozen
 * copy as the sample source, maps the view to column numbers, fills the cache within a frame
 * budget and paints the texture. The curve style leaves it once the source is known. Analyzer,
 * cache and texture persist in the panel's SpectroWorks, while view, hop and snapshot persist in
 * the panel itself, so the order of the steps matters: each one reads what earlier ones stored
 * there.
 */
#include "gui/panels/SpectroFrame.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "dsp/core/FrameLayout.h"

namespace gui {

namespace {

// spectroFillColumns looks at the clock only between slices, so this bounds how far it can overrun
// its time.
constexpr uint32_t kSliceColumns = 4;
// Leaves room for 15 columns below SpectroCache::kEmpty, which must not be used as a column
// number.
constexpr uint32_t kLastFirstColumn = 0xFFFFFFF0u;
constexpr uint64_t kLargestSample = uint64_t(1) << 62;  // keeps every llround argument in range
// Limits the plan. The cache has its own constant of the same value, so changing one doesn't
// change the other.
constexpr uint64_t kBudgetBytes = 0x800000;
constexpr uint64_t kBytesPerCell = 12;

bool g_textureOff = false;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The raw samples one analysis sample draws on: 1 without decimation, 113 at a decimation of 4,
// and at most 114689, which is reached at 4096.
uint64_t filterTaps(uint32_t decimation) {
    return decimation < 2 ? 1 : std::min<uint64_t>(28ull * decimation + 1, 114689);
}

// The whole pixels of a measured size when it is usable, else of the size available now; at least 1.
uint32_t requestPixels(float measured, float now) {
    // A measured size of 8 or less counts as not measured yet. The cap keeps the cast to an
    // integer in range.
    const float v = measured > 8 ? measured : now;
    return v >= 1 ? uint32_t(std::min(v, 1e6f)) : 1;
}

// Mixes data generation, signal presence and channel into the key the cache compares. A change in
// one of them makes adopt drop the columns, even when the plan is the same.
uint64_t cacheKeyOf(const SpectroPanel& panel) {
    uint64_t h = panel.generation ^ 0x9e3779b97f4a7c15ull;
    h *= 0x100000001b3ull;
    h ^= panel.hasSignal ? 1u : 0u;
    h *= 0x100000001b3ull;
    h ^= panel.signalChannel;
    h *= 0x100000001b3ull;
    return h;
}

// A time on the feed's axis as a raw sample position that may lie before the store's first sample
// or beyond its newest; 0 for a time that is not a number.
int64_t signedSampleAt(double seconds, double originSeconds, double sampleRate) {
    const double v = (seconds - originSeconds) * sampleRate;
    if (!std::isfinite(v)) return 0;
    return std::llround(std::clamp(v, -double(kLargestSample), double(kLargestSample)));
}

// The part of a signed position inside [0, limit].
uint64_t heldPart(int64_t position, uint64_t limit) { return position <= 0 ? 0 : std::min(uint64_t(position), limit); }

// Rounds towards minus infinity where plain division rounds towards zero: -7 by 3 gives -3, not
// -2. Views that begin before sample 0 need this to get the right column.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

bool hasNote(const dsp::SpectraPlan& plan, uint8_t kind) {
    for (const dsp::SpectraNoteItem& note : plan.notes)
        if (note.kind == kind) return true;
    return false;
}

void dropSnapshot(SpectroPanel& panel) {
    panel.hasSnapshot = false;
    panel.snapshotBase = 0;
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<float>().swap(panel.snapshot);
}

// The raw samples of the view and its pre-roll, copied when a live view freezes.
void takeSnapshot(SpectroPanel& panel, const dsp::ChannelTrace& trace, uint64_t s, uint64_t limit, uint64_t preRoll) {
    // Stops at 0 instead of wrapping around when the view starts closer to the beginning than the
    // pre-roll is long.
    uint64_t from = preRoll >= s ? 0 : s - preRoll;
    const uint64_t end = std::max(from, limit);
    const uint64_t written = trace.samplesWritten();
    // Samples the ring has already overwritten can't be copied, so the start moves up to the
    // oldest one held.
    from = std::max(from, trace.oldestHeld(written));
    if (from >= end) return;
    const uint64_t n = std::min(end - from, trace.ringSize());
    panel.snapshot.resize(n);
    const dsp::HeldCopy copy = trace.copyHeld(from, from + n, panel.snapshot.data(), n);
    // The copy can return fewer samples or a later start than asked for, so the size and the base
    // are taken from its result.
    panel.snapshot.resize(copy.count);
    panel.snapshotBase = copy.count ? copy.first : from;
    panel.hasSnapshot = true;
}

}  // namespace

// Releases the texture's resources but keeps the object.
void SpectroWorks::destroyTexture() {
    if (texture) texture->destroy();
}

// Creates the works on first use, and also replaces an attachment of another type. The panel owns
// the result, so the reference lasts only as long as that attachment.
SpectroWorks& spectroWorks(SpectroPanel& panel) {
    if (auto* works = dynamic_cast<SpectroWorks*>(panel.attachment.get())) return *works;
    auto made = std::make_unique<SpectroWorks>();
    SpectroWorks& works = *made;
    panel.attachment = std::move(made);
    return works;
}

// Serves a request whole or returns 0 for one outside [base, limit). Positions are absolute raw
// samples; for a snapshot, base is the position of its first element.
uint64_t SpectroSource::fetch(uint64_t start, uint64_t count, float* out) const {
    if (!out || count == 0 || start >= limit || start < base) return 0;
    // A short read is "not available": refuse it before copying anything.
    if (limit - start < count) return 0;
    if (snapshot) {
        std::copy_n(snapshot->begin() + ptrdiff_t(start - base), count, out);
        return count;
    }
    if (!trace) return 0;
    const dsp::HeldCopy copy = trace->copyHeld(start, start + count, out, count);
    // When the ring has moved past start, the copy begins later and the data would be shifted, so
    // it counts as nothing.
    return copy.first == start ? copy.count : 0;
}

SpectroFetch SpectroSource::callback() const {
    // The source is captured by value, but its snapshot and trace are pointers, so the callback
    // must not outlive either of them.
    return [source = *this](uint64_t start, uint64_t count, float* out) { return source.fetch(start, count, out); };
}

// An upper limit on what the source can contain, used to skip columns too long ever to be served.
uint64_t SpectroSource::holdable() const {
    if (snapshot) return snapshot->size();
    return trace ? trace->ringSize() : 0;
}

// Fills in small slices until the range is visited, the column cap is reached or the time is up.
// At least one slice runs however slow the clock says it is. A caller can pass its own clock as
// now.
uint64_t spectroFillColumns(SpectroCache& cache, dsp::SpectraAnalyzer& analyzer, uint32_t first, uint32_t end,
                            const SpectroFetch& fetch, const std::function<double()>& now) {
    const auto clock = [&now] { return now ? now() : steadySeconds(); };
    const double start = clock();
    uint64_t computed = 0;
    for (;;) {
        // The break below stops the loop at the cap, so a later slice isn't 0, which ensure would
        // read as no limit.
        const uint32_t slice = uint32_t(std::min<uint64_t>(kSliceColumns, kSpectroFrameColumns - computed));
        computed += cache.ensure(analyzer, first, end, slice, fetch);
        if (!cache.budgetHit) break;  // every column of the range was visited
        if (computed >= kSpectroFrameColumns || clock() - start >= kSpectroFrameSeconds) break;
    }
    return computed;
}

// Keeps the window between 0.01 s and the given maximum, which itself counts as at least 0.05 s. A
// NaN length fails the comparison and becomes 0.01.
double spectroClampWindowSeconds(double seconds, double maxWindowSeconds) {
    const double most = std::max(maxWindowSeconds, 0.05);
    return seconds > 0.01 ? std::min(seconds, most) : 0.01;
}

uint64_t spectroSampleAt(double seconds, double originSeconds, double sampleRate) {
    const double x = (seconds - originSeconds) * sampleRate;
    // Catches NaN as well as times before the origin.
    if (!(x > 0)) return 0;
    if (x >= double(kLargestSample)) return kLargestSample;
    return uint64_t(std::llround(x));
}

// Clears the hover readouts and rectangles of the last frame, so that parts not drawn this time
// don't leave stale values. View, plan and snapshot are untouched.
void spectroBeginFrame(SpectroPanel& p) {
    p.hoverTooltip = false;
    p.hoverWindow = true;
    p.hoverAnyWindow = false;
    p.hoverColumn = -1;
    p.hoverRow = -1;
    p.hoverKind = 0;
    p.hoverDbfs = p.hoverRowLowHz = p.hoverRowHighHz = 0;
    p.hoverColumnStartSeconds = p.hoverColumnEndSeconds = 0;
    p.hoverBin = 0;
    p.hoverBinHz = 0;
    p.endLineSeconds = 0;
    p.effectiveFullScale = 0;
    p.lineHovered = false;
    p.lineHoverBin = -1;
    p.lineHoverHz = p.lineHoverAmplitude = p.lineHoverDbfs = 0;
    p.plotRect = p.fullScaleRect = p.linePlotRect = SpectroRect{};
    p.stepButtonRects = {};
}

void setSpectroTextureOffForTest(bool off) { g_textureOff = off; }

// Returns early with an outcome for each reason there is nothing to show. The view times of a
// waterfall are stored only near the end, so an early return keeps those of an earlier frame; the
// frozen branch reads them back on the next one.
SpectroFrame spectroStep(SpectroPanel& panel, const SpectroFrameInput& in) {
    SpectroFrame frame;
    SpectroWorks& works = spectroWorks(panel);
    const dsp::ChannelStore& store = *in.store;
    const dsp::RunContext& context = *in.context;
    const SpectroFeed& feed = in.feed;
    buildSpectroLut(works.lut);

    const double fs = context.sampleRate;
    if (!context.configured || !(fs > 0) || !std::isfinite(fs)) {
        panel.planError = "no_sample_rate";
        frame.outcome = SpectroOutcome::NoSampleRate;
        return frame;
    }
    panel.windowSeconds = spectroClampWindowSeconds(panel.windowSeconds, in.maxWindowSeconds);
    const uint64_t total = store.traceCount() > 0 ? store.trace(0)->samplesWritten() : 0;
    panel.frozen = feed.frozen;
    const double origin = std::isfinite(feed.timeOriginSeconds) ? feed.timeOriginSeconds : 0.0;

    // The view's raw range [s, e), the data end it may use and the view as the canvas asks for it.
    uint64_t s = 0, e = 0, limit = 0;
    int64_t ownLo = 0, ownHi = 0;
    if (feed.frozen) {
        frame.firstFrozenFrame = panel.following;
        // Frozen views end at the total seen at the freeze, so samples arriving later don't move
        // the picture.
        if (panel.following) panel.frozenTotal = total;
        panel.following = false;
        limit = frame.firstFrozenFrame ? total : std::min(panel.frozenTotal, total);
        if (!(panel.viewEndSeconds > panel.viewStartSeconds) && limit > 0) {
            // Never followed (added or bound while stopped): the view starts at the newest window held.
            const uint64_t n = std::max<uint64_t>(spectroSampleAt(panel.windowSeconds, 0, fs), 1);
            panel.viewStartSeconds = double(n < limit ? limit - n : 0) / fs + origin;
            panel.viewEndSeconds = double(limit) / fs + origin;
        }
        if (!(panel.viewEndSeconds > panel.viewStartSeconds)) {
            frame.outcome = SpectroOutcome::NoSamples;
            return frame;
        }
        s = spectroSampleAt(panel.viewStartSeconds, origin, fs);
        e = spectroSampleAt(panel.viewEndSeconds, origin, fs);
        // Shifts the view back with its length kept: 900 to 1100 with a limit of 1000 becomes 800
        // to 1000.
        if (e > limit) {
            const uint64_t length = e - s;
            s = length > limit ? 0 : limit - length;
            e = limit;
        }
        e = std::max(e, s);
    } else {
        panel.following = true;
        panel.frozenTotal = total;
        limit = total;
        const uint64_t n = std::max<uint64_t>(spectroSampleAt(panel.windowSeconds, 0, fs), 1);
        // Centres the window on the anchor, then pushes it back if it passes the data. With 1000
        // samples around 5000 and a total of 5200, 4500 to 5500 becomes 4200 to 5200.
        if (feed.anchored) {
            const uint64_t c = spectroSampleAt(feed.anchorSeconds, origin, fs);
            s = c > n / 2 ? c - n / 2 : 0;
            e = s + n;
            if (e > total) {
                s = n < total ? total - n : 0;
                e = total;
            }
        } else {
            s = n < total ? total - n : 0;
            e = total;
        }
        // The curve style returns before the view times are stored below, so it stores them here.
        if (panel.style == SpectroStyle::Curve) {
            panel.viewStartSeconds = double(s) / fs + origin;
            panel.viewEndSeconds = double(e) / fs + origin;
        }
    }
    // A canvas whose request the loader did not serve keeps its own view instead of one moved into
    // the samples held: it shows those it holds and blank beyond them.
    const bool own = feed.squeezed && (feed.frozen || feed.anchored);
    if (own && feed.frozen) {
        ownLo = signedSampleAt(panel.viewStartSeconds, origin, fs);
        ownHi = signedSampleAt(panel.viewEndSeconds, origin, fs);
    } else if (own) {
        const uint64_t n = std::max<uint64_t>(spectroSampleAt(panel.windowSeconds, 0, fs), 1);
        ownLo = signedSampleAt(feed.anchorSeconds, origin, fs) - int64_t(n / 2);
        ownHi = ownLo + int64_t(n);
        if (panel.style == SpectroStyle::Curve) {
            panel.viewStartSeconds = double(ownLo) / fs + origin;
            panel.viewEndSeconds = double(ownHi) / fs + origin;
        }
    } else {
        // The cap makes the conversion to signed values fit.
        ownLo = int64_t(std::min(s, kLargestSample));
        ownHi = int64_t(std::min(e, kLargestSample));
    }
    if (own) {
        s = heldPart(ownLo, limit);
        e = heldPart(ownHi, limit);
    }
    panel.viewFirstSample = s;
    panel.viewEndSample = e;
    // A view of its own may lie wholly outside the samples held and still be drawn blank, so only
    // its length is tested.
    if (own ? ownHi <= ownLo : s >= e) {
        frame.outcome = SpectroOutcome::NoSamples;
        return frame;
    }
    if (!panel.hasSignal) {
        frame.outcome = SpectroOutcome::NoSignal;
        return frame;
    }
    if (panel.signalChannel >= store.traceCount()) {
        frame.outcome = SpectroOutcome::MissingChannel;
        return frame;
    }
    if (panel.plotHeight < 28 || in.plotWidth < 8) {
        frame.outcome = SpectroOutcome::TooSmall;
        return frame;
    }
    // A shrinking sample count is the sign of a reset; the same positions now mean other samples.
    if (total < panel.lastTotal) spectroInvalidateData(panel);  // the store was reset
    panel.lastTotal = total;

    // The plan for this view and plot size.
    dsp::SpectraRequest request;
    request.sampleRate = fs;
    request.resolution = panel.resolutionHz;
    request.maxFrequency = panel.maxFreqHz;
    request.window = panel.window;
    // Taken from the asked-for view and not from the held part, so the time scale stays the same
    // when part of the view is blank.
    request.viewSpan = double(ownHi - ownLo) / fs;
    request.width = requestPixels(panel.lastPlotSize[0], in.plotWidth);
    request.height = requestPixels(panel.lastPlotSize[1], panel.plotHeight);
    request.history = in.bufferSeconds;
    request.memoryBudget = kBudgetBytes;
    request.bytesPerCell = kBytesPerCell;
    const dsp::SpectraRequest& last = panel.lastRequest;
    const bool sameSettings = last.resolution == request.resolution && last.maxFrequency == request.maxFrequency &&
                              last.window == request.window;
    // While frozen with unchanged settings the hop is held, so that the columns already computed
    // stay usable. A changed setting clears it, and the next good plan supplies the new one.
    if (panel.planFingerprint != 0 && sameSettings && feed.frozen)
        request.fixedHop = panel.frozenHop;
    else
        panel.frozenHop = 0;
    dsp::SpectraPlan plan = dsp::makeSpectraPlan(request);
    if (plan.ok) {
        panel.plan = std::move(plan);
        panel.hasPlan = true;
        panel.planError.clear();
        panel.noteCount = uint32_t(panel.plan.notes.size());
        panel.lastRequest = request;
        if (feed.frozen && panel.frozenHop == 0) panel.frozenHop = panel.plan.hop;
        const uint64_t fingerprint = panel.plan.fingerprint();
        if (fingerprint != panel.planFingerprint) {
            panel.planFingerprint = fingerprint;
            panel.repaint = true;
        }
        panel.cacheKey = cacheKeyOf(panel);
        // The fingerprint leaves out the shown bins, which decide how bins merge into rows: a plan
        // that differs only there gets a fresh analyzer and a fresh cache.
        const dsp::SpectraPlan& current = works.analyzer.plan();
        const bool stale = !works.analyzer.configured() || current.fingerprint() != fingerprint ||
                           current.displayBins != panel.plan.displayBins;
        // adopt would keep the old columns here because the fingerprints match, so the cache is
        // emptied by hand first.
        if (stale && works.analyzer.configured() && current.fingerprint() == fingerprint) {
            works.cache.clear();
            panel.repaint = true;
        }
        works.cache.adopt(panel.plan, panel.cacheKey);
        if (stale && !works.analyzer.configure(panel.plan)) panel.planError = "fft_size_unreachable";
    } else {
        panel.noteCount = 0;
        // An earlier plan stays in use when the new one fails; planError still reports the
        // failure.
        panel.planError = plan.error;
    }
    if (!panel.hasPlan) {
        frame.outcome = SpectroOutcome::NoPlan;
        return frame;
    }

    // Where the columns' samples come from.
    const dsp::SpectraPlan& p = panel.plan;
    const dsp::ChannelTrace& trace = *store.trace(panel.signalChannel);
    const uint64_t d = std::max<uint32_t>(p.decimation, 1);
    const uint64_t h = std::max<uint32_t>(p.hop, 1);
    panel.hopRaw = h * d;
    const int64_t windowRaw = int64_t(uint64_t(p.fftSize) * d);
    // Each column is drawn over the last hop of its window, so its right edge is the window's end.
    // With 1024 points, a hop of 256 and no decimation the lead is 768, and column 0 covers
    // samples 768 to 1024.
    const int64_t lead = windowRaw - int64_t(panel.hopRaw);
    if (!feed.frozen) {
        dropSnapshot(panel);
    } else if (!panel.hasSnapshot && feed.advancing) {
        // The first visible column needs samples from before the view: the rest of its window and
        // the filter's margin. In the example above that is 1024 + 1 - 1 - 256 = 768.
        const int64_t preRoll = std::max<int64_t>(windowRaw + int64_t(filterTaps(p.decimation)) - 1 - panel.hopRaw, 0);
        takeSnapshot(panel, trace, s, limit, uint64_t(preRoll));
    }
    SpectroSource& source = frame.source;
    if (panel.hasSnapshot) {
        source.snapshot = &panel.snapshot;
        source.base = panel.snapshotBase;
        source.limit = panel.snapshotBase + panel.snapshot.size();
    } else {
        source.trace = &trace;
        const uint64_t written = trace.samplesWritten();
        source.base = written >= trace.ringSize() ? written - trace.ringSize() : 0;
        source.limit = limit;
    }

    // The view's columns.
    uint32_t count = p.columns;
    uint64_t first = 0;
    const int64_t hopRaw = int64_t(panel.hopRaw);
    panel.fixedColumnWidth = feed.frozen && hasNote(p, dsp::SpectraNoteItem::FixedHopTooManyColumns);
    if (own) {
        // Only the columns whose windows the held samples cover: blank beyond them.
        const int64_t left = panel.fixedColumnWidth ? ownHi - lead - (int64_t(count) - 1) * hopRaw : ownLo - lead;
        const int64_t ownFirst = floorDiv(left, hopRaw);
        // Counts the complete windows: a limit of 2048 with a window of 1024 and a hop of 256
        // gives 5, the last one covering 1024 to 2048.
        const int64_t held = int64_t(limit) >= windowRaw ? (int64_t(limit) - windowRaw) / hopRaw + 1 : 0;
        // Columns below 0 or past the complete windows are cut off and not shifted, which leaves
        // their place blank. A view starting at 0 with a lead of 768 would begin at column -3, so
        // it loses three.
        const int64_t from = std::max<int64_t>(ownFirst, 0), to = std::min<int64_t>(ownFirst + int64_t(count), held);
        first = uint64_t(from);
        count = uint32_t(std::max<int64_t>(to - from, 0));
    } else if (panel.fixedColumnWidth) {
        const int64_t right = ownHi - lead;
        if (right > 0) {
            // Counts back from the right edge, so the newest columns stay. For an end of 10000, a
            // lead of 768, a hop of 256 and 10 columns, 9232 / 256 is 36 and the first column is
            // 27.
            const int64_t f = right / hopRaw + 1 - int64_t(count);
            first = f > 0 ? uint64_t(f) : 0;
        }
    } else {
        const int64_t left = ownLo - lead;
        // Picks the column that covers the left edge: 5000 - 768 = 4232, and 4232 / 256 gives
        // column 16, drawn over 4864 to 5120.
        first = left > 0 ? uint64_t(left / hopRaw) : 0;
    }
    first = std::min<uint64_t>(first, kLastFirstColumn);
    count = uint32_t(std::min<uint64_t>(count, SpectroCache::kEmpty - first));  // the column indices stay 32-bit
    panel.firstColumn = uint32_t(first);
    panel.columnCount = count;

    const double binSpacing = p.binSpacing;
    const uint32_t shown = p.displayBins != 0 ? p.displayBins : p.bins;
    panel.topHz = p.rows == 0 || shown == 0 ? 0.0 : shown * binSpacing;
    const double typeFullScale = dsp::sampleTypeFullScale(context.layout.sampleType);
    // A positive, finite setting of the panel wins over the full scale of the sample type.
    panel.effectiveFullScale = panel.fullScale > 0 && std::isfinite(panel.fullScale) ? panel.fullScale : typeFullScale;
    if (panel.style == SpectroStyle::Curve) {
        frame.outcome = SpectroOutcome::Curve;
        return frame;
    }

    // Compute what is missing (when a column's samples can fit the source at all), then gather.
    const uint32_t rows = p.rows;
    const uint32_t firstColumn = panel.firstColumn;
    const uint32_t endColumn = firstColumn + count;
    // All the raw samples behind one column, filter margin included: 1024 points at a decimation
    // of 4 take 4 x 1023 + 113 = 4205.
    const uint64_t columnRaw = d * (uint64_t(p.fftSize) - 1) + filterTaps(p.decimation);
    if (works.analyzer.configured() && columnRaw <= source.holdable())
        spectroFillColumns(works.cache, works.analyzer, firstColumn, endColumn, source.callback());
    else
        works.cache.budgetHit = works.cache.clipped = false;
    // The cells are copied out of the ring into view order, with viewPresent telling a missing
    // column from one of default cells.
    works.viewCells.assign(size_t(count) * rows, dsp::SpectraCell{});
    works.viewPresent.assign(count, 0);
    panel.missingColumns = panel.pendingColumns = panel.overwrittenColumns = panel.unexplainedColumns = 0;
    int64_t newest = -1;
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t c = firstColumn + j;
        if (const dsp::SpectraCell* cells = works.cache.column(c)) {
            std::copy_n(cells, rows, works.viewCells.begin() + ptrdiff_t(size_t(j) * rows));
            works.viewPresent[j] = 1;
            newest = j;
            continue;
        }
        ++panel.missingColumns;
        if (windowRaw == 0) continue;
        const uint64_t at = uint64_t(c) * panel.hopRaw;
        // Sorts a missing column by its window alone: not complete yet, begun before the oldest
        // sample, or neither. The last group takes in columns that the frame budget left for
        // later.
        if (source.limit < at + uint64_t(windowRaw))
            ++panel.pendingColumns;
        else if (at < source.base)
            ++panel.overwrittenColumns;
        else
            ++panel.unexplainedColumns;
    }
    panel.advancing = feed.advancing;

    const auto secondsOf = [&](double raw) { return raw / fs + origin; };
    // Stores the view as asked for, while the image edges below follow the columns, which start
    // and end on whole hops.
    panel.viewStartSeconds = secondsOf(double(ownLo));
    panel.viewEndSeconds = secondsOf(double(ownHi));
    panel.imageLeftSeconds = secondsOf(double(first) * double(hopRaw) + double(lead));
    panel.imageRightSeconds = secondsOf(double(first + count) * double(hopRaw) + double(lead));
    panel.newestColumnEndSeconds =
        newest < 0 ? 0.0 : secondsOf(double(first + uint64_t(newest) + 1) * double(hopRaw) + double(lead));

    // The picture.
    const SpectroColor color{works.analyzer.windowSums().sum,
                             p.fftSize,
                             panel.effectiveFullScale,
                             panel.dbFloor,
                             panel.dbRange,
                             &works.lut,
                             kSpectroEmptyRgba};
    panel.convertedColumns = 0;
    panel.textureDrawn = false;
    panel.maxBrightness = 0;
    if (SpectroTexture::contextReady() && !g_textureOff) {
        if (!works.texture) works.texture = std::make_unique<SpectroTexture>();
        SpectroTexture& texture = *works.texture;
        // Painting depends on a successful resize to the current number of columns and rows.
        if (texture.resize(count, rows))
            texture.paint(works.viewCells.data(), rows, firstColumn, count, color, works.viewPresent.data(),
                          panel.repaint);
        panel.textureDrawn = texture.valid && texture.cpu.width != 0 && texture.cpu.height != 0;
        panel.convertedColumns = texture.cpu.convertedColumns;
        panel.maxBrightness = texture.cpu.maxBrightness;
    }
    // The request is used up here; early returns above leave it set for a later frame.
    panel.repaint = false;
    frame.outcome = SpectroOutcome::Waterfall;
    return frame;
}

}  // namespace gui
