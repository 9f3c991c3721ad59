/*
 * Checks the eight bytes in which a dragged signal travels, first by packing and reading them
 * directly and then through ImGui's drag and drop with a simulated mouse. The bytes carry a tag,
 * the analog flag and the id, but no label; the receiver builds the label from its own run
 * context. Reading therefore accepts ids that the context does not know, and rejected bytes leave
 * the caller's option as it was.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/canvas/SignalDrag.h"
#include "gui/canvas/SignalLabels.h"
#include "tests/support/HeadlessImGui.h"

namespace {

// Ids 0 and 1 are the raw channels U and I, and the derived output P follows as id 2. Digital bits
// are numbered separately, so "run" is digital 0.
dsp::RunContext receiverContext() {
    dsp::RunContext context;
    context.layout.analogChannels = 2;
    context.analogNames = {"U", "I"};
    context.derivedNames = {"P"};
    context.outputStages = {0};
    context.digitalNames = {"run"};
    return context;
}

TEST(SignalDrag, PayloadBytesAreLittleEndianFieldByField) {
    gui::SignalDrag payload;
    EXPECT_EQ(payload.tag, 0x44534947u);
    EXPECT_EQ(payload.analog, 1);
    EXPECT_EQ(payload.reserved, 0);
    EXPECT_EQ(payload.id, 0);
    gui::makeSignalDrag({false, 0x1234, "D4660"}, payload);
    // The tag 0x44534947 goes out lowest byte first as 47 49 53 44, and the id 0x1234 as 34 12.
    EXPECT_EQ(gui::signalDragBytes(payload), (std::array<uint8_t, 8>{0x47, 0x49, 0x53, 0x44, 0, 0, 0x34, 0x12}));
    gui::makeSignalDrag({true, 0xBEEF, ""}, payload);
    EXPECT_EQ(gui::signalDragBytes(payload), (std::array<uint8_t, 8>{0x47, 0x49, 0x53, 0x44, 1, 0, 0xEF, 0xBE}));
}

TEST(SignalDrag, ReceivedBytesAreCheckedThenLabelledByTheReceiver) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
        bool analog;
        uint16_t id;
        const char* label;
    };
    // Rejected rows expect analog 9 with "kept", the value the option has before the call. The
    // bytes 0x10 0x27 read as 0x2710, which is id 10000, and raw labels count from one, so the
    // label is CH10001.
    const Case cases[] = {
        {"analog raw", {0x47, 0x49, 0x53, 0x44, 1, 0, 1, 0}, true, true, 1, "CH2 I"},
        {"analog derived", {0x47, 0x49, 0x53, 0x44, 1, 0, 2, 0}, true, true, 2, "派0 P ·前级"},
        {"digital", {0x47, 0x49, 0x53, 0x44, 0, 0, 0, 0}, true, false, 0, "D0 run"},
        {"byte 5 is never examined", {0x47, 0x49, 0x53, 0x44, 1, 0xFF, 0, 0}, true, true, 0, "CH1 U"},
        {"ids beyond the context pass unchanged",
         {0x47, 0x49, 0x53, 0x44, 1, 0, 0x10, 0x27},
         true,
         true,
         10000,
         "CH10001"},
        {"7 bytes", {0x47, 0x49, 0x53, 0x44, 1, 0, 1}, false, true, 9, "kept"},
        {"9 bytes", {0x47, 0x49, 0x53, 0x44, 1, 0, 1, 0, 0}, false, true, 9, "kept"},
        {"empty", {}, false, true, 9, "kept"},
        {"wrong tag", {0x47, 0x49, 0x53, 0x45, 1, 0, 1, 0}, false, true, 9, "kept"},
        {"big-endian tag", {0x44, 0x53, 0x49, 0x47, 1, 0, 1, 0}, false, true, 9, "kept"},
        {"analog byte of 2", {0x47, 0x49, 0x53, 0x44, 2, 0, 1, 0}, false, true, 9, "kept"},
    };
    const dsp::RunContext context = receiverContext();
    for (const Case& c : cases) {
        gui::SignalOption option{true, 9, "kept"};
        EXPECT_EQ(gui::readSignalDrag(c.bytes.data(), c.bytes.size(), context, option), c.ok) << c.name;
        EXPECT_EQ(option.analog, c.analog) << c.name;
        EXPECT_EQ(option.id, c.id) << c.name;
        EXPECT_EQ(option.label, c.label) << c.name;
    }
    gui::SignalOption option{true, 9, "kept"};
    // The size is right here, so it is the null pointer alone that causes the refusal.
    EXPECT_FALSE(gui::readSignalDrag(nullptr, 8, context, option));
    EXPECT_EQ(option.label, "kept");
}

// Drags from a source button onto a target button with the mouse, one frame per step, and returns
// the payload as the target received it on delivery.
class DragAndDrop : public ::testing::Test {
protected:
    struct Drop {
        bool delivered = false;
        bool decoded = false;
        gui::SignalOption option;
        std::string type;
    };

    // Feeds the mouse state to ImGui before each frame and draws the same two buttons every time,
    // because ImGui recognises a drag by comparing one frame with the next. If nothing is
    // delivered, the returned Drop keeps its defaults.
    Drop drag(const gui::SignalOption& sent, const dsp::RunContext& context) {
        Drop drop;
        ImGuiIO& io = ImGui::GetIO();
        // Mouse position and button per frame: over the source, pressed, dragged to the target,
        // held there, released.
        struct Step {
            bool overTarget;
            bool down;
        };
        // The button has to go down over the source before the mouse moves, or no drag starts. The
        // second released frame gives a late delivery one more chance.
        const Step steps[] = {{false, false}, {false, true}, {true, true}, {true, true}, {true, false}, {true, false}};
        for (const Step& step : steps) {
            // Uses the centres measured in the previous frame, since this frame's buttons are not
            // laid out yet.
            io.MousePos = step.overTarget ? target_ : source_;
            io.MouseDown[0] = step.down;
            imgui_.beginFrame();
            // A fixed position and size keep the buttons in the same place from frame to frame.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("drag");
            ImGui::Button("source", ImVec2(100, 40));
            // center reads the rectangle of the last item, so it has to come directly after the
            // button it measures. The drag source and target calls also refer to the last item.
            source_ = center();
            if (ImGui::BeginDragDropSource()) {
                gui::offerSignalDrag(sent);
                ImGui::EndDragDropSource();
            }
            ImGui::Button("target", ImVec2(100, 40));
            target_ = center();
            if (ImGui::BeginDragDropTarget()) {
                // Without extra flags ImGui returns the payload only on release over the target,
                // and null while it merely hovers there.
                if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(gui::kSignalDragType)) {
                    drop.delivered = payload->IsDelivery();
                    drop.type = payload->DataType;
                    // Decoded inside the frame, because the bytes belong to ImGui and are not kept
                    // after the drag ends.
                    drop.decoded =
                        gui::readSignalDrag(payload->Data, uint64_t(payload->DataSize), context, drop.option);
                }
                ImGui::EndDragDropTarget();
            }
            ImGui::End();
            imgui_.endFrame();
            if (drop.delivered) break;
        }
        return drop;
    }

private:
    static ImVec2 center() {
        const ImVec2 lo = ImGui::GetItemRectMin();
        const ImVec2 hi = ImGui::GetItemRectMax();
        return ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2);
    }

    kvtest::HeadlessImGui imgui_;
    // First guesses for the mouse position, replaced by the measured centres once a frame has been
    // drawn.
    ImVec2 source_{50, 40};
    ImVec2 target_{50, 90};
};

TEST_F(DragAndDrop, ASignalArrivesAsTheSameOption) {
    const dsp::RunContext context = receiverContext();
    // 65535 is the largest id two bytes can hold and is far beyond the context's channels, so it
    // shows that the id passes through without being cut or clamped.
    const gui::SignalOption options[] = {
        {true, 2, gui::chanLabel(true, 2, context)},
        {false, 0, gui::chanLabel(false, 0, context)},
        {true, 65535, gui::chanLabel(true, 65535, context)},
    };
    for (const gui::SignalOption& sent : options) {
        // The drags share one ImGui context, and each begins with the button up over the source,
        // which separates it from the release that ended the one before.
        const Drop drop = drag(sent, context);
        ASSERT_TRUE(drop.delivered) << sent.label;
        EXPECT_EQ(drop.type, "KORVESSAN_SIG");
        ASSERT_TRUE(drop.decoded) << sent.label;
        EXPECT_EQ(drop.option.analog, sent.analog);
        EXPECT_EQ(drop.option.id, sent.id);
        EXPECT_EQ(drop.option.label, sent.label);
    }
}

}  // namespace
