#pragma once

// A pseudo-terminal pair standing in for a serial device: the test plays the device on the master side,
// the code under test opens the slave by its path.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/FdTransfer.h"

namespace kvtest {

class PtyPair {
public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        char name[128] = {};
        if (::ptsname_r(master_, name, sizeof name) == 0) slavePath_ = name;
    }
    ~PtyPair() { closeMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0 && !slavePath_.empty(); }
    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

    // The device goes away: the slave side hangs up.
    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    bool send(const uint8_t* data, size_t size) { return writeAll(master_, data, size); }
    bool send(const std::vector<uint8_t>& data) { return send(data.data(), data.size()); }

    // What the code under test wrote, until `count` bytes came or the time ran out.
    std::vector<uint8_t> receive(size_t count, int timeoutMs = 2000) { return readFor(master_, count, timeoutMs); }

private:
    int master_ = -1;
    std::string slavePath_;
};

}  // namespace kvtest
