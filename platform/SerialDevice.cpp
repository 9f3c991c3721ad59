/*
 * Opens terminals under /dev and drives them as raw serial lines. TerminalSystem resolves the
 * name, checks that the node is a kernel terminal, opens it and claims it, then hands the
 * descriptor to a TerminalDevice, which releases the claim when destroyed. applyLine sets the line
 * format, and read and write pair non-blocking calls with poll to honour their time-outs. Errno
 * values become SerialError through serialErrorFromCode, while a hang-up without an errno is
 * reported as Lost with code 0.
 */
#include "platform/SerialDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/SerialTermios.h"

namespace platform {

// Sorts an errno into the few faults callers distinguish and keeps the number itself in code.
SerialError serialErrorFromCode(int code) {
    SerialError error;
    error.code = code;
    switch (code) {
        case 0:
            error.fault = SerialFault::None;
            break;
        case EBUSY:
        case EWOULDBLOCK:
            error.fault = SerialFault::Busy;
            break;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            error.fault = SerialFault::Absent;
            break;
        case EIO:
        case ETIMEDOUT:
        case ECANCELED:
            error.fault = SerialFault::Lost;
            break;
        case ENOTTY:
            error.fault = SerialFault::NotTerminal;
            break;
        default:
            error.fault = SerialFault::Other;
    }
    return error;
}

namespace {

// Any value other than 5, 6 or 7 gives 8 data bits.
tcflag_t sizeFlag(uint8_t dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

tcflag_t parityFlags(Parity parity) {
    switch (parity) {
        case Parity::None:
            return 0;
        case Parity::Odd:
            return PARENB | PARODD;
        case Parity::Even:
            return PARENB;
        case Parity::Mark:
            // CMSPAR makes the parity bit constant; PARODD then selects 1 (mark), and its absence
            // 0 (space).
            return PARENB | CMSPAR | PARODD;
        case Parity::Space:
            return PARENB | CMSPAR;
    }
    return 0;
}

}  // namespace

// Changes only the flags named here, so tio must already hold the terminal's current settings.
// Each group is cleared first and then set from the line, so nothing is left over from an earlier
// use.
void makeRawTermios(termios2& tio, const SerialLine& line) {
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    // BOTHER takes the speeds from c_ispeed and c_ospeed as plain numbers, so rates without a
    // constant of their own, such as 250000, can be asked for. CLOCAL ignores the carrier line,
    // and CREAD enables the receiver.
    tio.c_cflag |= CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT) | sizeFlag(line.dataBits) | parityFlags(line.parity);
    // Without INPCK the parity of received bytes is not checked.
    if (line.parity != Parity::None) tio.c_iflag |= INPCK;
    if (line.twoStopBits) tio.c_cflag |= CSTOPB;
    if (line.rts == RtsMode::Handshake) tio.c_cflag |= CRTSCTS;
    if (line.xonXoff) tio.c_iflag |= IXON | IXOFF;
    tio.c_ispeed = line.baud;
    tio.c_ospeed = line.baud;
    // With both at 0 a read returns at once with whatever is there; the waiting is done by poll.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

namespace {

// Sets or clears one modem line. Terminals without modem lines (pseudo-terminals) have nothing to set.
int setModemLine(int fd, int bit, bool on) {
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0) return 0;
    return errno == ENOTTY || errno == EINVAL ? 0 : errno;
}

class TerminalDevice final : public ISerialDevice {
public:
    explicit TerminalDevice(int fd) : fd_(fd) {}
    // Exclusive mode belongs to the terminal and not to the descriptor, so it is lifted while the
    // descriptor is still open; otherwise it would last as long as anyone else has the terminal
    // open.
    ~TerminalDevice() override {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);  // also drops the flock
    }

    bool applyLine(const SerialLine& line, SerialError& error) override {
        termios2 tio{};
        if (::ioctl(fd_, TCGETS2, &tio) != 0) return fail(error);
        makeRawTermios(tio, line);
        if (::ioctl(fd_, TCSETS2, &tio) != 0) return fail(error);
        if (int failed = setModemLine(fd_, TIOCM_DTR, line.dtr)) return fail(error, failed);
        // Under handshake the driver moves RTS itself, so it is not set by hand.
        if (line.rts != RtsMode::Handshake) {
            if (int failed = setModemLine(fd_, TIOCM_RTS, line.rts == RtsMode::On)) return fail(error, failed);
        }
        return true;
    }

    void purge() override { ::ioctl(fd_, TCFLSH, TCIOFLUSH); }

