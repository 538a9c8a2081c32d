// The dynamics object without the daemon: settings from a model file's content, the joint
// window, the collision test and its per-joint arming, and the matrix helpers.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <limits>

#include "dynamics/dynamics.h"
#include "dynamics/identification_trajectory.h"
#include "dynamics/matrix_helpers.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "robot/drive_output.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"
#include "robot_records.h"

namespace {

struct ThresholdCase {
    double model, measured;
    int flag;
};

TEST(DynamicsCollisionTest, AbsoluteDifferenceStrictlyOverTheThreshold)
{
    dynamicsBase base;
    base.m_colliThreshold[2] = 2.5;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const ThresholdCase& c : {ThresholdCase{10.0, 12.5, 0}, ThresholdCase{10.0, 12.6, 1},
                                   ThresholdCase{10.0, 7.4, 1}, ThresholdCase{10.0, nan, 0}}) {
        int flag = 7;
        base.colliDetecJoint3(c.model, c.measured, &flag);
        EXPECT_EQ(flag, c.flag) << c.model << " " << c.measured;
    }
    EXPECT_DOUBLE_EQ(base.m_gravity, -9.81);
    for (int f : base.m_colliFlag) EXPECT_EQ(f, 0);
}

Json::Value modelFile(int betaLength)
{
    Json::Value file;
    Json::Value& dyn = file["Dynamic"];
    for (int k = 0; k < betaLength; ++k) dyn["beta"].append(k + 1);
    for (int i = 0; i < 6; ++i) dyn["Colli_Detec"].append(50);
    dyn["torq_feedback"] = true;
    for (int i = 0; i < 6; ++i) {
        file["Link&CoupleCoe"]["Link"][i]["a"] = 100.0 * (i + 1);
        file["Link&CoupleCoe"]["Link"][i]["d"] = 10.0 * (i + 1);
    }
    return file;
}

TEST(DynamicsObject, SettingsComeFromTheModelFile)
{
    Dynamics dyn(modelFile(64), 6);
    EXPECT_DOUBLE_EQ(dyn.m_beta(63, 0), 64.0);
    EXPECT_DOUBLE_EQ(dyn.m_a[1], 0.2);
    EXPECT_DOUBLE_EQ(dyn.m_d[5], 0.06);
    EXPECT_TRUE(dyn.isTorqFeedbackOn());
    EXPECT_FALSE(dyn.isCollisionSwitchOn());

    // A beta of another length is not read at all: no element past its end.
    for (int length : {0, 11, 65}) {
        Dynamics other(modelFile(length), 6);
        EXPECT_EQ(other.m_beta.norm(), 0.0) << length;
    }
    Dynamics empty(Json::Value(), 6);
    EXPECT_FALSE(empty.isTorqFeedbackOn());
    EXPECT_EQ(empty.m_a[0], 0.0);
}

