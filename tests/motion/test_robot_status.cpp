// The robot status task: pass timing, the IO-wired deadman switch, the run-state refresh,
// the cycle-time statistics, the drive monitors and the drive-fault supervision.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ethercat/ec_app_port.h"
#include "ethercat/slave_base.h"
#include "kinematics/kin_failures.h"
#include "motion/robot_status.h"
#include "pendant_recorder.h"
#include "platform/os_clock.h"
#include "robot/axis_monitors.h"
#include "robot/bus_health.h"
#include "robot/robot_table.h"
#include "temp_dir.h"
#include "test_robot_step_support.h"

using namespace steptest;

namespace {

constexpr int ENABLE_PORT = 7;
constexpr int PANIC_PORT = 8;

class CommandRecorder : public testsupport::PendantRecorder {
public:
    void pushRecvCmd(int code, int len, const char* data, bool) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        commands.push_back(std::to_string(code) + " " + std::string(data, static_cast<size_t>(len)));
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        out.swap(commands);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> commands;
};

class FakePorts : public RobotStatusPorts {
public:
    int readDigitalInput(int port) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return inputs.count(port) ? inputs[port] : 0;
    }
    void writeDigitalOutput(int, int) override {}
    bool jobTimes(int& curr, int& min, int& max, int& avg) override
    {
        curr = 250, min = 240, max = 300, avg = 251;
        return true;
    }
    void set(int port, int value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        inputs[port] = value;
    }

private:
    std::mutex m_mutex;
    std::map<int, int> inputs;
};