    // Returns true with got at 0 when the time runs out or a signal interrupts the wait; false
    // means a fault. capacity must be above 0, because a read of zero bytes counts as a hang-up.
    bool read(uint8_t* buffer, uint32_t capacity, uint32_t& got, uint32_t timeoutMs, SerialError& error) override {
        got = 0;
        pollfd entry{fd_, POLLIN, 0};
        // A negative time-out would make poll wait forever, so larger values are capped:
        // 4294967295 becomes 2147483647 ms.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<uint32_t>(timeoutMs, INT32_MAX)));
        if (ready == 0) return true;
        if (ready < 0) return errno == EINTR || fail(error);
        // POLLIN is looked at first, so bytes that came in before a hang-up are still delivered.
        if (!(entry.revents & POLLIN)) return entry.revents & POLLERR ? fail(error, EIO) : hungUp(error);
        const ssize_t done = ::read(fd_, buffer, capacity);
        if (done > 0) {
            got = static_cast<uint32_t>(done);
            return true;
        }
        if (done < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        return done < 0 ? fail(error) : hungUp(error);  // readable yet nothing to read: the terminal hung up
    }

    // Returns true when the time runs out as well, so callers must compare written with size. On a
    // fault, written still tells how many bytes the terminal accepted.
    bool write(const uint8_t* data, uint32_t size, uint32_t& written, uint32_t timeoutMs, SerialError& error) override {
        written = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (written < size) {
            // Tried before the clock is looked at, so even a time-out of 0 makes one attempt.
            const ssize_t done = ::write(fd_, data + written, size - written);
            if (done > 0) {
                written += static_cast<uint32_t>(done);
                continue;
            }
            if (done < 0 && errno != EAGAIN && errno != EINTR) return fail(error);
            // Measured anew in each round against a fixed deadline, so partial writes and signals
            // do not extend the total wait.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;  // timed out with bytes left
            pollfd entry{fd_, POLLOUT, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return fail(error);
            if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) return fail(error, EIO);
        }
        return true;
    }

private:
    // The default argument is evaluated at each call, so it picks up the errno of the call that
    // has just failed.
    static bool fail(SerialError& error, int code = errno) {
        error = serialErrorFromCode(code);
        return false;
    }
    static bool hungUp(SerialError& error) {
        error = {SerialFault::Lost, 0};
        return false;
    }

    int fd_;
};

// Pseudo-terminal slaves have these majors and no entry under /sys/dev/char.
constexpr unsigned kFirstPtySlaveMajor = 136, kLastPtySlaveMajor = 143;

// Whether the character device is one the kernel's tty class serves.
bool isKernelTerminal(dev_t device) {
    const unsigned maj = major(device);
    if (maj >= kFirstPtySlaveMajor && maj <= kLastPtySlaveMajor) return true;
    const std::string link =
        "/sys/dev/char/" + std::to_string(maj) + ":" + std::to_string(minor(device)) + "/subsystem";
    char target[PATH_MAX];
    // readlink adds no terminating zero; the string below is built from the returned length.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    const std::string subsystem(target, size_t(n));
    // The link ends in the name of the device's class, so a target such as "../../class/tty"
    // matches.
    return subsystem.size() >= 4 && subsystem.compare(subsystem.size() - 4, 4, "/tty") == 0;
}

// The node a name leads to, when it may be opened: opening some character devices has effects (a
// watchdog arms), and links such as /dev/fd/N lead outside /dev. So only a kernel terminal or a
// pseudo-terminal slave under /dev, reached by its real path, is opened at all.
bool terminalNode(const std::string& path, std::string& real, dev_t& device, SerialError& error) {
    // Follows links first, so an alias under /dev is judged by the node it leads to.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        error = serialErrorFromCode(errno);
        return false;
    }
    real = resolved;
    std::free(resolved);
    struct stat info {};
    if (real.rfind("/dev/", 0) != 0 || ::stat(real.c_str(), &info) != 0 || !S_ISCHR(info.st_mode) ||
        !isKernelTerminal(info.st_rdev)) {
        error = serialErrorFromCode(ENOTTY);
        return false;
    }
    // Passed back so that open can verify that it got the same device.
    device = info.st_rdev;
    return true;
}

class TerminalSystem final : public ISerialSystem {
public:
    std::unique_ptr<ISerialDevice> open(const std::string& path, SerialError& error) override {
        error = SerialError{};
        std::string real;
        dev_t node = 0;
        if (!terminalNode(path, real, node, error)) return nullptr;
        // O_NOCTTY keeps the terminal from becoming the process's controlling one. O_NONBLOCK
        // keeps open from waiting for a carrier and makes read and write return EAGAIN, which the
        // device's poll loops depend on.
        const int fd = ::open(real.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = serialErrorFromCode(errno);
            return nullptr;
        }
        struct stat info {};
        termios2 tio{};
        int failed = 0;
        // The name may have come to mean another device since it was checked, so the opened
        // descriptor is examined again before anything is changed on it. The lock comes before
        // TIOCEXCL, so a terminal in use by another locking program is left untouched.
        if (::fstat(fd, &info) != 0) {
            failed = errno;
        } else if (!S_ISCHR(info.st_mode) || info.st_rdev != node || ::ioctl(fd, TCGETS2, &tio) != 0) {
            failed = ENOTTY;
        } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Held by another program of ours or one that locks alike. TIOCEXCL below keeps out those that
            // do not lock (root passes it, the lock still stops root's programs that lock).
            failed = errno == EWOULDBLOCK ? EBUSY : errno;
        } else if (::ioctl(fd, TIOCEXCL) != 0) {
            failed = errno;
        }
        if (failed) {
            ::close(fd);
            error = serialErrorFromCode(failed);
            return nullptr;
        }
        // From here the device owns the descriptor and closes it.
        return std::make_unique<TerminalDevice>(fd);
    }
};

}  // namespace

ISerialSystem& systemSerial() {
    // Created on the first call and kept until the program ends; it holds no state, so all callers
    // can share it.
    static TerminalSystem system;
    return system;
}

}  // namespace platform
