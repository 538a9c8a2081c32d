/*
 * Runs the controller's start-up inside the test process and checks what it leaves behind: the
 * shared robot and job tables, the controller address, the running threads, the order of the log
 * lines and a port that accepts a pendant. The fixture first resets the shared state and points
 * the network settings at a test directory. Each test then changes the state it is about and calls
 * Start_Up(0), so those changes must come after SetUp and before that call. Log order is judged by
 * comparing the indexes of lines found by their text.
 */
#include "app/start_up.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../foundation/test_elog_env.h"
#include "../pendant/pendant_client.h"
#include "app/config_check.h"
#include "app/start_controller.h"
#include "foundation/controller_state.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "pendant/command_channel.h"
#include "platform/paths.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

// Thread names of this process (first 15 characters of each task name).
std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    // Linux keeps one entry per thread here, named by the thread's id.
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        // A thread may end between the listing and this open; the read then fails and an empty
        // name is added, which matches no name the tests ask for.
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(d);
    return names;
}

// The match is exact, so a caller must pass the name already cut to 15 characters.
bool hasThread(const std::string& name)
{
    const std::vector<std::string> names = threadNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Index of the first log line holding text, or -1.
int lineOf(const std::vector<std::string>& lines, const std::string& text)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    // Since -1 is below every real index, a "later than" check also fails when the later line is
    // missing. A "before" check on a missing line would pass, so the tests pair it with a lower
    // bound.
    return -1;
}

class StartUpTest : public elogtest::ElogTest {
protected:
    void SetUp() override
    {
        ElogTest::SetUp();
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
        ControllerState::get().m_controlCycleMs = 2;
        // The machine's own network settings stay out of the test: no file unless one writes it.
        m_savedNetDir = sys::paths().netConfigDir;
        // This path is shared by the whole process, so the old value is kept and TearDown puts it
        // back for the tests that follow.
        sys::paths().netConfigDir = m_dir.file("network");
        startDirect();
        installStartupServices();
        // A fatal failure in SetUp makes gtest skip the test body, so no test starts on a bad
        // configuration.
        ASSERT_EQ(checkDirectoryAndConfig(), 0);
    }
    void TearDown() override
    {
        // The channel is stopped while the test's paths and the base fixture are still in place.
        stopCommandChannel();
        sys::paths().netConfigDir = m_savedNetDir;
        ElogTest::TearDown();
    }

    std::string m_savedNetDir;
};

struct ServoCase {
    // Becomes the last part of the test's name, so it must be unique and hold only characters
    // gtest accepts there.
    const char* name;
    // Written to m_startupError before the start: 1 expects the "not connected" line and simulated
    // drives, 0 the "connected" line, 2 neither line.
    int servoNotConnected;
    const char* line;  // servo line expected, or null for none
    bool simulatedDrives;  // the task SimulateRobotRun runs
};

class StartUpServoTest : public StartUpTest, public ::testing::WithParamInterface<ServoCase> {};

TEST_P(StartUpServoTest, CreatesTheRobotsLogsInOrderAndOpensThePendantPort)
{
    const ServoCase& c = GetParam();
    ControllerState::get().m_startupError = c.servoNotConnected;
    // Read before the start: with no interfaces file, the start-up must leave this address as it
    // is.
    const std::string defaultAddress = StartupStatus::get().controllerAddress();

    ASSERT_EQ(Start_Up(0), 0);

    StartupStatus& st = StartupStatus::get();
    EXPECT_TRUE(st.robotsReady);
    EXPECT_TRUE(st.startupDone);
    EXPECT_EQ(st.controllerAddress(), defaultAddress);
    const int robotSum = controller->getRobotSum();
    ASSERT_GE(robotSum, 1);
    // Checks all four slots, used or not: with one robot, slot 0 must be filled and slots 1 to 3
    // empty. Robot numbers and job folders count from 1, so slot 0 is robot 1 and R1.
    for (int i = 0; i < 4; ++i) {
        const size_t slot = static_cast<size_t>(i);
        if (i < robotSum) {
            ASSERT_TRUE(startupRobots[slot]) << i;
            ASSERT_TRUE(robotJobs[slot]) << i;
            EXPECT_EQ(robotJobs[slot]->getRobot(), startupRobots[slot]);
            EXPECT_EQ(robotOfNumber(i + 1), startupRobots[slot]);
            EXPECT_TRUE(testsupport::fileExists("job/R" + std::to_string(i + 1) + "/RobotResetProgram.ResetPro"));
        } else {
            EXPECT_FALSE(startupRobots[slot]) << i;
        }
    }
    EXPECT_EQ(curRobot, startupRobots[0]);
    EXPECT_EQ(curRobotJob, robotJobs[0]);
    EXPECT_EQ(controller->getRobotMode(), 0);
    EXPECT_EQ(controller->getRobotNumber(), 1);

    const std::vector<std::string> lines = elogtest::splitLines(elogtest::logText());
    const int start = lineOf(lines, "Start_Up_start");
    const int address = lineOf(lines, "控制器系统ip出错,需手动配置");
    const int done = lineOf(lines, "控制器初始化完成。");
    ASSERT_GE(start, 0);
    // The text holds the redirected path, so this also shows that the start-up looked in the
    // test's directory.
    EXPECT_GT(lineOf(lines, "Open file:" + m_dir.file("network") + "/interfaces fail!"), start);
    EXPECT_GT(address, start);
    EXPECT_GT(done, address);
    const int connected = lineOf(lines, "伺服已连接。");
    const int notConnected = lineOf(lines, "伺服未连接。");
    if (c.line == nullptr) {
        EXPECT_EQ(connected, -1);
        EXPECT_EQ(notConnected, -1);
    } else {
        const int servo = lineOf(lines, c.line);
        EXPECT_GT(servo, address);
        EXPECT_LT(servo, done);
        // At most one of the two servo lines may appear.
        EXPECT_EQ(connected == -1 || notConnected == -1, true);
    }

    // The task name has 16 characters, so its last letter is cut off in the thread's name.
    EXPECT_EQ(hasThread("SimulateRobotRu"), c.simulatedDrives);
    EXPECT_TRUE(hasThread("RobotStatus"));
    EXPECT_TRUE(hasThread("ServoOn"));
    EXPECT_TRUE(hasThread("ServoOff"));

    ASSERT_TRUE(commandChannelExists());
    pendanttest::PendantClient pendant;
    EXPECT_TRUE(pendant.connectWithin(netBoundPort(), 10000));
    // The client being connected does not prove that the controller has noticed it, so the
    // controller's own flag is polled too.
    EXPECT_TRUE(pendanttest::waitUntil([] { return netConnected(); }, 10000));
}

