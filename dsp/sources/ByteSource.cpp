/*
 * Default write for receive-only sources: takes nothing and leaves ok false.
 */
#include "dsp/sources/ByteSource.h"

#include "dsp/core/TranslationHook.h"

namespace dsp {

WriteResult IByteSource::write(const uint8_t*, uint32_t) {
    WriteResult result;
    result.message = korvessan::trText("这一路数据源不支持发送");
    return result;
}

}  // namespace dsp
