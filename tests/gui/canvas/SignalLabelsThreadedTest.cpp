/*
 * Applies one rich configuration to a real acquisition engine and checks labels, the signal list
 * and name lookup against the slots that result. Each test gets a fresh engine from the fixture
 * and reads its context after the configuration is applied, so the literal ids and names depend on
 * richConfig.
 */
#include <gtest/gtest.h>

#include "EngineContexts.h"
#include "app/services/LangCatalog.h"
#include "gui/canvas/SignalDrag.h"
#include "gui/canvas/SignalLabels.h"

namespace {

using namespace canvastest;

class SignalsOfTheEngine : public ::testing::Test {
protected:
    void SetUp() override { apply(engine_, richConfig()); }
    // The language is set globally, not per engine. Restoring it here also covers a test that a
    // failed ASSERT ends early, so English cannot leak into later tests.
    void TearDown() override { gui::setLang(gui::Lang::Chinese); }

    dsp::AcquisitionEngine engine_;
};

TEST_F(SignalsOfTheEngine, EverySlotIsLabelledByItsStage) {
    const dsp::RunContext context = engine_.context();
    // Twelve traces are seven raw channels, the information channel among them, and five derived
    // outputs, one for each stage entry below.
    ASSERT_EQ(engine_.store().traceCount(), 12u);
    ASSERT_EQ(context.outputStages, (std::vector<int8_t>{0, 0, 1, 1, 2}));
    // Derived position is slot - 7: slot 11 is position 4, whose stage 2 gives the back suffix.
    // Slots 9 and 10 have stage 1 and show the bare name.
    const char* const labels[] = {"CH1 Ua",   "CH2 Ub",         "CH3 Uc",       "CH4 Ia", "CH5 Ib",   "CH6 Ic",
                                  "CH7 info", "派0 diff ·前级", "派1 Ic ·前级", "PA f",   "PA theta", "派4 absf ·后级"};
    for (uint32_t slot = 0; slot < 12; ++slot) EXPECT_EQ(gui::chanLabel(true, slot, context), labels[slot]) << slot;
    EXPECT_EQ(gui::chanLabel(true, 12, context), "CH13");
    EXPECT_EQ(gui::chanLabel(false, 0, context), "D0 run");
    EXPECT_EQ(gui::chanLabel(false, 1, context), "D1");
    EXPECT_EQ(gui::chanLabel(false, 3, context), "D3 stop");
    EXPECT_EQ(gui::chanName(true, 9, context), "PA f");
    EXPECT_EQ(gui::chanName(true, 11, context), "absf");
    EXPECT_EQ(gui::chanName(true, 6, context), "info");

    gui::setLang(gui::Lang::English);
    EXPECT_EQ(gui::chanLabel(true, 7, context), "派0 diff · front stage");
    EXPECT_EQ(gui::chanLabel(true, 11, context), "派4 absf · back stage");
    EXPECT_EQ(gui::chanLabel(true, 9, context), "PA f");
    EXPECT_EQ(gui::chanLabel(true, 0, context), "CH1 Ua");
    // A payload decoded now is labelled in the language of the moment.
    gui::SignalDrag payload;
    // The payload is made with a Chinese label, yet reading it gives an English one: the label is
    // rebuilt from the id and the context, not taken from the option that was dragged.
    gui::makeSignalDrag({true, 8, "派1 Ic ·前级"}, payload);
    const auto bytes = gui::signalDragBytes(payload);
    gui::SignalOption option;
    ASSERT_TRUE(gui::readSignalDrag(bytes.data(), bytes.size(), context, option));
    EXPECT_EQ(option.label, "派1 Ic · front stage");
}

TEST_F(SignalsOfTheEngine, TheListSkipsTheInformationChannel) {
    const dsp::RunContext context = engine_.context();
    const std::vector<gui::SignalOption> options = gui::listSignals(engine_.store(), context);
    ASSERT_EQ(options.size(), 11u + 16u);
    // Slot 6 is missing, so from there on the list index and the slot differ: index 6 holds slot
    // 7. Code that uses a list must go by the option's id.
    const uint16_t analog[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11};
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_TRUE(options[i].analog);
        EXPECT_EQ(options[i].id, analog[i]);
        EXPECT_EQ(options[i].label, gui::chanLabel(true, analog[i], context));
    }
    for (uint16_t bit = 0; bit < 16; ++bit) {
        EXPECT_FALSE(options[11 + bit].analog);
        EXPECT_EQ(options[11 + bit].id, bit);
    }
    EXPECT_EQ(options[11].label, "D0 run");
}

TEST_F(SignalsOfTheEngine, NamesFindTheirSlots) {
    const dsp::RunContext context = engine_.context();
    struct Case {
        bool analog;
        const char* name;
        bool found;
        uint16_t id;
    };
    // The information channel can still be found by name although the list leaves it out.
    const Case cases[] = {
        {true, "Ua", true, 0},        {true, "info", true, 6},  {true, "diff", true, 7},
        {true, "PA theta", true, 10}, {true, "absf", true, 11}, {true, "Ic", false, 0},  // raw 5 and front 8
        {true, "ic", false, 0},       {true, "stop", false, 0}, {false, "stop", true, 3},
        {false, "run", true, 0},      {false, "", false, 0},    {false, "Ua", false, 0},
    };
    for (const Case& c : cases) {
        uint16_t id = 99;
        EXPECT_EQ(gui::findChannelByName(c.analog, c.name, context, id), c.found) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
    }
}

}  // namespace