// The window takes the planned point about to be commanded only once every joint has it. A
// planner hands a new segment over joint by joint while the cycle already reads it; a loaded
// machine held one between its fifth and sixth joint, and joint 6's empty queue read as 0: a
// jump of half a radian in one cycle that made the model torque of a standing arm 8e5.
TEST(DynamicsObject, APointNotYetPlannedOnEveryJointIsNotSampled)
{
    const RobotModelParam p = testsupport::simpleModelParam(6, 0);
    SlaveManager slaves;
    auto robot = std::make_shared<Robot>(createRobotModel(p), testsupport::simpleRobotConfig(1, 1, 6, 0), p, &slaves);
    robot->driveOutput().init(p);
    robot->setAxisServoMap(std::vector<int>(6, 0));
    installRobot(1, robot);
    Dynamics dyn(Json::Value(), 6);
    dyn.setSwitches(true, false);
    ControllerState::get().m_controlCycleMs = 1;

    // The arm stands at the end of a segment: joint j at 10 + j degrees.
    MotionSegment& seg = robot->beginPlannedSegment();
    if (seg.axisCount() != 6) seg.reset(6);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 6; ++j) seg.queues[static_cast<size_t>(j)]->push_back(10.0 + j);
    robot->popNum.store(2);
    for (int s = 0; s < 3; ++s) dyn.sampleJointPos(0);
    ASSERT_EQ(dyn.getRunSampleCount(), 3);
    // The next segment half handed over: joints 1 to 5 have their points, joint 6 none yet,
    // then joint 6 has fewer than the point about to be commanded.
    seg.reset(6);
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 5; ++j) seg.queues[static_cast<size_t>(j)]->push_back(10.0 + j + 0.001 * k);
    robot->popNum.store(0);
    dyn.sampleJointPos(0);
    dyn.calcJointVelAcc(0.001);
    seg.queues[5]->push_back(15.0);
    robot->popNum.store(1);
    dyn.sampleJointPos(0);
    dyn.calcJointVelAcc(0.001);
    for (int j = 0; j < 6; ++j) {
        EXPECT_NEAR(dyn.m_posWindow(2, j), (10.0 + j) / 180.0 * 3.141592653589793, 1e-4) << j + 1;
        EXPECT_LT(std::fabs(dyn.m_jointAcc[j]), 1.0) << j + 1;
    }
    // Every joint has it: taken.
    seg.queues[5]->push_back(15.001);
    dyn.sampleJointPos(0);
    EXPECT_NEAR(dyn.m_posWindow(2, 0), 10.001 / 180.0 * 3.141592653589793, 1e-9);
    EXPECT_NEAR(dyn.m_posWindow(2, 5), 15.001 / 180.0 * 3.141592653589793, 1e-9);
    installRobot(1, nullptr);
    ControllerState::get().resetToDefaults();
}

TEST(DynamicsObject, WindowShiftsAndGivesCentralDifferences)
{
    Dynamics dyn(Json::Value(), 6);
    const double dt = 0.002;
    const double deg[3] = {10.0, 10.5, 11.5};
    dyn.setSwitches(true, false);
    for (int s = 0; s < 2; ++s) {
        const double v[6] = {deg[s], 0, 0, 0, 0, 0};
        dyn.sampleJointValues(0, v);
    }
    EXPECT_EQ(dyn.getRunSampleCount(), 2);
    const double v2[6] = {deg[2], 0, 0, 0, 0, 0};
    dyn.sampleJointValues(0, v2);
    EXPECT_EQ(dyn.getRunSampleCount(), 3);
    dyn.calcJointVelAcc(dt);
    const double r = 3.141592653589793 / 180.0;
    EXPECT_NEAR(dyn.m_jointVel[0], (11.5 - 10.0) * r / (2 * dt), 1e-9);
    EXPECT_NEAR(dyn.m_jointAcc[0], (11.5 - 2 * 10.5 + 10.0) * r / (dt * dt), 1e-6);
    // A fourth sample shifts the window; the count stays at 3.
    const double v3[6] = {13.0, 0, 0, 0, 0, 0};
    dyn.sampleJointValues(0, v3);
    EXPECT_EQ(dyn.getRunSampleCount(), 3);
    EXPECT_NEAR(dyn.m_posWindow(0, 0), 10.5 * r, 1e-12);
    EXPECT_NEAR(dyn.m_posWindow(2, 0), 13.0 * r, 1e-12);
    // The kinds share the window but count apart.
    EXPECT_EQ(dyn.getPauseSampleCount(), 0);

    // Without either switch the estimate keeps its values; the restart switch alone computes.
    dyn.setSwitches(false, false);
    const double before = dyn.m_jointVel[0];
    dyn.calcJointVelAcc(dt);
    EXPECT_EQ(dyn.m_jointVel[0], before);
    dyn.setSwitches(false, true);
    dyn.calcJointVelAcc(dt);
    EXPECT_NEAR(dyn.m_jointVel[0], (13.0 - 10.5) * r / (2 * dt), 1e-9);

    // Servo off: the counters start again, and the collision state too.
    dyn.resetCollisionState();
    EXPECT_EQ(dyn.getRunSampleCount(), 0);
    EXPECT_EQ(dyn.m_jointVel[0], 0.0);
}

