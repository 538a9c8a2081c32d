#include "motion/motion_calc_blend.h"

#include <semaphore.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/tasks/sem.h"
#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/circle_center.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"
#include "motion/blend_geometry.h"
#include "motion/motion_calc_frame.h"
#include "motion/motion_calc_robot.h"
#include "robot/job_link.h"
#include "robot/robot.h"

namespace {

constexpr int RING = SEGMENT_RING_SIZE;
// Points the cycle may still output between the check that a copied blend can be swapped in
// and the swap itself at its next step.
constexpr int SWAP_MARGIN = 5;

JointVector pointOf(const MotionSegment& seg, std::size_t k, int n)
{
    JointVector q(n);
    for (int i = 0; i < n; ++i) q[i] = seg.queues[static_cast<std::size_t>(i)]->at(k);
    return q;
}

double angleDeg(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    const double la = a.norm(), lb = b.norm();
    if (!(la > 0.0) || !(lb > 0.0)) return 0.0;
    return std::acos(std::max(-1.0, std::min(1.0, a.dot(b) / (la * lb)))) * DEG_PER_RAD;
}

// The cycle's answer to a published copy, waited for (bounded): it comes at the cycle's next
// step in the slot. A copy still unclaimed by then (the cycle stopped, or a cut dropped it)
// is taken back, so that nothing is swapped in later.
bool awaitBlendVerdict(SegmentRing& ring, std::size_t slot)
{
    constexpr auto STEP = std::chrono::microseconds(200);
    constexpr int WAIT_STEPS = 500;  // 100 ms: the slot before may still have 20 cycles to go
    const auto poll = [&](int steps, int& verdict) {
        for (int k = 0; k < steps; ++k) {
            verdict = ring.blendVerdict[slot].load(std::memory_order_acquire);
            if (verdict != BLEND_NONE) return true;
            std::this_thread::sleep_for(STEP);
        }
        return false;
    };
    int verdict = BLEND_NONE;
    if (poll(WAIT_STEPS, verdict)) return verdict == BLEND_TAKEN;
    bool pending = true;
    if (ring.swapPending[slot].compare_exchange_strong(pending, false, std::memory_order_acq_rel)) return false;
    // Claimed by the cycle a moment ago: its answer follows within its step.
    return poll(50, verdict) && verdict == BLEND_TAKEN;
}

}  // namespace

Eigen::Vector3d blendToolPoint(RobotModelProxy& lib, const JointVector& deg, bool& ok)
{
    JointVector rad(deg.size()), pose(7);
    for (int i = 0; i < deg.size(); ++i) rad[i] = deg[i] * RAD_PER_DEG;
    ok = lib.calcForwardKin(rad, pose) == RBTINTERF_NO_ERROR;
    return Eigen::Vector3d(pose[0], pose[1], pose[2]);
}

Eigen::Vector3d blendUnit(const Eigen::Vector3d& v)
{
    const double l = v.norm();
    return l > 0.0 ? Eigen::Vector3d(v / l) : v;
}

Eigen::Vector3d blendArcDirection(const std::array<JointVector, 3>& pts, const Eigen::Vector3d& p,
                                  const Eigen::Vector3d& corner, const Eigen::Vector3d& chord)
{
    if (pts[0].size() < 3 || pts[1].size() < 3 || pts[2].size() < 3) return chord;
    const double a[3] = {pts[0][0], pts[0][1], pts[0][2]}, b[3] = {pts[1][0], pts[1][1], pts[1][2]},
                 c[3] = {pts[2][0], pts[2][1], pts[2][2]};
    double centre[3];
    if (!calcCircleCenterBy3Points(a, b, c, centre)) return chord;
    const Eigen::Vector3d r = Eigen::Vector3d(centre[0], centre[1], centre[2]) - p;
    const Eigen::Vector3d n = r.cross(corner - p);
    const Eigen::Vector3d d = blendUnit(n.cross(r));
    return d.norm() > 0.0 ? d : chord;
}

