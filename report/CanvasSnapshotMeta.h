#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace report {

// Statistics of one channel over one time range, as canvas snapshots and trigger reports file it.
struct ChannelStat {
    std::string panel;    // panel title, or the image title of a trigger report
    std::string range;    // "[%.3f, %.3f] s"
    std::string channel;  // the channel's label
    bool visible = false;
    double max = 0.0;
    double min = 0.0;
    double rms = 0.0;
    double mean = 0.0;
    uint64_t samples = 0;  // 0: no data in the range
    std::string basis;     // "原始值" or "显示换算值", translated by the producer
};

// What the canvas host hands over with a snapshot besides the pixels.
struct CanvasSnapshotMeta {
    std::string title;       // empty: event name + " - " + time
    std::string event_name;  // as typed, possibly empty
    std::string time;        // empty: the time of filing
    std::string canvas_id;
    std::string canvas_title;
    std::string source_state;
    std::string hardware_interface;
    double sample_rate_hz = 0.0;  // 0 or less: no rate
    std::string sample_type;
    std::string note;
    bool include_statistics = false;
    std::vector<ChannelStat> statistics;
};

}  // namespace report
