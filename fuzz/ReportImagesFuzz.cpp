// Values a recorded episode may carry, however odd, through the report's own arithmetic: T0 and the
// detail width from any trigger frame, times and counts; samples of any value binned by the stream
// sink into images over any range; and those images drawn in both styles. Nothing may crash, and
// what comes out keeps its bounds: T0 inside the episode, the detail half at most a quarter of it,
// the picture 1600 wide, every statistics row counting samples that were binned.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "report/ReportImages.h"
#include "report/ReportStreamSink.h"
#include "report/TriggerReport.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

struct Reader {
    const uint8_t* data;
    size_t size;
    template <class T>
    T take() {
        T value{};
        const size_t n = std::min(sizeof value, size);
        std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }
};

void timeline(Reader& in) {
    const uint64_t trigger = in.take<uint64_t>(), frames = in.take<uint64_t>();
    const double preMs = in.take<double>(), periodUs = in.take<double>();
    const uint64_t t0 = report::reportTriggerFrame(trigger, preMs, periodUs, frames);
    require(frames == 0 ? t0 == 0 : t0 < frames);
    const double spanMs = in.take<double>(), rate = in.take<double>();
    const uint64_t count = in.take<uint64_t>();
    const uint64_t half = report::reportDetailHalfSamples(spanMs, rate, count);
    require(half <= (count < 4 ? 1 : count / 4));
}

void image(Reader& in) {
    const uint8_t flags = in.take<uint8_t>();
    dsp::FrameLayout layout;
    layout.analogChannels = 1 + flags % 8;
    layout.digitalBits = flags & 0x80 ? 64 : 8;
    layout.sampleType = dsp::SampleType::Float32;
    dsp::TriggerReportGroup group;
    group.digital = flags & 0x10;
    group.style = flags & 0x20 ? 1 : 0;
    const uint8_t channels = in.take<uint8_t>() % 70;  // more lanes than the plot holds
    for (uint8_t i = 0; i < channels; ++i) group.channels.push_back(in.take<uint16_t>() % 72);

    // Images cover a range of at least one point.
    report::ReportImage picture;
    picture.group = &group;
    picture.firstSample = in.take<uint64_t>() % 100000;
    picture.endSample = picture.firstSample + 1 + in.take<uint32_t>() % 100000;
    picture.title = "fuzz";
    std::vector<report::ReportImage> images = {picture};
    const uint64_t total = picture.endSample + 64;
    report::ReportStreamSink sink(layout, total, images, flags & 0x40);
    while (in.size >= 12) {
        sink.position = in.take<uint32_t>() % (total + 8);
        const uint32_t count = 1 + in.take<uint8_t>() % 64;
        const uint16_t channel = in.take<uint8_t>() % 10;
        std::vector<float> values(count);
        std::vector<uint64_t> words(count);
        for (uint32_t k = 0; k < count; ++k) {
            values[k] = in.take<float>();
            words[k] = uint64_t(in.take<uint16_t>()) * 0x9E3779B97F4A7C15ull;
        }
        sink.onAnalog(channel, values.data(), count);
        sink.onDigital(words.data(), count);
    }
    const double rate = in.take<double>();
    std::vector<double> hits;
    for (int i = 0; i < 3; ++i) hits.push_back(in.take<double>());
    std::vector<report::ChannelStat> stats;
    const report::ReportPicture drawn = report::drawReportImage(images[0], group, dsp::RunContext(), rate, hits, &stats);
    require(drawn.width == 1600 && drawn.rgb.size() == size_t(drawn.width) * size_t(drawn.height) * 3);
    require(stats.size() <= group.channels.size());
    for (const report::ChannelStat& s : stats) require(s.samples > 0 && s.min <= s.max);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    timeline(in);
    image(in);
    return 0;
}
