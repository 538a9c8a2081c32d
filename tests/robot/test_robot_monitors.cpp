// Axis monitor tables and their peaks, the drive readings behind them (torque, current,
// motor speed, joint velocity) and the robot's status reports to the pendant.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "pendant_recorder.h"
#include "robot/axis_monitors.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot_records.h"
#include "temp_dir.h"

namespace {

// Opens the parameter tables to the tests.
class ParamRobot : public Robot {
public:
    using Robot::Robot;
    RobotParams& params() { return m_params; }
};

class StatusJob : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return state; }
    JobRunState state;
};

class RobotMonitors : public ::testing::Test {
protected:
    RobotMonitors() : m_dir(true)
    {
        const RobotModelParam p = testsupport::simpleModelParam(6, 2);
        robot =
            std::make_shared<ParamRobot>(createRobotModel(p), testsupport::simpleRobotConfig(1, 1, 6, 2), p, &slaves);
        robot->setAxisServoMap(std::vector<int>(8, 0));
    }
    ~RobotMonitors() override { ControllerState::get().resetToDefaults(); }
    Slave::SlaveBase& drive(int axis) { return *robot->axis(axis)->getDrive(0); }

    testsupport::TempDir m_dir;
    SlaveManager slaves;
    std::shared_ptr<ParamRobot> robot;
};

using Setter = int (AxisMonitorState::*)(const double*);
using Getter = int (AxisMonitorState::*)(double*) const;

struct TableCase {
    const char* name;
    Setter set;
    Getter get;
    bool sync;
    // The peak of the table's axis 0.
    std::function<double(const Robot&)> peak;
};

double peakOf(const Robot& r, int which)
{
    double a[12] = {0}, b[12] = {0}, c[12] = {0};
    switch (which) {
    case 0: r.monitorState().getMonitorTorquePeaks(a, b, c); return a[0];
    case 1: r.monitorState().getMonitorTorquePeaks(a, b, c); return b[0];
    case 2: r.monitorState().getMonitorTorquePeaks(a, b, c); return c[0];
    case 3: r.monitorState().getMonitorMotorSpeedPeaks(a, b); return a[0];
    case 4: r.monitorState().getMonitorMotorSpeedPeaks(a, b); return b[0];
    case 5: r.monitorState().getMonitorFollowErrorPeaks(a, b); return a[0];
    default: r.monitorState().getMonitorFollowErrorPeaks(a, b); return b[0];
    }
}

const TableCase tableCases[] = {
    {"torque", &AxisMonitorState::setMonitorTorque, &AxisMonitorState::getMonitorTorque, false,
     [](const Robot& r) { return peakOf(r, 0); }},
    {"modelTorque", &AxisMonitorState::setMonitorModelTorque, &AxisMonitorState::getMonitorModelTorque, false,
     [](const Robot& r) { return peakOf(r, 1); }},
    {"syncTorque", &AxisMonitorState::setMonitorSyncTorque, &AxisMonitorState::getMonitorSyncTorque, true,
     [](const Robot& r) { return peakOf(r, 2); }},
    {"motorSpeed", &AxisMonitorState::setMonitorMotorSpeed, &AxisMonitorState::getMonitorMotorSpeed, false,
     [](const Robot& r) { return peakOf(r, 3); }},
    {"syncMotorSpeed", &AxisMonitorState::setMonitorSyncMotorSpeed, &AxisMonitorState::getMonitorSyncMotorSpeed, true,
     [](const Robot& r) { return peakOf(r, 4); }},
    {"followError", &AxisMonitorState::setMonitorFollowError, &AxisMonitorState::getMonitorFollowError, false,
     [](const Robot& r) { return peakOf(r, 5); }},
    {"syncFollowError", &AxisMonitorState::setMonitorSyncFollowError, &AxisMonitorState::getMonitorSyncFollowError,
     true, [](const Robot& r) { return peakOf(r, 6); }},
};

