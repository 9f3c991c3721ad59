#include <gtest/gtest.h>

#include "gui/canvas/SignalLabels.h"
#include "gui/layout/BindingMigration.h"

namespace {

using gui::LayoutFile::BindingOutcome;

// Raw "Ua", "Ub", "Uc", "X" twice, the information channel "info" and an unnamed 6; the derived
// output "P" at 7; bits "run" and "stop" of 2.
struct Channels {
    Channels() {
        context.layout.analogChannels = 7;
        context.layout.digitalBits = 2;
        context.infoChannel = 5;
        context.analogNames = {"Ua", "Ub", "Uc", "X", "X", "info", ""};
        context.derivedNames = {"P"};
        context.digitalNames = {"run", "stop"};
        store.configure(8, 2, 16);
    }
    dsp::RunContext context;
    dsp::ChannelStore store;
};

TEST(BindingMigration, ResolvesByNumberThenByNameAndSaysWhatChanged) {
    const Channels ch;
    const std::string labelP = gui::chanLabel(true, 7, ch.context);
    struct Case {
        bool analog;
        uint16_t index;
        const char* name;
        BindingOutcome outcome;
        uint16_t resolved;
        std::string note;
    };
    const Case cases[] = {
        // offered, and the name is empty or the current one
        {true, 1, "", BindingOutcome::Kept, 1, ""},
        {true, 0, "Ua", BindingOutcome::Kept, 0, ""},
        {false, 1, "stop", BindingOutcome::Kept, 1, ""},
        // the name finds the saved index itself: the information channel is not offered by number
        {true, 5, "info", BindingOutcome::Kept, 5, ""},
        // the name finds another index
        {true, 2, "P", BindingOutcome::Rebound, 7, "「P」现在是 " + labelP + "（文件里写的是第 2 号）"},
        {true, 30, "Ub", BindingOutcome::Rebound, 1, "「Ub」现在是 CH2 Ub（文件里写的是第 30 号）"},
        {false, 0, "stop", BindingOutcome::Rebound, 1, "「stop」现在是 D1 stop（文件里写的是第 0 号）"},
        // offered, the name is gone or ambiguous
        {true, 1, "Z", BindingOutcome::KeptByNumber, 1,
         "第 1 号现在叫「Ub」，已按编号迁移，请核对图例确认是否为所需通道"},
        {true, 0, "X", BindingOutcome::KeptByNumber, 0,
         "第 0 号现在叫「Ua」，已按编号迁移，请核对图例确认是否为所需通道"},
        {true, 6, "Z", BindingOutcome::KeptByNumber, 6,
         "第 6 号现在叫「（没名字）」，已按编号迁移，请核对图例确认是否为所需通道"},
        // not offered, no name
        {true, 8, "", BindingOutcome::Dropped, 8, "这套配置里没有第 8 号，该绑定未迁移"},
        {true, 5, "", BindingOutcome::Dropped, 5, "这套配置里没有第 5 号，该绑定未迁移"},
        {false, 2, "", BindingOutcome::Dropped, 2, "这套配置里没有第 2 号，该绑定未迁移"},
        // not offered, the name is gone or ambiguous
        {true, 9, "Z", BindingOutcome::Dropped, 9, "这套配置里没有第 9 号，名字「Z」也找不到，该绑定未迁移"},
        {true, 9, "X", BindingOutcome::Dropped, 9, "这套配置里没有第 9 号，名字「X」也找不到，该绑定未迁移"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + c.name);
        uint16_t resolved = 999;
        std::string note = "stale";
        EXPECT_EQ(gui::LayoutFile::resolveBinding(ch.store, ch.context, c.analog, c.index, c.name, resolved, note),
                  c.outcome);
        EXPECT_EQ(resolved, c.resolved);
        EXPECT_EQ(note, c.note);
    }
}

TEST(BindingMigration, ANoteIsAddedOnce) {
    std::string notes;
    gui::LayoutFile::noteOnce(notes, "");
    EXPECT_EQ(notes, "");
    gui::LayoutFile::noteOnce(notes, "甲");
    gui::LayoutFile::noteOnce(notes, "乙");
    gui::LayoutFile::noteOnce(notes, "甲");
    gui::LayoutFile::noteOnce(notes, "");
    EXPECT_EQ(notes, "甲；乙");
}

}  // namespace
