// The robot's positions as the position instructions read and convert them.
#include <algorithm>

#include "jobs/robot_job.h"
#include "kinematics/ik_config.h"
#include "kinematics/joint_vector.h"
#include "robot/robot.h"

bool RobotJob::convertPosition(int from, const double* in, int to, double* out, int shape)
{
    auto robot = getRobot();
    if (!robot) return false;
    IkConfig posture;
    posture.setPosture(shape);
    // The conversion works in place on this copy, since the input is const. The output is written
    // only after success, so a failed conversion leaves it untouched, and input and output may be
    // the same array.
    double values[7];
    for (int i = 0; i < 7; ++i) values[i] = in[i];
    if (!robot->convertPosCoord(from, values, to, values, posture, false, false)) return false;
    for (int i = 0; i < 7; ++i) out[i] = values[i];
    return true;
}

bool RobotJob::currentPosition(int coordType, double* out)
{
    auto robot = getRobot();
    return robot && robot->getCurrentPos(out, coordType);
}

int RobotJob::currentShape()
{
    auto robot = getRobot();
    if (!robot) return 0;
    double joints[7] = {};
    // Coordinate type 0 asks for joint values, from which the posture is worked out. A failed read
    // gives 0, as does a missing robot.
    if (!robot->getCurrentPos(joints, 0)) return 0;
    return robot->getPosture(joints);
}

int RobotJob::externalAxisPositions(double* out, int max)
{
    auto robot = getRobot();
    if (!robot) return 0;
    JointVector ext;
    robot->getExternalJointPos(ext);
    // The caller's array limits the copy: with 3 external axes and a max of 2, two values are
    // written and 2 is returned. Entries past the returned count are not touched.
    const int n = std::min(static_cast<int>(ext.size()), max);
    for (int i = 0; i < n; ++i) out[i] = ext[i];
    return n;
}

void RobotJob::reportMotionCalcError()
{
    if (auto robot = getRobot()) robot->reportMotionCalcError();
}
