// The robot's frame calibrations reach its kinematic model with the taught points unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cstdlib>

#include "arm_robot_fixture.h"
#include "kinematics/calibration_math.h"
#include "kinematics/ik_config.h"
#include "kinematics/kin_status.h"
#include "kinematics/matrix_types.h"
#include "kinematics/robot_model.h"
#include "robot/robot.h"
#include "robot_file_fixture.h"

namespace {

class RobotCalibrationTest : public robottest::RobotFileTest {};

// Robot and model get the same points and the results are compared exactly, so a unit conversion
// or rounding step added in the robot's layer shows up.
TEST_F(RobotCalibrationTest, FrameCalibrationsGiveTheModelsResults)
{
    const std::shared_ptr<Robot> robot = createRobot(robottest::configOf("A", 1, "R_GENERAL_6S", 1, 6), &slaves);
    ASSERT_TRUE(robot);
    const RobotModel& model = *robot->model();
    // Taught poses carry angles the three-point frame does not read.
    const double o[6] = {10, 20, 30, 1, 2, 3}, x[6] = {10, 120, 30, 4, 5, 6}, y[6] = {-90, 20, 30, 7, 8, 9};
    double viaRobot[6], viaModel[6];
    EXPECT_EQ(robot->calibrateUserFrameBy3Points(o, x, y, viaRobot), 0);
    EXPECT_EQ(model.calibrateUserFrameBy3Points(o, x, y, viaModel), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(viaRobot[i], viaModel[i]) << i;
    const double bad[6] = {NAN, 0, 0, 0, 0, 0};
    EXPECT_EQ(robot->calibrateUserFrameBy3Points(bad, x, y, viaRobot), -1);

    // The first four points lie 100 from (800, 0, 150), for example 250 - 150 for the first and
    // 900 - 800 for the third, so they fix a sphere centre. The last three form a corner at (500,
    // 500, 500) with arms of 60 along x and 40 along y.
    const double p[7][6] = {{800, 0, 250, 10, 20, 30}, {800, 0, 50, 0, 0, 0},    {900, 0, 150, 0, 0, 0},
                            {800, 100, 150, 0, 0, 0},  {500, 500, 500, 0, 0, 0}, {560, 500, 500, 0, 0, 0},
                            {500, 540, 500, 0, 0, 0}};
    EXPECT_EQ(robot->calibrateToolFrame(p[0], p[1], p[2], p[3], p[4], p[5], p[6], viaRobot),
              model.calibrateToolFrame(p[0], p[1], p[2], p[3], p[4], p[5], p[6], viaModel));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(viaRobot[i], viaModel[i]) << i;
    // Seven coinciding points fix neither a sphere nor a direction.
    const double flat[7][6] = {};
    EXPECT_EQ(robot->calibrateToolFrame(flat[0], flat[1], flat[2], flat[3], flat[4], flat[5], flat[6], viaRobot), -1);
}

}  // namespace

namespace {

constexpr double DEG = 3.141592653589793 / 180.0;

class KinematicCalibrationTest : public robottest::ArmRobotTest {};

// Joint readings (radians) of a two-link arm whose true zeros are the readings plus d1, d2
// (degrees), with the tip at (x, y), elbow positive.
void twoLinkJoints(double l1, double l2, double d1, double d2, double x, double y, double q[2])
{
    // Law of cosines for the elbow. The corner (300, 150) gives (112500 - 181250) / 178750 =
    // -0.385, about 112.6 degrees. A point out of reach gives a value outside -1 to 1, and acos
    // returns NaN.
    const double c = (x * x + y * y - l1 * l1 - l2 * l2) / (2 * l1 * l2);
    const double t2 = std::acos(c);
    const double t1 = std::atan2(y, x) - std::atan2(l2 * std::sin(t2), l1 + l2 * std::cos(t2));
    // The zero errors are taken off, so that reading plus error is the true angle; the calibration
    // returns them with this sign.
    q[0] = t1 - d1 * DEG;
    q[1] = t2 - d2 * DEG;
}

TEST_F(KinematicCalibrationTest, FourPointRectangleGivesLinksAndZeros)
{
    const std::shared_ptr<Robot> robot = build(robottest::configOf("A", 1, "R_SCARA", 2, 4), nullptr);
    ASSERT_TRUE(robot);
    // Table: corners in teaching order, expected lengths and angles (an empty angle: not checked).
    const struct {
        const char* name;
        double corners[4][2];
        double length[2];
        double lengthTolerance;
        bool checkAngles;
    } cases[] = {
        {"rectangle", {{300, 150}, {380, 150}, {380, 210}, {300, 210}}, {325, 275}, 1e-6, true},
        {"reversed", {{300, 150}, {380, 150}, {380, 90}, {300, 90}}, {348.5, 285.7}, 0.1, false},
    };
    // The reversed corners run downwards, from 150 to 90, with the same sides. The call still
    // answers 0 but finds 348.5 and 285.7 for an arm of 325 and 275, so the teaching order is part
    // of the input.
    for (const auto& c : cases) {
        DenseMatrix m(4, 4);
        for (int k = 0; k < 4; ++k) {
            double q[2];
            twoLinkJoints(325, 275, 0.7, -1.3, c.corners[k][0], c.corners[k][1], q);
            m.row(k) << q[0], q[1], 0.0, 0.0;
        }
        // 380 - 300 = 80 from the first corner to the second, 210 - 150 = 60 from the second to
        // the third.
        const double sides[2] = {80, 60};
        double length[2] = {0, 0}, dTheta[2] = {0, 0};
        EXPECT_EQ(robot->calibrateWith4Points(m, length, sides, dTheta), 0) << c.name;
        EXPECT_NEAR(length[0], c.length[0], c.lengthTolerance) << c.name;
        EXPECT_NEAR(length[1], c.length[1], c.lengthTolerance) << c.name;
        if (c.checkAngles) {
            // The degree conversion's pi is 3.1415926.
            EXPECT_NEAR(dTheta[0], 0.70000001, 1e-8) << c.name;
            // The two values of pi differ by 1.7e-8 of their size, which adds 1.2e-8 to 0.7 and
            // 2.2e-8 to the size of -1.3. Both exceed the tolerance, so plain 0.7 and -1.3 would
            // fail.
            EXPECT_NEAR(dTheta[1], -1.30000002, 1e-8) << c.name;
        }
    }
    // Four times one position: no lengths.
    DenseMatrix same = DenseMatrix::Zero(4, 4);
    // The sides stay valid, so the repeated rows alone account for the -1.
    const double sides[2] = {80, 60};
    double length[2], dTheta[2];
    EXPECT_EQ(robot->calibrateWith4Points(same, length, sides, dTheta), -1);
}

TEST_F(KinematicCalibrationTest, TwoPointToolOfAFourAxisArm)
{
    const std::shared_ptr<Robot> robot = build(robottest::configOf("A", 1, "R_SCARA", 2, 4), [](Json::Value& v) {
        v["Link&CoupleCoe"]["Link"][0]["a"] = 325.0;
        v["Link&CoupleCoe"]["Link"][1]["a"] = 275.0;
        v["Link&CoupleCoe"]["pitch"] = 20.0;
        for (Json::ArrayIndex i = 0; i < 4; ++i) {
            v["Joint"][i]["PosSWLimit"] = 170.0;
            v["Joint"][i]["NegSWLimit"] = -170.0;
        }
    });
    ASSERT_TRUE(robot && robot->model());
    robot->getRobotPara();
    ASSERT_EQ(robot->robotAxisNum(), 4);
    ASSERT_EQ(robot->model()->axisCount(), 4);
    DenseMatrix rows(2, 4);
    rows.row(0) << 0.3, 0.8, 0.0, 0.2;
    rows.row(1) = rows.row(0);
    // Wrong size and non-zero on purpose: even the failing call has to leave six entries.
    JointVector tool(2, 5.0);
    EXPECT_EQ(robot->calibrateWith20Points4Axis(rows, tool), -1);
    ASSERT_EQ(tool.size(), 6);

    // A tool tip at (40, -15) in the flange: two postures that put it on one point.
    Matrix4 t1;
    ASSERT_EQ(robot->model()->calcForwardKinMatrix(jointVectorOfRow(rows, 0), t1), RBTINTERF_NO_ERROR);
    const Eigen::Vector3d tip = t1.block<3, 3>(0, 0) * Eigen::Vector3d(40, -15, 0) + t1.block<3, 1>(0, 3);
    // Second posture: the arm turned by 1 rad about the vertical through the tip.
    Matrix4 turn = Matrix4::Identity();
    turn.block<3, 3>(0, 0) = Eigen::AngleAxisd(1.0, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    // The translation tip - R * tip keeps the tip in place, since R * tip + tip - R * tip = tip;
    // only the arm around it turns.
    turn.block<3, 1>(0, 3) = tip - turn.block<3, 3>(0, 0) * tip;
    const JointVector pose = robot->model()->matrixToPose(turn * t1);
    JointVector q2(4, 0.0);
    ASSERT_EQ(robot->model()->calcInverseKin_RPY(pose, jointVectorOfRow(rows, 0), q2, IkConfig(), 1),
              RBTINTERF_NO_ERROR);
    for (int j = 0; j < 4; ++j) rows(1, j) = q2[j];
    Matrix4 t2;
    ASSERT_EQ(robot->model()->calcForwardKinMatrix(jointVectorOfRow(rows, 1), t2), RBTINTERF_NO_ERROR);
    const Eigen::Vector3d tip2 = t2.block<3, 3>(0, 0) * Eigen::Vector3d(40, -15, 0) + t2.block<3, 1>(0, 3);
    // Checks the premise before the calibration: if the inverse solution missed the point, the
    // failure is reported here and not as a wrong tool.
    ASSERT_LT((tip2.head<2>() - tip.head<2>()).norm(), 1e-6) << "the test's second posture";
    ASSERT_EQ(robot->calibrateWith20Points4Axis(rows, tool), 0);
    EXPECT_NEAR(tool[0], 40.0, 1e-6);
    EXPECT_NEAR(tool[1], -15.0, 1e-6);
    // The flange only turned about the vertical, so any tool z would fit both postures equally; z
    // and the angles come back as exactly 0.
    for (int i = 2; i < 6; ++i) EXPECT_EQ(tool[i], 0.0) << i;
}

TEST_F(KinematicCalibrationTest, JointCorrectionsBecomeMotorValues)
{
    const std::shared_ptr<Robot> robot =
        build(robottest::configOf("A", 1, "R_SCARA_TWOAXIS", 8, 2), [](Json::Value& v) {
            v["Joint"][1]["Direction"] = -1;
            v["Joint"][1]["ReducRatio"] = 100.0;
            v["Joint"][0]["ReducRatio"] = 50.0;
        });
    ASSERT_TRUE(robot);
    robot->getRobotPara();
    // Motor value is joint times direction times ratio: 2 * 50 = 100 and 1 * -1 * 100 = -100. The
    // call also changes its input, as joints[1] comes back as -1, so a caller that needs the
    // original must keep a copy.
    JointVector joints{2.0, 1.0};
    JointVector motor;  // sized by the call
    robot->jointToMotorPos(joints, motor);
    ASSERT_GE(motor.size(), 2);
    EXPECT_DOUBLE_EQ(motor[0], 100.0);
    EXPECT_DOUBLE_EQ(motor[1], -100.0);
    EXPECT_DOUBLE_EQ(joints[1], -1.0);
}

TEST_F(KinematicCalibrationTest, TheRowCountPicksTheMethodAndTheLiveToolStays)
{
    const std::shared_ptr<Robot> robot = arm();
    ASSERT_TRUE(robot && robot->model());
    const RobotModel& model = *robot->model();
    const Matrix4 liveTool = model.toolTransMatrix();
    // Eigen's Random draws from std::rand, so the fixed seed repeats the same matrices on each run
    // with the same C library.
    std::srand(5);
    for (const int rows : {20, 12, 15}) {
        const DenseMatrix m = DenseMatrix::Random(rows, 6) * 0.8;
        JointVector viaRobot(6, 0.0), viaModel(6, 0.0), toolRobot(6, 0.0), toolModel(6, 0.0);
        double dRobot = 0, dModel = 0;
        testing::internal::CaptureStdout();
        const int rc = robot->calibrateWith20Points(m, viaRobot, dRobot, toolRobot);
        const int want = rows == 20 ? model.calibrateWith20Points(m, viaModel, dModel, toolModel)
                                    : model.calibrateWith12Or15Points(m, viaModel, dModel, toolModel);
        // Capture has to end before the next pass, because gtest allows one stdout capture at a
        // time, and before the checks, so that their failures are printed.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, want) << rows;
        EXPECT_EQ(rc, 0) << rows;
        for (int j = 0; j < 6; ++j) {
            EXPECT_EQ(viaRobot[j], viaModel[j]) << rows << " " << j;
            EXPECT_EQ(toolRobot[j], toolModel[j]) << rows << " " << j;
        }
        // Compared exactly: the calibration may not leave a trial tool in the model that the robot
        // is using.
        EXPECT_TRUE(model.toolTransMatrix() == liveTool);
    }
    JointVector d(6), t(6);
    double dist = 0;
    // Eleven rows match none of the accepted counts 12, 15 and 20.
    EXPECT_EQ(robot->calibrateWith20Points(DenseMatrix::Zero(11, 6), d, dist, t), -1);
}

}  // namespace
