/*
 * Checks how an override string becomes the PCI address of the bus's network card, and when that
 * card is taken away from its driver. The parameterized test calls the address function directly.
 * The others set the global upLoadType, call unbindEcNetworkCard and look at the commands a
 * recording shell collected or at the log file. Shell, bus master, sysfs root and override are
 * process-wide, so a SeamGuard must be alive before a test changes them.
 */
#include "app/start_controller.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../foundation/test_elog_env.h"
#include "ethercat/ec_master_start.h"
#include "platform/ecat/sim_bus.h"
#include "platform/paths.h"
#include "platform/shell.h"

namespace {

struct OverrideCase {
    const char* override;
    const char* address;
};

class NicAddress : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(NicAddress, OverrideReplacesTheBusDigitOnlyWhenHex)
{
    EXPECT_EQ(ecNicPciAddress(GetParam().override), GetParam().address);
}

// A valid override goes in after the fixed leading 0 with its case kept, so 1a gives bus 01a and F
// gives 0F. One character that is not a hex digit, even a trailing space, rejects the whole string
// and bus 04 stays. The last two cases matter because the address ends up in a shell command.
INSTANTIATE_TEST_SUITE_P(Cases, NicAddress,
                         ::testing::Values(OverrideCase{"", "0000:04:00.0"}, OverrideCase{"5", "0000:05:00.0"},
                                           OverrideCase{"1a", "0000:01a:00.0"}, OverrideCase{"F", "0000:0F:00.0"},
                                           OverrideCase{"x5", "0000:04:00.0"}, OverrideCase{"5 ", "0000:04:00.0"},
                                           OverrideCase{"5;reboot", "0000:04:00.0"},
                                           OverrideCase{"$(id)", "0000:04:00.0"}));

// A bus master on a network card of its own (the simulated bus stands in for it).
class CardMaster : public ecat::SimBus {
public:
    bool drivesNetworkCard() override { return true; }
};

// Restores the machine-facing seams whatever the test does; with card set, a master that
// drives the network card is the one the bus will use.
struct SeamGuard {
    sys::RecordingShell shell;
    CardMaster master;
    std::string savedSysRoot = sys::paths().sysRoot;
    std::string savedOverride = upLoadType;
    // The saved values are member initializers, so they are read before this body or the test
    // changes anything.
    explicit SeamGuard(bool card = true)
    {
        sys::setShell(&shell);
        if (card) ecatUseMaster(&master);
    }
    // The globals point at members of this object, so they are reset here, before those members
    // are destroyed.
    ~SeamGuard()
    {
        ecatUseMaster(nullptr);
        sys::setShell(nullptr);
        sys::paths().sysRoot = savedSysRoot;
        upLoadType = savedOverride;
    }
};

TEST(NicUnbind, WritesTheAddressIntoTheDriversUnbindFileThroughTheShell)
{
    testsupport::TempDir dir(true);
    SeamGuard guard;
    sys::paths().sysRoot = dir.path() + "/sys";
    const struct {
        const char* override;
        const char* address;
    } cases[] = {{"", "0000:04:00.0"}, {"5", "0000:05:00.0"}, {"zz", "0000:04:00.0"}};
    for (const auto& c : cases) {
        // The shell keeps adding to its list; without this the second case would find two
        // commands.
        guard.shell.commands.clear();
        upLoadType = c.override;
        unbindEcNetworkCard();
        ASSERT_EQ(guard.shell.commands.size(), 1u) << c.override;
        EXPECT_EQ(guard.shell.commands[0], std::string("echo ") + c.address + " > " +
                                               sys::shellQuote(dir.path() + "/sys/bus/pci/drivers/igb/unbind"));
    }
}

TEST(NicUnbind, LogsTheOverrideOnlyWhenOneWasGiven)
{
    testsupport::TempDir dir(true);
    SeamGuard guard;
    elogtest::useOwnIpcNames();
    setupLogger();
    upLoadType = "5";
    unbindEcNetworkCard();
    // The second call runs under the same logger with an empty override, so a line logged for it
    // would raise the count below to 2.
    upLoadType = "";
    unbindEcNetworkCard();
    // The logger is shut down before its file is read.
    elog_deinit();
    sys::logShm().removeObjects();

    std::istringstream in(testsupport::readFile("log/logInfo.0"));
    int overrideLines = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("upLoadType=") != std::string::npos) {
            ++overrideLines;
            EXPECT_NE(line.find("upLoadType=5"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(overrideLines, 1);
}

TEST(NicUnbind, OnTheSimulatedBusTheCardIsLeftToItsDriverAndTheLogSaysSo)
{
    testsupport::TempDir dir(true);
    // No card master is installed here, but the recording shell is, so an unbind command would be
    // caught rather than run.
    SeamGuard guard(false);
    elogtest::useOwnIpcNames();
    setupLogger();
    upLoadType = "5";
    unbindEcNetworkCard();
    elog_deinit();
    sys::logShm().removeObjects();

    EXPECT_TRUE(guard.shell.commands.empty());
    const std::string log = testsupport::readFile("log/logInfo.0");
    EXPECT_NE(log.find("upLoadType=5"), std::string::npos) << log;
    // The override is still resolved when the unbind is skipped: 5 appears as bus 05 in the
    // message.
    EXPECT_NE(log.find("总线为仿真总线,跳过解绑网卡0000:05:00.0"), std::string::npos) << log;
}

}  // namespace
