/*
 * Passes calibration requests on to the robot that a 1-based number names, and holds the
 * process-wide pointer that decides which implementation the commands reach. The robot is looked
 * up afresh for each request, so a re-created robot is found without further steps. Moves go to
 * the controller instead. Until something is installed, callers get an inert implementation.
 */
#include "dispatcher/calibration_robots.h"

#include <Eigen/Core>
#include <atomic>
#include <memory>

#include "jobs/controller.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

ICalibrationRobots g_inertCalibration;
std::atomic<ICalibrationRobots*> g_calibration{nullptr};

}  // namespace

int RobotTableCalibration::calibrateWith20Points(int robot, const DenseMatrix& joints, JointVector& dTheta,
                                                 double& distance, JointVector& toolOffset)
{
    // The shared pointer keeps the robot alive during the calculation even if the table lets go of
    // it. An unknown number gives -1, like a failed solution.
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->calibrateWith20Points(joints, dTheta, distance, toolOffset) : -1;
}

int RobotTableCalibration::calibrateWith20Points4Axis(int robot, const DenseMatrix& joints, JointVector& toolOffset)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->calibrateWith20Points4Axis(joints, toolOffset) : -1;
}

int RobotTableCalibration::calibrateWith4Points(int robot, const DenseMatrix& joints, double length[2],
                                                const double sides[2], double dTheta[2])
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->calibrateWith4Points(joints, length, sides, dTheta) : -1;
}

void RobotTableCalibration::jointToMotorPos(int robot, JointVector& joints, JointVector& motor)
{
    if (const std::shared_ptr<Robot> r = robotOfNumber(robot)) r->jointToMotorPos(joints, motor);
}

void RobotTableCalibration::updateToolTransMatrix(int robot)
{
    if (const std::shared_ptr<Robot> r = robotOfNumber(robot)) r->updateToolTransMatrix();
}

void RobotTableCalibration::refreshSingleTurn(int robot)
{
    if (const std::shared_ptr<Robot> r = robotOfNumber(robot)) r->refreshSingleTurn();
}

void RobotTableCalibration::runMoveInstruction(int robot, int type, const RobotPos& target, int speed, int acc, int dec)
{
    Controller::getInstance()->runMoveInstruction(robot, type, target, speed, acc, dec);
}

// The pointer is stored without taking ownership, so the object must outlive its use. Release here
// and acquire in calibrationRobots() let a reader on another thread see it fully built.
void installCalibrationRobots(ICalibrationRobots* robots) { g_calibration.store(robots, std::memory_order_release); }

ICalibrationRobots& calibrationRobots()
{
    ICalibrationRobots* robots = g_calibration.load(std::memory_order_acquire);
    return robots != nullptr ? *robots : g_inertCalibration;
}