TEST_F(RobotMonitors, EveryTableCopiesItsAxisCountAndKeepsTheSignedPeak)
{
    for (const TableCase& c : tableCases) {
        SCOPED_TRACE(c.name);
        const int n = c.sync ? 2 : 6;
        double in[12], out[12];
        for (int i = 0; i < 12; ++i) in[i] = 10.0 * (i + 1), out[i] = -1.0;
        EXPECT_EQ(n, (robot->monitorState().*c.set)(in));
        EXPECT_EQ(n, (robot->monitorState().*c.get)(out));
        for (int i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(in[i], out[i]);
        EXPECT_DOUBLE_EQ(-1.0, out[n]) << "wrote beyond the axis count";

        robot->monitorState().resetMonitorValues();
        const double sequence[][2] = {{-5, -5}, {4, -5}, {-6, -6}, {5.5, -6}};
        for (const auto& step : sequence) {
            in[0] = step[0];
            (robot->monitorState().*c.set)(in);
            robot->monitorState().updateMonitorPeaks();
            EXPECT_DOUBLE_EQ(step[1], c.peak(*robot)) << "after value " << step[0];
        }
        robot->monitorState().resetMonitorValues();
        (robot->monitorState().*c.get)(out);
        EXPECT_DOUBLE_EQ(0.0, out[0]);
        EXPECT_DOUBLE_EQ(0.0, c.peak(*robot));
    }
}

TEST_F(RobotMonitors, JointVelocityAndAccelerationFromMotorSpeed)
{
    AxisTable& t = robot->params().robotAxes[0];
    t.reducRatio = 100.0;
    t.direction = 1;
    t.axisDirection = -1;
    double rpm[6] = {3000, 0, 0, 0, 0, 0};
    double vel[6], acc[6];
    robot->monitorState().updateAxisVelAcc(rpm);
    robot->monitorState().getAxisVel(vel);
    robot->monitorState().getAxisAcc(acc);
    EXPECT_DOUBLE_EQ(-180.0, vel[0]);
    EXPECT_DOUBLE_EQ(-18000.0, acc[0]);  // from rest within one 10 ms sample
    robot->monitorState().updateAxisVelAcc(rpm);
    robot->monitorState().getAxisAcc(acc);
    EXPECT_DOUBLE_EQ(0.0, acc[0]);
}

TEST_F(RobotMonitors, TorqueAndCurrentAreSigned16BitAndZeroWithoutTheObject)
{
    *drive(0).TorqueActualValue = 0xFFFE;  // -2
    *drive(1).TorqueActualValue = 300;
    drive(2).TorqueActualValue = nullptr;
    *drive(0).CurrentActualValue = 0x8000;  // most negative
    *drive(6).TorqueActualValue = 0xFFFF;  // external axis 0
    double v[6], ext[2], cur[6];
    robot->monitorState().getActualTorque(v);
    robot->monitorState().getSyncActualTorque(ext);
    robot->monitorState().getActualCurrent(cur);
    EXPECT_DOUBLE_EQ(-2.0, v[0]);
    EXPECT_DOUBLE_EQ(300.0, v[1]);
    EXPECT_DOUBLE_EQ(0.0, v[2]);
    EXPECT_DOUBLE_EQ(0.0, v[3]);
    EXPECT_DOUBLE_EQ(-1.0, ext[0]);
    EXPECT_DOUBLE_EQ(-32768.0, cur[0]);
    EXPECT_DOUBLE_EQ(0.0, cur[1]);
}

TEST_F(RobotMonitors, MotorSpeedScalesByDriveMaker)
{
    struct Case {
        uint32_t vendor;
        int32_t raw;
        double robotRpm;  // on robot axis 0
        double syncRpm;  // on external axis 0 (no 0xAA rule there)
    };
    const Case cases[] = {
        {0x766, 30000, 3000.0, 3000.0},
        {0x1DD, -500, -50.0, -50.0},
        {0x768, 10, 1.0, 1.0},
        {0xAA, 1500, 1500.0, 1500.0 / 131072.0 * 60.0},
        {0x1234, 131072 * 50, 3000.0, 3000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vendor);
        for (int a : {0, 6}) {
            drive(a).vendorId = c.vendor;
            *drive(a).ActVelocity = static_cast<uint32_t>(c.raw);
        }
        double v[6], ext[2];
        robot->monitorState().getActualMotorSpeed(v);
        robot->monitorState().getSyncActualMotorSpeed(ext);
        EXPECT_NEAR(c.robotRpm, v[0], 1e-9);
        EXPECT_NEAR(c.syncRpm, ext[0], 1e-9);
    }
    drive(0).ActVelocity = nullptr;
    double v[6];
    robot->monitorState().getActualMotorSpeed(v);
    EXPECT_DOUBLE_EQ(0.0, v[0]);
}

TEST_F(RobotMonitors, TargetTorqueMissingOnAnyRobotAxis)
{
    std::vector<uint16_t> cells(6, 0);
    for (int i = 0; i < 6; ++i) drive(i).TargetTorq = &cells[static_cast<size_t>(i)];
    EXPECT_FALSE(robot->monitorState().isTargetTorqueMissing());
    drive(4).TargetTorq = nullptr;
    EXPECT_TRUE(robot->monitorState().isTargetTorqueMissing());
}

TEST_F(RobotMonitors, BacklashDirectionsOfExternalAxesSitBehindTheRobotAxes)
{
    const int robotDirs[6] = {1, -1, 0, 1, 1, -1};
    int ext[12] = {0, 0, 0, 0, 0, 0, -1, 1, 9, 9, 9, 9};
    robot->monitorState().setBacklashDirections(robotDirs);
    robot->monitorState().setSyncBacklashDirections(ext);
    int out[12];
    for (int& o : out) o = 7;
    robot->monitorState().getBacklashDirections(out);
    robot->monitorState().getSyncBacklashDirections(out);
    const int expected[12] = {1, -1, 0, 1, 1, -1, -1, 1, 7, 7, 7, 7};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(expected[i], out[i]) << i;

    robot->params().robotAxes[1].backlash = 0.02;
    robot->params().externalAxes[1].backlash = 0.5;
    double b[12] = {0};
    robot->monitorState().getBacklash(b);
    robot->monitorState().getSyncBacklash(b);
    EXPECT_DOUBLE_EQ(0.02, b[1]);
    EXPECT_DOUBLE_EQ(0.5, b[7]);
}

TEST_F(RobotMonitors, SpeedReportFollowsTeachStateAndInching)
{
    struct Case {
        int teachState, runStage, jogStage, micro;
        int expected;
    };
    const Case cases[] = {
        {1, 30, 5, -2, 30},  // outside teach: the run speed stage
        {0, 30, 5, -2, 102},
        {0, 30, 5, -3, 103},
        {0, 30, 25, 0, 25},
    };
    for (const Case& c : cases) {
        testsupport::PendantRecorder pendant;
        ControllerState::get().m_teachState = c.teachState;
        robot->setRunSpeedStage(c.runStage);
        robot->jogState().jogSpeedStage = c.jogStage;
        robot->jogState().microDotSpeed = c.micro;
        robot->sendSpeed();
        ASSERT_EQ(1u, pendant.frames().size());
        EXPECT_EQ("9731 {\"robot\":1,\"speed\":" + std::to_string(c.expected) + "}\n", pendant.frames()[0]);
    }
}

TEST_F(RobotMonitors, JobStatusReportCarriesTheRunStatus)
{
    robot->sendJobStatus("MAIN");  // no pendant: nothing to send to
    testsupport::PendantRecorder pendant;
    auto job = std::make_shared<StatusJob>();
    job->state.programRunStatus = 1;
    robot->setJobLink(job);
    robot->sendJobStatus("MAIN");
    ASSERT_EQ(1u, pendant.frames().size());
    EXPECT_EQ("37123 {\"continueRun\":false,\"robot\":1,\"status\":1}\n", pendant.frames()[0]);
}

// Readers on other tasks see whole values while the status task writes.
TEST_F(RobotMonitors, ReadersRunBesideTheWriter)
{
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        double v[6], p[6], s[2];
        while (!stop.load()) {
            robot->monitorState().getMonitorTorque(v);
            robot->monitorState().getMonitorMotorSpeedPeaks(p, s);
            for (double x : v) ASSERT_TRUE(x == 0.0 || (x >= 1.0 && x <= 2000.0));
        }
    });
    double v[6];
    for (int k = 1; k <= 2000; ++k) {
        for (double& x : v) x = k;
        robot->monitorState().setMonitorTorque(v);
        robot->monitorState().setMonitorMotorSpeed(v);
        robot->monitorState().updateMonitorPeaks();
    }
    stop = true;
    reader.join();
    double p[6], s[2];
    robot->monitorState().getMonitorMotorSpeedPeaks(p, s);
    EXPECT_DOUBLE_EQ(2000.0, p[5]);
}

}  // namespace
