#pragma once
// The sample cell with a screwdriver device on loopback: the Modbus peer script as a child
// process of the test, steered through its control file, and the daemon as its master.
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "../remote/test_modbus_peers.h"
#include "robot_session.h"
#include "sample_cell_daemon.h"
#include "source_paths.h"
#include "temp_dir.h"

namespace daemontest {

class ScrewdriverCellTest : public SampleCellPendantTest {
protected:
    void TearDown() override
    {
        mbtest::stopProcess(m_peer);
        SampleCellPendantTest::TearDown();
    }

    // The device on a free port, its control file holding control; returns once it takes
    // connections.
    void spawnScrewdriverPeer(const std::string& control)
    {
        ASSERT_TRUE(testsupport::writeFile(path("screw_control.json"), control));
        m_port = mbtest::freeTcpPort();
        m_peer = mbtest::spawnProcess({"/usr/bin/python3",
                                       std::string(ROBOT_SOURCE_DIR) + "/tests/crafts/peers/screwdriver_peer.py", "tcp",
                                       std::to_string(m_port), path("screw_control.json"), path("screw_log.json")});
        ASSERT_GT(m_peer, 0);
        const int fd = mbtest::connectLoopback(m_port, 20000);
        ASSERT_GE(fd, 0);
        ::close(fd);
        // The device answers at the priority of the daemon's task that asks it (when this process
        // may), as a device of its own would: at a normal priority a loaded machine's real-time
        // tasks held each answer up, and the handshake of a thousand polls took 23 s, not 5.
        (void)setProcessPriority(m_peer, kRequestTaskPriority);
    }
    // The controller file makes the daemon the Modbus master of the device at port.
    void screwdriverAt(int port) { ASSERT_TRUE(enableModbusTcpMaster(path("config/controller.json"), port)); }
    // The device, and the daemon its master once it starts.
    void startScrewdriverPeer(const std::string& control)
    {
        spawnScrewdriverPeer(control);
        if (HasFatalFailure()) return;
        screwdriverAt(m_port);
    }

    static constexpr int kRequestTaskPriority = 80;
    pid_t m_peer = 0;
    int m_port = 0;
};

}  // namespace daemontest