class PrintCounter : public EcBusPort {
public:
    int busSlaveCount() override { return 0; }
    int cfgSlaveCount() override { return 0; }
    uint16_t slaveState(uint32_t) override { return 0; }
    void printText(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

class RobotStatusTest : public ::testing::Test {
protected:
    RobotStatusTest() : m_dir(true)
    {
        ControllerState& cs = ControllerState::get();
        cs.m_controlCycleMs = 2;
        cs.m_teachState = 0;
        cs.m_deadmanMode = 1;
        cs.m_deadmanPortOne = ENABLE_PORT;
        cs.m_deadmanPortTwo = PANIC_PORT;
        cs.m_ioModuleConnected = true;
        cs.m_robotNumber = 1;
        StartupStatus::get().robotsReady = true;
        slaves.SlaveList.emplace_back();
        installRobotStatusPorts(&ports);
        installEcBusPort(&printer);
        for (int n = 1; n <= 2; ++n) {
            robots[n - 1] = makeRobot(slaves, n);
            robots[n - 1]->setJobLink(std::shared_ptr<IRobotJob>(&jobs[n - 1], [](IRobotJob*) {}));
            installRobot(n, robots[n - 1]);
        }
    }
    ~RobotStatusTest() override
    {
        for (int n = 1; n <= MAX_ROBOT_NUM; ++n) installRobot(n, nullptr);
        installRobotStatusPorts(nullptr);
        installEcBusPort(nullptr);
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
    }
    void passes(RobotStatusTask& t, int n)
    {
        for (int i = 0; i < n; ++i) t.pass();
    }

    testsupport::TempDir m_dir;
    CommandRecorder pendant;
    FakePorts ports;
    PrintCounter printer;
    SlaveManager slaves;
    CountingJob jobs[2];
    std::shared_ptr<Robot> robots[2];
};

const std::string PRESS = "8961 {\"deadman\":1}\n";
const std::string RELEASE = "8961 {\"deadman\":0}\n";

struct DeadmanStep {
    int enable, panic, armed;
    std::vector<std::string> expected;  // commands of one 20 ms period (two passes)
};

struct DeadmanCase {
    const char* name;
    int panicPort;
    std::vector<DeadmanStep> steps;
};

const DeadmanCase deadmanCases[] = {
    {"SingleContactPressWhileArmedRepeats",
     0,
     {{1, 0, 1, {PRESS}}, {1, 0, 1, {PRESS}}, {1, 0, 0, {}}, {0, 0, 0, {RELEASE}}, {0, 0, 1, {}}}},
    {"PanicNeedsAFullReleaseBeforeEnablingAgain",
     PANIC_PORT,
     {{0, 0, 1, {}},
      {1, 0, 1, {PRESS}},
      {1, 0, 0, {}},
      {1, 1, 0, {RELEASE}},
      {1, 0, 1, {}},  // panic contact let go, enabling contact still held: no new press
      {0, 0, 1, {}},
      {1, 0, 1, {PRESS}}}},
    {"NeverReleasedAfterStartNoPress", PANIC_PORT, {{1, 0, 1, {}}, {0, 0, 1, {}}, {1, 0, 1, {PRESS}}}},
};

class DeadmanTest : public RobotStatusTest, public ::testing::WithParamInterface<DeadmanCase> {};

TEST_P(DeadmanTest, InputsBecomeDeadmanCommands)
{
    ControllerState::get().m_deadmanPortTwo = GetParam().panicPort;
    RobotStatusTask task(&slaves);
    int step = 0;
    for (const DeadmanStep& s : GetParam().steps) {
        ports.set(ENABLE_PORT, s.enable);
        ports.set(PANIC_PORT, s.panic);
        ControllerState::get().deadmanPressArmed = s.armed;
        passes(task, 2);
        EXPECT_EQ(pendant.take(), s.expected) << "step " << step;
        ++step;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeadmanTest, ::testing::ValuesIn(deadmanCases),
                         [](const ::testing::TestParamInfo<DeadmanCase>& i) { return std::string(i.param.name); });

struct GateCase {
    const char* name;
    int mode, deadmanMode;
    bool ioPresent, slavesPresent;
};

const GateCase gateCases[] = {
    {"RemoteMode", 1, 1, true, true},    {"RunMode", 2, 1, true, true},   {"SwitchNotWired", 0, 0, true, true},
    {"NoEtherCatIo", 0, 1, false, true}, {"NoSlaves", 0, 1, true, false},
};

class DeadmanGateTest : public RobotStatusTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(DeadmanGateTest, NoCommandWhateverTheInputs)
{
    ControllerState& cs = ControllerState::get();
    cs.m_teachState = GetParam().mode;
    cs.m_deadmanMode = GetParam().deadmanMode;
    cs.m_ioModuleConnected = GetParam().ioPresent;
    if (!GetParam().slavesPresent) slaves.SlaveList.clear();
    RobotStatusTask task(&slaves);
    for (int armed : {1, 0})
        for (int e : {0, 1})
            for (int p : {0, 1}) {
                cs.deadmanPressArmed = armed;
                ports.set(ENABLE_PORT, e);
                ports.set(PANIC_PORT, p);
                passes(task, 2);
            }
    EXPECT_TRUE(pendant.take().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DeadmanGateTest, ::testing::ValuesIn(gateCases),
                         [](const ::testing::TestParamInfo<GateCase>& i) { return std::string(i.param.name); });

TEST_F(RobotStatusTest, RunStatesRefreshedEveryFifthPassByRobotMode)
{
    RobotStatusTask task(&slaves);
    passes(task, 4);
    EXPECT_EQ(jobs[0].statusChecks.load(), 0);
    task.pass();
    EXPECT_EQ(jobs[0].statusChecks.load(), 1);
    EXPECT_EQ(jobs[1].statusChecks.load(), 0);  // single-robot mode: the current robot only
    passes(task, 10);
    EXPECT_EQ(jobs[0].statusChecks.load(), 2);
    ControllerState::get().m_robotMode = 1;
    passes(task, 10);
    EXPECT_EQ(jobs[0].statusChecks.load(), 3);
    EXPECT_EQ(jobs[1].statusChecks.load(), 1);
}

TEST_F(RobotStatusTest, RobotsNotReadyIdles)
{
    StartupStatus::get().robotsReady = false;
    RobotStatusTask task(&slaves);
    passes(task, 30);
    EXPECT_EQ(task.passCount(), 0);
    EXPECT_EQ(jobs[0].statusChecks.load(), 0);
}

TEST_F(RobotStatusTest, CycleTimesLoggedEveryTwoHundredPasses)
{
    RobotStatusTask task(&slaves);
    passes(task, 199);
    EXPECT_TRUE(printer.lines.empty());
    task.pass();
    ASSERT_EQ(printer.lines, (std::vector<std::string>{"", "cycle time :curr= 250,min= 240,max= 300,avg= 251"}));
    passes(task, 200);
    EXPECT_EQ(printer.lines.size(), 4u);
}

TEST_F(RobotStatusTest, TaskPassesEveryTenMilliseconds)
{
    os::VirtualClock clock;
    os::installClock(&clock);
    const int64_t start = clock.monotonicMs();
    RobotStatusTask task(&slaves);
    std::atomic<bool> stop{false};
    std::thread t([&] { task.run(&stop); });
    for (int i = 0; i < 20000 && jobs[0].statusChecks.load() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    t.join();
    os::installClock(nullptr);
    const int64_t passesRun = (clock.monotonicMs() - start) / 10;
    ASSERT_GE(jobs[0].statusChecks.load(), 5);
    // One refresh on pass 5 of every ten passes, each pass after a 10 ms sleep.
    EXPECT_EQ(jobs[0].statusChecks.load(), (passesRun + 5) / 10);
}

// A robot whose continue-run judgement the test sets.
class ContinuableRobot : public Robot {
public:
    using Robot::Robot;
    bool isContinueRunJob(const std::string&) override { return answer.load(); }
    std::atomic<bool> answer{true};
};

TEST_F(RobotStatusTest, RobotsKeepTheContinueRunJudgementOfEveryTenthPass)
{
    const RobotModelParam p = simpleModelParam(6, 0);
    auto robot = std::make_shared<ContinuableRobot>(createRobotModel(p), simpleRobotConfig(1, 1, 6, 0), p, &slaves);
    robot->setJobLink(std::shared_ptr<IRobotJob>(&jobs[0], [](IRobotJob*) {}));
    installRobot(1, robot);
    ControllerState::get().m_teachState = MODE_REMOTE;
    RobotStatusTask task(&slaves);
    passes(task, 9);
    EXPECT_EQ(robot->continuableState.load(), 0);
    task.pass();
    EXPECT_EQ(robot->continuableState.load(), 1);
    // Only remote mode (or run mode on the remote main job) lets a job continue.
    ControllerState::get().m_teachState = MODE_TEACH;
    passes(task, 10);
    EXPECT_EQ(robot->continuableState.load(), 0);
    ControllerState::get().m_teachState = MODE_REMOTE;
    robot->answer = false;
    passes(task, 10);
    EXPECT_EQ(robot->continuableState.load(), 0);
    robot->setJobLink(nullptr);
}

// A robot that moves with every drive operation enabled.
void startMoving(Robot& r)
{
    for (ServoAxis* a : r.axes()) a->setControlWordAll(0x0F);
    r.setServoState(3);
    r.setRunState(RUN_STOPPED);
    planSegment(r, 200);
}

TEST_F(RobotStatusTest, DriveFaultDuringAMoveThenFaultReset)
{
    busSlaveCountOk = true;
    busSlavesInOp = true;
    Robot& r = *robots[0];
    startMoving(r);
    RobotStatusTask task(&slaves);
    passes(task, 10);
    EXPECT_EQ(RUN_RUNNING, r.getRunState());
    pendant.take();

    Slave::SlaveBase& d = *r.axis(2)->getDrive(0);
    *d.StatusWord = static_cast<uint16_t>(*d.StatusWord | 0x08);
    *d.ErrorCode = 0x7305;
    passes(task, 9);
    EXPECT_EQ(RUN_RUNNING, r.getRunState()) << "drive faults are read every tenth pass";
    task.pass();
    EXPECT_EQ(RUN_SERVO_ERROR, r.getRunState());
    EXPECT_EQ(2, r.getServoState());
    EXPECT_EQ(0, r.axis(0)->getControlWord() & 0x08) << "still powered";
    ASSERT_EQ(std::vector<int>{0x2500}, pendant.codes());
    EXPECT_NE(std::string::npos, pendant.messages()[0].record.text.find("(0000 0000 7305 0000 0000 0000)"));

    r.faultReset();
    // The drive drops its fault once reset.
    *d.StatusWord = static_cast<uint16_t>(*d.StatusWord & ~0x08);
    *d.ErrorCode = 0;
    passes(task, 10);
    EXPECT_EQ((std::vector<int>{0x2500, 0x1202}), pendant.codes());
    EXPECT_EQ(RUN_POWER_OFF, r.getRunState());
    EXPECT_EQ(0, r.getServoState());
}

TEST_F(RobotStatusTest, DriveFaultsAreNotReadOnSimulatedServos)
{
    ControllerState::get().m_startupError = 1;
    Slave::SlaveBase& d = *robots[0]->axis(0)->getDrive(0);
    *d.StatusWord = 0x08;
    RobotStatusTask task(&slaves);
    passes(task, 20);
    EXPECT_TRUE(pendant.codes().empty());
    EXPECT_NE(RUN_SERVO_ERROR, robots[0]->getRunState());
}

TEST_F(RobotStatusTest, FollowingErrorAboveTheLimitStopsTheMove)
{
    Robot& r = *robots[0];
    startMoving(r);
    RobotStatusTask task(&slaves);
    task.pass();
    EXPECT_TRUE(pendant.codes().empty());
    // Axis 4 lags 100 counts behind its target; the limits of this robot are 0.
    Slave::SlaveBase& d = *r.axis(3)->getDrive(0);
    *d.ActPosition = *d.TargetPosition - 100;
    task.pass();
    ASSERT_EQ(std::vector<int>{0x2441}, pendant.codes());
    EXPECT_EQ(4, pendant.messages()[0].record.param.back());
    EXPECT_EQ(RUN_PAUSED, r.getRunState());
    double err[6];
    r.monitorState().getMonitorFollowError(err);
    EXPECT_NEAR(100 * COUNT_DEG * 10000.0, err[3], 1.0);
}

TEST_F(RobotStatusTest, MonitorValuesFollowTheDrives)
{
    Robot& r = *robots[0];
    RobotStatusTask task(&slaves);
    Slave::SlaveBase& d = *r.axis(1)->getDrive(0);
    *d.TorqueActualValue = static_cast<uint16_t>(-120);
    *d.ActVelocity = 131072u * 20u;  // 1200 rpm at 17 encoder bits
    task.pass();
    *d.TorqueActualValue = 80;
    task.pass();
    double torque[6], speed[6], robotPeaks[6], modelPeaks[6], syncPeaks[1];
    r.monitorState().getMonitorTorque(torque);
    r.monitorState().getMonitorMotorSpeed(speed);
    r.monitorState().getMonitorTorquePeaks(robotPeaks, modelPeaks, syncPeaks);
    EXPECT_DOUBLE_EQ(80.0, torque[1]);
    EXPECT_DOUBLE_EQ(-120.0, robotPeaks[1]);
    EXPECT_DOUBLE_EQ(1200.0, speed[1]);
    EXPECT_DOUBLE_EQ(0.0, torque[0]);
}

// Conversions the kinematics counted as failed reach the log at most once per interval,
// with how many there were since the last line; no line without new failures.
TEST(KinFailureReporter, LogsNewFailuresAtMostOncePerInterval)
{
    KinFailureReporter reporter(10000);
    (void)reporter.poll(0);  // what earlier tests of this process counted
    const auto fail = [](int times) {
        for (int i = 0; i < times; ++i) countKinFailure(3, "theta3 exceeds pos limit.");
    };
    EXPECT_FALSE(reporter.poll(20000));
    fail(1);
    EXPECT_TRUE(reporter.poll(20001));
    fail(1000);
    const struct {
        int64_t now;
        bool logs;
    } polls[] = {{20002, false}, {29999, false}, {30001, true}, {30002, false}, {90000, false}};
    for (const auto& p : polls) EXPECT_EQ(reporter.poll(p.now), p.logs) << p.now;
    fail(1);
    EXPECT_TRUE(reporter.poll(90001));
}

}  // namespace