class DetectionTest : public ::testing::Test {
protected:
    DetectionTest() : dyn(modelFile(0), 6)
    {
        dyn.readColliDetecThreshold(modelFile(0));
        for (double& v : dyn.m_jointVel) v = 0.1;
    }
    // Measured torques (the model gives 0: no regressor for type 0).
    void measure(int joint, double torque)
    {
        double m[6] = {};
        if (joint >= 1) m[joint - 1] = torque;
        dyn.evaluateModel(0, m);
    }
    int checks(int n, int points = 2000)
    {
        for (int i = 0; i < n; ++i)
            if (int joint = dyn.collisionCheck(state, points)) return joint;
        return 0;
    }
    Dynamics dyn;
    Dynamics::DetectState state;
};

TEST_F(DetectionTest, EightConsecutiveHitsMakeACollision)
{
    measure(1, 100.0);
    EXPECT_EQ(checks(7), 0);
    measure(1, 0.0);
    EXPECT_EQ(checks(1), 0);  // seven hits then a miss: the count starts again
    measure(1, 100.0);
    EXPECT_EQ(checks(7), 0);
    EXPECT_EQ(checks(1), 1);
    dyn.markCollided(state);
    EXPECT_TRUE(dyn.isCollided());
    EXPECT_EQ(dyn.getRunSampleCount(), 0);
    EXPECT_EQ(dyn.m_colliFlag[0], 0);
}

TEST_F(DetectionTest, ShortSegmentsAreNeverTested)
{
    measure(1, 100.0);
    EXPECT_EQ(checks(500, 1000), 0);
    EXPECT_EQ(dyn.m_colliFlag[0], 0);
}

TEST_F(DetectionTest, OnlyJointOneIsTestedForTheFirstChecks)
{
    measure(3, 100.0);
    EXPECT_EQ(checks(200), 0);  // joint 3 is armed by the 200th check
    EXPECT_EQ(checks(7), 0);
    EXPECT_EQ(checks(1), 3);
}

TEST_F(DetectionTest, AReversalDisarmsTheJointAndDropsItsLastResult)
{
    measure(1, 100.0);
    EXPECT_EQ(checks(5), 0);
    dyn.m_jointVel[0] = -0.1;
    // Not tested any more: its last flag must not go on counting.
    EXPECT_EQ(checks(150), 0);
    EXPECT_EQ(dyn.m_colliFlag[0], 0);
}

TEST_F(DetectionTest, RestartWaitsUntilEveryJointAgrees)
{
    measure(2, 100.0);
    EXPECT_FALSE(dyn.restartCheck());
    measure(2, 50.0);  // equal to the threshold: no hit
    EXPECT_TRUE(dyn.restartCheck());
}

TEST(MatrixHelpers, FlatTransposeProductAndInverse)
{
    std::vector<double> out(6, 0.0);
    dynmath::transposeFlat({1, 2, 3, 4, 5, 6}, 2, out);
    EXPECT_EQ(out, (std::vector<double>{1, 4, 2, 5, 3, 6}));
    std::vector<double> dot(1, 0.0);
    dynmath::multiplyFlat({1, 2, 3}, {4, 5, 6}, 1, dot);
    EXPECT_DOUBLE_EQ(dot[0], 32.0);
    std::vector<double> inv(9, 0.0);
    dynmath::invertFlat({1, 0, 0, 0, 1, 0, 0, 0, 1}, 3, inv);
    EXPECT_EQ(inv, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    std::vector<double> untouched(4, 9.0);
    dynmath::multiplyFlat({1, 2}, {3, 4}, 0, untouched);
    EXPECT_EQ(untouched, std::vector<double>(4, 9.0));
}

TEST(MatrixHelpers, PseudoInverseCutsSmallSingularValues)
{
    Eigen::MatrixXd d = Eigen::MatrixXd::Zero(2, 2);
    d(0, 0) = 2.0;
    d(1, 1) = 1e-7;
    Eigen::MatrixXd p;
    dynmath::pseudoInverse(d, p);
    EXPECT_NEAR(p(0, 0), 0.5, 1e-15);
    EXPECT_EQ(p(1, 1), 0.0);

    Eigen::MatrixXd m(5, 3);
    m << 1, 2, 0, 0, 1, 1, 3, 0, 1, 1, 1, 1, 2, -1, 4;
    dynmath::pseudoInverse(m, p);
    ASSERT_EQ(p.rows(), 3);
    ASSERT_EQ(p.cols(), 5);
    const Eigen::MatrixXd expected = (m.transpose() * m).inverse() * m.transpose();
    EXPECT_LT((p - expected).norm(), 1e-12);
}

}  // namespace

