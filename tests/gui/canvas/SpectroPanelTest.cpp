/*
 * Checks how long a spectrogram panel's computed state lives: what a discard clears and what it
 * keeps, which signal changes cause one, and when the attached texture is released or destroyed.
 * computed() fills a panel with values that differ from the cleared ones, and expectDiscarded()
 * looks for the cleared ones after a call. The remaining tests follow an attachment through moves
 * and removals of panels and canvases, and check the frequency limit that a new panel starts with.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gui/canvas/CanvasModel.h"
#include "gui/canvas/PanelKinds.h"
#include "gui/canvas/SpectroPanel.h"

namespace {

// Stands for the cache and texture the panel kinds' library attaches.
struct CountedAttachment : gui::SpectroAttachment {
    // The counter is held by reference and is written again in the destructor, so it must outlive
    // the attachment.
    explicit CountedAttachment(int& alive) : alive_(alive) { ++alive_; }
    ~CountedAttachment() override { --alive_; }
    int& alive_;
};

// A panel with computed data of every kind that a discard drops.
gui::SpectroPanel computed() {
    gui::SpectroPanel panel;
    // Cleared here because a discard has to set it; left at true, the check for a repaint would
    // prove nothing.
    panel.repaint = false;
    panel.lineValid = panel.lineFound = panel.lineHeld = true;
    panel.lineFingerprint = 11;
    panel.lineKey = 12;
    panel.linePosition = 13;
    panel.lineRawEnd = 14;
    panel.lineTakenAtSeconds = 1.5;
    panel.linePeak = {true, 7, 50.0, 3.0, -6.0};
    panel.plan.ok = true;
    panel.plan.fftSize = 1024;
    panel.hasPlan = true;
    panel.planFingerprint = 99;
    panel.resolutionHz = 5;
    panel.windowSeconds = 2;
    return panel;
}

void expectDiscarded(const gui::SpectroPanel& panel) {
    EXPECT_TRUE(panel.repaint);
    EXPECT_FALSE(panel.lineValid);
    EXPECT_FALSE(panel.lineFound);
    EXPECT_FALSE(panel.lineHeld);
    EXPECT_EQ(panel.lineFingerprint, 0u);
    EXPECT_EQ(panel.lineKey, 0u);
    EXPECT_EQ(panel.linePosition, 0u);
    EXPECT_EQ(panel.lineRawEnd, 0u);
    EXPECT_EQ(panel.lineTakenAtSeconds, 0.0);
    EXPECT_FALSE(panel.linePeak.found);
    // A dropped peak goes back to a level far below real signals. Zero would read as full scale.
    EXPECT_EQ(panel.linePeak.dbfs, -1e9);
    // Settings and the plan stay.
    EXPECT_TRUE(panel.hasPlan);
    EXPECT_EQ(panel.plan.fftSize, 1024u);
    EXPECT_EQ(panel.planFingerprint, 99u);
    EXPECT_EQ(panel.resolutionHz, 5.0);
    EXPECT_EQ(panel.windowSeconds, 2.0);
}

TEST(SpectroPanel, InvalidatingStartsANewGenerationAndKeepsTheSignal) {
    gui::SpectroPanel panel = computed();
    panel.hasSignal = true;
    panel.signalChannel = 4;
    panel.signalName = "CH5";
    gui::spectroInvalidateData(panel);
    // computed() leaves the generation alone, so a count of 1 means one step from 0.
    EXPECT_EQ(panel.generation, 1u);
    expectDiscarded(panel);
    EXPECT_TRUE(panel.hasSignal);
    EXPECT_EQ(panel.signalChannel, 4);
    EXPECT_EQ(panel.signalName, "CH5");
}

TEST(SpectroPanel, ApplyingASignalDiscardsOnlyWhenItChanges) {
    struct Case {
        const char* name;
        gui::SpectroChannel channel;
        bool changed;
    };
    const Case cases[] = {
        {"the same channel and label", {4, "CH5"}, false},
        {"another label", {4, "CH5 U"}, true},
        {"another channel", {5, "CH5"}, true},
    };
    for (const Case& c : cases) {
        gui::SpectroPanel panel = computed();
        panel.hasSignal = true;
        panel.signalChannel = 4;
        panel.signalName = "CH5";
        // The slot and the label are compared together: a renamed channel on the same slot
        // discards the data as well, and the new label is stored.
        EXPECT_EQ(gui::spectroApplySignal(panel, c.channel), c.changed) << c.name;
        EXPECT_EQ(panel.signalChannel, c.channel.channel) << c.name;
        EXPECT_EQ(panel.signalName, c.channel.label) << c.name;
        EXPECT_EQ(panel.generation, c.changed ? 1u : 0u) << c.name;
        if (c.changed)
            expectDiscarded(panel);
        else
            EXPECT_TRUE(panel.lineValid) << c.name;
    }
    // Its slot is 0 and hasSignal is false, so slot and label already match the call below. Only
    // hasSignal tells that nothing is bound yet.
    gui::SpectroPanel unbound = computed();
    unbound.signalName = "CH1";  // a cleared signal with the same slot and label is a new one
    EXPECT_TRUE(gui::spectroApplySignal(unbound, {0, "CH1"}));
    EXPECT_TRUE(unbound.hasSignal);
}

TEST(SpectroPanel, EveryDiscardReleasesTheTexture) {
    struct Texture : gui::SpectroAttachment {
        int& released;
        explicit Texture(int& r) : released(r) {}
        void destroyTexture() override { ++released; }
    };
    int released = 0;
    gui::SpectroPanel panel;
    panel.attachment = std::make_unique<Texture>(released);
    gui::spectroInvalidateData(panel);
    EXPECT_EQ(released, 1);
    // The panel has no signal, so even slot 0 with an empty label counts as a change the first
    // time and releases the texture. The repeated call finds the same signal bound and releases
    // nothing.
    EXPECT_TRUE(gui::spectroApplySignal(panel, {0, ""}));
    EXPECT_EQ(released, 2) << "a new signal";
    EXPECT_FALSE(gui::spectroApplySignal(panel, {0, ""}));
    EXPECT_EQ(released, 2) << "the same signal keeps it";
    panel.repaint = false;
    // A repack asks for a repaint but keeps the texture, unlike a discard.
    gui::spectroMarkRepack(panel);
    EXPECT_EQ(released, 2);
    EXPECT_TRUE(panel.repaint);
}

TEST(SpectroPanel, TheAttachmentMovesWithItsPanelAndGoesWithIt) {
    // Declared before the host so that it is destroyed after it; attachments still in the host
    // would write to it on their way out.
    int alive = 0;
    gui::CanvasHost host;
    gui::addCanvas(host);
    std::string error;
    const dsp::ChannelStore store;
    ASSERT_NE(gui::createPanel(host, 0, gui::PanelKind::Plot, store, error), nullptr);
    gui::Panel* panel = gui::createPanel(host, 0, gui::PanelKind::Spectro, store, error);
    ASSERT_NE(panel, nullptr);
    panel->spectro->attachment = std::make_unique<CountedAttachment>(alive);
    // Kept to show that a move carries the same state object along and does not build a new one.
    // After the move the panel is reached through the host, since the earlier panel pointer may no
    // longer lead to it.
    const gui::SpectroPanel* state = panel->spectro.get();
    ASSERT_EQ(alive, 1);

    ASSERT_TRUE(gui::movePanel(host, 0, 1, true));
    for (int i = 0; i < 6; ++i) gui::addCanvas(host);  // the canvases move in memory
    EXPECT_EQ(host.canvases[0].panels[0].spectro.get(), state);
    EXPECT_EQ(alive, 1);
    ASSERT_TRUE(gui::removePanel(host, 0, 0));
    EXPECT_EQ(alive, 0);

    panel = gui::createPanel(host, 3, gui::PanelKind::Spectro, store, error);
    ASSERT_NE(panel, nullptr);
    panel->spectro->attachment = std::make_unique<CountedAttachment>(alive);
    ASSERT_TRUE(gui::removeCanvas(host, 3));
    EXPECT_EQ(alive, 0);
}

TEST(SpectroPanel, AnUnchosenLimitStartsWithinHalfTheRate) {
    struct Case {
        const char* name;
        bool chosen;
        double limit, rate, after;
    };
    // An unchosen limit becomes the smaller of itself and half the rate: at 200 Hz, 1000 drops to
    // 100, while 48000 Hz allows 24000 and leaves 1000. A rate of 0 or NaN gives no usable half
    // and changes nothing.
    const Case cases[] = {
        {"the virtual device's 1000 Hz", false, 1000, 1000, 500},
        {"a fast rate keeps the default", false, 1000, 48000, 1000},
        {"a rate lowered later", false, 1000, 200, 100},
        {"exactly twice the default", false, 1000, 2000, 1000},
        {"no rate yet", false, 1000, 0, 1000},
        {"a NaN rate", false, 1000, std::nan(""), 1000},
        {"a typed limit above the half stays", true, 1000, 1000, 1000},
        {"a typed limit below stays", true, 80, 48000, 80},
    };
    for (const Case& c : cases) {
        gui::SpectroPanel panel;
        panel.maxFreqHz = c.limit;
        panel.maxFreqChosen = c.chosen;
        gui::spectroStartLimit(panel, c.rate);
        EXPECT_EQ(panel.maxFreqHz, c.after) << c.name;
    }
    // A spectrogram created over a configuration starts there.
    gui::CanvasHost host;
    gui::addCanvas(host);
    dsp::ChannelStore store;
    dsp::RunContext context;
    // The context passed to createPanel supplies the rate, so the limit is already 500 on return.
    // It still counts as unchosen, which lets a later, lower rate reduce it again.
    context.sampleRate = 1000;
    std::string error;
    const gui::Panel* panel = gui::createPanel(host, 0, gui::PanelKind::Spectro, store, error, &context);
    ASSERT_TRUE(panel) << error;
    EXPECT_EQ(panel->spectro->maxFreqHz, 500);
    EXPECT_FALSE(panel->spectro->maxFreqChosen);
}

}  // namespace
