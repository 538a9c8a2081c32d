#pragma once
// The daemon of the sample cell in a directory of its own, started and ended as the daemon
// tests do it, for the benchmarks that measure through the running daemon.
#include <string>

#include "../tests/app/daemon_fixture.h"
#include "../tests/app/sample_cell.h"

class SampleCellDaemon : public daemontest::DaemonTest {
public:
    bool start()
    {
        SetUp();
        m_cpuWindow = false;
        return m_started && samplecell::seed(m_root) && launch() && waitForLog("控制器初始化完成。", 60000);
    }
    void stop() { TearDown(); }
    std::string output() const { return outputSinceLaunch(); }

protected:
    void TestBody() override {}
};
