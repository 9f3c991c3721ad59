#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dsp {

constexpr uint64_t kDefaultTerminalLineBytes = 8192;

// Turns a received byte stream into display lines: LF ends a line (a CR just before it is
// dropped), and a line longer than the maximum is cut. Lines are raw bytes.
class TerminalLineSplitter {
public:
    // 0 gives the default maximum.
    explicit TerminalLineSplitter(uint64_t maxLineBytes = kDefaultTerminalLineBytes);

    // Appends every completed line to `lines`.
    void feed(const uint8_t* bytes, size_t count, std::vector<std::string>& lines);
    // Moves the unfinished line into `out`; false when there is none.
    bool flush(std::string& out);
    void clear() { pending_.clear(); }

    const std::string& pending() const { return pending_; }

private:
    std::string pending_;
    uint64_t maxLineBytes_;
};

}  // namespace dsp
