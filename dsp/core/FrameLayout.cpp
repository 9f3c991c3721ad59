/*
 * Answers size and bit-position questions about a frame from its settings, and decides whether
 * such settings can be used at all. Sample type properties come from one table indexed by the
 * enum's value, so the table's order must match the enum. Validation builds on the saturating size
 * arithmetic, so absurd counts fail the size limit.
 */
#include "dsp/core/FrameLayout.h"

#include "dsp/core/TranslationHook.h"

namespace dsp {

namespace {
struct TypeRow {
    const char* name;
    const char* lower;
    uint32_t bytes;
    double fullScale;
};
constexpr TypeRow kTypes[] = {
    {"Int16", "int16", 2, 32768.0},        {"Uint16", "uint16", 2, 32768.0}, {"Int32", "int32", 4, 2147483648.0},
    {"Uint32", "uint32", 4, 2147483648.0}, {"Float32", "float32", 4, 1.0},
};

const TypeRow& rowOf(SampleType type) {
    const auto index = static_cast<uint8_t>(type);
    // A value past the table, say 9, reads as the Int16 row: 2 bytes, full scale 32768.
    return index < 5 ? kTypes[index] : kTypes[0];
}
}  // namespace

const char* sampleTypeName(SampleType type) { return rowOf(type).name; }
double sampleTypeFullScale(SampleType type) { return rowOf(type).fullScale; }
uint32_t sampleTypeBytes(SampleType type) { return rowOf(type).bytes; }

bool sampleTypeFromName(const std::string& text, SampleType& type) {
    std::string folded = text;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (uint8_t i = 0; i < 5; ++i) {
        if (folded == kTypes[i].lower) {
            type = static_cast<SampleType>(i);
            return true;
        }
    }
    return false;
}

uint64_t FrameLayout::payloadBytes() const {
    // A point is at most 8 + (2^32 - 1) * 4 bytes, so only the product with the ratio can overflow.
    const uint64_t pointBytes = uint64_t(digitalBytes()) + uint64_t(analogChannels) * sampleBytes();
    uint64_t payload = 0;
    // The 4 held back is room for the sync word: frameBytes() adds it and lands on UINT64_MAX, not
    // on a small number.
    if (__builtin_mul_overflow(pointBytes, uint64_t(oversampleRatio), &payload)) return UINT64_MAX - 4;
    return payload;
}

bool FrameLayout::isValid(std::string& error) const {
    const char* message = nullptr;
    if (oversampleRatio == 0) {
        message = korvessan::trKey("过采样倍率必须 >= 1");
    } else if (digitalBits % 8 != 0) {
        message = korvessan::trKey("数字通道数量必须为 0 或 8 的倍数（当前值不是 8 的倍数）");
    } else if (static_cast<uint8_t>(sampleType) > 4) {
        message = korvessan::trKey("模拟样本类型非法");
    } else if (digitalBits > 64) {
        message = korvessan::trKey("数字通道数量最多 64 路（每个时间点的数字段须装入一个 64 位打包字）");
    } else if (digitalBits == 0 && analogChannels == 0) {
        message = korvessan::trKey("数字通道与模拟通道不能同时为 0，帧内必须至少有一段数据");
    } else if (frameBytes() <= 4) {
        message = korvessan::trKey("帧长计算结果非法，请检查通道数量与位宽设置");
    } else if (frameBytes() > kMaxFrameBytes) {
        message = korvessan::trKey("单帧长度超过 1 MB，拒绝该配置（可能是通道数量或位宽填错）");
    }
    // On success `error` keeps whatever it held before.
    if (!message) return true;
    error = korvessan::trText(message);
    return false;
}

uint32_t FrameLayout::digitalBit(uint32_t channel) const {
    if (digitalBits > 64 || channel >= digitalBits) return kNoDigitalBit;
    const uint32_t bytes = digitalBytes();
    // With 16 digital bits, big endian and msbFirst, channel 3 gives byte 2 - 1 - 0 = 1 and bit 7
    // - 3 = 4, so position 12.
    const uint32_t byteIndex = bigEndian ? bytes - 1 - channel / 8 : channel / 8;
    const uint32_t bitInByte = msbFirst ? 7 - channel % 8 : channel % 8;
    return byteIndex * 8 + bitInByte;
}

}  // namespace dsp
