// A positioner axis's frame from taught points on a circle: origin at the circle's centre,
// z along its normal, x towards the third point; degenerate points are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "kinematics/joint_vector.h"
#include "kinematics/robot_model.h"
#include "robot/robot.h"
#include "robot_file_fixture.h"

namespace {

class PositionerCalibrationTest : public robottest::RobotFileTest {
protected:
    void SetUp() override
    {
        robot = createRobot(robottest::configOf("A", 1, "R_GENERAL_6S", 1, 6), &slaves);
        ASSERT_TRUE(robot);
    }

    // Point of the circle about centre with radius r in the plane spanned by u and v.
    static void onCircle(const double c[3], const double u[3], const double v[3], double r, double angleDeg,
                         double out[6])
    {
        const double a = angleDeg * M_PI / 180.0;
        for (int i = 0; i < 3; ++i) out[i] = c[i] + r * (std::cos(a) * u[i] + std::sin(a) * v[i]);
        out[3] = 0.4;  // orientations are not read
        out[4] = -0.2;
        out[5] = 1.0;
    }

    // Origin and axes of the frame row.
    void expectFrame(const double row[6], const double centre[3], const double normal[3], const double xPoint[6])
    {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(row[i], centre[i], 1e-6) << i;
        JointVector pose(6, 0.0);
        for (int i = 0; i < 6; ++i) pose[i] = row[i];
        const Matrix4 m = robot->model()->poseToMatrix(pose);
        double dist = 0.0;
        for (int i = 0; i < 3; ++i) dist += (xPoint[i] - centre[i]) * (xPoint[i] - centre[i]);
        dist = std::sqrt(dist);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(m(i, 0), (xPoint[i] - centre[i]) / dist, 1e-9) << "x " << i;
            EXPECT_NEAR(std::fabs(m(i, 2)), std::fabs(normal[i]), 1e-9) << "z " << i;
        }
    }

    std::shared_ptr<Robot> robot;
};

TEST_F(PositionerCalibrationTest, ThreeAndFivePointsGiveTheCircleFrames)
{
    const double c1[3] = {500, 200, 100}, ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
    double p[5][6];
    onCircle(c1, ex, ey, 100, 10, p[0]);
    onCircle(c1, ex, ey, 100, 70, p[1]);
    onCircle(c1, ex, ey, 100, 0, p[2]);  // (600, 200, 100): the centre of the second circle is c2 - 100 x
    const double c3[3] = {600, 200, 200};
    onCircle(c3, ex, ez, 100, 30, p[3]);
    onCircle(c3, ex, ez, 100, 120, p[4]);
    // p[2] lies on the second circle too: c3 + 100 * (0, 0, -1).
    ASSERT_NEAR(p[2][2], c3[2] - 100, 1e-12);

    double results[2][6] = {};
    ASSERT_EQ(robot->calibrateSyncPositionerCoord(p, 3, results), 0);
    expectFrame(results[0], c1, ez, p[2]);

    double five[2][6] = {};
    ASSERT_EQ(robot->calibrateSyncPositionerCoord(p, 5, five), 0);
    expectFrame(five[0], c3, ey, p[2]);
    expectFrame(five[1], c1, ez, p[2]);
}

TEST_F(PositionerCalibrationTest, DegeneratePointsAndOtherCountsFail)
{
    const double same[5][6] = {
        {1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}};
    const double close[3][6] = {{0, 0, 0, 0, 0, 0}, {0.05, 0, 0, 0, 0, 0}, {0, 100, 0, 0, 0, 0}};
    // The angle at the first point is below 0.1 degree.
    const double flat[3][6] = {{0, 0, 0, 0, 0, 0}, {100, 0, 0, 0, 0, 0}, {200, 0.1, 0, 0, 0, 0}};
    const double fine[3][6] = {{0, 0, 0, 0, 0, 0}, {100, 0, 0, 0, 0, 0}, {0, 100, 0, 0, 0, 0}};
    double results[2][6] = {{7, 7, 7, 7, 7, 7}, {7, 7, 7, 7, 7, 7}};
    EXPECT_EQ(robot->calibrateSyncPositionerCoord(same, 3, results), -1);
    EXPECT_EQ(robot->calibrateSyncPositionerCoord(same, 5, results), -1);
    EXPECT_EQ(robot->calibrateSyncPositionerCoord(close, 3, results), -1);
    EXPECT_EQ(robot->calibrateSyncPositionerCoord(flat, 3, results), -1);
    EXPECT_EQ(robot->calibrateSyncPositionerCoord(fine, 0, results), -1);
    EXPECT_EQ(robot->calibrateSyncPositionerCoord(fine, 4, results), -1);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(results[0][j], 7.0);
    EXPECT_EQ(robot->calibrateSyncPositionerCoord(fine, 3, results), 0);
}

}  // namespace
