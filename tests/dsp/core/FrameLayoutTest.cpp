/*
 * Checks how a frame layout is validated, how its sizes and offsets follow from its fields, where
 * a digital channel lands in its packed word, and how sample types map to names and full-scale
 * values. A small builder sets the fields that decide the frame size; the bit-position test adds
 * the order flags itself. Validation and bit positions each run from a table of cases.
 */
#include <gtest/gtest.h>

#include "dsp/core/FrameLayout.h"

namespace {

using dsp::FrameLayout;
using dsp::SampleType;

// The sample type comes in as a plain number so that a case can pass values outside the enum, such
// as 9.
FrameLayout layout(uint32_t digital, uint32_t analog, uint8_t type, uint32_t ratio) {
    FrameLayout l;
    l.digitalBits = digital;
    l.analogChannels = analog;
    l.sampleType = static_cast<SampleType>(type);
    l.oversampleRatio = ratio;
    return l;
}

TEST(FrameLayout, ValidationChecksInOrder) {
    struct Case {
        FrameLayout layout;
        const char* message;  // nullptr: valid
    };
    // Several rejected rows break two rules at once, so the expected message shows which is
    // checked first: 12 digital bits with type 9 reports the multiple of 8, while 72 bits with
    // type 9 reports the type.
    const Case cases[] = {
        {FrameLayout{}, "数字通道与模拟通道不能同时为 0，帧内必须至少有一段数据"},
        {layout(0, 0, 0, 0), "过采样倍率必须 >= 1"},
        {layout(12, 1, 9, 1), "数字通道数量必须为 0 或 8 的倍数（当前值不是 8 的倍数）"},
        {layout(72, 1, 9, 1), "模拟样本类型非法"},
        {layout(72, 1, 0, 1), "数字通道数量最多 64 路（每个时间点的数字段须装入一个 64 位打包字）"},
        {layout(64, 0, 0, 1), nullptr},
        // 4 + 262143 * 4 bytes is exactly 1 MiB.
        {layout(0, 262143, 2, 1), nullptr},
        {layout(8, 262143, 2, 1), "单帧长度超过 1 MB，拒绝该配置（可能是通道数量或位宽填错）"},
        // Products beyond 32 bits must not wrap to a small size.
        {layout(0, 0x40000000, 4, 0x40000000), "单帧长度超过 1 MB，拒绝该配置（可能是通道数量或位宽填错）"},
        {layout(0, 1, 0, 0x80000000), "单帧长度超过 1 MB，拒绝该配置（可能是通道数量或位宽填错）"},
        // Beyond 64 bits: wrapping would give 8196 frame bytes and pass.
        {layout(8, 4294934528u, 2, 1073750016u), "单帧长度超过 1 MB，拒绝该配置（可能是通道数量或位宽填错）"},
    };
    for (const Case& c : cases) {
        // The preset text proves that a valid layout leaves the error string alone.
        std::string error = "untouched";
        const bool ok = c.layout.isValid(error);
        if (c.message) {
            EXPECT_FALSE(ok) << c.message;
            EXPECT_EQ(error, c.message);
        } else {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(error, "untouched");
        }
    }
    EXPECT_EQ(layout(64, 0, 0, 1).frameBytes(), 12u);
    EXPECT_EQ(layout(0, 262143, 2, 1).frameBytes(), dsp::kMaxFrameBytes);
}

TEST(FrameLayout, FrameBytesOfTheWireExample) {
    // 4 sync bytes + 2 points * (1 digital byte + 2 channels * 2 bytes) = 14. Analog data follows
    // the sync word and both digital bytes: 4 + 2 * 1 = 6.
    FrameLayout l = layout(8, 2, 0, 2);
    EXPECT_EQ(l.frameBytes(), 14u);
    EXPECT_EQ(l.analogOffset(), 6u);
}

TEST(FrameLayout, DigitalBitPositions) {
    struct Case {
        uint32_t bits;
        bool bigEndian, msbFirst;
        uint32_t channel, expected;
    };
    // With 16 bits, channel 0 sits in the first wire byte, the high byte of a big-endian word: bit
    // 8, or bit 15 when the byte is counted from its top bit. A channel at or past the digital
    // count gives 64, one beyond the last bit of a word.
    const Case cases[] = {
        {16, false, false, 0, 0}, {16, false, false, 9, 9},   {16, true, false, 0, 8},
        {16, true, false, 8, 0},  {16, true, true, 0, 15},    {16, false, true, 0, 7},
        {0, false, false, 0, 64}, {16, false, false, 16, 64}, {8, true, true, 3, 4},
    };
    for (const Case& c : cases) {
        FrameLayout l = layout(c.bits, 1, 0, 1);
        l.bigEndian = c.bigEndian;
        l.msbFirst = c.msbFirst;
        EXPECT_EQ(l.digitalBit(c.channel), c.expected) << c.bits << " bits, channel " << c.channel;
    }
}

TEST(SampleType, NamesAndFullScale) {
    EXPECT_STREQ(dsp::sampleTypeName(SampleType::Float32), "Float32");
    EXPECT_STREQ(dsp::sampleTypeName(static_cast<SampleType>(7)), "Int16");
    EXPECT_EQ(dsp::sampleTypeFullScale(SampleType::Uint16), 32768.0);
    EXPECT_EQ(dsp::sampleTypeFullScale(SampleType::Int32), 2147483648.0);
    EXPECT_EQ(dsp::sampleTypeFullScale(SampleType::Float32), 1.0);
    EXPECT_EQ(dsp::sampleTypeFullScale(static_cast<SampleType>(9)), 32768.0);

    SampleType type = SampleType::Int32;
    EXPECT_TRUE(dsp::sampleTypeFromName("FLOAT32", type));
    EXPECT_EQ(type, SampleType::Float32);
    EXPECT_TRUE(dsp::sampleTypeFromName("Uint16", type));
    EXPECT_EQ(type, SampleType::Uint16);
    // Case is ignored, but a short form or a leading space is refused, and a refusal keeps the
    // type from the last success.
    EXPECT_FALSE(dsp::sampleTypeFromName("float", type));
    EXPECT_FALSE(dsp::sampleTypeFromName(" int16", type));
    EXPECT_EQ(type, SampleType::Uint16);
}

}  // namespace
