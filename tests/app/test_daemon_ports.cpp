// The pendant ports the daemon tests give their daemons: a port one test process took is given
// to no other while the first may use it, also while nothing listens on it (the listener of a
// daemon whose pendant is connected is closed), and is given again once that process has ended
// or let it go.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "daemon_fixture.h"
#include "own_tmpdir.h"

namespace {

using daemontest::pickCommandPort;
using daemontest::PortClaims;
using daemontest::takePort;

// The exit status of body run in a child process, as another test process; -1 when it did not
// exit. The child opens the claims' file anew: the open file it inherits is this process's own,
// and so are its claims.
int inChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        PortClaims::get().releaseAll();
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The claims' file in a directory of this test's own, so that the tests running beside it
// neither see nor take these claims.
class DaemonPortsTest : public ::testing::Test {
protected:
    void SetUp() override { PortClaims::get().releaseAll(); }
    void TearDown() override { PortClaims::get().releaseAll(); }
    daemontest::OwnTmpDir m_tmp;
};

TEST_F(DaemonPortsTest, APortOneTestProcessTookIsNoOtherOnesUntilItEndsOrLetsItGo)
{
    const int taken = pickCommandPort();
    ASSERT_NE(taken, 0);
    // Nothing listens on it, as on the port of a daemon whose pendant is connected.
    ASSERT_TRUE(daemontest::portFree(taken));
    EXPECT_EQ(inChild([&] { return takePort(taken) ? 1 : 0; }), 0) << taken;
    // This process takes its own port again (a restart of its daemon keeps its ports).
    EXPECT_TRUE(takePort(taken));

    // The next test of this process lets its ports go: another process may take them.
    PortClaims::get().releaseAll();
    EXPECT_EQ(inChild([&] { return takePort(taken) ? 1 : 0; }), 1) << taken;

    // A port of a process that has ended is given again.
    const std::string kept = m_tmp.file("port");
    ASSERT_EQ(inChild([&] { return testsupport::writeFile(kept, std::to_string(pickCommandPort())) ? 0 : 1; }), 0);
    const int ended = std::atoi(testsupport::readFile(kept).c_str());
    ASSERT_NE(ended, 0);
    EXPECT_EQ(inChild([&] { return takePort(ended) ? 1 : 0; }), 1) << ended;
}

}  // namespace
