/*
 * Checks how terminals are found and named by pointing a SystemPortLister at a temporary tree that
 * imitates the sysfs class directory and the by-id links. A pseudo-terminal supplies a real
 * character device, so entries meant to be accepted lead to a node that exists. The fixture builds
 * the empty tree before each test and removes it afterwards, and the listing tests add their own
 * entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/TtyList.h"
#include "tests/support/PtyPair.h"

namespace {

namespace fs = std::filesystem;

// A sysfs-like tty class and a by-id link directory in a temporary tree.
class TtyTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time apart; a tree left behind
        // under the same id is removed first.
        root_ = fs::temp_directory_path() / ("kv-ttylist-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "class");
        fs::create_directories(root_ / "by-id");
        ASSERT_TRUE(pty_.ok());
    }
    void TearDown() override { fs::remove_all(root_); }

    // A class entry, with a device behind it or without; a UART type when it is a serial-core port.
    void addTerminal(const std::string& name, bool withDevice, const char* uartType = nullptr) {
        const fs::path entry = root_ / "class" / name;
        fs::create_directories(entry);
        if (uartType) std::ofstream(entry / "type") << uartType << "\n";
        if (!withDevice) return;
        const fs::path device = root_ / "devices" / name;
        fs::create_directories(device);
        fs::create_directory_symlink(device, entry / "device");
    }

    fs::path root_;
    kvtest::PtyPair pty_;
};

TEST_F(TtyTree, KernelListHoldsHardwareBackedTerminalsWithANode) {
    // Dropping five characters removes "/dev/". A sysfs name cannot hold a slash, so the kernel
    // writes "!" instead: pts/3 is listed as pts!3, and the lister has to turn it back to give the
    // slave path.
    std::string ptsName = pty_.slavePath().substr(5);  // "pts/N"
    std::replace(ptsName.begin(), ptsName.end(), '/', '!');
    addTerminal(ptsName, true, "4");  // a 16550A
    addTerminal("ttyKV0", true);      // no device node
    addTerminal("ttyS3", true, "0");  // a placeholder without a UART
    addTerminal("tty5", false);       // a virtual console
    platform::SystemPortLister lister((root_ / "class").string(), (root_ / "by-id").string());
    std::vector<std::string> devices;
    int code = 0;
    ASSERT_TRUE(lister.kernelTerminals(devices, code));
    // Each of the other three entries fails one condition, so a lister that skipped a check would
    // return an extra device.
    EXPECT_EQ(devices, std::vector<std::string>{pty_.slavePath()});
}

TEST_F(TtyTree, LinksNameTheirTerminals) {
    fs::create_symlink(pty_.slavePath(), root_ / "by-id" / "usb-Maker_Board_1234-if00-port0");
    // A dangling link must be left out without failing the whole listing.
    fs::create_symlink(root_ / "missing", root_ / "by-id" / "usb-Gone-if00");
    platform::SystemPortLister lister((root_ / "class").string(), (root_ / "by-id").string());
    std::vector<platform::NamedTerminal> named;
    int code = 0;
    ASSERT_TRUE(lister.namedTerminals(named, code));
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].device, pty_.slavePath());
    EXPECT_EQ(named[0].name, "usb-Maker_Board_1234-if00-port0");
    EXPECT_EQ(named[0].link, (root_ / "by-id" / "usb-Maker_Board_1234-if00-port0").string());
}

TEST_F(TtyTree, MissingDirectories) {
    platform::SystemPortLister lister((root_ / "no-class").string(), (root_ / "no-by-id").string());
    std::vector<std::string> devices;
    std::vector<platform::NamedTerminal> named;
    int code = 0;
    // A missing class directory is an error with its code, while a missing by-id directory gives
    // success and an empty list.
    EXPECT_FALSE(lister.kernelTerminals(devices, code));
    EXPECT_EQ(code, ENOENT);
    code = 0;
    EXPECT_TRUE(lister.namedTerminals(named, code));  // no such device attached
    EXPECT_TRUE(named.empty());

    fs::create_directories(root_ / "file-parent");
    // A plain file where the directory should be gives ENOTDIR: only absence is forgiven, other
    // failures are reported.
    std::ofstream(root_ / "file-parent/plain") << "x";
    platform::SystemPortLister broken((root_ / "class").string(), (root_ / "file-parent/plain").string());
    EXPECT_FALSE(broken.namedTerminals(named, code));
    EXPECT_EQ(code, ENOTDIR);
}

TEST_F(TtyTree, CharacterDevicesOnly) {
    platform::SystemPortLister lister;
    EXPECT_TRUE(lister.isCharacterDevice(pty_.slavePath()));
    // The question is the file type, not whether it is a terminal, so /dev/null passes while a
    // directory and a missing path do not.
    EXPECT_TRUE(lister.isCharacterDevice("/dev/null"));
    EXPECT_FALSE(lister.isCharacterDevice("/dev"));
    EXPECT_FALSE(lister.isCharacterDevice("/dev/ttyKV-no-such-port"));
}

}  // namespace
