/*
 * Builds run contexts by hand and checks how slot ids become labels, names, keys and list entries,
 * and how a name leads back to one id. Analog ids run through the raw channels and then the
 * derived outputs, while digital bits have ids and names of their own. The listing test also needs
 * a configured ChannelStore, because the number of traces comes from the store and not from the
 * context.
 */
#include <gtest/gtest.h>

#include "app/services/LangCatalog.h"
#include "gui/canvas/SignalLabels.h"

// The label rules over contexts the engine does not make (missing names and stages, ids beyond
// every output); SignalLabelsThreadedTest checks them on the engine's own slot order.
namespace {

// Raw channels take ids 0 to raw - 1 and derived outputs follow. The name and stage lists may be
// shorter than the slots they describe, which several cases rely on.
dsp::RunContext contextOf(uint32_t raw, std::vector<std::string> analogNames, std::vector<std::string> derivedNames,
                          std::vector<int8_t> stages) {
    dsp::RunContext context;
    context.layout.analogChannels = raw;
    context.analogNames = std::move(analogNames);
    context.derivedNames = std::move(derivedNames);
    context.outputStages = std::move(stages);
    return context;
}

TEST(SignalLabels, LabelsByTheRulesOfEachKindOfSlot) {
    struct Case {
        dsp::RunContext context;
        bool analog;
        uint32_t id;
        const char* label;
        const char* name;
    };
    dsp::RunContext digital;
    digital.digitalNames = {"", "", "", "run"};
    // Id 5 after four raw channels is derived position 5 - 4 = 1, which gives the 派1 prefix and
    // picks entry 1 of the names and stages. Stage 0 adds the front suffix and stage 2 the back
    // one; stage 1 shows the bare name, so an unnamed stage 1 output has an empty label.
    const Case cases[] = {
        {contextOf(4, {}, {}, {}), true, 0, "CH1", ""},
        {contextOf(4, {}, {}, {}), true, 3, "CH4", ""},
        {contextOf(4, {"volt"}, {}, {}), true, 0, "CH1 volt", "volt"},
        {contextOf(4, {"volt", ""}, {}, {}), true, 1, "CH2", ""},
        // derived outputs after four raw channels
        {contextOf(4, {}, {"", "sum"}, {0, 0}), true, 4, "派0 ·前级", ""},
        {contextOf(4, {}, {"", "sum"}, {0, 0}), true, 5, "派1 sum ·前级", "sum"},
        {contextOf(4, {}, {"sum"}, {2}), true, 4, "派0 sum ·后级", "sum"},
        {contextOf(4, {}, {"PA f"}, {1}), true, 4, "PA f", "PA f"},
        {contextOf(4, {}, {""}, {1}), true, 4, "", ""},
        // no stage list: no suffix; a position beyond a stage list counts as the front stage
        {contextOf(4, {}, {"sum"}, {}), true, 4, "派0 sum", "sum"},
        {contextOf(4, {}, {"a", "b"}, {2}), true, 5, "派1 b ·前级", "b"},
        // beyond every derived output: a channel number
        {contextOf(4, {}, {"a", "b"}, {0, 0}), true, 6, "CH7", ""},
        {contextOf(4, {}, {}, {}), true, 65535, "CH65536", ""},
        {digital, false, 0, "D0", ""},
        {digital, false, 3, "D3 run", "run"},
        {digital, false, 9, "D9", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gui::chanLabel(c.analog, c.id, c.context), c.label) << c.id;
        EXPECT_EQ(gui::chanName(c.analog, c.id, c.context), c.name) << c.id;
    }
}

TEST(SignalLabels, DerivedPositionAndKeys) {
    const dsp::RunContext context = contextOf(4, {}, {"a", "b"}, {});
    // Starts at a value that no lookup here yields, so the 0 expected below must come from the
    // call.
    uint32_t position = 99;
    EXPECT_FALSE(gui::derivedPosOfChannel(3, context, position));
    EXPECT_TRUE(gui::derivedPosOfChannel(4, context, position));
    EXPECT_EQ(position, 0u);
    EXPECT_TRUE(gui::derivedPosOfChannel(5, context, position));
    EXPECT_EQ(position, 1u);
    EXPECT_FALSE(gui::derivedPosOfChannel(6, context, position));

    // Keys count from 0 as the ids do, unlike the CH labels, which count from 1.
    EXPECT_EQ(gui::signalKey(true, 0), "A0");
    EXPECT_EQ(gui::signalKey(true, 12), "A12");
    EXPECT_EQ(gui::signalKey(false, 7), "D7");
    EXPECT_EQ(gui::signalKey(false, 63), "D63");
}

TEST(SignalLabels, NamesResolveOnlyWhenExactlyOneSignalCarriesThem) {
    dsp::RunContext context = contextOf(3, {"U", "U", "I"}, {"P", "i"}, {0, 0});
    context.digitalNames = {"run", "I"};
    struct Case {
        bool analog;
        const char* name;
        bool found;
        uint16_t id;
    };
    const Case cases[] = {
        {true, "I", true, 2},  {true, "P", true, 3},   {true, "i", true, 4},    {true, "U", false, 0},
        {true, "", false, 0},  {true, "I ", false, 0}, {true, "run", false, 0}, {false, "run", true, 0},
        {false, "I", true, 1}, {false, "P", false, 0},
    };
    for (const Case& c : cases) {
        uint16_t id = 77;
        EXPECT_EQ(gui::findChannelByName(c.analog, c.name, context, id), c.found) << c.name;
        // A failed lookup sets the id to 0 instead of leaving the 77, so only the returned bool
        // tells a miss from slot 0.
        EXPECT_EQ(id, c.id) << c.name;
    }
    // A raw name that a derived output repeats is ambiguous too.
    context.derivedNames = {"I"};
    uint16_t id = 77;
    EXPECT_FALSE(gui::findChannelByName(true, "I", context, id));
    EXPECT_EQ(id, 0u);
}

TEST(SignalLabels, ListOffersTheStoreTracesAndAtMost64Bits) {
    struct Case {
        uint32_t traces;
        int32_t info;
        uint32_t bits;
        std::vector<uint16_t> analog;
        uint32_t digital;
    };
    // The information channel is left out and -1 leaves out nothing: 4 traces with channel 2
    // reserved give 0, 1 and 3.
    const Case cases[] = {
        {4, 2, 8, {0, 1, 3}, 8},
        {4, -1, 0, {0, 1, 2, 3}, 0},
        {1, 0, 100, {}, 64},
        {6, 5, 16, {0, 1, 2, 3, 4}, 16},
    };
    for (const Case& c : cases) {
        dsp::ChannelStore store;
        store.configure(c.traces, 0, 16);
        dsp::RunContext context = contextOf(2, {}, {"sum"}, {0});  // a trace beyond the names is still listed
        context.infoChannel = c.info;
        context.layout.digitalBits = c.bits;
        const std::vector<gui::SignalOption> options = gui::listSignals(store, context);
        ASSERT_EQ(options.size(), c.analog.size() + c.digital) << c.traces;
        for (size_t i = 0; i < c.analog.size(); ++i) {
            EXPECT_TRUE(options[i].analog);
            EXPECT_EQ(options[i].id, c.analog[i]);
            EXPECT_EQ(options[i].label, gui::chanLabel(true, c.analog[i], context));
        }
        for (uint32_t b = 0; b < c.digital; ++b) {
            const gui::SignalOption& option = options[c.analog.size() + b];
            EXPECT_FALSE(option.analog);
            EXPECT_EQ(option.id, b);
            EXPECT_EQ(option.label, "D" + std::to_string(b));
        }
    }
    dsp::ChannelStore store;
    store.configure(4, 0, 16);
    const dsp::RunContext context = contextOf(2, {}, {"sum"}, {0});
    const std::vector<gui::SignalOption> options = gui::listSignals(store, context);
    // With two raw channels slot 2 is derived position 0, while slot 3 lies past the one derived
    // name and falls back to its channel number.
    EXPECT_EQ(options[2].label, "派0 sum ·前级");
    EXPECT_EQ(options[3].label, "CH4");
}

}  // namespace