BlendLengths blendLengths(const BlendInputs& in, int avail, int newSize, bool newIsRead)
{
    BlendLengths out;
    // In doubles: a job file may give any integer as the level.
    const double base = static_cast<double>(in.prevPL) * in.plPointsPerLevel;
    const double nout = in.prevBlendRatio != 0.0 ? base * in.K / in.prevBlendRatio : 0.0;
    const double nin = in.R != 0.0 ? base * in.K / in.R : 0.0;
    // Ratios from a zero speed are no blend length at all.
    out.nout = std::isfinite(nout) && std::fabs(nout) < 1e9 ? static_cast<int>(nout) : 0;
    out.nin = std::isfinite(nin) && std::fabs(nin) < 1e9 ? static_cast<int>(nin) : 0;
    while (avail <= out.nout + 9 && avail > 10 && in.prevPL > 0) {
        out.nout -= 5;
        out.nin -= 5;
    }
    if (avail <= out.nout + 9 || out.nout < 0) return out;
    if (out.nin <= 9 || avail <= 9 || newIsRead) {
        out.tooShort = true;
        return out;
    }
    if (newSize < 2 * out.nin + 10) out.nin = newSize / 2 - 5;
    // A cut that leaves no blend length, or fewer than the three points the blend reads at
    // the new segment's end, is a path too short for this PL.
    if (out.nin <= 0 || newSize - out.nin < 3) {
        out.tooShort = true;
        return out;
    }
    out.blend = true;
    return out;
}

BlendInputs blendInputsFor(Robot& robot, PathBlendKind kind, const MotionRequest& request)
{
    BlendInputs in;
    const int cycleMs = static_cast<int>(std::lround(robot.cycleSec() * 1000.0));
    in.plPointsPerLevel = cycleMs > 0 ? 210 / cycleMs : 210;
    if (IRobotJob* job = robot.jobLink()) {
        const JobRunState& rs = job->jobRunState();
        in.prevPL = rs.plLevel.load() > 0 ? rs.plLevel.load() : 0;
        in.prevPathKind = rs.lastMoveShape.load();
        in.curPathKind = rs.moveShape.load();
        in.prevBlendRatio = rs.blendValue.load();
        in.jobStop = rs.stopRequest.load();
        const double speed = request.limits.speed, acc = request.limits.acc;
        RobotModelProxy* lib = motionLibrary(robot);
        const RobotModel* model = lib ? lib->getRobotModel().get() : nullptr;
        if (kind == PathBlendKind::JOINT) {
            double largest = 0.0;
            for (int i = 0; model && i < model->axisCount(); ++i)
                largest = std::max(largest, std::fabs(model->axisAt(i)->MaxAcc));
            in.K = largest > 0.0 ? 1.0 / largest : 0.0;
            in.R = speed != 0.0 ? acc / speed : 0.0;
        } else {
            // K from the model file's acceleration ratio, R from the job's limits in mm/s and
            // mm/s^2: mixing the two readings gives no blend length at all.
            const double fileAcc = model ? std::fabs(model->maxAcc()) : 0.0;
            in.K = fileAcc > 0.0 ? 1.0 / fileAcc : 0.0;
            const double maxVel = rs.maxCartSpeed.load(), maxAcc = rs.maxCartAcc.load();
            const double limitRatio = maxVel != 0.0 ? maxAcc / maxVel : 0.0;
            in.R = speed != 0.0 && limitRatio != 0.0 ? (acc / speed) / limitRatio : 0.0;
        }
    }
    return in;
}

