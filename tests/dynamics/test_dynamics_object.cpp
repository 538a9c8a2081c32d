// The dynamics object without the daemon: settings from a model file's content, the joint
// window, the collision test and its per-joint arming, and the matrix helpers.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <limits>

#include "dynamics/dynamics.h"
#include "dynamics/matrix_helpers.h"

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
