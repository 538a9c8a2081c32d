// The continue move: one piece of a stream of timed points per call, planned in joint space
// from the caller's origin, so that consecutive pieces join with the speeds and accelerations
// of their common point.
#include <semaphore.h>

#include "foundation/log/elog.h"
#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/units.h"
#include "motion/motion_calc.h"
#include "motion/motion_calc_frame.h"
#include "robot/job_link.h"
#include "robot/robot.h"

using namespace calcframe;

namespace {

// A target of the wrong value count: the stream goes on from the actual position; a teach
// step keeps its run state.
uint32_t countFailure(CalcFrame& f, uint32_t code)
{
    Robot& r = f.robot;
    r.interpError.store(true);
    r.restartMark.store(true);
    sem_post(r.ringSem(semCalcDone));
    sem_post(r.ringSem(semFreeSegments));
    return code;
}

}  // namespace

uint32_t MC_MoveContinue(Robot& robot, const ContinueMove& move, const MotionCalcContext& context)
{
    CalcFrame f(robot, context.teachMode);
    if (const uint32_t st = enter(f)) return st;
    const int coordType = move.coordType;
    JointVector joints(f.n, 0.0);
    if (coordType == 0) {
        if (move.target.size() != f.n) return countFailure(f, INTERP_PROFILE_OR_SIZE);
        for (int i = 0; i < f.n; ++i) joints[i] = move.target[i] * robot.params().robotAxes[static_cast<size_t>(i)].u;
    } else if (coordType >= 1 && coordType <= 3) {
        JointVector pose;
        if (!cartesianTarget(f, move.target, coordType, pose)) {
            // A user-frame step in teach mode ends with the servo off.
            if (coordType == 3 && f.teach) return sizeFailure(f, INTERP_CART_TARGET_SIZE);
            return countFailure(f, INTERP_CART_TARGET_SIZE);
        }
        if (move.origin.size() == f.n) {
            JointVector ref(f.n, 0.0), out(f.n, 0.0);
            for (int i = 0; i < f.n; ++i) ref[i] = move.origin[i] * RAD_PER_DEG;
            const uint32_t st = f.lib->calcInverseKin_RPY(pose, ref, out, IkConfig{});
            if (st != RBTINTERF_NO_ERROR) {
                // Only a teach step to a user-frame target stops without waiting for the
                // queued motion to run out.
                f.teach = f.teach && coordType == 3;
                return kinematicsFailure(f, st);
            }
            for (int i = 0; i < f.n; ++i) joints[i] = out[i] / RAD_PER_DEG;
        }
    } else {
        return countFailure(f, INTERP_PROFILE_OR_SIZE);
    }

    MotionSegment& slot = robot.beginPlannedSegment();
    ContinuePiece piece;
    piece.target = joints;
    piece.start = move.origin;
    piece.endSpeeds = move.targetSpeeds;
    piece.startSpeeds = move.originSpeeds;
    piece.endAccs = move.targetAccs;
    piece.startAccs = move.originAccs;
    piece.cycleSec = robot.cycleSec();
    piece.durationSec = (move.durationMs + 0.5) / 1000.0;
    piece.mode = 0;
    AxisPointSet planned;
    resetPointSet(planned, f.n);
    uint32_t st = f.lib->calcContinueInterp(piece, planned);
    if (st != RBTINTERF_NO_ERROR) return plannerFailure(f, st);
    storeInSlot(slot, planned);
    // A planner that reports success with nothing stored has failed: the job must not take
    // the piece as made.
    if (slot.axisCount() < 1 || slot.queues[0]->empty()) return plannerFailure(f, PLAN_TOO_FEW_POINTS);
    if (!f.teach) {
        const int w = robot.writeIndex();
        const MotionSegment& before =
            robot.segmentRing().Snap_AglSeqPtr[static_cast<size_t>((w + SEGMENT_RING_SIZE - 1) % SEGMENT_RING_SIZE)];
        if (before.axisCount() != slot.axisCount())
            if (IRobotJob* job = robot.jobLink()) job->mutableJobRunState().plLevel.store(0);
    }
    return queued(f, "MoveContinue");
}
