/*
 * Works out how many points per channel fit a memory budget and what they cost in bytes. The byte
 * ring and the reserve come off the budget first; the rest, divided by the bytes a second of
 * display data needs, limits the requested seconds. The byte estimates are then computed back from
 * the resulting point count. As seconds, points and ring size have lower bounds, the total can
 * exceed a small budget.
 */
#include "dsp/core/CapacityPlan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>

namespace dsp {

namespace {

constexpr double kMinWindowSeconds = 0.05;
constexpr double kMaxWindowSeconds = 60.0;
// 4 bytes of float sample plus 6.4 bytes of level-of-detail pyramid per point and channel.
constexpr double kDisplayBytesPerPoint = 10.4;

// A count held in a double as an integer: 0 for NaN or below, the largest integer from 2^64 on.
uint64_t saturatingCount(double x) {
    if (!(x > 0.0)) return 0;
    // Casting a double of 2^64 or more to uint64_t is undefined, hence the test first.
    return x >= 18446744073709551616.0 ? UINT64_MAX : uint64_t(x);
}

uint64_t saturatingSum(std::initializer_list<uint64_t> parts) {
    uint64_t sum = 0;
    for (uint64_t part : parts) sum = part > UINT64_MAX - sum ? UINT64_MAX : sum + part;
    return sum;
}

double clampSeconds(double seconds) {
    if (!(seconds >= kMinWindowSeconds)) return kMinWindowSeconds;  // NaN counts as below the range
    return std::min(seconds, kMaxWindowSeconds);
}

uint64_t ringBytesFor(const FrameLayout& layout, double frameRate, uint64_t budgetBytes) {
    const double wantedBytes = double(layout.frameBytes()) * frameRate * 0.1;  // 0.1 s of raw frames
    const uint64_t wanted = wantedBytes > double(kMinByteRingBytes) ? saturatingCount(wantedBytes) : kMinByteRingBytes;
    // A sixteenth of the budget rounded down to a power of two, so that rounding the target up
    // cannot pass it: 1 GiB gives 64 MiB.
    const uint64_t cap = std::max<uint64_t>(std::bit_floor(std::max<uint64_t>(budgetBytes / 16, 1)), kMinByteRingBytes);
    const uint64_t target = std::min(wanted, cap);
    return target <= kMinByteRingBytes ? kMinByteRingBytes : std::bit_ceil(target);
}

}  // namespace

CapacityPlan planCapacity(const FrameLayout& layout, double frameRate, double requestedSeconds,
                          uint32_t derivedChannels, uint64_t budgetBytes) {
    CapacityPlan plan;
    // Written as a negation so that a NaN rate also gives the empty plan.
    if (!(frameRate > 0.0) || layout.oversampleRatio == 0) return plan;

    plan.derivedChannels = derivedChannels;
    plan.channels = layout.analogChannels + derivedChannels;
    plan.pointsPerSecond = double(layout.oversampleRatio) * frameRate;
    plan.requestedSeconds = clampSeconds(requestedSeconds);

    double bytesPerSecond = kDisplayBytesPerPoint * plan.pointsPerSecond * plan.channels;
    if (layout.digitalBits > 0) bytesPerSecond += 8.0 * plan.pointsPerSecond;

    plan.ringBytes = ringBytesFor(layout, frameRate, budgetBytes);
    plan.reserveBytes = kCapacityReserveBytes;
    const uint64_t fixedBytes = plan.ringBytes + plan.reserveBytes;
    const double available = budgetBytes > fixedBytes ? double(budgetBytes - fixedBytes) : 0.0;

    // With 1,000,000,000 bytes available, 10 channels and 1,000,000 points a second, a second
    // costs 104,000,000 bytes, so a request of 10 s is held to about 9.6 s.
    const double held =
        bytesPerSecond > 0.0 ? std::min(available / bytesPerSecond, plan.requestedSeconds) : plan.requestedSeconds;
    plan.secondsHeld = clampSeconds(held);
    plan.limited = plan.requestedSeconds > plan.secondsHeld + 1e-6;
    plan.shortSeconds = std::min(plan.secondsHeld, 1.0);

    // 1000.7 points a second over 2.5 s give 2500 points; a rate below 1 counts as 1.
    const double points = plan.pointsPerSecond >= 1.0 ? std::trunc(std::trunc(plan.pointsPerSecond) * plan.secondsHeld)
                                                      : std::trunc(plan.secondsHeld);
    plan.pointsHeld = std::max<uint64_t>(saturatingCount(points), 16);

    const double cells = double(plan.pointsHeld) * plan.channels;
    plan.sampleBytes = saturatingCount(4.0 * cells);
    plan.lodBytes = saturatingCount(cells * 6.4);
    plan.digitalBytes = layout.digitalBits > 0 ? saturatingCount(8.0 * double(plan.pointsHeld)) : 0;
    plan.totalBytes =
        saturatingSum({plan.sampleBytes, plan.lodBytes, plan.ringBytes, plan.reserveBytes, plan.digitalBytes});
    plan.plannedBytes = plan.totalBytes;
    return plan;
}

}  // namespace dsp
