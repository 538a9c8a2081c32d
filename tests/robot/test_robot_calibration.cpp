// The robot's frame calibrations reach its kinematic model with the taught points unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "kinematics/robot_model.h"
#include "robot/robot.h"
#include "robot_file_fixture.h"

namespace {

class RobotCalibrationTest : public robottest::RobotFileTest {};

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

    const double p[7][6] = {{800, 0, 250, 10, 20, 30}, {800, 0, 50, 0, 0, 0},    {900, 0, 150, 0, 0, 0},
                            {800, 100, 150, 0, 0, 0},  {500, 500, 500, 0, 0, 0}, {560, 500, 500, 0, 0, 0},
                            {500, 540, 500, 0, 0, 0}};
    EXPECT_EQ(robot->calibrateToolFrame(p[0], p[1], p[2], p[3], p[4], p[5], p[6], viaRobot),
              model.calibrateToolFrame(p[0], p[1], p[2], p[3], p[4], p[5], p[6], viaModel));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(viaRobot[i], viaModel[i]) << i;
    const double flat[7][6] = {};
    EXPECT_EQ(robot->calibrateToolFrame(flat[0], flat[1], flat[2], flat[3], flat[4], flat[5], flat[6], viaRobot), -1);
}

}  // namespace