namespace {

// 89 values: 13 gravity and friction values, 64 base parameters, 12 friction torques.
Json::Value identifiedFile(int zeros)
{
    Json::Value file;
    Json::Value& dyn = file["Dynamic"];
    const char* keys[13] = {"axis1_para1", "axis1_para2", "axis2_para1", "axis2_para2", "axis2_para3",
                            "axis3_para1", "axis3_para2", "axis4_para1", "axis4_para2", "axis5_para1",
                            "axis5_para2", "axis6_para1", "axis6_para2"};
    int n = 0;
    const auto next = [&n, zeros] { return n++ < zeros ? 0.0 : 1.5; };
    for (const char* k : keys) dyn[k] = next();
    for (int k = 0; k < 64; ++k) dyn["beta"].append(next());
    for (int k = 0; k < 12; ++k) dyn["torq_f"].append(next());
    return file;
}

TEST(DynamicsObject, IdentifiedWithAtMostFiveZeroParameters)
{
    for (const auto& c : {std::pair<int, bool>{0, true}, {5, true}, {6, false}, {89, false}}) {
        const Dynamics dyn(identifiedFile(c.first), 6);
        EXPECT_EQ(dyn.checkIdentified(), c.second) << c.first;
    }
    // Zeros counted in the friction torques at the end as well.
    Json::Value file = identifiedFile(0);
    for (int k = 0; k < 6; ++k) file["Dynamic"]["torq_f"][k] = 0.0;
    EXPECT_FALSE(Dynamics(file, 6).checkIdentified());
}

TEST(DynamicsObject, TrajectorySettingsClearThePassedCheck)
{
    Dynamics dyn(Json::Value(), 6);
    EXPECT_EQ(dyn.getTraSize(), 10.0);
    EXPECT_EQ(dyn.getTraVel(), 10.0);
    dyn.setTraSize(50.0);
    dyn.setTraVel(100.0);
    EXPECT_EQ(dyn.getTraSize(), 50.0);
    EXPECT_EQ(dyn.getTraVel(), 100.0);
    EXPECT_FALSE(dyn.isIdentRunDone());
}

struct TrajectoryCase {
    int type;
    double size, vel;
    size_t points;
};

TEST(IdentificationTrajectory, PointsPerAxisFollowTheSpeed)
{
    for (const TrajectoryCase& c :
         {TrajectoryCase{1, 50, 100, 10000}, TrajectoryCase{7, 50, 50, 20000}, TrajectoryCase{1, 50, 0, 0},
          TrajectoryCase{1, 50, -5, 0}, TrajectoryCase{7, 50, 2e6, 0}, TrajectoryCase{1, 100, 3, 333333}}) {
        const auto axes = idtraj::trajectoryDegrees(c.type, c.size, c.vel);
        ASSERT_EQ(axes.size(), 6u);
        for (const auto& a : axes) EXPECT_EQ(a.size(), c.points) << c.type << " " << c.vel;
    }
    // The points follow the series one period long, in degrees; size 0 and other types stay at 0.
    const auto axes = idtraj::trajectoryDegrees(1, 50, 100);
    double q[6];
    idtraj::jointRadians(1, 0.5, 1234 * 0.001, q);
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(axes[static_cast<size_t>(j)][1234], q[j] * 180.0 / 3.1415926, 1e-12);
    for (const auto& [type, size] : {std::pair<int, double>{1, 0.0}, {4, 50.0}}) {
        for (const auto& a : idtraj::trajectoryDegrees(type, size, 100))
            for (double v : a) ASSERT_EQ(v, 0.0) << type;
    }
    // Joint 1 of type 1 at t = 0: scale * (-(sum of b_k / (k w)) + c).
    idtraj::jointRadians(1, 1.0, 0.0, q);
    const double b[5] = {-0.0577072583538728, -0.691526359440283, -0.682112813157601, 0.23582329162996,
                         0.50876105003748};
    double expected = -0.74824045431387;
    for (int k = 1; k <= 5; ++k) expected -= b[k - 1] / (k * 0.62831852);
    EXPECT_NEAR(q[0], expected, 1e-15);
}

}  // namespace
