#pragma once
// A controller started inside the test process through the library, on a copy of the sample
// cell in a scratch directory, with a pendant client on its command channel.
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/zylAPI.h"
#include "robot_session.h"
#include "sample_cell.h"
#include "temp_dir.h"

namespace apitest {

// The controller's tasks run until the process ends: it ends without the static destructors
// they would race, with the tests' verdict.
inline void endWithVerdict()
{
    const std::string notice = "/robotd-api-" + std::to_string(::getpid());
    ::sem_unlink(notice.c_str());
    const int lock = ::semget(0x50000000 | (::getpid() & 0xFFFFFF), 0, 0);
    if (lock >= 0) ::semctl(lock, 0, IPC_RMID);
    std::fflush(nullptr);
    std::_Exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
}

class ApiCell : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (daemontest::exists("/sys/bus/pci/drivers/igb")) GTEST_SKIP() << "igb driver present";
        char real[PATH_MAX];
        ASSERT_NE(::realpath(m_dir.path().c_str(), real), nullptr);
        m_root = real;
        ASSERT_TRUE(samplecell::seed(m_root));
        ASSERT_EQ(::chdir(m_root.c_str()), 0);
        prepareCell();
        if (HasFatalFailure()) return;
        const std::string notice = "/robotd-api-" + std::to_string(::getpid());
        ASSERT_EQ(::setenv("ROBOTD_LOG_NOTICE", notice.c_str(), 1), 0);
        ASSERT_EQ(::setenv("ROBOTD_LOG_LOCK_KEY", std::to_string(0x50000000 | (::getpid() & 0xFFFFFF)).c_str(), 1), 0);
        const int started = zylStartController(0);
        // Registered after the controller's own exit handlers, so it runs before them: they
        // would tear down what the still running tasks use.
        std::atexit(endWithVerdict);
        ASSERT_EQ(started, 0);
        daemontest::kCommandPort = zylCommandPort();
        ASSERT_NE(daemontest::kCommandPort, 0);
    }

    // Changes the seeded cell's files before the controller starts.
    virtual void prepareCell() {}

    std::string path(const std::string& name) const { return m_root + "/" + name; }
    std::string log() const { return testsupport::readFile(path("log/logInfo.0")); }
    bool logShows(const std::string& text, int timeoutMs = 10000) const
    {
        return daemontest::waitFor([&] { return log().find(text) != std::string::npos; }, timeoutMs);
    }

    void connectPendant() { ASSERT_TRUE(pendant.connect(30000)); }

    // Waits for a frame of the code after mark whose JSON pred accepts.
    bool pendantSees(uint16_t code, size_t mark, const std::function<bool(const Json::Value&)>& pred,
                     int timeoutMs = 10000)
    {
        return pendant.waitFrame(code, mark, pred, timeoutMs);
    }

    testsupport::TempDir m_dir;
    std::string m_root;
    daemontest::PendantSession pendant;
};

}  // namespace apitest