bool blendWithPrevious(Robot& robot, const BlendInputs& in, const JointVector& corner, const char* kind)
{
    RobotModelProxy* lib = motionLibrary(robot);
    SegmentRing& ring = robot.segmentRing();
    const int w = robot.writeIndex();
    const int prev = (w + RING - 2) % RING, fresh = (w + RING - 1) % RING;
    MotionSegment& prevSeg = ring.Snap_AglSeqPtr[static_cast<std::size_t>(prev)];
    MotionSegment& newSeg = ring.Snap_AglSeqPtr[static_cast<std::size_t>(fresh)];
    IRobotJob* job = robot.jobLink();
    if (prevSeg.axisCount() != newSeg.axisCount()) {
        if (job) job->mutableJobRunState().plLevel = 0;
        return false;
    }
    if (in.prevPL < 1 || !lib) return false;
    const int v = robot.semValue(semAglSeqPtrInfo);
    const int readIdx = robot.readIndex();
    const MotionSegment& readSeg = ring.Snap_AglSeqPtr[static_cast<std::size_t>(readIdx)];
    log_i("robotCacl", "%s PL=%d, sem=%d, size=%d,%d,%d,%d", kind, in.prevPL, v, static_cast<int>(readSeg.length()),
          static_cast<int>(prevSeg.length()), static_cast<int>(newSeg.length()),
          static_cast<int>(robot.getBufferedPointNum()));
    if (v < 2) return false;
    if (in.jobStop && !robot.checkBufferedPointsOverLimit(true)) return false;

    robot.blendInProgress.store(true);
    struct Done {
        Robot& r;
        ~Done() { r.blendInProgress.store(false); }
    } done{robot};

    const bool prevIsRead = readIdx == prev;
    // The read slot's own length: the cycle refreshes sumNum only at its next step, and a
    // segment planned just before this one may not have been counted yet (it read 0).
    const int readLeft = static_cast<int>(readSeg.length()) - robot.popNum.load();
    const bool useCopy = v == 2 || prevIsRead || (v == 3 && readLeft < 20);
    const int avail = prevIsRead ? readLeft : static_cast<int>(prevSeg.length());
    const BlendLengths len = blendLengths(in, avail, static_cast<int>(newSeg.length()), readIdx == fresh);
    log_i("robotCacl", "PL=%d, beginPointNum=%d", in.prevPL, avail);
    if (!len.blend) {
        if (len.tooShort) {
            sendRobotMessage(robot, MSG_PATH_TOO_SHORT_FOR_PL, "robotCacl", true);
        }
        return false;
    }

    MotionSegment& target = useCopy ? ring.blendSegments[static_cast<std::size_t>(prev)] : prevSeg;
    if (useCopy) {
        // A flat copy into the chunks the slot's copy already holds: the blend runs within
        // the few cycles its margin leaves, and allocating 5000-point queues took longer.
        if (!copyPointSet(prevSeg.queues, target.queues)) return false;
        log_i("robotCacl", "%s pl  curInstr=%d, seqSize=%d, seqLen=%d", kind, prev, target.axisCount(),
              static_cast<int>(target.length()));
    }
    const int n = target.axisCount();
    const std::size_t L = target.length();
    if (L < static_cast<std::size_t>(len.nout) + 3) return false;
    const std::size_t aIdx = L - static_cast<std::size_t>(len.nout) - 1;
    FlybyEnds ends;
    ends.A = pointOf(target, aIdx, n);
    ends.B = pointOf(target, aIdx - 1, n);
    ends.C = pointOf(target, aIdx - 2, n);
    const std::size_t dIdx = static_cast<std::size_t>(len.nin);
    ends.D = pointOf(newSeg, dIdx, n);
    ends.E = pointOf(newSeg, dIdx + 1, n);
    ends.F = pointOf(newSeg, dIdx + 2, n);

    // The directions only give the blend's angle (the joint-space flyby does not use them).
    bool ok1 = false, ok2 = false, ok3 = false, ok4 = false;
    const int nr = robot.robotAxisNum();
    auto robotPart = [nr](const JointVector& q) {
        JointVector r(nr);
        for (int i = 0; i < nr && i < q.size(); ++i) r[i] = q[i];
        return r;
    };
    const Eigen::Vector3d J = blendToolPoint(*lib, robotPart(corner), ok1);
    const Eigen::Vector3d S = blendToolPoint(*lib, robotPart(ends.A), ok2);
    const Eigen::Vector3d Ep = blendToolPoint(*lib, robotPart(ends.D), ok3);
    Eigen::Vector3d d1 = blendUnit(J - S), d2 = blendUnit(J - Ep);
    if (in.prevPathKind == 0) d1 = blendUnit(S - blendToolPoint(*lib, robotPart(ends.B), ok4));
    if (in.prevPathKind == 2) d1 = blendArcDirection(robot.prevArcPoints, S, J, blendUnit(J - S));
    if (in.curPathKind == 0) d2 = blendUnit(Ep - blendToolPoint(*lib, robotPart(ends.E), ok4));
    if (in.curPathKind == 2) d2 = blendArcDirection(robot.arcPoints, Ep, J, blendUnit(J - Ep));
    robot.blendAngle = (ok1 && ok2 && ok3) ? angleDeg(d1, d2) : 0.0;

    if (useCopy) {
        // The copy is swapped in only while the cycle is still before the blend's start;
        // otherwise the output would jump, and both segments stay as planned.
        if (robot.readIndex() == prev && robot.popNum.load() + SWAP_MARGIN >= static_cast<int>(aIdx)) return false;
        if (robot.readIndex() != prev && robot.readIndex() != (prev + RING - 1) % RING) return false;
    }
    // The transition is planned aside first: a refused blend leaves both segments as planned.
    // The robot's axes blend through the flyby; external axes run straight from A to D.
    FlybyEnds robotEnds{robotPart(ends.A), robotPart(ends.B), robotPart(ends.C),
                        robotPart(ends.D), robotPart(ends.E), robotPart(ends.F)};
    AxisPointSet blend;
    resetPointSet(blend, nr);
    const uint32_t st = lib->calcFlybyInterp(robotEnds, robot.cycleSec(), in.prevPL, (len.nout + len.nin) / 2, blend);
    if (st != RBTINTERF_NO_ERROR || blend.empty()) return false;
    const std::size_t count = blend[0]->size();
    for (auto& q : target.queues) q->truncate(aIdx);
    for (int i = 0; i < n; ++i) {
        PointQueue& q = *target.queues[static_cast<std::size_t>(i)];
        if (i < nr) {
            const PointQueue& b = *blend[static_cast<std::size_t>(i)];
            for (std::size_t k = 0; k < count; ++k) q.push_back(b.at(k));
        } else {
            for (std::size_t k = 0; k < count; ++k) {
                const double t = count > 1 ? static_cast<double>(k) / static_cast<double>(count - 1) : 1.0;
                q.push_back((1.0 - t) * ends.A[i] + t * ends.D[i]);
            }
        }
    }
    if (!useCopy) {
        for (auto& q : newSeg.queues) q->dropFront(dIdx + 1);
        return true;
    }
    return publishBlendCopy(robot, prev, aIdx, dIdx + 1, kind);
}

