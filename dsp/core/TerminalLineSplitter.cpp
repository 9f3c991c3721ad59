/*
 * Bytes collect in one buffer across calls, so a line or a CR LF pair split between feeds is still
 * joined.
 */
#include "dsp/core/TerminalLineSplitter.h"

namespace dsp {

TerminalLineSplitter::TerminalLineSplitter(uint64_t maxLineBytes)
    : maxLineBytes_(maxLineBytes == 0 ? kDefaultTerminalLineBytes : maxLineBytes) {}

void TerminalLineSplitter::feed(const uint8_t* bytes, size_t count, std::vector<std::string>& lines) {
    if (!bytes || count == 0) return;
    // Only the new bytes can hold a line break: what was pending had none.
    size_t lineStart = 0;
    size_t scan = pending_.size();
    pending_.append(reinterpret_cast<const char*>(bytes), count);
    for (size_t lf = pending_.find('\n', scan); lf != std::string::npos; lf = pending_.find('\n', scan)) {
        size_t end = lf;
        if (end > lineStart && pending_[end - 1] == '\r') --end;
        lines.emplace_back(pending_, lineStart, end - lineStart);
        lineStart = scan = lf + 1;
    }
    pending_.erase(0, lineStart);
    size_t cut = 0;
    // With a maximum of 4, ten pending bytes give two lines and leave two; exactly four stay, as
    // their LF may come next.
    while (pending_.size() - cut > maxLineBytes_) {
        lines.emplace_back(pending_, cut, maxLineBytes_);
        cut += maxLineBytes_;
    }
    pending_.erase(0, cut);
}

bool TerminalLineSplitter::flush(std::string& out) {
    if (pending_.empty()) return false;
    out = std::move(pending_);
    // A moved-from string has unspecified content, so it is cleared before the next feed appends.
    pending_.clear();
    return true;
}

}  // namespace dsp
