// The robot's positions and frames as relative moves and reachability questions read them.
#include <memory>

#include "interpolation/axis_point_set.h"
#include "interpolation/robot_model_proxy.h"
#include "jobs/robot_job.h"
#include "kinematics/ik_config.h"
#include "kinematics/matrix_types.h"
#include "kinematics/units.h"
#include "robot/robot.h"
#include "robot/robot_params.h"

namespace {

// Each method takes its own shared pointer from getRobot(), so the robot stays alive for the whole
// call even if the job lets go of it meanwhile. Without a robot the answer is false or a neutral
// value such as 1.0, zeros or the identity matrix. Matrices pass in and out as 16 doubles, row
// after row, so element (1, 2) sits at index 6, and the two helpers here convert them to and from
// Matrix4.
void toRows(const Matrix4& t, double m[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r * 4 + c] = t(r, c);
}

Matrix4 fromRows(const double m[16])
{
    Matrix4 t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t(r, c) = m[r * 4 + c];
    return t;
}

}  // namespace

// On false, out is left untouched, so the caller must check the result before reading it.
bool RobotJob::lastPlannedPos(double* out, bool cartesian, bool planned)
{
    std::shared_ptr<Robot> robot = getRobot();
    if (!robot) return false;
    robot->getLastPlannedPos(out, cartesian, planned);
    return true;
}

bool RobotJob::planFromActual()
{
    std::shared_ptr<Robot> robot = getRobot();
    return robot && robot->restartMark.load();
}

// The index is checked against the table size, not the robot's own axis count, so an axis beyond
// the robot's count still reads a table entry.
double RobotJob::jointScale(int axis)
{
    std::shared_ptr<Robot> robot = getRobot();
    if (!robot || axis < 0 || axis >= AXIS_TABLE_SIZE) return 1.0;
    return robot->params().robotAxes[static_cast<size_t>(axis)].v;
}

void RobotJob::poseToMatrix(const double* pose, double m[16])
{
    std::shared_ptr<Robot> robot = getRobot();
    if (!robot) {
        identity(m);
        return;
    }
    const JointVector p{pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]};
    toRows(robot->poseToMatrix(p), m);
}

void RobotJob::matrixToPose(const double* m, double* pose)
{
    std::shared_ptr<Robot> robot = getRobot();
    JointVector p = robot ? robot->matrixToPose(fromRows(m)) : JointVector(6, 0.0);
    // A result with fewer than six values is padded with zeros, so pose is always filled
    // completely.
    for (int i = 0; i < 6; ++i) pose[i] = i < p.size() ? p[i] : 0.0;
}

void RobotJob::userFrameMatrix(double m[16])
{
    std::shared_ptr<Robot> robot = getRobot();
    if (!robot || !robot->modelProxy()) {
        identity(m);
        return;
    }
    toRows(robot->modelProxy()->getUserTransMatrix(), m);
}

// An axis out of range also gives 0.0, which a caller can't tell from a joint that really stands
// at zero.
double RobotJob::actualJoint(int axis)
{
    std::shared_ptr<Robot> robot = getRobot();
    if (!robot) return 0.0;
    JointVector j;
    robot->getActualJointPos(j);
    return axis >= 0 && axis < j.size() ? j[axis] : 0.0;
}

// Both limits are written only when true is returned.
bool RobotJob::jointLimits(int axis, double& lower, double& upper)
{
    std::shared_ptr<Robot> robot = getRobot();
    if (!robot || axis < 0 || axis >= robot->robotAxisNum()) return false;
    const JointParam p = robot->getJointParam(0, axis);
    lower = p.NegSWLimit;
    upper = p.PosSWLimit;
    return true;
}

// The block needs 14 doubles: coordinate type at 0, angle unit at 1, five posture words from 2 and
// seven position values from 7. The converted joints are dropped, as only success matters here.
bool RobotJob::convertsToJoints(const double* block)
{
    std::shared_ptr<Robot> robot = getRobot();
    if (!robot) return false;
    IkConfig posture;
    for (int i = 0; i < 5; ++i) posture.words[i] = static_cast<int32_t>(block[2 + i]);
    const int coordType = static_cast<int>(block[0]);
    double in[7], out[7] = {};
    for (int i = 0; i < 7; ++i) in[i] = block[7 + i];
    // Stored orientation angles are degrees unless the record's unit says radians.
    if (coordType != 0 && static_cast<int>(block[1]) == 0)
        for (int i = 3; i < 6; ++i) in[i] = degToRad(in[i]);
    return robot->convertPosCoord(coordType, in, 0, out, posture, false, false);
}

bool RobotJob::currentJoints(double* out)
{
    std::shared_ptr<Robot> robot = getRobot();
    return robot && robot->getCurrentPos(out, 0);
}

bool RobotJob::tryLineInterp(const double* target, const double* start, double speed, double acc, double dec,
                             double jerk)
{
    std::shared_ptr<Robot> robot = getRobot();
    if (!robot) return false;
    // Only whether the line can be planned counts: the trial points are dropped.
    auto trial = std::make_unique<MotionSegment>();
    return robot->tryCalcLineInterp(target, start, speed, acc, dec, jerk, *trial);
}
