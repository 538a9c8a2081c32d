/*
 * Gives a move planned again from a cut point its starting state, worked out from three stored
 * rows of joint angles: row 0 is the cut point, rows 1 and 2 the two points before it, taken as
 * one cycle apart. Speeds and accelerations are differences over these rows, for the joints
 * directly and for the tool after forward kinematics. The exported calls ask fromCutPoint first;
 * without a re-plan the start values passed in stay as they were and a new segment is begun.
 */
#include "motion/speed_replan.h"

#include <cmath>

#include "interpolation/robot_model_proxy.h"
#include "kinematics/kin_status.h"
#include "kinematics/units.h"
#include "robot/job_link.h"
#include "robot/robot.h"

namespace speedreplan {

namespace {

const JobRunState* jobState(const Robot& robot)
{
    const IRobotJob* job = robot.jobLink();
    return job ? &job->jobRunState() : nullptr;
}

// Cut point and its two points before, per robot axis (degrees).
const double (*rowsOf(const Robot& robot))[14]
{
    const JobRunState* s = jobState(robot);
    return s ? s->speedAdjustPositions : nullptr;
}

// Compares the first three entries only, the position; orientation adds nothing to the path
// length.
double distance3(const JointVector& a, const JointVector& b)
{
    double sum = 0.0;
    for (int k = 0; k < 3 && k < a.size() && k < b.size(); ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(sum);
}

}  // namespace

bool fromCutPoint(const Robot& robot)
{
    const JobRunState* s = jobState(robot);
    if (!s) return false;
    const int kind = s->speedAdjustType.load();
    return kind == 1 || kind == 3;
}

bool cutPointStart(const Robot& robot, JointVector& start)
{
    if (!fromCutPoint(robot)) return false;
    const double(*rows)[14] = rowsOf(robot);
    const int n = robot.robotAxisNum();
    start = JointVector(n, 0.0);
    for (int i = 0; i < n && i < 14; ++i) start[i] = rows[0][i];
    return true;
}

MotionSegment& beginSegment(Robot& robot)
{
    if (!fromCutPoint(robot)) return robot.beginPlannedSegment();
    return robot.segmentRing().Snap_AglSeqPtr[static_cast<size_t>(robot.writeIndex())];
}

void jointStartMotion(const Robot& robot, JointStart& from)
{
    if (!fromCutPoint(robot)) return;
    const double(*rows)[14] = rowsOf(robot);
    const double dt = robot.cycleSec();
    const int n = robot.robotAxisNum();
    // Written this way round, the test also turns away a NaN cycle time; from then keeps its
    // earlier values.
    if (!(dt > 0.0)) return;
    from.speeds = JointVector(n, 0.0);
    from.accs = JointVector(n, 0.0);
    for (int i = 0; i < n && i < 14; ++i) {
        // With dt 0.01 and rows 10.0, 9.8, 9.7 the speed is 0.2 / 0.01 = 20 deg/s and the
        // acceleration 0.1 / 0.0001 = 1000 deg/s².
        from.speeds[i] = (rows[0][i] - rows[1][i]) / dt;
        from.accs[i] = (rows[0][i] - 2.0 * rows[1][i] + rows[2][i]) / (dt * dt);
    }
}

void pathStartMotion(const Robot& robot, const RobotModelProxy& lib, PathStart& from)
{
    if (!fromCutPoint(robot)) return;
    const double(*rows)[14] = rowsOf(robot);
    const double dt = robot.cycleSec();
    const int n = robot.robotAxisNum();
    if (!(dt > 0.0)) return;
    JointVector pose[3];
    for (int r = 0; r < 3; ++r) {
        JointVector rad(n, 0.0);
        pose[r] = JointVector(robot.cartesianNum(), 0.0);
        for (int i = 0; i < n && i < 14; ++i) rad[i] = degToRad(rows[r][i]);
        // Nothing has been written to from yet, so a pose that cannot be solved leaves it whole,
        // not half filled.
        if (lib.calcForwardKin(rad, pose[r]) != RBTINTERF_NO_ERROR) return;
    }
    const double d01 = distance3(pose[0], pose[1]);
    const double d12 = distance3(pose[1], pose[2]);
    from.speed = d01 / dt;
    from.acc = (d01 - d12) / (dt * dt);
}

}  // namespace speedreplan
