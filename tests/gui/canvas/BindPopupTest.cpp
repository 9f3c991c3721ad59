/*
 * Checks how a list of signals is bound to a panel in bulk, and which filter text and characters
 * the popup accepts. The bulk tests apply an action to a real panel and then read its bindings
 * back. A bulk action returns true when a signal is refused and false when it ran to the end.
 */
#include <gtest/gtest.h>

#include "gui/canvas/BindPopup.h"
#include "gui/canvas/SignalBindings.h"

namespace {

std::vector<gui::SignalOption> fourSignals() {
    return {{true, 0, "CH1 Ua"}, {true, 1, "CH2 Ub"}, {true, 2, "CH3 电流"}, {false, 0, "D0 run"}};
}

// Entry i answers for signals[i], so a whole panel state compares as one vector.
std::vector<bool> bound(const gui::Panel& panel, const std::vector<gui::SignalOption>& signals) {
    std::vector<bool> out;
    for (const gui::SignalOption& s : signals) out.push_back(gui::hasBinding(panel, s));
    return out;
}

TEST(BindPopup, BulkActionsWalkEverySignalInOrder) {
    const std::vector<gui::SignalOption> signals = fourSignals();
    gui::Panel plot;
    std::string error;
    ASSERT_TRUE(gui::setBinding(plot, signals[0], true, error));
    ASSERT_TRUE(gui::setBinding(plot, signals[3], true, error));
    EXPECT_FALSE(gui::bulkApplyBindings(plot, signals, gui::BulkBind::Invert, error));
    EXPECT_EQ(bound(plot, signals), (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(gui::bulkApplyBindings(plot, signals, gui::BulkBind::SelectAll, error));
    EXPECT_EQ(bound(plot, signals), (std::vector<bool>{true, true, true, true}));
    // CH2 and CH3 were already bound before SelectAll; three traces show that they weren't added
    // twice.
    EXPECT_EQ(plot.wave.traces.size(), 3u);
    EXPECT_EQ(plot.wave.digitalRows.size(), 1u);
    EXPECT_FALSE(gui::bulkApplyBindings(plot, signals, gui::BulkBind::Clear, error));
    EXPECT_EQ(bound(plot, signals), (std::vector<bool>(4, false)));
}

TEST(BindPopup, ABulkActionStopsAtTheFirstRefusal) {
    // A spectrogram takes one analog signal and refuses digital bits.
    gui::Panel spectro;
    spectro.kind = gui::PanelKind::Spectro;
    spectro.spectro = std::make_unique<gui::SpectroPanel>();
    // The digital signal sits between two analog ones so that stopping can be told apart from
    // skipping: going on would reach CH2 Ub.
    const std::vector<gui::SignalOption> signals = {{true, 0, "CH1 Ua"}, {false, 0, "D0 run"}, {true, 1, "CH2 Ub"}};
    std::string error;
    EXPECT_TRUE(gui::bulkApplyBindings(spectro, signals, gui::BulkBind::SelectAll, error));
    // rfind with position 0 is a prefix test. The message must open with the refused signal's
    // label, and the next check requires a reason after it.
    EXPECT_EQ(error.rfind("D0 run：", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("D0 run：").size());
    EXPECT_EQ(spectro.spectro->signalChannel, 0) << "the signal before the refusal is bound, the one after untouched";
    EXPECT_TRUE(spectro.spectro->hasSignal);
}

TEST(BindPopup, TheFilterMatchesBytesAndRefusesBlanks) {
    EXPECT_TRUE(gui::bindFilterKeeps("", "CH1 Ua"));
    EXPECT_TRUE(gui::bindFilterKeeps(nullptr, "CH1 Ua"));
    EXPECT_TRUE(gui::bindFilterKeeps("Ua", "CH1 Ua"));
    EXPECT_FALSE(gui::bindFilterKeeps("ua", "CH1 Ua")) << "case-sensitive";
    EXPECT_TRUE(gui::bindFilterKeeps("电流", "CH3 电流"));
    // Both words share their first character, so a partial match isn't enough.
    EXPECT_FALSE(gui::bindFilterKeeps("电压", "CH3 电流"));
    // Space, tab and the ideographic space U+3000 are refused.
    for (unsigned int c : {0x20u, 0x09u, 0x3000u}) EXPECT_TRUE(gui::bindFilterRefuses(c)) << c;
    for (unsigned int c : {unsigned('a'), 0x7535u, unsigned('_')}) EXPECT_FALSE(gui::bindFilterRefuses(c)) << c;
}

}  // namespace
