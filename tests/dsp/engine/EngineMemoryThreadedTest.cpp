#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "EngineTestSupport.h"
#include "dsp/engine/AcquisitionEngine.h"

// Every allocation of this test program is counted, so that a test can see the most memory held
// at once: sanitizer builds inflate what the system reports, not what the program asks for.
namespace {

std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};
// Allocations larger than this fail, as they would on a machine without the memory.
std::atomic<size_t> g_failAbove{SIZE_MAX};

void* counted(void* p) {
    if (p == nullptr) return nullptr;
    const int64_t live = g_live.fetch_add(int64_t(malloc_usable_size(p))) + int64_t(malloc_usable_size(p));
    int64_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void release(void* p) {
    if (p == nullptr) return;
    g_live.fetch_sub(int64_t(malloc_usable_size(p)));
    std::free(p);
}

void* allocate(size_t size, size_t alignment) {
    if (size > g_failAbove.load()) return nullptr;
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(size == 0 ? 1 : size)
                  : std::aligned_alloc(alignment, (std::max<size_t>(size, 1) + alignment - 1) / alignment * alignment);
    return counted(p);
}

}  // namespace

void* operator new(size_t size) {
    if (void* p = allocate(size, 0)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, std::align_val_t alignment) {
    if (void* p = allocate(size, size_t(alignment))) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }

namespace {

using namespace enginetest;

// Configurations at and beyond the limits: each is refused with its sentence, or runs holding at
// most twice the memory its plan promises (the rings round up to powers of two).
TEST(EngineMemory, ConfigurationsAtTheLimitsAreRefusedOrHoldTheirPlan) {
    struct Case {
        const char* name;
        uint32_t channels, digitalBits, ratio;
        double framePeriodUs;
        const char* refusal;  // null: it runs
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"infinite period", 2, 0, 1, inf, "配置无效：帧周期必须是有限的数"},
        {"NaN period", 2, 0, 1, std::nan(""), "配置无效：帧周期必须大于 0"},
        {"negative period", 2, 0, 1, -5, "配置无效：帧周期必须大于 0"},
        {"a 256 GiB ring", 2, 0, 1, 1e-6, "内存不足：这套配置即使只保留最短的"},
        {"a rate beyond every integer", 2, 0, 1, 1e-300, "内存不足：这套配置即使只保留最短的"},
        {"4096 channels near the budget", 4096, 0, 1, 1000, nullptr},
        // Slow rates, so that what every trace costs beyond its samples shows against a small plan.
        {"16384 channels", 16384, 0, 1, 100000, nullptr},
        {"65536 channels", 65536, 0, 1, 100000, nullptr},
        {"64 bits at the largest ratio", 0, 64, 131071, 100000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A few frames of zeros, so that the device's synthesis does not set the pace.
        auto script = std::make_shared<SourceScript>();
        dsp::AcquisitionEngine engine(scriptedFactory(script));
        dsp::ApplyConfig config = int16Config(c.channels, c.framePeriodUs);
        config.layout.digitalBits = c.digitalBits;
        config.layout.oversampleRatio = c.ratio;
        std::vector<uint8_t> frames(4 * config.layout.frameBytes(), 0);
        for (size_t at = 0; at < frames.size(); at += config.layout.frameBytes()) std::memset(&frames[at], 0x5A, 4);
        script->append(frames);
        const int64_t before = g_live.load();
        g_peak.store(before);
        const std::string error = run(engine, config);
        if (c.refusal != nullptr) {
            EXPECT_EQ(error.rfind(c.refusal, 0), 0u) << error;
            EXPECT_EQ(state(engine), 0) << "refused configurations leave the engine idle";
            continue;
        }
        ASSERT_EQ(error, "");
        ASSERT_EQ(run(engine, dsp::StartAcquire{}), "");
        ASSERT_TRUE(waitFor([&] { return engine.stats().frames >= 2; }));
        // A plot of a few traces: each makes its fetch scratch as it is first drawn.
        std::vector<dsp::ChannelTrace::Point> points(64);
        for (uint32_t slot = 0; slot < std::min<uint32_t>(8, engine.store().traceCount()); ++slot)
            engine.store().trace(slot)->fetchM4X(0, 1000, 1, 1, points.data(), points.size());
        // The scripted bytes end after four frames: on a slow machine the stall guard may end the run
        // before the stop does, which leaves the same memory behind.
        const std::string stopped = run(engine, dsp::StopAcquire{});
        EXPECT_TRUE(stopped.empty() || stopped.find("没送一个字节") != std::string::npos) << stopped;
        const uint64_t planned = engine.context().capacity.totalBytes;
        const int64_t held = g_peak.load() - before;
        EXPECT_LE(held, int64_t(2 * planned)) << held / 1048576 << " MiB held, " << planned / 1048576 << " MiB planned";
    }
}

// The traces of a new configuration are built before anything is replaced: when they cannot be
// allocated, the apply is refused and the previous configuration stays in force.
TEST(EngineMemory, ATraceAllocationThatFailsLeavesThePreviousConfiguration) {
    dsp::AcquisitionEngine engine;
    ASSERT_EQ(run(engine, int16Config(2, 100)), "");
    dsp::ApplyConfig larger = int16Config(5, 1);  // a million frames a second: rings of 16 MiB per trace
    larger.windowSeconds = 4;
    g_failAbove.store(12 << 20);  // the byte ring (8 MiB) still fits
    const std::string error = run(engine, larger);
    g_failAbove.store(SIZE_MAX);
    EXPECT_EQ(error, "内存不足：这套配置的缓冲区分配失败，请减少通道数或缩短显示窗口后重试");
    EXPECT_EQ(engine.store().traceCount(), 2u);
    EXPECT_EQ(engine.context().layout.analogChannels, 2u);
    // The refusal's sentence stays until something replaces it.
    engine.post(dsp::StartAcquire{});
    ASSERT_TRUE(engine.sync(8000));
    ASSERT_TRUE(waitFor([&] { return samplesIn(engine, 1) >= 10; }));
    engine.post(dsp::StopAcquire{});
    ASSERT_TRUE(engine.sync(8000));
    EXPECT_EQ(state(engine), 1);
}

}  // namespace
