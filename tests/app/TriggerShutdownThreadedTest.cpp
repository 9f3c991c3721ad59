/*
 * Runs a real acquisition engine to check the order of shutting down: the trigger is disarmed
 * first, which closes the open episode and reports it, then the receiver stops, then the engine is
 * destroyed. The receiver notes whether a report came before or after its stop, and the test
 * passes if the one episode arrived before and nothing arrived after.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "app/TriggerShutdown.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

// Sends one command and waits for the engine to work through it. A timeout comes back as text too,
// so comparing with "" covers both a refused command and a stuck engine.
std::string postWithError(dsp::AcquisitionEngine& engine, dsp::EngineCommand command) {
    engine.post(std::move(command));
    return engine.sync(8000) ? engine.lastError() : "sync timed out";
}

// The receiver of trigger reports, which shut-down stops right after the disarm step.
struct ReportReceiver {
    // Guards the other fields, since reports may arrive on another thread than the test's.
    std::mutex lock;
    std::vector<std::string> dirs;
    bool stopped = false;
    int afterStop = 0;
};

TEST(TriggerShutdown, TheOpenEpisodeIsHandedOverBeforeTheReceiverAndTheEngineGo) {
    kvtest::TempDir dir("kv-shutdown");
    // Declared outside the engine's block because the callback holds a reference to it and may
    // still be called while the engine is being destroyed.
    ReportReceiver receiver;
    {
        auto engine = std::make_unique<dsp::AcquisitionEngine>();
        engine->setTriggerReportCallback([&receiver](const std::string& episodeDir, const dsp::TriggerReportConfig&,
                                                     std::shared_ptr<const dsp::TriggerEpisodeSnapshot>) {
            std::lock_guard<std::mutex> guard(receiver.lock);
            if (receiver.stopped) {
                ++receiver.afterStop;
            } else {
                receiver.dirs.push_back(episodeDir);
            }
        });
        dsp::ApplyConfig config;
        config.layout.analogChannels = 1;
        config.framePeriodUs = 50;
        config.wave.amplitude = 12000;
        ASSERT_EQ(postWithError(*engine, config), "");
        dsp::ArmTrigger arm;
        dsp::TriggerDef source;
        source.mode = "rising";
        arm.sources = {source};
        arm.preMs = 1;
        arm.postMs = 60000;  // the episode stays open until it is cut
        arm.baseDir = dir.path();
        ASSERT_EQ(postWithError(*engine, arm), "");
        ASSERT_EQ(postWithError(*engine, dsp::StartAcquire{}), "");
        // Without an open episode there would be nothing to hand over and the test would prove
        // nothing.
        ASSERT_TRUE(kvtest::waitUntil([&] { return engine->triggerStats().episodeOpen; }));

        EXPECT_TRUE(gui::disarmTriggerForShutdown(*engine));
        {
            std::lock_guard<std::mutex> guard(receiver.lock);
            // Checked without waiting: the report must have been delivered by the time
            // disarmTriggerForShutdown returns.
            ASSERT_EQ(receiver.dirs.size(), 1u);
            EXPECT_EQ(receiver.dirs[0], engine->triggerStats().lastEpisodeDir);
            receiver.stopped = true;
        }
        EXPECT_FALSE(engine->triggerStats().armed);
        // Destroying the engine after the stop is the moment at which a late report would be
        // counted in afterStop.
        engine.reset();
    }
    EXPECT_EQ(receiver.afterStop, 0) << "the engine's own disarm found nothing left to hand over";
}

TEST(TriggerShutdown, AnUnarmedEngineHasNothingToHandOver) {
    dsp::AcquisitionEngine engine;
    // Having nothing to disarm counts as success and leaves no error behind.
    EXPECT_TRUE(gui::disarmTriggerForShutdown(engine));
    EXPECT_EQ(engine.lastError(), "");
}

}  // namespace