bool publishBlendCopy(Robot& robot, int prev, std::size_t blendStart, std::size_t newDrop, const char* kind)
{
    SegmentRing& ring = robot.segmentRing();
    const int fresh = (prev + 1) % RING;
    const MotionSegment& newSeg = ring.Snap_AglSeqPtr[static_cast<std::size_t>(fresh)];
    // The cycle may be in the previous segment: it takes the copy and the new segment's
    // trimmed start together, and only while it has not passed the blend's start.
    const std::size_t slot = static_cast<std::size_t>(prev);
    if (!copyPointSet(newSeg.queues, ring.leadSegments[static_cast<std::size_t>(fresh)].queues, newDrop)) return false;
    ring.blendStart[slot].store(static_cast<int>(blendStart), std::memory_order_relaxed);
    ring.leadPending[slot].store(true, std::memory_order_relaxed);
    ring.blendVerdict[slot].store(BLEND_NONE, std::memory_order_relaxed);
    ring.swapPending[slot].store(true, std::memory_order_release);
    if (awaitBlendVerdict(ring, slot)) return true;
    log_i("robotCacl", "%s pl blend not taken: the output had passed its start", kind);
    return false;
}

uint32_t queuedMotion(CalcFrame& f, const char* kind, PathBlendKind pathKind, const ArcKeep* arc,
                      const MotionRequest& request, const std::function<void()>& afterAdvance)
{
    Robot& r = f.robot;
    const MotionSegment& slot = r.segmentRing().Snap_AglSeqPtr[static_cast<std::size_t>(r.writeIndex())];
    if (slot.length() == 0) return calcframe::noDisplacement(f);
    // The corner: where the previous segment ends (the start of this one).
    const JointVector corner = f.start;
    if (!r.commitPlannedSegment()) return calcframe::clearedBeforeCommit(f);
    r.targetReached.store(true);
    if (afterAdvance) afterAdvance();
    if (f.teach) {
        takeSem(r.ringSem(semMotionDone), 0);
        log_i("robotCacl", "555CANCELCALTASK=%x,cancelRobotTask=%d", RBTINTERF_NO_ERROR,
              r.cancelRobotTask.load() ? 1 : 0);
        // A speed change that ended this wait early goes on planning the rest of the motion.
        const IRobotJob* job = r.jobLink();
        if (!f.replan && !(job && job->jobRunState().speedAdjusting.load())) {
            r.Robot_Group_State.store(RUN_STOPPED);
            r.MotionState.store(MOTION_NONE);
            r.restartMark.store(true);
        }
        sem_post(r.ringSem(semCalcDone));
        return RBTINTERF_NO_ERROR;
    }
    if (arc) r.arcPoints = arc->points;
    bool blended = false;
    if (pathKind != PathBlendKind::NONE) {
        const BlendInputs in = blendInputsFor(r, pathKind, request);
        blended = blendWithPrevious(r, in, corner, kind);
    }
    const int w = r.writeIndex();
    const MotionSegment& fresh = r.segmentRing().Snap_AglSeqPtr[static_cast<std::size_t>((w + RING - 1) % RING)];
    const MotionSegment& prev = r.segmentRing().Snap_AglSeqPtr[static_cast<std::size_t>((w + RING - 2) % RING)];
    if (arc) r.prevArcPoints = arc->points;
    r.recordTrack(request.limits.speed, fresh, blended, prev);
    r.robotRunning.store(true);
    r.restartMark.store(false);
    r.blendInProgress.store(false);
    sem_post(r.ringSem(semCalcDone));
    return RBTINTERF_NO_ERROR;
}