INSTANTIATE_TEST_SUITE_P(ServoStates, StartUpServoTest,
                         ::testing::Values(ServoCase{"NotConnected", 1, "伺服未连接。", true},
                                           ServoCase{"Connected", 0, "伺服已连接。", false},
                                           ServoCase{"Other", 2, nullptr, false}),
                         [](const ::testing::TestParamInfo<ServoCase>& info) { return std::string(info.param.name); });

TEST_F(StartUpTest, TheFirstInterfaceGivesTheControllerAddress)
{
    ControllerState::get().m_startupError = 1;
    // The relative path must mean the same directory as m_dir.file("network"), so this relies on
    // the test's working directory.
    ASSERT_EQ(::mkdir("network", 0755), 0);
    // eth0 has no dns and eth1 no gateway, so the log lines below must show those fields empty; lo
    // has no address at all.
    ASSERT_TRUE(testsupport::writeFile("network/interfaces",
                                       "auto lo\niface lo inet loopback\nauto eth0\naddress 192.168.3.7\n"
                                       "gateway 192.168.3.1\nauto eth1\naddress 10.0.0.9\n"
                                       "dns-nameservers 10.0.0.1\n"));
    ASSERT_EQ(Start_Up(0), 0);
    // Two interfaces have an address; the first one, eth0's, must win.
    EXPECT_EQ(StartupStatus::get().controllerAddress(), "192.168.3.7");

    const std::vector<std::string> lines = elogtest::splitLines(elogtest::logText());
    const int start = lineOf(lines, "Start_Up_start");
    const int first = lineOf(lines, "网口eth0:address=192.168.3.7, gateway=192.168.3.1, dns=");
    const int second = lineOf(lines, "网口eth1:address=10.0.0.9, gateway=, dns=10.0.0.1");
    EXPECT_GT(first, start);
    EXPECT_GT(second, first);
    EXPECT_LT(second, lineOf(lines, "伺服未连接。"));
    EXPECT_EQ(lineOf(lines, "控制器系统ip出错,需手动配置"), -1);
}

TEST_F(StartUpTest, InterfacesWithoutAnAddressKeepTheDefault)
{
    ControllerState::get().m_startupError = 1;
    ASSERT_EQ(::mkdir("network", 0755), 0);
    ASSERT_TRUE(testsupport::writeFile("network/interfaces", "auto eth0\niface eth0 inet dhcp\n"));
    const std::string defaultAddress = StartupStatus::get().controllerAddress();
    ASSERT_EQ(Start_Up(0), 0);
    EXPECT_EQ(StartupStatus::get().controllerAddress(), defaultAddress);
    const std::vector<std::string> lines = elogtest::splitLines(elogtest::logText());
    EXPECT_GE(lineOf(lines, "控制器系统ip出错,需手动配置"), 0);
    // An interface without an address gets no log line of its own.
    EXPECT_EQ(lineOf(lines, "网口eth0"), -1);
}

TEST_F(StartUpTest, EveryConfiguredRobotGetsItsSlot)
{
    ControllerState::get().m_startupError = 1;
    // Must be set before the start, which fills slots 0 to 2 for robots 1 to 3 and leaves slot 3
    // empty.
    ControllerState::get().m_robotSum = 3;
    ASSERT_EQ(Start_Up(0), 0);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(startupRobots[i]) << i;
        ASSERT_TRUE(robotJobs[i]) << i;
        EXPECT_EQ(robotJobs[i]->getRobotNumber(), static_cast<int>(i) + 1);
        // Checks the link back from robot to job; the cast gives the job's pointer the interface
        // type that jobLink is compared as.
        EXPECT_EQ(startupRobots[i]->jobLink(), static_cast<IRobotJob*>(robotJobs[i].get())) << i;
    }
    EXPECT_FALSE(startupRobots[3]);
    EXPECT_FALSE(testsupport::fileExists("job/R4"));
}

TEST_F(StartUpTest, AConfigurationVersionErrorStillFinishesTheStartUp)
{
    ControllerState::get().m_startupError = 1;
    // Set after SetUp, whose reset would otherwise clear it.
    StartupStatus::get().configFileVersionMismatch = true;
    ASSERT_EQ(Start_Up(0), 0);
    EXPECT_TRUE(StartupStatus::get().startupDone);
    // The job object must exist even though its robot's files are not loaded.
    ASSERT_TRUE(robotJobs[0]);
    EXPECT_FALSE(testsupport::fileExists("job/R1"));  // robots are not loaded after the error
    EXPECT_GE(lineOf(elogtest::splitLines(elogtest::logText()), "控制器初始化完成。"), 0);
    pendanttest::PendantClient pendant;
    // The port must still open, so that a pendant can connect despite the error.
    EXPECT_TRUE(pendant.connectWithin(netBoundPort(), 10000));
}

}  // namespace
